// Background synchronisation: the type rules, the background files (read back by the
// independent scripts under the background password's own keys), stores while syncing,
// the background lock as another process sees it, restoring deleted background files on
// open, and merges that stop before anything changes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include <boost/filesystem.hpp>

#include "../support/engine_support.h"
#include "../support/test_view.h"
#include "wallet/engine/keys_unlocker.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "test_paths.h"

using tools::vivero2;
using test_view = tools::vivero2::test_view;

namespace
{
// A background password with a committed password key (independent CryptoNight model).
struct background_vector
{
  std::string password;
  std::string key1;
};

background_vector first_vector()
{
  std::ifstream in(test_paths::test_data() + "/wallet/password_keys.txt");
  std::string pw_hex, key1, key2, memory;
  in >> pw_hex >> key1 >> key2 >> memory;
  background_vector v;
  orvik::from_hex::to_string(v.password, pw_hex);
  v.key1 = key1;
  return v;
}

// Through a file: a cache summary with 10000 subaddresses is too long for one argument.
std::string json_get(const std::string& json, const std::string& path)
{
  char tmpl[] = "/tmp/tavrel-background-json-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0)
    return "";
  ::close(fd);
  std::ofstream(tmpl) << json;
  const std::string out = files_test::run(
    std::string(TAVREL_PYTHON) + " -c " +
    files_test::quote("import json,sys\nv=json.load(open(sys.argv[1]))\nfor p in sys.argv[2].split('.'):\n"
                      "    v=v[p] if not p.isdigit() else v[int(p)]\n"
                      "print(v if isinstance(v,str) else json.dumps(v))") +
    " " + files_test::quote(tmpl) + " " + files_test::quote(path) + " 2>/dev/null");
  std::remove(tmpl);
  return out;
}

std::string cache_summary(const std::string& file, const std::string& key_hex)
{
  return files_test::run(std::string(TAVREL_PYTHON) + " " +
                         files_test::quote(test_paths::source_dir() + "/tests/functional/wallet/cache_reader.py") +
                         " --summary --cache " + files_test::quote(file) + " --key " + key_hex);
}

std::string hex_key(const crypto::public_key& k)
{
  return orvik::to_hex::string(orvik::as_byte_span(k));
}

std::string slurp(const std::string& file)
{
  std::string out;
  tools::vivero2::load_from_file(file, out);
  return out;
}

struct timespec mtime_of(const std::string& file)
{
  struct stat st{};
  ::stat(file.c_str(), &st);
  return st.st_mtim;
}

bool same_time(const struct timespec& a, const struct timespec& b)
{
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

template <typename E, typename F>
std::string message_of(F f)
{
  try
  {
    f();
  }
  catch (const E& e)
  {
    return e.what();
  }
  catch (const std::exception& e)
  {
    return std::string("other exception: ") + e.what();
  }
  return "no exception";
}

struct background_sync : ::testing::Test
{
  files_test::temp_dir dir;
  const orvik::wipeable_string password{"main wallet pass"};
  const background_vector vector = first_vector();
  orvik::wipeable_string background_password() const { return orvik::wipeable_string(vector.password); }
  std::unique_ptr<vivero2> w = engine_test::make_engine(zazorededa::TESTNET);

  std::string base() const { return dir.path + "/w"; }
  std::string background_cache() const { return base() + ".background"; }
  std::string background_keys() const { return base() + ".background.keys"; }
  std::string background_address() const { return base() + ".background.address.txt"; }

  void SetUp() override
  {
    ASSERT_FALSE(vector.key1.empty());
    test_view::create(*w, base(), password, false, &engine_test::shared_account());
    test_view::notes(*w)[crypto::hash{}] = "a note";
    w->store();
  }
  // The reader's keys follow from the vector alone: asked once per process, not per use.
  std::string custom_key() const { return reader_key("custom_key"); }
  std::string background_cache_key() const { return reader_key("cache_key"); }
  std::string reader_key(const std::string& field) const
  {
    static std::map<std::string, std::string> known;
    const std::string id = vector.key1 + " " + field;
    auto found = known.find(id);
    if (found == known.end())
      found = known.emplace(id, files_test::script_field({"background-keys", vector.key1}, field)).first;
    return found->second;
  }
  void set_custom()
  {
    w->setup_background_sync(vivero2::BackgroundSyncCustomPassword, password, background_password());
  }
  std::unique_ptr<vivero2> reopen()
  {
    w.reset();
    auto r = engine_test::make_engine(zazorededa::TESTNET);
    r->load(base(), password);
    return r;
  }
  std::string address_pair() const
  {
    const auto& a = test_view::account(*w).get_keys().m_account_address;
    return "[\"" + hex_key(a.m_spend_public_key) + "\", \"" + hex_key(a.m_view_public_key) + "\"]";
  }
};

// Each refusal of the type rules, in the order the rules are checked.
TEST(background_sync_rules, refusals_and_their_messages)
{
  using tools::validate_background_cache_password_usage;
  const boost::optional<orvik::wipeable_string> none;
  const boost::optional<orvik::wipeable_string> some{orvik::wipeable_string("p")};
  struct row
  {
    int type;
    bool with_password, multisig, watch_only, device;
    const char* message;
  };
  const row rows[] = {
    {vivero2::BackgroundSyncReusePassword, false, true, true, false, "Background sync not implemented for multisig wallets"},
    {vivero2::BackgroundSyncCustomPassword, true, false, true, true, "Background sync not implemented for view only wallets"},
    {vivero2::BackgroundSyncCustomPassword, true, false, false, true, "Background sync not implemented for HW wallets"},
    {vivero2::BackgroundSyncOff, false, false, false, false, "background sync is not enabled"},
    {vivero2::BackgroundSyncReusePassword, true, false, false, false, "unexpected custom background cache password"},
    {vivero2::BackgroundSyncCustomPassword, false, false, false, false, "expected custom background cache password"},
    {7, false, false, false, false, "unknown background sync type"},
  };
  for (const row& r : rows)
    EXPECT_EQ(r.message, message_of<tools::error::wallet_internal_error>([&] {
                validate_background_cache_password_usage(r.type, r.with_password ? some : none, r.multisig,
                                                         r.watch_only, r.device);
              }))
      << r.message;
  EXPECT_NO_THROW(validate_background_cache_password_usage(vivero2::BackgroundSyncReusePassword, none, false, false, false));
  EXPECT_NO_THROW(validate_background_cache_password_usage(vivero2::BackgroundSyncCustomPassword, some, false, false, false));
}

TEST_F(background_sync, setup_refusals_change_nothing)
{
  EXPECT_THROW(w->setup_background_sync(vivero2::BackgroundSyncReusePassword, orvik::wipeable_string("wrong"), boost::none),
               tools::error::invalid_password);
  EXPECT_THROW(w->setup_background_sync(vivero2::BackgroundSyncCustomPassword, password, password),
               tools::error::background_custom_password_same_as_wallet_password);
  EXPECT_EQ("expected custom background cache password", message_of<tools::error::wallet_internal_error>([&] {
              w->setup_background_sync(vivero2::BackgroundSyncCustomPassword, password, boost::none);
            }));
  EXPECT_EQ(vivero2::BackgroundSyncOff, w->background_sync_type());
  EXPECT_FALSE(boost::filesystem::exists(background_cache()));
  EXPECT_FALSE(boost::filesystem::exists(background_keys()));
  EXPECT_EQ("must setup background sync first before using background sync",
            message_of<tools::error::wallet_internal_error>([&] { w->start_background_sync(); }));
}

// The background files decrypt under keys derived from the background password alone.
TEST_F(background_sync, custom_type_files_read_back_under_the_background_keys)
{
  set_custom();
  EXPECT_EQ(vivero2::BackgroundSyncCustomPassword, w->background_sync_type());
  ASSERT_TRUE(boost::filesystem::exists(background_keys()));
  ASSERT_TRUE(boost::filesystem::exists(background_cache()));
  EXPECT_EQ(w->get_account().get_public_address_str(zazorededa::TESTNET), slurp(background_address()));

  const std::string doc = files_test::script({"keys-doc", background_keys(), custom_key()});
  const auto& a = test_view::account(*w).get_keys().m_account_address;
  EXPECT_EQ(hex_key(a.m_spend_public_key), json_get(doc, "record.spend_public"));
  EXPECT_EQ(hex_key(a.m_view_public_key), json_get(doc, "record.view_public"));
  EXPECT_EQ(std::string::npos, doc.find("custom_background_key")) << "the background keys never hold the key itself";

  const std::string summary = cache_summary(background_cache(), background_cache_key());
  EXPECT_EQ(address_pair(), json_get(summary, "account_public_address"));
  EXPECT_EQ("[]", json_get(summary, "tx_notes")) << "user data stays out of the background cache";
  EXPECT_EQ("false", json_get(summary, "background_sync_data.first_refresh_done"));
  EXPECT_EQ("[]", json_get(summary, "background_sync_data.txs"));
  EXPECT_EQ("50", json_get(summary, "background_sync_data.lookahead_major"));
  EXPECT_EQ("200", json_get(summary, "background_sync_data.lookahead_minor"));
  EXPECT_EQ("1", json_get(summary, "background_sync_data.refresh_type"));
  EXPECT_EQ(0u, cache_summary(background_cache(), custom_key()).find("FAIL")) << "not the custom key itself";

  // The main cache still reads under the wallet's own key and keeps the user data.
  const std::string main_summary = cache_summary(base(), files_test::hex(std::string(
    reinterpret_cast<const char*>(test_view::cache_key(*w).data()), 32)));
  EXPECT_NE("[]", json_get(main_summary, "tx_notes"));
}

TEST_F(background_sync, second_custom_password_rewrites_the_background_files)
{
  set_custom();
  const std::string first = slurp(background_keys());
  w->setup_background_sync(vivero2::BackgroundSyncCustomPassword, password, orvik::wipeable_string("other bg pass"));
  EXPECT_NE(first, slurp(background_keys()));
  EXPECT_EQ("", files_test::script({"keys-doc", background_keys(), custom_key()})) << "the old key no longer opens it";
  crypto::chacha_key other;
  tools::get_custom_background_key(orvik::wipeable_string("other bg pass"), other, 1);
  EXPECT_EQ(other, *test_view::custom_background_key(*w));
}

TEST_F(background_sync, reuse_type_twice_and_off_again)
{
  w->setup_background_sync(vivero2::BackgroundSyncReusePassword, password, boost::none);
  EXPECT_EQ(vivero2::BackgroundSyncReusePassword, w->background_sync_type());
  const auto keys_time = mtime_of(w->get_keys_file());
  w->setup_background_sync(vivero2::BackgroundSyncReusePassword, password, boost::none);
  EXPECT_TRUE(same_time(keys_time, mtime_of(w->get_keys_file()))) << "an unchanged type rewrites nothing";

  set_custom();
  ASSERT_TRUE(boost::filesystem::exists(background_keys()));
  w->setup_background_sync(vivero2::BackgroundSyncOff, password, boost::none);
  EXPECT_FALSE(boost::filesystem::exists(background_keys()));
  EXPECT_FALSE(boost::filesystem::exists(background_cache()));
  EXPECT_FALSE(boost::filesystem::exists(background_address()));
  EXPECT_FALSE(test_view::custom_background_key(*w));
  auto r = reopen();
  EXPECT_EQ(vivero2::BackgroundSyncOff, r->background_sync_type());
}

// While syncing with a custom password a store writes the background cache only.
TEST_F(background_sync, store_while_syncing_leaves_the_main_files_alone)
{
  set_custom();
  w->start_background_sync();
  EXPECT_TRUE(w->is_background_syncing());
  EXPECT_EQ(crypto::chacha_key{}, test_view::cache_key(*w)) << "the main cache key is wiped";
  EXPECT_TRUE(test_view::notes(*w).empty()) << "user data is dropped";
  EXPECT_EQ(crypto::null_skey, w->get_account().get_keys().m_spend_secret_key);

  const auto cache_time = mtime_of(base());
  const auto keys_time = mtime_of(w->get_keys_file());
  const std::string main_bytes = slurp(base());
  const std::string background_bytes = slurp(background_cache());
  w->store();
  EXPECT_TRUE(same_time(cache_time, mtime_of(base())));
  EXPECT_TRUE(same_time(keys_time, mtime_of(w->get_keys_file())));
  EXPECT_EQ(main_bytes, slurp(base()));
  EXPECT_NE(background_bytes, slurp(background_cache()));
  EXPECT_FALSE(boost::filesystem::exists(background_cache() + ".new"));
  const std::string summary = cache_summary(background_cache(), background_cache_key());
  EXPECT_EQ(address_pair(), json_get(summary, "account_public_address"));

  log_test::capture capture("wallet.vivero2:DEBUG");
  w->start_background_sync();
  EXPECT_TRUE(capture.has("Already background syncing"));
  EXPECT_EQ("cannot change wallet settings from background wallet",
            message_of<tools::error::wallet_internal_error>([&] { w->rewrite(base(), password); }));
  EXPECT_EQ("Can't set background sync type from an existing background cache",
            message_of<tools::error::wallet_internal_error>(
              [&] { w->setup_background_sync(vivero2::BackgroundSyncOff, password, boost::none); }));
}

TEST_F(background_sync, stop_checks_password_and_spend_key_then_reloads)
{
  set_custom();
  crypto::secret_key spend;
  {
    tools::wallet_keys_unlocker unlock(*w, true, password);
    spend = w->get_account().get_keys().m_spend_secret_key;
  }
  EXPECT_THROW(w->stop_background_sync(orvik::wipeable_string("wrong")), tools::error::invalid_password)
    << "checked even while not syncing";
  EXPECT_NO_THROW(w->stop_background_sync(password));
  EXPECT_FALSE(w->is_background_syncing());

  w->start_background_sync();
  crypto::secret_key other;
  crypto::public_key other_pub;
  crypto::generate_keys(other_pub, other);
  EXPECT_THROW(w->stop_background_sync(password, other), tools::error::invalid_spend_key);
  EXPECT_TRUE(w->is_background_syncing());
  EXPECT_THROW(w->stop_background_sync(orvik::wipeable_string("wrong")), tools::error::invalid_password);

  log_test::capture capture("wallet.vivero2:DEBUG");
  w->stop_background_sync(password, spend);
  EXPECT_FALSE(w->is_background_syncing());
  EXPECT_TRUE(capture.has("Setting spend secret key with the provided key"));
  EXPECT_TRUE(capture.has("Skipping processing background cache, background cache has not synced yet"));
  EXPECT_TRUE(capture.has("Background sync stopped"));
  EXPECT_EQ("a note", test_view::notes(*w)[crypto::hash{}]) << "the main wallet was reloaded";
  EXPECT_TRUE(w->keys_encrypted()) << "the keys are protected again";
  {
    tools::wallet_keys_unlocker unlock(*w, true, password);
    EXPECT_EQ(spend, w->get_account().get_keys().m_spend_secret_key);
  }
  EXPECT_NE(crypto::chacha_key{}, test_view::cache_key(*w));
}

// Keys kept enciphered in memory: forgetting and restoring the spend key must leave the
// flag telling the truth, or the next keys-file write stores a garbled spend key.
TEST_F(background_sync, reuse_type_round_trip_keeps_the_spend_key_whole)
{
  w->setup_background_sync(vivero2::BackgroundSyncReusePassword, password, boost::none);
  ASSERT_TRUE(w->keys_encrypted());
  crypto::secret_key spend;
  {
    tools::wallet_keys_unlocker unlock(*w, true, password);
    spend = w->get_account().get_keys().m_spend_secret_key;
  }
  w->start_background_sync();
  EXPECT_FALSE(w->keys_encrypted()) << "only the view key is left, in clear";
  w->store();
  log_test::capture capture("wallet.vivero2:DEBUG");
  w->stop_background_sync(password);
  EXPECT_TRUE(capture.has("Skipping processing background cache, background cache has not synced yet"));
  EXPECT_TRUE(w->keys_encrypted());
  {
    tools::wallet_keys_unlocker unlock(*w, true, password);
    EXPECT_EQ(spend, w->get_account().get_keys().m_spend_secret_key);
  }
  w->rewrite(base(), password);
  auto r = reopen();
  tools::wallet_keys_unlocker unlock(*r, true, password);
  EXPECT_EQ(spend, r->get_account().get_keys().m_spend_secret_key);
}

TEST_F(background_sync, full_log_holds_no_password_or_key)
{
  crypto::secret_key spend;
  {
    tools::wallet_keys_unlocker unlock(*w, true, password);
    spend = w->get_account().get_keys().m_spend_secret_key;
  }
  log_test::capture capture("*:TRACE");
  set_custom();
  w->start_background_sync();
  w->store();
  w->stop_background_sync(password);
  auto r = reopen();
  const std::string text = capture.text();
  ASSERT_NE(std::string::npos, text.find("Loading background cache")) << "the log was captured";
  for (const std::string& secret :
       {std::string("main wallet pass"), vector.password, custom_key(), background_cache_key(), vector.key1,
        orvik::to_hex::string(orvik::as_byte_span(spend))})
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}

TEST(background_sync_plain, wallet_without_files_needs_the_spend_key_to_stop)
{
  auto w = engine_test::make_engine();
  const orvik::wipeable_string password{"pw"};
  test_view::unattended(*w) = true; // keys stay in clear
  test_view::create(*w, "", password, false, &engine_test::shared_account());
  ASSERT_FALSE(w->keys_encrypted());
  w->setup_background_sync(vivero2::BackgroundSyncReusePassword, password, boost::none);
  const crypto::secret_key spend = w->get_account().get_keys().m_spend_secret_key;
  w->start_background_sync();
  EXPECT_THROW(w->stop_background_sync(password), tools::error::invalid_spend_key);
  EXPECT_TRUE(w->is_background_syncing());
  w->stop_background_sync(password, spend);
  EXPECT_FALSE(w->is_background_syncing());
  EXPECT_EQ(spend, w->get_account().get_keys().m_spend_secret_key);
}

TEST_F(background_sync, background_lock_is_held_and_seen_from_another_process)
{
  set_custom();
  EXPECT_EQ("locked", files_test::probe_lock(background_keys()));
  auto r = reopen();
  EXPECT_EQ("locked", files_test::probe_lock(background_keys()));
  r.reset();
  EXPECT_EQ("free", files_test::probe_lock(background_keys()));

  // Another program holding the background wallet: setup is refused, opening still works.
  files_test::lock_holder other(background_keys());
  w = engine_test::make_engine(zazorededa::TESTNET);
  log_test::capture capture("wallet.vivero2:ERROR");
  w->load(base(), password);
  EXPECT_TRUE(capture.has("Failed to process background cache on open: "));
  EXPECT_EQ("a note", test_view::notes(*w)[crypto::hash{}]);
  EXPECT_THROW(w->setup_background_sync(vivero2::BackgroundSyncOff, password, boost::none),
               tools::error::background_wallet_already_open);
  EXPECT_EQ(vivero2::BackgroundSyncCustomPassword, w->background_sync_type());
}

TEST_F(background_sync, deleted_background_files_are_restored_on_open)
{
  set_custom();
  w->store();
  w.reset();
  boost::filesystem::remove(background_keys());
  boost::filesystem::remove(background_cache());
  log_test::capture capture("wallet.vivero2:DEBUG");
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(base(), password);
  const std::string text = capture.text();
  const auto keys_at = text.find("Background keys file not found, restoring");
  const auto cache_at = text.find("Background cache not found, restoring");
  ASSERT_NE(std::string::npos, keys_at);
  ASSERT_NE(std::string::npos, cache_at);
  EXPECT_LT(keys_at, cache_at);
  EXPECT_EQ(std::string::npos, text.find("Loading background cache"));
  ASSERT_TRUE(boost::filesystem::exists(background_keys()));
  ASSERT_TRUE(boost::filesystem::exists(background_cache()));
  const std::string doc = files_test::script({"keys-doc", background_keys(), custom_key()});
  EXPECT_NE("", json_get(doc, "record.spend_public"));
  const std::string summary = cache_summary(background_cache(), background_cache_key());
  EXPECT_EQ("false", json_get(summary, "background_sync_data.first_refresh_done"));
  EXPECT_EQ("locked", files_test::probe_lock(background_keys()));

  // Opened again with both present: loaded, not merged before a background refresh.
  capture.clear();
  r.reset();
  r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(base(), password);
  EXPECT_TRUE(capture.has("Loading background cache"));
  EXPECT_TRUE(capture.has("Skipping processing background cache, background cache has not synced yet"));
}

// A background wallet opened from its own files under the background password.
TEST_F(background_sync, background_wallet_opens_with_the_background_password_only)
{
  set_custom();
  w.reset();
  auto b = engine_test::make_engine(zazorededa::TESTNET);
  b->load(background_cache(), background_password());
  EXPECT_TRUE(b->is_background_wallet());
  EXPECT_TRUE(b->is_background_syncing());
  EXPECT_EQ(crypto::null_skey, b->get_account().get_keys().m_spend_secret_key);
  const std::string before = slurp(background_cache());
  b->store();
  EXPECT_NE(before, slurp(background_cache()));
  EXPECT_NE("", json_get(cache_summary(background_cache(), background_cache_key()), "account_public_address"));
  EXPECT_EQ("Cannot save background wallet files to a different location",
            message_of<tools::error::wallet_internal_error>(
              [&] { b->store_to(dir.path + "/elsewhere", background_password()); }));
  EXPECT_EQ("Can't start background syncing from a background wallet (it is always background syncing)",
            message_of<tools::error::wallet_internal_error>([&] { b->start_background_sync(); }));

  // The main wallet still opens while the background wallet holds its files, without merging.
  auto m = engine_test::make_engine(zazorededa::TESTNET);
  log_test::capture capture("wallet.vivero2:ERROR");
  m->load(base(), password);
  EXPECT_TRUE(capture.has("Failed to process background cache on open: "));
}

// Merges that must stop before anything changes.
TEST_F(background_sync, merge_skips_and_order_refusal_change_nothing)
{
  w->setup_background_sync(vivero2::BackgroundSyncReusePassword, password, boost::none);
  auto& chain = test_view::chain(*w);
  if (chain.empty())
    chain.push_back(crypto::hash{});
  tools::background_sync_data_t record;
  w->reset_background_sync_data(record);
  EXPECT_EQ(chain.size(), record.start_height);
  EXPECT_EQ(50u, record.subaddress_lookahead_major);
  EXPECT_EQ(200u, record.subaddress_lookahead_minor);
  EXPECT_EQ(1u, record.refresh_type);

  log_test::capture capture("wallet.vivero2:DEBUG");
  w->process_background_cache(record, chain, 0);
  EXPECT_TRUE(capture.has("Skipping processing background cache, background cache has not synced yet"));
  EXPECT_FALSE(test_view::applying(*w));

  record.first_refresh_done = true;
  tools::hashchain shorter;
  w->process_background_cache(record, shorter, 0);
  EXPECT_TRUE(capture.has("Skipping processing background cache, synced height is higher than background cache"));

  struct settings_row
  {
    std::uint64_t from, major, minor;
    std::uint32_t type;
  };
  const settings_row mismatches[] = {{1, 50, 200, 1}, {0, 49, 200, 1}, {0, 50, 199, 1}, {0, 50, 200, 2}};
  for (const auto& m : mismatches)
  {
    capture.clear();
    tools::background_sync_data_t r = record;
    r.refresh_from_block_height = m.from;
    r.subaddress_lookahead_major = m.major;
    r.subaddress_lookahead_minor = m.minor;
    r.refresh_type = m.type;
    w->process_background_cache(r, chain, 0);
    EXPECT_TRUE(capture.has("Skipping processing background cache, background wallet sync settings did not match "
                            "main wallet's"));
    EXPECT_TRUE(capture.has("Wallet settings: , m_refresh_from_block_height: 0 vs " + std::to_string(m.from)));
  }

  tools::background_sync_data_t disordered = record;
  disordered.txs[crypto::hash{{1}}].sync_index = 0;
  disordered.txs[crypto::hash{{1}}].height = 20;
  disordered.txs[crypto::hash{{2}}].sync_index = 1;
  disordered.txs[crypto::hash{{2}}].height = 10;
  const auto before = chain.size();
  EXPECT_EQ("Unexpected background sync data order",
            message_of<tools::error::wallet_internal_error>([&] { w->process_background_cache(disordered, chain, 0); }));
  EXPECT_EQ(before, chain.size());
  EXPECT_FALSE(test_view::applying(*w));
}
} // namespace
