// The builders of one transaction from chosen outputs. The digit split and its dust as
// tables; then a wallet of the spendable chain's miner building RingCT transactions over
// rings the real test node gives, sent through commit_tx, mined, checked by the
// independent reader with the signature models and found by the recipient's wallet; and
// a chain of version 3 blocks whose clear-amount coinbases are spent by the pre-RingCT
// builder. One node and one wallet per suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "build_log_check.h"
#include "../support/files_support.h"
#include "log_capture.h"
#include "../support/refresh_support.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "spend_chain_node.h"
#include "../support/test_view.h"
#include "test_paths.h"
#include "tx_output_masks.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"

namespace
{
using namespace refresh_test;
using tools::ring_member_entry;
using zazorededa::tx_destination_entry;
using rings_t = std::vector<std::vector<ring_member_entry>>;
using u64s = std::vector<std::uint64_t>;
using dests_t = std::vector<tx_destination_entry>;

tx_destination_entry to(const zazorededa::account_public_address& a, std::uint64_t amount, bool subaddress = false)
{
  tx_destination_entry d;
  d.amount = amount;
  d.addr = a;
  d.is_subaddress = subaddress;
  return d;
}

// "amount@tag" per destination, in order; tag names the address.
std::string chunks_text(const dests_t& d, const std::map<std::string, std::string>& tags = {})
{
  std::string s;
  for (const auto& e : d)
  {
    std::string tag = "?";
    for (const auto& t : tags)
      if (hex_of(e.addr.m_spend_public_key) == t.first)
        tag = t.second;
    s += (s.empty() ? "" : " ") + std::to_string(e.amount) + "@" + tag + (e.is_subaddress ? "/sub" : "");
  }
  return s;
}

// ---------------------------------------------------------------- digit split and dust

TEST(digit_split_strategy, digits_lowest_first_and_change_dust_below_the_threshold)
{
  zazorededa::account_base a, b, c;
  a.generate();
  b.generate();
  c.generate();
  const auto A = a.get_keys().m_account_address, B = b.get_keys().m_account_address,
             C = c.get_keys().m_account_address;
  const std::map<std::string, std::string> tags = {
    {hex_of(A.m_spend_public_key), "A"}, {hex_of(B.m_spend_public_key), "B"}, {hex_of(C.m_spend_public_key), "C"}};
  struct row
  {
    dests_t dsts;
    std::uint64_t change;
    std::uint64_t threshold;
    const char* split;
    const char* dust;
  };
  const row rows[] = {
    {{to(A, 1020)}, 0, 200000, "20@A 1000@A", ""},
    {{to(A, 5)}, 210000, 200000, "5@A", "10000@C 200000@C"},
    {{to(A, 5)}, 300000, 200000, "5@A 300000@C", ""},
    {{to(A, 3), to(B, 40, true)}, 1234567, 200000, "3@A 40@B/sub 1000000@C", "7@C 60@C 500@C 4000@C 30000@C 200000@C"},
    // Destinations never give dust, however small their digits.
    {{to(A, 7)}, 0, 200000, "7@A", ""},
    {{to(A, 900000000000)}, 9, 0, "900000000000@A 9@C", ""},
    {{to(A, std::numeric_limits<std::uint64_t>::max())}, 0, 0,
     "5@A 10@A 600@A 1000@A 50000@A 500000@A 9000000@A 700000000@A 3000000000@A 70000000000@A 4000000000000@A "
     "40000000000000@A 700000000000000@A 6000000000000000@A 40000000000000000@A 400000000000000000@A "
     "8000000000000000000@A 10000000000000000000@A",
     ""},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.split);
    tx_destination_entry change = to(C, r.change, true);
    // Stale entries are dropped first.
    dests_t split = {to(B, 1)}, dust = {to(B, 2)};
    tools::detail::digit_split_strategy(r.dsts, change, r.threshold, split, dust);
    EXPECT_EQ(r.split, chunks_text(split, tags));
    EXPECT_EQ(r.dust, chunks_text(dust, tags));
    for (const auto& d : split)
    {
      EXPECT_TRUE(d.address_text.empty());
      EXPECT_FALSE(d.is_integrated);
    }
  }
}

TEST(tx_dust_policy, the_callers_policy)
{
  const tools::tx_dust_policy p(config::DEFAULT_DUST_THRESHOLD, true, zazorededa::account_public_address{});
  EXPECT_EQ(200000u, p.dust_threshold);
  EXPECT_TRUE(p.add_to_fee);
  EXPECT_EQ(zazorededa::account_public_address{}, p.dust_address);
}

// ---------------------------------------------------------------- shared helpers

constexpr std::chrono::milliseconds node_call_timeout{300000};

std::string blob_hex(const zazorededa::transaction& tx)
{
  const std::string blob = zazorededa::tx_to_blob(tx);
  return orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
}

// The node's record of a transaction: "pool", "mined at N" or "missing".
std::string where_is(spend_chain::node& node, const crypto::hash& id)
{
  orvik::net_utils::http::http_simple_client http;
  http.set_server("127.0.0.1", std::to_string(node.port()), boost::none, orvik::net_utils::ssl_support_t::disabled);
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
  req.txs_hashes.push_back(hex_of(id));
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
  if (!orvik::net_utils::invoke_http_json("/gettransactions", req, res, http, node_call_timeout) || res.status != "OK")
    throw std::runtime_error("no answer to gettransactions");
  if (res.txs.empty())
    return "missing";
  return res.txs[0].in_pool ? "pool" : "mined at " + std::to_string(res.txs[0].block_height);
}

// The class, text and logged condition line of what f throws.
struct failure
{
  std::string kind;
  std::string text;
};
failure failure_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const tools::error::zero_destination& e)
  {
    return {"zero_destination", e.what()};
  }
  catch (const tools::error::zero_amount& e)
  {
    return {"zero_amount", e.what()};
  }
  catch (const tools::error::tx_sum_overflow& e)
  {
    return {"tx_sum_overflow", std::string(e.what()) + ", fee " + std::to_string(e.fee())};
  }
  catch (const tools::error::not_enough_unlocked_money& e)
  {
    return {"not_enough_unlocked_money",
            std::string(e.what()) + " " + std::to_string(e.available()) + " " + std::to_string(e.tx_amount())};
  }
  catch (const tools::error::tx_too_big& e)
  {
    return {"tx_too_big", e.what()};
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return {"wallet_internal_error", e.what()};
  }
  catch (const tools::error::multisig_import_needed& e)
  {
    return {"multisig_import_needed", e.what()};
  }
  catch (const std::exception& e)
  {
    return {"other", e.what()};
  }
  return {"no exception", ""};
}

// Absolute ring of input n.
u64s ring_of(const zazorededa::transaction& tx, std::size_t n)
{
  return zazorededa::relative_output_offsets_to_absolute(std::get<zazorededa::txin_to_key>(tx.vin[n]).key_offsets);
}

