#include "ledger_sim/ledger_sim.hpp"

#include <hidapi.h>
#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include "crypto/crypto-ops.h"
#include "crypto/hash.h"
#include "crypto/keccak.h"
#include "crypto/random.h"
#include "device/device_io_hid.hpp"
#include "ringct/rctOps.h"

namespace ledger_sim {

namespace {

simulator* g_active = nullptr;

// A handle is this tag's address; hidapi's type stays opaque to callers.
struct sim_handle
{
  int unused;
};

constexpr unsigned int SW_OK = 0x9000;
constexpr unsigned int SW_WRONG_LENGTH = 0x6700;
constexpr unsigned int SW_SECURITY_HMAC = 0x6917;
constexpr unsigned int SW_COMMAND_NOT_ALLOWED = 0x6980;
constexpr unsigned int SW_DENY = 0x6982;
constexpr unsigned int SW_WRONG_DATA = 0x6984;
constexpr unsigned int SW_WRONG_P1P2 = 0x6b00;
constexpr unsigned int SW_INS_NOT_SUPPORTED = 0x6d00;

// The mode byte of a switch to trial builds.
constexpr unsigned int FAKE_MODE = 2;

// Longest the simulated device lets an unlimited read wait, so that a broken test
// fails instead of hanging.
constexpr std::chrono::seconds UNLIMITED_READ_CAP(60);

rct::key sk2rct(const crypto::secret_key& k)
{
  rct::key r;
  std::memcpy(r.bytes, &k, 32);
  return r;
}

crypto::secret_key rct2sk_copy(const rct::key& k)
{
  crypto::secret_key s;
  std::memcpy(s.data, k.bytes, 32);
  return s;
}

template <typename T>
T from_key(const rct::key& k)
{
  T v;
  std::memcpy(static_cast<void*>(&v), k.bytes, 32);
  return v;
}

rct::key scalar_key(const crypto::ec_scalar& s)
{
  rct::key k;
  std::memcpy(k.bytes, &s, 32);
  return k;
}

rct::key read32(const unsigned char*& p, const unsigned char* end)
{
  if (end - p < 32)
    throw std::length_error("short");
  rct::key k;
  std::memcpy(k.bytes, p, 32);
  p += 32;
  return k;
}

std::uint32_t read_be32(const unsigned char*& p, const unsigned char* end)
{
  if (end - p < 4)
    throw std::length_error("short");
  const std::uint32_t v = (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
  p += 4;
  return v;
}

std::uint32_t read_le32(const unsigned char*& p, const unsigned char* end)
{
  if (end - p < 4)
    throw std::length_error("short");
  const std::uint32_t v = p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  p += 4;
  return v;
}

unsigned char read8(const unsigned char*& p, const unsigned char* end)
{
  if (end - p < 1)
    throw std::length_error("short");
  return *p++;
}

void append(std::vector<unsigned char>& out, const void* data, std::size_t n)
{
  const unsigned char* b = static_cast<const unsigned char*>(data);
  out.insert(out.end(), b, b + n);
}

void append_key(std::vector<unsigned char>& out, const rct::key& k) { append(out, k.bytes, 32); }

bool is_all(const unsigned char* p, unsigned char v)
{
  for (int i = 0; i < 32; ++i)
    if (p[i] != v)
      return false;
  return true;
}

// Subaddress secret of index (major, minor) under view secret a.
rct::key subaddress_secret(const rct::key& a, std::uint32_t major, std::uint32_t minor)
{
  unsigned char data[48];
  const char prefix[8] = {'S', 'u', 'b', 'A', 'd', 'd', 'r', '\0'};
  std::memcpy(data, prefix, 8);
  std::memcpy(data + 8, a.bytes, 32);
  for (int i = 0; i < 4; ++i) {
    data[40 + i] = static_cast<unsigned char>(major >> (8 * i));
    data[44 + i] = static_cast<unsigned char>(minor >> (8 * i));
  }
  rct::key m;
  rct::hash_to_scalar(m, data, sizeof(data));
  sodium_memzero(data, sizeof(data));
  return m;
}

int table_init() { return g_active ? g_active->hid_init_impl() : -1; }
hid_device_info* table_enumerate(unsigned short vid, unsigned short pid)
{
  return g_active ? g_active->enumerate_impl(vid, pid) : nullptr;
}
void table_free_enumeration(hid_device_info* list) { simulator::free_enumeration_impl(list); }
hid_device* table_open_path(const char* path) { return g_active ? g_active->open_path_impl(path) : nullptr; }
void table_close(hid_device* h)
{
  if (g_active)
    g_active->close_impl(h);
}
int table_write(hid_device* h, const unsigned char* data, std::size_t length)
{
  return g_active ? g_active->write_impl(h, data, length) : -1;
}
int table_read(hid_device* h, unsigned char* data, std::size_t length)
{
  return g_active ? g_active->read_impl(h, data, length, -1) : -1;
}
int table_read_timeout(hid_device* h, unsigned char* data, std::size_t length, int ms)
{
  return g_active ? g_active->read_impl(h, data, length, ms) : -1;
}
const wchar_t* table_error(hid_device*) { return L"simulated device failure"; }

const hw::io::hid_functions SIM_TABLE = {
    &table_init,  &table_enumerate, &table_free_enumeration, &table_open_path,  &table_close,
    &table_write, &table_read,      &table_read_timeout,     &table_error,
};

} // namespace

std::vector<hid_interface> ledger_interfaces()
{
  std::vector<hid_interface> out;
  const unsigned short pids[] = {0x0001, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008};
  for (unsigned short pid : pids)
    out.push_back({0x2c97, pid, 0, 0xffa0, "sim/ledger/" + std::to_string(pid)});
  return out;
}

simulator::simulator()
{
  crypto::public_key pub;
  crypto::generate_keys(pub, m_spend);
  crypto::generate_keys(pub, m_view);
  crypto::secret_key_to_public_key(m_spend, m_spend_pub);
  crypto::secret_key_to_public_key(m_view, m_view_pub);
  m_interfaces = {ledger_interfaces()[0]};
}

simulator::simulator(const crypto::secret_key& spend, const crypto::secret_key& view) : m_spend(spend), m_view(view)
{
  crypto::secret_key_to_public_key(m_spend, m_spend_pub);
  crypto::secret_key_to_public_key(m_view, m_view_pub);
  m_interfaces = {ledger_interfaces()[0]};
}

simulator::~simulator() { detach(); }

void simulator::attach()
{
  if (g_active && g_active != this)
    throw std::logic_error("another device simulator is attached");
  g_active = this;
  hw::io::install_hid_functions(SIM_TABLE);
}

void simulator::detach()
{
  if (g_active == this) {
    hw::io::restore_library_hid_functions();
    g_active = nullptr;
  }
}

void simulator::set_interfaces(std::vector<hid_interface> interfaces)
{
  std::lock_guard<std::mutex> g(m_lock);
  m_interfaces = std::move(interfaces);
}

crypto::public_key simulator::spend_public_key() const { return m_spend_pub; }
crypto::public_key simulator::view_public_key() const { return m_view_pub; }

void simulator::set_user(user_answer answer, std::chrono::milliseconds delay)
{
  std::lock_guard<std::mutex> g(m_lock);
  m_user = answer;
  m_user_delay = delay;
  m_user_manual = false;
}

void simulator::set_user_manual()
{
  std::lock_guard<std::mutex> g(m_lock);
  m_user_manual = true;
}

void simulator::answer_user(user_answer a)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_waiting)
    throw std::logic_error("nobody is asked on the simulated device");
  bytes apdu = std::move(*m_waiting);
  m_waiting.reset();
  answer(apdu, a == user_answer::approve, std::chrono::steady_clock::now());
  m_cv.notify_all();
}

