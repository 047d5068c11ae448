// The Ledger driver against the device simulator behind the HID seam: the command
// exchange and its texts, secret fields and their MACs, every key operation against
// the software device with the simulator's keys, and the signing run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "device/device_default.hpp"
#include "device/device_ledger.hpp"
#include "ledger_sim/ledger_sim.hpp"
#include "log_capture.h"
#include "oracle.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "serialization/binary_archive.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"

using namespace device_test;
using bytes = std::vector<unsigned char>;
using ledger_sim::fault;
using ledger_sim::fault_type;
using ledger_sim::user_answer;

namespace {

std::string error_of_device_ledger(const std::function<void()>& f)
{
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

std::string hex_bytes(const void* p, std::size_t n)
{
  static const char digits[] = "0123456789abcdef";
  const unsigned char* b = static_cast<const unsigned char*>(p);
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

template <typename T>
std::string hex(const T& v)
{
  return hex_bytes(&v, sizeof(v));
}

template <typename T>
T from_rct(const rct::key& k)
{
  T v;
  std::memcpy(static_cast<void*>(&v), k.bytes, 32);
  return v;
}

crypto::secret_key sk(const rct::key& k)
{
  crypto::secret_key s;
  std::memcpy(s.data, k.bytes, 32);
  return s;
}

rct::key rk(const void* p)
{
  rct::key k;
  std::memcpy(k.bytes, p, 32);
  return k;
}

crypto::secret_key placeholder(unsigned char v)
{
  crypto::secret_key s;
  std::memset(s.data, v, 32);
  return s;
}

crypto::public_key random_point()
{
  return rct::rct2pk(rct::scalarmultBase(rct::skGen()));
}

class ledger_driver : public ::testing::Test
{
protected:
  void SetUp() override
  {
    init_sodium();
    sim.attach();
    dev.set_name("Ledger");
    dev.init();
    connect();
    sim.clear_apdus();
    // What a hardware account holds: the device's public keys and the placeholders.
    host_keys.m_account_address.m_spend_public_key = sim.spend_public_key();
    host_keys.m_account_address.m_view_public_key = sim.view_public_key();
    host_keys.m_view_secret_key = placeholder(0x00);
    host_keys.m_spend_secret_key = placeholder(0xff);
    sim_keys = host_keys;
    sim_keys.m_view_secret_key = sim.view_key();
    sim_keys.m_spend_secret_key = sim.spend_key();
  }
  virtual void connect() { dev.connect(); }
  void TearDown() override { dev.release(); }

  std::size_t commands() const { return sim.apdus().size(); }
  bytes last() const { return sim.apdus().back(); }
  bytes tail(std::size_t from) const
  {
    const bytes l = last();
    return bytes(l.begin() + static_cast<std::ptrdiff_t>(from), l.end());
  }
  crypto::key_derivation clear(const crypto::key_derivation& d) const { return from_rct<crypto::key_derivation>(sim.unwrap(&d)); }

  ledger_sim::simulator sim;
  hw::ledger::device_ledger dev;
  hw::device& soft = hw::get_device("default");
  zazorededa::account_keys host_keys;
  zazorededa::account_keys sim_keys;
};

// The view-key export answered 32 zero bytes at connect: the driver keeps no view key
// and asks the device for what it would otherwise compute itself.
class ledger_driver_without_view_key : public ledger_driver
{
protected:
  void connect() override
  {
    sim.inject({fault_type::zero_view_key});
    EXPECT_EQ(error_of_device_ledger([&] { dev.connect(); }), "Key export rejected on device.");
  }
};

// ---- command exchange ----

TEST(ledger_status, names)
{
  EXPECT_STREQ(hw::ledger::Status::to_string(0x9000), "SW_OK");
  EXPECT_STREQ(hw::ledger::Status::to_string(0x6700), "SW_WRONG_LENGTH");
  EXPECT_STREQ(hw::ledger::Status::to_string(0x6f00), "SW_UNKNOWN");
  EXPECT_STREQ(hw::ledger::Status::to_string(0x1234), "UNKNOWN");
}

TEST(ledger_registry, registered_driver_reads_disconnected)
{
  hw::device& d = hw::get_device("Ledger");
  EXPECT_EQ(d.get_name(), "<disconnected:Ledger>");
  EXPECT_EQ(d.get_type(), hw::device::LEDGER);
  EXPECT_EQ(d.device_protocol(), hw::device::PROTOCOL_PROXY);
  EXPECT_FALSE(static_cast<bool>(d));
}

TEST_F(ledger_driver, connect_sends_the_version_and_exports_the_view_key)
{
  EXPECT_TRUE(dev.connected());
  EXPECT_EQ(dev.get_name(), "Ledger");
  EXPECT_TRUE(dev.has_view_key());
  dev.release();
  EXPECT_EQ(dev.get_name(), "<disconnected:Ledger>");
  sim.clear_apdus();
  dev.connect();
  const auto apdus = sim.apdus();
  ASSERT_EQ(apdus.size(), 2u);
  const std::string version = "0.18.5.1";
  bytes reset = {0x04, 0x02, 0x00, 0x00, static_cast<unsigned char>(1 + version.size()), 0x00};
  reset.insert(reset.end(), version.begin(), version.end());
  EXPECT_EQ(apdus[0], reset);
  EXPECT_EQ(apdus[1], (bytes{0x04, 0x20, 0x02, 0x00, 0x01, 0x00}));
}

TEST_F(ledger_driver, status_word_texts)
{
  struct row
  {
    unsigned int sw;
    bool wait;
    const char* text;
  };
  const row rows[] = {
      {0x6982, false, "Wrong Device Status: 0x6982 (SW_DENY), EXPECTED 0x9000 (SW_OK), MASK 0xffff"},
      {0x6a30, false,
       "Pellar Ledger App doesn't support current pellar version. Try to update the Pellar Ledger App, at least 1.8.0 "
       "is required."},
      {0x6e00, false, "Make sure no other program is communicating with the Ledger."},
      {0x1234, false, "Wrong Device Status: 0x1234 (UNKNOWN), EXPECTED 0x9000 (SW_OK), MASK 0xffff"},
      {0x6a30, true,
       "Wrong Device Status: 0x6a30 (SW_CLIENT_NOT_SUPPORTED), EXPECTED 0x9000 (SW_OK), MASK 0xffff"},
  };
  crypto::secret_key v, s;
  for (const row& r : rows) {
    SCOPED_TRACE(r.sw);
    sim.inject({fault_type::status_word, r.sw});
    zazorededa::account_public_address a;
    EXPECT_EQ(error_of_device_ledger([&] { r.wait ? (void)dev.get_secret_keys(v, s) : (void)dev.get_public_address(a); }), r.text);
  }
}

TEST_F(ledger_driver, short_replies)
{
  zazorededa::account_public_address a;
  crypto::secret_key v, s;
  sim.inject({fault_type::one_byte_reply});
  EXPECT_EQ(error_of_device_ledger([&] { dev.get_public_address(a); }), "Communication error, less than tow bytes received");
  sim.inject({fault_type::one_byte_reply});
  EXPECT_EQ(error_of_device_ledger([&] { dev.get_secret_keys(v, s); }), "Communication error, less than two bytes received");
  sim.inject({fault_type::short_reply, 0, 2, {}, 0x02});
  EXPECT_EQ(error_of_device_ledger([&] { dev.reset(); }),
            "Communication error, less than three bytes received. Check your application version.");
  // A status word alone: no data, and the status is what counts.
  sim.inject({fault_type::short_reply, 0, 0});
  EXPECT_EQ(error_of_device_ledger([&] { dev.get_public_address(a); }), "Not enough data from device");
  EXPECT_EQ(dev.test_reply_length(), 0u);
  EXPECT_EQ(dev.test_status_word(), 0x9000u);
  EXPECT_TRUE(dev.connected());
}

TEST_F(ledger_driver, trace_shows_header_and_status_but_no_data)
{
  log_capture cap("device.ledger:DEBUG");
  zazorededa::account_public_address a;
  dev.get_public_address(a);
  EXPECT_TRUE(cap.has("device.ledger|DEBUG|CMD  : 04 20 01 00 01 00\n")) << cap.text();
  EXPECT_TRUE(cap.has("RESP : 9000 +64 bytes"));
  crypto::secret_key v, s;
  dev.get_secret_keys(v, s);
  crypto::key_derivation d;
  dev.generate_key_derivation(random_point(), placeholder(0), d);
  crypto::chacha_key ck;
  dev.generate_chacha_key(host_keys, ck, 1);
  const std::string text = cap.text();
  EXPECT_EQ(text.find(hex(sim.view_key())), std::string::npos);
  EXPECT_EQ(text.find(hex(d)), std::string::npos);
  EXPECT_EQ(text.find(hex(d).substr(0, 16)), std::string::npos);
}

TEST_F(ledger_driver, refused_export_keeps_the_device_open)
{
  sim.set_user(user_answer::refuse);
  crypto::secret_key v, s;
  EXPECT_EQ(error_of_device_ledger([&] { dev.get_secret_keys(v, s); }), "Key export rejected on device.");
  EXPECT_TRUE(dev.connected());
  EXPECT_EQ(hex(v), std::string(64, '0'));
  EXPECT_EQ(hex(s), std::string(64, 'f'));
}

TEST_F(ledger_driver, a_slow_user_is_waited_for_and_a_silent_device_is_not)
{
  sim.set_user(user_answer::approve, std::chrono::milliseconds(3000));
  crypto::secret_key v, s;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(dev.get_secret_keys(v, s));
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(3000));

  sim.inject({fault_type::no_reply});
  zazorededa::account_public_address a;
  t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(error_of_device_ledger([&] { dev.get_public_address(a); }), "Device did not answer in time");
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(2000));
  EXPECT_LT(waited, std::chrono::milliseconds(20000)); // ten times the device's 2 s: a loaded machine is slow, not stuck
}

TEST_F(ledger_driver, transport_faults_pass_through)
{
  zazorededa::account_public_address a;
  const std::pair<fault, const char*> rows[] = {
      {{fault_type::wrong_channel}, "Wrong Channel"},
      {{fault_type::wrong_tag}, "Wrong TAG"},
      {{fault_type::wrong_sequence}, "Wrong sequence_idx"},
      {{fault_type::announce_length, 0, 263}, "Out Buffer too short"},
      {{fault_type::announce_length, 0, 0}, "Device announced an empty reply"},
      {{fault_type::write_fails}, "Unable to send hidapi command. Error -1: simulated device failure"},
      {{fault_type::read_fails}, "Unable to read hidapi response. Error -1: simulated device failure"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.second);
    EXPECT_EQ(error_of_device_ledger([&] { dev.get_public_address(a); }), "<no error>");
    sim.inject(r.first);
    EXPECT_EQ(error_of_device_ledger([&] { dev.get_public_address(a); }), r.second);
  }
}

TEST_F(ledger_driver, run_lock_is_held_by_the_signing_thread)
{
  crypto::secret_key tx_key;
  ASSERT_TRUE(dev.open_tx(tx_key));
  EXPECT_TRUE(dev.try_lock());
  dev.unlock();
  bool other = true;
  std::thread([&] { other = dev.try_lock(); }).join();
  EXPECT_FALSE(other);
  dev.close_tx();
  std::thread([&] {
    other = dev.try_lock();
    if (other)
      dev.unlock();
  }).join();
  EXPECT_TRUE(other);
}

TEST_F(ledger_driver, two_threads_never_interleave_at_the_device)
{
  std::atomic<int> failures{0};
  auto work = [&](int salt) {
    for (int i = 0; i < 40; ++i) {
      try {
        zazorededa::account_public_address a;
        dev.get_public_address(a);
        crypto::key_derivation d;
        dev.generate_key_derivation(sim.view_public_key(), placeholder(0), d);
        crypto::ec_scalar s;
        dev.derivation_to_scalar(d, static_cast<std::size_t>(i + salt), s);
      } catch (...) {
        ++failures;
      }
    }
  };
  std::thread a(work, 0), b(work, 1000);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(sim.interleaved());
  EXPECT_EQ(commands(), 240u);
}

// ---- secret fields ----

TEST_F(ledger_driver, secret_field_bounds)
{
  unsigned char sec[32];
  std::memset(sec, 0x11, 32);
  int offset = 230;
  dev.test_send_secret(sec, offset);
  EXPECT_EQ(offset, 262);
  offset = 231;
  EXPECT_EQ(error_of_device_ledger([&] { dev.test_send_secret(sec, offset); }), "send_secret: out of bounds write (secret)");
  EXPECT_EQ(offset, 231);
  offset = 231;
  EXPECT_EQ(error_of_device_ledger([&] { dev.test_receive_secret(sec, offset); }), "receive_secret: out of bounds read (secret)");
  dev.test_add_mac(sec, sec);
  dev.test_set_transaction_open(true);
  offset = 230;
  EXPECT_EQ(error_of_device_ledger([&] { dev.test_send_secret(sec, offset); }), "send_secret: out of bounds write (mac)");
  dev.test_set_transaction_open(false);

  // Reading: a 250-byte reply holds a field at 199 but no MAC after it, and no field
  // at 230; outside a run nothing is recorded.
  bytes data(250);
  for (std::size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<unsigned char>(i);
  sim.inject({fault_type::canned_reply, 0, 0, data});
  zazorededa::account_public_address a;
  dev.get_public_address(a);
  const std::size_t macs = dev.mac_entries();
  offset = 199;
  dev.test_receive_secret(sec, offset);
  EXPECT_EQ(offset, 231);
  EXPECT_EQ(sec[0], 199);
  EXPECT_EQ(dev.mac_entries(), macs);
  offset = 230;
  EXPECT_EQ(error_of_device_ledger([&] { dev.test_receive_secret(sec, offset); }), "Not enough data from device");
  dev.test_set_transaction_open(true);
  offset = 199;
  EXPECT_EQ(error_of_device_ledger([&] { dev.test_receive_secret(sec, offset); }), "receive_secret: out of bounds read (mac)");
  offset = 100;
  dev.test_receive_secret(sec, offset);
  EXPECT_EQ(offset, 164);
  EXPECT_EQ(dev.mac_entries(), macs + 1);
  dev.test_set_transaction_open(false);
}

TEST_F(ledger_driver, the_earlier_mac_is_sent)
{
  unsigned char sec[32], mac1[32], mac2[32];
  std::memset(sec, 0x21, 32);
  std::memset(mac1, 0x01, 32);
  std::memset(mac2, 0x02, 32);
  dev.test_add_mac(sec, mac1);
  dev.test_add_mac(sec, mac2);
  dev.test_set_transaction_open(true);
  int offset = 6;
  dev.test_send_secret(sec, offset);
  EXPECT_EQ(offset, 70);
  EXPECT_EQ(std::memcmp(dev.test_command_buffer() + 38, mac1, 32), 0);
  unsigned char other[32];
  std::memset(other, 0x22, 32);
  offset = 6;
  EXPECT_EQ(error_of_device_ledger([&] { dev.test_send_secret(other, offset); }), "Protocol error: try to send untrusted secret");
  dev.test_set_transaction_open(false);
}

TEST_F(ledger_driver, a_scan_derivation_is_untrusted_inside_a_run)
{
  dev.set_mode(hw::device::TRANSACTION_PARSE);
  crypto::key_derivation d;
  const std::size_t before = commands();
  dev.generate_key_derivation(random_point(), placeholder(0), d);
  EXPECT_EQ(commands(), before);
  dev.set_mode(hw::device::NONE);
  crypto::secret_key tx_key;
  dev.open_tx(tx_key);
  crypto::ec_scalar s;
  EXPECT_EQ(error_of_device_ledger([&] { dev.derivation_to_scalar(d, 0, s); }), "Protocol error: try to send untrusted secret");
  dev.close_tx();
}

TEST_F(ledger_driver, clear_values_and_wrong_macs_are_refused_by_the_device)
{
  crypto::key_derivation d;
  dev.generate_key_derivation(sim.view_public_key(), placeholder(0), d);
  crypto::ec_scalar s;
  const crypto::key_derivation c = clear(d);
  EXPECT_EQ(error_of_device_ledger([&] { dev.derivation_to_scalar(c, 0, s); }),
            "Wrong Device Status: 0x6984 (SW_WRONG_DATA), EXPECTED 0x9000 (SW_OK), MASK 0xffff");
  crypto::secret_key tx_key;
  dev.open_tx(tx_key);
  unsigned char bad_mac[32];
  std::memset(bad_mac, 0x5a, 32);
  dev.test_add_mac(reinterpret_cast<const unsigned char*>(&d), bad_mac);
  EXPECT_EQ(error_of_device_ledger([&] { dev.derivation_to_scalar(d, 0, s); }),
            "Wrong Device Status: 0x6917 (SW_SECURITY_HMAC), EXPECTED 0x9000 (SW_OK), MASK 0xffff");
  dev.close_tx();
}

TEST_F(ledger_driver, conceal_derivation_picks_the_matching_key)
{
  const crypto::public_key R = random_point(), R1 = random_point(), R2 = random_point();
  dev.set_mode(hw::device::TRANSACTION_PARSE);
  crypto::key_derivation main_d, add1, add2;
  dev.generate_key_derivation(R, placeholder(0), main_d);
  dev.generate_key_derivation(R1, placeholder(0), add1);
  dev.generate_key_derivation(R2, placeholder(0), add2);
  dev.set_mode(hw::device::NONE);

  crypto::key_derivation d = main_d;
  ASSERT_TRUE(dev.conceal_derivation(d, R, {R1, R2}, main_d, {add1, add2}));
  EXPECT_EQ(hex(clear(d)), hex(main_d));
  EXPECT_NE(hex(d), hex(main_d));
  EXPECT_EQ(last()[1], 0x32);

  d = add2;
  ASSERT_TRUE(dev.conceal_derivation(d, R, {R1, R2}, main_d, {add1, add2}));
  EXPECT_EQ(hex(clear(d)), hex(add2));
  // Equal to the main and an additional one: the main key wins.
  d = main_d;
  dev.conceal_derivation(d, R, {R1}, main_d, {main_d});
  EXPECT_EQ(std::memcmp(last().data() + 6, &R, 32), 0);

  d = add1;
  EXPECT_EQ(error_of_device_ledger([&] { dev.conceal_derivation(d, R, {}, main_d, {}); }), "Mismatched derivation on scan info");
}

// ---- key operations ----

TEST_F(ledger_driver, key_operations_match_the_software_device)
{
  const crypto::public_key R = random_point();
  const crypto::public_key P = random_point();
  crypto::key_derivation d;
  ASSERT_TRUE(dev.generate_key_derivation(R, placeholder(0), d));
  crypto::key_derivation d_soft;
  soft.generate_key_derivation(R, sim.view_key(), d_soft);
  const crypto::key_derivation dc = clear(d);

  struct row
  {
    const char* name;
    std::function<std::string()> driver;
    std::function<std::string()> software;
  };
  const zazorededa::subaddress_index idx{1, 2};
  const std::vector<row> rows = {
      {"derivation", [&] { return hex(dc); }, [&] { return hex(d_soft); }},
      {"derivation_to_scalar",
       [&] {
         crypto::ec_scalar s;
         dev.derivation_to_scalar(d, 5, s);
         return hex(sim.unwrap(&s));
       },
       [&] {
         crypto::ec_scalar s;
         soft.derivation_to_scalar(d_soft, 5, s);
         return hex(s);
       }},
      {"derive_public_key",
       [&] {
         crypto::public_key o;
         dev.derive_public_key(d, 258, sim.spend_public_key(), o);
         return hex(o);
       },
       [&] {
         crypto::public_key o;
         soft.derive_public_key(d_soft, 258, sim.spend_public_key(), o);
         return hex(o);
       }},
      {"derive_secret_key",
       [&] {
         crypto::secret_key o;
         dev.derive_secret_key(d, 5, placeholder(0xff), o);
         return hex(sim.unwrap(&o));
       },
       [&] {
         crypto::secret_key o;
         soft.derive_secret_key(d_soft, 5, sim.spend_key(), o);
         return hex(o);
       }},
      {"derive_view_tag",
       [&] {
         crypto::view_tag t;
         dev.derive_view_tag(d, 258, t);
         return hex(t);
       },
       [&] {
         crypto::view_tag t;
         soft.derive_view_tag(d_soft, 258, t);
         return hex(t);
       }},
      {"derive_subaddress_public_key",
       [&] {
         crypto::public_key o;
         dev.derive_subaddress_public_key(P, d, 7, o);
         return hex(o);
       },
       [&] {
         crypto::public_key o;
         soft.derive_subaddress_public_key(P, d_soft, 7, o);
         return hex(o);
       }},
      {"secret_key_to_public_key",
       [&] {
         crypto::public_key o;
         dev.secret_key_to_public_key(placeholder(0), o);
         return hex(o);
       },
       [&] { return hex(sim.view_public_key()); }},
      {"generate_key_image",
       [&] {
         crypto::key_image o;
         dev.generate_key_image(P, placeholder(0xff), o);
         return hex(o);
       },
       [&] {
         crypto::key_image o;
         soft.generate_key_image(P, sim.spend_key(), o);
         return hex(o);
       }},
      {"sc_secret_add",
       [&] {
         crypto::secret_key o;
         dev.sc_secret_add(o, placeholder(0), placeholder(0xff));
         return hex(sim.unwrap(&o));
       },
       [&] {
         crypto::secret_key o;
         soft.sc_secret_add(o, sim.view_key(), sim.spend_key());
         return hex(o);
       }},
      {"scalarmultKey",
       [&] {
         rct::key o;
         const crypto::secret_key ph = placeholder(0);
         dev.scalarmultKey(o, rct::pk2rct(P), rk(&ph));
         return hex(o);
       },
       [&] {
         rct::key o;
         soft.scalarmultKey(o, rct::pk2rct(P), rk(&sim.view_key()));
         return hex(o);
       }},
      {"scalarmultBase",
       [&] {
         rct::key o;
         const crypto::secret_key ph = placeholder(0xff);
         dev.scalarmultBase(o, rk(&ph));
         return hex(o);
       },
       [&] { return hex(sim.spend_public_key()); }},
      {"get_subaddress_secret_key",
       [&] {
         crypto::secret_key o = dev.get_subaddress_secret_key(placeholder(0), idx);
         return hex(sim.unwrap(&o));
       },
       [&] { return hex(soft.get_subaddress_secret_key(sim.view_key(), idx)); }},
      {"get_subaddress",
       [&] {
         auto a = dev.get_subaddress(host_keys, idx);
         return hex(a.m_spend_public_key) + hex(a.m_view_public_key);
       },
       [&] {
         auto a = soft.get_subaddress(sim_keys, idx);
         return hex(a.m_spend_public_key) + hex(a.m_view_public_key);
       }},
      {"get_subaddress_spend_public_keys",
       [&] {
         std::string s;
         for (const auto& k : dev.get_subaddress_spend_public_keys(host_keys, 0, 0, 3))
           s += hex(k);
         return s;
       },
       [&] {
         std::string s;
         for (const auto& k : soft.get_subaddress_spend_public_keys(sim_keys, 0, 0, 3))
           s += hex(k);
         return s;
       }},
      {"encrypt_payment_id",
       [&] {
         crypto::hash8 id{{1, 2, 3, 4, 5, 6, 7, 8}};
         dev.encrypt_payment_id(id, R, placeholder(0));
         return hex(id);
       },
       [&] {
         crypto::hash8 id{{1, 2, 3, 4, 5, 6, 7, 8}};
         soft.encrypt_payment_id(id, R, sim.view_key());
         return hex(id);
       }},
      {"cipher key, 1 round",
       [&] {
         crypto::chacha_key k;
         dev.generate_chacha_key(host_keys, k, 1);
         return hex_bytes(k.data(), k.size());
       },
       [&] {
         crypto::chacha_key k;
         soft.generate_chacha_key(sim_keys, k, 1);
         return hex_bytes(k.data(), k.size());
       }},
      {"cipher key, 3 rounds",
       [&] {
         crypto::chacha_key k;
         dev.generate_chacha_key(host_keys, k, 3);
         return hex_bytes(k.data(), k.size());
       },
       [&] {
         crypto::chacha_key k;
         soft.generate_chacha_key(sim_keys, k, 3);
         return hex_bytes(k.data(), k.size());
       }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.driver(), r.software());
  }

  zazorededa::account_public_address a;
  dev.get_public_address(a);
  EXPECT_EQ(hex(a.m_spend_public_key), hex(sim.spend_public_key()));
  EXPECT_EQ(hex(a.m_view_public_key), hex(sim.view_public_key()));
  EXPECT_TRUE(dev.verify_keys(placeholder(0xff), sim.spend_public_key()));
  EXPECT_FALSE(dev.verify_keys(placeholder(0xff), sim.view_public_key()));

  crypto::public_key gp;
  crypto::secret_key gs;
  dev.generate_keys(gp, gs);
  crypto::public_key expect;
  crypto::secret_key_to_public_key(sk(sim.unwrap(&gs)), expect);
  EXPECT_EQ(hex(gp), hex(expect));
  EXPECT_NE(hex(gs), hex(sim.unwrap(&gs)));
  EXPECT_EQ(error_of_device_ledger([&] { dev.generate_keys(gp, gs, gs, true); }), "device generate key does not support recover");

  // A transaction proof signed with a key the device made checks out.
  const crypto::public_key A = sim.view_public_key();
  crypto::public_key D;
  soft.generate_key_derivation(A, sk(sim.unwrap(&gs)), reinterpret_cast<crypto::key_derivation&>(D));
  rct::key Dk = rct::scalarmultKey(rct::pk2rct(A), sim.unwrap(&gs));
  D = rct::rct2pk(Dk);
  crypto::hash h = crypto::cn_fast_hash("message", 7);
  crypto::signature sig;
  dev.generate_tx_proof(h, gp, A, std::nullopt, D, gs, sig);
  EXPECT_TRUE(crypto::check_tx_proof(h, gp, A, std::nullopt, D, sig, 2));
}

TEST_F(ledger_driver, field_encodings_on_the_wire)
{
  crypto::key_derivation d;
  dev.generate_key_derivation(random_point(), placeholder(0), d);
  crypto::ec_scalar s;
  dev.derivation_to_scalar(d, 5, s);
  EXPECT_EQ(tail(38), (bytes{0, 0, 0, 5}));
  dev.derivation_to_scalar(d, 258, s);
  EXPECT_EQ(tail(38), (bytes{0, 0, 1, 2}));
  crypto::secret_key sub = dev.get_subaddress_secret_key(placeholder(0), {1, 2});
  EXPECT_EQ(tail(38), (bytes{1, 0, 0, 0, 2, 0, 0, 0}));

  dev.display_address({1, 2}, std::nullopt);
  EXPECT_EQ(last(), (bytes{0x04, 0x21, 0x00, 0x00, 0x11, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  dev.display_address({0, 3}, crypto::hash8{{9, 8, 7, 6, 5, 4, 3, 2}});
  EXPECT_EQ(last(), (bytes{0x04, 0x21, 0x01, 0x00, 0x11, 0x00, 0, 0, 0, 0, 3, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 2}));
  sim.set_user(user_answer::refuse);
  EXPECT_EQ(error_of_device_ledger([&] { dev.display_address({0, 1}, std::nullopt); }), "Timeout/Error on display address.");

  sim.inject({fault_type::canned_reply, 0, 0, {1, 0, 0, 0}});
  EXPECT_FALSE(dev.verify_keys(placeholder(0xff), sim.spend_public_key()));
}

TEST_F(ledger_driver, parse_mode_computes_scanning_on_the_host)
{
  crypto::key_derivation d_dev;
  const crypto::public_key R = random_point();
  dev.generate_key_derivation(R, placeholder(0), d_dev);
  dev.set_mode(hw::device::TRANSACTION_PARSE);
  const std::size_t before = commands();
  crypto::key_derivation d;
  dev.generate_key_derivation(R, placeholder(0), d);
  crypto::view_tag t;
  dev.derive_view_tag(d, 3, t);
  crypto::public_key o;
  dev.derive_subaddress_public_key(R, d, 3, o);
  EXPECT_EQ(commands(), before);
  EXPECT_EQ(hex(d), hex(clear(d_dev)));
  // derive_public_key always goes to the device, with a device-form derivation.
  dev.derive_public_key(d_dev, 3, sim.spend_public_key(), o);
  EXPECT_EQ(commands(), before + 1);
  EXPECT_EQ(last()[1], 0x36);
  dev.set_mode(hw::device::NONE);
}

// The grouped call sends each key to the device as the single call does; in parse mode it
// computes on the host with the exported view key.
TEST_F(ledger_driver, grouped_derivations_go_key_by_key)
{
  EXPECT_EQ(dev.key_derivation_group_size(), 1u);
  crypto::public_key keys[3] = {random_point(), random_point(), random_point()};
  crypto::key_derivation single[3], grouped[3];
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(dev.generate_key_derivation(keys[i], placeholder(0), single[i]));
  bool ok[3] = {false, false, false};
  const std::size_t before = commands();
  dev.generate_key_derivations(keys, 3, placeholder(0), grouped, ok);
  EXPECT_EQ(commands(), before + 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ok[i]);
    EXPECT_EQ(hex(clear(grouped[i])), hex(clear(single[i]))) << i;
  }
  dev.set_mode(hw::device::TRANSACTION_PARSE);
  const std::size_t parse_before = commands();
  dev.generate_key_derivations(keys, 3, placeholder(0), grouped, ok);
  EXPECT_EQ(commands(), parse_before);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(ok[i]);
    EXPECT_EQ(hex(grouped[i]), hex(clear(single[i]))) << i;
  }
  dev.set_mode(hw::device::NONE);
}

TEST_F(ledger_driver_without_view_key, device_path_of_the_subaddress_keys)
{
  EXPECT_TRUE(dev.connected());
  EXPECT_FALSE(dev.has_view_key());
  sim.clear_apdus();
  EXPECT_EQ(hex(dev.get_subaddress(host_keys, {0, 0})), hex(host_keys.m_account_address));
  EXPECT_EQ(hex(dev.get_subaddress_spend_public_key(host_keys, {0, 0})), hex(sim.spend_public_key()));
  EXPECT_TRUE(dev.get_subaddress_spend_public_keys(host_keys, 0, 3, 3).empty());
  EXPECT_EQ(commands(), 0u);
  const auto a = dev.get_subaddress(host_keys, {1, 2});
  const auto b = soft.get_subaddress(sim_keys, {1, 2});
  EXPECT_EQ(hex(a), hex(b));
  EXPECT_EQ(last()[1], 0x48);
  std::string got, want;
  for (const auto& k : dev.get_subaddress_spend_public_keys(host_keys, 0, 0, 3))
    got += hex(k);
  for (const auto& k : soft.get_subaddress_spend_public_keys(sim_keys, 0, 0, 3))
    want += hex(k);
  EXPECT_EQ(got, want);
  EXPECT_EQ(commands(), 3u);
  // Scanning without the view key goes to the device too.
  dev.set_mode(hw::device::TRANSACTION_PARSE);
  crypto::key_derivation d;
  dev.generate_key_derivation(random_point(), placeholder(0), d);
  EXPECT_EQ(last()[1], 0x32);
  dev.set_mode(hw::device::NONE);
  // An all-zero export leaves the placeholders with the caller.
  crypto::secret_key v = sim.view_key(), s = sim.spend_key();
  sim.inject({fault_type::zero_view_key});
  EXPECT_EQ(error_of_device_ledger([&] { dev.get_secret_keys(v, s); }), "Key export rejected on device.");
  EXPECT_EQ(hex(v), std::string(64, '0'));
  EXPECT_EQ(hex(s), std::string(64, 'f'));
  EXPECT_FALSE(dev.has_view_key());
}

// ---- transaction signing ----

std::string serialized_base(rct::rctSigBase& base, std::size_t inputs, std::size_t outputs)
{
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  EXPECT_TRUE(base.serialize_rctsig_base(ar, inputs, outputs));
  return ss.str();
}

zazorededa::transaction_prefix prefix_with_extra(std::size_t extra_bytes)
{
  zazorededa::transaction_prefix tx;
  tx.version = 2;
  tx.unlock_time = 300; // a two-byte varint
  zazorededa::txin_to_key in;
  in.key_offsets = {5, 3, 9};
  in.k_image = from_rct<crypto::key_image>(rct::pkGen());
  tx.vin.push_back(in);
  zazorededa::tx_out out;
  out.target = zazorededa::txout_to_tagged_key{random_point(), crypto::view_tag{7}};
  tx.vout.push_back(out);
  tx.extra.assign(extra_bytes, 0x42);
  return tx;
}

std::string prefix_blob(const zazorededa::transaction_prefix& tx)
{
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  EXPECT_TRUE(do_serialize(ar, const_cast<zazorededa::transaction_prefix&>(tx)));
  return ss.str();
}

class ledger_run : public ledger_driver
{
protected:
  // The outputs of one run: one to a stranger, one back to the sender as change.
  void make_outputs(std::size_t count = 2)
  {
    ASSERT_TRUE(dev.open_tx(tx_key));
    tx_key_clear = sk(sim.unwrap(&tx_key));
    rct::key R;
    dev.scalarmultBase(R, rk(&tx_key));
    tx_pub = rct::rct2pk(R);
    EXPECT_EQ(hex(R), hex(rct::scalarmultBase(rk(&tx_key_clear))));
    change = host_keys.m_account_address;
    for (std::size_t i = 0; i < count; ++i) {
      zazorededa::tx_destination_entry d;
      if (i == 1) {
        d.addr = change;
      } else {
        d.addr.m_spend_public_key = random_point();
        d.addr.m_view_public_key = random_point();
      }
      d.amount = 1000 + i;
      dests.push_back(d);
      crypto::public_key out_key, out_soft;
      crypto::view_tag tag, tag_soft;
      std::vector<crypto::public_key> add_pub, add_soft;
      std::vector<rct::key> soft_keys;
      ASSERT_TRUE(dev.generate_output_ephemeral_keys(2, host_keys, tx_pub, tx_key, d, change, i, false, {}, add_pub,
                                                     amount_keys, out_key, true, tag));
      soft.generate_output_ephemeral_keys(2, sim_keys, tx_pub, tx_key_clear, d, change, i, false, {}, add_soft,
                                          soft_keys, out_soft, true, tag_soft);
      EXPECT_EQ(hex(out_key), hex(out_soft));
      EXPECT_EQ(hex(tag), hex(tag_soft));
      EXPECT_EQ(hex(sim.unwrap(&amount_keys.back())), hex(soft_keys.back()));
      EXPECT_NE(hex(amount_keys.back()), hex(soft_keys.back()));
      out_keys.push_back(out_key);
    }
  }

  // A RingCT base of this type over the outputs made, its amounts hidden as the
  // builder does through the device.
  std::string make_base(std::uint8_t type, std::size_t inputs)
  {
    base = rct::rctSigBase();
    base.type = type;
    base.txnFee = 123456789;
    const bool short_amount = type >= 4;
    for (std::size_t i = 0; i < inputs; ++i)
      base.pseudoOuts.push_back(rct::pkGen());
    for (std::size_t i = 0; i < out_keys.size(); ++i) {
      rct::ecdhTuple t;
      const rct::key mask = short_amount ? dev.genCommitmentMask(amount_keys[i]) : rct::skGen();
      if (short_amount) {
        EXPECT_EQ(hex(mask), hex(soft.genCommitmentMask(sim.unwrap(&amount_keys[i]))));
      }
      t.mask = mask;
      t.amount = rct::d2h(dests[i].amount);
      rct::ecdhTuple t_soft = t;
      dev.ecdhEncode(t, amount_keys[i], short_amount);
      soft.ecdhEncode(t_soft, sim.unwrap(&amount_keys[i]), short_amount);
      EXPECT_EQ(hex(t.amount), hex(t_soft.amount));
      if (!short_amount) {
        EXPECT_EQ(hex(t.mask), hex(t_soft.mask));
      }
      base.ecdhInfo.push_back(t);
      rct::ctkey pk;
      pk.dest = rct::pk2rct(out_keys[i]);
      pk.mask = rct::commit(dests[i].amount, mask);
      base.outPk.push_back(pk);
    }
    return serialized_base(base, inputs, out_keys.size());
  }

  rct::keyV hashes_for(const std::string& blob)
  {
    rct::keyV h(3);
    h[0] = rct::pkGen();
    rct::cn_fast_hash(h[1], blob.data(), blob.size());
    h[2] = rct::pkGen();
    return h;
  }

  std::vector<bytes> commands_with(unsigned char ins, unsigned char p1)
  {
    std::vector<bytes> out;
    for (const bytes& a : sim.apdus())
      if (a[1] == ins && a[2] == p1)
        out.push_back(a);
    return out;
  }

  crypto::secret_key tx_key, tx_key_clear;
  crypto::public_key tx_pub;
  zazorededa::account_public_address change;
  std::vector<zazorededa::tx_destination_entry> dests;
  std::vector<rct::key> amount_keys;
  std::vector<crypto::public_key> out_keys;
  rct::rctSigBase base;
};

TEST_F(ledger_driver, set_mode_commands)
{
  dev.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
  EXPECT_EQ(last(), (bytes{0x04, 0x72, 0x01, 0x00, 0x02, 0x00, 0x02}));
  dev.set_mode(hw::device::TRANSACTION_CREATE_REAL);
  EXPECT_EQ(last(), (bytes{0x04, 0x72, 0x01, 0x00, 0x02, 0x00, 0x01}));
  EXPECT_EQ(sim.mode(), 1u);
  const std::size_t n = commands();
  dev.set_mode(hw::device::NONE);
  dev.set_mode(hw::device::TRANSACTION_PARSE);
  EXPECT_EQ(commands(), n);
  EXPECT_EQ(dev.get_mode(), hw::device::TRANSACTION_PARSE);
  EXPECT_EQ(error_of_device_ledger([&] { dev.set_mode(static_cast<hw::device::device_mode>(4)); }),
            " device_ledger::set_mode(unsigned int mode): invalid mode: 4");
}

TEST_F(ledger_run, whole_run_in_order_for_each_base_type)
{
  for (std::uint8_t type : {2, 5, 6}) {
    SCOPED_TRACE(int(type));
    dests.clear();
    amount_keys.clear();
    out_keys.clear();
    make_outputs();
    EXPECT_TRUE(dev.is_transaction_open());
    EXPECT_TRUE(sim.run_open());
    EXPECT_EQ(dev.output_entries(), 2u);

    const zazorededa::transaction_prefix tx = prefix_with_extra(40);
    crypto::hash h;
    dev.get_transaction_prefix_hash(tx, h);
    EXPECT_EQ(hex(h), hex(zazorededa::get_transaction_prefix_hash(tx)));

    const std::string blob = make_base(type, 2);
    const rct::keyV hashes = hashes_for(blob);
    sim.clear_apdus();
    rct::key prehash, prehash_soft;
    ASSERT_TRUE(dev.mlsag_prehash(blob, 2, 2, hashes, base.outPk, prehash));
    soft.mlsag_prehash(blob, 2, 2, hashes, base.outPk, prehash_soft);
    EXPECT_EQ(hex(prehash), hex(prehash_soft));

    const auto outputs = commands_with(0x7C, 2);
    ASSERT_EQ(outputs.size(), 2u);
    const bool short_amount = type >= 4;
    EXPECT_EQ(outputs[0][5], short_amount ? 0x82 : 0x80);
    EXPECT_EQ(outputs[1][5], short_amount ? 0x02 : 0x00);
    EXPECT_EQ(outputs[1][7], 1); // the change flag of the second output
    if (short_amount) {
      // 32 zero bytes of mask, then 8 amount bytes and 24 zeros (outside a run's MAC).
      const bytes& o = outputs[0];
      const std::size_t at = 6 + 2 + 64 + 64 + 32;
      EXPECT_EQ(bytes(o.begin() + at, o.begin() + at + 32), bytes(32, 0));
      EXPECT_EQ(std::memcmp(o.data() + at + 32, base.ecdhInfo[0].amount.bytes, 8), 0);
      EXPECT_EQ(bytes(o.begin() + at + 40, o.end()), bytes(24, 0));
    }
    const auto fee = commands_with(0x7C, 1);
    ASSERT_EQ(fee.size(), type == 2 ? 3u : 1u);
    EXPECT_EQ(fee[0][5], 0x80);
    EXPECT_EQ(fee[0][6], type);
    dev.close_tx();
    EXPECT_FALSE(dev.is_transaction_open());
    EXPECT_FALSE(sim.run_open());
    EXPECT_EQ(dev.mac_entries(), 0u);
    EXPECT_EQ(dev.output_entries(), 0u);
  }
}

TEST_F(ledger_run, prefix_goes_in_chunks_of_254_bytes)
{
  ASSERT_TRUE(dev.open_tx(tx_key));
  for (std::size_t rest : {254u, 255u}) {
    SCOPED_TRACE(rest);
    // version (1 byte) and unlock time (2 bytes) go first; pad the extra to the rest.
    std::size_t extra = 10;
    for (;;) {
      const std::size_t after = prefix_blob(prefix_with_extra(extra)).size() - 3;
      if (after == rest)
        break;
      extra += rest - after;
    }
    const zazorededa::transaction_prefix tx = prefix_with_extra(extra);
    sim.clear_apdus();
    crypto::hash h;
    dev.get_transaction_prefix_hash(tx, h);
    EXPECT_EQ(hex(h), hex(zazorededa::get_transaction_prefix_hash(tx)));
    const auto first = commands_with(0x7D, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].size(), 9u);
    const auto chunks = commands_with(0x7D, 2);
    if (rest == 254) {
      ASSERT_EQ(chunks.size(), 1u);
      EXPECT_EQ(chunks[0].size(), 260u);
      EXPECT_EQ(chunks[0][4], 255);
      EXPECT_EQ(chunks[0][5], 0x00);
    } else {
      ASSERT_EQ(chunks.size(), 2u);
      EXPECT_EQ(chunks[0][3], 1);
      EXPECT_EQ(chunks[0][5], 0x80);
      EXPECT_EQ(chunks[1][3], 2);
      EXPECT_EQ(chunks[1][5], 0x00);
      EXPECT_EQ(chunks[1].size(), 7u);
    }
  }
  dev.close_tx();
}

// The simulator's own settings that the planner suite leans on: a refused fee whatever
// the user does with the outputs, and trial builds (fake mode) that ask nobody and carry
// placeholder commitments, which only a real build is held to.
TEST_F(ledger_run, simulated_fee_refusal_and_trial_builds)
{
  make_outputs();
  std::string blob = make_base(5, 1);
  const rct::keyV hashes = hashes_for(blob);
  rct::key prehash;
  sim.set_user(user_answer::approve);
  sim.set_fee_refused(true);
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_prehash(blob, 1, 2, hashes, base.outPk, prehash); }),
            "Fee denied on device.");
  sim.set_fee_refused(false);
  EXPECT_TRUE(dev.mlsag_prehash(blob, 1, 2, hashes, base.outPk, prehash));

  // The second output's commitment no longer hides its amount.
  blob[blob.size() - 1] = static_cast<char>(blob[blob.size() - 1] ^ 0x01);
  sim.set_user_manual();
  dev.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
  EXPECT_TRUE(dev.mlsag_prehash(blob, 1, 2, hashes, base.outPk, prehash));
  EXPECT_FALSE(sim.user_is_asked());
  sim.set_user(user_answer::approve);
  dev.set_mode(hw::device::TRANSACTION_CREATE_REAL);
  const std::string refused = error_of_device_ledger([&] { dev.mlsag_prehash(blob, 1, 2, hashes, base.outPk, prehash); });
  EXPECT_EQ(0u, refused.find("Wrong Device Status: 0x6912")) << refused;
  dev.set_mode(hw::device::NONE);
  dev.close_tx();
}

