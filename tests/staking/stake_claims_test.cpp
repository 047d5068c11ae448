// Stake claims: the message against Keccak-256 of the documented 101 bytes built in Python
// (prefix serialised there too), signatures against a Python check over the Ed25519
// model, every status code, and settlement inside a block's policy update.
#include <gtest/gtest.h>

#include <memory>

#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "crypto/crypto.h"
#include "crypto/oracle.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_chain.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

using namespace zazorededa;
using namespace zazorededa::tvrl_staking;
using crypto_test::hex_of;
using crypto_test::run_python;

struct keypair
{
  crypto::public_key pub;
  crypto::secret_key sec;
};

keypair fresh_keys()
{
  keypair k;
  crypto::generate_keys(k.pub, k.sec);
  return k;
}

crypto::hash hash_of(std::uint8_t fill)
{
  crypto::hash h;
  std::memset(h.data, fill, 32);
  return h;
}

context ctx_at(std::uint64_t chain_time, std::uint8_t hf = 17)
{
  return make_context(MAINNET, hash_of(0x5a), hf, chain_time);
}

struct lock_book
{
  std::map<stake_outpoint, stake_record> records;
  stake_lookup lookup()
  {
    return [this](const crypto::hash& txid, std::uint64_t index, stake_record& out) {
      auto it = records.find(outpoint(txid, index));
      if (it == records.end())
        return false;
      out = it->second;
      return true;
    };
  }
};

stake_record record_of(const crypto::public_key& owner, std::uint64_t principal, std::uint32_t term,
                       std::uint64_t start)
{
  stake_record r;
  r.owner = owner;
  r.principal = principal;
  r.term_days = term;
  r.start_time = start;
  EXPECT_TRUE(stake_reward(principal, term, r.reward));
  EXPECT_TRUE(stake_unlock_time(start, term, r.unlock_time));
  return r;
}

transaction claim_of(const std::vector<std::pair<crypto::hash, std::uint64_t>>& inputs,
                     const std::vector<std::uint64_t>& amounts, std::uint64_t fee)
{
  transaction tx;
  tx.version = 3;
  tx.staking_fee = fee;
  for (const auto& [id, index] : inputs)
    tx.vin.push_back(txin_from_stake{id, index, {}});
  for (std::uint64_t a : amounts)
  {
    txout_to_tagged_key t;
    t.key = fresh_keys().pub;
    t.view_tag.data = 0x17;
    tx.vout.push_back(tx_out{a, t});
  }
  tx.extra = {0x01, 0x02, 0x03};
  return tx;
}

bool sign_all(transaction& tx, const context& ctx, const std::vector<keypair>& owners)
{
  for (std::size_t i = 0; i < tx.vin.size(); ++i)
    if (!sign_claim_input(tx, i, ctx, owners[i].pub, owners[i].sec))
      return false;
  return true;
}