void simulator::set_fee_refused(bool refused)
{
  std::lock_guard<std::mutex> g(m_lock);
  m_fee_refused = refused;
}

bool simulator::user_is_asked() const
{
  std::lock_guard<std::mutex> g(m_lock);
  return m_waiting.has_value();
}

void simulator::inject(const fault& f)
{
  std::lock_guard<std::mutex> g(m_lock);
  m_faults.push_back(f);
}

std::vector<std::vector<unsigned char>> simulator::apdus() const
{
  std::lock_guard<std::mutex> g(m_lock);
  return m_apdus;
}

void simulator::clear_apdus()
{
  std::lock_guard<std::mutex> g(m_lock);
  m_apdus.clear();
}

bool simulator::interleaved() const
{
  std::lock_guard<std::mutex> g(m_lock);
  return m_interleaved;
}

bool simulator::run_open() const
{
  std::lock_guard<std::mutex> g(m_lock);
  return m_run_open;
}

unsigned int simulator::mode() const
{
  std::lock_guard<std::mutex> g(m_lock);
  return m_mode;
}

std::size_t simulator::open_handles() const
{
  std::lock_guard<std::mutex> g(m_lock);
  return m_open_handles;
}

rct::key simulator::unwrap(const void* f) const
{
  std::lock_guard<std::mutex> g(m_lock);
  return unwrap_locked(static_cast<const unsigned char*>(f));
}

rct::key simulator::unwrap_locked(const unsigned char* f) const
{
  if (is_all(f, 0x00))
    return sk2rct(m_view);
  if (is_all(f, 0xff))
    return sk2rct(m_spend);
  rct::key k;
  for (int i = 0; i < 32; ++i)
    k.bytes[i] = f[i] ^ m_pad[i];
  return k;
}

