// The pool's read-only queries over stored records of every relay method.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

namespace {

struct stored
{
  transaction tx;
  crypto::hash id;
  blobdata blob;
};

class pool_queries : public ::testing::Test
{
protected:
  pool_env env;
  test_chain::builder txs{env.clock, 31};
  std::map<relay_method, stored> by_method;

  void SetUp() override
  {
    env.open();
    const relay_method methods[] = {relay_method::not_relayed, relay_method::local,    relay_method::forwarded,
                                    relay_method::embargoed,   relay_method::broadcast, relay_method::in_block};
    std::uint8_t n = 1;
    for (const relay_method m : methods)
    {
      stored s{v2_spending(txs, {key_image_of(n)}), {}, {}};
      s.blob = tx_to_blob(s.tx);
      s.id = get_transaction_hash(s.tx);
      env.store_record(s.id, s.blob, make_meta(1000 + n, 5000 * n, env.clock->wall_seconds() - n, m));
      by_method[m] = s;
      ++n;
    }
    env.reopen();
  }
};

TEST_F(pool_queries, counts_ids_and_backlog_by_category)
{
  tx_memory_pool& p = env.pool();
  EXPECT_EQ(6u, p.get_transactions_count(true));
  EXPECT_EQ(2u, p.get_transactions_count(false));
  std::vector<crypto::hash> pub, all;
  p.get_transaction_hashes(pub, false);
  p.get_transaction_hashes(all, true);
  EXPECT_EQ(2u, pub.size());
  EXPECT_EQ(6u, all.size());
  for (const auto& id : pub)
    EXPECT_TRUE(id == by_method[relay_method::broadcast].id || id == by_method[relay_method::in_block].id);

  std::vector<tx_backlog_entry> backlog;
  p.get_transaction_backlog(backlog, true);
  ASSERT_EQ(6u, backlog.size());
  for (const auto& e : backlog)
  {
    EXPECT_EQ(5000 * (e.weight - 1000), e.fee);
    EXPECT_EQ(e.weight - 1000, e.time_in_pool);
  }
  // A receive time in the future (the clock set back) counts as no time at all.
  env.clock->set_wall_us((env.clock->wall_seconds() - 100) * 1000000ull);
  backlog.clear();
  p.get_transaction_backlog(backlog, true);
  for (const auto& e : backlog)
    EXPECT_EQ(0u, e.time_in_pool);
}

TEST_F(pool_queries, single_transactions_by_category)
{
  tx_memory_pool& p = env.pool();
  const stored& local = by_method[relay_method::local];
  blobdata blob;
  EXPECT_FALSE(p.get_transaction(local.id, blob, relay_category::public_txs));
  EXPECT_TRUE(p.get_transaction(local.id, blob, relay_category::all));
  EXPECT_EQ(local.blob, blob);
  EXPECT_FALSE(p.have_tx(local.id, relay_category::public_txs));
  EXPECT_TRUE(p.have_tx(local.id, relay_category::relayable));
  EXPECT_FALSE(p.have_tx(by_method[relay_method::not_relayed].id, relay_category::relayable));
  EXPECT_FALSE(p.get_transaction(id_of(9), blob, relay_category::all));

  std::vector<transaction> parsed;
  p.get_transactions(parsed, false);
  ASSERT_EQ(2u, parsed.size());
  for (const auto& tx : parsed)
  {
    EXPECT_TRUE(tx.cached_hash_valid);
    EXPECT_EQ(get_transaction_hash(tx), tx.cached_hash);
  }
}

TEST_F(pool_queries, key_images_count_only_public_spenders)
{
  std::vector<bool> spent;
  const std::vector<crypto::key_image> asked = {key_image_of(4), key_image_of(5), key_image_of(6), key_image_of(77)};
  // 4: embargoed, 5: broadcast, 6: in block, 77: nobody
  EXPECT_TRUE(env.pool().check_for_key_images(asked, spent));
  EXPECT_EQ((std::vector<bool>{false, true, true, false}), spent);
}

TEST_F(pool_queries, complement_sends_only_public_transactions)
{
  std::vector<blobdata> blobs;
  EXPECT_TRUE(env.pool().get_complement({}, blobs));
  EXPECT_EQ(2u, blobs.size());
  blobs.clear();
  EXPECT_TRUE(env.pool().get_complement({by_method[relay_method::broadcast].id, id_of(3)}, blobs));
  EXPECT_EQ(std::vector<blobdata>{by_method[relay_method::in_block].blob}, blobs);
}

TEST_F(pool_queries, printed_dump)
{
  const std::string short_dump = env.pool().print_pool(true);
  EXPECT_EQ(std::string::npos, short_dump.find('{'));  // no JSON in the short form
  std::size_t lines = 0, dashes = 0;
  std::istringstream in(short_dump);
  for (std::string l; std::getline(in, l);)
  {
    ++lines;
    if (l.rfind("blob_size: ", 0) == 0)
      dashes += l == "blob_size: -";
  }
  EXPECT_EQ(6u * 11u, lines);
  EXPECT_EQ(6u, dashes);
  const stored& local = by_method[relay_method::local];
  EXPECT_NE(std::string::npos, short_dump.find("is_localT\n"));
  EXPECT_NE(std::string::npos, short_dump.find("kept_by_block: T\n"));
  EXPECT_NE(std::string::npos, short_dump.find("fee: 0.00010000\n"));
  const std::string long_dump = env.pool().print_pool(false);
  EXPECT_NE(std::string::npos, long_dump.find("blob_size: " + std::to_string(local.blob.size()) + "\n"));
  EXPECT_NE(std::string::npos, long_dump.find("\"version\": 2"));
}

TEST(pool_queries_damaged, a_damaged_blob_is_skipped_and_named)
{
  pool_env env;
  env.open();
  const crypto::hash id = id_of(0x42);
  // Written after start-up, so init does not remove it.
  env.store_record(id, "\x02\x01\x02", make_meta(10, 10, 1, relay_method::broadcast));
  log_capture logs("txpool:ERROR");
  std::vector<transaction> parsed;
  env.pool().get_transactions(parsed, true);
  EXPECT_TRUE(parsed.empty());
  const std::string dump = env.pool().print_pool(false);
  EXPECT_EQ("id: <4200000000000000000000000000000000000000000000000000000000000000>\n", dump);
  EXPECT_EQ(2u, logs.count("txpool|ERROR|Failed to parse tx from txpool"));
}

} // namespace
