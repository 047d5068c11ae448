// The hash chain around the cache: the genesis id a new cache gets on open (recomputed by
// the independent script), the refusal of another network's genesis, and trimming below
// the highest checkpoint and the lowest owned output before every store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include <rapidjson/document.h>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "../support/test_view.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "test_paths.h"

using tools::vivero2;
using test_view = tools::vivero2::test_view;

namespace
{
// The reader script's summary of a cache, through a file: the summary of a cache with its
// 10000 subaddresses is too long for one argument.
struct decrypted_cache_summary
{
  char path[32] = "/tmp/tavrel-chain-json-XXXXXX";
  decrypted_cache_summary(const std::string& cache, const crypto::chacha_key& key)
  {
    const int fd = ::mkstemp(path);
    if (fd < 0)
      throw std::runtime_error("cannot make a scratch file");
    ::close(fd);
    const std::string key_hex = files_test::hex(std::string(reinterpret_cast<const char*>(key.data()), 32));
    files_test::run(std::string(TAVREL_PYTHON) + " " +
                    files_test::quote(test_paths::source_dir() + "/tests/functional/wallet/cache_reader.py") +
                    " --summary --cache " + files_test::quote(cache) + " --key " + key_hex + " > " +
                    files_test::quote(path));
  }
  ~decrypted_cache_summary() { std::remove(path); }
  decrypted_cache_summary(const decrypted_cache_summary&) = delete;
  decrypted_cache_summary& operator=(const decrypted_cache_summary&) = delete;

  std::string field(const std::string& dotted) const
  {
    return files_test::run(
      std::string(TAVREL_PYTHON) + " -c " +
      files_test::quote("import json,sys\nv=json.load(open(sys.argv[1]))\nfor p in sys.argv[2].split('.'):\n"
                        "    v=v[p] if not p.isdigit() else v[int(p)]\n"
                        "print(v if isinstance(v,str) else json.dumps(v))") +
      " " + files_test::quote(path) + " " + files_test::quote(dotted) + " 2>/dev/null");
  }
};

std::string summary_field(const std::string& cache, const crypto::chacha_key& key, const std::string& path)
{
  return decrypted_cache_summary(cache, key).field(path);
}

crypto::hash id(unsigned char b)
{
  crypto::hash h{};
  h.data[0] = static_cast<char>(b);
  return h;
}

struct cache_chain : ::testing::Test
{
  files_test::temp_dir dir;
  const orvik::wipeable_string password{"chain pass"};
  std::string base() const { return dir.path + "/w"; }

  std::unique_ptr<vivero2> make(zazorededa::network_type net)
  {
    auto w = engine_test::make_engine(net);
    test_view::create(*w, base(), password, false, &engine_test::shared_account());
    return w;
  }
  std::unique_ptr<vivero2> reopen(zazorededa::network_type net)
  {
    auto r = engine_test::make_engine(net);
    r->load(base(), password);
    return r;
  }
};

TEST_F(cache_chain, open_starts_the_chain_at_the_networks_genesis)
{
  const struct
  {
    zazorededa::network_type net;
    std::uint32_t nonce;
  } rows[] = {{zazorededa::MAINNET, config::GENESIS_NONCE},
              {zazorededa::TESTNET, config::testnet::GENESIS_NONCE},
              {zazorededa::STAGENET, config::stagenet::GENESIS_NONCE}};
  for (const auto& row : rows)
  {
    {
      auto w = make(row.net);
      w->store();
    }
    // One run of the script gives both fields.
    rapidjson::Document genesis;
    genesis.Parse(files_test::script({"genesis-id", config::GENESIS_TX, std::to_string(row.nonce)}).c_str());
    ASSERT_TRUE(genesis.IsObject() && genesis.HasMember("id") && genesis["id"].IsString() &&
                genesis.HasMember("reward") && genesis["reward"].IsUint64());
    const std::string want = genesis["id"].GetString();
    const std::string reward = std::to_string(genesis["reward"].GetUint64());
    ASSERT_EQ(64u, want.size());
    auto r = reopen(row.net);
    ASSERT_EQ(1u, r->blockchain().size());
    EXPECT_EQ(want, orvik::to_hex::string(orvik::as_byte_span(r->blockchain()[0])));
    EXPECT_EQ(want, orvik::to_hex::string(orvik::as_byte_span(r->blockchain().stored_genesis())));
    EXPECT_EQ(reward, std::to_string(r->get_last_block_reward()));
    r->store();
    const decrypted_cache_summary summary(base(), test_view::cache_key(*r));
    EXPECT_EQ("[\"" + want + "\"]", summary.field("blockchain.hashes"));
    EXPECT_EQ(reward, summary.field("last_block_reward"));
    r.reset();
    boost::filesystem::remove_all(dir.path);
    boost::filesystem::create_directories(dir.path);
  }
}

TEST_F(cache_chain, another_genesis_fails_the_open)
{
  {
    auto w = make(zazorededa::MAINNET);
    test_view::chain(*w).push_back(id(7));
    w->store();
  }
  auto r = engine_test::make_engine(zazorededa::MAINNET);
  log_test::capture capture("wallet.vivero2:ERROR");
  try
  {
    r->load(base(), password);
    FAIL();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Genesis block mismatch. You probably use wallet without testnet (or stagenet) flag with blockchain "
                 "from test (or stage) network or vice versa",
                 e.what());
  }
  EXPECT_TRUE(capture.has("genesis_hash != m_blockchain.genesis(). THROW EXCEPTION: error::wallet_internal_error"));
}

TEST_F(cache_chain, store_trims_below_the_checkpoint_and_the_lowest_output)
{
  auto w = make(zazorededa::MAINNET);
  auto& chain = test_view::chain(*w);
  for (unsigned char i = 0; i < 10; ++i)
    chain.push_back(id(i + 1));
  w->store();
  EXPECT_EQ("0", summary_field(base(), test_view::cache_key(*w), "blockchain.offset"))
    << "no checkpoint: nothing trimmed";

  ASSERT_TRUE(test_view::checkpoints(*w).add_checkpoint(6, std::string(64, 'a')));
  log_test::capture capture("wallet.vivero2:DEBUG");
  w->store();
  EXPECT_TRUE(capture.has("trimming to 5, offset 0"));
  EXPECT_EQ("5", summary_field(base(), test_view::cache_key(*w), "blockchain.offset"));
  EXPECT_EQ(10u, chain.size());

  tools::transfer_details td;
  td.m_block_height = 3;
  test_view::transfers(*w).push_back(td);
  w->store();
  EXPECT_EQ("5", summary_field(base(), test_view::cache_key(*w), "blockchain.offset"))
    << "trimmed ids do not come back";
  EXPECT_EQ(5u, chain.offset());
}
} // namespace