std::optional<fault> simulator::take_fault(int ins, std::initializer_list<fault_type> kinds)
{
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->ins != -1 && it->ins != ins)
      continue;
    if (it->type == fault_type::zero_view_key && ins != 0x20)
      continue;
    for (fault_type k : kinds) {
      if (it->type == k) {
        fault f = *it;
        m_faults.erase(it);
        return f;
      }
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// ---- hidapi side ----

int simulator::hid_init_impl() { return 0; }

hid_device_info* simulator::enumerate_impl(unsigned short vid, unsigned short pid)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (unplugged_locked())
    return nullptr;
  hid_device_info* head = nullptr;
  hid_device_info** tail = &head;
  for (const hid_interface& i : m_interfaces) {
    if ((vid && i.vendor_id != vid) || (pid && i.product_id != pid))
      continue;
    hid_device_info* d = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
    d->path = ::strdup(i.path.c_str());
    d->vendor_id = i.vendor_id;
    d->product_id = i.product_id;
    d->interface_number = i.interface_number;
    d->usage_page = i.usage_page;
    *tail = d;
    tail = &d->next;
  }
  return head;
}

void simulator::free_enumeration_impl(hid_device_info* list)
{
  while (list) {
    hid_device_info* next = list->next;
    std::free(list->path);
    std::free(list);
    list = next;
  }
}

hid_device* simulator::open_path_impl(const char* path)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (unplugged_locked())
    return nullptr;
  for (const hid_interface& i : m_interfaces) {
    if (path && i.path == path) {
      // A new connection: a new pad, nothing handed out yet, no run.
      crypto::generate_random_bytes_thread_safe(m_pad.size(), m_pad.data());
      m_handed_out.clear();
      m_run_open = false;
      m_incoming.clear();
      m_outgoing.clear();
      m_waiting.reset();
      ++m_open_handles;
      return reinterpret_cast<hid_device*>(new sim_handle());
    }
  }
  return nullptr;
}

void simulator::close_impl(hid_device* handle)
{
  std::lock_guard<std::mutex> g(m_lock);
  delete reinterpret_cast<sim_handle*>(handle);
  if (m_open_handles)
    --m_open_handles;
}

int simulator::write_impl(hid_device*, const unsigned char* data, std::size_t length)
{
  std::lock_guard<std::mutex> g(m_lock);
  if (unplugged_locked() || length != 65 || data[0] != 0x00)
    return -1;
  const unsigned char* r = data + 1;
  const unsigned int seq = (r[3] << 8) | r[4];
  if (seq == 0) {
    if (auto f = take_fault(-1, {fault_type::write_fails}))
      return -1;
    // Reports left over from a spoiled reply are dropped; anything else still
    // outstanding means two commands overlap.
    if ((!m_outgoing.empty() && !m_spoiled) || m_waiting || !m_incoming.empty())
      m_interleaved = true;
    m_outgoing.clear();
    m_spoiled = false;
    m_incoming.clear();
    m_channel = static_cast<unsigned short>((r[0] << 8) | r[1]);
    m_tag = r[2];
    m_incoming_expected = (r[5] << 8) | r[6];
    const std::size_t chunk = std::min<std::size_t>(m_incoming_expected, 57);
    m_incoming.assign(r + 7, r + 7 + chunk);
  } else {
    if (((r[0] << 8) | r[1]) != m_channel || r[2] != m_tag)
      return -1;
    const std::size_t chunk = std::min<std::size_t>(m_incoming_expected - m_incoming.size(), 59);
    m_incoming.insert(m_incoming.end(), r + 5, r + 5 + chunk);
  }
  if (m_incoming.size() >= m_incoming_expected) {
    bytes apdu;
    apdu.swap(m_incoming);
    on_command(apdu);
  }
  return static_cast<int>(length);
}

int simulator::read_impl(hid_device*, unsigned char* data, std::size_t length, int milliseconds)
{
  std::unique_lock<std::mutex> g(m_lock);
  if (unplugged_locked())
    return -1;
  if (m_fail_next_read) {
    m_fail_next_read = false;
    return -1;
  }
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = milliseconds < 0 ? start + UNLIMITED_READ_CAP : start + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_outgoing.empty() && m_outgoing.front().ready <= now) {
      const std::size_t n = std::min<std::size_t>(length, 64);
      std::memcpy(data, m_outgoing.front().data.data(), n);
      m_outgoing.pop_front();
      return static_cast<int>(n);
    }
    if (now >= deadline)
      return milliseconds < 0 ? -1 : 0;
    auto until = deadline;
    if (!m_outgoing.empty() && m_outgoing.front().ready < until)
      until = m_outgoing.front().ready;
    m_cv.wait_until(g, until);
  }
}

bool simulator::needs_user(const bytes& a) const
{
  const unsigned char ins = a[1], p1 = a[2], p2 = a[3];
  return (ins == 0x20 && p1 == 2) || ins == 0x21 || (ins == 0x7D && p1 == 1) || (ins == 0x7C && p1 == 1 && p2 == 1) ||
         (ins == 0x7C && p1 == 2);
}

void simulator::set_command_log(const std::string& path)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_command_log = path;
}

void simulator::set_unplug_file(const std::string& path)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_unplug_file = path;
}

bool simulator::unplugged_locked() const
{
  return !m_unplug_file.empty() && ::access(m_unplug_file.c_str(), F_OK) == 0;
}

