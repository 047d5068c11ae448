#include "device/device_ledger.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "crypto/crypto-ops.h"
#include "crypto/fast_scan.h"
#include "crypto/slow-hash.h"
#include "device/account_keys.hpp"
#include "device/log.hpp"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"

namespace hw {
namespace ledger {

namespace {

const char* const LOG_CAT = "device.ledger";

constexpr unsigned char CLA = 0x04;
constexpr unsigned char INS_RESET = 0x02;
constexpr unsigned char INS_GET_KEY = 0x20;
constexpr unsigned char INS_DISPLAY_ADDRESS = 0x21;
constexpr unsigned char INS_GET_CHACHA8_PREKEY = 0x24;
constexpr unsigned char INS_VERIFY_KEY = 0x26;
constexpr unsigned char INS_SECRET_KEY_TO_PUBLIC_KEY = 0x30;
constexpr unsigned char INS_GEN_KEY_DERIVATION = 0x32;
constexpr unsigned char INS_DERIVATION_TO_SCALAR = 0x34;
constexpr unsigned char INS_DERIVE_PUBLIC_KEY = 0x36;
constexpr unsigned char INS_DERIVE_SECRET_KEY = 0x38;
constexpr unsigned char INS_GEN_KEY_IMAGE = 0x3A;
constexpr unsigned char INS_DERIVE_VIEW_TAG = 0x3B;
constexpr unsigned char INS_SECRET_KEY_ADD = 0x3C;
constexpr unsigned char INS_GENERATE_KEYPAIR = 0x40;
constexpr unsigned char INS_SECRET_SCAL_MUL_KEY = 0x42;
constexpr unsigned char INS_SECRET_SCAL_MUL_BASE = 0x44;
constexpr unsigned char INS_DERIVE_SUBADDRESS_PUBLIC_KEY = 0x46;
constexpr unsigned char INS_GET_SUBADDRESS = 0x48;
constexpr unsigned char INS_GET_SUBADDRESS_SPEND_PUBLIC_KEY = 0x4A;
constexpr unsigned char INS_GET_SUBADDRESS_SECRET_KEY = 0x4C;
constexpr unsigned char INS_OPEN_TX = 0x70;
constexpr unsigned char INS_SET_SIGNATURE_MODE = 0x72;
constexpr unsigned char INS_STEALTH = 0x76;
constexpr unsigned char INS_GEN_COMMITMENT_MASK = 0x77;
constexpr unsigned char INS_BLIND = 0x78;
constexpr unsigned char INS_UNBLIND = 0x7A;
constexpr unsigned char INS_GEN_TXOUT_KEYS = 0x7B;
constexpr unsigned char INS_VALIDATE = 0x7C;
constexpr unsigned char INS_PREFIX_HASH = 0x7D;
constexpr unsigned char INS_MLSAG = 0x7E;
constexpr unsigned char INS_CLSAG = 0x7F;
constexpr unsigned char INS_CLOSE_TX = 0x80;
constexpr unsigned char INS_GET_TX_PROOF = 0xA0;

constexpr unsigned int SW_OK = 0x9000;
constexpr unsigned int SW_DENY = 0x6982;
constexpr unsigned int SW_CLIENT_NOT_SUPPORTED = 0x6a30;
constexpr unsigned int SW_PROTOCOL_NOT_SUPPORTED = 0x6e00;

constexpr unsigned int MINIMAL_APP_MAJOR = 1, MINIMAL_APP_MINOR = 8, MINIMAL_APP_MICRO = 0;
constexpr int SECRET_FIELD_LAST_OFFSET = BUFFER_SEND_SIZE - 32;

const Status status_codes[] = {
    {SW_OK, "SW_OK"},
    {0x6700, "SW_WRONG_LENGTH"},
    {0x6910, "SW_SECURITY_PIN_LOCKED"},
    {0x6911, "SW_SECURITY_LOAD_KEY"},
    {0x6912, "SW_SECURITY_COMMITMENT_CONTROL"},
    {0x6913, "SW_SECURITY_AMOUNT_CHAIN_CONTROL"},
    {0x6914, "SW_SECURITY_COMMITMENT_CHAIN_CONTROL"},
    {0x6915, "SW_SECURITY_OUTKEYS_CHAIN_CONTROL"},
    {0x6916, "SW_SECURITY_MAXOUTPUT_REACHED"},
    {0x6917, "SW_SECURITY_HMAC"},
    {0x6918, "SW_SECURITY_RANGE_VALUE"},
    {0x6919, "SW_SECURITY_INTERNAL"},
    {0x691a, "SW_SECURITY_MAX_SIGNATURE_REACHED"},
    {0x691b, "SW_SECURITY_PREFIX_HASH"},
    {0x69ee, "SW_SECURITY_LOCKED"},
    {0x6980, "SW_COMMAND_NOT_ALLOWED"},
    {0x6981, "SW_SUBCOMMAND_NOT_ALLOWED"},
    {0x6982, "SW_DENY"},
    {0x6983, "SW_KEY_NOT_SET"},
    {0x6984, "SW_WRONG_DATA"},
    {0x6985, "SW_WRONG_DATA_RANGE"},
    {0x6986, "SW_IO_FULL"},
    {0x6a30, "SW_CLIENT_NOT_SUPPORTED"},
    {0x6b00, "SW_WRONG_P1P2"},
    {0x6d00, "SW_INS_NOT_SUPPORTED"},
    {0x6e00, "SW_PROTOCOL_NOT_SUPPORTED"},
    {0x6f00, "SW_UNKNOWN"},
};

bool apdu_verbose = true;

[[noreturn]] void fail(const std::string& text)
{
  LOG_ERROR_CAT(LOG_CAT, text);
  throw std::runtime_error(text);
}

template <typename T>
const unsigned char* u8(const T& v)
{
  return reinterpret_cast<const unsigned char*>(&v);
}
template <typename T>
unsigned char* u8(T& v)
{
  return reinterpret_cast<unsigned char*>(&v);
}

std::string hex_number(unsigned int v)
{
  std::ostringstream ss;
  ss << std::hex << v;
  return ss.str();
}

void put_be32(unsigned char* p, std::uint32_t v)
{
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void put_le32(unsigned char* p, std::uint32_t v)
{
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Length of the varint at the start of p, at most `left` bytes; 0 when it does not end.
std::size_t varint_length(const unsigned char* p, std::size_t left)
{
  for (std::size_t i = 0; i < left; ++i)
    if ((p[i] & 0x80) == 0)
      return i + 1;
  return 0;
}

using locked_key = orvik::mlocked<tools::scrubbed<rct::key>>;

} // namespace

const char* const PELLAR_VERSION = "0.18.5.1";

device_ledger* legder_device = nullptr;
unsigned int device_id = 0;

const std::vector<hw::io::hid_conn_params> known_devices = {
    {0x2c97, 0x0001, 0, 0xffa0}, {0x2c97, 0x0004, 0, 0xffa0}, {0x2c97, 0x0005, 0, 0xffa0},
    {0x2c97, 0x0006, 0, 0xffa0}, {0x2c97, 0x0007, 0, 0xffa0}, {0x2c97, 0x0008, 0, 0xffa0},
};

void set_apdu_verbose(bool verbose) { apdu_verbose = verbose; }

const char* Status::to_string(unsigned int status_word)
{
  for (const Status& s : status_codes)
    if (s.code == status_word)
      return s.string;
  return "UNKNOWN";
}

// ---- secret MACs and the output key map ----

SecHMAC::SecHMAC(const std::uint8_t s[32], const std::uint8_t m[32])
{
  std::memset(secret, 0, sizeof(secret));
  std::memset(mac, 0, sizeof(mac));
  std::memcpy(secret, s, 32);
  std::memcpy(mac, m, 32);
}

// The fields are opaque but secret-bearing: the map is never dumped to a log.
void HMACmap::add_mac(const std::uint8_t* secret, const std::uint8_t* mac) { entries.emplace_back(secret, mac); }

void HMACmap::find_mac(const std::uint8_t* secret, std::uint8_t* mac)
{
  for (const SecHMAC& e : entries) {
    if (crypto_verify_32(e.secret, secret) == 0) {
      std::memcpy(mac, e.mac, 32);
      return;
    }
  }
  throw std::runtime_error("Protocol error: try to send untrusted secret");
}

void HMACmap::clear()
{
  for (SecHMAC& e : entries)
    memwipe(&e, sizeof(e));
  entries.clear();
}

ABPkeys::ABPkeys(const rct::key& A, const rct::key& B, bool is_subaddr, bool change, bool need_additional,
                 std::size_t index, const rct::key& P, const rct::key& AK)
    : destination_view_key(A), destination_spend_key(B), is_subaddress(is_subaddr), is_change(change),
      needs_additional_key(need_additional), output_index(index), output_public_key(P), amount_key(AK)
{
}

ABPkeys::ABPkeys(const ABPkeys& k) = default;

ABPkeys& ABPkeys::operator=(const ABPkeys& k)
{
  if (this != &k) {
    destination_view_key = k.destination_view_key;
    destination_spend_key = k.destination_spend_key;
    is_subaddress = k.is_subaddress;
    is_change = k.is_change;
    needs_additional_key = k.needs_additional_key;
    output_index = k.output_index;
    output_public_key = k.output_public_key;
    amount_key = k.amount_key;
  }
  return *this;
}

void Keymap::add(const ABPkeys& keys) { entries.push_back(keys); }

bool Keymap::find(const rct::key& output_public_key, ABPkeys& found) const
{
  for (const ABPkeys& e : entries) {
    if (crypto_verify_32(e.output_public_key.bytes, output_public_key.bytes) == 0) {
      found = e;
      return true;
    }
  }
  return false;
}

void Keymap::clear()
{
  for (ABPkeys& e : entries)
    memwipe(&e.amount_key, sizeof(e.amount_key));
  entries.clear();
}

bool operator==(const crypto::key_derivation& a, const crypto::key_derivation& b)
{
  return crypto_verify_32(u8(a), u8(b)) == 0;
}

// ---- the driver's plumbing ----

// Both locks for one command, taken without deadlock against a thread that takes
// them the other way round; the command lock goes first on the way out.
class device_ledger::command_locks
{
public:
  explicit command_locks(device_ledger& d) : dev(d) { std::lock(dev.device_mutex, dev.command_mutex); }
  ~command_locks()
  {
    dev.command_mutex.unlock();
    dev.device_mutex.unlock();
  }
  command_locks(const command_locks&) = delete;
  command_locks& operator=(const command_locks&) = delete;

private:
  device_ledger& dev;
};

device_ledger::device_ledger()
    : hid_io(0x0101, 0x05, 64, 2000), command_length(0), reply_length(0), status_word(0), instance_id(0),
      transaction_open(false), exported_view_key(crypto::null_skey), view_key_known(false),
      software_device(nullptr), run_lock_holds(0)
{
  instance_id = device_id++;
  reset_buffer();
  mode = NONE;
  LOG_DEBUG_CAT(LOG_CAT, "Device " << instance_id << " Created");
}

device_ledger::~device_ledger()
{
  try {
    release();
  } catch (...) {
  }
  LOG_DEBUG_CAT(LOG_CAT, "Device " << instance_id << " Destroyed");
  if (legder_device == this)
    legder_device = nullptr;
  memwipe(&exported_view_key, sizeof(exported_view_key));
  secret_mac_map.clear();
  output_key_map.clear();
}

void device_ledger::lock()
{
  LOG_DEBUG_CAT(LOG_CAT, "Ask for LOCKING for device " << name << " in thread ");
  device_mutex.lock();
  LOG_DEBUG_CAT(LOG_CAT, "Device " << name << " LOCKed");
}

bool device_ledger::try_lock()
{
  LOG_DEBUG_CAT(LOG_CAT, "Ask for LOCKING(try) for device " << name << " in thread ");
  if (device_mutex.try_lock()) {
    LOG_DEBUG_CAT(LOG_CAT, "Device " << name << " LOCKed(try)");
    return true;
  }
  LOG_DEBUG_CAT(LOG_CAT, "Device " << name << " not LOCKed(try)");
  return false;
}

void device_ledger::unlock()
{
  try {
    LOG_DEBUG_CAT(LOG_CAT, "Ask for UNLOCKING for device " << name << " in thread ");
  } catch (...) {
  }
  device_mutex.unlock();
  LOG_DEBUG_CAT(LOG_CAT, "Device " << name << " UNLOCKed");
}

void device_ledger::reset_buffer()
{
  command_length = 0;
  std::memset(command_buffer, 0, sizeof(command_buffer));
  reply_length = 0;
  std::memset(reply_buffer, 0, sizeof(reply_buffer));
}

// The trace shows what was asked and how it went, never the data: commands and
// replies carry secret fields, clear amounts, masks and commitment secrets.
void device_ledger::logCMD()
{
  if (!apdu_verbose)
    return;
  char text[64];
  std::snprintf(text, sizeof(text), "%.02x %.02x %.02x %.02x %.02x ", command_buffer[0], command_buffer[1],
                command_buffer[2], command_buffer[3], command_buffer[4]);
  std::string line = text;
  if (command_length > 5) {
    std::snprintf(text, sizeof(text), "%.02x", command_buffer[5]);
    line += text;
  }
  if (command_length > 6)
    line += " +" + std::to_string(command_length - 6) + " bytes";
  LOG_DEBUG_CAT(LOG_CAT, "CMD  : " << line);
}

void device_ledger::logRESP()
{
  if (!apdu_verbose)
    return;
  char text[16];
  std::snprintf(text, sizeof(text), "%.04x", status_word);
  std::string line = text;
  if (reply_length > 0)
    line += " +" + std::to_string(reply_length) + " bytes";
  LOG_DEBUG_CAT(LOG_CAT, "RESP : " << line);
}

int device_ledger::set_command_header(unsigned char ins, unsigned char p1, unsigned char p2)
{
  reset_buffer();
  command_buffer[0] = CLA;
  command_buffer[1] = ins;
  command_buffer[2] = p1;
  command_buffer[3] = p2;
  command_buffer[4] = 0x00;
  return 5;
}

int device_ledger::set_command_header_noopt(unsigned char ins, unsigned char p1, unsigned char p2)
{
  const int offset = set_command_header(ins, p1, p2);
  command_buffer[offset] = 0x00;
  command_buffer[4] = 1;
  return offset + 1;
}

void device_ledger::finish_command(int offset)
{
  command_buffer[4] = static_cast<unsigned char>(offset - 5);
  command_length = static_cast<unsigned int>(offset);
}

void device_ledger::test_load_command(const unsigned char* apdu, unsigned int len)
{
  reset_buffer();
  std::memcpy(command_buffer, apdu, len);
  command_length = len;
}

unsigned int device_ledger::exchange(unsigned int ok, unsigned int mask)
{
  logCMD();
  const int n = hid_io.exchange(command_buffer, command_length, reply_buffer, BUFFER_RECV_SIZE, false);
  reply_length = static_cast<unsigned int>(n);
  if (n < 2)
    fail("Communication error, less than tow bytes received");
  reply_length = static_cast<unsigned int>(n - 2);
  status_word = reply_buffer[n - 2] * 256u + reply_buffer[n - 1];
  logRESP();
  LOG_DEBUG_CAT(LOG_CAT, "Device " << instance_id << " exchange: sw: " << status_word << " expected: " << ok);
  if (status_word == SW_CLIENT_NOT_SUPPORTED)
    fail("Pellar Ledger App doesn't support current pellar version. Try to update the Pellar Ledger App, at least " +
         std::to_string(MINIMAL_APP_MAJOR) + "." + std::to_string(MINIMAL_APP_MINOR) + "." +
         std::to_string(MINIMAL_APP_MICRO) + " is required.");
  if (status_word == SW_PROTOCOL_NOT_SUPPORTED)
    fail("Make sure no other program is communicating with the Ledger.");
  if ((status_word & mask) == ok)
    return status_word;
  fail("Wrong Device Status: 0x" + hex_number(status_word) + " (" + Status::to_string(status_word) + "), EXPECTED 0x" +
       hex_number(ok) + " (" + Status::to_string(ok) + "), MASK 0x" + hex_number(mask));
}

unsigned int device_ledger::exchange_wait_on_input(unsigned int ok, unsigned int mask)
{
  logCMD();
  const int n = hid_io.exchange(command_buffer, command_length, reply_buffer, BUFFER_RECV_SIZE, true);
  reply_length = static_cast<unsigned int>(n);
  if (n < 2)
    fail("Communication error, less than two bytes received");
  reply_length = static_cast<unsigned int>(n - 2);
  status_word = reply_buffer[n - 2] * 256u + reply_buffer[n - 1];
  if (status_word == SW_DENY) {
    logRESP();
    return 1;
  }
  if ((status_word & mask) == ok) {
    logRESP();
    return 0;
  }
  fail("Wrong Device Status: 0x" + hex_number(status_word) + " (" + Status::to_string(status_word) + "), EXPECTED 0x" +
       hex_number(ok) + " (" + Status::to_string(ok) + "), MASK 0x" + hex_number(mask));
}

void device_ledger::send_simple(unsigned char ins, unsigned char p1)
{
  command_length = static_cast<unsigned int>(set_command_header_noopt(ins, p1));
  if (ins == INS_GET_KEY && p1 == 2) {
    if (exchange_wait_on_input() == 1)
      fail("Key export rejected on device.");
  } else {
    exchange();
  }
}

void device_ledger::need_reply_bytes(int offset, unsigned int bytes) const
{
  if (offset < 0 || static_cast<unsigned int>(offset) + bytes > reply_length)
    fail("Not enough data from device");
}

void device_ledger::send_secret(const unsigned char sec[32], int& offset)
{
  LOG_DEBUG_CAT(LOG_CAT, "send_secret: " << (transaction_open ? 1 : 0));
  if (offset > SECRET_FIELD_LAST_OFFSET)
    fail("send_secret: out of bounds write (secret)");
  std::memcpy(command_buffer + offset, sec, 32);
  offset += 32;
  if (transaction_open) {
    if (offset > SECRET_FIELD_LAST_OFFSET)
      fail("send_secret: out of bounds write (mac)");
    secret_mac_map.find_mac(sec, command_buffer + offset);
    offset += 32;
  }
}

void device_ledger::receive_secret(unsigned char sec[32], int& offset)
{
  LOG_DEBUG_CAT(LOG_CAT, "receive_secret: " << (transaction_open ? 1 : 0));
  if (offset > SECRET_FIELD_LAST_OFFSET)
    fail("receive_secret: out of bounds read (secret)");
  need_reply_bytes(offset, 32);
  std::memcpy(sec, reply_buffer + offset, 32);
  offset += 32;
  if (transaction_open) {
    if (offset > SECRET_FIELD_LAST_OFFSET)
      fail("receive_secret: out of bounds read (mac)");
    need_reply_bytes(offset, 32);
    secret_mac_map.add_mac(sec, reply_buffer + offset);
    offset += 32;
  }
}

void device_ledger::test_send_secret(const unsigned char sec[32], int& offset) { send_secret(sec, offset); }
void device_ledger::test_receive_secret(unsigned char sec[32], int& offset) { receive_secret(sec, offset); }

// ---- lifecycle ----

bool device_ledger::set_name(const std::string& n)
{
  name = n;
  return true;
}

std::string device_ledger::get_name() const
{
  if (!connected())
    return "<disconnected:" + name + ">";
  return name;
}

bool device_ledger::init()
{
  software_device = &hw::get_device("default");
  release();
  hid_io.init();
  LOG_DEBUG_CAT(LOG_CAT, "Device " << instance_id << " HIDUSB inited");
  return true;
}

bool device_ledger::release()
{
  disconnect();
  hid_io.release();
  return true;
}

bool device_ledger::connect()
{
  disconnect();
  hid_io.connect(known_devices);
  reset();
  crypto::secret_key view_placeholder = crypto::null_skey, spend_placeholder = crypto::null_skey;
  get_secret_keys(view_placeholder, spend_placeholder);
  memwipe(&view_placeholder, sizeof(view_placeholder));
  memwipe(&spend_placeholder, sizeof(spend_placeholder));
  return true;
}

bool device_ledger::disconnect()
{
  hid_io.disconnect();
  return true;
}

bool device_ledger::connected() const { return hid_io.connected(); }

bool device_ledger::reset()
{
  reset_buffer();
  int offset = set_command_header_noopt(INS_RESET);
  const std::size_t len = std::strlen(PELLAR_VERSION);
  if (offset + len > BUFFER_SEND_SIZE)
    fail("PELLAR_VERSION is too long");
  std::memcpy(command_buffer + offset, PELLAR_VERSION, len);
  offset += static_cast<int>(len);
  finish_command(offset);
  exchange();
  if (reply_length <= 2)
    fail("Communication error, less than three bytes received. Check your application version.");
  return true;
}

// ---- key operations ----

bool device_ledger::get_public_address(zazorededa::account_public_address& pubkey)
{
  command_locks locks(*this);
  send_simple(INS_GET_KEY, 1);
  need_reply_bytes(0, 64);
  std::memcpy(u8(pubkey.m_view_public_key), reply_buffer, 32);
  std::memcpy(u8(pubkey.m_spend_public_key), reply_buffer + 32, 32);
  return true;
}

bool device_ledger::get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey)
{
  command_locks locks(*this);
  std::memset(u8(viewkey), 0x00, 32);
  std::memset(u8(spendkey), 0xff, 32);
  send_simple(INS_GET_KEY, 2);
  need_reply_bytes(0, 32);
  crypto::secret_key exported;
  std::memcpy(u8(exported), reply_buffer, 32);
  memwipe(reply_buffer, 32);
  if (crypto_verify_32(u8(exported), u8(crypto::null_skey)) == 0)
    fail("Key export rejected on device.");
  exported_view_key = exported;
  view_key_known = true;
  memwipe(&exported, sizeof(exported));
  return true;
}

bool device_ledger::generate_chacha_key(const zazorededa::account_keys& keys, crypto::chacha_key& key,
                                        std::uint64_t kdf_rounds)
{
  command_locks locks(*this);
  send_simple(INS_GET_CHACHA8_PREKEY);
  need_reply_bytes(0, 200);
  orvik::mlocked<tools::scrubbed<std::array<unsigned char, 200>>> prekey;
  std::memcpy(prekey.data(), reply_buffer, 200);
  memwipe(reply_buffer, 200);
  orvik::mlocked<tools::scrubbed<crypto::hash>> h;
  crypto::cn_slow_hash_prehashed(prekey.data(), 200, h, 0, 0);
  for (std::uint64_t i = 1; i < kdf_rounds; ++i)
    crypto::cn_slow_hash(h.data, sizeof(h.data), h, 0, 0);
  static_assert(sizeof(key) == sizeof(h), "cipher key size");
  std::memcpy(key.data(), h.data, key.size());
  return true;
}

void device_ledger::display_address(const zazorededa::subaddress_index& index,
                                    const std::optional<crypto::hash8>& payment_id)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_DISPLAY_ADDRESS, payment_id ? 1 : 0);
  put_le32(command_buffer + offset, index.major);
  put_le32(command_buffer + offset + 4, index.minor);
  offset += 8;
  if (payment_id)
    std::memcpy(command_buffer + offset, payment_id->data, 8);
  offset += 8;
  finish_command(offset);
  if (exchange_wait_on_input() == 1)
    fail("Timeout/Error on display address.");
}

bool device_ledger::verify_keys(const crypto::secret_key& secret_key, const crypto::public_key& public_key)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_VERIFY_KEY);
  send_secret(u8(secret_key), offset);
  std::memcpy(command_buffer + offset, u8(public_key), 32);
  offset += 32;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 4);
  return reply_buffer[0] == 0 && reply_buffer[1] == 0 && reply_buffer[2] == 0 && reply_buffer[3] == 1;
}