TEST(stake_claims, message_is_keccak_of_the_documented_bytes)
{
  const keypair owner = fresh_keys();
  transaction tx = claim_of({{hash_of(1), 0}, {hash_of(2), 300}}, {5000, 130000}, 77);
  tx.unlock_time = 0;
  const context ctx = ctx_at(123);
  crypto::hash m1;
  ASSERT_TRUE(claim_message(tx, ctx, m1));
  // Authorizations do not enter the message.
  std::get<txin_from_stake>(tx.vin[0]).authorization.c.data[0] = 9;
  crypto::hash m2;
  ASSERT_TRUE(claim_message(tx, ctx, m2));
  EXPECT_EQ(m1, m2);

  std::string input = crypto_test::to_hex(ctx.genesis.data(), 32) + " " +
                      crypto_test::to_hex(ctx.network_id.data(), 16) + " " + std::to_string(ctx.network) + " " +
                      std::to_string(tx.staking_fee) + "\n";
  for (const auto& in : tx.vin)
  {
    const auto& s = std::get<txin_from_stake>(in);
    input += "in " + hex_of(s.transaction_id) + " " + std::to_string(s.output_index) + "\n";
  }
  for (const auto& out : tx.vout)
  {
    const auto& t = std::get<txout_to_tagged_key>(out.target);
    input += "out " + std::to_string(out.amount) + " " + hex_of(t.key) + " " + hex_of(t.view_tag) + "\n";
  }
  input += "extra " + crypto_test::to_hex(tx.extra.data(), tx.extra.size()) + "\n";
  const auto lines = run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import varint
genesis, netid, net, fee = sys.stdin.readline().split()
ins, outs, extra = [], [], b''
for line in sys.stdin:
    f = line.split()
    if f[0] == 'in': ins.append((bytes.fromhex(f[1]), int(f[2])))
    elif f[0] == 'out': outs.append((int(f[1]), bytes.fromhex(f[2]), bytes.fromhex(f[3])))
    else: extra = bytes.fromhex(f[1]) if len(f) > 1 else b''
# Prefix: version 3, unlock time 0, staking fee, stake inputs (tag 3) with zeroed
# authorizations, tagged-key outputs (tag 3), extra.
p = varint(3) + varint(0) + varint(int(fee)) + varint(len(ins))
for txid, idx in ins:
    p += b'\x03' + txid + varint(idx) + bytes(64)
p += varint(len(outs))
for amount, key, tag in outs:
    p += varint(amount) + b'\x03' + key + tag
p += varint(len(extra)) + extra
ph = keccak.new(digest_bits=256, data=p).digest()
tag = b'TVRL-STAKE-CLAIM-V1\x00'
msg = tag + bytes([int(net)]) + bytes.fromhex(netid) + bytes.fromhex(genesis) + ph
assert len(tag) == 20 and len(msg) == 101
print(keccak.new(digest_bits=256, data=msg).hexdigest())
)", input);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], hex_of(m1));

  // Any context or shape that cannot carry a claim forms no message.
  crypto::hash m;
  context bad = ctx;
  bad.hf_version = 16;
  EXPECT_FALSE(claim_message(tx, bad, m));
  bad = ctx;
  bad.network_id[3] ^= 1;
  EXPECT_FALSE(claim_message(tx, bad, m));
  bad = ctx;
  bad.genesis = {};
  EXPECT_FALSE(claim_message(tx, bad, m));
  bad = ctx;
  bad.network = 4;
  EXPECT_FALSE(claim_message(tx, bad, m));
  transaction v2 = tx;
  v2.version = 2;
  EXPECT_FALSE(claim_message(v2, ctx, m));
  transaction mixed = tx;
  mixed.vin.push_back(txin_to_key{});
  EXPECT_FALSE(claim_message(mixed, ctx, m));
  (void)owner;
}

TEST(stake_claims, signatures_verify_in_the_python_model)
{
  const keypair a = fresh_keys(), b = fresh_keys();
  transaction tx = claim_of({{hash_of(1), 0}, {hash_of(2), 1}}, {20000}, 0);
  const context ctx = ctx_at(5);
  // Sign the second input first: the message is the same for both.
  ASSERT_TRUE(sign_claim_input(tx, 1, ctx, b.pub, b.sec));
  ASSERT_TRUE(sign_claim_input(tx, 0, ctx, a.pub, a.sec));
  crypto::hash m;
  ASSERT_TRUE(claim_message(tx, ctx, m));
  std::string input;
  for (std::size_t i = 0; i < 2; ++i)
  {
    const auto& s = std::get<txin_from_stake>(tx.vin[i]).authorization;
    input += hex_of(m) + " " + hex_of(i == 0 ? a.pub : b.pub) + " " + hex_of(s.c) + " " + hex_of(s.r) + "\n";
  }
  // A signature under the wrong key fails the same check.
  input += hex_of(m) + " " + hex_of(b.pub) + " " + hex_of(std::get<txin_from_stake>(tx.vin[0]).authorization.c) + " " +
           hex_of(std::get<txin_from_stake>(tx.vin[0]).authorization.r) + "\n";
  const auto lines = run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import *
for line in sys.stdin:
    m, P, c, r = [bytes.fromhex(x) for x in line.split()]
    ci, ri = int.from_bytes(c, 'little'), int.from_bytes(r, 'little')
    Pp = decode(P)
    ok = Pp is not None and ci < l and ri < l and ci != 0
    if ok:
        K = add(mul(ci, Pp), mul(ri, G))
        ok = K != IDENTITY and int.from_bytes(keccak.new(digest_bits=256, data=m + P + encode(K)).digest(), 'little') % l == ci
    print(1 if ok else 0)
)", input);
  EXPECT_EQ(lines, (std::vector<std::string>{"1", "1", "0"}));

  // The signer refuses what it cannot sign and leaves the transaction alone.
  const transaction before = tx;
  EXPECT_FALSE(sign_claim_input(tx, 2, ctx, a.pub, a.sec));
  EXPECT_FALSE(sign_claim_input(tx, 0, ctx, b.pub, a.sec));
  crypto::public_key identity{};
  identity.data[0] = 1;
  EXPECT_FALSE(sign_claim_input(tx, 0, ctx, identity, a.sec));
  EXPECT_FALSE(sign_claim_input(tx, 0, ctx_at(5, 16), a.pub, a.sec));
  EXPECT_EQ(tx_to_blob(before), tx_to_blob(tx));
}