void simulator::on_command(const bytes& apdu)
{
  m_apdus.push_back(apdu);
  if (!m_command_log.empty()) {
    static const char digits[] = "0123456789abcdef";
    std::string line;
    for (std::size_t i = 0; i < 4 && i < apdu.size(); ++i) {
      line += digits[apdu[i] >> 4];
      line += digits[apdu[i] & 0xf];
    }
    line += '\n';
    if (std::FILE* f = std::fopen(m_command_log.c_str(), "a")) {
      std::fwrite(line.data(), 1, line.size(), f);
      std::fclose(f);
    }
  }
  const auto now = std::chrono::steady_clock::now();
  // Trial builds (fake mode) only size a transaction: nothing in them is final, so the
  // user is not asked about them.
  if (apdu.size() >= 5 && needs_user(apdu) && m_mode != FAKE_MODE) {
    const bool fee_command = apdu[1] == 0x7C && apdu[2] == 1 && apdu[3] == 1;
    if (fee_command && m_fee_refused) {
      answer(apdu, false, now);
      return;
    }
    if (m_user_manual) {
      m_waiting = apdu;
      return;
    }
    answer(apdu, m_user == user_answer::approve, now + m_user_delay);
    return;
  }
  answer(apdu, true, now);
}

void simulator::answer(const bytes& apdu, bool approved, std::chrono::steady_clock::time_point ready)
{
  const int ins = apdu.size() > 1 ? apdu[1] : -1;
  std::optional<fault> f =
      take_fault(ins, {fault_type::status_word, fault_type::short_reply, fault_type::one_byte_reply,
                       fault_type::no_reply, fault_type::wrong_channel, fault_type::wrong_tag,
                       fault_type::wrong_sequence, fault_type::announce_length, fault_type::read_fails,
                       fault_type::zero_view_key, fault_type::canned_reply});
  if (f && f->type == fault_type::read_fails) {
    m_fail_next_read = true;
    f.reset();
  }
  bytes reply;
  if (!approved) {
    reply = {static_cast<unsigned char>(SW_DENY >> 8), static_cast<unsigned char>(SW_DENY & 0xff)};
  } else if (f && f->type == fault_type::status_word) {
    reply = {static_cast<unsigned char>(f->status_word >> 8), static_cast<unsigned char>(f->status_word & 0xff)};
  } else if (f && f->type == fault_type::canned_reply) {
    reply = f->data;
    reply.push_back(0x90);
    reply.push_back(0x00);
  } else if (f && f->type == fault_type::zero_view_key && ins == 0x20) {
    reply.assign(32, 0);
    reply.push_back(0x90);
    reply.push_back(0x00);
  } else {
    reply = process(apdu);
    if (f && f->type == fault_type::short_reply) {
      const std::size_t keep = std::min<std::size_t>(f->bytes, reply.size() - 2);
      reply.erase(reply.begin() + keep, reply.end());
      reply.push_back(0x90);
      reply.push_back(0x00);
    } else if (f && f->type == fault_type::one_byte_reply) {
      reply.assign(1, 0x90);
    }
  }
  if (f)
    m_spoiled = true;
  if (f && f->type == fault_type::no_reply)
    return;
  frame_reply(std::move(reply), ready, f ? &*f : nullptr);
  m_cv.notify_all();
}

void simulator::frame_reply(bytes reply, std::chrono::steady_clock::time_point ready, const fault* f)
{
  unsigned short channel = m_channel;
  unsigned char tag = m_tag;
  if (f && f->type == fault_type::wrong_channel)
    channel ^= 0x0f0f;
  if (f && f->type == fault_type::wrong_tag)
    tag ^= 0x0f;
  const bool multi = reply.size() > 57;
  const unsigned int announced =
      (f && f->type == fault_type::announce_length) ? f->bytes : static_cast<unsigned int>(reply.size());
  std::size_t pos = 0;
  unsigned int seq = 0;
  do {
    report_out out{};
    out.ready = ready;
    unsigned char* r = out.data.data();
    r[0] = static_cast<unsigned char>(channel >> 8);
    r[1] = static_cast<unsigned char>(channel);
    r[2] = tag;
    unsigned int wire_seq = seq;
    if (f && f->type == fault_type::wrong_sequence && (multi ? seq == 1 : seq == 0))
      wire_seq = seq + 1;
    r[3] = static_cast<unsigned char>(wire_seq >> 8);
    r[4] = static_cast<unsigned char>(wire_seq);
    std::size_t header = 5;
    if (seq == 0) {
      r[5] = static_cast<unsigned char>(announced >> 8);
      r[6] = static_cast<unsigned char>(announced);
      header = 7;
    }
    const std::size_t chunk = std::min<std::size_t>(64 - header, reply.size() - pos);
    std::memcpy(r + header, reply.data() + pos, chunk);
    pos += chunk;
    ++seq;
    m_outgoing.push_back(out);
  } while (pos < reply.size());
}

// ---- secret fields ----