bool device_ledger::secret_key_to_public_key(const crypto::secret_key& sec, crypto::public_key& pub)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_SECRET_KEY_TO_PUBLIC_KEY);
  send_secret(u8(sec), offset);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(u8(pub), reply_buffer, 32);
  return true;
}

bool device_ledger::generate_key_derivation(const crypto::public_key& pub, const crypto::secret_key& sec,
                                            crypto::key_derivation& derivation)
{
  if (mode == TRANSACTION_PARSE && view_key_known) {
    LOG_DEBUG_CAT(LOG_CAT, "generate_key_derivation  : PARSE mode with known viewkey");
    return crypto::scan_generate_key_derivation(pub, exported_view_key, derivation);
  }
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_GEN_KEY_DERIVATION);
  std::memcpy(command_buffer + offset, u8(pub), 32);
  offset += 32;
  send_secret(u8(sec), offset);
  finish_command(offset);
  exchange();
  offset = 0;
  receive_secret(u8(derivation), offset);
  return true;
}

// The device knows the view key, or is asked key by key: no host-side batch.
void device_ledger::generate_key_derivations(const crypto::public_key* pubs, std::size_t count,
                                             const crypto::secret_key& sec, crypto::key_derivation* derivations,
                                             bool* ok)
{
  for (std::size_t i = 0; i < count; ++i)
    ok[i] = this->generate_key_derivation(pubs[i], sec, derivations[i]);
}

