// Transaction proofs and the check of built transactions, on real signed spends of the
// spendable test chain: out proofs from the test builder's fresh transactions (whose
// secret keys it hands back), in proofs over the chain's own spends by the recipient's
// wallet. What a proof shows is compared with what the builder paid, and every proof made
// here is checked again by an independent Python model of the curve.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_output.h"
#include "orvik/hex.h"
#include "test_paths.h"
#include "../support/tx_submit_support.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace tx_proofs_cases {

using namespace submit_test;

namespace
{
constexpr std::uint64_t test_fee = 30000000;
const std::string message = "the verifier's challenge";

template <typename T> std::string hex_of(const T& pod) { return orvik::to_hex::string(orvik::as_byte_span(pod)); }

// One built transaction of every shape, made once: a payment to the recipient's address,
// one to a subaddress alone (transaction key r·D), and one to a subaddress beside the
// address (one additional key per output: three outputs with the change).
struct shaped_txs
{
  test_chain::signed_transaction to_address, to_subaddress, mixed;
  std::uint64_t paid_address = 0, paid_subaddress = 0, mixed_sub = 0, mixed_main = 0;
  shaped_txs()
  {
    chain_world& w = world();
    const auto* a = w.next_input();
    paid_address = a->amount / 3;
    to_address = w.txs.build_rct({a}, {{w.recipient_address(), paid_address, false}}, test_fee);
    const auto* b = w.next_input();
    paid_subaddress = b->amount / 5;
    to_subaddress = w.txs.build_rct({b}, {{w.recipient_subaddress(1), paid_subaddress, true}}, test_fee);
    const auto* c = w.next_input();
    mixed_sub = c->amount / 7;
    mixed_main = c->amount / 9;
    mixed = w.txs.build_rct({c}, {{w.recipient_subaddress(2), mixed_sub, true}, {w.recipient_address(), mixed_main, false}},
                            test_fee);
  }
};

shaped_txs& shapes()
{
  static shaped_txs s;
  return s;
}

tools::vivero2& miner_wallet()
{
  static std::unique_ptr<tools::vivero2> w = wallet_of(world().txs.account(world().miner));
  return *w;
}
tools::vivero2& recipient_wallet()
{
  static std::unique_ptr<tools::vivero2> w = wallet_of(world().txs.account(world().recipient));
  return *w;
}

// One case for the Python model.
struct model_case
{
  std::string proof;
  zazorededa::transaction tx;
  zazorededa::account_public_address address;
  bool subaddress = false;
  std::vector<crypto::secret_key> secrets; // out proofs only
  std::string msg = message;
};

std::string json_of(const model_case& c)
{
  std::ostringstream o;
  o << "{\"proof\": \"" << c.proof << "\", \"txid\": \"" << hex_of(zazorededa::get_transaction_hash(c.tx))
    << "\", \"message\": \"" << c.msg << "\", \"view\": \"" << hex_of(c.address.m_view_public_key)
    << "\", \"spend\": \"" << hex_of(c.address.m_spend_public_key)
    << "\", \"subaddress\": " << (c.subaddress ? "true" : "false") << ", \"tx_pubs\": [\""
    << hex_of(zazorededa::get_tx_pub_key_from_extra(c.tx)) << "\"";
  for (const auto& k : zazorededa::get_additional_tx_pub_keys_from_extra(c.tx))
    o << ", \"" << hex_of(k) << "\"";
  o << "]";
  if (!c.secrets.empty())
  {
    o << ", \"secrets\": [";
    for (std::size_t i = 0; i < c.secrets.size(); ++i)
      o << (i ? ", " : "") << "\"" << hex_of(c.secrets[i]) << "\"";
    o << "]";
  }
  return o.str() + "}";
}

// The model's line per case.
std::vector<std::string> model_check(const std::vector<model_case>& cases)
{
  const std::string file = world().dir.path + "/proof_cases.json";
  {
    std::ofstream out(file);
    out << "[";
    for (std::size_t i = 0; i < cases.size(); ++i)
      out << (i ? ",\n" : "") << json_of(cases[i]);
    out << "]\n";
  }
  return test_support::command_output_lines("/usr/bin/python3 " + test_paths::source("tests/functional/wallet/tx_proof_check.py") +
                                            " " + file + " 2>&1");
}

std::vector<crypto::secret_key> all_keys(const test_chain::signed_transaction& st)
{
  std::vector<crypto::secret_key> keys{st.tx_key};
  keys.insert(keys.end(), st.additional_tx_keys.begin(), st.additional_tx_keys.end());
  return keys;
}

// The text of a wallet error, or of any other exception.
template <typename F> std::string error_of(F&& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "";
}
} // namespace

