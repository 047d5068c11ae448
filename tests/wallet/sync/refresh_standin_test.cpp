// Refresh failures a real chain cannot produce: the test node behind the scripted stand-in,
// its "/getblocks.bin" replies passed through, and one of them made BUSY, cut short or
// altered. Each failure leaves nothing half-applied, and a later refresh against good
// replies ends where an uninterrupted one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "common/system.h"
#include "log_capture.h"
#include "../support/refresh_support.h"
#include "test_chain_builder.h"
#include "test_tx_builder.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

using namespace refresh_test;
using daemon_standin::scripted_reply;

namespace
{
const char* const blocks_path = "/getblocks.bin";

scripted_reply busy_reply()
{
  scripted_reply r;
  r.status_text = std::string("BUSY");
  return r;
}

std::uint64_t refresh_count_refresh_standin(tools::vivero2& w)
{
  std::uint64_t received = 0;
  bool money = false;
  w.refresh(true, 0, received, money);
  return received;
}

struct password_answer : tools::i_vivero2_callback
{
  boost::optional<orvik::wipeable_string> on_get_password(const char*) override
  {
    return orvik::wipeable_string("pw");
  }
};

// The retry lines of the driver, in order.
std::vector<std::string> retry_lines(const log_capture& log)
{
  std::vector<std::string> out;
  for (const std::string& l : log.lines())
    if (l.find("try_count=") != std::string::npos)
      out.push_back(l.substr(l.rfind('|') + 1));
  return out;
}

struct rig
{
  test_node node;
  node_behind_standin standin{node};
  password_answer answers;
  zazorededa::account_base account;
  std::unique_ptr<tools::vivero2> w;

  rig()
  {
    account.generate();
    w = wallet_on(standin.address(), &account.get_keys());
    w->callback(&answers);
  }
  // On a copy of a mined chain, the wallet on the account of the seed.
  rig(const char* chain, std::uint64_t seed) : node(chain)
  {
    const zazorededa::account_keys keys = test_chain::test_account::from_seed(seed).keys;
    account.create_from_keys(keys.m_account_address, keys.m_spend_secret_key, keys.m_view_secret_key);
    w = wallet_on(standin.address(), &account.get_keys());
    w->callback(&answers);
  }
  // The same account refreshed straight from the node, without faults.
  scanned_state uninterrupted()
  {
    auto clean = wallet_on(node.address(), &account.get_keys());
    clean->callback(&answers);
    refresh_count_refresh_standin(*clean);
    return state_of(*clean);
  }
};
} // namespace

TEST(refresh_standin, busy_four_times_fails_after_three_retries)
{
  rig r("five_ours", refresh_chains::short_chain_seed); // five blocks to the wallet
  r.standin.alter(blocks_path, [](std::size_t n, const std::string&) -> boost::optional<scripted_reply> {
    if (n < 4)
      return busy_reply();
    return boost::none;
  });
  const scanned_state before = state_of(*r.w);
  {
    log_capture log("wallet.vivero2:INFO");
    EXPECT_THROW(refresh_count_refresh_standin(*r.w), tools::error::daemon_busy);
    EXPECT_EQ(retry_lines(log),
              (std::vector<std::string>{"Another try pull_blocks (try_count=0)...",
                                        "Another try pull_blocks (try_count=1)...",
                                        "Another try pull_blocks (try_count=2)...", "pull_blocks failed, try_count=3"}));
    EXPECT_FALSE(log.has("Refresh done"));
  }
  EXPECT_EQ(r.standin.count(blocks_path), 4u);
  EXPECT_TRUE(state_of(*r.w) == before);

  // The fifth request is answered: the next refresh ends where one without faults does.
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 5u);
  EXPECT_EQ(chain_ids(*r.w), r.node.ids());
  EXPECT_TRUE(state_of(*r.w) == r.uninterrupted());
}

TEST(refresh_standin, busy_once_is_retried_and_the_refresh_succeeds)
{
  rig r("five_ours", refresh_chains::short_chain_seed); // five blocks to the wallet
  r.standin.alter(blocks_path, [](std::size_t n, const std::string&) -> boost::optional<scripted_reply> {
    if (n == 0)
      return busy_reply();
    return boost::none;
  });
  log_capture log("wallet.vivero2:INFO");
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 5u);
  EXPECT_EQ(retry_lines(log), (std::vector<std::string>{"Another try pull_blocks (try_count=0)..."}));
  EXPECT_TRUE(log.has("Refresh done, blocks received: 5"));
  EXPECT_EQ(chain_ids(*r.w), r.node.ids());
  EXPECT_TRUE(state_of(*r.w) == r.uninterrupted());
}

