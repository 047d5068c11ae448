// Stake deposits: real type-6 transactions through both checks, and a tampered copy for
// every status code.
#include <gtest/gtest.h>

#include <sodium.h>

#include "deposit_builder.h"
#include "staking/tvrl_staking.h"

namespace {

using namespace deposit_test;

crypto::hash genesis_hash()
{
  crypto::hash h;
  std::memset(h.data, 0x5a, 32);
  return h;
}

context ctx17() { return make_context(MAINNET, genesis_hash(), 17, 1000000); }

int funded(const transaction& tx, member_book& book, std::uint64_t budget = STAKING_BUDGET)
{
  std::vector<lock_candidate> out;
  return validate_funded_deposit(tx, ctx17(), budget, book.ledger(), out);
}

TEST(stake_deposits, a_real_deposit_yields_its_candidates)
{
  ASSERT_GE(sodium_init(), 0);
  member_book book;
  deposit_plan plan;
  plan.inputs = 2;
  plan.stakes = {{10000, 30}, {20001, 365}};
  const transaction tx = build_deposit(book, plan);
  std::vector<lock_candidate> out;
  ASSERT_EQ(validate_funded_deposit(tx, ctx17(), STAKING_BUDGET, book.ledger(), out), 0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].output_index, 0u);
  EXPECT_EQ(out[0].principal, 10000u);
  EXPECT_EQ(out[0].reward, 100u);
  EXPECT_EQ(out[0].term_days, 30u);
  EXPECT_EQ(out[0].owner, std::get<txout_to_stake>(tx.vout[0].target).key);
  EXPECT_EQ(out[1].output_index, 1u);
  EXPECT_EQ(out[1].reward, 2000u);
}

TEST(stake_deposits, budget_mask_and_stake_output_counts)
{
  member_book book;
  const transaction tx = build_deposit(book, deposit_plan{});
  std::vector<lock_candidate> out;
  EXPECT_EQ(validate_funded_deposit(tx, ctx17(), 99, book.ledger(), out), 12);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(validate_funded_deposit(tx, ctx17(), 100, book.ledger(), out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].reward, 100u);
  EXPECT_EQ(validate_funded_deposit(tx, ctx17(), STAKING_BUDGET + 1, book.ledger(), out), 2);

  deposit_plan blinded;
  blinded.stakes = {{10000, 30, false}};
  EXPECT_EQ(funded(build_deposit(book, blinded, 2), book), 11);

  deposit_plan none;
  none.stakes = {};
  none.change_outputs = 2;
  EXPECT_EQ(funded(build_deposit(book, none, 3), book), 2);

  // Seventeen well-committed stake outputs: the output check alone refuses the count.
  transaction many = tx;
  many.vout.clear();
  many.rct_signatures.outPk.clear();
  for (int i = 0; i < 17; ++i)
  {
    txout_to_stake t;
    t.key = std::get<txout_to_stake>(tx.vout[0].target).key;
    t.principal = 10000;
    t.term_days = 10;
    many.vout.push_back(tx_out{0, t});
    many.rct_signatures.outPk.push_back(rct::ctkey{rct::key{}, rct::zeroCommit(10000)});
  }
  EXPECT_EQ(validate_deposit_outputs(many, ctx17(), STAKING_BUDGET, out), 2);
  many.vout.pop_back();
  many.rct_signatures.outPk.pop_back();
  EXPECT_EQ(validate_deposit_outputs(many, ctx17(), STAKING_BUDGET, out), 0);
  EXPECT_EQ(out.size(), 16u);
}

TEST(stake_deposits, a_single_output_passes_only_the_output_check)
{
  member_book book;
  deposit_plan single;
  single.change_outputs = 0;
  const transaction tx = build_deposit(book, single, 4);
  ASSERT_EQ(tx.vout.size(), 1u);
  std::vector<lock_candidate> out;
  EXPECT_EQ(validate_deposit_outputs(tx, ctx17(), STAKING_BUDGET, out), 0);
  EXPECT_EQ(out.size(), 1u);
  EXPECT_EQ(funded(tx, book), 2);
}

