// Older wallet caches opened through the engine's own load, inside the encrypted envelope
// and without it, and written back in the current layout by the next store.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

#include "crypto/random.h"
#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "legacy_support.h"
#include "../support/log_support.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/legacy/legacy_readers.h"
#include "test_paths.h"

using test_view = tools::vivero2::test_view;
using namespace legacy_test;

namespace
{
crypto::secret_key scalar(unsigned char v)
{
  crypto::secret_key k;
  crypto::ec_scalar& s = k;
  std::memset(s.data, 0, sizeof(s.data));
  s.data[0] = static_cast<char>(v);
  return k;
}

std::string slurp(const std::string& file)
{
  std::string out;
  tools::vivero2::load_from_file(file, out);
  return out;
}

enum class cipher
{
  cache_key_chacha20,
  secret_keys_chacha20,
  secret_keys_chacha8,
  none
};

struct legacy_open : ::testing::Test
{
  files_test::temp_dir dir;
  const orvik::wipeable_string password{"legacy pass"};
  std::string base() const { return dir.path + "/w"; }

  // Creates the wallet of secret keys 1 and 2 (the one the fixtures belong to) and puts the
  // given fixture in place of its cache, sealed as asked.
  void plant(const std::string& name, archive_kind kind, cipher how)
  {
    auto w = engine_test::make_engine();
    zazorededa::account_public_address address;
    legacy_archive_fixture_address(address);
    test_view::create_from_keys(*w, base(), password, address, scalar(1), scalar(2));
    const std::string body = fixture(name, kind);
    std::string file = body;
    if (how != cipher::none)
    {
      tools::cache_file_data envelope;
      crypto::generate_random_bytes_thread_safe(sizeof(envelope.iv), reinterpret_cast<std::uint8_t*>(&envelope.iv));
      envelope.cache_data.resize(body.size());
      crypto::chacha_key key;
      if (how == cipher::cache_key_chacha20)
        key = test_view::cache_key(*w);
      else
      {
        tools::wallet_keys_unlocker unlock(*w, w->keys_encrypted(), password);
        ASSERT_TRUE(w->generate_chacha_key_from_secret_keys(key));
      }
      if (how == cipher::secret_keys_chacha8)
        crypto::chacha8(body.data(), body.size(), key, envelope.iv, &envelope.cache_data[0]);
      else
        crypto::chacha20(body.data(), body.size(), key, envelope.iv, &envelope.cache_data[0]);
      ASSERT_TRUE(tools::dump_cache_file_data(envelope, file));
    }
    std::ofstream(base(), std::ios::binary | std::ios::trunc) << file;
  }

  static void legacy_archive_fixture_address(zazorededa::account_public_address& a)
  {
    const std::string bytes = fixture("cache_v5", archive_kind::native);
    legacy_archive ar(bytes.data(), bytes.size(), archive_kind::native);
    tools::wallet_cache_record r;
    tools::legacy::read_wallet_cache(ar, r);
    a = r.m_account_public_address;
  }

  std::string summary(tools::vivero2& w)
  {
    const auto& key = test_view::cache_key(w);
    return files_test::run(std::string(TAVREL_PYTHON) + " " +
                           files_test::quote(test_paths::source_dir() + "/tests/functional/wallet/cache_reader.py") +
                           " --summary --cache " + files_test::quote(base()) + " --key " +
                           files_test::hex(std::string(reinterpret_cast<const char*>(key.data()), 32)));
  }
};

TEST_F(legacy_open, every_older_form_opens_and_the_next_store_writes_the_current_layout)
{
  struct row
  {
    archive_kind kind;
    cipher how;
    bool copies;
    bool unencrypted_warning;
  };
  const row rows[] = {
    {archive_kind::portable, cipher::cache_key_chacha20, false, false},
    {archive_kind::portable, cipher::secret_keys_chacha20, false, false},
    {archive_kind::portable, cipher::secret_keys_chacha8, false, false},
    {archive_kind::native, cipher::secret_keys_chacha8, true, false},
    {archive_kind::portable, cipher::none, false, true},
    {archive_kind::native, cipher::none, true, true},
  };
  int i = 0;
  for (const row& r : rows)
  {
    SCOPED_TRACE(i++);
    boost::filesystem::remove(base() + ".unportable");
    plant("cache_v31", r.kind, r.how);
    const std::string planted = slurp(base());
    log_test::capture log("wallet.vivero2:WARNING");
    auto w = engine_test::make_engine();
    ASSERT_NO_THROW(w->load(base(), password));
    EXPECT_EQ(test_view::transfers(*w).size(), 1u);
    EXPECT_EQ(test_view::attributes(*w).at("colour"), "green");
    EXPECT_EQ(test_view::labels(*w).at(0).at(1), "sub one");
    EXPECT_EQ(test_view::address_book(*w).at(0).m_description, "friend");
    EXPECT_EQ(boost::filesystem::exists(base() + ".unportable"), r.copies);
    if (r.copies)
    {
      EXPECT_EQ(slurp(base() + ".unportable"), planted);
    }
    EXPECT_EQ(log.has("Failed to open portable binary, trying unportable"), r.copies);
    EXPECT_EQ(log.has("The wallet cache was not encrypted"), r.unencrypted_warning);

    w->store();
    tools::cache_file_data envelope;
    ASSERT_TRUE(tools::parse_cache_file_data(slurp(base()), envelope));
    const std::string current = summary(*w);
    EXPECT_NE(current.find("\"version\": 2"), std::string::npos) << current;
    EXPECT_NE(current.find("636f6c6f7572"), std::string::npos) << "the attribute name, in hex";
    w.reset();
    auto again = engine_test::make_engine();
    ASSERT_NO_THROW(again->load(base(), password));
    EXPECT_EQ(test_view::transfers(*again).size(), 1u);
  }
}

TEST_F(legacy_open, a_cache_no_form_reads_fails_the_open)
{
  plant("cache_v31", archive_kind::portable, cipher::none);
  std::string bytes = slurp(base());
  bytes[3] = 'X'; // no archive header either way
  std::ofstream(base(), std::ios::binary | std::ios::trunc) << bytes;
  auto w = engine_test::make_engine();
  EXPECT_THROW(w->load(base(), password), tools::error::wallet_internal_error);
}

TEST_F(legacy_open, a_legacy_cache_of_another_wallet_is_refused)
{
  plant("cache_v31", archive_kind::portable, cipher::cache_key_chacha20);
  auto other = engine_test::make_engine();
  test_view::create(*other, dir.path + "/o", password);
  other.reset();
  boost::filesystem::copy_file(base(), dir.path + "/o", boost::filesystem::copy_options::overwrite_existing);
  auto w = engine_test::make_engine();
  EXPECT_THROW(w->load(dir.path + "/o", password), tools::error::wallet_files_doesnt_correspond);
}

} // namespace