TEST(refresh_standin, a_truncated_reply_is_retried)
{
  rig r("seven_ours", refresh_chains::short_chain_seed); // seven blocks to the wallet
  r.standin.alter(blocks_path, [](std::size_t n, const std::string& real) -> boost::optional<scripted_reply> {
    if (n != 0)
      return boost::none;
    scripted_reply cut = raw_reply(real);
    cut.truncate_at = real.size() / 2;
    return cut;
  });
  log_capture log("wallet.vivero2:INFO");
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 7u);
  EXPECT_EQ(retry_lines(log), (std::vector<std::string>{"Another try pull_blocks (try_count=0)..."}));
  EXPECT_EQ(chain_ids(*r.w), r.node.ids());
  EXPECT_TRUE(state_of(*r.w) == r.uninterrupted());
}

TEST(refresh_standin, a_batch_split_at_its_first_block_is_refused_and_detaches_nothing)
{
  rig r("six_ours", refresh_chains::short_chain_seed); // six blocks to the wallet
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 6u);
  r.node.mine(3, address_of(*r.w));
  const std::vector<crypto::hash> ids = r.node.ids();

  // The node answers from the wallet's top (height 6); the reply claims it starts one
  // lower, so its first block differs from the wallet's id at that height.
  r.standin.alter(blocks_path, [](std::size_t, const std::string& real) -> boost::optional<scripted_reply> {
    return raw_reply(edit_blocks_reply(real, [](zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response& res) {
      if (res.start_height > 0)
        --res.start_height;
    }));
  });
  const scanned_state before = state_of(*r.w);
  {
    log_capture log("wallet.vivero2:INFO");
    try
    {
      refresh_count_refresh_standin(*r.w);
      ADD_FAILURE() << "the refresh passed";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_EQ(std::string(e.what()), "wrong daemon response: split starts from the first block in response " +
                                         hex_of(ids[6]) + " (height 5), local block id at this height: " +
                                         hex_of(ids[5]));
    }
    EXPECT_EQ(retry_lines(log).size(), 4u);
    EXPECT_TRUE(log.has("pull_blocks failed, try_count=3"));
  }
  EXPECT_TRUE(state_of(*r.w) == before);

  r.standin.alter(blocks_path, nullptr);
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 3u);
  EXPECT_EQ(chain_ids(*r.w), r.node.ids());
  EXPECT_TRUE(state_of(*r.w) == r.uninterrupted());
}

TEST(refresh_standin, a_block_with_a_short_index_list_records_nothing_of_that_block)
{
  // A block whose miner transaction pays the wallet and whose second transaction, a
  // payment to the wallet too, comes with one output index too few.
  rig r("short_index_start", refresh_chains::short_chain_seed); // eighty-two blocks to them
  const test_chain::test_account theirs = test_chain::test_account::from_seed(993);
  const std::string their_address = get_account_address_as_str(zazorededa::MAINNET, false, theirs.address());
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 82u);

  test_chain::tx_builder txs;
  const std::size_t them = txs.add_account(theirs);
  for (std::uint64_t h = 0; h < r.node.height(); ++h)
  {
    const test_node::full_block fb = r.node.block_at(h);
    test_chain::built_block b;
    b.blk = fb.block;
    b.height = h;
    b.hash = fb.id;
    for (const auto& tx : fb.txes)
      b.txs.emplace_back(tx, zazorededa::tx_to_blob(tx));
    txs.process_block(b);
  }
  const auto inputs = txs.spendable(them, txs.chain_height(), test_chain::tx_builder::kind::ringct);
  ASSERT_GE(inputs.size(), 1u);
  const auto payment = txs.build_rct({inputs[0]}, {{r.account.get_keys().m_account_address, inputs[0]->amount / 2}},
                                     20000000);
  zazorededa::COMMAND_RPC_SEND_RAW_TX::request req;
  req.tx_as_hex = orvik::to_hex::string(orvik::span<const std::uint8_t>(
    reinterpret_cast<const std::uint8_t*>(payment.blob.data()), payment.blob.size()));
  zazorededa::COMMAND_RPC_SEND_RAW_TX::response res;
  ASSERT_TRUE(r.node.json("/sendrawtransaction", req, res));
  ASSERT_EQ(res.status, "OK") << res.reason;
  r.node.mine(1, address_of(*r.w));
  r.node.mine(1, their_address);
  const std::uint64_t bad_height = 83; // heights 1 to 82 are the first coinbases

  r.standin.alter(blocks_path, [bad_height](std::size_t, const std::string& real) -> boost::optional<scripted_reply> {
    return raw_reply(edit_blocks_reply(real, [bad_height](zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response& res) {
      if (bad_height < res.start_height || bad_height - res.start_height >= res.output_indices.size())
        return;
      auto& lists = res.output_indices[bad_height - res.start_height].indices;
      if (lists.size() > 1 && !lists[1].indices.empty())
        lists[1].indices.pop_back();
    }));
  });
  const scanned_state before = state_of(*r.w);
  {
    log_capture log("wallet.vivero2:INFO");
    try
    {
      refresh_count_refresh_standin(*r.w);
      ADD_FAILURE() << "the refresh passed";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_NE(std::string(e.what()).find(" not match with daemon response size="), std::string::npos) << e.what();
    }
    EXPECT_TRUE(log.has("pull_blocks failed, try_count=3"));
  }
  // Nothing of the block: no output, no payment, its id not in the chain.
  EXPECT_TRUE(state_of(*r.w) == before);
  EXPECT_EQ(r.w->blockchain().size(), bad_height);
  for (const auto& td : test_view::transfers(*r.w))
    EXPECT_LT(td.m_block_height, bad_height);

  r.standin.alter(blocks_path, nullptr);
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 2u);
  EXPECT_EQ(chain_ids(*r.w), r.node.ids());
  const scanned_state clean = r.uninterrupted();
  EXPECT_TRUE(state_of(*r.w) == clean);
  std::size_t at_bad = 0;
  for (const auto& td : test_view::transfers(*r.w))
    at_bad += td.m_block_height == bad_height;
  EXPECT_GE(at_bad, 2u); // the coinbase and the payment
}

