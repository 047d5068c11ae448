// Cache files written from our records and read by the independent Python reader: a new
// wallet's record with its full subaddress table, and the same record in older versions.
#include <gtest/gtest.h>

#include <stdio.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "crypto/random.h"
#include "device/device.hpp"
#include "orvik/hex.h"
#include "wallet/files/wallet_cache_record.h"
#include "zazorededa_basic/account.h"
#include "wallet_file_samples.h"
#include "test_paths.h"

namespace
{
constexpr std::uint32_t LOOKAHEAD_MAJOR = 50;
constexpr std::uint32_t LOOKAHEAD_MINOR = 200;

std::string hex_of(const void* p, std::size_t n)
{
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
  {
    const unsigned char c = static_cast<const unsigned char*>(p)[i];
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

std::string run(const std::string& cmd, int& status)
{
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (!p)
  {
    status = -1;
    return out;
  }
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
    out.append(buf, n);
  status = ::pclose(p);
  return out;
}

struct new_wallet
{
  zazorededa::account_base account;
  tools::wallet_cache_record record;
  crypto::hash genesis{};
};

// What a freshly created wallet holds: the genesis id, its address, the primary
// account's label and the subaddress table filled to the lookahead.
void make_new_wallet(new_wallet& w)
{
  w.account.generate();
  const zazorededa::account_keys& keys = w.account.get_keys();
  crypto::generate_random_bytes_thread_safe(sizeof(w.genesis), reinterpret_cast<std::uint8_t*>(&w.genesis));
  w.record.m_blockchain.push_back(w.genesis);
  w.record.m_account_public_address = keys.m_account_address;
  hw::device& dev = hw::get_device("default");
  for (std::uint32_t major = 0; major < LOOKAHEAD_MAJOR; ++major)
  {
    const auto spend_keys = dev.get_subaddress_spend_public_keys(keys, major, 0, LOOKAHEAD_MINOR);
    ASSERT_EQ(spend_keys.size(), LOOKAHEAD_MINOR);
    for (std::uint32_t minor = 0; minor < LOOKAHEAD_MINOR; ++minor)
      w.record.m_subaddresses.emplace(spend_keys[minor], zazorededa::subaddress_index{major, minor});
  }
  w.record.m_subaddress_labels = {{"Primary account"}};
  w.record.m_account_tags.second = {""};
  crypto::generate_random_bytes_thread_safe(32, reinterpret_cast<std::uint8_t*>(&w.record.m_rpc_client_secret_key));
}

// The envelope around the ChaCha20 text of the record under key, with a fresh IV.
std::string encrypt(const std::string& plain, const crypto::chacha_key& key)
{
  tools::cache_file_data envelope;
  crypto::generate_random_bytes_thread_safe(sizeof(envelope.iv), reinterpret_cast<std::uint8_t*>(&envelope.iv));
  envelope.cache_data.resize(plain.size());
  crypto::chacha20(plain.data(), plain.size(), key, envelope.iv, &envelope.cache_data[0]);
  std::string out;
  EXPECT_TRUE(tools::dump_cache_file_data(envelope, out));
  return out;
}

class cache_file_reader : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/tavrel-cache-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }

  std::string write_cache(const std::string& plain, crypto::chacha_key& key)
  {
    crypto::generate_random_bytes_thread_safe(sizeof(key), reinterpret_cast<std::uint8_t*>(key.data()));
    const std::string cache_path = m_dir + "/wallet";
    std::ofstream(cache_path, std::ios::binary) << encrypt(plain, key);
    return cache_path;
  }

  std::string reader(const std::string& cache_path, const crypto::chacha_key& key, const std::string& rest)
  {
    return std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/functional/wallet/cache_reader.py") +
           " --cache " + cache_path + " --key " + hex_of(key.data(), 32) + " " + rest + " 2>&1";
  }

  // Writes the cache and what the reader must find, runs it, returns its output.
  std::string read_back(const new_wallet& w, const std::string& plain, int version, bool new_wallet_shape, int& status)
  {
    crypto::chacha_key key;
    const std::string cache_path = write_cache(plain, key);
    const zazorededa::account_keys& keys = w.account.get_keys();
    const std::string expect_path = m_dir + "/expect.json";
    std::ofstream(expect_path) << "{\"version\": " << version << ", \"new_wallet\": " << (new_wallet_shape ? "true" : "false")
                               << ", \"spend_public\": \"" << hex_of(&keys.m_account_address.m_spend_public_key, 32)
                               << "\", \"view_public\": \"" << hex_of(&keys.m_account_address.m_view_public_key, 32)
                               << "\", \"view_secret\": \"" << hex_of(&keys.m_view_secret_key, 32)
                               << "\", \"genesis\": \"" << hex_of(&w.genesis, 32) << "\", \"lookahead\": ["
                               << LOOKAHEAD_MAJOR << ", " << LOOKAHEAD_MINOR << "], \"labels\": [[\"Primary account\"]]}";
    return run(reader(cache_path, key, "--expect " + expect_path), status);
  }

  std::string m_dir;
};

TEST_F(cache_file_reader, new_wallet_cache_with_ten_thousand_subaddresses)
{
  new_wallet w;
  make_new_wallet(w);
  ASSERT_EQ(w.record.m_subaddresses.size(), 10000u);
  std::string plain;
  ASSERT_TRUE(tools::dump_wallet_cache(w.record, plain));
  int status = 0;
  const std::string out = read_back(w, plain, 2, true, status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out, "ok version 2, 10000 subaddresses\n");
}

TEST_F(cache_file_reader, older_versions_and_a_stray_subaddress_key)
{
  new_wallet w;
  make_new_wallet(w);
  std::string plain;
  ASSERT_TRUE(tools::dump_wallet_cache(w.record, plain));
  std::string sync;
  ASSERT_TRUE(serialization::dump_binary(w.record.m_background_sync_data, sync));
  for (int version : {1, 0})
  {
    // Drop what the older version lacks: the sync state, then the refresh flag.
    std::string older = plain.substr(0, plain.size() - sync.size() - (version == 0 ? 1 : 0));
    older[19] = static_cast<char>(version);
    tools::wallet_cache_record ours;
    ASSERT_TRUE(tools::parse_wallet_cache(older, ours));
    int status = 0;
    const std::string out = read_back(w, older, version, false, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "ok version " + std::to_string(version) + ", 10000 subaddresses\n");
  }

  // A subaddress key that does not follow from the account is caught.
  new_wallet tampered;
  make_new_wallet(tampered);
  auto it = tampered.record.m_subaddresses.begin();
  const zazorededa::subaddress_index index = it->second;
  tampered.record.m_subaddresses.erase(it);
  crypto::public_key stray;
  crypto::secret_key unused;
  crypto::generate_keys(stray, unused);
  tampered.record.m_subaddresses.emplace(stray, index);
  ASSERT_TRUE(tools::dump_wallet_cache(tampered.record, plain));
  int status = 0;
  const std::string out = read_back(tampered, plain, 2, true, status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("FAIL subaddress table differs"), std::string::npos) << out;
}
// Every kind of entry, each field set, parsed by the script's own layout.
TEST_F(cache_file_reader, every_entry_kind_parses_independently)
{
  const tools::wallet_cache_record r = wallet_file_samples::sample_cache();
  std::string plain;
  ASSERT_TRUE(tools::dump_wallet_cache(r, plain));
  crypto::chacha_key key;
  const std::string path = write_cache(plain, key);
  int status = 0;
  const std::string out = run(reader(path, key, "--summary"), status);
  ASSERT_EQ(status, 0) << out;
  const tools::transfer_details& td = r.m_transfers[0];
  const std::string expected[] = {
    "\"version\": 2",
    "\"description\": \"6c616e646c6f7264\"",              // "landlord"
    "\"subaddr_index\": [3, 7]",
    "\"global_output_index\": " + std::to_string(td.m_global_output_index),
    "\"amount\": " + std::to_string(td.m_amount),
    "\"offset\": 0",
    "\"lookahead_major\": 50",
    "\"lookahead_minor\": 200",
    "\"refresh_type\": 2",
    "\"refresh_from_block_height\": 900",
    "\"start_height\": 1250",
    "\"fee\": 4000",
    "\"subaddr_indices\": [0, 4, 200]",
    "\"state\": 1",
    "\"last_block_reward\": 17592186044415",
    "\"rpc_client_secret_key\": \"" + hex_of(&r.m_rpc_client_secret_key, 32) + "\"",
    "\"has_ever_refreshed_from_node\": true",
    "\"double_spend_seen\": true",
    "\"output_indices\": [99, 100]",
    "\"uses\": [[1500, \"" + hex_of(&td.m_uses[0].second, 32) + "\"]]",
  };
  for (const std::string& e : expected)
    EXPECT_NE(out.find(e), std::string::npos) << e << "\n" << out;
  // The same record cut by one byte is refused by the script too.
  const std::string cut_path = write_cache(plain.substr(0, plain.size() - 1), key);
  const std::string cut = run(reader(cut_path, key, "--summary"), status);
  EXPECT_NE(status, 0);
  EXPECT_NE(cut.find("FAIL malformed"), std::string::npos) << cut;
}
} // namespace
