// The refresh driver and the block pipeline against the real test node: coinbases mined to
// the wallet, real reorganisations by branches on an older parent, the reorganisation
// depth limit, and the pipelined refresh at the process's concurrency limit compared with
// a sequential reference that fetches each block by height and processes each
// transaction without precomputed data.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/system.h"
#include "log_capture.h"
#include "../cosign/multisig_rescan_support.h"
#include "../support/refresh_support.h"
#include "test_chain_builder.h"
#include "test_tx_builder.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

using namespace refresh_test;

namespace
{
// The suite runs once per concurrency limit; the limit must be set before the compute
// pool is first used.
const bool concurrency_set = []() {
  if (const char* n = std::getenv("TAVREL_REFRESH_CONCURRENCY"))
    tools::set_max_concurrency(unsigned(std::strtoul(n, nullptr, 10)));
  return true;
}();

struct event_log : tools::i_vivero2_callback
{
  std::vector<std::uint64_t> new_blocks;
  std::vector<std::string> received;
  std::vector<std::string> spent;
  std::vector<std::vector<std::uint64_t>> reorgs;

  void on_new_block(std::uint64_t height, const zazorededa::block&) override { new_blocks.push_back(height); }
  // The shell's answer when the scan needs the spend key.
  boost::optional<orvik::wipeable_string> on_get_password(const char*) override
  {
    return orvik::wipeable_string("pw");
  }
  void on_reorg(std::uint64_t height, std::uint64_t blocks, std::uint64_t transfers) override
  {
    reorgs.push_back({height, blocks, transfers});
  }
  void on_money_received(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction&,
                         std::uint64_t amount, std::uint64_t burnt, const zazorededa::subaddress_index& index,
                         bool is_change, std::uint64_t unlock_time) override
  {
    received.push_back(std::to_string(height) + " " + hex_of(txid) + " " + std::to_string(amount) + " " +
                       std::to_string(burnt) + " " + std::to_string(index.major) + "/" + std::to_string(index.minor) +
                       " " + std::to_string(is_change) + " " + std::to_string(unlock_time));
  }
  void on_money_spent(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction&,
                      std::uint64_t amount, const zazorededa::transaction&,
                      const zazorededa::subaddress_index& index) override
  {
    spent.push_back(std::to_string(height) + " " + hex_of(txid) + " " + std::to_string(amount) + " " +
                    std::to_string(index.major) + "/" + std::to_string(index.minor));
  }
};

std::uint64_t refresh_count(tools::vivero2& w)
{
  std::uint64_t received = 0;
  bool money = false;
  w.refresh(true, 0, received, money);
  return received;
}

// Coinbase outputs the wallet holds per block height.
std::map<std::uint64_t, std::size_t> outputs_by_height(tools::vivero2& w)
{
  std::map<std::uint64_t, std::size_t> out;
  for (const auto& td : test_view::transfers(w))
    ++out[td.m_block_height];
  return out;
}

// A function, not a global: the network settings are not ready during static set-up.
std::string elsewhere()
{
  return get_account_address_as_str(zazorededa::MAINNET, false,
                                    test_chain::test_account::from_seed(refresh_chains::elsewhere_seed).address());
}
} // namespace

TEST(refresh_node, eighty_coinbases_received_and_the_chain_equals_the_node)
{
  // Eighty blocks mined to the wallet's account.
  test_node node("eighty_coinbases");
  const test_chain::test_account ours = test_chain::test_account::from_seed(refresh_chains::eighty_seed);
  auto w = wallet_on(node.address(), &ours.keys);
  event_log events;
  w->callback(&events);

  std::uint64_t received = 0;
  bool money = false;
  w->refresh(true, 0, received, money);
  EXPECT_EQ(received, 80u);
  EXPECT_TRUE(money);
  const std::vector<crypto::hash> ids = node.ids();
  ASSERT_EQ(ids.size(), 81u);
  EXPECT_EQ(chain_ids(*w), ids);
  const auto by_height = outputs_by_height(*w);
  ASSERT_EQ(by_height.size(), 80u);
  EXPECT_EQ(by_height.begin()->first, 1u);
  EXPECT_EQ(by_height.rbegin()->first, 80u);
  ASSERT_EQ(events.new_blocks.size(), 80u);
  for (std::uint64_t h = 1; h <= 80; ++h)
    EXPECT_EQ(events.new_blocks[h - 1], h);
  EXPECT_EQ(events.received.size(), test_view::transfers(*w).size());

  // Nothing new: no block, no money, the same chain.
  w->refresh(true, 0, received, money);
  EXPECT_EQ(received, 0u);
  EXPECT_FALSE(money);
  EXPECT_EQ(chain_ids(*w), ids);
}