TEST(stake_claims, one_lock_around_its_unlock_time)
{
  const keypair owner = fresh_keys();
  lock_book book;
  const crypto::hash deposit = hash_of(0xd0);
  book.records[outpoint(deposit, 0)] = record_of(owner.pub, 10000, 30, 1000);
  ASSERT_EQ(book.records.begin()->second.unlock_time, 2593000u);

  struct row
  {
    std::uint64_t chain_time;
    std::uint64_t outputs;
    std::uint64_t fee;
    int status;
    std::uint64_t reward;
  };
  const row rows[] = {
      {2592999, 9000, 1000, 0, 0},   {2592999, 10000, 100, 10, 0}, {2593000, 10000, 100, 0, 100},
      {2593000, 9000, 1000, 10, 0},  {999, 9000, 1000, 6, 0},      {1000, 10000, 0, 0, 0},
  };
  for (const auto& r : rows)
  {
    const context ctx = ctx_at(r.chain_time);
    transaction tx = claim_of({{deposit, 0}}, {r.outputs}, r.fee);
    ASSERT_TRUE(sign_all(tx, ctx, {owner}));
    claim_totals totals{1, 2, 3};
    EXPECT_EQ(validate_claim(tx, ctx, book.lookup(), totals), r.status) << r.chain_time << " " << r.outputs;
    if (r.status == 0)
    {
      EXPECT_EQ(totals.principal, 10000u);
      EXPECT_EQ(totals.reward, r.reward);
      EXPECT_EQ(totals.fee, r.fee);
    }
    else
      EXPECT_EQ(totals.principal, 1u) << "totals untouched on failure";
  }
}