TEST_F(ledger_run, refusals_on_the_device)
{
  make_outputs();
  const std::string blob = make_base(5, 1);
  const rct::keyV hashes = hashes_for(blob);
  rct::key prehash;
  sim.set_user(user_answer::refuse);
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_prehash(blob, 1, 2, hashes, base.outPk, prehash); }), "Fee denied on device.");
  crypto::hash h;
  EXPECT_EQ(error_of_device_ledger([&] { dev.get_transaction_prefix_hash(prefix_with_extra(3), h); }),
            "Transaction denied on device.");
  // Approve the fee, refuse the first output; the user answers from another thread
  // while the signing thread keeps the device.
  sim.set_user_manual();
  auto answer_when_asked = [&](user_answer a) {
    while (!sim.user_is_asked())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sim.answer_user(a);
  };
  std::thread user([&] {
    answer_when_asked(user_answer::approve);
    answer_when_asked(user_answer::refuse);
  });
  const std::string text = error_of_device_ledger([&] { dev.mlsag_prehash(blob, 1, 2, hashes, base.outPk, prehash); });
  user.join();
  EXPECT_EQ(text, "Transaction denied on device.");

  // An output the run never made: nothing about it reaches the device.
  sim.set_user(user_answer::approve);
  rct::ctkeyV stranger = base.outPk;
  stranger[1].dest = rct::pkGen();
  sim.clear_apdus();
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_prehash(blob, 1, 2, hashes, stranger, prehash); }), "Pout not found");
  EXPECT_EQ(commands_with(0x7C, 2).size(), 1u);
  dev.close_tx();
}

