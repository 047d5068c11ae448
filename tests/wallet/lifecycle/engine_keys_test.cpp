// Key protection in memory: the keys derived from a password, unlock scopes counted per
// engine, and the sealed strings of exported files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "crypto/crypto.h"
#include "../support/engine_support.h"
#include "orvik/hex.h"
#include "wallet/engine/keys_unlocker.h"

using test_view = tools::vivero2::test_view;

namespace
{
std::string run_python(const std::string& code)
{
  const std::string cmd = "/usr/bin/python3 -c '" + code + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (!p)
    return out;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  ::pclose(p);
  while (!out.empty() && out.back() == '\n')
    out.pop_back();
  return out;
}

std::string hex_of(const void* p, std::size_t n)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n));
}

// Keccak-256 (the original padding) of key || tag, by pycryptodome.
std::string python_keccak_with_tag(const crypto::chacha_key& key, unsigned tag)
{
  return run_python("from Cryptodome.Hash import keccak; import sys; k=bytes.fromhex(\"" + hex_of(key.data(), 32) +
                    "\"); print(keccak.new(digest_bits=256, data=k+bytes([" + std::to_string(tag) +
                    "])).hexdigest())");
}

struct engine_keys : ::testing::Test
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  const orvik::wipeable_string password{"correct horse"};

  // The process's shared account: these cases are about the keys' protection, not their
  // making, and a fresh account would derive a whole subaddress table per case.
  void SetUp() override { test_view::create(*w, "", password, false, &engine_test::shared_account()); }
  const crypto::secret_key& spend() { return test_view::account(*w).get_keys().m_spend_secret_key; }
  bool spend_matches()
  {
    crypto::public_key pub;
    crypto::secret_key_to_public_key(spend(), pub);
    return pub == test_view::account(*w).get_keys().m_account_address.m_spend_public_key;
  }
  bool view_matches()
  {
    crypto::public_key pub;
    crypto::secret_key_to_public_key(test_view::account(*w).get_keys().m_view_secret_key, pub);
    return pub == test_view::account(*w).get_keys().m_account_address.m_view_public_key;
  }
};

TEST_F(engine_keys, three_tags_give_the_keccak_of_key_and_tag)
{
  crypto::chacha_key key;
  w->generate_chacha_key_from_password(password, key);
  const unsigned tags[] = {tools::CACHE_KEY_TAG, tools::BACKGROUND_CACHE_KEY_TAG, tools::CUSTOM_BACKGROUND_KEY_TAG};
  std::set<std::string> seen;
  for (unsigned tag : tags)
  {
    const crypto::chacha_key derived = tools::derive_cache_key(key, static_cast<std::uint8_t>(tag));
    EXPECT_EQ(python_keccak_with_tag(key, tag), hex_of(derived.data(), 32)) << tag;
    seen.insert(hex_of(derived.data(), 32));
  }
  EXPECT_EQ(3u, seen.size());
  EXPECT_EQ(hex_of(tools::derive_cache_key(key, tools::CACHE_KEY_TAG).data(), 32),
            hex_of(test_view::cache_key(*w).data(), 32));

  crypto::chacha_key background;
  tools::get_custom_background_key(password, background, 1);
  EXPECT_EQ(python_keccak_with_tag(key, tools::CUSTOM_BACKGROUND_KEY_TAG), hex_of(background.data(), 32));
  EXPECT_NE(hex_of(background.data(), 32), hex_of(key.data(), 32));
}

TEST_F(engine_keys, setup_keeps_the_spend_key_encrypted_and_the_view_key_clear)
{
  EXPECT_TRUE(w->keys_encrypted());
  EXPECT_FALSE(spend_matches());
  EXPECT_TRUE(view_matches());
  {
    tools::wallet_keys_unlocker unlock(*w, true, password);
    EXPECT_FALSE(w->keys_encrypted());
    EXPECT_TRUE(spend_matches());
  }
  EXPECT_TRUE(w->keys_encrypted());
  EXPECT_FALSE(spend_matches());
  EXPECT_TRUE(view_matches());
}

