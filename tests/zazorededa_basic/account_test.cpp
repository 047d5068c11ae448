#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>

#include "log_capture.h"
#include "crypto/slow-hash.h"
#include "device/device_default.hpp"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

using namespace zazorededa;

namespace {

std::string hex(const void* p, std::size_t n)
{
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
  {
    const auto c = static_cast<const unsigned char*>(p)[i];
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

template <typename T>
std::string hex(const T& v)
{
  return hex(&v, sizeof(v));
}

std::string run(const std::string& cmd)
{
  FILE* p = ::popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  std::string out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}

crypto::secret_key key_from_byte(unsigned char b)
{
  crypto::secret_key k;
  for (std::size_t i = 0; i < sizeof(k); ++i)
    k.data[i] = static_cast<char>(b + i * 7);
  k.data[31] &= 0x0f;
  return k;
}

crypto::chacha_key cipher_key(unsigned char b)
{
  crypto::chacha_key k;
  for (std::size_t i = 0; i < k.size(); ++i)
    k[i] = static_cast<std::uint8_t>(b ^ i);
  return k;
}

struct tz_guard
{
  explicit tz_guard(const char* tz)
  {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (old)
      m_old = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~tz_guard()
  {
    if (m_had)
      ::setenv("TZ", m_old.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  bool m_had;
  std::string m_old;
};

} // namespace

TEST(account, recovered_keys_match_an_independent_derivation)
{
  // Recovery scalar not below the group order: the spend key is its reduction.
  crypto::secret_key big;
  std::memset(big.data, 0xff, sizeof(big.data));
  for (const crypto::secret_key& recovery : {key_from_byte(3), big})
  {
    account_base acc;
    const crypto::secret_key returned = acc.generate(recovery, true, false);
    EXPECT_EQ(hex(returned), hex(recovery));
    const auto& k = acc.get_keys();
    const std::string py = std::string(TAVREL_PYTHON) +
                           " -c \"import sys; from Cryptodome.Hash import keccak; import nacl.bindings as b;"
                           " l = 2**252 + 27742317777372353535851937790883648493;"
                           " s = (int.from_bytes(bytes.fromhex(sys.argv[1]), 'little') % l).to_bytes(32, 'little');"
                           " v = (int.from_bytes(keccak.new(digest_bits=256, data=s).digest(), 'little') % l).to_bytes(32, 'little');"
                           " print(s.hex(), v.hex(), b.crypto_scalarmult_ed25519_base_noclamp(s).hex(),"
                           " b.crypto_scalarmult_ed25519_base_noclamp(v).hex())\" " +
                           hex(recovery);
    const std::string expect = hex(k.m_spend_secret_key) + " " + hex(k.m_view_secret_key) + " " +
                               hex(k.m_account_address.m_spend_public_key) + " " +
                               hex(k.m_account_address.m_view_public_key);
    EXPECT_EQ(run(py), expect);

    account_base again;
    again.generate(recovery, true, false);
    EXPECT_EQ(hex(again.get_keys().m_view_secret_key), hex(k.m_view_secret_key));
    EXPECT_EQ(again.get_keys().m_account_address, k.m_account_address);

    account_base two;
    two.generate(recovery, true, true);
    EXPECT_EQ(hex(two.get_keys().m_spend_secret_key), hex(k.m_spend_secret_key));
    EXPECT_NE(hex(two.get_keys().m_view_secret_key), hex(k.m_view_secret_key));
  }
}

TEST(account, fresh_accounts_differ_and_carry_the_current_time)
{
  account_base a, b;
  const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
  a.generate();
  b.generate();
  EXPECT_NE(a.get_keys().m_account_address, b.get_keys().m_account_address);
  const std::uint64_t after = static_cast<std::uint64_t>(std::time(nullptr));
  EXPECT_GE(a.get_createtime(), before);
  EXPECT_LE(a.get_createtime(), after);  // a clock reading, not a fixed margin a loaded machine can pass
}

TEST(account, key_stream_equals_openssl_chacha20)
{
  const crypto::chacha_key key = cipher_key(0x5a);
  const crypto::chacha_iv iv = {{1, 2, 3, 4, 5, 6, 7, 8}};
  const orvik::wipeable_string stream = get_key_stream(key, iv, 160);
  ASSERT_EQ(stream.size(), 160u);

  unsigned char input[33];
  std::memcpy(input, key.data(), 32);
  input[32] = config::HASH_KEY_MEMORY;
  char derived[32];
  cn_slow_hash(input, sizeof(input), derived, 0, 0, 0);
  // OpenSSL's IV is the 64-bit block counter followed by the 64-bit nonce.
  const std::string cmd = "head -c 160 /dev/zero | openssl enc -chacha20 -K " + hex(derived, 32) +
                          " -iv 0000000000000000" + hex(iv) + " | od -An -v -tx1 | tr -d ' \\n'";
  EXPECT_EQ(run(cmd), hex(stream.data(), stream.size()));
  // A shorter stream is the beginning of a longer one.
  const orvik::wipeable_string shorter = get_key_stream(key, iv, 64);
  EXPECT_EQ(std::string(shorter.data(), 64), std::string(stream.data(), 64));
  EXPECT_EQ(get_key_stream(key, iv, 0).size(), 0u);
}

TEST(account, encryption_covers_each_key_in_order)
{
  account_base acc;
  acc.generate(key_from_byte(9), true, false);
  std::vector<crypto::secret_key> shares = {key_from_byte(20), key_from_byte(21), key_from_byte(22)};
  const auto& k0 = acc.get_keys();
  ASSERT_TRUE(acc.make_multisig(k0.m_view_secret_key, k0.m_spend_secret_key, k0.m_account_address.m_spend_public_key,
                                shares));
  const account_keys plain = acc.get_keys();
  const crypto::chacha_key key = cipher_key(1);

  acc.encrypt_keys(key);
  const account_keys enc1 = acc.get_keys();
  const orvik::wipeable_string stream = get_key_stream(key, enc1.m_encryption_iv, 160);
  auto xored = [&](const crypto::secret_key& a, const crypto::secret_key& b) {
    std::string s(32, '\0');
    for (int i = 0; i < 32; ++i)
      s[i] = a.data[i] ^ b.data[i];
    return s;
  };
  EXPECT_EQ(xored(plain.m_spend_secret_key, enc1.m_spend_secret_key), std::string(stream.data(), 32));
  EXPECT_EQ(xored(plain.m_view_secret_key, enc1.m_view_secret_key), std::string(stream.data() + 32, 32));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(xored(plain.m_multisig_keys[i], enc1.m_multisig_keys[i]), std::string(stream.data() + 64 + 32 * i, 32));

  acc.decrypt_keys(key);
  EXPECT_EQ(hex(acc.get_keys().m_spend_secret_key), hex(plain.m_spend_secret_key));
  EXPECT_EQ(hex(acc.get_keys().m_multisig_keys[2]), hex(plain.m_multisig_keys[2]));

  acc.encrypt_keys(key);
  EXPECT_NE(hex(acc.get_keys().m_encryption_iv), hex(enc1.m_encryption_iv));
  EXPECT_NE(hex(acc.get_keys().m_spend_secret_key), hex(enc1.m_spend_secret_key));

  // Spend key enciphered, view key readable, as a wallet keeps it while scanning.
  acc.decrypt_viewkey(key);
  EXPECT_EQ(hex(acc.get_keys().m_view_secret_key), hex(plain.m_view_secret_key));
  EXPECT_NE(hex(acc.get_keys().m_spend_secret_key), hex(plain.m_spend_secret_key));
  acc.encrypt_viewkey(key);
  acc.decrypt_viewkey(key);
  EXPECT_EQ(hex(acc.get_keys().m_view_secret_key), hex(plain.m_view_secret_key));
  acc.encrypt_viewkey(key);
  acc.decrypt_keys(key);
  EXPECT_EQ(hex(acc.get_keys().m_spend_secret_key), hex(plain.m_spend_secret_key));
  EXPECT_EQ(hex(acc.get_keys().m_view_secret_key), hex(plain.m_view_secret_key));
}

TEST(account, all_but_the_view_key_in_one_pass)
{
  account_base acc;
  acc.generate(key_from_byte(11), true, false);
  std::vector<crypto::secret_key> shares = {key_from_byte(30), key_from_byte(31)};
  const auto& k0 = acc.get_keys();
  ASSERT_TRUE(acc.make_multisig(k0.m_view_secret_key, k0.m_spend_secret_key, k0.m_account_address.m_spend_public_key,
                                shares));
  const account_keys plain = acc.get_keys();
  const crypto::chacha_key key = cipher_key(2);
  auto xored = [](const crypto::secret_key& a, const crypto::secret_key& b) {
    std::string s(32, '\0');
    for (int i = 0; i < 32; ++i)
      s[i] = a.data[i] ^ b.data[i];
    return s;
  };

  // Enciphered under a fresh IV by the same stream as encrypt(), the view key untouched.
  acc.encrypt_keys_but_viewkey(key);
  const account_keys enc = acc.get_keys();
  EXPECT_NE(hex(enc.m_encryption_iv), hex(plain.m_encryption_iv));
  const orvik::wipeable_string stream = get_key_stream(key, enc.m_encryption_iv, 128);
  EXPECT_EQ(xored(plain.m_spend_secret_key, enc.m_spend_secret_key), std::string(stream.data(), 32));
  EXPECT_EQ(hex(enc.m_view_secret_key), hex(plain.m_view_secret_key));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(xored(plain.m_multisig_keys[i], enc.m_multisig_keys[i]), std::string(stream.data() + 64 + 32 * i, 32));

  // The two-step forms on a copy under the same IV give the same bytes both ways.
  account_base two_step = acc;
  two_step.encrypt_viewkey(key);
  two_step.decrypt_keys(key);
  acc.decrypt_keys_but_viewkey(key);
  for (const account_keys* k : {&acc.get_keys(), &two_step.get_keys()})
  {
    EXPECT_EQ(hex(k->m_spend_secret_key), hex(plain.m_spend_secret_key));
    EXPECT_EQ(hex(k->m_view_secret_key), hex(plain.m_view_secret_key));
    EXPECT_EQ(hex(k->m_multisig_keys[0]), hex(plain.m_multisig_keys[0]));
    EXPECT_EQ(hex(k->m_multisig_keys[1]), hex(plain.m_multisig_keys[1]));
  }
  two_step.encrypt_keys(key);
  two_step.decrypt_viewkey(key);
  const orvik::wipeable_string other = get_key_stream(key, two_step.get_keys().m_encryption_iv, 64);
  EXPECT_EQ(xored(plain.m_spend_secret_key, two_step.get_keys().m_spend_secret_key), std::string(other.data(), 32));
  EXPECT_EQ(hex(two_step.get_keys().m_view_secret_key), hex(plain.m_view_secret_key));
}

TEST(account, memory_form_turned_into_the_file_form_in_one_pass)
{
  account_base acc;
  acc.generate(key_from_byte(9), true, false);
  std::vector<crypto::secret_key> shares = {key_from_byte(32), key_from_byte(33)};
  const auto& k0 = acc.get_keys();
  ASSERT_TRUE(acc.make_multisig(k0.m_view_secret_key, k0.m_spend_secret_key, k0.m_account_address.m_spend_public_key,
                                shares));
  const account_keys plain = acc.get_keys();
  const crypto::chacha_key key = cipher_key(3);
  auto xored = [](const crypto::secret_key& a, const crypto::secret_key& b) {
    std::string s(32, '\0');
    for (int i = 0; i < 32; ++i)
      s[i] = a.data[i] ^ b.data[i];
    return s;
  };

  acc.encrypt_keys_but_viewkey(key);
  const std::string memory_iv = hex(acc.get_keys().m_encryption_iv);
  acc.reencrypt_keys_from_all_but_viewkey(key);
  const account_keys& file = acc.get_keys();
  EXPECT_NE(hex(file.m_encryption_iv), memory_iv);
  // Every key, the view key too, under the stream of the new IV alone.
  const orvik::wipeable_string stream = get_key_stream(key, file.m_encryption_iv, 128);
  EXPECT_EQ(xored(plain.m_spend_secret_key, file.m_spend_secret_key), std::string(stream.data(), 32));
  EXPECT_EQ(xored(plain.m_view_secret_key, file.m_view_secret_key), std::string(stream.data() + 32, 32));
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(xored(plain.m_multisig_keys[i], file.m_multisig_keys[i]), std::string(stream.data() + 64 + 32 * i, 32));
  acc.decrypt_keys(key);
  EXPECT_EQ(hex(acc.get_keys().m_spend_secret_key), hex(plain.m_spend_secret_key));
  EXPECT_EQ(hex(acc.get_keys().m_view_secret_key), hex(plain.m_view_secret_key));
}

TEST(account, creation_dates_follow_the_local_zone)
{
  struct zone
  {
    const char* tz;
    std::int64_t offset; // seconds east of UTC
  };
  for (const zone z : {zone{"UTC", 0}, zone{"JST-9", 9 * 3600}, zone{"EST5", -5 * 3600}})
  {
    SCOPED_TRACE(z.tz);
    tz_guard guard(z.tz);
    account_base view_only;
    view_only.create_from_viewkey(account_public_address{}, key_from_byte(1));
    EXPECT_EQ(view_only.get_createtime(), std::uint64_t(1397520000 - z.offset)); // 2014-04-15
    EXPECT_EQ(hex(view_only.get_keys().m_spend_secret_key), std::string(64, '0'));
    account_base restored;
    restored.generate(key_from_byte(2), true, false);
    EXPECT_EQ(restored.get_createtime(), std::uint64_t(1402185600 - z.offset)); // 2014-06-08
  }
}

TEST(account, spend_key_checked_against_the_address)
{
  account_base acc, other;
  acc.generate(key_from_byte(4), true, false);
  other.generate(key_from_byte(5), true, false);
  const crypto::secret_key own = acc.get_keys().m_spend_secret_key;
  acc.forget_spend_key();
  EXPECT_EQ(hex(acc.get_keys().m_spend_secret_key), std::string(64, '0'));

  log_capture cap("account:ERROR");
  try
  {
    acc.set_spend_key(other.get_keys().m_spend_secret_key);
    ADD_FAILURE() << "no throw";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Unexpected derived public spend key");
  }
  EXPECT_EQ(cap.count("account|ERROR|Unexpected derived public spend key"), 1u);
  EXPECT_EQ(hex(acc.get_keys().m_spend_secret_key), std::string(64, '0'));
  crypto::secret_key not_canonical;
  std::memset(not_canonical.data, 0xff, 32);
  EXPECT_THROW(acc.set_spend_key(not_canonical), std::runtime_error);
  acc.set_spend_key(own);
  EXPECT_EQ(hex(acc.get_keys().m_spend_secret_key), hex(own));
}

TEST(account, multisig_and_forgetting)
{
  account_base acc;
  crypto::secret_key bad_view;
  std::memset(bad_view.data, 0xff, 32);
  EXPECT_FALSE(acc.make_multisig(bad_view, key_from_byte(1), crypto::public_key{}, {key_from_byte(2)}));
  EXPECT_EQ(acc.get_keys().m_multisig_keys.size(), 1u);
  ASSERT_TRUE(acc.make_multisig(key_from_byte(7), key_from_byte(1), crypto::public_key{}, {key_from_byte(2), key_from_byte(3)}));
  crypto::public_key view_pub;
  ASSERT_TRUE(crypto::secret_key_to_public_key(key_from_byte(7), view_pub));
  EXPECT_EQ(acc.get_keys().m_account_address.m_view_public_key, view_pub);
  acc.forget_spend_key();
  EXPECT_TRUE(acc.get_keys().m_multisig_keys.empty());
  acc.set_null();
  EXPECT_EQ(acc.get_createtime(), 0u);
  EXPECT_EQ(acc.get_keys().m_account_address, account_public_address{});
}

TEST(account, software_device_gives_no_account)
{
  account_base acc;
  EXPECT_THROW(acc.create_from_device("default"), std::exception);
  EXPECT_EQ(acc.get_createtime(), 0u);
  EXPECT_NO_THROW(acc.deinit());
}

TEST(account, address_texts_of_the_account)
{
  account_base acc;
  acc.generate(key_from_byte(6), true, false);
  const crypto::hash8 pid = {{1, 2, 3, 4, 5, 6, 7, 8}};
  for (network_type net : {MAINNET, TESTNET, STAGENET})
  {
    const std::string s = acc.get_public_address_str(net);
    EXPECT_EQ(s, get_account_address_as_str(net, false, acc.get_keys().m_account_address));
    address_parse_info info{};
    ASSERT_TRUE(get_account_address_from_str(info, net, acc.get_public_integrated_address_str(pid, net)));
    EXPECT_EQ(info.address, acc.get_keys().m_account_address);
    EXPECT_EQ(info.payment_id, pid);
  }
}

namespace {

// A software device with scripted answers for the set-up steps.
struct scripted_device : hw::core::device_default
{
  bool init_ok = true, connect_ok = true, address_ok = true, secrets_ok = true, disconnect_throws = false;
  int disconnects = 0;
  zazorededa::account_public_address address{};
  bool init() override { return init_ok; }
  bool connect() override { return connect_ok; }
  bool disconnect() override
  {
    ++disconnects;
    if (disconnect_throws)
      throw std::runtime_error("unplugged");
    return true;
  }
  bool get_public_address(zazorededa::account_public_address& a) override
  {
    a = address;
    return address_ok;
  }
  bool get_secret_keys(crypto::secret_key& view, crypto::secret_key& spend) override
  {
    view = key_from_byte(1);
    spend = key_from_byte(2);
    return secrets_ok;
  }
};

} // namespace

TEST(account, device_set_up_steps_and_their_failures)
{
  tz_guard guard("UTC");
  struct step
  {
    const char* name;
    bool scripted_device::*flag;
    const char* message;
    int disconnects;
  };
  const step steps[] = {
      {"init", &scripted_device::init_ok, "Device init failed", 0},
      {"connect", &scripted_device::connect_ok, "Device connect failed", 0},
      {"address", &scripted_device::address_ok, "Cannot get a device address", 1},
      {"secrets", &scripted_device::secrets_ok, "Cannot get device secret", 1},
  };
  for (const auto& st : steps)
  {
    SCOPED_TRACE(st.name);
    scripted_device dev;
    dev.*st.flag = false;
    account_base acc;
    log_capture cap("account:ERROR");
    try
    {
      acc.create_from_device(dev);
      ADD_FAILURE() << "no throw";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), st.message);
    }
    EXPECT_EQ(cap.count(std::string("account|ERROR|") + st.message), 1u);
    EXPECT_EQ(dev.disconnects, st.disconnects);
    EXPECT_EQ(&acc.get_device(), &dev);
    EXPECT_EQ(acc.get_createtime(), 0u);
  }

  scripted_device dev;
  dev.address.m_spend_public_key.data[0] = 9;
  account_base acc;
  acc.create_from_device(dev);
  EXPECT_EQ(acc.get_keys().m_account_address, dev.address);
  EXPECT_EQ(hex(acc.get_keys().m_view_secret_key), hex(key_from_byte(1)));
  EXPECT_EQ(hex(acc.get_keys().m_spend_secret_key), hex(key_from_byte(2)));
  EXPECT_EQ(acc.get_createtime(), 1397520000u);
  EXPECT_EQ(dev.disconnects, 0);

  dev.disconnect_throws = true;
  log_capture cap("account:ERROR");
  EXPECT_NO_THROW(acc.deinit());
  EXPECT_EQ(cap.count("account|ERROR|Device disconnect exception: unplugged"), 1u);
}