// The independent reader and the CLSAG and BP+ models over transactions whose members
// all lie in the fixture's store: "<n> passed, 0 failed" when every check holds.
std::string independent_check(const std::vector<zazorededa::transaction>& txs, const std::string& folder)
{
  const std::string list = folder + "/built.txt";
  {
    std::ofstream out(list);
    for (const auto& tx : txs)
      out << hex_of(zazorededa::get_transaction_hash(tx)) << " " << blob_hex(tx) << "\n";
  }
  return files_test::run(std::string(TAVREL_PYTHON) + " " +
                         files_test::quote(test_paths::source("tests/functional/wallet/constructed_tx_check.py")) +
                         " " + files_test::quote(spend_chain::fixture_folder()) + " " +
                         files_test::quote(test_paths::source("")) + " " + files_test::quote(list) + " 2>&1");
}

std::vector<std::uint8_t> extra_with_short_id(const crypto::hash8& id)
{
  zazorededa::blobdata nonce;
  zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, id);
  std::vector<std::uint8_t> extra;
  zazorededa::add_extra_nonce_to_tx_extra(extra, nonce);
  return extra;
}

const test_chain::test_account& third_account()
{
  static const test_chain::test_account a = test_chain::test_account::from_seed(0x7468697264303031ull);
  return a;
}

// ---------------------------------------------------------------- RingCT, against the node

constexpr std::size_t fake_outputs = 15;
// Coinbases unlock after 60 blocks: 140 scanned blocks give 80 spendable outputs, of which
// the first few are spent by the chain's own transactions at heights 1000 and 1001.
constexpr std::uint64_t scanned_blocks = 140;
constexpr std::uint64_t first_unspent_height = 20;
constexpr std::uint64_t fee = 100000000;
const rct::RCTConfig bp_plus{rct::range_proof_kinds::padded_bulletproof, 4};

class transfer_rct_node : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_dir.reset(new temp_folder);
    s_node.reset(new spend_chain::node(spend_chain::fixture_folder(), s_dir->path + "/node"));
    const test_chain::test_account miner = spend_chain::miner();
    s_wallet = wallet_on(s_node->address(), &miner.keys);
    std::uint64_t received = 0;
    bool money = false;
    s_wallet->refresh(true, 0, received, money, false, true, scanned_blocks);
    ASSERT_TRUE(s_wallet->set_ring_database(s_dir->path + "/rings"));
  }
  static void TearDownTestSuite()
  {
    s_wallet.reset();
    s_node.reset();
    s_dir.reset();
  }

  static auto& transfers() { return test_view::transfers(*s_wallet); }
  // Unspent RingCT coinbases of the miner no case took before.
  static u64s fresh(std::size_t count)
  {
    u64s out;
    for (std::size_t i = 0; i < transfers().size() && out.size() < count; ++i)
    {
      const auto& td = transfers()[i];
      if (td.is_rct() && td.m_block_height >= first_unspent_height && td.m_block_height + 60 < scanned_blocks &&
          s_taken.insert(i).second)
        out.push_back(i);
    }
    if (out.size() != count)
      throw std::runtime_error("the miner has no spendable output left");
    return out;
  }
  static std::uint64_t sum_of(const u64s& picked)
  {
    std::uint64_t s = 0;
    for (auto i : picked)
      s += transfers()[i].amount();
    return s;
  }
  struct built
  {
    rings_t outs;
    zazorededa::transaction tx;
    tools::pending_tx ptx;
  };
  static built build(const dests_t& dsts, const u64s& picked, std::uint64_t with_fee = fee,
                     const std::vector<std::uint8_t>& extra = {})
  {
    built b;
    tools::vivero2::checked_key_set keys;
    s_wallet->transfer_selected_rct(dsts, picked, fake_outputs, b.outs, keys, with_fee, extra, b.tx, b.ptx, bp_plus,
                                    true);
    return b;
  }
  static zazorededa::account_public_address recipient_address() { return spend_chain::recipient().address(); }
  static zazorededa::account_public_address recipient_subaddress(std::uint32_t minor)
  {
    return hw::get_device("default").get_subaddress(spend_chain::recipient().keys, {0, minor});
  }

  static std::unique_ptr<temp_folder> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::unique_ptr<tools::vivero2> s_wallet;
  static std::set<std::size_t> s_taken;
};
std::unique_ptr<temp_folder> transfer_rct_node::s_dir;
std::unique_ptr<spend_chain::node> transfer_rct_node::s_node;
std::unique_ptr<tools::vivero2> transfer_rct_node::s_wallet;
std::set<std::size_t> transfer_rct_node::s_taken;