TEST_F(ledger_run, pre_hash_inputs_are_checked_before_anything_is_sent)
{
  make_outputs();
  const std::string blob = make_base(5, 1);
  const rct::keyV hashes = hashes_for(blob);
  rct::key prehash;
  sim.clear_apdus();
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_prehash(blob.substr(0, blob.size() - 1), 1, 2, hashes, base.outPk, prehash); }),
            "RingCT base blob too short");
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_prehash(blob, 1, 2, rct::keyV(2), base.outPk, prehash); }),
            "RingCT pre-hash needs three hashes");
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_prehash(blob, 1, 3, hashes, base.outPk, prehash); }),
            "RingCT pre-hash: fewer output keys than outputs");
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_prehash(std::string(), 0, 0, hashes, base.outPk, prehash); }),
            "RingCT base blob too short");
  rct::key c;
  EXPECT_EQ(error_of_device_ledger([&] { dev.clsag_hash({}, c); }), "Nothing to hash on device");
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_hash({}, c); }), "Nothing to hash on device");
  EXPECT_EQ(commands(), 0u);
  dev.close_tx();
}

TEST_F(ledger_run, output_key_replies_and_versions)
{
  ASSERT_TRUE(dev.open_tx(tx_key));
  zazorededa::tx_destination_entry d;
  d.addr.m_spend_public_key = random_point();
  d.addr.m_view_public_key = random_point();
  std::vector<crypto::public_key> add;
  crypto::public_key out;
  crypto::view_tag tag;
  const std::size_t n = commands();
  EXPECT_EQ(error_of_device_ledger([&] {
              dev.generate_output_ephemeral_keys(1, host_keys, tx_pub, tx_key, d, std::nullopt, 0, false, {}, add,
                                                 amount_keys, out, true, tag);
            }),
            "TX version not supported1");
  EXPECT_EQ(commands(), n);
  for (unsigned int keep : {31u, 40u, 96u}) {
    SCOPED_TRACE(keep);
    sim.inject({fault_type::short_reply, 0, keep});
    EXPECT_EQ(error_of_device_ledger([&] {
                dev.generate_output_ephemeral_keys(2, host_keys, tx_pub, tx_key, d, std::nullopt, 0, false, {}, add,
                                                   amount_keys, out, true, tag);
              }),
              "Not enough data from device");
    EXPECT_TRUE(amount_keys.empty());
    EXPECT_EQ(dev.output_entries(), 0u);
  }
  // With additional keys: the subaddress destination's key is r_i * B.
  crypto::public_key gp;
  crypto::secret_key add_key;
  dev.generate_keys(gp, add_key);
  d.is_subaddress = true;
  ASSERT_TRUE(dev.generate_output_ephemeral_keys(2, host_keys, tx_pub, tx_key, d, std::nullopt, 0, true, {add_key},
                                                 add, amount_keys, out, false, tag));
  std::vector<crypto::public_key> add_soft;
  std::vector<rct::key> keys_soft;
  crypto::public_key out_soft;
  soft.generate_output_ephemeral_keys(2, sim_keys, tx_pub, sk(sim.unwrap(&tx_key)), d, std::nullopt, 0, true,
                                      {sk(sim.unwrap(&add_key))}, add_soft, keys_soft, out_soft, false, tag);
  EXPECT_EQ(hex(out), hex(out_soft));
  ASSERT_EQ(add.size(), 1u);
  EXPECT_EQ(hex(add[0]), hex(add_soft[0]));
  EXPECT_EQ(hex(sim.unwrap(&amount_keys[0])), hex(keys_soft[0]));
  dev.close_tx();
}