rct::key simulator::take_secret(const unsigned char*& p, const unsigned char* end)
{
  if (end - p < (m_run_open ? 64 : 32))
    throw status_error{SW_WRONG_LENGTH};
  field value;
  std::memcpy(value.data(), p, 32);
  p += 32;
  if (m_run_open) {
    unsigned char expected[32];
    crypto_auth_hmacsha256(expected, value.data(), 32, m_run_key.data());
    const bool good = sodium_memcmp(expected, p, 32) == 0;
    p += 32;
    if (!good)
      throw status_error{SW_SECURITY_HMAC};
  }
  if (!is_all(value.data(), 0x00) && !is_all(value.data(), 0xff) && !m_handed_out.count(value))
    throw status_error{SW_WRONG_DATA};
  return unwrap_locked(value.data());
}

void simulator::put_raw_field(bytes& out, const unsigned char* value)
{
  append(out, value, 32);
  if (m_run_open) {
    unsigned char mac[32];
    crypto_auth_hmacsha256(mac, value, 32, m_run_key.data());
    append(out, mac, 32);
  }
}

void simulator::put_secret(bytes& out, const rct::key& clear)
{
  field wrapped;
  for (int i = 0; i < 32; ++i)
    wrapped[i] = clear.bytes[i] ^ m_pad[i];
  m_handed_out.insert(wrapped);
  put_raw_field(out, wrapped.data());
}

// ---- the application ----

// Version, keys, the key stream seed and the key check; false for any other command.
bool simulator::answer_account(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                               const unsigned char* p, const unsigned char* end, bytes& out)
{
  switch (ins) {
  case 0x02: { // version
    const unsigned char version[] = {1, 8, 0};
    append(out, version, sizeof(version));
    break;
  }
  case 0x20:
    if (p1 == 1) {
      append(out, &m_view_pub, 32);
      append(out, &m_spend_pub, 32);
    } else if (p1 == 2) {
      append(out, &m_view, 32);
    } else {
      throw status_error{SW_WRONG_P1P2};
    }
    break;
  case 0x21: { // display: nothing to show here but the index must be there
    read_le32(p, end);
    read_le32(p, end);
    break;
  }
  case 0x24: {
    unsigned char data[65];
    std::memcpy(data, &m_view, 32);
    std::memcpy(data + 32, &m_spend, 32);
    data[64] = 0x8c;
    unsigned char state[200];
    keccak1600(data, sizeof(data), state);
    append(out, state, sizeof(state));
    sodium_memzero(data, sizeof(data));
    sodium_memzero(state, sizeof(state));
    break;
  }
  case 0x26: {
    const rct::key sec = take_secret(p, end);
    const rct::key pub = read32(p, end);
    crypto::public_key computed;
    const bool ok = crypto::secret_key_to_public_key(rct2sk_copy(sec), computed) &&
                    std::memcmp(&computed, pub.bytes, 32) == 0;
    const unsigned char r[4] = {0, 0, 0, static_cast<unsigned char>(ok ? 1 : 0)};
    append(out, r, 4);
    break;
  }
  default:
    return false;
  }
  return true;
}