TEST_F(transfer_rct_node, a_payment_is_recorded_accepted_mined_and_found)
{
  const u64s picked = fresh(2);
  const std::uint64_t found = sum_of(picked);
  const std::uint64_t to_main = found / 4, to_sub = found / 8 + 7;
  const dests_t dsts = {to(recipient_address(), to_main), to(recipient_subaddress(1), to_sub, true)};
  built b = build(dsts, picked);
  const tools::pending_tx& p = b.ptx;

  // The rings came from the node: 16 members each, sorted, the real one among them.
  ASSERT_EQ(2u, b.outs.size());
  ASSERT_EQ(2u, b.tx.vin.size());
  for (std::size_t n = 0; n < 2; ++n)
  {
    SCOPED_TRACE(n);
    const auto& td = transfers()[p.selected_transfers[n]];
    const auto& in = std::get<zazorededa::txin_to_key>(b.tx.vin[n]);
    // Entry n of the record is the output input n spends.
    EXPECT_EQ(td.m_key_image, in.k_image);
    const u64s ring = ring_of(b.tx, n);
    ASSERT_EQ(fake_outputs + 1, ring.size());
    // The source entry of that output, kept in the argument's order.
    const std::size_t arg = std::find(picked.begin(), picked.end(), p.selected_transfers[n]) - picked.begin();
    ASSERT_LT(arg, picked.size());
    const auto& src = p.construction_data.sources[arg];
    u64s src_ring;
    for (const auto& m : src.outputs)
      src_ring.push_back(m.first);
    EXPECT_EQ(ring, src_ring);
    ASSERT_LT(src.real_output, ring.size());
    EXPECT_EQ(td.m_global_output_index, ring[src.real_output]);
    EXPECT_EQ(rct::pk2rct(td.get_public_key()), src.outputs[src.real_output].second.dest);
    EXPECT_EQ(rct::commit(td.amount(), td.m_mask), src.outputs[src.real_output].second.mask);
    EXPECT_EQ(td.m_internal_output_index, src.real_output_in_tx_index);
    EXPECT_EQ(zazorededa::get_tx_pub_key_from_extra(td.m_tx, td.m_pk_index), src.real_output_tx_key);
    EXPECT_EQ(td.m_mask, src.mask);
    EXPECT_TRUE(src.is_rct);
    EXPECT_EQ(td.amount(), src.amount);
    u64s fetched;
    for (const auto& m : b.outs[arg])
      fetched.push_back(std::get<0>(m));
    EXPECT_EQ(ring, fetched);
  }
  EXPECT_EQ(std::set<std::uint64_t>(picked.begin(), picked.end()),
            std::set<std::uint64_t>(p.selected_transfers.begin(), p.selected_transfers.end()));

  // The record's fields.
  EXPECT_EQ(fee, p.fee);
  EXPECT_EQ(0u, p.dust);
  EXPECT_FALSE(p.dust_in_fee);
  EXPECT_EQ(found - to_main - to_sub - fee, p.change_dts.amount);
  EXPECT_EQ(spend_chain::miner().address(), p.change_dts.addr);
  EXPECT_FALSE(p.change_dts.is_subaddress);
  std::string images;
  for (const auto& in : b.tx.vin)
    images += "<" + hex_of(std::get<zazorededa::txin_to_key>(in).k_image) + "> ";
  EXPECT_EQ(images, p.key_image_list);
  EXPECT_EQ(zazorededa::get_transaction_hash(b.tx), zazorededa::get_transaction_hash(p.tx));
  // R = r·G; a subaddress among the destinations: one additional key per output.
  crypto::public_key r_g;
  ASSERT_TRUE(crypto::secret_key_to_public_key(p.tx_key, r_g));
  EXPECT_EQ(r_g, zazorededa::get_tx_pub_key_from_extra(b.tx));
  ASSERT_EQ(3u, b.tx.vout.size());
  ASSERT_EQ(3u, p.additional_tx_keys.size());
  const auto additional = zazorededa::get_additional_tx_pub_keys_from_extra(b.tx);
  ASSERT_EQ(3u, additional.size());
  for (std::size_t i = 0; i < 3; ++i)
  {
    const auto& d = p.construction_data.splitted_dsts[i];
    const rct::key expected =
      d.is_subaddress ? rct::scalarmultKey(rct::pk2rct(d.addr.m_spend_public_key), rct::to_key(p.additional_tx_keys[i]))
                      : rct::scalarmultBase(rct::to_key(p.additional_tx_keys[i]));
    EXPECT_EQ(rct::rct2pk(expected), additional[i]) << i;
  }
  ASSERT_EQ(2u, p.user_dests.size());
  EXPECT_EQ(to_main, p.user_dests[0].amount);
  EXPECT_EQ(to_sub, p.user_dests[1].amount);
  EXPECT_TRUE(p.multisig_sigs.empty());
  const auto& cd = p.construction_data;
  EXPECT_EQ(3u, cd.splitted_dsts.size());
  EXPECT_EQ(1u, std::count_if(cd.splitted_dsts.begin(), cd.splitted_dsts.end(), [&](const tx_destination_entry& d) {
              return d.addr == p.change_dts.addr && d.amount == p.change_dts.amount;
            }));
  EXPECT_EQ(p.change_dts.amount, cd.change_dts.amount);
  EXPECT_EQ(p.selected_transfers, cd.selected_transfers);
  EXPECT_EQ(b.tx.extra, cd.extra);
  EXPECT_EQ(0u, cd.unlock_time);
  EXPECT_TRUE(cd.use_rct);
  EXPECT_EQ(rct::range_proof_kinds::padded_bulletproof, cd.rct_config.range_proof_kind);
  EXPECT_EQ(4, cd.rct_config.bulletproof_version);
  EXPECT_TRUE(cd.tagged_outputs);
  EXPECT_EQ(2u, cd.destinations.size());
  EXPECT_EQ(0u, cd.subaddr_account);
  EXPECT_EQ((std::set<std::uint32_t>{0}), cd.subaddr_indices);

  // The node takes it through commit_tx; the wallet records it.
  const crypto::hash id = zazorededa::get_transaction_hash(b.tx);
  s_wallet->commit_tx(b.ptx);
  EXPECT_EQ("pool", where_is(*s_node, id));
  EXPECT_EQ(1u, test_view::unconfirmed(*s_wallet).count(id));
  for (auto i : picked)
    EXPECT_TRUE(transfers()[i].m_spent);
  const std::uint64_t height = s_node->height();
  s_node->mine_blocks(1, spend_chain::address_of(third_account()));
  EXPECT_EQ("mined at " + std::to_string(height), where_is(*s_node, id));

  // The recipient's wallet finds both amounts at their indices.
  const test_chain::test_account recipient = spend_chain::recipient();
  auto r = wallet_on(s_node->address(), &recipient.keys);
  std::uint64_t received = 0;
  bool money = false;
  r->refresh(true, height, received, money, false);
  std::map<std::uint32_t, std::uint64_t> by_minor;
  for (const auto& td : test_view::transfers(*r))
    if (td.m_txid == id)
      by_minor[td.m_subaddr_index.minor] += td.amount();
  EXPECT_EQ((std::map<std::uint32_t, std::uint64_t>{{0, to_main}, {1, to_sub}}), by_minor);

  // The reader parses it, and its two CLSAGs and its BP+ proof verify under the models.
  const std::string said = independent_check({b.tx}, s_dir->path);
  EXPECT_NE(std::string::npos, said.find("1 passed, 0 failed")) << said;
}