std::size_t device_ledger::key_derivation_group_size() const
{
  return 1;
}

bool device_ledger::conceal_derivation(crypto::key_derivation& derivation, const crypto::public_key& tx_pub_key,
                                       const std::vector<crypto::public_key>& additional_tx_pub_keys,
                                       const crypto::key_derivation& main_derivation,
                                       const std::vector<crypto::key_derivation>& additional_derivations)
{
  const crypto::public_key* pub = nullptr;
  if (hw::ledger::operator==(derivation, main_derivation)) {
    LOG_DEBUG_CAT(LOG_CAT, "conceal derivation with main tx pub key");
    pub = &tx_pub_key;
  } else {
    for (std::size_t i = 0; i < additional_derivations.size(); ++i) {
      if (hw::ledger::operator==(derivation, additional_derivations[i])) {
        // The lists run in parallel; a short key list is the caller's fault, not a match.
        if (i >= additional_tx_pub_keys.size())
          break;
        LOG_DEBUG_CAT(LOG_CAT, "conceal derivation with additional tx pub key");
        pub = &additional_tx_pub_keys[i];
        break;
      }
    }
  }
  if (!pub)
    fail("Mismatched derivation on scan info");
  return this->generate_key_derivation(*pub, crypto::null_skey, derivation);
}