TEST(stake_claims, each_status_code)
{
  const keypair owner = fresh_keys(), other = fresh_keys();
  lock_book book;
  const crypto::hash deposit = hash_of(0xd0);
  for (std::uint64_t i = 0; i < 20; ++i)
    book.records[outpoint(deposit, i)] = record_of(owner.pub, 10000, 10, 50);
  stake_record settled = record_of(owner.pub, 10000, 10, 50);
  settled.settled = true;
  book.records[outpoint(deposit, 100)] = settled;
  stake_record bad_reward = record_of(owner.pub, 10000, 10, 50);
  bad_reward.reward += 1;
  book.records[outpoint(deposit, 101)] = bad_reward;
  stake_record bad_unlock = record_of(owner.pub, 10000, 10, 50);
  bad_unlock.unlock_time -= 1;
  book.records[outpoint(deposit, 102)] = bad_unlock;
  stake_record bad_term = record_of(owner.pub, 10000, 10, 50);
  bad_term.term_days = 11;
  book.records[outpoint(deposit, 103)] = bad_term;
  stake_record bad_owner = record_of(owner.pub, 10000, 10, 50);
  bad_owner.owner = crypto::public_key{};
  book.records[outpoint(deposit, 104)] = bad_owner;
  stake_record huge = record_of(owner.pub, 18000000000000000000ull, 10, 50);
  book.records[outpoint(deposit, 105)] = huge;
  book.records[outpoint(deposit, 106)] = huge;

  const context ctx = ctx_at(100);
  // A well-formed claim of one lock; each case spoils one thing.
  struct spoil_case
  {
    const char* what;
    std::function<void(transaction&, context&, stake_lookup&)> spoil;
    bool sign_after;
    int status;
  };
  const std::vector<spoil_case> cases = {
      {"valid", [](transaction&, context&, stake_lookup&) {}, true, 0},
      {"hf 16", [](transaction&, context& c, stake_lookup&) { c.hf_version = 16; }, false, 1},
      {"no lookup", [](transaction&, context&, stake_lookup& l) { l = nullptr; }, true, 2},
      {"genesis zero", [](transaction&, context& c, stake_lookup&) { c.genesis = {}; }, false, 2},
      {"repeated outpoint", [&](transaction& t, context&, stake_lookup&) { t.vin.push_back(t.vin[0]); t.vout[0].amount *= 2; }, true, 2},
      {"zero amount", [](transaction& t, context&, stake_lookup&) { t.vout.push_back(tx_out{0, t.vout[0].target}); }, true, 2},
      {"txout_to_key", [](transaction& t, context&, stake_lookup&) { t.vout[0].target = txout_to_key{std::get<txout_to_tagged_key>(t.vout[0].target).key}; }, true, 2},
      {"17 inputs", [&](transaction& t, context&, stake_lookup&) {
         t.vin.clear();
         for (std::uint64_t i = 0; i < 17; ++i)
           t.vin.push_back(txin_from_stake{deposit, i, {}});
       }, false, 2},
      {"17 outputs", [](transaction& t, context&, stake_lookup&) { t.vout.assign(17, t.vout[0]); }, true, 2},
      {"extra 1061", [](transaction& t, context&, stake_lookup&) { t.extra.assign(1061, 0); }, true, 2},
      {"extra 1060", [](transaction& t, context&, stake_lookup&) { t.extra.assign(1060, 0); }, true, 0},
      {"unlock time", [](transaction& t, context&, stake_lookup&) { t.unlock_time = 1; }, true, 2},
      {"pruned", [](transaction& t, context&, stake_lookup&) { t.pruned = true; }, true, 2},
      {"ringct", [](transaction& t, context&, stake_lookup&) { t.rct_signatures.type = 6; }, true, 2},
      {"ring signature", [](transaction& t, context&, stake_lookup&) { t.signatures.resize(1); t.signatures[0].resize(1); }, true, 2},
      {"no lock", [](transaction& t, context&, stake_lookup&) { std::get<txin_from_stake>(t.vin[0]).output_index = 55; }, true, 3},
      {"settled", [](transaction& t, context&, stake_lookup&) { std::get<txin_from_stake>(t.vin[0]).output_index = 100; }, true, 4},
      {"reward off", [](transaction& t, context&, stake_lookup&) { std::get<txin_from_stake>(t.vin[0]).output_index = 101; }, true, 5},
      {"unlock off", [](transaction& t, context&, stake_lookup&) { std::get<txin_from_stake>(t.vin[0]).output_index = 102; }, true, 5},
      {"term off", [](transaction& t, context&, stake_lookup&) { std::get<txin_from_stake>(t.vin[0]).output_index = 103; }, true, 5},
      {"before start", [](transaction&, context& c, stake_lookup&) { c.chain_time = 49; }, true, 6},
      {"bad output key", [](transaction& t, context&, stake_lookup&) { std::get<txout_to_tagged_key>(t.vout[0].target).key = crypto::public_key{}; }, true, 7},
      {"bad owner", [](transaction& t, context&, stake_lookup&) { std::get<txin_from_stake>(t.vin[0]).output_index = 104; }, true, 7},
      {"fee changed", [](transaction& t, context&, stake_lookup&) { t.staking_fee += 1; t.vout[0].amount -= 1; }, false, 8},
      {"amount changed", [](transaction& t, context&, stake_lookup&) { t.vout[0].amount -= 1; t.staking_fee += 1; }, false, 8},
      {"extra changed", [](transaction& t, context&, stake_lookup&) { t.extra[0] ^= 1; }, false, 8},
      {"outputs overflow", [](transaction& t, context&, stake_lookup&) { t.vout.push_back(t.vout[0]); t.vout[1].amount = ~std::uint64_t(0); }, true, 9},
      {"fee overflow", [](transaction& t, context&, stake_lookup&) { t.staking_fee = ~std::uint64_t(0); }, true, 9},
      {"principals overflow", [](transaction& t, context&, stake_lookup&) {
         t.vin = {txin_from_stake{hash_of(0xd0), 105, {}}, txin_from_stake{hash_of(0xd0), 106, {}}};
       }, true, 9},
      {"unbalanced", [](transaction& t, context&, stake_lookup&) { t.vout[0].amount += 1; }, true, 10},
  };
  for (const auto& c : cases)
  {
    transaction tx = claim_of({{deposit, 0}}, {9500}, 500);
    context cctx = ctx;
    stake_lookup lookup = book.lookup();
    // Spoil before signing where the signer must see the final transaction, else after.
    if (c.sign_after)
      c.spoil(tx, cctx, lookup);
    for (std::size_t i = 0; i < tx.vin.size(); ++i)
      sign_claim_input(tx, i, ctx, owner.pub, owner.sec);
    if (!c.sign_after)
      c.spoil(tx, cctx, lookup);
    claim_totals totals;
    EXPECT_EQ(validate_claim(tx, cctx, lookup, totals), c.status) << c.what;
  }
  // An authorization by someone other than the owner.
  transaction tx = claim_of({{deposit, 0}}, {9500}, 500);
  crypto::hash m;
  ASSERT_TRUE(claim_message(tx, ctx, m));
  crypto::generate_signature(m, other.pub, other.sec, std::get<txin_from_stake>(tx.vin[0]).authorization);
  claim_totals totals;
  EXPECT_EQ(validate_claim(tx, ctx, book.lookup(), totals), 8);
}

