// Wallet files: the name table, the keys-file locks as another process sees them, the
// armoured writer read back by base64, and permissions of new files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>

#include <boost/filesystem.hpp>

#include "common/system.h"
#include "../support/engine_support.h"
#include "../support/files_support.h"

namespace
{
struct name_case
{
  const char* given;
  const char* keys;
  const char* wallet;
  const char* mms;
};

TEST(engine_files, file_names_from_one_path)
{
  const name_case cases[] = {
    {"w", "w.keys", "w", "w.mms"},
    {"w.keys", "w.keys", "w", "w.keys.mms"},
    {"w.bin", "w.bin.keys", "w.bin", "w.bin.mms"},
    {"dir.keys/w", "dir.keys/w.keys", "dir.keys/w", "dir.keys/w.mms"},
    {"w.KEYS", "w.KEYS.keys", "w.KEYS", "w.KEYS.mms"},
    {"w.keys2", "w.keys2.keys", "w.keys2", "w.keys2.mms"},
    {"/tmp/a/b.keys", "/tmp/a/b.keys", "/tmp/a/b", "/tmp/a/b.keys.mms"},
  };
  auto w = engine_test::make_engine();
  for (const auto& c : cases)
  {
    EXPECT_TRUE(w->prepare_file_names(c.given));
    EXPECT_EQ(c.keys, w->get_keys_file()) << c.given;
    EXPECT_EQ(c.wallet, w->get_wallet_file()) << c.given;
    EXPECT_EQ(c.wallet, w->path()) << c.given;
  }
  EXPECT_EQ("w.background.keys", tools::vivero2::make_background_keys_file_name("w"));
  EXPECT_EQ("w.background", tools::vivero2::make_background_wallet_file_name("w"));
  EXPECT_FALSE(tools::vivero2::wallet_valid_path_format(""));
  EXPECT_TRUE(tools::vivero2::wallet_valid_path_format("x"));
}

TEST(engine_files, wallet_exists_counts_a_directory)
{
  files_test::temp_dir dir;
  boost::filesystem::create_directory(dir.path + "/w");
  bool keys = true, wallet = false;
  tools::vivero2::wallet_exists(dir.path + "/w", keys, wallet);
  EXPECT_FALSE(keys);
  EXPECT_TRUE(wallet);
}

TEST(engine_files, keys_file_lock_is_seen_from_another_process)
{
  files_test::temp_dir dir;
  auto w = engine_test::make_engine();
  EXPECT_FALSE(w->is_keys_file_locked());
  EXPECT_TRUE(w->lock_keys_file()) << "no files: nothing to lock";
  EXPECT_FALSE(w->is_keys_file_locked());

  w->prepare_file_names(dir.path + "/w");
  EXPECT_TRUE(w->lock_keys_file());
  EXPECT_TRUE(w->is_keys_file_locked());
  EXPECT_EQ("locked", files_test::probe_lock(w->get_keys_file()));
  EXPECT_FALSE(w->lock_keys_file()) << "second lock without unlock";
  EXPECT_TRUE(w->unlock_keys_file());
  EXPECT_EQ("free", files_test::probe_lock(w->get_keys_file()));
  EXPECT_FALSE(w->unlock_keys_file());
  EXPECT_TRUE(w->lock_keys_file());
  EXPECT_TRUE(w->is_keys_file_locked());
}

TEST(engine_files, lock_fails_when_another_process_holds_it)
{
  files_test::temp_dir dir;
  const std::string keys = dir.path + "/w.keys";
  files_test::lock_holder other(keys);
  auto w = engine_test::make_engine();
  w->prepare_file_names(dir.path + "/w");
  EXPECT_TRUE(w->lock_keys_file());
  EXPECT_FALSE(w->is_keys_file_locked());
  EXPECT_FALSE(w->lock_keys_file()) << "a failed lock object still counts";
  EXPECT_TRUE(w->unlock_keys_file());
}

TEST(engine_files, background_lock_on_missing_and_existing_files)
{
  files_test::temp_dir dir;
  auto w = engine_test::make_engine();
  const std::string name = dir.path + "/w.background.keys";
  EXPECT_TRUE(w->lock_background_keys_file(name));
  EXPECT_FALSE(w->is_background_keys_file_locked());
  EXPECT_FALSE(w->unlock_background_keys_file());
  std::ofstream(name) << "x";
  EXPECT_TRUE(w->lock_background_keys_file(name));
  EXPECT_TRUE(w->is_background_keys_file_locked());
  EXPECT_EQ("locked", files_test::probe_lock(name));
  EXPECT_TRUE(w->unlock_background_keys_file());
  EXPECT_EQ("free", files_test::probe_lock(name));
}

TEST(engine_files, ascii_export_is_pem_of_64_columns)
{
  files_test::temp_dir dir;
  auto w = engine_test::make_engine();
  w->m_export_format = tools::vivero2::Ascii;
  std::string bytes;
  for (int i = 0; i < 300; ++i)
    bytes.push_back(static_cast<char>(i * 37));
  const std::string file = dir.path + "/export";
  ASSERT_TRUE(w->save_to_file(file, bytes, false));
  std::ifstream in(file);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ("-----BEGIN PellarAsciiDataV1-----", first);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(64u, line.size());
  EXPECT_EQ(files_test::hex(bytes), files_test::script_field({"armour", file}, "hex"));
  std::string back;
  ASSERT_TRUE(tools::vivero2::load_from_file(file, back));
  EXPECT_EQ(bytes, back);

  const std::string text_file = dir.path + "/address.txt";
  ASSERT_TRUE(w->save_to_file(text_file, "plain text", true));
  std::string plain;
  ASSERT_TRUE(tools::vivero2::load_from_file(text_file, plain));
  EXPECT_EQ("plain text", plain);
}

TEST(engine_files, magic_inside_binary_without_a_block_fails_to_load)
{
  files_test::temp_dir dir;
  const std::string file = dir.path + "/b";
  std::ofstream(file, std::ios::binary) << std::string("\x01\x02PellarAsciiDataV1\x03", 20);
  std::string out;
  EXPECT_FALSE(tools::vivero2::load_from_file(file, out));
}

TEST(engine_files, size_limit_is_inclusive)
{
  files_test::temp_dir dir;
  const std::string file = dir.path + "/b";
  std::ofstream(file, std::ios::binary) << std::string(100, 'a');
  std::string out;
  EXPECT_TRUE(tools::vivero2::load_from_file(file, out, 100));
  EXPECT_FALSE(tools::vivero2::load_from_file(file, out, 99));
  EXPECT_FALSE(tools::vivero2::load_from_file(dir.path + "/missing", out));
  // A folder is a file that cannot be read, whatever its stream's end says.
  EXPECT_FALSE(tools::vivero2::load_from_file(dir.path, out, std::numeric_limits<std::size_t>::max()));
}

TEST(engine_files, new_files_are_owner_only_under_the_start_up_mask)
{
  files_test::temp_dir dir;
  const mode_t old = ::umask(077);
  auto w = engine_test::make_engine();
  const std::string file = dir.path + "/f";
  ASSERT_TRUE(w->save_to_file(file, "x", false));
  struct stat st;
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ::umask(old);
}
} // namespace