// Derivations, key images, view tags, scalar and point sums, subaddress keys and the
// transaction proof; false for any other command.
bool simulator::answer_key_arithmetic(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                                      const unsigned char* p, const unsigned char* end, bytes& out)
{
  const rct::key view = sk2rct(m_view);
  switch (ins) {
  case 0x30: {
    const rct::key sec = take_secret(p, end);
    crypto::public_key pub;
    if (!crypto::secret_key_to_public_key(rct2sk_copy(sec), pub))
      throw status_error{SW_WRONG_DATA};
    append(out, &pub, 32);
    break;
  }
  case 0x32: {
    const rct::key pub = read32(p, end);
    const rct::key sec = take_secret(p, end);
    crypto::key_derivation d;
    if (!crypto::generate_key_derivation(from_key<crypto::public_key>(pub), rct2sk_copy(sec), d))
      throw status_error{SW_WRONG_DATA};
    put_secret(out, rct::to_key(d));
    break;
  }
  case 0x34: {
    const rct::key d = take_secret(p, end);
    const std::uint32_t idx = read_be32(p, end);
    crypto::ec_scalar s;
    crypto::derivation_to_scalar(from_key<crypto::key_derivation>(d), idx, s);
    put_secret(out, scalar_key(s));
    break;
  }
  case 0x36: {
    const rct::key d = take_secret(p, end);
    const std::uint32_t idx = read_be32(p, end);
    const rct::key pub = read32(p, end);
    crypto::public_key derived;
    if (!crypto::derive_public_key(from_key<crypto::key_derivation>(d), idx, from_key<crypto::public_key>(pub),
                                   derived))
      throw status_error{SW_WRONG_DATA};
    append(out, &derived, 32);
    break;
  }
  case 0x38: {
    const rct::key d = take_secret(p, end);
    const std::uint32_t idx = read_be32(p, end);
    const rct::key sec = take_secret(p, end);
    crypto::secret_key derived;
    crypto::derive_secret_key(from_key<crypto::key_derivation>(d), idx, rct2sk_copy(sec), derived);
    put_secret(out, sk2rct(derived));
    break;
  }
  case 0x3A: {
    const rct::key pub = read32(p, end);
    const rct::key sec = take_secret(p, end);
    crypto::key_image image;
    crypto::generate_key_image(from_key<crypto::public_key>(pub), rct2sk_copy(sec), image);
    append(out, &image, 32);
    break;
  }
  case 0x3B: {
    const rct::key d = take_secret(p, end);
    const std::uint32_t idx = read_be32(p, end);
    crypto::view_tag tag;
    crypto::derive_view_tag(from_key<crypto::key_derivation>(d), idx, tag);
    out.push_back(static_cast<unsigned char>(tag.data));
    break;
  }
  case 0x3C: {
    const rct::key a = take_secret(p, end);
    const rct::key b = take_secret(p, end);
    rct::key r;
    sc_add(r.bytes, a.bytes, b.bytes);
    put_secret(out, r);
    break;
  }
  case 0x40: {
    crypto::public_key pub;
    crypto::secret_key sec;
    crypto::generate_keys(pub, sec);
    append(out, &pub, 32);
    put_secret(out, sk2rct(sec));
    break;
  }
  case 0x42: {
    const rct::key P = read32(p, end);
    const rct::key a = take_secret(p, end);
    append_key(out, rct::scalarmultKey(P, a));
    break;
  }
  case 0x44: {
    const rct::key a = take_secret(p, end);
    append_key(out, rct::scalarmultBase(a));
    break;
  }
  case 0x46: {
    const rct::key pub = read32(p, end);
    const rct::key d = take_secret(p, end);
    const std::uint32_t idx = read_be32(p, end);
    crypto::public_key derived;
    if (!crypto::derive_subaddress_public_key(from_key<crypto::public_key>(pub), from_key<crypto::key_derivation>(d),
                                              idx, derived))
      throw status_error{SW_WRONG_DATA};
    append(out, &derived, 32);
    break;
  }
  case 0x48:
  case 0x4A: {
    const std::uint32_t major = read_le32(p, end);
    const std::uint32_t minor = read_le32(p, end);
    rct::key D = rct::pk2rct(m_spend_pub);
    if (major || minor)
      D = rct::addKeys(D, rct::scalarmultBase(subaddress_secret(view, major, minor)));
    if (ins == 0x48) {
      const rct::key C = (major || minor) ? rct::scalarmultKey(D, view) : rct::pk2rct(m_view_pub);
      append_key(out, C);
    }
    append_key(out, D);
    break;
  }
  case 0x4C: {
    const rct::key sec = take_secret(p, end);
    const std::uint32_t major = read_le32(p, end);
    const std::uint32_t minor = read_le32(p, end);
    put_secret(out, subaddress_secret(sec, major, minor));
    break;
  }
  case 0xA0: {
    const bool has_b = opt != 0;
    const rct::key h = read32(p, end), R = read32(p, end), A = read32(p, end), B = read32(p, end),
                   D = read32(p, end);
    const rct::key r = take_secret(p, end);
    crypto::signature sig;
    std::optional<crypto::public_key> b;
    if (has_b)
      b = from_key<crypto::public_key>(B);
    crypto::generate_tx_proof(from_key<crypto::hash>(h), from_key<crypto::public_key>(R),
                              from_key<crypto::public_key>(A), b, from_key<crypto::public_key>(D), rct2sk_copy(r),
                              sig);
    append(out, &sig, 64);
    break;
  }
  default:
    return false;
  }
  return true;
}