TEST(tx_proofs, out_proofs_show_what_each_recipient_received)
{
  chain_world& w = world();
  shaped_txs& s = shapes();
  struct row
  {
    const char* name;
    const test_chain::signed_transaction* st;
    zazorededa::account_public_address address;
    bool subaddress;
    std::size_t length;
    std::uint64_t received;
  };
  const std::vector<row> rows = {
    {"address", &s.to_address, w.recipient_address(), false, 142, s.paid_address},
    {"subaddress alone", &s.to_subaddress, w.recipient_subaddress(1), true, 142, s.paid_subaddress},
    {"subaddress beside others", &s.mixed, w.recipient_subaddress(2), true, 10 + 132 * 4, s.mixed_sub},
    {"address beside a subaddress", &s.mixed, w.recipient_address(), false, 10 + 132 * 4, s.mixed_main},
  };
  std::vector<model_case> cases;
  tools::vivero2& prover = miner_wallet();
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    const std::string proof =
      prover.get_tx_proof(r.st->tx, r.st->tx_key, r.st->additional_tx_keys, r.address, r.subaddress, message);
    EXPECT_EQ(0u, proof.rfind("OutProofV2", 0));
    EXPECT_EQ(r.length, proof.size());
    std::uint64_t received = 0;
    // Anyone can check it: the recipient's wallet as well as the prover's.
    EXPECT_TRUE(recipient_wallet().check_tx_proof(r.st->tx, r.address, r.subaddress, message, proof, received));
    EXPECT_EQ(r.received, received);

    // Another message, the flag the other way, another address, a version-1 header: no
    // signature holds, and received stays as it was.
    received = 7;
    EXPECT_FALSE(prover.check_tx_proof(r.st->tx, r.address, r.subaddress, message + "!", proof, received));
    EXPECT_FALSE(prover.check_tx_proof(r.st->tx, r.address, !r.subaddress, message, proof, received));
    EXPECT_FALSE(prover.check_tx_proof(r.st->tx, w.stranger.address(), r.subaddress, message, proof, received));
    std::string v1 = proof;
    v1[9] = '1';
    EXPECT_FALSE(prover.check_tx_proof(r.st->tx, r.address, r.subaddress, message, v1, received));
    EXPECT_EQ(7u, received);

    // A header of the right shape but not one of ours is refused.
    std::string renamed = proof;
    renamed.replace(3, 5, "Xxxxx");
    EXPECT_EQ("Signature header check error", error_of([&] {
                prover.check_tx_proof(r.st->tx, r.address, r.subaddress, message, renamed, received);
              }));
    EXPECT_EQ(7u, received);

    cases.push_back({proof, r.st->tx, r.address, r.subaddress, all_keys(*r.st)});
    cases.push_back({proof, r.st->tx, r.address, r.subaddress, {}, message + "!"});
  }

  const std::vector<std::string> lines = model_check(cases);
  ASSERT_EQ(cases.size(), lines.size()) << (lines.empty() ? "" : lines[0]);
  // A transaction with one key proves it; beside other destinations each pair proves the
  // key of its own output, so not every pair holds for one address.
  for (std::size_t i = 0; i < lines.size(); ++i)
  {
    SCOPED_TRACE(i);
    if (i % 2 == 1)
      EXPECT_EQ(std::string::npos, lines[i].find('1')) << lines[i];
    else if (i < 4)
      EXPECT_EQ("1 secrets-ok", lines[i]);
    else
      EXPECT_TRUE(lines[i].find('1') != std::string::npos && lines[i].size() == 18 &&
                  lines[i].compare(7, 11, " secrets-ok") == 0)
        << lines[i];
  }
}