TEST(stake_deposits, proof_lengths_follow_the_output_count)
{
  member_book book;
  const struct
  {
    std::size_t change;
    std::size_t rounds;
  } rows[] = {{1, 7}, {2, 8}, {3, 8}, {8, 10}, {15, 10}};
  for (const auto& r : rows)
  {
    deposit_plan plan;
    plan.change_outputs = r.change;
    const transaction tx = build_deposit(book, plan, 10 + r.change);
    ASSERT_EQ(tx.rct_signatures.p.bulletproofs_plus.size(), 1u);
    EXPECT_EQ(tx.rct_signatures.p.bulletproofs_plus[0].L.size(), r.rounds) << tx.vout.size();
    EXPECT_EQ(funded(tx, book), 0) << tx.vout.size();
    transaction shorter = tx;
    shorter.rct_signatures.p.bulletproofs_plus[0].R.pop_back();
    EXPECT_EQ(funded(shorter, book), 2) << tx.vout.size();
  }
}

TEST(stake_deposits, each_tampered_copy_gives_its_code)
{
  member_book book;
  deposit_plan plan;
  plan.inputs = 2;
  const transaction good = build_deposit(book, plan, 21);
  ASSERT_EQ(funded(good, book), 0);
  auto in = [](transaction& t, std::size_t i) -> txin_to_key& { return std::get<txin_to_key>(t.vin[i]); };
  auto first_member = [&](const transaction& t, std::size_t i) { return in(const_cast<transaction&>(t), i).key_offsets[0]; };

  struct tamper
  {
    const char* what;
    std::function<void(transaction&, member_book&, context&)> apply;
    int code;
  };
  const std::vector<tamper> cases = {
      {"untouched", [](transaction&, member_book&, context&) {}, 0},
      {"hf 16", [](transaction& t, member_book&, context& c) { c.hf_version = 16; t.version = 7; }, 1},
      {"zero genesis", [](transaction&, member_book&, context& c) { c.genesis = {}; }, 2},
      {"version 3", [](transaction& t, member_book&, context&) { t.version = 3; }, 2},
      {"pruned", [](transaction& t, member_book&, context&) { t.pruned = true; }, 2},
      {"unlock time", [](transaction& t, member_book&, context&) { t.unlock_time = 5; }, 2},
      {"outPk count", [](transaction& t, member_book&, context&) { t.rct_signatures.outPk.pop_back(); }, 2},
      {"non-zero amount", [](transaction& t, member_book&, context&) { t.vout[1].amount = 1; }, 2},
      {"txout_to_key change", [](transaction& t, member_book&, context&) {
         t.vout[1].target = txout_to_key{std::get<txout_to_tagged_key>(t.vout[1].target).key};
       }, 2},
      {"bad change key", [](transaction& t, member_book&, context&) { std::get<txout_to_tagged_key>(t.vout[1].target).key = crypto::public_key{}; }, 7},
      {"bad owner key", [](transaction& t, member_book&, context&) { std::get<txout_to_stake>(t.vout[0].target).key = crypto::public_key{}; }, 7},
      {"term 60", [](transaction& t, member_book&, context&) { std::get<txout_to_stake>(t.vout[0].target).term_days = 60; }, 2},
      {"principal tiny", [](transaction& t, member_book&, context&) { std::get<txout_to_stake>(t.vout[0].target).principal = 99; }, 2},
      {"principal off", [](transaction& t, member_book&, context&) { std::get<txout_to_stake>(t.vout[0].target).principal = 10001; }, 11},
      {"extra 1061", [](transaction& t, member_book&, context&) { t.extra.assign(1061, 0); }, 2},
      {"ring signature", [](transaction& t, member_book&, context&) { t.signatures.assign(1, {crypto::signature{}}); }, 2},
      {"ascending key images", [&](transaction& t, member_book&, context&) { std::swap(t.vin[0], t.vin[1]); std::swap(t.rct_signatures.p.CLSAGs[0], t.rct_signatures.p.CLSAGs[1]); std::swap(t.rct_signatures.p.pseudoOuts[0], t.rct_signatures.p.pseudoOuts[1]); }, 2},
      {"equal key images", [&](transaction& t, member_book&, context&) { in(t, 1).k_image = in(t, 0).k_image; }, 13},
      {"15 offsets", [&](transaction& t, member_book&, context&) { in(t, 0).key_offsets.pop_back(); }, 2},
      {"second offset 0", [&](transaction& t, member_book&, context&) { in(t, 0).key_offsets[1] = 0; }, 2},
      {"15 clsag scalars", [](transaction& t, member_book&, context&) { t.rct_signatures.p.CLSAGs[0].s.pop_back(); }, 2},
      {"key image not a point", [&](transaction& t, member_book&, context&) { std::memset(&in(t, 1).k_image, 0, 32); }, 7},
      {"spent key image", [&](transaction& t, member_book& b, context&) { b.spent.insert(in(t, 1).k_image); }, 14},
      {"index overflow", [&](transaction& t, member_book&, context&) { in(t, 0).key_offsets[1] = ~std::uint64_t(0); }, 9},
      {"missing member", [&](transaction& t, member_book&, context&) { in(t, 0).key_offsets[15] += 100000; }, 15},
      {"locked member", [&](transaction& t, member_book& b, context&) { b.outputs[first_member(t, 0)].unlocked = false; }, 16},
      {"stake member", [&](transaction& t, member_book& b, context&) { b.outputs[first_member(t, 1)].stake = true; }, 16},
      {"member key", [&](transaction& t, member_book& b, context&) { b.outputs[first_member(t, 0)].key = crypto::public_key{}; }, 7},
      {"member commitment", [&](transaction& t, member_book& b, context&) { b.outputs[first_member(t, 0)].commitment = rct::key{}; }, 11},
      {"signature scalar", [](transaction& t, member_book&, context&) { t.rct_signatures.p.CLSAGs[0].s[3].bytes[0] ^= 1; }, 17},
      {"extra after signing", [](transaction& t, member_book&, context&) { t.extra[1] ^= 1; }, 17},
      {"two proofs", [](transaction& t, member_book&, context&) { t.rct_signatures.p.bulletproofs_plus.push_back(t.rct_signatures.p.bulletproofs_plus[0]); }, 2},
      {"ecdh count", [](transaction& t, member_book&, context&) { t.rct_signatures.ecdhInfo.pop_back(); }, 2},
  };
  for (const auto& c : cases)
  {
    transaction t = good;
    member_book b = book;
    context ctx = ctx17();
    c.apply(t, b, ctx);
    std::vector<lock_candidate> out;
    EXPECT_EQ(validate_funded_deposit(t, ctx, STAKING_BUDGET, b.ledger(), out), c.code) << c.what;
    EXPECT_EQ(out.empty(), c.code != 0) << c.what;
  }

  std::vector<lock_candidate> out;
  funding_ledger half = book.ledger();
  half.key_image_spent = nullptr;
  EXPECT_EQ(validate_funded_deposit(good, ctx17(), STAKING_BUDGET, half, out), 5);
  funding_ledger throwing = book.ledger();
  throwing.output = [](std::uint64_t, funding_output&) -> bool { throw std::runtime_error("view gone"); };
  EXPECT_EQ(validate_funded_deposit(good, ctx17(), STAKING_BUDGET, throwing, out), 5);
  // Version 16 answers 1 before anything else, even for a broken transaction.
  transaction broken = good;
  broken.vin.clear();
  EXPECT_EQ(validate_deposit_outputs(broken, make_context(MAINNET, genesis_hash(), 16, 0), 0, out), 1);
}

} // namespace