// Opening and closing a signing run, its mode, payment ids, masks, amounts and output
// keys; false for any other command.
bool simulator::answer_transaction_run(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                                       const unsigned char* p, const unsigned char* end, bytes& out)
{
  switch (ins) {
  case 0x70: { // open a run
    read_be32(p, end);
    crypto::generate_random_bytes_thread_safe(m_run_key.size(), m_run_key.data());
    m_run_open = true;
    m_prefix.clear();
    m_rct_head.clear();
    m_rct_ecdh.clear();
    m_rct_commitments.clear();
    m_hash_keys.clear();
    rct::key r, R;
    rct::skpkGen(r, R);
    append_key(out, R);
    put_secret(out, r);
    unsigned char placeholder[32];
    std::memset(placeholder, 0x00, 32);
    put_raw_field(out, placeholder);
    std::memset(placeholder, 0xff, 32);
    put_raw_field(out, placeholder);
    break;
  }
  case 0x80:
    if (!m_run_open)
      throw status_error{SW_COMMAND_NOT_ALLOWED};
    m_run_open = false;
    break;
  case 0x72:
    m_mode = read8(p, end);
    break;
  case 0x76: {
    const rct::key pub = read32(p, end);
    const rct::key sec = take_secret(p, end);
    if (end - p < 8)
      throw status_error{SW_WRONG_LENGTH};
    crypto::key_derivation d;
    if (!crypto::generate_key_derivation(from_key<crypto::public_key>(pub), rct2sk_copy(sec), d))
      throw status_error{SW_WRONG_DATA};
    unsigned char data[33];
    std::memcpy(data, &d, 32);
    data[32] = 0x8d;
    crypto::hash h;
    crypto::cn_fast_hash(data, sizeof(data), h);
    for (int i = 0; i < 8; ++i)
      out.push_back(static_cast<unsigned char>(p[i] ^ static_cast<unsigned char>(h.data[i])));
    break;
  }
  case 0x77: {
    const rct::key ak = take_secret(p, end);
    append_key(out, rct::genCommitmentMask(ak));
    break;
  }
  case 0x78:
  case 0x7A: {
    const rct::key ak = take_secret(p, end);
    rct::ecdhTuple t;
    t.mask = read32(p, end);
    t.amount = read32(p, end);
    if (ins == 0x78)
      rct::ecdhEncode(t, ak, opt & 0x02);
    else
      rct::ecdhDecode(t, ak, opt & 0x02);
    append_key(out, t.amount);
    append_key(out, t.mask);
    break;
  }
  case 0x7B: {
    const std::uint32_t version = read_be32(p, end);
    const rct::key tx_key = take_secret(p, end);
    const rct::key tx_pub = read32(p, end);
    const rct::key A = read32(p, end);
    const rct::key B = read32(p, end);
    const std::uint32_t idx = read_be32(p, end);
    const bool is_change = read8(p, end);
    const bool is_subaddress = read8(p, end);
    const bool need_additional = read8(p, end);
    rct::key additional{};
    if (need_additional)
      additional = take_secret(p, end);
    else
      read32(p, end);
    const bool use_view_tags = read8(p, end);
    if (version < 2)
      throw status_error{SW_WRONG_DATA};
    crypto::key_derivation d;
    bool ok;
    if (is_change)
      ok = crypto::generate_key_derivation(from_key<crypto::public_key>(tx_pub), m_view, d);
    else
      ok = crypto::generate_key_derivation(from_key<crypto::public_key>(A),
                                           rct2sk_copy((is_subaddress && need_additional) ? additional : tx_key), d);
    if (!ok)
      throw status_error{SW_WRONG_DATA};
    crypto::ec_scalar s;
    crypto::derivation_to_scalar(d, idx, s);
    crypto::public_key out_key;
    if (!crypto::derive_public_key(d, idx, from_key<crypto::public_key>(B), out_key))
      throw status_error{SW_WRONG_DATA};
    put_secret(out, scalar_key(s));
    append(out, &out_key, 32);
    if (need_additional)
      append_key(out, is_subaddress ? rct::scalarmultKey(B, additional) : rct::scalarmultBase(additional));
    if (use_view_tags) {
      crypto::view_tag tag;
      crypto::derive_view_tag(d, idx, tag);
      out.push_back(static_cast<unsigned char>(tag.data));
    }
    break;
  }
  default:
    return false;
  }
  return true;
}

// The prefix and RingCT base hash streams; false for any other command.
bool simulator::answer_hash_streams(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                                    const unsigned char* p, const unsigned char* end, bytes& out)
{
  switch (ins) {
  case 0x7D: { // prefix stream
    if (p1 == 1) {
      m_prefix.assign(p, end);
    } else if (p1 == 2) {
      m_prefix.insert(m_prefix.end(), p, end);
      if ((opt & 0x80) == 0) {
        crypto::hash h = crypto::cn_fast_hash(m_prefix.data(), m_prefix.size());
        append(out, h.data, 32);
      }
    } else {
      throw status_error{SW_WRONG_P1P2};
    }
    break;
  }
  case 0x7C: { // RingCT base stream
    if (p1 == 1 && p2 == 1) {
      m_rct_head.assign(p, end); // type, then the fee varint
      m_rct_ecdh.clear();
      m_rct_commitments.clear();
    } else if (p1 == 1) {
      m_rct_head.insert(m_rct_head.end(), p, p + std::min<std::ptrdiff_t>(32, end - p));
    } else if (p1 == 2) {
      const bool short_amount = opt & 0x02;
      read8(p, end);
      read8(p, end);
      read32(p, end);
      read32(p, end);
      const rct::key ak = take_secret(p, end);
      const rct::key C = read32(p, end);
      rct::ecdhTuple t;
      t.mask = read32(p, end);
      t.amount = read32(p, end);
      if (short_amount)
        append(m_rct_ecdh, t.amount.bytes, 8);
      else {
        append_key(m_rct_ecdh, t.mask);
        append_key(m_rct_ecdh, t.amount);
      }
      // The device's own check: the commitment hides the amount it was told. Trial
      // builds carry placeholder commitments, so only a real build is held to it.
      rct::ecdhTuple clear = t;
      rct::ecdhDecode(clear, ak, short_amount);
      if (short_amount)
        clear.mask = rct::genCommitmentMask(ak);
      const rct::key expected = rct::commit(rct::h2d(clear.amount), clear.mask);
      if (m_mode != FAKE_MODE && !rct::equalKeys(expected, C))
        throw status_error{0x6912};
    } else if (p1 == 3 && (opt & 0x80)) {
      const rct::key C = read32(p, end);
      append_key(m_rct_commitments, C);
    } else if (p1 == 3) {
      const rct::key message = read32(p, end);
      const rct::key rp_hash = read32(p, end);
      bytes blob = m_rct_head;
      append(blob, m_rct_ecdh.data(), m_rct_ecdh.size());
      append(blob, m_rct_commitments.data(), m_rct_commitments.size());
      rct::keyV hashes(3);
      hashes[0] = message;
      rct::cn_fast_hash(hashes[1], blob.data(), blob.size());
      hashes[2] = rp_hash;
      append_key(out, rct::cn_fast_hash(hashes));
    } else {
      throw status_error{SW_WRONG_P1P2};
    }
    break;
  }
  default:
    return false;
  }
  return true;
}

