// How many times one operation derives the password key. With one KDF round a derivation
// is one slow hash of the password's own bytes, so a stand-in for the slow hash that
// forwards to the real one counts exactly those calls.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <deque>
#include <memory>
#include <string>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "manual_chain_clock.h"
#include "../sync/scan_support.h"
#include "test_chain_builder.h"
#include "wallet/engine/keys_unlocker.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zurezudozaza/engine_shell_support.h"

namespace
{
const char counted_password[] = "counted password 7f3a";
std::atomic<unsigned> password_hashes{0};
} // namespace

extern "C" void cn_slow_hash(const void* data, size_t length, char* hash, int variant, int prehashed, uint64_t height)
{
  using slow_hash_fn = void (*)(const void*, size_t, char*, int, int, uint64_t);
  static const slow_hash_fn real = reinterpret_cast<slow_hash_fn>(::dlsym(RTLD_NEXT, "cn_slow_hash"));
  if (!real)
    std::abort();
  if (length == sizeof(counted_password) - 1 && std::memcmp(data, counted_password, length) == 0)
    ++password_hashes;
  real(data, length, hash, variant, prehashed, height);
}

using test_view = tools::vivero2::test_view;

namespace
{
struct password_key_count : ::testing::Test
{
  files_test::temp_dir dir;
  const orvik::wipeable_string password{counted_password};
  std::string base() const { return dir.path + "/w"; }

  void make_wallet(tools::vivero2::password_prompt_mode ask)
  {
    auto w = engine_test::make_engine();
    test_view::create(*w, base(), password, false, &engine_test::shared_account());
    w->m_ask_password = ask;
    w->rewrite(base(), password);
    w->store();
  }