TEST(tx_proofs, a_proof_claims_no_more_than_the_chain_paid)
{
  chain_world& w = world();
  shaped_txs& s = shapes();
  tools::vivero2& prover = miner_wallet();
  // An address the transaction does not pay has nothing to prove.
  EXPECT_EQ("No funds received in this tx.", error_of([&] {
              prover.get_tx_proof(s.to_address.tx, s.to_address.tx_key, {}, w.stranger.address(), false, message);
            }));
  // The wrong secret key shows nothing either.
  EXPECT_EQ("No funds received in this tx.", error_of([&] {
              prover.get_tx_proof(s.to_address.tx, s.to_subaddress.tx_key, {}, w.recipient_address(), false, message);
            }));
  // A shared secret swapped for another point: the signature no longer holds.
  const std::string proof =
    prover.get_tx_proof(s.to_address.tx, s.to_address.tx_key, {}, w.recipient_address(), false, message);
  const std::string other =
    prover.get_tx_proof(s.to_subaddress.tx, s.to_subaddress.tx_key, {}, w.recipient_subaddress(1), true, message);
  std::string swapped = proof;
  swapped.replace(10, 44, other.substr(10, 44));
  std::uint64_t received = 0;
  EXPECT_FALSE(prover.check_tx_proof(s.to_address.tx, w.recipient_address(), false, message, swapped, received));
  EXPECT_EQ(0u, received);
  // A proof of one transaction says nothing about another.
  EXPECT_EQ("Signature size mismatch with additional tx pubkeys", error_of([&] {
              prover.check_tx_proof(s.mixed.tx, w.recipient_address(), false, message, proof, received);
            }));
  EXPECT_FALSE(prover.check_tx_proof(s.to_subaddress.tx, w.recipient_address(), false, message, proof, received));
}

TEST(tx_proofs, malformed_texts_are_refused)
{
  shaped_txs& s = shapes();
  tools::vivero2& checker = recipient_wallet();
  const zazorededa::account_public_address& a = world().recipient_address();
  const std::string pair(132, '1');
  struct row
  {
    const char* name;
    std::string text;
    const char* error;
  };
  const std::vector<row> rows = {
    {"not whole pairs", "OutProofV2" + pair.substr(0, 131), "Wrong signature size"},
    {"the header alone", "OutProofV2", "Signature size mismatch with additional tx pubkeys"},
    {"in header alone", "InProofV2", "Signature size mismatch with additional tx pubkeys"},
    {"two pairs for one key", "InProofV2" + pair + pair, "Signature size mismatch with additional tx pubkeys"},
    {"outside the alphabet", "InProofV2" + std::string(132, '0'), "Signature decoding error"},
    {"a block too large", "OutProofV2" + std::string(132, 'z'), "Signature decoding error"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.name);
    std::uint64_t received = 0;
    EXPECT_EQ(r.error, error_of([&] { checker.check_tx_proof(s.to_address.tx, a, false, message, r.text, received); }));
  }
  std::uint64_t received = 0;
  for (const char* shortest : {"OutProo", "InProo", ""})
    EXPECT_THROW(checker.check_tx_proof(s.to_address.tx, a, false, message, shortest, received), std::out_of_range)
      << shortest;
}

