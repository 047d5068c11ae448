// How many slow hashes the main wallet operations cost: each one is a tenth of a second
// or more, so an added one must be a choice, not an accident.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/filesystem.hpp>

#include "crypto/slow-hash.h"
#include "device/account_keys.hpp"
#include "device/memory_key_scope.h"
#include "../support/engine_support.h"
#include "../support/slow_hash_count.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/engine/keys_unlocker.h"

namespace
{
using slow_hash_count::slow_hashes_of;

struct derivation_count : ::testing::Test
{
  const orvik::wipeable_string password{"correct horse"};
  const orvik::wipeable_string new_password{"battery staple"};
  boost::filesystem::path dir;
  std::string wallet_path;

  void SetUp() override
  {
    dir = boost::filesystem::temp_directory_path() /
          boost::filesystem::unique_path("derivation-count-" + std::to_string(::getpid()) + "-%%%%%%%%");
    boost::filesystem::create_directories(dir);
    wallet_path = (dir / "w").string();
  }
  void TearDown() override
  {
    boost::system::error_code ec;
    boost::filesystem::remove_all(dir, ec);
  }
};

TEST(derivation_count_probe, counts_each_hash_once)
{
  char out[32];
  EXPECT_EQ(slow_hashes_of([&] { cn_slow_hash("abc", 3, out, 0, 0, 0); }), 1);
  EXPECT_EQ(slow_hashes_of([] {}), 0);
}

// A view envelope scope derives the envelope key once, at its first opening, and opens
// and refuses exactly as every opening outside one does; at its end the next opening
// derives again.
TEST(derivation_count_probe, a_view_envelope_scope_derives_once_and_opens_the_same)
{
  auto w = engine_test::make_engine(zazorededa::TESTNET);
  w->set_subaddress_lookahead(1, 1);
  w->generate("", orvik::wipeable_string("pw"), crypto::secret_key{}, false, false);
  const std::string sealed = w->encrypt_with_view_secret_key("payload", true);
  std::string flipped = sealed;
  flipped[10] ^= 1;
  const auto refusal = [&](const std::string& text) {
    try
    {
      w->decrypt_with_view_secret_key(text, true);
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      return std::string(e.what());
    }
    return std::string("opened");
  };
  const auto opens = [&] {
    EXPECT_EQ("Unexpected ciphertext size", refusal(""));
    EXPECT_EQ("payload", w->decrypt_with_view_secret_key(sealed, true));
    EXPECT_EQ("Failed to authenticate ciphertext", refusal(flipped));
    EXPECT_EQ("Unexpected ciphertext size", refusal(sealed.substr(0, 71)));
    EXPECT_EQ("payload", w->decrypt_with_view_secret_key(sealed, true));
  };
  EXPECT_EQ(slow_hashes_of(opens), 3) << "the short ones are refused before any derivation";
  EXPECT_EQ(slow_hashes_of([&] {
              const tools::vivero2::view_envelope_scope outer(*w);
              const tools::vivero2::view_envelope_scope inner(*w);
              opens();
            }),
            1);
  EXPECT_EQ(slow_hashes_of(opens), 3);
}

// The counts of today's code: one password key per operation (two for a change), one
// key-stream key per password key and operation, the ring store's key from the secret keys
// on creation and on open. Checking a typed password derives afresh.
TEST_F(derivation_count, main_operations)
{
  {
    auto w = engine_test::make_engine(zazorededa::TESTNET);
    w->set_subaddress_lookahead(1, 1);
    EXPECT_EQ(slow_hashes_of([&] { w->generate(wallet_path, password, crypto::secret_key{}, false, false); }), 3);
    EXPECT_EQ(slow_hashes_of([&] {
                w->store();
                w.reset();
              }),
              0);
  }
  auto w = engine_test::make_engine(zazorededa::TESTNET);
  EXPECT_EQ(slow_hashes_of([&] { w->load(wallet_path, password); }), 3);
  EXPECT_EQ(slow_hashes_of([&] { tools::wallet_keys_unlocker unlocker(*w, true, password); }), 3);
  EXPECT_EQ(slow_hashes_of([&] { EXPECT_TRUE(w->verify_password(password)); }), 2);
  EXPECT_EQ(slow_hashes_of([&] { w->rewrite(wallet_path, password); }), 2);
  EXPECT_EQ(slow_hashes_of([&] { w->change_password(wallet_path, password, new_password); }), 4);
  EXPECT_EQ(slow_hashes_of([&] {
              w->store();
              w.reset();
            }),
            0);
  auto again = engine_test::make_engine(zazorededa::TESTNET);
  EXPECT_EQ(slow_hashes_of([&] { again->load(wallet_path, new_password); }), 3);
  EXPECT_TRUE(again->verify_password(new_password));
  EXPECT_FALSE(again->verify_password(password));
  again.reset();
  // A refused password is tried as a custom background password too, from the same key.
  auto refused = engine_test::make_engine(zazorededa::TESTNET);
  EXPECT_EQ(slow_hashes_of([&] { EXPECT_THROW(refused->load(wallet_path, password), tools::error::invalid_password); }),
            1);
}

// A rewrite handed the key the caller derived costs only the key stream, and still refuses
// a key that is not the wallet's.
TEST_F(derivation_count, rewrite_by_key_checks_the_key)
{
  auto w = engine_test::make_engine(zazorededa::TESTNET);
  w->set_subaddress_lookahead(1, 1);
  w->generate(wallet_path, password, crypto::secret_key{}, false, false);
  crypto::chacha_key key;
  w->generate_chacha_key_from_password(password, key);
  EXPECT_EQ(slow_hashes_of([&] { w->rewrite(wallet_path, key); }), 1);
  crypto::chacha_key wrong;
  w->generate_chacha_key_from_password(new_password, wrong);
  EXPECT_THROW(w->rewrite(wallet_path, wrong), tools::error::invalid_password);
  w.reset();
  auto again = engine_test::make_engine(zazorededa::TESTNET);
  EXPECT_NO_THROW(again->load(wallet_path, password));
}

// Inside a scope the stream key of one password key is derived once and the streams are
// those derived without it; outside, each stream derives its own.
TEST(memory_key_scope, derives_each_key_once_and_keeps_the_streams)
{
  crypto::chacha_key key, other;
  for (std::size_t i = 0; i < key.size(); ++i)
  {
    key[i] = static_cast<std::uint8_t>(i);
    other[i] = static_cast<std::uint8_t>(0x80 + i);
  }
  crypto::chacha_iv iv{}, iv2{};
  iv2.data[0] = 1;
  orvik::wipeable_string plain, plain2, plain_other;
  EXPECT_EQ(slow_hashes_of([&] {
              plain = zazorededa::get_key_stream(key, iv, 64);
              plain2 = zazorededa::get_key_stream(key, iv2, 64);
            }),
            2);
  plain_other = zazorededa::get_key_stream(other, iv, 64);
  EXPECT_EQ(slow_hashes_of([&] {
              zazorededa::memory_key_scope scope;
              {
                zazorededa::memory_key_scope nested;
                EXPECT_TRUE(zazorededa::get_key_stream(key, iv, 64) == plain);
              }
              EXPECT_TRUE(zazorededa::get_key_stream(key, iv2, 64) == plain2);
              EXPECT_TRUE(zazorededa::get_key_stream(other, iv, 64) == plain_other);
              EXPECT_TRUE(zazorededa::get_key_stream(key, iv, 64) == plain);
            }),
            2);
  EXPECT_EQ(slow_hashes_of([&] { EXPECT_TRUE(zazorededa::get_key_stream(key, iv, 64) == plain); }), 1);
}
} // namespace
