// What every query of the chain store writes for a key it does not hold: the exception
// its contract names, or false with the caller's out-parameter left as it was, or an
// empty answer. One table, run on an empty store and on a store holding one block, so
// that a lookup handing back a default record for an absent key shows up as a failed row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixed_start_clock.h"
#include "store_test_support.h"
#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "mainnet_forks.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

// Keys the store under test does not hold, next to keys it does.
struct absent_keys
{
  crypto::hash block_hash{};
  crypto::hash tx_hash{};
  crypto::key_image image{};
  std::uint64_t height = 0;      // the chain height: one past the top
  std::uint64_t tx_id = 0;       // one past the last transaction id
  std::uint64_t amount = 0;      // an amount the store may hold outputs of
  std::uint64_t amount_index = 0; // one past that amount's last output
  std::uint64_t global_index = 0; // one past the last output
};

enum class outcome
{
  block_dne,
  tx_dne,
  output_dne,
  db_error,
  // The call answers "not there" and leaves its out-parameters as the caller set them;
  // the row's function says whether it did.
  not_there,
};

struct absent_case
{
  const char* op;
  outcome expected;
  std::function<bool(const DeradizeraRADI&, const absent_keys&)> call;
};

crypto::hash filled_hash(unsigned char b)
{
  crypto::hash h;
  std::memset(h.data, b, sizeof(h.data));
  return h;
}

const crypto::hash sentinel_hash = filled_hash(0x5a);
const std::uint64_t sentinel = 0x5a5a5a5a5a5a5a5aull;
const blobdata sentinel_blob = "caller's";

// "Nothing found": false and the blob out-parameter as it was.
bool false_and_blob_kept(bool answered, const blobdata& out) { return !answered && out == sentinel_blob; }