TEST(refresh_node, a_branch_three_below_the_top_detaches_and_is_scanned)
{
  // Two blocks elsewhere, then five to the wallet's account.
  test_node node("two_elsewhere_five_ours");
  const test_chain::test_account ours = test_chain::test_account::from_seed(refresh_chains::branch_seed);
  auto w = wallet_on(node.address(), &ours.keys);
  event_log events;
  w->callback(&events);
  EXPECT_EQ(refresh_count(*w), 7u);
  const std::vector<crypto::hash> before = node.ids();
  ASSERT_EQ(before.size(), 8u);
  EXPECT_EQ(outputs_by_height(*w).size(), 5u);

  // Six blocks elsewhere on the block three below the top: heights 5 to 7 leave the chain.
  node.mine(6, elsewhere(), before[4]);
  EXPECT_EQ(node.height(), 11u);
  events.new_blocks.clear();
  const std::uint64_t received = refresh_count(*w);
  ASSERT_EQ(events.reorgs.size(), 1u);
  EXPECT_EQ(events.reorgs[0], (std::vector<std::uint64_t>{5, 3, 3}));
  // Heights 5 to 7 are scanned again without counting; 8 to 10 are new.
  EXPECT_EQ(received, 3u);
  EXPECT_EQ(events.new_blocks, (std::vector<std::uint64_t>{5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(chain_ids(*w), node.ids());
  const auto by_height = outputs_by_height(*w);
  ASSERT_EQ(by_height.size(), 2u);
  EXPECT_EQ(by_height.rbegin()->first, 4u);

  // Popping three and mining four elsewhere does the same again.
  node.pop(3);
  node.mine(4, elsewhere());
  events.reorgs.clear();
  EXPECT_EQ(refresh_count(*w), 1u);
  ASSERT_EQ(events.reorgs.size(), 1u);
  EXPECT_EQ(events.reorgs[0], (std::vector<std::uint64_t>{8, 3, 0}));
  EXPECT_EQ(chain_ids(*w), node.ids());
}

TEST(refresh_node, a_reorganisation_deeper_than_allowed_fails_and_detaches_nothing)
{
  struct depth_case
  {
    std::uint64_t limit;
    bool passes;
  };
  for (const depth_case c : {depth_case{2, false}, depth_case{3, true}})
  {
    SCOPED_TRACE(c.limit);
    test_node node("two_elsewhere_five_ours");
    const test_chain::test_account ours = test_chain::test_account::from_seed(refresh_chains::branch_seed);
    auto w = wallet_on(node.address(), &ours.keys);
    EXPECT_EQ(refresh_count(*w), 7u);
    const std::vector<crypto::hash> before = node.ids();
    const scanned_state state_before = state_of(*w);
    node.mine(6, elsewhere(), before[4]);

    w->m_max_reorg_depth = c.limit;
    if (c.passes)
    {
      EXPECT_EQ(refresh_count(*w), 3u);
      EXPECT_EQ(chain_ids(*w), node.ids());
    }
    else
    {
      log_capture log("wallet.vivero2:INFO");
      try
      {
        refresh_count(*w);
        ADD_FAILURE() << "the refresh passed";
      }
      catch (const tools::error::reorg_depth_error& e)
      {
        EXPECT_EQ(std::string(e.what()), "reorg exceeds maximum allowed depth, use 'set max-reorg-depth N' to allow "
                                         "it, reorg depth: 3");
      }
      // Not retried, and nothing of the wallet changed.
      EXPECT_FALSE(log.has("Another try pull_blocks"));
      EXPECT_TRUE(state_of(*w) == state_before);
      EXPECT_EQ(chain_ids(*w), before);
    }
  }
}

namespace
{
// The sequential reference: a fresh engine on the same keys walks the node's chain one
// block at a time by height, processing each transaction with nothing precomputed.
void scan_one_by_one(test_node& node, tools::vivero2& ref)
{
  const std::uint64_t top = node.height();
  tools::hashchain& chain = test_view::chain(ref);
  for (std::uint64_t h = 1; h < top; ++h)
  {
    const test_node::full_block b = node.block_at(h);
    const tools::vivero2::tx_cache_data nothing;
    ref.process_new_transaction(zazorededa::get_transaction_hash(b.block.miner_tx), b.block.miner_tx, b.indices[0], h,
                                b.block.major_version, b.block.timestamp, true, false, false, nothing);
    for (std::size_t k = 0; k < b.txes.size(); ++k)
      ref.process_new_transaction(b.block.tx_hashes[k], b.txes[k], b.indices[k + 1], h, b.block.major_version,
                                  b.block.timestamp, false, false, false, nothing);
    chain.push_back(b.id);
    if (ref.callback())
      ref.callback()->on_new_block(h, b.block);
  }
}

// The test builder follows the node's chain so that it can sign spends over it.
void follow(test_node& node, test_chain::tx_builder& txs)
{
  const std::uint64_t top = node.height();
  for (std::uint64_t h = txs.chain_height(); h < top; ++h)
  {
    const test_node::full_block fb = node.block_at(h);
    test_chain::built_block b;
    b.blk = fb.block;
    b.height = h;
    b.hash = fb.id;
    for (const auto& tx : fb.txes)
      b.txs.emplace_back(tx, zazorededa::tx_to_blob(tx));
    txs.process_block(b);
  }
}

void send(test_node& node, const test_chain::signed_transaction& tx)
{
  zazorededa::COMMAND_RPC_SEND_RAW_TX::request req;
  req.tx_as_hex = orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(tx.blob.data()), tx.blob.size()));
  zazorededa::COMMAND_RPC_SEND_RAW_TX::response res;
  ASSERT_TRUE(node.json("/sendrawtransaction", req, res));
  ASSERT_EQ(res.status, "OK") << res.reason;
}

// Two parties on the node's chain: ours spends to them (change back), they pay us, and ours
// spends once more; each step signed over the chain as the node has it then.
struct two_party_spends
{
  test_chain::tx_builder txs;
  const test_chain::test_account& ours;
  const test_chain::test_account& theirs;
  std::size_t us, them;
  static constexpr std::uint64_t fee = 20000000;

  two_party_spends(const test_chain::test_account& o, const test_chain::test_account& t)
    : ours(o), theirs(t), us(txs.add_account(o)), them(txs.add_account(t))
  {
  }
  // A spend of ours and a payment of theirs to us, in the pool together.
  void spend_and_pay(test_node& node)
  {
    follow(node, txs);
    const auto our_inputs = txs.spendable(us, txs.chain_height(), test_chain::tx_builder::kind::ringct);
    const auto their_inputs = txs.spendable(them, txs.chain_height(), test_chain::tx_builder::kind::ringct);
    ASSERT_GE(our_inputs.size(), 2u);
    ASSERT_GE(their_inputs.size(), 1u);
    send(node, txs.build_rct({our_inputs[0]}, {{theirs.address(), our_inputs[0]->amount / 3}}, fee));
    send(node, txs.build_rct({their_inputs[0]}, {{ours.address(), their_inputs[0]->amount / 4}}, fee));
  }
  // Another spend of ours.
  void spend_again(test_node& node)
  {
    follow(node, txs);
    const auto more = txs.spendable(us, txs.chain_height(), test_chain::tx_builder::kind::ringct);
    ASSERT_GE(more.size(), 1u);
    send(node, txs.build_rct({more[0]}, {{theirs.address(), more[0]->amount / 5}}, fee));
  }
};
} // namespace

// A receipt that creates subaddresses widens the table the later blocks of the same batch
// are matched against: a wallet scanning them in one batch finds what one refreshing
// after every block finds.
TEST(refresh_node, a_receipt_widening_the_subaddress_table_counts_for_the_rest_of_its_batch)
{
  // Seventy-five blocks to them.
  test_node node("seventy_five_theirs");
  const test_chain::test_account ours = test_chain::test_account::from_seed(41);
  const test_chain::test_account theirs = test_chain::test_account::from_seed(42);
  const std::string their_address = get_account_address_as_str(zazorededa::MAINNET, false, theirs.address());

  auto w = wallet_on(node.address(), &ours.keys);
  test_chain::tx_builder txs;
  const std::size_t them = txs.add_account(theirs);
  follow(node, txs);
  const auto inputs = txs.spendable(them, txs.chain_height(), test_chain::tx_builder::kind::ringct);
  ASSERT_GE(inputs.size(), 1u);
  const std::uint64_t fee = 20000000;
  // (0,349) is beyond the reach of a new wallet and within it once (0,150) is created.
  const zazorededa::subaddress_index near{0, 150}, far{0, 349};
  send(node, txs.build_rct({inputs[0]}, {{w->get_subaddress(near), inputs[0]->amount / 3, true}}, fee));
  node.mine(1, their_address);
  follow(node, txs);
  const auto more = txs.spendable(them, txs.chain_height(), test_chain::tx_builder::kind::ringct);
  ASSERT_GE(more.size(), 1u);
  send(node, txs.build_rct({more[0]}, {{w->get_subaddress(far), more[0]->amount / 5, true}}, fee));
  node.mine(1, their_address);

  EXPECT_EQ(refresh_count(*w), 77u);
  std::vector<zazorededa::subaddress_index> found;
  for (const auto& td : test_view::transfers(*w))
    found.push_back(td.m_subaddr_index);
  EXPECT_EQ(found, (std::vector<zazorededa::subaddress_index>{near, far}));
  EXPECT_EQ(chain_ids(*w), node.ids());
}

TEST(refresh_pipeline, equals_the_sequential_reference_over_receipts_spends_and_a_reorganisation)
{
  SCOPED_TRACE("concurrency " + std::to_string(tools::get_max_concurrency()));
  // Twelve blocks to them, then seventy to us.
  test_node node("pipeline_start");
  const test_chain::test_account ours = test_chain::test_account::from_seed(31);
  const test_chain::test_account theirs = test_chain::test_account::from_seed(32);
  const std::string our_address = get_account_address_as_str(zazorededa::MAINNET, false, ours.address());
  const std::string their_address = get_account_address_as_str(zazorededa::MAINNET, false, theirs.address());

  auto w = wallet_on(node.address(), &ours.keys);
  event_log events;
  w->callback(&events);
  EXPECT_EQ(refresh_count(*w), 82u);

  // A spend of ours (to them, change back) and a payment of theirs to us, mined together.
  two_party_spends spends(ours, theirs);
  ASSERT_NO_FATAL_FAILURE(spends.spend_and_pay(node));
  node.mine(3, their_address);
  EXPECT_EQ(refresh_count(*w), 3u);

  // A second spend of ours, then a reorganisation above it that drops our coinbases.
  ASSERT_NO_FATAL_FAILURE(spends.spend_again(node));
  node.mine(1, their_address);
  node.mine(4, our_address);
  EXPECT_EQ(refresh_count(*w), 5u);
  const std::vector<crypto::hash> ids = node.ids();
  node.mine(5, their_address, ids[ids.size() - 4]);
  refresh_count(*w);
  EXPECT_EQ(events.reorgs.size(), 1u);
  EXPECT_EQ(chain_ids(*w), node.ids());

  // The reference, and a pipelined engine that refreshes once, see the same final chain.
  auto ref = wallet_on(node.address(), &ours.keys);
  event_log ref_events;
  ref->callback(&ref_events);
  scan_one_by_one(node, *ref);

  auto once = wallet_on(node.address(), &ours.keys);
  event_log once_events;
  once->callback(&once_events);
  refresh_count(*once);

  const scanned_state reference = state_of(*ref);
  EXPECT_FALSE(reference.transfers.empty());
  EXPECT_FALSE(reference.confirmed.empty());
  EXPECT_FALSE(reference.payments.empty());
  EXPECT_TRUE(state_of(*w) == reference);
  EXPECT_TRUE(state_of(*once) == reference);
  EXPECT_EQ(w->balance_all(false), ref->balance_all(false));
  EXPECT_EQ(w->unlocked_balance_all(false), ref->unlocked_balance_all(false));
  EXPECT_EQ(once->balance_all(true), ref->balance_all(true));
  EXPECT_EQ(once_events.received, ref_events.received);
  EXPECT_EQ(once_events.spent, ref_events.spent);
  EXPECT_EQ(once_events.new_blocks, ref_events.new_blocks);
}

// A wallet that syncs in the background (spend key forgotten) collects what it finds; when
// it stops, the collected transactions are replayed with the spend key back, and the
// wallet ends exactly where a plain refresh over the same chain ends: receipts, key
// images, spends of its own outputs and the chain.
TEST(refresh_node, background_sync_merge_equals_a_plain_refresh)
{
  // Twelve blocks to them, then seventy to us.
  test_node node("background_start");
  const test_chain::test_account ours = test_chain::test_account::from_seed(41);
  const test_chain::test_account theirs = test_chain::test_account::from_seed(42);
  const std::string our_address = get_account_address_as_str(zazorededa::MAINNET, false, ours.address());
  const std::string their_address = get_account_address_as_str(zazorededa::MAINNET, false, theirs.address());
  temp_folder folder;
  const orvik::wipeable_string password("background merge");

  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET);
  test_view::create_file_wallet(*w, folder.path + "/w", password, ours.keys);
  // Its keys stay enciphered in memory: key images of receipts need the password.
  struct password_giver : tools::i_vivero2_callback
  {
    orvik::wipeable_string password;
    boost::optional<orvik::wipeable_string> on_get_password(const char*) override { return password; }
  } giver;
  giver.password = password;
  w->callback(&giver);
  ASSERT_TRUE(w->init(node.address(), boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled));
  EXPECT_EQ(refresh_count(*w), 82u);

  w->setup_background_sync(tools::vivero2::BackgroundSyncReusePassword, password, boost::none);
  w->start_background_sync();
  ASSERT_TRUE(w->is_background_syncing());

  // Behind the wallet's back: a spend of ours, a payment to us, mined; then another spend.
  two_party_spends spends(ours, theirs);
  ASSERT_NO_FATAL_FAILURE(spends.spend_and_pay(node));
  node.mine(3, their_address);
  refresh_count(*w);
  ASSERT_NO_FATAL_FAILURE(spends.spend_again(node));
  node.mine(1, their_address);
  node.mine(4, our_address);
  refresh_count(*w);
  EXPECT_EQ(chain_ids(*w), node.ids());

  {
    log_capture capture("wallet.vivero2:DEBUG");
    w->stop_background_sync(password);
    EXPECT_TRUE(capture.has("background synced txs starting from height 83")) << capture.text();
    EXPECT_TRUE(capture.has("Processing background synced tx <"));
    EXPECT_TRUE(capture.has("Finished processing background sync data"));
  }
  EXPECT_FALSE(w->is_background_syncing());

  auto ref = wallet_on(node.address(), &ours.keys);
  refresh_count(*ref);
  const scanned_state reference = state_of(*ref);
  EXPECT_FALSE(reference.confirmed.empty()) << "the reference sees our spends";
  EXPECT_TRUE(state_of(*w) == reference);
  EXPECT_EQ(w->balance_all(false), ref->balance_all(false));
  EXPECT_EQ(w->unlocked_balance_all(false), ref->unlocked_balance_all(false));
  EXPECT_EQ(test_view::last_block_reward(*w), test_view::last_block_reward(*ref));

  // Nothing is left to merge a second time, and the wallet refreshes on from there.
  EXPECT_EQ(refresh_count(*w), 0u);
  EXPECT_TRUE(state_of(*w) == reference);
}