std::array<std::uint8_t, 32> bytes_of(const crypto::hash& h)
{
  std::array<std::uint8_t, 32> a;
  std::memcpy(a.data(), h.data, 32);
  return a;
}

struct store_dir
{
  std::string path;
  store_dir()
  {
    char tmpl[] = "/tmp/tavrel-claims-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~store_dir() { std::system(("rm -rf " + path).c_str()); }
};

TEST(stake_claims, settling_inside_a_block_update)
{
  store_dir dir;
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  const keypair owner = fresh_keys();
  const crypto::hash deposit = hash_of(0xd1), early_deposit = hash_of(0xd2);
  using update = tvrl_policy::policy_store::update;
  auto lock_of = [&](std::uint64_t principal, std::uint32_t term, std::uint64_t start, std::uint64_t height) {
    tvrl_policy::stored_lock l;
    l.principal = principal;
    l.term_days = term;
    l.start_time = start;
    l.height = height;
    stake_reward(principal, term, l.reward);
    stake_unlock_time(start, term, l.unlock_time);
    l.owner = owner.pub;
    return l;
  };
  const auto old_lock = lock_of(10000, 30, 1000, 1);
  const auto early_lock = lock_of(20000, 365, 1000, 1);
  // Block 1 creates two locks.
  {
    db_wtxn_guard g(&db);
    update up(db.tvrl_policy_store(), db.policy_write_txn(), 1, bytes_of(hash_of(1)), bytes_of(hash_of(0)),
              tvrl_policy::counters{}, update::caller_transaction);
    up.remember(outpoint(deposit, 0));
    up.put_lock(outpoint(deposit, 0), old_lock);
    up.remember(outpoint(early_deposit, 0));
    up.put_lock(outpoint(early_deposit, 0), early_lock);
    up.current().staking_reserved = old_lock.reward + early_lock.reward;
    up.complete();
  }
  const tvrl_policy::counters after_one{0, 0, old_lock.reward + early_lock.reward, 0};

  // Block 2 at a chain time past the first lock's unlock: claims it (reward paid), claims
  // the other early (no reward), creates a third lock and claims it in the same block.
  const context ctx = ctx_at(old_lock.unlock_time);
  const crypto::hash same_block_deposit = hash_of(0xd3);
  int origin_checks = 0;
  const claim_origin_check origin = [&](const crypto::hash&, std::uint64_t, const tvrl_policy::stored_lock&) {
    ++origin_checks;
  };
  {
    db_wtxn_guard g(&db);
    update up(db.tvrl_policy_store(), db.policy_write_txn(), 2, bytes_of(hash_of(2)), bytes_of(hash_of(1)), after_one,
              update::caller_transaction);
    const auto fresh = lock_of(10000, 90, ctx.chain_time, 2);
    up.remember(outpoint(same_block_deposit, 4));
    up.put_lock(outpoint(same_block_deposit, 4), fresh);
    up.current().staking_reserved += fresh.reward;
    const std::uint64_t reserved_before_claims = up.current().staking_reserved;

    transaction claim = claim_of({{deposit, 0}, {early_deposit, 0}}, {old_lock.principal + old_lock.reward + 20000}, 0);
    ASSERT_TRUE(sign_all(claim, ctx, {owner, owner}));
    claim_totals totals;
    ASSERT_TRUE(validate_and_settle_claim(up, claim, ctx, totals, origin));
    EXPECT_EQ(totals.reward, old_lock.reward);
    EXPECT_EQ(up.current().staking_issued, old_lock.reward);
    EXPECT_EQ(up.current().staking_reserved, reserved_before_claims - old_lock.reward - early_lock.reward);

    transaction same = claim_of({{same_block_deposit, 4}}, {10000}, 0);
    ASSERT_TRUE(sign_all(same, ctx, {owner}));
    ASSERT_TRUE(validate_and_settle_claim(up, same, ctx, totals, origin));
    EXPECT_EQ(totals.reward, 0u);
    // Created and settled in this block: staking_reserved is back where the block began.
    EXPECT_EQ(up.current().staking_reserved, after_one.staking_reserved - old_lock.reward - early_lock.reward);
    EXPECT_EQ(origin_checks, 3);

    // A second claim of a settled lock rejects the update.
    ASSERT_FALSE(validate_and_settle_claim(up, same, ctx, totals, origin));
    EXPECT_TRUE(up.closed());
  }
  // The rejected block never wrote its snapshot, so block 1 is still the policy tip and
  // its rollback removes the locks it created.
  {
    db_wtxn_guard g(&db);
    db.tvrl_policy_store().rollback_in_transaction(db.policy_write_txn(), 1, bytes_of(hash_of(1)));
  }
  tvrl_policy::stored_lock l;
  EXPECT_FALSE(db.get_tvrl_stake_lock(outpoint(deposit, 0), l));
  db.close();
}

TEST(stake_claims, settled_same_block_lock_disappears_on_rollback_and_origin_errors_reject)
{
  store_dir dir;
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  const keypair owner = fresh_keys();
  const crypto::hash deposit = hash_of(0xe1);
  using update = tvrl_policy::policy_store::update;
  const context ctx = ctx_at(5000);
  tvrl_policy::stored_lock fresh;
  fresh.principal = 10000;
  fresh.term_days = 10;
  fresh.start_time = ctx.chain_time;
  fresh.height = 1;
  stake_reward(fresh.principal, fresh.term_days, fresh.reward);
  stake_unlock_time(fresh.start_time, fresh.term_days, fresh.unlock_time);
  fresh.owner = owner.pub;
  {
    db_wtxn_guard g(&db);
    update up(db.tvrl_policy_store(), db.policy_write_txn(), 1, bytes_of(hash_of(1)), bytes_of(hash_of(0)),
              tvrl_policy::counters{}, update::caller_transaction);
    up.remember(outpoint(deposit, 0));
    up.put_lock(outpoint(deposit, 0), fresh);
    up.current().staking_reserved += fresh.reward;
    transaction claim = claim_of({{deposit, 0}}, {10000}, 0);
    ASSERT_TRUE(sign_all(claim, ctx, {owner}));
    claim_totals totals;
    ASSERT_TRUE(validate_and_settle_claim(up, claim, ctx, totals, nullptr));
    EXPECT_EQ(up.current().staking_reserved, 0u);
    up.complete();
  }
  tvrl_policy::stored_lock l;
  ASSERT_TRUE(db.get_tvrl_stake_lock(outpoint(deposit, 0), l));
  EXPECT_TRUE(l.settled);
  {
    db_wtxn_guard g(&db);
    db.tvrl_policy_store().rollback_in_transaction(db.policy_write_txn(), 1, bytes_of(hash_of(1)));
  }
  EXPECT_FALSE(db.get_tvrl_stake_lock(outpoint(deposit, 0), l));

  // An origin check that throws rejects the update and its exception passes.
  {
    db_wtxn_guard g(&db);
    update up(db.tvrl_policy_store(), db.policy_write_txn(), 1, bytes_of(hash_of(1)), bytes_of(hash_of(0)),
              tvrl_policy::counters{}, update::caller_transaction);
    up.remember(outpoint(deposit, 0));
    up.put_lock(outpoint(deposit, 0), fresh);
    up.current().staking_reserved += fresh.reward;
    transaction claim = claim_of({{deposit, 0}}, {10000}, 0);
    ASSERT_TRUE(sign_all(claim, ctx, {owner}));
    claim_totals totals;
    EXPECT_THROW(validate_and_settle_claim(up, claim, ctx, totals,
                                           [](const crypto::hash&, std::uint64_t, const tvrl_policy::stored_lock&) {
                                             throw std::runtime_error("origin differs");
                                           }),
                 std::runtime_error);
    EXPECT_TRUE(up.closed());
    try
    {
      up.require_live();
      FAIL();
    }
    catch (const tvrl_policy::storage_error& e)
    {
      EXPECT_STREQ(e.what(), "Cannot use completed or rejected TVRL policy block");
    }
  }
  db.close();
}

} // namespace