bool device_ledger::derivation_to_scalar(const crypto::key_derivation& derivation, std::size_t output_index,
                                         crypto::ec_scalar& res)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_DERIVATION_TO_SCALAR);
  send_secret(u8(derivation), offset);
  put_be32(command_buffer + offset, static_cast<std::uint32_t>(output_index));
  offset += 4;
  finish_command(offset);
  exchange();
  offset = 0;
  receive_secret(u8(res), offset);
  return true;
}

bool device_ledger::derive_secret_key(const crypto::key_derivation& derivation, std::size_t output_index,
                                      const crypto::secret_key& sec, crypto::secret_key& derived_sec)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_DERIVE_SECRET_KEY);
  send_secret(u8(derivation), offset);
  put_be32(command_buffer + offset, static_cast<std::uint32_t>(output_index));
  offset += 4;
  send_secret(u8(sec), offset);
  finish_command(offset);
  exchange();
  offset = 0;
  receive_secret(u8(derived_sec), offset);
  return true;
}

bool device_ledger::derive_public_key(const crypto::key_derivation& derivation, std::size_t output_index,
                                      const crypto::public_key& pub, crypto::public_key& derived_pub)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_DERIVE_PUBLIC_KEY);
  send_secret(u8(derivation), offset);
  put_be32(command_buffer + offset, static_cast<std::uint32_t>(output_index));
  offset += 4;
  std::memcpy(command_buffer + offset, u8(pub), 32);
  offset += 32;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(u8(derived_pub), reply_buffer, 32);
  return true;
}