TEST(refresh_node, a_multisig_signer_completes_the_held_import_and_drops_it_when_done)
{
  using test_view = tools::vivero2::test_view;
  test_node node;
  const multisig_rescan_test::group_keys group;
  zazorededa::account_keys keys;
  keys.m_account_address = group.address;
  keys.m_spend_secret_key = group.own_spend;
  keys.m_view_secret_key = group.view;
  const std::string group_address = get_account_address_as_str(zazorededa::MAINNET, false, group.address);

  // A first refresh leaves the signer's coinbases partial.
  auto first = wallet_on(node.address(), &keys);
  group.make_signer_a(*first);
  node.mine(3, group_address);
  EXPECT_EQ(refresh_count(*first), 3u);
  const auto& partial = test_view::transfers(*first);
  ASSERT_EQ(partial.size(), 3u);
  EXPECT_TRUE(first->has_multisig_partial_key_images());

  // The import covers the first two outputs; the rescan of a fresh engine applies it.
  auto w = wallet_on(node.address(), &keys);
  group.make_signer_a(*w);
  test_view::rescan_info(*w) = {
    {group.record_of_b(partial[0].get_public_key()), group.record_of_b(partial[1].get_public_key())}};
  const std::vector<std::vector<rct::key>> nonces = {{rct::skGen()}, {rct::skGen()}, {rct::skGen()}};
  test_view::rescan_k(*w) = nonces;
  EXPECT_EQ(refresh_count(*w), 3u);
  const auto& transfers = test_view::transfers(*w);
  ASSERT_EQ(transfers.size(), 3u);
  for (std::size_t i = 0; i < 2; ++i)
  {
    const auto& td = transfers[i];
    const auto model = group.model_image(zazorededa::get_tx_pub_key_from_extra(td.m_tx), td.m_internal_output_index);
    ASSERT_EQ(model.size(), 2u);
    EXPECT_EQ(model[0], hex_of(td.get_public_key())) << i;
    EXPECT_EQ(model[1], hex_of(td.m_key_image)) << i;
    EXPECT_TRUE(td.m_key_image_known);
    EXPECT_FALSE(td.m_key_image_partial);
    EXPECT_EQ(td.m_multisig_k, nonces[i]);
    EXPECT_EQ(test_view::key_images(*w).at(td.m_key_image), i);
  }
  EXPECT_TRUE(transfers[2].m_key_image_partial);
  EXPECT_TRUE(w->has_multisig_partial_key_images());
  EXPECT_TRUE(test_view::rescan_info(*w).empty()) << "the completed refresh drops the records";
  EXPECT_TRUE(test_view::rescan_k(*w).empty()) << "and the nonces";

  // Nothing held any more: later outputs stay partial.
  node.mine(1, group_address);
  EXPECT_EQ(refresh_count(*w), 1u);
  ASSERT_EQ(transfers.size(), 4u);
  EXPECT_TRUE(transfers[3].m_key_image_partial);
}