TEST_F(engine_keys, nested_scopes_decrypt_once_and_reencrypt_with_a_new_iv_at_the_last)
{
  const crypto::chacha_iv iv0 = test_view::account(*w).get_keys().m_encryption_iv;
  {
    tools::wallet_keys_unlocker outer(*w, true, password);
    EXPECT_EQ(1u, w->unlock_scope_count());
    {
      tools::wallet_keys_unlocker inner(*w, true, password);
      EXPECT_EQ(2u, w->unlock_scope_count());
      EXPECT_TRUE(spend_matches());
    }
    EXPECT_TRUE(spend_matches());
  }
  EXPECT_EQ(0u, w->unlock_scope_count());
  EXPECT_FALSE(spend_matches());
  EXPECT_NE(0, std::memcmp(&iv0, &test_view::account(*w).get_keys().m_encryption_iv, sizeof(iv0)));
}

TEST_F(engine_keys, a_heap_scope_that_outlives_the_opener_keeps_the_keys_open_until_it_ends)
{
  auto outer = std::make_unique<tools::wallet_keys_unlocker>(*w, true, password);
  auto inner = std::make_unique<tools::wallet_keys_unlocker>(*w, true, password);
  outer.reset();
  EXPECT_TRUE(spend_matches()) << "another scope still uses the keys";
  inner.reset();
  EXPECT_FALSE(spend_matches());
  EXPECT_TRUE(w->keys_encrypted());
}

TEST_F(engine_keys, one_engine_scope_does_not_stop_another_engine_from_decrypting)
{
  auto other = engine_test::make_engine();
  const orvik::wipeable_string other_password("other");
  test_view::create(*other, "", other_password);
  tools::wallet_keys_unlocker mine(*w, true, password);
  tools::wallet_keys_unlocker theirs(*other, true, other_password);
  EXPECT_FALSE(other->keys_encrypted());
  EXPECT_FALSE(w->keys_encrypted());
}

TEST_F(engine_keys, wrong_password_neither_decrypts_nor_counts)
{
  EXPECT_THROW(tools::wallet_keys_unlocker(*w, true, orvik::wipeable_string("wrong")), tools::error::invalid_password);
  EXPECT_EQ(0u, w->unlock_scope_count());
  EXPECT_TRUE(w->keys_encrypted());
  EXPECT_FALSE(spend_matches());
  EXPECT_THROW(w->decrypt_keys(orvik::wipeable_string("wrong")), tools::error::invalid_password);
  EXPECT_THROW(w->verify_password_with_cached_key(orvik::wipeable_string("")), tools::error::invalid_password);
  EXPECT_NO_THROW(w->verify_password_with_cached_key(password));
}

TEST_F(engine_keys, scopes_on_two_threads_share_one_decryption)
{
  for (int round = 0; round < 20; ++round)
  {
    std::thread a([&] { tools::wallet_keys_unlocker s(*w, true, password); });
    std::thread b([&] { tools::wallet_keys_unlocker s(*w, true, password); });
    a.join();
    b.join();
    ASSERT_EQ(0u, w->unlock_scope_count());
    ASSERT_TRUE(w->keys_encrypted());
  }
  tools::wallet_keys_unlocker s(*w, true, password);
  EXPECT_TRUE(spend_matches());
}

TEST_F(engine_keys, scope_only_counts_when_the_settings_keep_keys_in_clear)
{
  const boost::optional<tools::password_container> pw{tools::password_container(password)};
  {
    tools::wallet_keys_unlocker unlock(*w, boost::optional<tools::password_container>());
    EXPECT_TRUE(w->keys_encrypted()) << "no password given";
  }
  test_view::unattended(*w) = true;
  {
    tools::wallet_keys_unlocker unlock(*w, pw);
    EXPECT_EQ(1u, w->unlock_scope_count());
    EXPECT_TRUE(w->keys_encrypted());
  }
  test_view::unattended(*w) = false;
  {
    tools::wallet_keys_unlocker unlock(*w, pw);
    EXPECT_FALSE(w->keys_encrypted());
  }
  EXPECT_TRUE(w->keys_encrypted());
}

TEST_F(engine_keys, ring_key_comes_from_the_clear_keys_and_survives_reencryption)
{
  const auto first = test_view::ring_key(*w);
  ASSERT_TRUE(first);
  crypto::chacha_key expected;
  {
    tools::wallet_keys_unlocker unlock(*w, true, password);
    w->generate_chacha_key_from_secret_keys(expected);
  }
  EXPECT_EQ(hex_of(expected.data(), 32), hex_of(first->data(), 32));
  EXPECT_EQ(hex_of(expected.data(), 32), hex_of(w->get_ringdb_key().data(), 32));
}

