// A stand-in for the coin's application on a Ledger hardware wallet, reached through
// the HID transport's table of hidapi functions: it enumerates configurable
// interfaces, takes the 65-byte report writes, reassembles each command with framing
// code of its own, computes the answer with the curve and RingCT code directly and
// frames the reply into reports for the transport's reads.
//
// Keys: it holds its own spend and view secret keys; the host's placeholders (view
// key 32 zero bytes, spend key 32 bytes 0xFF) stand for them in secret fields.
//
// Secret fields: every secret it hands out is the clear 32 bytes XOR a pad drawn at
// random on each open of the device, so a host that computes with a handed-out value
// gets nonsense and a clear value sent back is refused. A field it receives must be a
// placeholder or a value it handed out on this connection (else 0x6984). While a
// signing run is open each field it hands out, placeholders included, is followed by
// HMAC-SHA256 of the field under a key drawn at random by each open_tx, and each field
// it receives must carry that MAC (else 0x6917).
//
// The commands that need the user (view-key export, address display, first prefix
// part, fee, each output) are held until the simulated user approves or refuses
// (0x6982), automatically after a delay or by the test's hand. In fake mode (trial builds
// that only size a transaction) nobody is asked and the output commitments, placeholders
// in such builds, are not checked.
#pragma once

#include <hidapi.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "ringct/rctTypes.h"

namespace ledger_sim {

struct hid_interface
{
  unsigned short vendor_id;
  unsigned short product_id;
  int interface_number;
  unsigned short usage_page;
  std::string path;
};

// The six identities the Ledger driver accepts, one interface each.
std::vector<hid_interface> ledger_interfaces();

enum class fault_type
{
  status_word,    // reply: this status word alone
  short_reply,    // reply: the first `bytes` data bytes, then 0x9000
  one_byte_reply, // reply: a single byte
  no_reply,       // nothing comes back
  wrong_channel,
  wrong_tag,
  wrong_sequence,
  announce_length, // the first reply report announces `bytes`
  write_fails,     // hid_write fails
  read_fails,      // the first read of the reply fails
  zero_view_key,   // the view-key export answers 32 zero bytes
  canned_reply,    // reply: `data`, then 0x9000
};

struct fault
{
  fault(fault_type t, unsigned int sw = 0, unsigned int n = 0, std::vector<unsigned char> d = {}, int only_ins = -1)
      : type(t), status_word(sw), bytes(n), data(std::move(d)), ins(only_ins)
  {
  }
  fault_type type;
  unsigned int status_word = 0;
  unsigned int bytes = 0;
  std::vector<unsigned char> data;
  int ins = -1; // applies to the next command with this INS; -1: the next command
};

enum class user_answer
{
  approve,
  refuse,
};

class simulator
{
public:
  simulator();
  simulator(const crypto::secret_key& spend, const crypto::secret_key& view);
  ~simulator();
  simulator(const simulator&) = delete;
  simulator& operator=(const simulator&) = delete;

  // Installs this simulator's hidapi table (one simulator at a time); the destructor
  // puts the library's back.
  void attach();
  void detach();
  void set_interfaces(std::vector<hid_interface> interfaces);

  const crypto::secret_key& spend_key() const { return m_spend; }
  const crypto::secret_key& view_key() const { return m_view; }
  crypto::public_key spend_public_key() const;
  crypto::public_key view_public_key() const;

  // The simulated user answers every confirmation like this after `delay`.
  void set_user(user_answer answer, std::chrono::milliseconds delay = std::chrono::milliseconds(0));
  // Confirmations wait until answer_user.
  void set_user_manual();
  void answer_user(user_answer answer);
  bool user_is_asked() const;
  // While set, the fee the host shows for confirmation (outside fake mode) is refused at
  // once, whatever the simulated user does with the other confirmations.
  void set_fee_refused(bool refused);

  void inject(const fault& f);