TEST_F(ledger_run, clsag_scalar_meets_its_relation)
{
  ASSERT_TRUE(dev.open_tx(tx_key));
  crypto::public_key P;
  crypto::secret_key p;
  dev.generate_keys(P, p);
  const rct::key z = rct::skGen();
  const rct::key H = rct::pkGen();
  rct::key I, D, a, aG, aH;
  ASSERT_TRUE(dev.clsag_prepare(rk(&p), z, I, D, H, a, aG, aH));
  const rct::key p_clear = sim.unwrap(&p), a_clear = sim.unwrap(&a);
  EXPECT_EQ(hex(I), hex(rct::scalarmultKey(H, p_clear)));
  EXPECT_EQ(hex(D), hex(rct::scalarmultKey(H, z)));
  EXPECT_EQ(hex(aH), hex(rct::scalarmultKey(H, a_clear)));
  rct::key c, c_soft;
  const rct::keyV round = {rct::pkGen(), aG, aH};
  dev.clsag_hash(round, c);
  soft.clsag_hash(round, c_soft);
  EXPECT_EQ(hex(c), hex(c_soft));
  const rct::key mu_P = rct::skGen(), mu_C = rct::skGen();
  rct::key s;
  ASSERT_TRUE(dev.clsag_sign(c, a, rk(&p), z, mu_P, mu_C, s));
  // s*G + c*(mu_P*P + mu_C*Z) = a*G, in libsodium's arithmetic.
  const k32 Z = device_test::base(k_of(z));
  const k32 lhs = device_test::add(device_test::base(k_of(s)), device_test::mul(k_of(c), device_test::add(device_test::mul(k_of(mu_P), k_of(P)), device_test::mul(k_of(mu_C), Z))));
  EXPECT_EQ(hex(lhs), hex(k_of(aG)));
  dev.close_tx();
}