// The ring signature steps: commitments, the challenge stream and the responses; false
// for any other command.
bool simulator::answer_ring_signature(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                                      const unsigned char* p, const unsigned char* end, bytes& out)
{
  switch (ins) {
  case 0x7E:
  case 0x7F: {
    if (p1 == 1) {
      rct::key a, aG;
      rct::skpkGen(a, aG);
      if (ins == 0x7E && p == end) {
        put_secret(out, a);
        append_key(out, aG);
      } else if (ins == 0x7E) {
        const rct::key H = read32(p, end);
        const rct::key xx = take_secret(p, end);
        put_secret(out, a);
        append_key(out, aG);
        append_key(out, rct::scalarmultKey(H, a));
        append_key(out, rct::scalarmultKey(H, xx));
      } else {
        const rct::key pk = take_secret(p, end);
        const rct::key z = read32(p, end);
        const rct::key H = read32(p, end);
        put_secret(out, a);
        append_key(out, aG);
        append_key(out, rct::scalarmultKey(H, a));
        append_key(out, rct::scalarmultKey(H, pk));
        append_key(out, rct::scalarmultKey(H, z));
      }
    } else if (p1 == 2) {
      if (p2 == 1)
        m_hash_keys.clear();
      m_hash_keys.push_back(read32(p, end));
      if ((opt & 0x80) == 0) {
        m_last_challenge = rct::hash_to_scalar(m_hash_keys);
        m_hash_keys.clear();
        append_key(out, m_last_challenge);
      }
    } else if (p1 == 3 && ins == 0x7E) {
      const rct::key xx = take_secret(p, end);
      const rct::key alpha = take_secret(p, end);
      rct::key ss;
      sc_mulsub(ss.bytes, m_last_challenge.bytes, xx.bytes, alpha.bytes);
      append_key(out, ss);
    } else if (p1 == 3) {
      const rct::key a = take_secret(p, end);
      const rct::key pk = take_secret(p, end);
      const rct::key z = read32(p, end);
      const rct::key mu_P = read32(p, end);
      const rct::key mu_C = read32(p, end);
      rct::key t, u, s;
      sc_mul(t.bytes, mu_P.bytes, pk.bytes);
      sc_muladd(u.bytes, mu_C.bytes, z.bytes, t.bytes);
      sc_mulsub(s.bytes, m_last_challenge.bytes, u.bytes, a.bytes);
      append_key(out, s);
    } else {
      throw status_error{SW_WRONG_P1P2};
    }
    break;
  }
  default:
    return false;
  }
  return true;
}

simulator::bytes simulator::process(const bytes& apdu)
{
  bytes out;
  unsigned int sw = SW_OK;
  try {
    if (apdu.size() < 6 || apdu[0] != 0x04 || apdu[4] != apdu.size() - 5)
      throw status_error{SW_WRONG_LENGTH};
    const unsigned char ins = apdu[1], p1 = apdu[2], p2 = apdu[3];
    const unsigned char opt = apdu[5];
    const unsigned char* p = apdu.data() + 6;
    const unsigned char* end = apdu.data() + apdu.size();
    if (!answer_account(ins, p1, p2, opt, p, end, out) &&
        !answer_key_arithmetic(ins, p1, p2, opt, p, end, out) &&
        !answer_transaction_run(ins, p1, p2, opt, p, end, out) &&
        !answer_hash_streams(ins, p1, p2, opt, p, end, out) &&
        !answer_ring_signature(ins, p1, p2, opt, p, end, out))
      throw status_error{SW_INS_NOT_SUPPORTED};
  } catch (const status_error& e) {
    out.clear();
    sw = e.sw;
  } catch (const std::length_error&) {
    out.clear();
    sw = SW_WRONG_LENGTH;
  }
  out.push_back(static_cast<unsigned char>(sw >> 8));
  out.push_back(static_cast<unsigned char>(sw & 0xff));
  return out;
}

} // namespace ledger_sim