TEST_F(engine_keys, cache_key_under_a_custom_background_password)
{
  test_view::background_type(*w) = tools::vivero2::BackgroundSyncCustomPassword;
  EXPECT_EQ(hex_of(test_view::cache_key(*w).data(), 32), hex_of(w->get_cache_key().data(), 32));
  test_view::background_syncing(*w) = true;
  EXPECT_THROW(w->get_cache_key(), tools::error::wallet_internal_error);
  crypto::chacha_key bg;
  tools::get_custom_background_key(orvik::wipeable_string("bg"), bg, 1);
  test_view::custom_background_key(*w) = bg;
  EXPECT_EQ(python_keccak_with_tag(bg, tools::BACKGROUND_CACHE_KEY_TAG), hex_of(w->get_cache_key().data(), 32));
  test_view::background_syncing(*w) = false;
}

// ---------------------------------------------------------------- sealed strings

struct blob_case
{
  std::size_t payload;
  bool authenticated;
};

TEST_F(engine_keys, sealed_string_sizes_and_round_trips)
{
  const crypto::secret_key& key = test_view::account(*w).get_keys().m_view_secret_key;
  const blob_case cases[] = {{0, false}, {0, true}, {1, true}, {100, false}, {100, true}};
  for (const auto& c : cases)
  {
    const std::string payload(c.payload, 'x');
    const std::string sealed = w->encrypt(payload, key, c.authenticated);
    EXPECT_EQ(c.payload + (c.authenticated ? 72 : 8), sealed.size());
    EXPECT_EQ(payload, w->decrypt(sealed, key, c.authenticated));
    EXPECT_NE(sealed, w->encrypt(payload, key, c.authenticated));
    EXPECT_EQ(std::string(payload.data(), payload.size()),
              std::string(w->decrypt<orvik::wipeable_string>(sealed, key, c.authenticated).data(), c.payload));
  }
}

TEST_F(engine_keys, short_authenticated_blob_is_refused)
{
  const crypto::secret_key& key = test_view::account(*w).get_keys().m_view_secret_key;
  const std::string blob(71, '\0');
  try
  {
    w->decrypt(blob, key, true);
    FAIL();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Unexpected ciphertext size", e.what());
  }
  EXPECT_EQ(63u, w->decrypt(blob, key, false).size());
  EXPECT_THROW(w->decrypt(std::string(7, '\0'), key, false), tools::error::wallet_internal_error);
}

TEST_F(engine_keys, every_flipped_bit_of_an_authenticated_blob_fails)
{
  const crypto::secret_key& key = test_view::account(*w).get_keys().m_view_secret_key;
  const std::string sealed = w->encrypt_with_view_secret_key("payload", true);
  // One flip a byte, its bit turning with the byte, reaches every byte and every bit place;
  // each decryption derives its key with the slow hash, so more flips a byte cost seconds.
  ASSERT_GE(sealed.size(), 8u);
  for (std::size_t i = 0; i < sealed.size(); ++i)
  {
    const int bit = static_cast<int>(i % 8);
    std::string damaged = sealed;
    damaged[i] ^= static_cast<char>(1 << bit);
    try
    {
      w->decrypt(damaged, key, true);
      ADD_FAILURE() << "byte " << i << " bit " << bit;
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      ASSERT_STREQ("Failed to authenticate ciphertext", e.what());
    }
  }
  // The plain form is a stream cipher: a flipped bit flips the same payload bit.
  std::string plain = w->encrypt(std::string("payload"), key, false);
  plain[8] ^= 1;
  EXPECT_EQ("qayload", w->decrypt(plain, key, false));
  EXPECT_EQ("payload", w->decrypt_with_view_secret_key(w->encrypt_with_view_secret_key("payload", true), true));
  crypto::secret_key other;
  crypto::public_key other_pub;
  crypto::generate_keys(other_pub, other);
  EXPECT_THROW(w->decrypt(sealed, other, true), tools::error::wallet_internal_error);
}
} // namespace