// Submission of what the builder made: the node takes one and the wallet records it with its
// keys; what the node refuses (a second spend of an output, a fee of 1), a list past its
// first refusal and a record naming an output the wallet does not have leave nothing.
TEST_F(transfer_rct_node, commit_tx_records_what_the_node_takes_and_nothing_it_refuses)
{
  using keys_of = tools::vivero2::test_view;
  const auto pays = [](const u64s& picked) { return dests_t{to(recipient_address(), sum_of(picked) / 4)}; };
  const auto recorded = [](const crypto::hash& id) { return test_view::unconfirmed(*s_wallet).count(id) != 0; };
  const auto spent = [](const tools::pending_tx& p) {
    for (const auto i : p.selected_transfers)
      if (!transfers()[i].m_spent)
        return false;
    return !p.selected_transfers.empty();
  };
  const auto rejected = [](const std::function<void()>& f) -> std::string {
    try
    {
      f();
    }
    catch (const tools::error::tx_rejected& e)
    {
      return e.reason() + ", status " + e.status();
    }
    return "taken";
  };

  const u64s first_in = fresh(1);
  const built first = build(pays(first_in), first_in);
  const crypto::hash first_id = zazorededa::get_transaction_hash(first.tx);
  s_wallet->commit_tx(first.ptx);
  EXPECT_EQ("pool", where_is(*s_node, first_id));
  ASSERT_TRUE(recorded(first_id));
  const auto& u = test_view::unconfirmed(*s_wallet).at(first_id);
  EXPECT_EQ(sum_of(first_in), u.m_amount_in);
  EXPECT_EQ(first.ptx.change_dts.amount, u.m_change);
  ASSERT_EQ(1u, u.m_dests.size());
  EXPECT_EQ(sum_of(first_in) / 4, u.m_dests[0].amount);
  EXPECT_EQ(crypto::null_hash, u.m_payment_id);
  ASSERT_EQ(1u, keys_of::tx_keys(*s_wallet).count(first_id));
  EXPECT_EQ(0, std::memcmp(&first.ptx.tx_key, &keys_of::tx_keys(*s_wallet).at(first_id), sizeof(crypto::secret_key)));
  EXPECT_EQ(1u, keys_of::additional_tx_keys(*s_wallet).count(first_id));
  EXPECT_TRUE(spent(first.ptx));
  EXPECT_EQ(0u, transfers()[first_in[0]].m_spent_height);

  // The same output over the same ring, at another fee; and a fee of 1.
  const built twin = build(pays(first_in), first_in, fee + 1000);
  ASSERT_EQ(first.outs, twin.outs) << "the stored ring is reused";
  const u64s cheap_in = fresh(1);
  const built cheap = build(pays(cheap_in), cheap_in, 1);
  const struct
  {
    const char* name;
    const built* b;
    const char* said;
  } refusals[] = {{"double spend", &twin, "double spend, status Failed"}, {"fee of 1", &cheap, "fee too low, status Failed"}};
  for (const auto& r : refusals)
  {
    SCOPED_TRACE(r.name);
    const crypto::hash id = zazorededa::get_transaction_hash(r.b->tx);
    EXPECT_EQ(r.said, rejected([&] { s_wallet->commit_tx(r.b->ptx); }));
    EXPECT_FALSE(recorded(id));
    EXPECT_EQ(0u, keys_of::tx_keys(*s_wallet).count(id));
    EXPECT_EQ("missing", where_is(*s_node, id));
  }
  EXPECT_FALSE(transfers()[cheap_in[0]].m_spent);

  // A list stops at its first refusal: the one before it stays sent and recorded.
  const u64s next_in = fresh(1), third_in = fresh(1);
  const built next = build(pays(next_in), next_in);
  const built next_twin = build(pays(next_in), next_in, fee + 1000);
  const built third = build(pays(third_in), third_in);
  EXPECT_EQ("double spend, status Failed",
            rejected([&] { s_wallet->commit_tx(std::vector<tools::pending_tx>{next.ptx, next_twin.ptx, third.ptx}); }));
  const crypto::hash next_id = zazorededa::get_transaction_hash(next.tx);
  const crypto::hash third_id = zazorededa::get_transaction_hash(third.tx);
  EXPECT_TRUE(recorded(next_id));
  EXPECT_EQ("pool", where_is(*s_node, next_id));
  EXPECT_FALSE(recorded(zazorededa::get_transaction_hash(next_twin.tx)));
  EXPECT_FALSE(recorded(third_id));
  EXPECT_EQ("missing", where_is(*s_node, third_id));
  EXPECT_FALSE(spent(third.ptx));

  // An output index the wallet does not have is found before anything is sent.
  built odd = build(pays(third_in), third_in);
  const std::uint64_t bad = transfers().size() + 5;
  odd.ptx.selected_transfers.push_back(bad);
  const failure f = failure_of([&] { s_wallet->commit_tx(odd.ptx); });
  EXPECT_EQ("wallet_internal_error", f.kind);
  EXPECT_EQ("Bad output index in selected transfers: " + std::to_string(bad), f.text);
  EXPECT_EQ("missing", where_is(*s_node, zazorededa::get_transaction_hash(odd.tx)));
  EXPECT_FALSE(recorded(zazorededa::get_transaction_hash(odd.tx)));
  EXPECT_FALSE(transfers()[third_in[0]].m_spent);

  // Without stored details only the transfer itself is kept.
  s_wallet->m_store_tx_info = false;
  const built plain = build(pays(third_in), third_in);
  s_wallet->commit_tx(plain.ptx);
  s_wallet->m_store_tx_info = true;
  const crypto::hash plain_id = zazorededa::get_transaction_hash(plain.tx);
  EXPECT_EQ("pool", where_is(*s_node, plain_id));
  ASSERT_TRUE(recorded(plain_id));
  const auto& kept = test_view::unconfirmed(*s_wallet).at(plain_id);
  EXPECT_EQ(0u, kept.m_amount_in);
  EXPECT_TRUE(kept.m_dests.empty());
  EXPECT_EQ(crypto::null_hash, kept.m_payment_id);
  EXPECT_EQ(plain.ptx.change_dts.amount, kept.m_change);
  EXPECT_EQ(0u, keys_of::tx_keys(*s_wallet).count(plain_id));
  EXPECT_TRUE(spent(plain.ptx));
}

TEST_F(transfer_rct_node, exact_money_gives_a_throwaway_output_or_none)
{
  {
    SCOPED_TRACE("one destination");
    const u64s picked = fresh(1);
    const built b = build({to(recipient_address(), sum_of(picked) - fee)}, picked);
    EXPECT_EQ(0u, b.ptx.change_dts.amount);
    EXPECT_NE(zazorededa::account_public_address{}, b.ptx.change_dts.addr);
    EXPECT_NE(spend_chain::miner().address(), b.ptx.change_dts.addr);
    EXPECT_NE(recipient_address(), b.ptx.change_dts.addr);
    EXPECT_EQ(2u, b.tx.vout.size());
    ASSERT_EQ(2u, b.ptx.construction_data.splitted_dsts.size());
    EXPECT_EQ(1u, std::count_if(b.ptx.construction_data.splitted_dsts.begin(),
                                b.ptx.construction_data.splitted_dsts.end(), [&](const tx_destination_entry& d) {
                                  return d.addr == b.ptx.change_dts.addr && d.amount == 0;
                                }));
  }
  {
    SCOPED_TRACE("two destinations");
    const u64s picked = fresh(1);
    const std::uint64_t half = (sum_of(picked) - fee) / 2;
    const dests_t dsts = {to(recipient_address(), half),
                          to(recipient_subaddress(2), sum_of(picked) - fee - half, true)};
    const built b = build(dsts, picked);
    EXPECT_EQ(0u, b.ptx.change_dts.amount);
    EXPECT_EQ(zazorededa::account_public_address{}, b.ptx.change_dts.addr);
    EXPECT_EQ(2u, b.tx.vout.size());
    EXPECT_EQ(2u, b.ptx.construction_data.splitted_dsts.size());
  }
}

TEST_F(transfer_rct_node, given_rings_are_used_and_the_real_member_is_the_wallets_own)
{
  const u64s picked = fresh(1);
  const auto& td = transfers()[picked[0]];
  rings_t outs;
  tools::vivero2::checked_key_set keys;
  s_wallet->get_outs(outs, picked, fake_outputs, true, keys);
  ASSERT_EQ(1u, outs.size());
  // The member at the real index carries another key and commitment.
  rings_t given = outs;
  for (auto& m : given[0])
    if (std::get<0>(m) == td.m_global_output_index)
    {
      std::get<1>(m) = rct::rct2pk(rct::scalarmultBase(rct::skGen()));
      std::get<2>(m) = rct::scalarmultBase(rct::skGen());
    }
  rings_t used = given;
  zazorededa::transaction tx;
  tools::pending_tx ptx;
  s_wallet->transfer_selected_rct({to(recipient_address(), 1000000)}, picked, fake_outputs, used, keys, fee, {}, tx,
                                  ptx, bp_plus, true);
  EXPECT_EQ(given, used);
  const auto& src = ptx.construction_data.sources.at(0);
  EXPECT_EQ(td.m_global_output_index, src.outputs.at(src.real_output).first);
  EXPECT_EQ(rct::pk2rct(td.get_public_key()), src.outputs[src.real_output].second.dest);
  EXPECT_EQ(rct::commit(td.amount(), td.m_mask), src.outputs[src.real_output].second.mask);
  // Other members as given.
  for (std::size_t i = 0; i < src.outputs.size(); ++i)
    EXPECT_TRUE(i == src.real_output || rct::pk2rct(std::get<1>(given[0][i])) == src.outputs[i].second.dest) << i;
}