TEST(tx_proofs, in_proofs_over_the_chains_own_spends)
{
  chain_world& w = world();
  ASSERT_EQ(2u, w.spend_blocks.size());
  std::vector<model_case> cases;
  std::size_t spends = 0;
  for (const test_chain::built_block& b : w.spend_blocks)
    for (const auto& t : b.txs)
    {
      const zazorededa::transaction& tx = t.first;
      const crypto::hash id = zazorededa::get_transaction_hash(tx);
      // What the builder, following the chain, found paid to each account.
      std::uint64_t to_recipient = 0, to_miner = 0;
      for (const test_chain::owned_output& o : w.txs.owned())
        if (o.tx_hash == id)
          (o.account == w.recipient ? to_recipient : to_miner) += o.amount;
      ASSERT_NE(0u, to_recipient);
      ASSERT_NE(0u, to_miner);
      ++spends;
      const struct
      {
        tools::vivero2* wallet;
        zazorededa::account_public_address address;
        std::uint64_t amount;
      } provers[] = {{&recipient_wallet(), w.recipient_address(), to_recipient},
                     {&miner_wallet(), w.miner_address(), to_miner}};
      for (const auto& p : provers)
      {
        const std::string proof = p.wallet->get_tx_proof(tx, crypto::secret_key{}, {}, p.address, false, message);
        EXPECT_EQ(0u, proof.rfind("InProofV2", 0));
        EXPECT_EQ(141u, proof.size());
        std::uint64_t received = 0;
        EXPECT_TRUE(miner_wallet().check_tx_proof(tx, p.address, false, message, proof, received));
        EXPECT_EQ(p.amount, received);
        EXPECT_FALSE(recipient_wallet().check_tx_proof(tx, p.address, false, "another", proof, received));
        cases.push_back({proof, tx, p.address, false, {}});
      }
      // Our own address that this transaction does not pay.
      EXPECT_EQ("No funds received in this tx.", error_of([&] {
                  recipient_wallet().get_tx_proof(tx, crypto::secret_key{}, {}, w.recipient_subaddress(3), true,
                                                  message);
                }));
    }
  EXPECT_EQ(4u, spends);
  const std::vector<std::string> lines = model_check(cases);
  ASSERT_EQ(cases.size(), lines.size()) << (lines.empty() ? "" : lines[0]);
  for (const std::string& l : lines)
    EXPECT_EQ("1", l);
}

// ---- the check of built transactions

namespace
{
std::string address_text(const zazorededa::account_public_address& a, bool subaddress)
{
  return zazorededa::get_account_address_as_str(zazorededa::MAINNET, subaddress, a);
}
std::string money(std::uint64_t v) { return zazorededa::print_money(v); }
} // namespace

TEST(sanity_check, what_every_destination_and_the_change_must_receive)
{
  chain_world& w = world();
  shaped_txs& s = shapes();
  tools::vivero2& wallet = miner_wallet();
  const auto to_address = pending_of(s.to_address, {{w.recipient_address(), s.paid_address, false}}, w.miner_address());
  const auto mixed = pending_of(s.mixed,
                                {{w.recipient_subaddress(2), s.mixed_sub, true}, {w.recipient_address(), s.mixed_main, false}},
                                w.miner_address());
  const zazorededa::account_public_address& r = w.recipient_address();
  using dests = std::vector<zazorededa::tx_destination_entry>;
  struct row
  {
    const char* name;
    std::vector<tools::pending_tx> ptx;
    dests dsts;
    tools::vivero2::unique_index_container subtract;
    std::string error; // empty: passes
  };
  const std::uint64_t p = s.paid_address;
  const std::uint64_t f = to_address.fee;
  const std::vector<row> rows = {
    {"exactly as asked", {to_address}, {dest(r, p)}, {}, ""},
    {"two destinations of one address add up", {to_address}, {dest(r, p - 4), dest(r, 4)}, {}, ""},
    {"one unit more than paid", {to_address}, {dest(r, p - 4), dest(r, 5)}, {},
     "Total received by " + address_text(r, false) + ": " + money(p) + ", expected " + money(p + 1)},
    {"both transactions' payments count", {to_address, mixed},
     {dest(r, p + s.mixed_main), dest(w.recipient_subaddress(2), s.mixed_sub, true)}, {}, ""},
    // The fee taken from the only destination: it may get the fee plus one unit less.
    {"fee taken from the destination", {to_address}, {dest(r, p + f + 1)}, {0}, ""},
    {"fee taken, two units short", {to_address}, {dest(r, p + f + 2)}, {0},
     "Total received by " + address_text(r, false) + ": " + money(p) + ", expected " + money(p + 1)},
    {"fee taken from a split", {to_address, mixed}, {dest(r, p)}, {0},
     "feature subtractfeefrom not supported for split transactions"},
    {"nothing built", {}, {dest(r, p)}, {}, "No transactions"},
  };
  for (const row& c : rows)
  {
    SCOPED_TRACE(c.name);
    const std::string error = error_of([&] { EXPECT_TRUE(wallet.sanity_check(c.ptx, c.dsts, c.subtract)); });
    EXPECT_EQ(c.error, error);
  }
}