std::vector<absent_case> absent_cases()
{
  using DB = DeradizeraRADI;
  using K = absent_keys;
  return {
      // Blocks by hash.
      {"block_exists", outcome::not_there, [](const DB& db, const K& k) {
         std::uint64_t h = sentinel;
         return !db.block_exists(k.block_hash, &h) && h == sentinel && !db.block_exists(k.block_hash);
       }},
      {"get_block_blob", outcome::block_dne, [](const DB& db, const K& k) { return !db.get_block_blob(k.block_hash).empty(); }},
      {"get_block", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block(k.block_hash).timestamp != 0; }},
      {"get_block_height", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_height(k.block_hash) != 0; }},
      {"get_block_header", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_header(k.block_hash).timestamp != 0; }},
      // Blocks by height.
      {"get_block_blob_from_height", outcome::block_dne, [](const DB& db, const K& k) { return !db.get_block_blob_from_height(k.height).empty(); }},
      {"get_block_from_height", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_from_height(k.height).timestamp != 0; }},
      {"get_block_timestamp", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_timestamp(k.height) != 0; }},
      {"get_block_cumulative_rct_outputs", outcome::block_dne, [](const DB& db, const K& k) { return !db.get_block_cumulative_rct_outputs({k.height}).empty(); }},
      {"get_block_weight", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_weight(k.height) != 0; }},
      {"get_block_weights", outcome::db_error, [](const DB& db, const K& k) { return !db.get_block_weights(k.height, 1).empty(); }},
      {"get_block_cumulative_difficulty", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_cumulative_difficulty(k.height) != 0; }},
      {"get_block_difficulty", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_difficulty(k.height) != 0; }},
      {"get_block_already_generated_coins", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_already_generated_coins(k.height) != 0; }},
      {"get_block_tvrl_policy_counters", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_tvrl_policy_counters(k.height).original_mined != 0; }},
      {"get_block_long_term_weight", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_long_term_weight(k.height) != 0; }},
      {"get_long_term_block_weights", outcome::db_error, [](const DB& db, const K& k) { return !db.get_long_term_block_weights(k.height, 1).empty(); }},
      {"get_block_hash_from_height", outcome::block_dne, [](const DB& db, const K& k) { return db.get_block_hash_from_height(k.height) != crypto::hash{}; }},
      {"get_blocks_range", outcome::block_dne, [](const DB& db, const K& k) { return !db.get_blocks_range(k.height, k.height).empty(); }},
      {"get_hashes_range", outcome::block_dne, [](const DB& db, const K& k) { return !db.get_hashes_range(k.height, k.height).empty(); }},
      // From the chain height on there is nothing to send: true, and the caller's list as it was.
      {"get_blocks_from", outcome::not_there, [](const DB& db, const K& k) {
         std::vector<BlockchainDB::block_entry> blocks(1);
         blocks[0].first.first = sentinel_blob;
         return db.get_blocks_from(k.height, 1, 10, 10, 1 << 20, blocks, false, true, false) && blocks.size() == 1 &&
                blocks[0].first.first == sentinel_blob;
       }},
      {"for_blocks_range", outcome::not_there, [](const DB& db, const K& k) {
         int calls = 0;
         const bool walked = db.for_blocks_range(k.height, k.height, [&](std::uint64_t, const crypto::hash&, const block&) {
           ++calls;
           return true;
         });
         return walked && calls == 0;
       }},
      {"get_hard_fork_version", outcome::db_error, [](const DB& db, const K& k) { return db.get_hard_fork_version(k.height + 1) != 0; }},
      {"get_output_distribution", outcome::not_there, [](const DB& db, const K& k) {
         std::vector<std::uint64_t> d = {sentinel};
         std::uint64_t base = sentinel;
         return !db.get_output_distribution(0, k.height, 0, d, base) && base == sentinel;
       }},
      // Transactions by hash and id.
      {"tx_exists", outcome::not_there, [](const DB& db, const K& k) { return !db.tx_exists(k.tx_hash); }},
      {"tx_exists (id)", outcome::not_there, [](const DB& db, const K& k) {
         std::uint64_t id = sentinel;
         return !db.tx_exists(k.tx_hash, id) && id == sentinel;
       }},
      {"get_tx_unlock_time", outcome::tx_dne, [](const DB& db, const K& k) { return db.get_tx_unlock_time(k.tx_hash) != 0; }},
      {"get_tx", outcome::tx_dne, [](const DB& db, const K& k) { return db.get_tx(k.tx_hash).version != 0; }},
      {"get_pruned_tx", outcome::tx_dne, [](const DB& db, const K& k) { return db.get_pruned_tx(k.tx_hash).version != 0; }},
      {"get_tx (out)", outcome::not_there, [](const DB& db, const K& k) {
         transaction tx;
         tx.version = 7;
         tx.unlock_time = sentinel;
         return !db.get_tx(k.tx_hash, tx) && tx.version == 7 && tx.unlock_time == sentinel;
       }},
      {"get_pruned_tx (out)", outcome::not_there, [](const DB& db, const K& k) {
         transaction tx;
         tx.version = 7;
         tx.unlock_time = sentinel;
         return !db.get_pruned_tx(k.tx_hash, tx) && tx.version == 7 && tx.unlock_time == sentinel;
       }},
      {"get_tx_blob", outcome::not_there, [](const DB& db, const K& k) {
         blobdata bd = sentinel_blob;
         return false_and_blob_kept(db.get_tx_blob(k.tx_hash, bd), bd);
       }},
      {"get_pruned_tx_blob", outcome::not_there, [](const DB& db, const K& k) {
         blobdata bd = sentinel_blob;
         return false_and_blob_kept(db.get_pruned_tx_blob(k.tx_hash, bd), bd);
       }},
      {"get_pruned_tx_blobs_from", outcome::not_there, [](const DB& db, const K& k) {
         std::vector<blobdata> bd = {sentinel_blob};
         return !db.get_pruned_tx_blobs_from(k.tx_hash, 1, bd) && bd == std::vector<blobdata>{sentinel_blob};
       }},
      {"get_prunable_tx_blob", outcome::not_there, [](const DB& db, const K& k) {
         blobdata bd = sentinel_blob;
         return false_and_blob_kept(db.get_prunable_tx_blob(k.tx_hash, bd), bd);
       }},
      {"get_prunable_tx_hash", outcome::not_there, [](const DB& db, const K& k) {
         crypto::hash h = sentinel_hash;
         return !db.get_prunable_tx_hash(k.tx_hash, h) && h == sentinel_hash;
       }},
      {"get_tx_list", outcome::tx_dne, [](const DB& db, const K& k) { return !db.get_tx_list({k.tx_hash}).empty(); }},
      {"get_tx_block_height", outcome::tx_dne, [](const DB& db, const K& k) { return db.get_tx_block_height(k.tx_hash) != 0; }},
      // One empty list per id asked for: the answer stays aligned with the ids, and no
      // id is given another transaction's indices.
      {"get_tx_amount_output_indices", outcome::not_there, [](const DB& db, const K& k) {
         const auto lists = db.get_tx_amount_output_indices(k.tx_id, 2);
         return lists.size() == 2 && lists[0].empty() && lists[1].empty();
       }},
      // Outputs.
      {"get_output_key", outcome::output_dne, [](const DB& db, const K& k) { return db.get_output_key(k.amount, k.amount_index).height != 0; }},
      {"get_output_key (bulk)", outcome::output_dne, [](const DB& db, const K& k) {
         std::vector<output_data_t> out;
         const std::vector<std::uint64_t> amounts = {k.amount};
         db.get_output_key(orvik::span<const std::uint64_t>(amounts.data(), amounts.size()), {k.amount_index}, out);
         return !out.empty();
       }},
      {"get_output_key (bulk, partial)", outcome::not_there, [](const DB& db, const K& k) {
         std::vector<output_data_t> out;
         const std::vector<std::uint64_t> amounts = {k.amount};
         db.get_output_key(orvik::span<const std::uint64_t>(amounts.data(), amounts.size()), {k.amount_index}, out, true);
         return out.empty();
       }},
      {"get_output_tx_and_index_from_global", outcome::output_dne, [](const DB& db, const K& k) { return db.get_output_tx_and_index_from_global(k.global_index).first != crypto::hash{}; }},
      {"get_output_tx_and_index_from_global (bulk)", outcome::output_dne, [](const DB& db, const K& k) {
         std::vector<tx_out_index> out;
         db.get_output_tx_and_index_from_global(std::vector<std::uint64_t>{k.global_index}, out);
         return !out.empty();
       }},
      {"get_output_tx_and_index", outcome::output_dne, [](const DB& db, const K& k) { return db.get_output_tx_and_index(k.amount, k.amount_index).first != crypto::hash{}; }},
      {"get_output_tx_and_index (bulk)", outcome::output_dne, [](const DB& db, const K& k) {
         std::vector<tx_out_index> out;
         db.get_output_tx_and_index(k.amount, {k.amount_index}, out);
         return !out.empty();
       }},
      {"has_key_image", outcome::not_there, [](const DB& db, const K& k) { return !db.has_key_image(k.image); }},
      // Pool and alternative blocks.
      {"txpool_has_tx", outcome::not_there, [](const DB& db, const K& k) {
         return !db.txpool_has_tx(k.tx_hash, relay_category::all) && !db.txpool_has_tx(k.tx_hash, relay_category::public_txs);
       }},
      {"txpool_tx_matches_category", outcome::not_there, [](const DB& db, const K& k) { return !db.txpool_tx_matches_category(k.tx_hash, relay_category::all); }},
      {"get_txpool_tx_meta", outcome::not_there, [](const DB& db, const K& k) {
         txpool_tx_meta_t meta{};
         meta.weight = sentinel;
         return !db.get_txpool_tx_meta(k.tx_hash, meta) && meta.weight == sentinel;
       }},
      {"get_txpool_tx_blob", outcome::not_there, [](const DB& db, const K& k) {
         blobdata bd = sentinel_blob;
         blobdata bd_all = sentinel_blob;
         return false_and_blob_kept(db.get_txpool_tx_blob(k.tx_hash, bd, relay_category::public_txs), bd) &&
                false_and_blob_kept(db.get_txpool_tx_blob(k.tx_hash, bd_all, relay_category::all), bd_all);
       }},
      {"get_txpool_tx_blob (by value)", outcome::db_error, [](const DB& db, const K& k) { return !db.get_txpool_tx_blob(k.tx_hash, relay_category::all).empty(); }},
      {"get_alt_block", outcome::not_there, [](const DB& db, const K& k) {
         alt_block_data_t data{};
         data.height = sentinel;
         blobdata bd = sentinel_blob;
         // The interface leaves get_alt_block non-const.
         auto& writable = const_cast<DB&>(db);
         return !writable.get_alt_block(k.block_hash, &data, &bd) && data.height == sentinel && bd == sentinel_blob &&
                !writable.get_alt_block(k.block_hash, nullptr, nullptr);
       }},
  };
}