TEST_F(transfer_rct_node, the_change_of_another_account_goes_to_its_first_subaddress)
{
  const u64s picked = fresh(1);
  auto& td = transfers()[picked[0]];
  const zazorededa::subaddress_index was = td.m_subaddr_index;
  td.m_subaddr_index = {1, 3};
  built b;
  const failure f = failure_of([&] { b = build({to(recipient_address(), 1000000)}, picked); });
  td.m_subaddr_index = was;
  ASSERT_EQ("no exception", f.kind) << f.text;
  EXPECT_EQ(s_wallet->get_subaddress({1, 0}), b.ptx.change_dts.addr);
  EXPECT_TRUE(b.ptx.change_dts.is_subaddress);
  EXPECT_EQ(1u, b.ptx.construction_data.subaddr_account);
  EXPECT_EQ((std::set<std::uint32_t>{3}), b.ptx.construction_data.subaddr_indices);
}

TEST_F(transfer_rct_node, refusals_with_their_texts_leave_the_record_untouched)
{
  const u64s two = fresh(2);
  const u64s one = {two[0]};
  const auto& td = transfers()[one[0]];
  const std::uint64_t have = sum_of(one);
  const auto& A = recipient_address();
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  rings_t fetched;
  tools::vivero2::checked_key_set keys;
  s_wallet->get_outs(fetched, two, fake_outputs, true, keys);
  rings_t without_real = {fetched[0]};
  for (auto& m : without_real[0])
    if (std::get<0>(m) == td.m_global_output_index)
      std::get<0>(m) += 1;
  rings_t short_ring = {fetched[0]};
  short_ring[0].pop_back();

  struct row
  {
    const char* name;
    dests_t dsts;
    u64s picked;
    rings_t outs;
    std::function<void()> before, after;
    const char* kind;
    std::string text;
    const char* logged;
  };
  const auto nothing = [] {};
  auto& flag = tools::vivero2::test_view::multisig(*s_wallet);
  auto& threshold = tools::vivero2::test_view::multisig_threshold(*s_wallet);
  auto& signers = tools::vivero2::test_view::signers(*s_wallet);
  auto& limit = tools::vivero2::test_view::weight_limit(*s_wallet);
  auto& second = transfers()[two[1]];
  const row rows[] = {
    {"no destination", {}, one, {}, nothing, nothing, "zero_destination", "transaction has no destination",
     "dsts.empty(). THROW EXCEPTION: error::zero_destination"},
    {"a zero amount", {to(A, 5), to(A, 0)}, one, {}, nothing, nothing, "zero_amount", "destination amount is zero",
     "0 == dt.amount. THROW EXCEPTION: error::zero_amount"},
    {"a sum past 2^64 - 1, before the multisig check", {to(A, max - fee), to(A, 1)}, one, {},
     [&] { flag = true; }, [&] { flag = false; }, "tx_sum_overflow",
     "transaction sum + fee exceeds " + zazorededa::print_money(max) + ", fee " + std::to_string(fee),
     "needed_money < dt.amount. THROW EXCEPTION: error::tx_sum_overflow"},
    {"a 2/3 multisig wallet without co-signer info", {to(A, 5)}, one, {},
     [&] {
       flag = true;
       threshold = 2;
       signers = {rct::rct2pk(rct::pkGen()), rct::rct2pk(rct::pkGen()), rct::rct2pk(rct::pkGen())};
     },
     [&] {
       flag = false;
       threshold = 0;
       signers.clear();
     },
     "multisig_import_needed",
     "Not enough multisig data was found to sign: import multisig data from more other participants",
     "n_available_signers < m_multisig_threshold. THROW EXCEPTION: error::multisig_import_needed"},
    {"too little money", {to(A, have - fee + 1)}, one, {}, nothing, nothing, "not_enough_unlocked_money",
     "not enough unlocked money " + std::to_string(have) + " " + std::to_string(have - fee + 1),
     "found_money < needed_money. THROW EXCEPTION: error::not_enough_unlocked_money"},
    {"two accounts", {to(A, 5)}, two, {}, [&] { second.m_subaddr_index.major = 1; },
     [&] { second.m_subaddr_index.major = 0; }, "wallet_internal_error", "the tx uses funds from multiple accounts",
     "subaddr_account != m_transfers[*i].m_subaddr_index.major. THROW EXCEPTION: error::wallet_internal_error"},
    {"two accounts and too little money", {to(A, max / 2)}, two, {}, [&] { second.m_subaddr_index.major = 1; },
     [&] { second.m_subaddr_index.major = 0; }, "not_enough_unlocked_money",
     "not enough unlocked money " + std::to_string(sum_of(two)) + " " + std::to_string(max / 2),
     "found_money < needed_money. THROW EXCEPTION: error::not_enough_unlocked_money"},
    {"a ring missing", {to(A, 5)}, two, {fetched[0]}, nothing, nothing, "wallet_internal_error",
     "outs.size() < out_index + 1", "outs.size() < out_index + 1. THROW EXCEPTION: error::wallet_internal_error"},
    {"a short ring", {to(A, 5)}, one, short_ring, nothing, nothing, "wallet_internal_error",
     "fake_outputs_count > random outputs found",
     "outs[out_index].size() < fake_outputs_count + 1. THROW EXCEPTION: error::wallet_internal_error"},
    {"a ring without the real output", {to(A, 5)}, one, without_real, nothing, nothing, "wallet_internal_error",
     "real output not found", "it_to_replace == src.outputs.end(). THROW EXCEPTION: error::wallet_internal_error"},
    {"a weight at the limit", {to(A, 5)}, one, {fetched[0]}, [&] { limit = 1000; }, [&] { limit = 0; }, "tx_too_big",
     "transaction is too big",
     "upper_transaction_weight_limit <= get_transaction_weight(tx). THROW EXCEPTION: error::tx_too_big"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    log_capture logs("wallet.vivero2:ERROR");
    rings_t outs = r.outs;
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    ptx.fee = 4242;
    r.before();
    const failure f = failure_of([&] {
      s_wallet->transfer_selected_rct(r.dsts, r.picked, fake_outputs, outs, keys, fee, {}, tx, ptx, bp_plus, true);
    });
    r.after();
    EXPECT_EQ(r.kind, f.kind) << f.text;
    EXPECT_NE(std::string::npos, f.text.find(r.text)) << f.text;
    EXPECT_TRUE(logs.has(std::string("wallet.vivero2|ERROR|") + r.logged)) << logs.text();
    EXPECT_EQ(4242u, ptx.fee);
    EXPECT_TRUE(ptx.key_image_list.empty());
    // Refused before any ring was fetched: nothing added.
    if (r.outs.empty())
    {
      EXPECT_TRUE(outs.empty());
    }
  }
}

TEST_F(transfer_rct_node, a_trace_log_of_a_build_holds_no_real_member_secret_mask_or_clear_id)
{
  const u64s picked = fresh(2);
  crypto::hash8 short_id;
  std::memset(short_id.data, 0xa7, sizeof(short_id.data));
  log_capture logs("wallet.vivero2:TRACE,serialization:TRACE,construct_tx:TRACE,default:TRACE");
  const built b = build({to(recipient_address(), 1230000)}, picked, fee, extra_with_short_id(short_id));
  const std::string text = logs.text();
  // The build did log: its steps and one line per prepared input.
  ASSERT_NE(std::string::npos, text.find("transfer_selected_rct done")) << text;
  EXPECT_EQ(2u, logs.count("wallet.vivero2|WARNING|amount=")) << text;
  const test_chain::test_account miner = spend_chain::miner();
  build_log_check check;
  check.secret("the spend key", miner.keys.m_spend_secret_key)
    .secret("the view key", miner.keys.m_view_secret_key)
    .secret("the transaction key", b.ptx.tx_key)
    .secret("the clear short id", short_id);
  for (const auto& k : b.ptx.additional_tx_keys)
    check.secret("an additional key", k);
  // A coinbase's mask is 1, no secret; other masks are. The spent output's key is listed
  // among the candidates ring selection fetched, like theirs.
  for (auto i : picked)
    if (!(transfers()[i].m_mask == rct::identity()))
      check.secret("an input's mask", transfers()[i].m_mask);
  const std::vector<rct::key> masks = output_masks(b.tx, b.ptx);
  ASSERT_EQ(b.tx.vout.size(), masks.size());
  for (const auto& m : masks)
    check.secret("an output's mask", m);
  EXPECT_EQ(std::vector<std::string>{}, check.leaks(text));
}

} // namespace