TEST_F(ledger_run, mlsag_rows_from_ds_rows_on_are_computed_on_the_host)
{
  ASSERT_TRUE(dev.open_tx(tx_key));
  crypto::public_key P;
  crypto::secret_key x;
  dev.generate_keys(P, x);
  const rct::key H = rct::pkGen();
  rct::key alpha0, aG, aH, II;
  ASSERT_TRUE(dev.mlsag_prepare(H, rk(&x), alpha0, aG, aH, II));
  EXPECT_EQ(hex(II), hex(rct::scalarmultKey(H, sim.unwrap(&x))));
  rct::key c;
  sim.clear_apdus();
  dev.mlsag_hash({rct::pkGen()}, c);
  ASSERT_EQ(commands(), 1u);
  EXPECT_EQ(last()[5], 0x00);
  const rct::keyV xx = {rk(&x), rct::skGen(), rct::skGen()};
  const rct::keyV alpha = {alpha0, rct::skGen(), rct::skGen()};
  rct::keyV ss(3);
  sim.clear_apdus();
  ASSERT_TRUE(dev.mlsag_sign(c, xx, alpha, 3, 1, ss));
  ASSERT_EQ(commands(), 1u);
  EXPECT_EQ(last()[5], 0x80);
  for (std::size_t j = 0; j < 3; ++j) {
    SCOPED_TRACE(j);
    const k32 a = j == 0 ? k_of(sim.unwrap(&alpha[0])) : k_of(alpha[j]);
    const k32 xj = j == 0 ? k_of(sim.unwrap(&xx[0])) : k_of(xx[j]);
    EXPECT_EQ(hex(k_of(ss[j])), hex(sc_sub(a, device_test::sc_mul(k_of(c), xj))));
  }
  sim.clear_apdus();
  ASSERT_TRUE(dev.mlsag_sign(c, {xx[1], xx[2]}, {alpha[1], alpha[2]}, 2, 0, ss = rct::keyV(2)));
  EXPECT_EQ(commands(), 0u);
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_sign(c, xx, alpha, 2, 3, ss); }), "dsRows greater than rows");
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_sign(c, xx, alpha, 2, 1, ss); }), "xx size does not match rows");
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_sign(c, {xx[0], xx[1]}, alpha, 2, 1, ss); }), "alpha size does not match rows");
  EXPECT_EQ(error_of_device_ledger([&] { dev.mlsag_sign(c, {xx[0], xx[1]}, {alpha[0], alpha[1]}, 2, 1, ss = rct::keyV(3)); }),
            "ss size does not match rows");
  dev.close_tx();
}