bool device_ledger::generate_key_image(const crypto::public_key& pub, const crypto::secret_key& sec,
                                       crypto::key_image& image)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_GEN_KEY_IMAGE);
  std::memcpy(command_buffer + offset, u8(pub), 32);
  offset += 32;
  send_secret(u8(sec), offset);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(u8(image), reply_buffer, 32);
  return true;
}

bool device_ledger::derive_view_tag(const crypto::key_derivation& derivation, std::size_t output_index,
                                    crypto::view_tag& view_tag)
{
  if (mode == TRANSACTION_PARSE && view_key_known) {
    LOG_DEBUG_CAT(LOG_CAT, "derive_view_tag  : PARSE mode with known viewkey");
    crypto::derive_view_tag(derivation, output_index, view_tag);
    return true;
  }
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_DERIVE_VIEW_TAG);
  send_secret(u8(derivation), offset);
  put_be32(command_buffer + offset, static_cast<std::uint32_t>(output_index));
  offset += 4;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 1);
  view_tag.data = static_cast<char>(reply_buffer[0]);
  return true;
}

bool device_ledger::sc_secret_add(crypto::secret_key& r, const crypto::secret_key& a, const crypto::secret_key& b)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_SECRET_KEY_ADD);
  send_secret(u8(a), offset);
  send_secret(u8(b), offset);
  finish_command(offset);
  exchange();
  offset = 0;
  receive_secret(u8(r), offset);
  return true;
}

crypto::secret_key device_ledger::generate_keys(crypto::public_key& pub, crypto::secret_key& sec,
                                                const crypto::secret_key& recovery_key, bool recover)
{
  if (recover)
    fail("device generate key does not support recover");
  command_locks locks(*this);
  send_simple(INS_GENERATE_KEYPAIR);
  need_reply_bytes(0, 32);
  std::memcpy(u8(pub), reply_buffer, 32);
  int offset = 32;
  receive_secret(u8(sec), offset);
  return sec;
}

bool device_ledger::scalarmultKey(rct::key& aP, const rct::key& P, const rct::key& a)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_SECRET_SCAL_MUL_KEY);
  std::memcpy(command_buffer + offset, P.bytes, 32);
  offset += 32;
  send_secret(a.bytes, offset);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(aP.bytes, reply_buffer, 32);
  return true;
}

bool device_ledger::scalarmultBase(rct::key& aG, const rct::key& a)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_SECRET_SCAL_MUL_BASE);
  send_secret(a.bytes, offset);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(aG.bytes, reply_buffer, 32);
  return true;
}

bool device_ledger::derive_subaddress_public_key(const crypto::public_key& pub,
                                                 const crypto::key_derivation& derivation, std::size_t output_index,
                                                 crypto::public_key& derived_pub)
{
  if (mode == TRANSACTION_PARSE && view_key_known) {
    LOG_DEBUG_CAT(LOG_CAT, "derive_subaddress_public_key  : PARSE mode with known viewkey");
    return crypto::scan_derive_subaddress_public_key(pub, derivation, output_index, derived_pub);
  }
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_DERIVE_SUBADDRESS_PUBLIC_KEY);
  std::memcpy(command_buffer + offset, u8(pub), 32);
  offset += 32;
  send_secret(u8(derivation), offset);
  put_be32(command_buffer + offset, static_cast<std::uint32_t>(output_index));
  offset += 4;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(u8(derived_pub), reply_buffer, 32);
  return true;
}

namespace {
// A copy of the account whose view key is the one the device exported.
struct exported_keys_copy
{
  zazorededa::account_keys keys;
  exported_keys_copy(const zazorededa::account_keys& k, const crypto::secret_key& view) : keys(k)
  {
    keys.m_view_secret_key = view;
  }
  ~exported_keys_copy()
  {
    memwipe(&keys.m_view_secret_key, sizeof(keys.m_view_secret_key));
    memwipe(&keys.m_spend_secret_key, sizeof(keys.m_spend_secret_key));
    for (crypto::secret_key& m : keys.m_multisig_keys)
      memwipe(&m, sizeof(m));
  }
};
} // namespace

crypto::public_key device_ledger::get_subaddress_spend_public_key(const zazorededa::account_keys& keys,
                                                                  const zazorededa::subaddress_index& index)
{
  if (view_key_known) {
    exported_keys_copy copy(keys, exported_view_key);
    return software_device->get_subaddress_spend_public_key(copy.keys, index);
  }
  command_locks locks(*this);
  if (index.is_zero())
    return keys.m_account_address.m_spend_public_key;
  int offset = set_command_header_noopt(INS_GET_SUBADDRESS_SPEND_PUBLIC_KEY);
  put_le32(command_buffer + offset, index.major);
  put_le32(command_buffer + offset + 4, index.minor);
  offset += 8;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  crypto::public_key D;
  std::memcpy(u8(D), reply_buffer, 32);
  return D;
}

std::vector<crypto::public_key> device_ledger::get_subaddress_spend_public_keys(const zazorededa::account_keys& keys,
                                                                                std::uint32_t account,
                                                                                std::uint32_t begin, std::uint32_t end)
{
  std::vector<crypto::public_key> pkeys;
  if (begin >= end)
    return pkeys;
  pkeys.reserve(end - begin);
  for (std::uint32_t minor = begin; minor < end; ++minor)
    pkeys.push_back(this->get_subaddress_spend_public_key(keys, {account, minor}));
  return pkeys;
}

zazorededa::account_public_address device_ledger::get_subaddress(const zazorededa::account_keys& keys,
                                                                 const zazorededa::subaddress_index& index)
{
  if (view_key_known) {
    exported_keys_copy copy(keys, exported_view_key);
    return software_device->get_subaddress(copy.keys, index);
  }
  command_locks locks(*this);
  if (index.is_zero())
    return keys.m_account_address;
  int offset = set_command_header_noopt(INS_GET_SUBADDRESS);
  put_le32(command_buffer + offset, index.major);
  put_le32(command_buffer + offset + 4, index.minor);
  offset += 8;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 64);
  zazorededa::account_public_address address;
  std::memcpy(u8(address.m_view_public_key), reply_buffer, 32);
  std::memcpy(u8(address.m_spend_public_key), reply_buffer + 32, 32);
  return address;
}

crypto::secret_key device_ledger::get_subaddress_secret_key(const crypto::secret_key& sec,
                                                            const zazorededa::subaddress_index& index)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_GET_SUBADDRESS_SECRET_KEY);
  send_secret(u8(sec), offset);
  put_le32(command_buffer + offset, index.major);
  put_le32(command_buffer + offset + 4, index.minor);
  offset += 8;
  finish_command(offset);
  exchange();
  crypto::secret_key sub_sec;
  offset = 0;
  receive_secret(u8(sub_sec), offset);
  return sub_sec;
}