namespace
{
TEST(print_source_entry, the_ring_and_amount_without_the_spent_member)
{
  zazorededa::tx_source_entry src;
  for (std::uint64_t i : {4, 17, 90})
    src.outputs.push_back({i, rct::ctkey{}});
  src.real_output = 1;
  src.real_output_in_tx_index = 3;
  src.amount = 1500000000000;
  log_capture logs("wallet.vivero2:TRACE");
  tools::detail::print_source_entry(src);
  EXPECT_EQ(std::vector<std::string>{"wallet.vivero2|WARNING|amount=15000.00000000, indexes: 4 17 90 "}, logs.lines());
}

// ---------------------------------------------------------------- pre-RingCT, against the node

// A new chain of version 3 blocks, mined to the miner: clear-amount coinbases of 20 coins.
// The node's histogram counts coinbases under their 60-block lock as unlocked, so decoys
// drawn among coinbases would often be locked ones. A first transaction (over rings of
// old coinbases given to it) pays the miner outputs of one amount that are not
// coinbases: their 10-block lock is the one the histogram counts with, and the cases
// spend those with decoys the node picks.
constexpr std::uint64_t clear_mined = 100;
constexpr std::size_t clear_fakes = 2;
constexpr std::uint64_t funded_amount = 100000000;
constexpr std::size_t funded_outputs = 12;
const tools::tx_dust_policy callers_policy(config::DEFAULT_DUST_THRESHOLD, true, zazorededa::account_public_address{});

class transfer_clear_node : public ::testing::Test
{
protected:
  static auto& transfers() { return test_view::transfers(*s_wallet); }
  static void SetUpTestSuite()
  {
    s_dir.reset(new temp_folder);
    // An empty store: the node starts its own chain under the given forks.
    const std::string empty = s_dir->path + "/empty";
    std::filesystem::create_directories(empty + "/fake");
    std::ofstream(empty + "/" + spend_chain::marker_file) << "empty\n";
    s_node.reset(new spend_chain::node(empty, s_dir->path + "/node", {"--hard-forks", "1:0,3:1"}));
    const test_chain::test_account miner = spend_chain::miner();
    s_node->mine_blocks(clear_mined, spend_chain::address_of(miner));
    s_wallet = wallet_on(s_node->address(), &miner.keys);
    // The main network's fork schedule does not start with version 3 blocks.
    s_wallet->allow_mismatched_daemon_version(true);
    s_wallet->refresh(true);

    // The first three coinbases, long unlocked: one spent, the others its decoys.
    std::vector<std::size_t> old;
    for (std::size_t i = 0; i < transfers().size() && old.size() < 3; ++i)
      if (!transfers()[i].is_rct() && transfers()[i].m_block_height + 60 < clear_mined)
        old.push_back(i);
    ASSERT_EQ(3u, old.size());
    rings_t outs(1);
    for (std::size_t i : old)
      outs[0].emplace_back(transfers()[i].m_global_output_index, transfers()[i].get_public_key(),
                           rct::zeroCommit(transfers()[i].amount()));
    std::sort(outs[0].begin(), outs[0].end(), [](const ring_member_entry& a, const ring_member_entry& b) {
      return std::get<0>(a) < std::get<0>(b);
    });
    dests_t dsts(funded_outputs, to(miner.address(), funded_amount));
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    tools::vivero2::checked_key_set keys;
    s_wallet->transfer_selected(dsts, {old[0]}, clear_fakes, outs, keys, fee_for(funded_outputs + 10), {},
                                tools::detail::digit_split_strategy, callers_policy, tx, ptx, false);
    s_wallet->commit_tx(ptx);
    s_node->mine_blocks(12, spend_chain::address_of(third_account()));
    s_wallet->refresh(true);
  }
  static void TearDownTestSuite()
  {
    s_wallet.reset();
    s_node.reset();
    s_dir.reset();
  }
  // An unspent output of the funded amount no case took.
  static std::size_t fresh()
  {
    for (std::size_t i = 0; i < transfers().size(); ++i)
    {
      const auto& td = transfers()[i];
      if (!td.is_rct() && !td.m_spent && td.amount() == funded_amount && s_taken.insert(i).second)
        return i;
    }
    throw std::runtime_error("no funded output left");
  }
  // Twice what the wallet's own estimate asks for this many outputs.
  static std::uint64_t fee_for(int outputs)
  {
    return 2 * tools::vivero2::estimate_fee(false, false, 1, clear_fakes, outputs, 0, false, false, false, false,
                                            s_wallet->get_base_fee(), s_wallet->get_fee_quantization_mask());
  }
  struct built
  {
    rings_t outs;
    zazorededa::transaction tx;
    tools::pending_tx ptx;
  };
  static built build(const dests_t& dsts, const u64s& picked, std::uint64_t with_fee,
                     const tools::tx_dust_policy& policy = callers_policy,
                     tools::detail::split_strategy_fn split = tools::detail::digit_split_strategy)
  {
    built b;
    tools::vivero2::checked_key_set keys;
    s_wallet->transfer_selected(dsts, picked, clear_fakes, b.outs, keys, with_fee, {}, split, policy, b.tx, b.ptx,
                                false);
    return b;
  }

