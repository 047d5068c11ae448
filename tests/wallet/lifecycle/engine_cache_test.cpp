// The cache file: stores in place and moves, opening, refusals, and password changes,
// with the cache decrypted by the independent reader.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <type_traits>

#include <boost/filesystem.hpp>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "test_paths.h"

using test_view = tools::vivero2::test_view;

namespace
{
std::string cache_key_hex(tools::vivero2& w)
{
  return files_test::hex(std::string(reinterpret_cast<const char*>(test_view::cache_key(w).data()), 32));
}

std::string cache_summary(const std::string& file, const std::string& key_hex)
{
  return files_test::run(std::string(TAVREL_PYTHON) + " " +
                         files_test::quote(test_paths::source_dir() + "/tests/functional/wallet/cache_reader.py") +
                         " --summary --cache " + files_test::quote(file) + " --key " + key_hex);
}

// Through a file: a summary with 10000 subaddresses is too long for one argument.
std::string field(const std::string& json, const std::string& name)
{
  char tmpl[] = "/tmp/tavrel-cache-summary-XXXXXX";
  const int fd = ::mkstemp(tmpl);
  if (fd < 0)
    return "";
  ::close(fd);
  std::ofstream(tmpl) << json;
  const std::string out = files_test::run(
    std::string(TAVREL_PYTHON) + " -c " +
    files_test::quote("import json,sys; v=json.load(open(sys.argv[1]))[sys.argv[2]]; print(json.dumps(v))") + " " +
    files_test::quote(tmpl) + " " + files_test::quote(name));
  std::remove(tmpl);
  return out;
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

struct cache_file : ::testing::Test
{
  files_test::temp_dir dir;
  const orvik::wipeable_string password{"cache pass"};
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  std::string base() const { return dir.path + "/w"; }
  void SetUp() override
  {
    test_view::create(*w, base(), password, false, &engine_test::shared_account());
    test_view::attributes(*w)["k"] = "v";
    test_view::notes(*w)[crypto::hash{}] = "a note";
    w->store();
  }
  std::unique_ptr<tools::vivero2> open(const std::string& name, const orvik::wipeable_string& pw)
  {
    auto r = engine_test::make_engine();
    r->load(name, pw);
    return r;
  }
  std::string expected_address() const
  {
    const auto& a = test_view::account(*w).get_keys().m_account_address;
    return "[\"" + hex_key(a.m_spend_public_key) + "\", \"" + hex_key(a.m_view_public_key) + "\"]";
  }
};

TEST(cache_file_plain, engine_without_files_cannot_resave)
{
  auto w = engine_test::make_engine();
  EXPECT_NO_THROW(w->store());
  try
  {
    w->store_to("", orvik::wipeable_string());
    FAIL();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Cannot resave wallet to current file since wallet was not loaded from file to begin with", e.what());
  }
}

TEST_F(cache_file, reader_decrypts_the_stored_cache)
{
  const std::string summary = cache_summary(base(), cache_key_hex(*w));
  EXPECT_EQ("2", field(summary, "version"));
  EXPECT_EQ(expected_address(), field(summary, "account_public_address"));
  EXPECT_EQ("[[\"6b\", \"76\"]]", field(summary, "attributes")) << "the reader prints bytes as hex";
  EXPECT_FALSE(boost::filesystem::exists(base() + ".new"));
}

// The engine's own cache serializer: the body it writes starts with the record's magic and
// reads back into another engine; a body cut short is refused and leaves that engine as it was.
TEST_F(cache_file, body_written_by_the_engine_reads_into_another)
{
  std::string body;
  {
    binary_archive<true> ar(body);
    ASSERT_TRUE(w->do_serialize_object(ar));
  }
  ASSERT_GT(body.size(), tools::WALLET_CACHE_MAGIC_SIZE);
  EXPECT_EQ(std::string(tools::WALLET_CACHE_MAGIC), body.substr(0, tools::WALLET_CACHE_MAGIC_SIZE));

  auto other = engine_test::make_engine();
  {
    const std::string half = body.substr(0, body.size() / 2);
    binary_archive<false> ar(half);
    EXPECT_FALSE(other->do_serialize_object(ar));
    EXPECT_EQ(0u, test_view::attributes(*other).count("k"));
  }
  binary_archive<false> ar(body);
  ASSERT_TRUE(other->do_serialize_object(ar));
  EXPECT_EQ(0u, ar.bytes_left());
  EXPECT_EQ("v", test_view::attributes(*other)["k"]);
  EXPECT_EQ("a note", test_view::notes(*other)[crypto::hash{}]);
}

TEST_F(cache_file, two_stores_differ_in_bytes_not_in_body)
{
  const std::string first = slurp(base());
  const std::string first_summary = cache_summary(base(), cache_key_hex(*w));
  w->store();
  EXPECT_NE(first, slurp(base()));
  EXPECT_EQ(first_summary, cache_summary(base(), cache_key_hex(*w)));
}

TEST_F(cache_file, opens_again_with_what_it_stored)
{
  w.reset();
  auto r = open(base(), password);
  EXPECT_EQ(1u, test_view::attributes(*r).count("k"));
  EXPECT_EQ("a note", test_view::notes(*r)[crypto::hash{}]);
  EXPECT_TRUE(r->is_keys_file_locked());
  EXPECT_EQ("locked", files_test::probe_lock(r->get_keys_file()));
  EXPECT_TRUE(r->keys_encrypted());
  EXPECT_EQ(0u, r->unlock_scope_count());
  auto second = engine_test::make_engine();
  try
  {
    second->load(base(), password);
    FAIL();
  }
  // Its own class, still an internal error: the shell tells this case from a cache it cannot read.
  catch (const tools::error::keys_file_in_use& e)
  {
    EXPECT_EQ("internal error: \"" + base() + ".keys\" is opened by another wallet program", e.what());
    static_assert(std::is_base_of<tools::error::wallet_internal_error, tools::error::keys_file_in_use>::value,
                  "callers that catch internal errors still catch it");
  }
}

TEST_F(cache_file, missing_cache_opens_with_an_empty_chain)
{
  w.reset();
  boost::filesystem::remove(base());
  log_test::capture capture("wallet.vivero2:WARNING");
  auto r = open(base(), password);
  EXPECT_TRUE(capture.has("wallet cache missing: " + base() + ", starting with empty blockchain"));
  EXPECT_TRUE(test_view::attributes(*r).empty());
}

TEST_F(cache_file, cache_that_cannot_be_looked_at_fails_the_open)
{
  w.reset();
  const std::string before = slurp(base());
  boost::filesystem::remove(base());
  boost::filesystem::create_symlink(base(), base()); // stat gives ELOOP, not "does not exist"
  auto r = engine_test::make_engine();
  EXPECT_THROW(r->load(base(), password), tools::error::file_read_error);
}

TEST_F(cache_file, unreadable_cache_fails_instead_of_passing_as_empty)
{
  w.reset();
  std::ofstream(base(), std::ios::binary | std::ios::trunc) << std::string(40, 'x');
  auto r = engine_test::make_engine();
  EXPECT_THROW(r->load(base(), password), tools::error::wallet_internal_error);
}

TEST_F(cache_file, cache_of_another_wallet_is_refused)
{
  w.reset();
  {
    auto other = engine_test::make_engine();
    test_view::create(*other, dir.path + "/o", password);
    other->store();
  }
  boost::filesystem::copy_file(dir.path + "/o", base(), boost::filesystem::copy_options::overwrite_existing);
  auto r = engine_test::make_engine();
  EXPECT_THROW(r->load(base(), password), tools::error::wallet_files_doesnt_correspond);
}

TEST_F(cache_file, move_writes_every_new_file_before_removing_old_ones)
{
  const std::string target = dir.path + "/deeper/still/moved";
  w->store_to(target, password);
  EXPECT_EQ(target, w->get_wallet_file());
  EXPECT_TRUE(boost::filesystem::exists(target));
  EXPECT_TRUE(boost::filesystem::exists(target + ".keys"));
  EXPECT_TRUE(boost::filesystem::exists(target + ".address.txt"));
  EXPECT_EQ(test_view::account(*w).get_public_address_str(zazorededa::MAINNET), slurp(target + ".address.txt"));
  EXPECT_FALSE(boost::filesystem::exists(base()));
  EXPECT_FALSE(boost::filesystem::exists(base() + ".keys"));
  EXPECT_FALSE(boost::filesystem::exists(base() + ".address.txt"));
  EXPECT_EQ("locked", files_test::probe_lock(target + ".keys"));
  w.reset();
  auto r = open(target, password);
  EXPECT_EQ(1u, test_view::attributes(*r).count("k"));
}

TEST_F(cache_file, store_to_the_same_file_by_another_spelling_is_a_plain_store)
{
  const std::string spelled = dir.path + "/./w";
  const std::string keys_before = slurp(base() + ".keys");
  w->store_to(spelled, password);
  EXPECT_EQ(keys_before, slurp(base() + ".keys")) << "the keys file is written only when forced";
  EXPECT_EQ(base(), w->get_wallet_file());
}

TEST_F(cache_file, password_change_refuses_the_old_and_reads_under_the_new)
{
  const orvik::wipeable_string new_password("new pass");
  EXPECT_THROW(w->change_password(base(), orvik::wipeable_string("wrong"), new_password), tools::error::invalid_password);
  w->change_password(base(), password, new_password);
  EXPECT_FALSE(boost::filesystem::exists(base() + ".new"));
  const std::string summary = cache_summary(base(), cache_key_hex(*w));
  EXPECT_EQ(expected_address(), field(summary, "account_public_address"));
  w.reset();
  auto refused = engine_test::make_engine();
  EXPECT_THROW(refused->load(base(), password), tools::error::invalid_password);
  refused.reset();
  auto r = open(base(), new_password);
  EXPECT_EQ("a note", test_view::notes(*r)[crypto::hash{}]);
}

TEST_F(cache_file, password_change_with_no_file_changes_only_memory)
{
  const std::string keys_before = slurp(base() + ".keys");
  const std::string cache_before = slurp(base());
  w->change_password("", password, orvik::wipeable_string("mem"));
  EXPECT_EQ(keys_before, slurp(base() + ".keys"));
  EXPECT_EQ(cache_before, slurp(base()));
  EXPECT_NO_THROW(w->verify_password_with_cached_key(orvik::wipeable_string("mem")));
}

TEST_F(cache_file, open_takes_the_new_cache_a_stopped_password_change_left)
{
  // The state a crash between the keys file's rename and the cache's rename leaves.
  const std::string old_cache = slurp(base());
  const orvik::wipeable_string new_password("after crash");
  w->change_password(base(), password, new_password);
  boost::filesystem::copy_file(base(), base() + ".new");
  std::ofstream(base(), std::ios::binary | std::ios::trunc) << old_cache;
  w.reset();
  auto r = open(base(), new_password);
  EXPECT_EQ("a note", test_view::notes(*r)[crypto::hash{}]);
  EXPECT_FALSE(boost::filesystem::exists(base() + ".new"));
}
} // namespace

namespace
{
TEST_F(cache_file, reader_derives_the_ten_thousand_subaddress_keys_again)
{
  const auto& keys = test_view::account(*w).get_keys();
  const std::string expect_file = dir.path + "/expect.json";
  std::ofstream(expect_file) << "{\"version\": 2, \"spend_public\": \"" << hex_key(keys.m_account_address.m_spend_public_key)
                             << "\", \"view_public\": \"" << hex_key(keys.m_account_address.m_view_public_key)
                             << "\", \"view_secret\": \"" << orvik::to_hex::string(orvik::as_byte_span(keys.m_view_secret_key))
                             << "\", \"lookahead\": [50, 200], \"labels\": [[\"Primary account\"]]}";
  const std::string out = files_test::run(
    std::string(TAVREL_PYTHON) + " " +
    files_test::quote(test_paths::source_dir() + "/tests/functional/wallet/cache_reader.py") + " --cache " +
    files_test::quote(base()) + " --key " + cache_key_hex(*w) + " --expect " + files_test::quote(expect_file));
  EXPECT_EQ("ok version 2, 10000 subaddresses", out);
}
} // namespace

namespace
{
TEST_F(cache_file, opening_another_wallet_locks_that_wallet_s_keys_file)
{
  {
    auto other = engine_test::make_engine();
    test_view::create(*other, dir.path + "/o", password);
    other->store();
  }
  w.reset();
  auto r = open(base(), password);
  r->load(dir.path + "/o", password);
  EXPECT_EQ("locked", files_test::probe_lock(dir.path + "/o.keys"));
  EXPECT_EQ("free", files_test::probe_lock(base() + ".keys"));
}
} // namespace