void device_ledger::generate_tx_proof(const crypto::hash& prefix_hash, const crypto::public_key& R,
                                      const crypto::public_key& A, const std::optional<crypto::public_key>& B,
                                      const crypto::public_key& D, const crypto::secret_key& r,
                                      crypto::signature& sig)
{
  command_locks locks(*this);
  int offset = set_command_header(INS_GET_TX_PROOF);
  command_buffer[offset++] = B ? 0x01 : 0x00;
  std::memcpy(command_buffer + offset, prefix_hash.data, 32);
  offset += 32;
  std::memcpy(command_buffer + offset, u8(R), 32);
  offset += 32;
  std::memcpy(command_buffer + offset, u8(A), 32);
  offset += 32;
  if (B)
    std::memcpy(command_buffer + offset, u8(*B), 32);
  offset += 32;
  std::memcpy(command_buffer + offset, u8(D), 32);
  offset += 32;
  send_secret(u8(r), offset);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 64);
  std::memcpy(u8(sig.c), reply_buffer, 32);
  std::memcpy(u8(sig.r), reply_buffer + 32, 32);
}

// ---- transaction signing ----

bool device_ledger::set_mode(device_mode m)
{
  command_locks locks(*this);
  if (static_cast<unsigned int>(m) > 3)
    fail(" device_ledger::set_mode(unsigned int mode): invalid mode: " + std::to_string(static_cast<unsigned int>(m)));
  if (m == TRANSACTION_CREATE_REAL || m == TRANSACTION_CREATE_FAKE) {
    int offset = set_command_header_noopt(INS_SET_SIGNATURE_MODE, 1);
    command_buffer[offset++] = static_cast<unsigned char>(m);
    finish_command(offset);
    exchange();
  }
  mode = m;
  LOG_DEBUG_CAT(LOG_CAT, "Switch to mode: " << static_cast<unsigned int>(m));
  return true;
}

void device_ledger::end_run()
{
  output_key_map.clear();
  secret_mac_map.clear();
  transaction_open = false;
  while (run_lock_holds > 0) {
    --run_lock_holds;
    unlock();
  }
}

bool device_ledger::open_tx(crypto::secret_key& tx_key)
{
  command_locks locks(*this);
  lock();
  ++run_lock_holds;
  try {
    output_key_map.clear();
    secret_mac_map.clear();
    transaction_open = true;
    int offset = set_command_header_noopt(INS_OPEN_TX, 1);
    put_be32(command_buffer + offset, 0);
    offset += 4;
    finish_command(offset);
    exchange();
    offset = 32;
    receive_secret(u8(tx_key), offset);
    locked_key scratch;
    receive_secret(scratch.bytes, offset);
    receive_secret(scratch.bytes, offset);
  } catch (...) {
    // A run that never opened must not keep the device from other threads.
    end_run();
    throw;
  }
  return true;
}

bool device_ledger::close_tx()
{
  command_locks locks(*this);
  try {
    send_simple(INS_CLOSE_TX);
  } catch (...) {
    end_run();
    throw;
  }
  end_run();
  return true;
}

void device_ledger::get_transaction_prefix_hash(const zazorededa::transaction_prefix& tx, crypto::hash& h)
{
  command_locks locks(*this);
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  if (!do_serialize(ar, const_cast<zazorededa::transaction_prefix&>(tx)) || !ar.good())
    fail("unable to serialize transaction prefix");
  const std::string blob = ss.str();
  const unsigned char* data = reinterpret_cast<const unsigned char*>(blob.data());
  const std::size_t size = blob.size();

  const std::size_t version_len = varint_length(data, size);
  const std::size_t unlock_len = version_len ? varint_length(data + version_len, size - version_len) : 0;
  if (!unlock_len)
    fail("unable to serialize transaction prefix");
  std::size_t pos = version_len + unlock_len;

  int offset = set_command_header_noopt(INS_PREFIX_HASH, 1);
  std::memcpy(command_buffer + offset, data, pos);
  offset += static_cast<int>(pos);
  finish_command(offset);
  if (exchange_wait_on_input() == 1)
    fail("Transaction denied on device.");

  unsigned int part = 1;
  while (pos < size) {
    const std::size_t chunk = std::min<std::size_t>(254, size - pos);
    offset = set_command_header(INS_PREFIX_HASH, 2, static_cast<unsigned char>(part & 0xff));
    command_buffer[offset++] = (pos + chunk < size) ? 0x80 : 0x00;
    std::memcpy(command_buffer + offset, data + pos, chunk);
    offset += static_cast<int>(chunk);
    finish_command(offset);
    exchange();
    pos += chunk;
    ++part;
  }
  need_reply_bytes(0, 32);
  std::memcpy(h.data, reply_buffer, 32);
}

bool device_ledger::encrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key,
                                       const crypto::secret_key& secret_key)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_STEALTH);
  std::memcpy(command_buffer + offset, u8(public_key), 32);
  offset += 32;
  send_secret(u8(secret_key), offset);
  std::memcpy(command_buffer + offset, payment_id.data, 8);
  offset += 8;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 8);
  std::memcpy(payment_id.data, reply_buffer, 8);
  return true;
}

rct::key device_ledger::genCommitmentMask(const rct::key& amount_key)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_GEN_COMMITMENT_MASK);
  send_secret(amount_key.bytes, offset);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  rct::key mask;
  std::memcpy(mask.bytes, reply_buffer, 32);
  return mask;
}

static void ecdh_exchange_fields(unsigned char* buffer, int& offset, const rct::ecdhTuple& t)
{
  std::memcpy(buffer + offset, t.mask.bytes, 32);
  offset += 32;
  std::memcpy(buffer + offset, t.amount.bytes, 32);
  offset += 32;
}

bool device_ledger::ecdhEncode(rct::ecdhTuple& unmasked, const rct::key& shared_sec, bool short_amount)
{
  command_locks locks(*this);
  int offset = set_command_header(INS_BLIND);
  command_buffer[offset++] = short_amount ? 0x02 : 0x00;
  send_secret(shared_sec.bytes, offset);
  ecdh_exchange_fields(command_buffer, offset, unmasked);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 64);
  std::memcpy(unmasked.amount.bytes, reply_buffer, 32);
  std::memcpy(unmasked.mask.bytes, reply_buffer + 32, 32);
  return true;
}

bool device_ledger::ecdhDecode(rct::ecdhTuple& masked, const rct::key& shared_sec, bool short_amount)
{
  command_locks locks(*this);
  int offset = set_command_header(INS_UNBLIND);
  command_buffer[offset++] = short_amount ? 0x02 : 0x00;
  send_secret(shared_sec.bytes, offset);
  ecdh_exchange_fields(command_buffer, offset, masked);
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 64);
  std::memcpy(masked.amount.bytes, reply_buffer, 32);
  std::memcpy(masked.mask.bytes, reply_buffer + 32, 32);
  return true;
}

bool device_ledger::add_output_key_mapping(const crypto::public_key& Aout, const crypto::public_key& Bout,
                                           const bool is_subaddress, const bool is_change, const bool need_additional,
                                           const std::size_t real_output_index, const rct::key& amount_key,
                                           const crypto::public_key& out_eph_public_key)
{
  output_key_map.add(ABPkeys(rct::pk2rct(Aout), rct::pk2rct(Bout), is_subaddress, is_change, need_additional,
                             real_output_index, rct::pk2rct(out_eph_public_key), amount_key));
  return true;
}