  static std::unique_ptr<temp_folder> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::unique_ptr<tools::vivero2> s_wallet;
  static std::set<std::size_t> s_taken;
};
std::unique_ptr<temp_folder> transfer_clear_node::s_dir;
std::unique_ptr<spend_chain::node> transfer_clear_node::s_node;
std::unique_ptr<tools::vivero2> transfer_clear_node::s_wallet;
std::set<std::size_t> transfer_clear_node::s_taken;

std::multiset<std::uint64_t> amounts_of(const zazorededa::transaction& tx)
{
  std::multiset<std::uint64_t> a;
  for (const auto& o : tx.vout)
    a.insert(o.amount);
  return a;
}
std::multiset<std::uint64_t> amounts_of(const dests_t& d)
{
  std::multiset<std::uint64_t> a;
  for (const auto& e : d)
    a.insert(e.amount);
  return a;
}

TEST_F(transfer_clear_node, a_digit_split_payment_with_dust_in_the_fee_is_accepted_and_mined)
{
  const u64s picked = {fresh()};
  const auto& td = transfers()[picked[0]];
  const std::uint64_t fee = fee_for(12);
  ASSERT_GT(td.amount(), fee + 1020) << "fee " << fee;
  log_capture logs("wallet.vivero2:TRACE,serialization:TRACE,construct_tx:TRACE,default:TRACE");
  built b;
  const failure f = failure_of([&] { b = build({to(spend_chain::recipient().address(), 1020)}, picked, fee); });
  const std::string log_text = logs.text();
  ASSERT_EQ("no exception", f.kind) << f.text << "\n" << log_text;
  const tools::pending_tx& p = b.ptx;

  // The change split by digits: chunks not above 200000 become dust, paid as fee.
  const std::uint64_t change = td.amount() - 1020 - fee;
  std::uint64_t dust = 0;
  std::multiset<std::uint64_t> expected = {20, 1000};
  for (std::uint64_t rest = change, place = 1; rest; rest /= 10, place *= 10)
  {
    const std::uint64_t chunk = (rest % 10) * place;
    if (chunk != 0 && chunk <= 200000)
      dust += chunk;
    else if (chunk != 0)
      expected.insert(chunk);
  }
  ASSERT_GT(dust, 0u) << "the change has low digits";
  EXPECT_EQ(expected, amounts_of(b.tx));
  EXPECT_EQ(expected, amounts_of(p.construction_data.splitted_dsts));
  EXPECT_EQ(fee + dust, p.fee);
  EXPECT_EQ(dust, p.dust);
  EXPECT_TRUE(p.dust_in_fee);
  EXPECT_EQ(change - dust, p.change_dts.amount);
  EXPECT_EQ(spend_chain::miner().address(), p.change_dts.addr);
  EXPECT_EQ(picked, p.selected_transfers);
  EXPECT_FALSE(p.construction_data.use_rct);
  EXPECT_EQ(rct::range_proof_kinds::borromean, p.construction_data.rct_config.range_proof_kind);
  EXPECT_EQ(0, p.construction_data.rct_config.bulletproof_version);
  EXPECT_EQ(b.tx.extra, p.construction_data.extra);
  EXPECT_EQ(1u, p.construction_data.sources.size());
  EXPECT_EQ("<" + hex_of(td.m_key_image) + "> ", p.key_image_list);
  EXPECT_EQ(1, b.tx.version);

  // Same-amount decoys from the node, the spent output among them at the recorded place.
  ASSERT_EQ(1u, b.outs.size());
  ASSERT_EQ(clear_fakes + 1, b.outs[0].size());
  for (const auto& m : b.outs[0])
    EXPECT_EQ(rct::zeroCommit(td.amount()), std::get<2>(m)) << "a member of another amount";
  const auto& in = std::get<zazorededa::txin_to_key>(b.tx.vin.at(0));
  EXPECT_EQ(td.amount(), in.amount);
  const u64s ring = ring_of(b.tx, 0);
  const auto& src = p.construction_data.sources[0];
  ASSERT_EQ(ring.size(), src.outputs.size());
  EXPECT_EQ(td.m_global_output_index, ring.at(src.real_output));

  build_log_check check;
  check.secret("the spend key", spend_chain::miner().keys.m_spend_secret_key)
    .secret("the view key", spend_chain::miner().keys.m_view_secret_key)
    .secret("the transaction key", p.tx_key);
  EXPECT_EQ(std::vector<std::string>{}, check.leaks(log_text));
  EXPECT_EQ(1u, logs.count("wallet.vivero2|WARNING|amount=")) << log_text;

  const crypto::hash id = zazorededa::get_transaction_hash(b.tx);
  s_wallet->commit_tx(b.ptx);
  EXPECT_EQ("pool", where_is(*s_node, id));
  const std::uint64_t height = s_node->height();
  s_node->mine_blocks(1, spend_chain::address_of(third_account()));
  EXPECT_EQ("mined at " + std::to_string(height), where_is(*s_node, id));

  const test_chain::test_account recipient = spend_chain::recipient();
  auto r = wallet_on(s_node->address(), &recipient.keys);
  r->allow_mismatched_daemon_version(true);
  r->refresh(true);
  std::multiset<std::uint64_t> found;
  for (const auto& t : test_view::transfers(*r))
    if (t.m_txid == id)
      found.insert(t.amount());
  EXPECT_EQ((std::multiset<std::uint64_t>{20, 1000}), found);
}

TEST_F(transfer_clear_node, dust_kept_as_outputs_or_sent_elsewhere)
{
  const std::uint64_t fee = fee_for(14);
  const zazorededa::account_public_address miner_address = spend_chain::miner().address();
  const zazorededa::account_public_address elsewhere = third_account().address();
  struct row
  {
    const char* name;
    tools::tx_dust_policy policy;
    bool change_reduced;
    bool dust_counted;
  };
  const row rows[] = {
    {"to the change address", tools::tx_dust_policy(200000, false, miner_address), false, false},
    {"to another address", tools::tx_dust_policy(200000, false, elsewhere), true, true},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    const u64s picked = {fresh()};
    const std::uint64_t change = transfers()[picked[0]].amount() - 1020 - fee;
    const built b = build({to(spend_chain::recipient().address(), 1020)}, picked, fee, r.policy);
    std::uint64_t dust = 0, to_dust_address = 0;
    for (std::uint64_t rest = change, place = 1; rest; rest /= 10, place *= 10)
      dust += (rest % 10) * place <= 200000 ? (rest % 10) * place : 0;
    for (const auto& d : b.ptx.construction_data.splitted_dsts)
      if (d.addr == r.policy.dust_address && d.amount <= 200000)
        to_dust_address += d.amount;
    EXPECT_EQ(dust, to_dust_address);
    EXPECT_EQ(fee, b.ptx.fee);
    EXPECT_FALSE(b.ptx.dust_in_fee);
    EXPECT_EQ(r.dust_counted ? dust : 0, b.ptx.dust);
    EXPECT_EQ(r.change_reduced ? change - dust : change, b.ptx.change_dts.amount);
    std::uint64_t out_total = 0;
    for (const auto& o : b.tx.vout)
      out_total += o.amount;
    EXPECT_EQ(transfers()[picked[0]].amount() - fee, out_total);
  }
}

// Hands the change back whole as one dust entry, above any threshold.
void whole_change_as_dust(const dests_t& dsts, const tx_destination_entry& change, std::uint64_t, dests_t& split,
                          dests_t& dust)
{
  split = dsts;
  dust = {change};
}

TEST_F(transfer_clear_node, refusals_with_their_texts_leave_the_record_untouched)
{
  const u64s one = {fresh()};
  const u64s two = {one[0], fresh()};
  const auto& td = transfers()[one[0]];
  const std::uint64_t have = td.amount();
  const std::uint64_t fee = fee_for(12);
  const zazorededa::account_public_address A = spend_chain::recipient().address();
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  rings_t fetched;
  tools::vivero2::checked_key_set keys;
  s_wallet->get_outs(fetched, one, clear_fakes, false, keys);
  rings_t without_real = fetched;
  for (auto& m : without_real[0])
    if (std::get<0>(m) == td.m_global_output_index)
      std::get<0>(m) += 1000;
  rings_t short_ring = fetched;
  short_ring[0].pop_back();

  auto& flag = tools::vivero2::test_view::multisig(*s_wallet);
  auto& limit = tools::vivero2::test_view::weight_limit(*s_wallet);
  auto& second = transfers()[two[1]];
  const auto nothing = [] {};
  struct row
  {
    const char* name;
    dests_t dsts;
    u64s picked;
    rings_t outs;
    tools::detail::split_strategy_fn split;
    std::function<void()> before, after;
    const char* kind;
    std::string text;
    const char* logged;
  };
  const auto digits = tools::detail::digit_split_strategy;
  const row rows[] = {
    {"no destination, in a multisig wallet too", {}, one, {}, digits, [&] { flag = true; }, [&] { flag = false; },
     "zero_destination", "transaction has no destination", "dsts.empty(). THROW EXCEPTION: error::zero_destination"},
    {"a multisig wallet, before the amounts", {to(A, 0)}, one, {}, digits, [&] { flag = true; },
     [&] { flag = false; }, "wallet_internal_error", "Multisig wallets cannot spend non rct outputs",
     "m_multisig. THROW EXCEPTION: error::wallet_internal_error"},
    {"a zero amount", {to(A, 5), to(A, 0)}, one, {}, digits, nothing, nothing, "zero_amount",
     "destination amount is zero", "0 == dt.amount. THROW EXCEPTION: error::zero_amount"},
    {"a sum past 2^64 - 1", {to(A, max - fee), to(A, 1)}, one, {}, digits, nothing, nothing, "tx_sum_overflow",
     "transaction sum + fee exceeds", "needed_money < dt.amount. THROW EXCEPTION: error::tx_sum_overflow"},
    {"too little money", {to(A, have - fee + 1)}, one, {}, digits, nothing, nothing, "not_enough_unlocked_money",
     "not enough unlocked money " + std::to_string(have) + " " + std::to_string(have - fee + 1),
     "found_money < needed_money. THROW EXCEPTION: error::not_enough_unlocked_money"},
    {"two accounts", {to(A, 5)}, two, {}, digits, [&] { second.m_subaddr_index.major = 1; },
     [&] { second.m_subaddr_index.major = 0; }, "wallet_internal_error", "the tx uses funds from multiple accounts",
     "subaddr_account != m_transfers[*i].m_subaddr_index.major. THROW EXCEPTION: error::wallet_internal_error"},
    {"a ring without the spent output", {to(A, 5)}, one, without_real, digits, nothing, nothing,
     "wallet_internal_error", "real output not found",
     "it_to_replace == src.outputs.end(). THROW EXCEPTION: error::wallet_internal_error"},
    {"a short ring", {to(A, 5)}, one, short_ring, digits, nothing, nothing, "wallet_internal_error",
     "fake_outputs_count > random outputs found",
     "outs[out_index].size() < fake_outputs_count + 1. THROW EXCEPTION: error::wallet_internal_error"},
    {"dust above the threshold", {to(A, 5)}, one, fetched, whole_change_as_dust, nothing, nothing,
     "wallet_internal_error",
     "invalid dust value: dust = " + std::to_string(have - 5 - fee) + ", dust_threshold = 200000",
     "dust_policy.dust_threshold < d.amount. THROW EXCEPTION: error::wallet_internal_error"},
    {"a weight at the limit", {to(A, 5)}, one, fetched, digits, [&] { limit = 100; }, [&] { limit = 0; },
     "tx_too_big", "transaction is too big",
     "upper_transaction_weight_limit <= get_transaction_weight(tx). THROW EXCEPTION: error::tx_too_big"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    log_capture logs("wallet.vivero2:ERROR");
    rings_t outs = r.outs;
    zazorededa::transaction tx;
    tools::pending_tx ptx;
    ptx.fee = 4242;
    r.before();
    const failure f = failure_of([&] {
      s_wallet->transfer_selected(r.dsts, r.picked, clear_fakes, outs, keys, fee, {}, r.split, callers_policy, tx,
                                  ptx, false);
    });
    r.after();
    EXPECT_EQ(r.kind, f.kind) << f.text;
    EXPECT_NE(std::string::npos, f.text.find(r.text)) << f.text;
    EXPECT_TRUE(logs.has(std::string("wallet.vivero2|ERROR|") + r.logged)) << logs.text();
    EXPECT_EQ(4242u, ptx.fee);
    EXPECT_TRUE(ptx.key_image_list.empty());
  }
}

// The outputs of amounts too rare on the chain to fill a ring, swept back to the wallet's
// main address without decoys: the node takes and mines every transaction, and the
// balance falls by the fees only.
TEST_F(transfer_clear_node, the_unmixable_sweep_is_accepted_and_mined)
{
  s_wallet->refresh(true);
  const std::vector<std::size_t> unmixable = s_wallet->select_available_unmixable_outputs();
  ASSERT_FALSE(unmixable.empty());
  const std::uint64_t before = s_wallet->balance_all(false);
  const auto ptxs = s_wallet->create_unmixable_sweep_transactions();
  ASSERT_FALSE(ptxs.empty());
  std::set<std::uint64_t> swept;
  std::uint64_t fees = 0;
  std::vector<crypto::hash> ids;
  for (const auto& p : ptxs)
  {
    EXPECT_EQ(1, p.tx.version);
    EXPECT_FALSE(p.construction_data.use_rct);
    ASSERT_EQ(1u, p.construction_data.destinations.size());
    EXPECT_EQ(spend_chain::miner().address(), p.construction_data.destinations[0].addr);
    for (const auto& src : p.construction_data.sources)
      EXPECT_EQ(1u, src.outputs.size());
    for (const auto& in : p.tx.vin)
      EXPECT_EQ(1u, std::get<zazorededa::txin_to_key>(in).key_offsets.size());
    swept.insert(p.selected_transfers.begin(), p.selected_transfers.end());
    fees += p.fee;
    s_wallet->commit_tx(p);
    ids.push_back(zazorededa::get_transaction_hash(p.tx));
    EXPECT_EQ("pool", where_is(*s_node, ids.back()));
  }
  EXPECT_EQ(std::set<std::uint64_t>(unmixable.begin(), unmixable.end()), swept);
  const std::uint64_t height = s_node->height();
  s_node->mine_blocks(1, spend_chain::address_of(third_account()));
  for (const crypto::hash& id : ids)
    EXPECT_EQ("mined at " + std::to_string(height), where_is(*s_node, id));
  s_wallet->refresh(true);
  EXPECT_EQ(before - fees, s_wallet->balance_all(false));
  for (const std::size_t i : unmixable)
    EXPECT_TRUE(transfers()[i].m_spent) << i;
}

} // namespace