  unsigned hashes_of(const std::function<void()>& operation)
  {
    password_hashes = 0;
    operation();
    return password_hashes.load();
  }
};

TEST_F(password_key_count, the_stand_in_sees_the_engines_derivations)
{
  const auto w = engine_test::make_engine();
  crypto::chacha_key key;
  EXPECT_EQ(1u, hashes_of([&] { w->generate_chacha_key_from_password(password, key); }));
}

TEST_F(password_key_count, opening_derives_once_whatever_the_prompt_mode)
{
  for (const auto ask : {tools::vivero2::prompt_never, tools::vivero2::prompt_before_actions,
                         tools::vivero2::prompt_and_keep_keys_encrypted})
  {
    SCOPED_TRACE(static_cast<int>(ask));
    make_wallet(ask);
    auto r = engine_test::make_engine();
    EXPECT_EQ(1u, hashes_of([&] { r->load(base(), password); }));
    EXPECT_EQ(ask == tools::vivero2::prompt_and_keep_keys_encrypted, r->keys_encrypted());
    EXPECT_NO_THROW(r->verify_password_with_cached_key(password));
    // Keys kept encrypted open again with one more derivation, and close again after.
    {
      const tools::wallet_keys_unlocker scope(*r, r->keeps_keys_encrypted(), password);
      EXPECT_FALSE(r->keys_encrypted());
    }
    EXPECT_EQ(ask == tools::vivero2::prompt_and_keep_keys_encrypted, r->keys_encrypted());
  }
}

TEST_F(password_key_count, a_password_change_derives_the_old_password_key_once)
{
  make_wallet(tools::vivero2::prompt_and_keep_keys_encrypted);
  auto r = engine_test::make_engine();
  r->load(base(), password);
  const orvik::wipeable_string other("another password");
  EXPECT_EQ(1u, hashes_of([&] { r->change_password(base(), password, other); }));
  r.reset();
  auto again = engine_test::make_engine();
  again->load(base(), other);
  EXPECT_NO_THROW(again->verify_password_with_cached_key(other));
}

struct receiver : tools::i_vivero2_callback
{
  boost::optional<orvik::wipeable_string> password;
  boost::optional<orvik::wipeable_string> on_get_password(const char*) override { return password; }
};

TEST_F(password_key_count, a_scan_that_needs_the_keys_derives_once_for_check_and_scope)
{
  auto clock = std::make_shared<manual_chain_clock>();
  test_chain::builder chain{clock, 47};
  const auto mine = test_chain::test_account::from_seed(521);
  const std::size_t me = chain.txs().add_account(mine);
  auto w = engine_test::make_engine(zazorededa::TESTNET);
  w->m_ask_password = tools::vivero2::prompt_and_keep_keys_encrypted;
  test_view::create_from_keys(*w, base(), password, mine.address(), mine.keys.m_spend_secret_key,
                                        mine.keys.m_view_secret_key, true);
  receiver events;
  events.password = password;
  w->callback(&events);
  chain.genesis();
  chain.set_miner(me);
  const auto& b = chain.next();
  ASSERT_TRUE(w->keys_encrypted());
  const zazorededa::transaction& tx = b.blk.miner_tx;
  const crypto::hash id = zazorededa::get_transaction_hash(tx);
  EXPECT_EQ(1u, hashes_of([&] {
              w->process_new_transaction(id, tx, chain.txs().global_indices_of(tx, id), b.height, b.blk.major_version,
                                         1789516800, true, false, false, tools::vivero2::tx_cache_data{});
            }));
  ASSERT_EQ(1u, test_view::transfers(*w).size());
  EXPECT_EQ(chain.txs().owned()[0].key_image, test_view::transfers(*w)[0].m_key_image)
    << "the scope opened by the checked key gives the spend key";
  test_view::unlock_scope(*w).reset();
  EXPECT_TRUE(w->keys_encrypted());
}
// A shell command that needs the spend key checks the password against the keys file and
// opens the unlock scope with the key that check derived.
TEST_F(password_key_count, a_shell_command_needing_the_spend_key_derives_once)
{
  std::string spend_hex;
  const crypto::secret_key& spend = engine_test::shared_account().get_keys().m_spend_secret_key;
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < sizeof(spend); ++i)
  {
    const unsigned char b = reinterpret_cast<const unsigned char*>(&spend)[i];
    spend_hex += digits[b >> 4];
    spend_hex += digits[b & 0x0f];
  }
  for (const auto ask : {tools::vivero2::prompt_before_actions, tools::vivero2::prompt_and_keep_keys_encrypted})
  {
    SCOPED_TRACE(static_cast<int>(ask));
    const bool kept_encrypted = ask == tools::vivero2::prompt_and_keep_keys_encrypted;
    make_wallet(ask);
    auto w = engine_test::make_engine();
    w->set_offline(true);
    w->load(base(), password);
    shell_test::counting_shell shell;
    zazorededa::wallet_backend backend;
    backend.adopt(std::move(w), base(), &shell);
    std::deque<std::string> answers{counted_password, counted_password, "wrong password"};
    backend.set_password_prompter([&](const char*, bool) -> std::optional<tools::password_container> {
      if (answers.empty())
        return std::nullopt;
      std::string p = answers.front();
      answers.pop_front();
      return tools::password_container(std::move(p));
    });
    const auto run = [&] {
      testing::internal::CaptureStdout();
      const std::optional<bool> r = backend.run_command("spendkey", {});
      EXPECT_TRUE(r.has_value());
      return testing::internal::GetCapturedStdout();
    };
    // Every command checks afresh: two commands, two derivations.
    for (int round = 0; round < 2; ++round)
    {
      std::string out;
      EXPECT_EQ(1u, hashes_of([&] { out = run(); }));
      EXPECT_NE(std::string::npos, out.find("secret: " + spend_hex + "\n")) << out;
      EXPECT_EQ(kept_encrypted, backend.engine()->keys_encrypted());
      EXPECT_EQ(0u, backend.engine()->unlock_scope_count());
    }
    const std::string refused = run();
    EXPECT_EQ("Error: invalid password\n", refused);
    EXPECT_EQ(kept_encrypted, backend.engine()->keys_encrypted());
    EXPECT_TRUE(answers.empty());
  }
}
} // namespace