  // Every command received, whole, in order.
  std::vector<std::vector<unsigned char>> apdus() const;
  // Appends one line per command to this file as it arrives: the four header bytes in
  // hex (class, instruction, two parameters), never the data, which may carry secrets.
  void set_command_log(const std::string& path);
  // While a file of this name exists the device is unplugged: it is not enumerated, cannot
  // be opened, and reads and writes on an open handle fail. Lets a test pull the device
  // out of a running program.
  void set_unplug_file(const std::string& path);
  void clear_apdus();
  // The clear value behind a secret field this simulator handed out or a placeholder.
  rct::key unwrap(const void* field) const;
  // A command began while another one's reply was still outstanding.
  bool interleaved() const;
  bool run_open() const;
  unsigned int mode() const;
  std::size_t open_handles() const;

  // hidapi entry points.
  int hid_init_impl();
  hid_device_info* enumerate_impl(unsigned short vid, unsigned short pid);
  static void free_enumeration_impl(hid_device_info* list);
  hid_device* open_path_impl(const char* path);
  void close_impl(hid_device* handle);
  int write_impl(hid_device* handle, const unsigned char* data, std::size_t length);
  int read_impl(hid_device* handle, unsigned char* data, std::size_t length, int milliseconds);

private:
  using bytes = std::vector<unsigned char>;
  using field = std::array<unsigned char, 32>;
  struct report_out
  {
    std::array<unsigned char, 64> data;
    std::chrono::steady_clock::time_point ready;
  };
  struct status_error
  {
    unsigned int sw;
  };

  void on_command(const bytes& apdu);
  void answer(const bytes& apdu, bool approved, std::chrono::steady_clock::time_point ready);
  bytes process(const bytes& apdu);
  // The command groups process hands a checked frame to: true when the group knows the command.
  bool answer_account(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                      const unsigned char* p, const unsigned char* end, bytes& out);
  bool answer_key_arithmetic(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                             const unsigned char* p, const unsigned char* end, bytes& out);
  bool answer_transaction_run(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                              const unsigned char* p, const unsigned char* end, bytes& out);
  bool answer_hash_streams(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                           const unsigned char* p, const unsigned char* end, bytes& out);
  bool answer_ring_signature(unsigned char ins, unsigned char p1, unsigned char p2, unsigned char opt,
                             const unsigned char* p, const unsigned char* end, bytes& out);
  bool needs_user(const bytes& apdu) const;
  void frame_reply(bytes reply, std::chrono::steady_clock::time_point ready, const fault* f);
  std::optional<fault> take_fault(int ins, std::initializer_list<fault_type> kinds);

  rct::key take_secret(const unsigned char*& p, const unsigned char* end);
  void put_secret(bytes& out, const rct::key& clear);
  void put_raw_field(bytes& out, const unsigned char* value);
  rct::key unwrap_locked(const unsigned char* field) const;
  bool unplugged_locked() const;

  crypto::secret_key m_spend;
  crypto::secret_key m_view;
  crypto::public_key m_spend_pub;
  crypto::public_key m_view_pub;

  mutable std::mutex m_lock;
  std::condition_variable m_cv;
  std::vector<hid_interface> m_interfaces;
  std::size_t m_open_handles = 0;

  std::chrono::milliseconds m_user_delay{0};
  user_answer m_user = user_answer::approve;
  bool m_user_manual = false;
  bool m_fee_refused = false;
  std::optional<bytes> m_waiting;

  std::deque<fault> m_faults;
  std::vector<bytes> m_apdus;
  std::string m_command_log;
  std::string m_unplug_file;
  bool m_interleaved = false;

  bytes m_incoming;
  std::size_t m_incoming_expected = 0;
  unsigned short m_channel = 0;
  unsigned char m_tag = 0;
  std::deque<report_out> m_outgoing;
  bool m_fail_next_read = false;
  bool m_spoiled = false;

  // Per connection and per run.
  field m_pad{};
  std::set<field> m_handed_out;
  bool m_run_open = false;
  std::array<unsigned char, 32> m_run_key{};
  unsigned int m_mode = 0;

  // Streams of the signing run.
  bytes m_prefix;
  bytes m_rct_head;
  bytes m_rct_ecdh;
  bytes m_rct_commitments;
  std::vector<rct::key> m_hash_keys;
  rct::key m_last_challenge{};
};

} // namespace ledger_sim