TEST(sanity_check, the_change_must_be_ours_and_arrive)
{
  chain_world& w = world();
  shaped_txs& s = shapes();
  const auto ptx = pending_of(s.to_address, {{w.recipient_address(), s.paid_address, false}}, w.miner_address());
  const std::vector<zazorededa::tx_destination_entry> dsts{dest(w.recipient_address(), s.paid_address)};
  // The recipient's wallet did not build it: the change is not its own.
  EXPECT_EQ("Change address is not ours", error_of([&] { recipient_wallet().sanity_check({ptx}, dsts, {}); }));
  // Without change nothing of it is asked.
  auto no_change = ptx;
  no_change.change_dts.amount = 0;
  EXPECT_TRUE(recipient_wallet().sanity_check({no_change}, dsts, {}));
  // Change claimed beyond what came back fails on the change address.
  auto more_change = ptx;
  more_change.change_dts.amount += 1;
  EXPECT_EQ("Total received by " + address_text(w.miner_address(), false) + ": " + money(ptx.change_dts.amount) +
              ", expected " + money(ptx.change_dts.amount + 1),
            error_of([&] { miner_wallet().sanity_check({more_change}, dsts, {}); }));
}

// A transaction whose proof does not check adds nothing, even after another transaction
// to the same address did. Here the destination is marked as a subaddress: the first
// transaction was built with its key as r·B, so its proof holds; the second has r·G.
TEST(sanity_check, a_failed_proof_check_counts_nothing)
{
  chain_world& w = world();
  const auto* a = w.next_input();
  const std::uint64_t first_amount = a->amount / 3;
  const auto first = w.txs.build_rct({a}, {{w.recipient_address(), first_amount, true}}, test_fee);
  const auto* b = w.next_input();
  const std::uint64_t second_amount = first_amount / 2;
  const auto second = w.txs.build_rct({b}, {{w.recipient_address(), second_amount, false}}, test_fee);
  auto p1 = pending_of(first, {{w.recipient_address(), first_amount, true}}, w.miner_address());
  auto p2 = pending_of(second, {{w.recipient_address(), second_amount, false}}, w.miner_address());
  p1.change_dts.amount = 0;
  p2.change_dts.amount = 0;

  // The second proof is made, but its check fails.
  tools::vivero2& wallet = miner_wallet();
  const std::string proof =
    wallet.get_tx_proof(second.tx, second.tx_key, {}, w.recipient_address(), true, "automatic-sanity-check");
  std::uint64_t received = 0;
  EXPECT_FALSE(wallet.check_tx_proof(second.tx, w.recipient_address(), true, "automatic-sanity-check", proof, received));

  const std::vector<zazorededa::tx_destination_entry> dsts{dest(w.recipient_address(), first_amount + second_amount, true)};
  EXPECT_EQ("Total received by " + address_text(w.recipient_address(), true) + ": " + money(first_amount) +
              ", expected " + money(first_amount + second_amount),
            error_of([&] { wallet.sanity_check({p1, p2}, dsts, {}); }));
}

} // namespace tx_proofs_cases