TEST_F(ledger_run, ring_signers_over_the_device_verify)
{
  ASSERT_TRUE(dev.open_tx(tx_key));
  crypto::public_key P;
  crypto::secret_key x;
  dev.generate_keys(P, x);
  const std::size_t n = 4, l = 1;
  const rct::qvx_amount amount = 5000;
  const rct::key mask = rct::skGen(), a = rct::skGen();
  rct::ctkeyV pubs(n);
  for (std::size_t i = 0; i < n; ++i) {
    pubs[i].dest = rct::pkGen();
    pubs[i].mask = rct::pkGen();
  }
  pubs[l].dest = rct::pk2rct(P);
  pubs[l].mask = rct::commit(amount, mask);
  const rct::key Co = rct::commit(amount, a);
  rct::ctkey inSk;
  inSk.dest = rk(&x);
  inSk.mask = mask;
  const rct::key message = rct::pkGen();

  const rct::clsag sig = rct::proveRctCLSAGSimple(message, pubs, inSk, a, Co, l, dev);
  EXPECT_TRUE(rct::verRctCLSAGSimple(message, sig, pubs, Co));
  EXPECT_FALSE(rct::verRctCLSAGSimple(rct::pkGen(), sig, pubs, Co));

  rct::mgSig mg = rct::proveRctMGSimple(message, pubs, inSk, a, Co, l, dev);
  EXPECT_TRUE(rct::verRctMGSimple(message, mg, pubs, Co));
  dev.close_tx();
}