const char* outcome_name(outcome o)
{
  switch (o)
  {
  case outcome::block_dne: return "BLOCK_DNE";
  case outcome::tx_dne: return "TX_DNE";
  case outcome::output_dne: return "OUTPUT_DNE";
  case outcome::db_error: return "DB_ERROR";
  case outcome::not_there: return "a not-there answer";
  }
  return "?";
}

template <class E> bool raises(const absent_case& c, const DeradizeraRADI& db, const absent_keys& k, std::string& said)
{
  try
  {
    c.call(db, k);
    said = "returned normally";
    return false;
  }
  catch (const E&)
  {
    return true;
  }
  catch (const std::exception& e)
  {
    said = std::string("raised another class: ") + e.what();
    return false;
  }
}

// Runs every row in the calling thread's own reads (no write transaction is open).
void run_table(const DeradizeraRADI& db, const absent_keys& k, const char* store)
{
  for (const auto& c : absent_cases())
  {
    std::string said;
    bool ok = false;
    switch (c.expected)
    {
    case outcome::block_dne: ok = raises<BLOCK_DNE>(c, db, k, said); break;
    case outcome::tx_dne: ok = raises<TX_DNE>(c, db, k, said); break;
    case outcome::output_dne: ok = raises<OUTPUT_DNE>(c, db, k, said); break;
    case outcome::db_error: ok = raises<DB_ERROR>(c, db, k, said); break;
    case outcome::not_there:
      try
      {
        ok = c.call(db, k);
        said = "answered as if the key were there, or wrote its out-parameter";
      }
      catch (const std::exception& e)
      {
        said = std::string("raised: ") + e.what();
      }
      break;
    }
    EXPECT_TRUE(ok) << store << ": " << c.op << " should give " << outcome_name(c.expected) << " but " << said;
  }
}

