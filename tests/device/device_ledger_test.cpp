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

std::string error_of(const std::function<void()>& f)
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
    EXPECT_EQ(error_of([&] { dev.connect(); }), "Key export rejected on device.");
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
    EXPECT_EQ(error_of([&] { r.wait ? (void)dev.get_secret_keys(v, s) : (void)dev.get_public_address(a); }), r.text);
  }
}

TEST_F(ledger_driver, short_replies)
{
  zazorededa::account_public_address a;
  crypto::secret_key v, s;
  sim.inject({fault_type::one_byte_reply});
  EXPECT_EQ(error_of([&] { dev.get_public_address(a); }), "Communication error, less than tow bytes received");
  sim.inject({fault_type::one_byte_reply});
  EXPECT_EQ(error_of([&] { dev.get_secret_keys(v, s); }), "Communication error, less than two bytes received");
  sim.inject({fault_type::short_reply, 0, 2, {}, 0x02});
  EXPECT_EQ(error_of([&] { dev.reset(); }),
            "Communication error, less than three bytes received. Check your application version.");
  // A status word alone: no data, and the status is what counts.
  sim.inject({fault_type::short_reply, 0, 0});
  EXPECT_EQ(error_of([&] { dev.get_public_address(a); }), "Not enough data from device");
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
  EXPECT_EQ(error_of([&] { dev.get_secret_keys(v, s); }), "Key export rejected on device.");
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
  EXPECT_EQ(error_of([&] { dev.get_public_address(a); }), "Device did not answer in time");
  const auto waited = std::chrono::steady_clock::now() - t0;
  EXPECT_GE(waited, std::chrono::milliseconds(2000));
  EXPECT_LT(waited, std::chrono::milliseconds(4000));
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
    EXPECT_EQ(error_of([&] { dev.get_public_address(a); }), "<no error>");
    sim.inject(r.first);
    EXPECT_EQ(error_of([&] { dev.get_public_address(a); }), r.second);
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
  EXPECT_EQ(error_of([&] { dev.test_send_secret(sec, offset); }), "send_secret: out of bounds write (secret)");
  EXPECT_EQ(offset, 231);
  offset = 231;
  EXPECT_EQ(error_of([&] { dev.test_receive_secret(sec, offset); }), "receive_secret: out of bounds read (secret)");
  dev.test_add_mac(sec, sec);
  dev.test_set_transaction_open(true);
  offset = 230;
  EXPECT_EQ(error_of([&] { dev.test_send_secret(sec, offset); }), "send_secret: out of bounds write (mac)");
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
  EXPECT_EQ(error_of([&] { dev.test_send_secret(other, offset); }), "Protocol error: try to send untrusted secret");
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
  EXPECT_EQ(error_of([&] { dev.derivation_to_scalar(d, 0, s); }), "Protocol error: try to send untrusted secret");
  dev.close_tx();
}

TEST_F(ledger_driver, clear_values_and_wrong_macs_are_refused_by_the_device)
{
  crypto::key_derivation d;
  dev.generate_key_derivation(sim.view_public_key(), placeholder(0), d);
  crypto::ec_scalar s;
  const crypto::key_derivation c = clear(d);
  EXPECT_EQ(error_of([&] { dev.derivation_to_scalar(c, 0, s); }),
            "Wrong Device Status: 0x6984 (SW_WRONG_DATA), EXPECTED 0x9000 (SW_OK), MASK 0xffff");
  crypto::secret_key tx_key;
  dev.open_tx(tx_key);
  unsigned char bad_mac[32];
  std::memset(bad_mac, 0x5a, 32);
  dev.test_add_mac(reinterpret_cast<const unsigned char*>(&d), bad_mac);
  EXPECT_EQ(error_of([&] { dev.derivation_to_scalar(d, 0, s); }),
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
  EXPECT_EQ(error_of([&] { dev.conceal_derivation(d, R, {}, main_d, {}); }), "Mismatched derivation on scan info");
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
  EXPECT_EQ(error_of([&] { dev.generate_keys(gp, gs, gs, true); }), "device generate key does not support recover");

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
  EXPECT_EQ(error_of([&] { dev.display_address({0, 1}, std::nullopt); }), "Timeout/Error on display address.");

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
  EXPECT_EQ(error_of([&] { dev.get_secret_keys(v, s); }), "Key export rejected on device.");
  EXPECT_EQ(hex(v), std::string(64, '0'));
  EXPECT_EQ(hex(s), std::string(64, 'f'));
  EXPECT_FALSE(dev.has_view_key());
}

} // namespace