TEST_F(ledger_driver, a_failed_open_or_close_gives_the_device_back)
{
  crypto::secret_key tx_key;
  auto free_for_others = [&] {
    bool got = false;
    std::thread([&] {
      got = dev.try_lock();
      if (got)
        dev.unlock();
    }).join();
    return got;
  };
  sim.inject({fault_type::status_word, 0x6985, 0, {}, 0x70});
  EXPECT_NE(error_of_device_ledger([&] { dev.open_tx(tx_key); }), "<no error>");
  EXPECT_FALSE(dev.is_transaction_open());
  EXPECT_TRUE(free_for_others());

  sim.inject({fault_type::short_reply, 0, 100, {}, 0x70});
  EXPECT_EQ(error_of_device_ledger([&] { dev.open_tx(tx_key); }), "Not enough data from device");
  EXPECT_FALSE(dev.is_transaction_open());
  EXPECT_EQ(dev.mac_entries(), 0u);
  EXPECT_TRUE(free_for_others());

  ASSERT_TRUE(dev.open_tx(tx_key));
  EXPECT_FALSE(free_for_others());
  sim.inject({fault_type::status_word, 0x6f00, 0, {}, 0x80});
  EXPECT_NE(error_of_device_ledger([&] { dev.close_tx(); }), "<no error>");
  EXPECT_FALSE(dev.is_transaction_open());
  EXPECT_EQ(dev.mac_entries(), 0u);
  EXPECT_TRUE(free_for_others());
}

TEST(ledger_account, create_from_device_yields_the_simulators_address_and_the_placeholders)
{
  ledger_sim::simulator sim;
  sim.attach();
  zazorededa::account_base account;
  account.create_from_device("Ledger");
  const zazorededa::account_keys& keys = account.get_keys();
  EXPECT_EQ(hex(keys.m_account_address.m_spend_public_key), hex(sim.spend_public_key()));
  EXPECT_EQ(hex(keys.m_account_address.m_view_public_key), hex(sim.view_public_key()));
  EXPECT_EQ(hex(keys.m_view_secret_key), std::string(64, '0'));
  EXPECT_EQ(hex(keys.m_spend_secret_key), std::string(64, 'f'));
  hw::device& dev = hw::get_device("Ledger");
  EXPECT_EQ(&keys.get_device(), &dev);
  EXPECT_EQ(dev.get_name(), "Ledger");
  dev.release();
  EXPECT_EQ(sim.open_handles(), 0u);
}

} // namespace