namespace {
// Batches of 20 blocks: the reply keeps the node's height, so the wallet asks on.
void serve_in_batches_of_20(node_behind_standin& standin)
{
  standin.alter(blocks_path, [](std::size_t, const std::string& real) -> boost::optional<scripted_reply> {
    return raw_reply(edit_blocks_reply(real, [](zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::response& res) {
      if (res.blocks.size() > 20)
      {
        res.blocks.resize(20);
        res.output_indices.resize(20);
      }
    }));
  });
}
} // namespace

TEST(refresh_standin, the_next_batch_is_asked_for_while_the_previous_one_is_scanned)
{
  // A pool of one thread downloads only when the scan waits: nothing to see there.
  ASSERT_GE(tools::get_max_concurrency(), 2u) << "the compute pool has one thread: this check needs two";
  rig r("sixty_ours", refresh_chains::batches_seed); // sixty blocks to the wallet
  serve_in_batches_of_20(r.standin);

  // While the first block of the second batch is scanned, the third request must come.
  struct holder : password_answer
  {
    node_behind_standin* standin = nullptr;
    std::uint64_t hold_at = 0;
    bool seen_while_held = false;
    void on_new_block(std::uint64_t height, const zazorededa::block&) override
    {
      if (height != hold_at)
        return;
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < end && standin->count(blocks_path) < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen_while_held = standin->count(blocks_path) >= 3;
    }
  } hold;
  hold.standin = &r.standin;
  // The first batch starts at the genesis block: heights 0 to 19; the second at 19.
  hold.hold_at = 20;
  r.w->callback(&hold);
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 60u);
  EXPECT_TRUE(hold.seen_while_held);
  EXPECT_GE(r.standin.count(blocks_path), 4u);
  EXPECT_EQ(chain_ids(*r.w), r.node.ids());
}

TEST(refresh_standin, a_stop_request_ends_the_refresh_at_the_next_batch)
{
  rig r("sixty_ours", refresh_chains::batches_seed); // sixty blocks to the wallet
  serve_in_batches_of_20(r.standin);
  // Another thread's stop request, made while the second batch is scanned.
  struct stopper : password_answer
  {
    tools::vivero2* w = nullptr;
    void on_new_block(std::uint64_t height, const zazorededa::block&) override
    {
      if (height == 25)
        std::thread([this]() { w->stop(); }).join();
    }
  } stop;
  stop.w = r.w.get();
  r.w->callback(&stop);
  const std::vector<crypto::hash> ids = r.node.ids();
  // The batch in scan is finished; the one downloaded beside it is dropped unscanned.
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 38u);
  const std::vector<crypto::hash> held = chain_ids(*r.w);
  ASSERT_EQ(held.size(), 39u);
  EXPECT_TRUE(std::equal(held.begin(), held.end(), ids.begin()));

  // The next refresh goes on from there.
  r.w->callback(&r.answers);
  EXPECT_EQ(refresh_count_refresh_standin(*r.w), 22u);
  EXPECT_EQ(chain_ids(*r.w), ids);
}

TEST(refresh_standin, offline_asks_nothing)
{
  rig r;
  r.node.mine(3, address_of(*r.w));
  r.w->set_offline(true);
  std::uint64_t received = 7;
  bool money = true;
  r.w->refresh(true, 0, received, money);
  EXPECT_EQ(received, 0u);
  EXPECT_FALSE(money);
  EXPECT_EQ(r.standin.count(blocks_path), 0u);
  EXPECT_EQ(r.w->blockchain().size(), 1u);
}