// A wallet that skips coinbases refreshes against the node: every block's index lists keep
// the miner transaction's place, and only the payment is recorded.
TEST(refresh_node, a_wallet_that_skips_coinbases_records_only_the_payment)
{
  // Seventy-five blocks to them.
  test_node node("seventy_five_theirs");
  const test_chain::test_account ours = test_chain::test_account::from_seed(43);
  const test_chain::test_account theirs = test_chain::test_account::from_seed(42);
  test_chain::tx_builder txs;
  const std::size_t them = txs.add_account(theirs);
  follow(node, txs);
  const auto inputs = txs.spendable(them, txs.chain_height(), test_chain::tx_builder::kind::ringct);
  ASSERT_GE(inputs.size(), 1u);
  const test_chain::signed_transaction payment =
    txs.build_rct({inputs[0]}, {{ours.address(), inputs[0]->amount / 3}}, 20000000);
  send(node, payment);
  // The block with the payment pays its coinbase to us as well.
  node.mine(1, get_account_address_as_str(zazorededa::MAINNET, false, ours.address()));

  auto skipping = wallet_on(node.address(), &ours.keys);
  skipping->m_refresh_type = tools::vivero2::scan_without_coinbase;
  EXPECT_EQ(refresh_count(*skipping), 76u);
  EXPECT_EQ(chain_ids(*skipping), node.ids());
  const auto& kept = test_view::transfers(*skipping);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].m_txid, payment.hash);
  EXPECT_EQ(kept[0].m_block_height, 76u);

  // The same account with coinbases: the payment and the coinbase of its block.
  auto full = wallet_on(node.address(), &ours.keys);
  EXPECT_EQ(refresh_count(*full), 76u);
  EXPECT_EQ(outputs_by_height(*full), (std::map<std::uint64_t, std::size_t>{{76, 2}}));
}