bool device_ledger::generate_output_ephemeral_keys(
    const std::size_t tx_version, const zazorededa::account_keys& sender_account_keys,
    const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key,
    const zazorededa::tx_destination_entry& dst_entr,
    const std::optional<zazorededa::account_public_address>& change_addr, const std::size_t output_index,
    const bool& need_additional_txkeys, const std::vector<crypto::secret_key>& additional_tx_keys,
    std::vector<crypto::public_key>& additional_tx_public_keys, std::vector<rct::key>& amount_keys,
    crypto::public_key& out_eph_public_key, const bool use_view_tags, crypto::view_tag& view_tag)
{
  command_locks locks(*this);
  if (tx_version < 2)
    fail("TX version not supported" + std::to_string(tx_version));
  if (need_additional_txkeys && output_index >= additional_tx_keys.size())
    fail("Not enough additional transaction keys");
  const bool is_change = change_addr && dst_entr.addr == *change_addr;

  int offset = set_command_header_noopt(INS_GEN_TXOUT_KEYS);
  put_be32(command_buffer + offset, static_cast<std::uint32_t>(tx_version));
  offset += 4;
  send_secret(u8(tx_key), offset);
  std::memcpy(command_buffer + offset, u8(txkey_pub), 32);
  offset += 32;
  std::memcpy(command_buffer + offset, u8(dst_entr.addr.m_view_public_key), 32);
  offset += 32;
  std::memcpy(command_buffer + offset, u8(dst_entr.addr.m_spend_public_key), 32);
  offset += 32;
  put_be32(command_buffer + offset, static_cast<std::uint32_t>(output_index));
  offset += 4;
  command_buffer[offset++] = is_change ? 1 : 0;
  command_buffer[offset++] = dst_entr.is_subaddress ? 1 : 0;
  command_buffer[offset++] = need_additional_txkeys ? 1 : 0;
  if (need_additional_txkeys)
    send_secret(u8(additional_tx_keys[output_index]), offset);
  else
    offset += 32;
  command_buffer[offset++] = use_view_tags ? 1 : 0;
  finish_command(offset);
  exchange();

  // The count leaves out the MAC behind the amount key; receive_secret checks that
  // the reply holds it.
  unsigned int count = reply_length;
  offset = 0;
  if (count < 32)
    fail("Not enough data from device");
  rct::key amount_key;
  receive_secret(amount_key.bytes, offset);
  count -= 32;
  if (count < 32)
    fail("Not enough data from device");
  need_reply_bytes(offset, 32);
  std::memcpy(u8(out_eph_public_key), reply_buffer + offset, 32);
  offset += 32;
  count -= 32;
  crypto::public_key additional_pub{};
  if (need_additional_txkeys) {
    if (count < 32)
      fail("Not enough data from device");
    need_reply_bytes(offset, 32);
    std::memcpy(u8(additional_pub), reply_buffer + offset, 32);
    offset += 32;
    count -= 32;
  }
  crypto::view_tag tag{};
  if (use_view_tags) {
    if (count < 1)
      fail("Not enough data from device");
    need_reply_bytes(offset, 1);
    tag.data = static_cast<char>(reply_buffer[offset]);
    offset += 1;
  }
  // Outputs are only touched once the whole reply is known to be there.
  amount_keys.push_back(amount_key);
  if (need_additional_txkeys)
    additional_tx_public_keys.push_back(additional_pub);
  if (use_view_tags)
    view_tag = tag;
  add_output_key_mapping(dst_entr.addr.m_view_public_key, dst_entr.addr.m_spend_public_key, dst_entr.is_subaddress,
                         is_change, need_additional_txkeys, output_index, amount_key, out_eph_public_key);
  memwipe(&amount_key, sizeof(amount_key));
  return true;
}

bool device_ledger::mlsag_prehash(const std::string& blob, std::size_t inputs_size, std::size_t outputs_size,
                                  const rct::keyV& hashes, const rct::ctkeyV& outPk, rct::key& prehash)
{
  command_locks locks(*this);
  const unsigned char* data = reinterpret_cast<const unsigned char*>(blob.data());
  const std::size_t size = blob.size();

  // Everything the type and the counts announce must be there before anything is sent.
  if (hashes.size() < 3)
    fail("RingCT pre-hash needs three hashes");
  if (outPk.size() < outputs_size)
    fail("RingCT pre-hash: fewer output keys than outputs");
  if (size < 2)
    fail("RingCT base blob too short");
  const unsigned char type = data[0];
  const std::size_t fee_len = varint_length(data + 1, size - 1);
  if (!fee_len)
    fail("RingCT base blob too short");
  const bool short_amounts = type == 4 || type == 5 || type == 6;
  const std::size_t pseudo_bytes = type == 2 ? 32 * inputs_size : 0;
  const std::size_t per_output = (short_amounts ? 8 : 64) + 32;
  if ((type == 2 && inputs_size > (size - 1 - fee_len) / 32) ||
      outputs_size > (size - 1 - fee_len - pseudo_bytes) / per_output)
    fail("RingCT base blob too short");

  int offset = set_command_header(INS_VALIDATE, 1, 1);
  command_buffer[offset++] = inputs_size ? 0x80 : 0x00;
  command_buffer[offset++] = type;
  std::memcpy(command_buffer + offset, data + 1, fee_len);
  offset += static_cast<int>(fee_len);
  finish_command(offset);
  if (exchange_wait_on_input() == 1)
    fail("Fee denied on device.");

  std::size_t pos = 1 + fee_len;
  if (type == 2) {
    for (std::size_t i = 0; i < inputs_size; ++i) {
      offset = set_command_header(INS_VALIDATE, 1, static_cast<unsigned char>((i + 2) & 0xff));
      command_buffer[offset++] = (i == inputs_size - 1) ? 0x00 : 0x80;
      std::memcpy(command_buffer + offset, data + pos, 32);
      offset += 32;
      pos += 32;
      finish_command(offset);
      exchange();
    }
  }

  const std::size_t amounts_start = pos;
  const std::size_t commitments_start = pos + outputs_size * (short_amounts ? 8 : 64);
  for (std::size_t i = 0; i < outputs_size; ++i) {
    ABPkeys out;
    if (!output_key_map.find(outPk[i].dest, out)) {
      hw::log_hexbuffer("Pout not found", reinterpret_cast<const char*>(outPk[i].dest.bytes), 32);
      fail("Pout not found");
    }
    offset = set_command_header(INS_VALIDATE, 2, static_cast<unsigned char>((i + 1) & 0xff));
    command_buffer[offset++] = static_cast<unsigned char>((i == outputs_size - 1 ? 0x00 : 0x80) |
                                                          (short_amounts ? 0x02 : 0x00));
    command_buffer[offset++] = out.is_subaddress ? 1 : 0;
    command_buffer[offset++] = out.is_change ? 1 : 0;
    std::memcpy(command_buffer + offset, out.destination_view_key.bytes, 32);
    offset += 32;
    std::memcpy(command_buffer + offset, out.destination_spend_key.bytes, 32);
    offset += 32;
    send_secret(out.amount_key.bytes, offset);
    std::memcpy(command_buffer + offset, data + commitments_start + 32 * i, 32);
    offset += 32;
    if (short_amounts) {
      offset += 32;
      std::memcpy(command_buffer + offset, data + amounts_start + 8 * i, 8);
      offset += 32;
    } else {
      std::memcpy(command_buffer + offset, data + amounts_start + 64 * i, 64);
      offset += 64;
    }
    memwipe(&out.amount_key, sizeof(out.amount_key));
    finish_command(offset);
    if (exchange_wait_on_input() == 1)
      fail("Transaction denied on device.");
  }

  for (std::size_t i = 0; i < outputs_size; ++i) {
    offset = set_command_header(INS_VALIDATE, 3, static_cast<unsigned char>((i + 1) & 0xff));
    command_buffer[offset++] = 0x80;
    std::memcpy(command_buffer + offset, data + commitments_start + 32 * i, 32);
    offset += 32;
    finish_command(offset);
    exchange();
  }

  offset = set_command_header_noopt(INS_VALIDATE, 3, static_cast<unsigned char>((outputs_size + 1) & 0xff));
  std::memcpy(command_buffer + offset, hashes[0].bytes, 32);
  offset += 32;
  std::memcpy(command_buffer + offset, hashes[2].bytes, 32);
  offset += 32;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(prehash.bytes, reply_buffer, 32);
  return true;
}

