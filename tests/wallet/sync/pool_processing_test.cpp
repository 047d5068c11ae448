// Collected pool transactions handed to the transaction processing: the two generations
// of remembered ids, bounded at 5000, and what a remembered id saves.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../support/engine_support.h"
#include "manual_chain_clock.h"
#include "../support/test_view.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using test_view = tools::vivero2::test_view;
using pool_txs_t = std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>>;

TEST(pool_processing, remembered_ids_in_two_generations)
{
  auto w = engine_test::make_engine();
  tools::vivero2::test_view::create(*w, "", "pw");
  test_chain::builder b(std::make_shared<manual_chain_clock>());
  const zazorededa::transaction tx = b.make_v2_tx(1, 2, 2);
  // Ids stand for distinct pool transactions; the body is the same throughout.
  pool_txs_t txs;
  for (std::uint32_t i = 0; i < 5002; ++i)
  {
    crypto::hash id{};
    std::memcpy(id.data, &i, sizeof(i));
    id.data[31] = 1;
    txs.emplace_back(tx, id, false);
  }
  const pool_txs_t first(txs.begin(), txs.begin() + 5001);
  w->process_pool_state(first);
  auto& seen = test_view::seen_pool_txids(*w);
  EXPECT_TRUE(seen[0].empty());
  EXPECT_EQ(5001u, seen[1].size());
  w->process_pool_state(pool_txs_t(txs.begin() + 5001, txs.end()));
  EXPECT_EQ(1u, seen[0].size());
  EXPECT_EQ(1u, seen[0].count(std::get<1>(txs[5001])));
  EXPECT_EQ(5001u, seen[1].size());

  // A remembered id is not taken up again; a forgotten one is.
  const std::unordered_set<crypto::hash> none;
  EXPECT_FALSE(w->accept_pool_tx_for_processing(std::get<1>(txs[0]), none));
  EXPECT_FALSE(w->accept_pool_tx_for_processing(std::get<1>(txs[5001]), none));
  seen[1].clear();
  EXPECT_TRUE(w->accept_pool_tx_for_processing(std::get<1>(txs[0]), none));
}