namespace
{
// Waits up to a minute for a file written by started programs to hold lines lines.
std::vector<std::string> lines_of_file(const std::string& path, std::size_t lines)
{
  std::vector<std::string> out;
  for (int i = 0; i < 6000; ++i)
  {
    out.clear();
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
      out.push_back(line);
    if (out.size() >= lines)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return out;
}

// This process's children whose command name is comm, as the kernel lists them.
std::vector<pid_t> children_named(const std::string& comm)
{
  std::vector<pid_t> out;
  DIR* dir = ::opendir("/proc");
  if (!dir)
    return out;
  while (const dirent* e = ::readdir(dir))
  {
    if (e->d_name[0] < '0' || e->d_name[0] > '9')
      continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
      continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    long parent = 0;
    if (rest >> state >> parent && parent == ::getpid() && stat.substr(open + 1, close - open - 1) == comm)
      out.push_back(static_cast<pid_t>(std::stol(e->d_name)));
  }
  ::closedir(dir);
  return out;
}

// While it lives, orphans of this process's children become its own children.
struct adopting_orphans
{
  const bool on = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
  ~adopting_orphans() { ::prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0); }
};
} // namespace

// A block whose processing fails midway is undone; nothing of it was told, and its retry
// tells each receipt once: the callbacks and the notification command alike.
TEST(refresh_node, a_block_undone_midway_is_told_once_by_its_retry)
{
  // Five blocks to the wallet.
  test_node node("five_ours");
  const test_chain::test_account ours = test_chain::test_account::from_seed(refresh_chains::short_chain_seed);
  auto w = wallet_on(node.address(), &ours.keys);
  temp_folder dir;
  const std::string script = dir.path + "/notify.sh";
  const std::string seen = dir.path + "/seen.txt";
  {
    std::ofstream out(script);
    out << "#!/bin/sh\necho \"$1\" >> " << seen << "\n";
  }
  ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
  w->set_tx_notify(std::make_shared<tools::Notify>((script + " %s").c_str()));

  // The receiver fails on the first receipt of height 3: the refresh retries.
  struct failing_once : event_log
  {
    bool failed = false;
    void on_money_received(std::uint64_t height, const crypto::hash& txid, const zazorededa::transaction& tx,
                           std::uint64_t amount, std::uint64_t burnt, const zazorededa::subaddress_index& index,
                           bool is_change, std::uint64_t unlock_time) override
    {
      event_log::on_money_received(height, txid, tx, amount, burnt, index, is_change, unlock_time);
      if (height == 3 && !failed)
      {
        failed = true;
        throw std::runtime_error("the receiver failed");
      }
    }
  } events;
  w->callback(&events);
  // The command's runs leave their starter at once; this process adopts them, so each run
  // is waited for and counted, however late it writes.
  const adopting_orphans adopting;
  ASSERT_TRUE(adopting.on);
  {
    log_capture log("wallet.vivero2:INFO");
    EXPECT_EQ(refresh_count(*w), 5u);
    EXPECT_TRUE(log.has("Another try pull_blocks (try_count=0)...")) << log.text();
  }
  EXPECT_TRUE(events.failed);
  EXPECT_EQ(chain_ids(*w), node.ids());
  const auto& transfers = test_view::transfers(*w);
  ASSERT_EQ(transfers.size(), 5u);
  std::vector<std::string> told, expected;
  for (const std::string& r : events.received)
    told.push_back(r.substr(0, r.find(' ', r.find(' ') + 1))); // height and id
  for (const auto& td : transfers)
    expected.push_back(std::to_string(td.m_block_height) + " " + hex_of(td.m_txid));
  EXPECT_EQ(told, expected);
  EXPECT_EQ(events.new_blocks, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));

  // One run of the command per kept receipt: every run started by the refresh has ended
  // once no adopted one is left.
  std::size_t runs = 0;
  for (std::vector<pid_t> left = children_named("notify.sh"); !left.empty(); left = children_named("notify.sh"))
    for (const pid_t pid : left)
    {
      int status = 0;
      if (::waitpid(pid, &status, 0) == pid)
        runs += WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
  EXPECT_EQ(runs, transfers.size());
  std::vector<std::string> ran = lines_of_file(seen, transfers.size());
  std::vector<std::string> ids;
  for (const auto& td : transfers)
    ids.push_back(hex_of(td.m_txid));
  std::sort(ran.begin(), ran.end());
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ran, ids);
  w->set_tx_notify(nullptr);
}

// A refresh against a daemon that is behind the wallet brings nothing and leaves the
// daemon's own height in the engine's cache, not the wallet's.
TEST(refresh_node, a_daemon_behind_the_wallet_is_shown_at_its_own_height)
{
  test_node node("five_ours");
  test_node behind; // the genesis block only
  const test_chain::test_account ours = test_chain::test_account::from_seed(refresh_chains::short_chain_seed);
  auto w = wallet_on(node.address(), &ours.keys);
  EXPECT_EQ(refresh_count(*w), 5u);
  std::string err;
  EXPECT_EQ(w->get_daemon_blockchain_height(err), 6u);
  EXPECT_EQ(err, "");

  ASSERT_TRUE(w->init(behind.address(), boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled));
  EXPECT_EQ(refresh_count(*w), 0u);
  EXPECT_EQ(chain_ids(*w).size(), 6u);
  EXPECT_EQ(w->get_daemon_blockchain_height(err), 1u);
  EXPECT_EQ(err, "");
}
