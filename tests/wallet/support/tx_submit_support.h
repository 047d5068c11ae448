// The spendable test chain as the proof, check and submission suites see it: one test
// node on a copy of the chain, the test transaction builder following it, and wallets of
// the chain's miner and recipient (without files or scanning) whose owned outputs are the
// builder's inputs. Built once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_view.h"
#include "engine_support.h"
#include "spend_chain_node.h"
#include "store_test_support.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace submit_test
{
using test_view = tools::vivero2::test_view;

inline std::unique_ptr<tools::vivero2> wallet_of(const test_chain::test_account& account, bool light_wallet = false)
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET, 1, false, light_wallet);
  w->set_subaddress_lookahead(2, 5);
  zazorededa::account_base base;
  base.create_from_keys(account.address(), account.keys.m_spend_secret_key, account.keys.m_view_secret_key);
  test_view::create(*w, "", orvik::wipeable_string("s"), false, &base);
  w->set_offline(true);
  return w;
}

struct chain_world
{
  store_test::temp_dir dir;
  spend_chain::node node;
  test_chain::tx_builder txs;
  std::size_t miner = 0;
  std::size_t recipient = 0;
  // A third account the chain never pays.
  test_chain::test_account stranger = test_chain::test_account::from_seed(0x7374726e67723031ull);
  // The blocks of the chain's own signed spends.
  std::vector<test_chain::built_block> spend_blocks;

  chain_world() : node(spend_chain::fixture_folder(), dir.path + "/node")
  {
    miner = txs.add_account(spend_chain::miner());
    recipient = txs.add_account(spend_chain::recipient());
    // What the fixture step's builder saw when it made the chain: the same as following the
    // node's 12000 blocks, which cost most of the suite's time.
    txs.load_state(spend_chain::fixture_folder() + "/" + spend_chain::builder_state_file);
    if (txs.chain_height() != node.height())
      throw std::runtime_error("the builder state is not of the node's chain");
    spend_blocks = node.blocks_at({spend_chain::first_spend_height, spend_chain::second_spend_height});
    // The node's copy carries the spends the state knows, output for output.
    for (const test_chain::built_block& b : spend_blocks)
      for (const auto& t : b.txs)
        if (txs.global_indices_of(t.first, zazorededa::get_transaction_hash(t.first)).size() != t.first.vout.size())
          throw std::runtime_error("the builder state does not hold the outputs of a spend of the node's chain");
  }

  const zazorededa::account_public_address& miner_address() const { return txs.account(miner).address(); }
  const zazorededa::account_public_address& recipient_address() const { return txs.account(recipient).address(); }
  zazorededa::account_public_address recipient_subaddress(std::uint32_t minor) const
  {
    return hw::get_device("default").get_subaddress(txs.account(recipient).keys, {0, minor});
  }

  // A spendable RingCT coinbase of the miner that no case took before: the builder forgets
  // its reservations when a case spends one output twice, and does not follow the node's
  // pool or new blocks.
  const test_chain::owned_output* next_input()
  {
    for (const test_chain::owned_output* o :
         txs.spendable(miner, txs.chain_height(), test_chain::tx_builder::kind::ringct))
      if (taken.insert(o->key_image).second)
        return o;
    throw std::runtime_error("the miner has no spendable output left");
  }
  std::set<crypto::key_image> taken;
};

inline chain_world& world()
{
  static chain_world w;
  return w;
}

// Puts the builder's inputs into the wallet as owned outputs; their indices.
inline std::vector<std::uint64_t> own_inputs(tools::vivero2& w, const test_chain::signed_transaction& st)
{
  std::vector<std::uint64_t> indices;
  auto& ts = test_view::transfers(w);
  for (const test_chain::owned_output& o : st.spent)
  {
    ts.emplace_back();
    tools::transfer_details& td = ts.back();
    td.m_amount = o.amount;
    td.m_rct = true;
    td.m_block_height = o.height;
    td.m_txid = o.tx_hash;
    td.m_internal_output_index = o.index_in_tx;
    td.m_key_image = o.key_image;
    td.m_key_image_known = true;
    indices.push_back(ts.size() - 1);
  }
  return indices;
}

inline zazorededa::tx_destination_entry dest(const zazorededa::account_public_address& a, std::uint64_t amount,
                                             bool subaddress = false)
{
  zazorededa::tx_destination_entry d;
  d.amount = amount;
  d.addr = a;
  d.is_subaddress = subaddress;
  return d;
}

// The builder's transaction as the wallet's pending record: what it pays the user's
// destinations, the change back to change_to (the first input's account).
inline tools::pending_tx pending_of(const test_chain::signed_transaction& st,
                                    const std::vector<test_chain::destination>& dests,
                                    const zazorededa::account_public_address& change_to,
                                    const std::vector<std::uint64_t>& selected = {})
{
  tools::pending_tx p;
  p.tx = st.tx;
  p.fee = st.fee;
  p.tx_key = st.tx_key;
  p.additional_tx_keys = st.additional_tx_keys;
  p.selected_transfers = selected;
  std::uint64_t in = 0, out = 0;
  for (const auto& o : st.spent)
    in += o.amount;
  for (const auto& d : dests)
  {
    out += d.amount;
    p.construction_data.destinations.push_back(dest(d.address, d.amount, d.is_subaddress));
  }
  p.change_dts = dest(change_to, in - out - st.fee);
  p.construction_data.change_dts = p.change_dts;
  p.construction_data.selected_transfers = selected;
  p.user_dests = p.construction_data.destinations;
  return p;
}
} // namespace submit_test