// An in-memory store with the main network's fork schedule, closed when the test ends.
struct one_store
{
  store_test::temp_dir dir{true};
  std::unique_ptr<DeradizeraRADI> db{new DeradizeraRADI(true)};
  std::unique_ptr<test_chain::mainnet_forks> forks;

  one_store()
  {
    db->open(dir.path, STORE_OPEN_FAST);
    forks.reset(new test_chain::mainnet_forks(*db));
  }
  ~one_store()
  {
    forks.reset();
    db->close();
  }
};

} // namespace

TEST(chain_store_absent_keys, every_query_on_an_empty_store)
{
  one_store s;
  absent_keys k;
  k.block_hash = filled_hash(0x11);
  k.tx_hash = filled_hash(0x22);
  std::memset(k.image.data, 0x33, sizeof(k.image.data));
  ASSERT_EQ(0u, s.db->height());
  run_table(*s.db, k, "empty store");
}

TEST(chain_store_absent_keys, every_query_on_a_one_block_store)
{
  one_store s;
  test_chain::builder chain{store_test::test_clock()};
  const test_chain::built_block& g = chain.genesis();
  {
    db_wtxn_guard guard(s.db.get());
    test_chain::builder::add_to(*s.db, g);
  }
  ASSERT_EQ(1u, s.db->height());
  ASSERT_FALSE(g.blk.miner_tx.vout.empty());

  absent_keys k;
  k.block_hash = filled_hash(0x11);
  k.tx_hash = filled_hash(0x22);
  std::memset(k.image.data, 0x33, sizeof(k.image.data));
  k.height = 1;
  k.tx_id = 1;
  k.amount = g.blk.miner_tx.vout[0].amount;
  k.amount_index = s.db->get_num_outputs(k.amount);
  k.global_index = g.blk.miner_tx.vout.size();
  // The keys next to the absent ones are held: the rows test absence, not an empty table.
  ASSERT_GE(k.amount_index, 1u);
  ASSERT_TRUE(s.db->block_exists(g.hash));
  ASSERT_TRUE(s.db->tx_exists(get_transaction_hash(g.blk.miner_tx)));
  ASSERT_EQ(get_transaction_hash(g.blk.miner_tx), s.db->get_output_tx_and_index_from_global(k.global_index - 1).first);
  run_table(*s.db, k, "one-block store");

  // The same rows inside a read transaction the caller holds, where cursors are shared
  // between the rows and a lookup that misses must not read from where the last one stood.
  s.db->block_rtxn_start();
  run_table(*s.db, k, "one-block store, caller's read transaction");
  s.db->block_rtxn_stop();
}

// The writers that take a key: an absent one is refused, or the call does nothing, and in
// neither case does the store change.
TEST(chain_store_absent_keys, writers_given_a_key_the_store_does_not_hold)
{
  one_store s;
  test_chain::builder chain{store_test::test_clock()};
  {
    db_wtxn_guard guard(s.db.get());
    test_chain::builder::add_to(*s.db, chain.genesis());
  }
  const crypto::hash absent = filled_hash(0x22);
  crypto::key_image image;
  std::memset(image.data, 0x33, sizeof(image.data));
  const std::uint64_t txs_before = s.db->get_tx_count();

  db_wtxn_guard guard(s.db.get());
  EXPECT_THROW(s.db->remove_transaction_data(absent, transaction()), TX_DNE);
  EXPECT_THROW(s.db->remove_transaction(absent), TX_DNE);
  EXPECT_NO_THROW(s.db->remove_spent_key(image));
  EXPECT_NO_THROW(s.db->remove_txpool_tx(absent));
  EXPECT_THROW(s.db->update_txpool_tx(absent, txpool_tx_meta_t{}), DB_ERROR);
  EXPECT_THROW(s.db->remove_alt_block(absent), DB_ERROR);
  EXPECT_NO_THROW(s.db->prune_outputs(0x5a5a));
  guard.stop();

  EXPECT_EQ(1u, s.db->height());
  EXPECT_EQ(txs_before, s.db->get_tx_count());
  EXPECT_FALSE(s.db->has_key_image(image));
  EXPECT_EQ(0u, s.db->get_txpool_tx_count(relay_category::all));
  EXPECT_EQ(0u, s.db->get_alt_block_count());
}