bool device_ledger::mlsag_prepare(const rct::key& H, const rct::key& xx, rct::key& a, rct::key& aG, rct::key& aH,
                                  rct::key& rvII)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_MLSAG, 1);
  std::memcpy(command_buffer + offset, H.bytes, 32);
  offset += 32;
  send_secret(xx.bytes, offset);
  finish_command(offset);
  exchange();
  offset = 0;
  receive_secret(a.bytes, offset);
  need_reply_bytes(offset, 96);
  std::memcpy(aG.bytes, reply_buffer + offset, 32);
  std::memcpy(aH.bytes, reply_buffer + offset + 32, 32);
  std::memcpy(rvII.bytes, reply_buffer + offset + 64, 32);
  return true;
}

bool device_ledger::mlsag_prepare(rct::key& a, rct::key& aG)
{
  command_locks locks(*this);
  send_simple(INS_MLSAG, 1);
  int offset = 0;
  receive_secret(a.bytes, offset);
  need_reply_bytes(offset, 32);
  std::memcpy(aG.bytes, reply_buffer + offset, 32);
  return true;
}

namespace {
const char* const EMPTY_HASH_LIST = "Nothing to hash on device";
}

bool device_ledger::mlsag_hash(const rct::keyV& long_message, rct::key& c)
{
  command_locks locks(*this);
  if (long_message.empty())
    fail(EMPTY_HASH_LIST);
  const std::size_t n = long_message.size();
  for (std::size_t i = 0; i < n; ++i) {
    int offset = set_command_header(INS_MLSAG, 2, static_cast<unsigned char>((i + 1) & 0xff));
    command_buffer[offset++] = (i == n - 1) ? 0x00 : 0x80;
    std::memcpy(command_buffer + offset, long_message[i].bytes, 32);
    offset += 32;
    finish_command(offset);
    exchange();
  }
  need_reply_bytes(0, 32);
  std::memcpy(c.bytes, reply_buffer, 32);
  return true;
}

bool device_ledger::mlsag_sign(const rct::key& c, const rct::keyV& xx, const rct::keyV& alpha, const std::size_t rows,
                               const std::size_t dsRows, rct::keyV& ss)
{
  command_locks locks(*this);
  if (dsRows > rows)
    fail("dsRows greater than rows");
  if (xx.size() != rows)
    fail("xx size does not match rows");
  if (alpha.size() != rows)
    fail("alpha size does not match rows");
  if (ss.size() != rows)
    fail("ss size does not match rows");
  for (std::size_t j = 0; j < dsRows; ++j) {
    int offset = set_command_header(INS_MLSAG, 3, static_cast<unsigned char>((j + 1) & 0xff));
    command_buffer[offset++] = (j == dsRows - 1) ? 0x80 : 0x00;
    send_secret(xx[j].bytes, offset);
    send_secret(alpha[j].bytes, offset);
    finish_command(offset);
    exchange();
    need_reply_bytes(0, 32);
    std::memcpy(ss[j].bytes, reply_buffer, 32);
  }
  for (std::size_t j = dsRows; j < rows; ++j)
    sc_mulsub(ss[j].bytes, c.bytes, xx[j].bytes, alpha[j].bytes);
  return true;
}

bool device_ledger::clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H,
                                  rct::key& a, rct::key& aG, rct::key& aH)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_CLSAG, 1);
  send_secret(p.bytes, offset);
  std::memcpy(command_buffer + offset, z.bytes, 32);
  offset += 32;
  std::memcpy(command_buffer + offset, H.bytes, 32);
  offset += 32;
  finish_command(offset);
  exchange();
  offset = 0;
  receive_secret(a.bytes, offset);
  need_reply_bytes(offset, 128);
  std::memcpy(aG.bytes, reply_buffer + offset, 32);
  std::memcpy(aH.bytes, reply_buffer + offset + 32, 32);
  std::memcpy(I.bytes, reply_buffer + offset + 64, 32);
  std::memcpy(D.bytes, reply_buffer + offset + 96, 32);
  return true;
}

bool device_ledger::clsag_hash(const rct::keyV& data, rct::key& hash)
{
  command_locks locks(*this);
  if (data.empty())
    fail(EMPTY_HASH_LIST);
  const std::size_t n = data.size();
  for (std::size_t i = 0; i < n; ++i) {
    int offset = set_command_header(INS_CLSAG, 2, static_cast<unsigned char>((i + 1) & 0xff));
    command_buffer[offset++] = (i == n - 1) ? 0x00 : 0x80;
    std::memcpy(command_buffer + offset, data[i].bytes, 32);
    offset += 32;
    finish_command(offset);
    exchange();
  }
  need_reply_bytes(0, 32);
  std::memcpy(hash.bytes, reply_buffer, 32);
  return true;
}

bool device_ledger::clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z,
                               const rct::key& mu_P, const rct::key& mu_C, rct::key& s)
{
  command_locks locks(*this);
  int offset = set_command_header_noopt(INS_CLSAG, 3);
  send_secret(a.bytes, offset);
  send_secret(p.bytes, offset);
  std::memcpy(command_buffer + offset, z.bytes, 32);
  offset += 32;
  std::memcpy(command_buffer + offset, mu_P.bytes, 32);
  offset += 32;
  std::memcpy(command_buffer + offset, mu_C.bytes, 32);
  offset += 32;
  finish_command(offset);
  exchange();
  need_reply_bytes(0, 32);
  std::memcpy(s.bytes, reply_buffer, 32);
  return true;
}

// ---- registration ----

void register_all(std::map<std::string, std::unique_ptr<device>>& registry)
{
  if (!legder_device) {
    legder_device = new device_ledger();
    legder_device->set_name("Ledger");
  }
  registry.emplace("Ledger", std::unique_ptr<device>(legder_device));
}

} // namespace ledger
} // namespace hw
