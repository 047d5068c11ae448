// The multisig transaction builder: the prefix rules (fee, entropy, input order,
// transaction keys for subaddresses, payment ids, view tags, repeated output keys) and
// the co-signer's rebuild with every field it checks changed in turn.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <functional>

#include "device/device_default.hpp"
#include "log_capture.h"
#include "multisig_tx_fixture.h"
#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_plus.h"

using namespace multisig_tx_test;
using multisig::signing::tx_builder_ringct_t;

namespace {

// The software device with two faults on demand.
class faulty_device : public hw::core::device_default
{
public:
  bool fail_payment_id_encryption = false;
  bool repeat_output_keys = false;

  bool encrypt_payment_id(crypto::hash8& payment_id, const crypto::public_key& public_key,
                          const crypto::secret_key& secret_key) override
  {
    if (fail_payment_id_encryption)
      return false;
    return device_default::encrypt_payment_id(payment_id, public_key, secret_key);
  }

  bool generate_output_ephemeral_keys(const std::size_t tx_version, const zazorededa::account_keys& keys,
                                      const crypto::public_key& txkey_pub, const crypto::secret_key& tx_key,
                                      const zazorededa::tx_destination_entry& dst,
                                      const std::optional<zazorededa::account_public_address>& change_addr,
                                      const std::size_t output_index, const bool& need_additional,
                                      const std::vector<crypto::secret_key>& additional_keys,
                                      std::vector<crypto::public_key>& additional_pubs,
                                      std::vector<rct::key>& amount_keys, crypto::public_key& out_key,
                                      const bool use_view_tags, crypto::view_tag& view_tag) override
  {
    const bool ok = device_default::generate_output_ephemeral_keys(
      tx_version, keys, txkey_pub, tx_key, dst, change_addr, output_index, need_additional, additional_keys,
      additional_pubs, amount_keys, out_key, use_view_tags, view_tag);
    if (repeat_output_keys && output_index == 0)
      first_key = out_key;
    if (repeat_output_keys && output_index > 0)
      out_key = first_key;
    return ok;
  }

private:
  crypto::public_key first_key{};
};

struct builder_fixture : ::testing::Test
{
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

using builder_tables = builder_fixture;

std::vector<zazorededa::tx_extra_field_variant> extra_fields(const zazorededa::transaction& tx)
{
  std::vector<zazorededa::tx_extra_field_variant> fields;
  EXPECT_TRUE(zazorededa::parse_tx_extra(tx.extra, fields));
  return fields;
}

std::size_t additional_key_count(const zazorededa::transaction& tx)
{
  zazorededa::tx_extra_additional_pub_keys field;
  if (!zazorededa::find_tx_extra_field_by_type(extra_fields(tx), field))
    return 0;
  return field.data.size();
}

bool has_short_payment_id(const zazorededa::transaction& tx, crypto::hash8* out = nullptr)
{
  zazorededa::tx_extra_nonce nonce;
  crypto::hash8 id;
  if (!zazorededa::find_tx_extra_field_by_type(extra_fields(tx), nonce) ||
      !zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, id))
    return false;
  if (out)
    *out = id;
  return true;
}

crypto::public_key tx_public_key(const zazorededa::transaction& tx)
{
  zazorededa::tx_extra_pub_key field;
  EXPECT_TRUE(zazorededa::find_tx_extra_field_by_type(extra_fields(tx), field));
  return field.pub_key;
}

std::vector<std::uint8_t> extra_with_short_id(const crypto::hash8& id)
{
  std::vector<std::uint8_t> extra;
  zazorededa::blobdata nonce;
  zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(nonce, id);
  EXPECT_TRUE(zazorededa::add_extra_nonce_to_tx_extra(extra, nonce));
  return extra;
}

TEST_F(builder_tables, fee_and_simple_refusals)
{
  group g(2, 2);
  struct row
  {
    const char* name;
    std::vector<std::uint64_t> inputs;
    std::vector<std::uint64_t> outputs; // the last one is the change
    bool built;
  };
  const std::uint64_t half = std::uint64_t(1) << 63;
  const std::vector<row> rows = {
    {"outputs above the inputs", {1000}, {600, 401}, false},
    {"outputs equal to the inputs", {1000}, {600, 400}, true},
    {"difference of 2^64", {half, half}, {0, 0}, false},
    {"difference of 2^64 - 1", {half, half}, {1, 0}, true},
    {"inputs summing past 2^64, small fee", {half, half, 1000}, {half, half, 900}, true},
  };
  for (const auto& r : rows)
  {
    construction c;
    for (std::size_t i = 0; i < r.inputs.size(); ++i)
      c.sources.push_back(source_for(g, pay_to(g.address, r.inputs[i], i), 2, 1));
    for (std::size_t i = 0; i + 1 < r.outputs.size(); ++i)
      c.dsts.push_back(destination(random_address(), r.outputs[i]));
    c.change = destination(g.address, r.outputs.back());
    c.dsts.push_back(c.change);
    tx_builder_ringct_t b;
    EXPECT_EQ(r.built, propose(b, g.signers[0], c)) << r.name;
    if (r.built)
    {
      unsigned __int128 in = 0, out = 0;
      for (auto v : r.inputs)
        in += v;
      for (auto v : r.outputs)
        out += v;
      EXPECT_EQ(static_cast<std::uint64_t>(in - out), c.tx.rct_signatures.txnFee) << r.name;
    }
  }

  // No RingCT, no inputs, a real index outside its ring, no subaddress to match.
  construction base = spend(g, {pay_to(g.address, 500000, 0)}, 4, {2});
  {
    construction c = base;
    tx_builder_ringct_t b;
    ASSERT_TRUE(propose(b, g.signers[0], c)) << "the unchanged spend builds";
  }
  const std::vector<std::pair<const char*, std::function<bool(construction&, tx_builder_ringct_t&)>>> refusals = {
    {"use_rct false",
     [&](construction& c, tx_builder_ringct_t& b) {
       return b.init(g.signers[0], c.extra, 0, {0}, c.sources, c.dsts, c.change, c.config, false, false, c.tx_key,
                     c.additional_tx_keys, c.entropy, c.tx);
     }},
    {"no sources",
     [&](construction& c, tx_builder_ringct_t& b) {
       c.sources.clear();
       return propose(b, g.signers[0], c);
     }},
    {"real index past the ring",
     [&](construction& c, tx_builder_ringct_t& b) {
       c.sources[0].real_output = 4;
       return propose(b, g.signers[0], c);
     }},
    {"no subaddress indices",
     [&](construction& c, tx_builder_ringct_t& b) {
       return b.init(g.signers[0], c.extra, 0, {}, c.sources, c.dsts, c.change, c.config, true, false, c.tx_key,
                     c.additional_tx_keys, c.entropy, c.tx);
     }},
    {"another account's outputs",
     [&](construction& c, tx_builder_ringct_t& b) {
       group other(2, 2);
       return propose(b, other.signers[0], c);
     }},
    {"change not the account's own",
     [&](construction& c, tx_builder_ringct_t& b) {
       c.change.addr = random_address();
       c.dsts.back().addr = c.change.addr;
       return propose(b, g.signers[0], c);
     }},
    {"change not among the destinations",
     [&](construction& c, tx_builder_ringct_t& b) {
       c.dsts.back().addr = random_address();
       return propose(b, g.signers[0], c);
     }},
  };
  for (const auto& r : refusals)
  {
    construction c = base;
    tx_builder_ringct_t b;
    EXPECT_FALSE(r.second(c, b)) << r.first;
    rct::key c_0, s;
    EXPECT_FALSE(b.first_partial_sign(0, rct::keyV(2), rct::keyV(2), rct::keyV(2), c_0, s))
      << r.first << ": a refused builder signs nothing";
  }
  // A zero change amount needs no change destination.
  construction c = base;
  c.dsts.back().addr = random_address();
  c.change.amount = 0;
  log_capture logs("multisig:DEBUG");
  tx_builder_ringct_t b;
  EXPECT_TRUE(propose(b, g.signers[0], c)) << logs.text();
}

TEST_F(builder_tables, entropy_and_input_order)
{
  group g(2, 3);
  std::vector<owned_output> outs;
  for (std::size_t i = 0; i < 4; ++i)
    outs.push_back(pay_to(g.address, 100000 + i, i));
  construction c = spend(g, outs, 3, {0, 1, 2, 0});
  const auto listed = c.sources;
  tx_builder_ringct_t proposer;
  ASSERT_TRUE(propose(proposer, g.signers[0], c));
  EXPECT_FALSE(rct::equalKeys(sk_key(c.entropy), rct::Z)) << "the proposer's entropy is never null";
  for (std::size_t i = 1; i < c.sources.size(); ++i)
    EXPECT_GT(std::memcmp(c.sources[i - 1].multisig_data.ki.bytes, c.sources[i].multisig_data.ki.bytes, 32), 0);
  for (std::size_t i = 0; i < c.tx.vin.size(); ++i)
    EXPECT_TRUE(rct::equalKeys(rct::to_key(std::get<zazorededa::txin_to_key>(c.tx.vin[i]).k_image),
                               c.sources[i].multisig_data.ki));

  // Any stored order rebuilds the same transaction: the seed follows the sorted images.
  std::vector<std::vector<zazorededa::tx_source_entry>> orders = {listed, c.sources};
  std::reverse(orders[1].begin(), orders[1].end());
  orders.push_back(listed);
  std::rotate(orders[2].begin(), orders[2].begin() + 1, orders[2].end());
  for (std::size_t k = 0; k < orders.size(); ++k)
  {
    construction other = c;
    other.sources = orders[k];
    tx_builder_ringct_t cosigner;
    zazorededa::transaction rebuilt;
    ASSERT_TRUE(rebuild(cosigner, g.signers[1 + k % 2], other, rebuilt)) << "order " << k;
    EXPECT_EQ(zazorededa::tx_to_blob(c.tx), zazorededa::tx_to_blob(rebuilt)) << "order " << k;
  }

  construction null_entropy = c;
  null_entropy.entropy = crypto::secret_key();
  tx_builder_ringct_t cosigner;
  zazorededa::transaction rebuilt;
  EXPECT_FALSE(rebuild(cosigner, g.signers[1], null_entropy, rebuilt));
  construction other_entropy = c;
  other_entropy.entropy = random_secret();
  EXPECT_FALSE(rebuild(cosigner, g.signers[1], other_entropy, rebuilt)) << "the keys follow from the entropy";

  // The transaction key is the first key the seed yields: Hs(seed || Keccak("multisig_tx_privkeys")).
  std::string seed_input;
  rct::key tag;
  rct::cn_fast_hash(tag, "multisig_tx_privkeys_seed", 25);
  seed_input.append(reinterpret_cast<const char*>(tag.bytes), 32);
  seed_input.append(reinterpret_cast<const char*>(&c.entropy), 32);
  for (const auto& s : c.sources)
    seed_input.append(reinterpret_cast<const char*>(s.multisig_data.ki.bytes), 32);
  rct::keyV buffer(2);
  rct::cn_fast_hash(buffer[0], seed_input.data(), seed_input.size());
  rct::cn_fast_hash(buffer[1], "multisig_tx_privkeys", 20);
  EXPECT_TRUE(rct::equalKeys(rct::hash_to_scalar(buffer), sk_key(c.tx_key)));
}

TEST_F(builder_tables, transaction_keys_and_payment_ids)
{
  group g(2, 2);
  hw::device& dev = hw::get_device("default");
  zazorededa::account_base first, second;
  first.generate();
  second.generate();
  const auto sub1 = dev.get_subaddress(first.get_keys(), {0, 1});
  const auto sub2 = dev.get_subaddress(second.get_keys(), {1, 3});
  const auto standard = random_address();
  crypto::hash8 clear_id;
  std::memcpy(&clear_id, "\x11\x22\x33\x44\x55\x66\x77\x88", 8);

  struct row
  {
    const char* name;
    std::vector<zazorededa::tx_destination_entry> paid; // change appended
    std::vector<std::uint8_t> extra;
    bool built;
    std::size_t additional; // keys in the extra field
    bool short_id;          // a short payment id nonce in the extra field
    bool key_from_subaddress;
  };
  const std::vector<row> rows = {
    {"one subaddress", {destination(sub1, 1000, true)}, {}, true, 0, true, true},
    {"two subaddresses", {destination(sub1, 1000, true), destination(sub2, 1000, true)}, {}, true, 3, false, false},
    {"a subaddress and a standard address",
     {destination(sub1, 1000, true), destination(standard, 1000)}, {}, true, 3, false, false},
    {"one subaddress paid twice", {destination(sub1, 1000, true), destination(sub1, 500, true)}, {}, true, 0, false,
     true},
    {"one standard address", {destination(standard, 1000)}, {}, true, 0, true, false},
    {"a short id to one recipient", {destination(standard, 1000)}, extra_with_short_id(clear_id), true, 0, true,
     false},
    {"a short id to two recipients",
     {destination(standard, 1000), destination(sub1, 1000, true)}, extra_with_short_id(clear_id), false, 0, false,
     false},
    {"two standard addresses, no id", {destination(standard, 1000), destination(random_address(), 1000)}, {}, true,
     0, false, false},
  };
  for (const auto& r : rows)
  {
    construction c;
    c.sources.push_back(source_for(g, pay_to(g.address, 100000, 0), 5, 3));
    c.dsts = r.paid;
    std::uint64_t paid = 0;
    for (const auto& d : c.dsts)
      paid += d.amount;
    c.change = destination(g.address, 100000 - paid - 5000);
    c.dsts.push_back(c.change);
    c.extra = r.extra;
    log_capture logs("multisig:INFO");
    tx_builder_ringct_t b;
    ASSERT_EQ(r.built, propose(b, g.signers[0], c)) << r.name;
    if (!r.built)
    {
      EXPECT_TRUE(logs.has("multisig|ERROR|Destinations have to have exactly one output to support encrypted payment ids"))
        << r.name;
      continue;
    }
    EXPECT_EQ(r.additional, additional_key_count(c.tx)) << r.name;
    EXPECT_EQ(r.additional, c.additional_tx_keys.size()) << r.name;
    crypto::hash8 id;
    EXPECT_EQ(r.short_id, has_short_payment_id(c.tx, &id)) << r.name;
    // Three destinations and no id: no dummy.
    if (c.dsts.size() > 2 && r.extra.empty())
    {
      EXPECT_FALSE(has_short_payment_id(c.tx)) << r.name;
    }
    rct::key expected_pub;
    if (r.key_from_subaddress)
      expected_pub = rct::scalarmultKey(rct::pk2rct(sub1.m_spend_public_key), sk_key(c.tx_key));
    else
      expected_pub = rct::scalarmultBase(sk_key(c.tx_key));
    EXPECT_TRUE(rct::equalKeys(expected_pub, rct::pk2rct(tx_public_key(c.tx)))) << r.name;
    if (!r.extra.empty())
    {
      // The recipient decrypts the id with its view key and the transaction key.
      EXPECT_TRUE(logs.has("multisig|INFO|Encrypted payment ID: <")) << r.name;
      EXPECT_FALSE(logs.has("1122334455667788")) << r.name << ": the clear id stays out of the log";
      // The same key stream from the sender's side: the transaction key and the
      // recipient's view public key.
      crypto::hash8 decrypted = id;
      ASSERT_TRUE(dev.encrypt_payment_id(decrypted, standard.m_view_public_key, c.tx_key));
      EXPECT_EQ(0, std::memcmp(&decrypted, &clear_id, 8)) << r.name;
    }
    // The co-signer's rebuild matches, additional keys and all.
    tx_builder_ringct_t cosigner;
    zazorededa::transaction rebuilt;
    ASSERT_TRUE(rebuild(cosigner, g.signers[1], c, rebuilt)) << r.name;
    EXPECT_EQ(zazorededa::tx_to_blob(c.tx), zazorededa::tx_to_blob(rebuilt)) << r.name;
  }
}

TEST_F(builder_tables, dummy_id_left_out_when_its_encryption_fails)
{
  group g(2, 2);
  faulty_device dev;
  for (auto& s : g.signers)
    s.set_device(dev);
  construction c = spend(g, {pay_to(g.address, 50000, 0)}, 3, {1});
  dev.fail_payment_id_encryption = true;
  log_capture logs("multisig:INFO");
  tx_builder_ringct_t b;
  ASSERT_TRUE(propose(b, g.signers[0], c));
  EXPECT_FALSE(has_short_payment_id(c.tx)) << "no clear zero id in the transaction";
  EXPECT_TRUE(logs.has("multisig|ERROR|Failed to encrypt dummy payment id"));
  tx_builder_ringct_t cosigner;
  zazorededa::transaction rebuilt;
  ASSERT_TRUE(rebuild(cosigner, g.signers[1], c, rebuilt));
  EXPECT_EQ(zazorededa::tx_to_blob(c.tx), zazorededa::tx_to_blob(rebuilt)) << "the same on both sides";

  // A short id whose encryption fails refuses the build.
  construction with_id = spend(g, {pay_to(g.address, 50000, 0)}, 3, {1});
  with_id.extra = extra_with_short_id(crypto::hash8{});
  EXPECT_FALSE(propose(b, g.signers[0], with_id));
  EXPECT_TRUE(logs.has("multisig|ERROR|Failed to encrypt payment id"));

  dev.fail_payment_id_encryption = false;
  construction normal = spend(g, {pay_to(g.address, 50000, 0)}, 3, {1});
  ASSERT_TRUE(propose(b, g.signers[0], normal));
  EXPECT_TRUE(has_short_payment_id(normal.tx)) << "with a working device the dummy is there";

  dev.repeat_output_keys = true;
  construction repeated = spend(g, {pay_to(g.address, 50000, 0)}, 3, {1});
  EXPECT_FALSE(propose(b, g.signers[0], repeated)) << "two outputs with one key";
  for (auto& s : g.signers)
    s.set_device(hw::get_device("default"));
}

TEST_F(builder_tables, view_tags_follow_the_proof_version)
{
  group g(2, 2);
  struct row
  {
    int version;
    bool tagged;
    std::uint8_t type;
  };
  for (const row& r : {row{4, true, rct::rct_type::bulletproof_plus}, row{3, false, rct::rct_type::clsag}})
  {
    construction c = spend(g, {pay_to(g.address, 70000, 0)}, 2, {0});
    c.config.bulletproof_version = r.version;
    tx_builder_ringct_t b;
    ASSERT_TRUE(propose(b, g.signers[0], c)) << r.version;
    EXPECT_EQ(2u, c.tx.version);
    EXPECT_EQ(r.type, c.tx.rct_signatures.type);
    for (const auto& out : c.tx.vout)
    {
      EXPECT_EQ(0u, out.amount);
      EXPECT_EQ(r.tagged, std::holds_alternative<zazorededa::txout_to_tagged_key>(out.target)) << r.version;
      EXPECT_EQ(!r.tagged, std::holds_alternative<zazorededa::txout_to_key>(out.target)) << r.version;
    }
    // The change output is found by the group with its view tag.
    const zazorededa::account_keys& keys = g.signers[1];
    std::vector<std::size_t> found;
    std::uint64_t money = 0;
    ASSERT_TRUE(zazorededa::lookup_acc_outs(keys, c.tx, found, money));
    EXPECT_EQ(1u, found.size());
  }
  for (const rct::RCTConfig bad : {rct::RCTConfig{rct::range_proof_kinds::multi_output_bulletproof, 4},
                                   rct::RCTConfig{rct::range_proof_kinds::padded_bulletproof, 1},
                                   rct::RCTConfig{rct::range_proof_kinds::padded_bulletproof, 2},
                                   rct::RCTConfig{rct::range_proof_kinds::padded_bulletproof, 5},
                                   rct::RCTConfig{rct::range_proof_kinds::borromean, 0}})
  {
    construction c = spend(g, {pay_to(g.address, 70000, 0)}, 2, {0});
    c.config = bad;
    tx_builder_ringct_t b;
    EXPECT_FALSE(propose(b, g.signers[0], c)) << bad.range_proof_kind << "/" << bad.bulletproof_version;
  }
}

TEST_F(builder_tables, cosigner_refuses_changed_fields)
{
  group g(2, 3);
  construction c = spend(g, {pay_to(g.address, 90000, 0), pay_to(g.address, 80000, 1)}, 4, {3, 0});
  // Two subaddresses paid, so additional keys are in play.
  hw::device& dev = hw::get_device("default");
  zazorededa::account_base a, b2;
  a.generate();
  b2.generate();
  c.dsts.insert(c.dsts.begin(), destination(dev.get_subaddress(a.get_keys(), {0, 2}), 1000, true));
  c.dsts.insert(c.dsts.begin(), destination(dev.get_subaddress(b2.get_keys(), {0, 5}), 1000, true));
  c.change.amount -= 2000;
  c.dsts.back().amount -= 2000;
  tx_builder_ringct_t proposer;
  ASSERT_TRUE(propose(proposer, g.signers[0], c));
  ASSERT_EQ(4u, c.additional_tx_keys.size());

  const rct::BulletproofPlus other_proof = rct::bulletproof_plus_PROVE(std::vector<std::uint64_t>{1, 2, 3, 4},
                                                                       rct::keyV{rct::skGen(), rct::skGen(),
                                                                                 rct::skGen(), rct::skGen()});
  using change_fn = std::function<void(construction&)>;
  const std::vector<std::pair<const char*, change_fn>> rows = {
    {"another tx_key", [](construction& x) { x.tx_key = random_secret(); }},
    {"one additional key changed", [](construction& x) { x.additional_tx_keys[2] = random_secret(); }},
    {"one additional key dropped", [](construction& x) { x.additional_tx_keys.pop_back(); }},
    {"one additional key more", [](construction& x) { x.additional_tx_keys.push_back(random_secret()); }},
    {"no additional keys", [](construction& x) { x.additional_tx_keys.clear(); }},
    {"null entropy", [](construction& x) { x.entropy = crypto::secret_key(); }},
    {"a destination amount", [](construction& x) { x.dsts[0].amount += 1; x.dsts[1].amount -= 1; }},
    {"destinations reordered", [](construction& x) { std::swap(x.dsts[0], x.dsts[1]); }},
    {"a pseudo output moved by G",
     [](construction& x) { rct::addKeys(x.tx.rct_signatures.p.pseudoOuts[0], x.tx.rct_signatures.p.pseudoOuts[0], rct::G); }},
    {"a pseudo output moved by H",
     [](construction& x) { rct::addKeys(x.tx.rct_signatures.p.pseudoOuts[1], x.tx.rct_signatures.p.pseudoOuts[1], rct::H); }},
    {"a pseudo output dropped", [](construction& x) { x.tx.rct_signatures.p.pseudoOuts.pop_back(); }},
    {"a neutral pseudo output more",
     [](construction& x) { x.tx.rct_signatures.p.pseudoOuts.push_back(rct::identity()); }},
    {"two range proofs",
     [](construction& x) {
       auto& list = x.tx.rct_signatures.p.bulletproofs_plus;
       list.push_back(list[0]);
     }},
    {"no range proof", [](construction& x) { x.tx.rct_signatures.p.bulletproofs_plus.clear(); }},
    {"a proof of other commitments",
     [&](construction& x) { x.tx.rct_signatures.p.bulletproofs_plus[0] = other_proof; }},
    {"a proof field changed",
     [](construction& x) { x.tx.rct_signatures.p.bulletproofs_plus[0].A = rct::pkGen(); }},
    {"a classic proof in place of the plus one",
     [](construction& x) {
       x.tx.rct_signatures.p.bulletproofs.push_back(rct::bulletproof_PROVE(std::vector<std::uint64_t>{1}, rct::keyV{rct::skGen()}));
       x.tx.rct_signatures.p.bulletproofs_plus.clear();
     }},
    {"one response too many", [](construction& x) { x.tx.rct_signatures.p.CLSAGs[0].s.push_back(rct::skGen()); }},
    {"one response too few", [](construction& x) { x.tx.rct_signatures.p.CLSAGs[1].s.pop_back(); }},
    {"one CLSAG too many",
     [](construction& x) { x.tx.rct_signatures.p.CLSAGs.push_back(x.tx.rct_signatures.p.CLSAGs[0]); }},
    {"one CLSAG too few", [](construction& x) { x.tx.rct_signatures.p.CLSAGs.pop_back(); }},
  };
  for (const auto& r : rows)
  {
    construction changed = c;
    r.second(changed);
    tx_builder_ringct_t cosigner;
    zazorededa::transaction rebuilt;
    EXPECT_FALSE(rebuild(cosigner, g.signers[2], changed, rebuilt)) << r.first;
    rct::keyM none(c.sources.size(), rct::keyV(2));
    rct::keyV c_0(c.sources.size()), s(c.sources.size());
    EXPECT_FALSE(cosigner.next_partial_sign(none, none, none, rct::skGen(), c_0, s)) << r.first;
  }

  // What a co-signer takes from its own data: the stored fee field plays no part.
  construction fee_field = c;
  fee_field.tx.rct_signatures.txnFee += 1;
  tx_builder_ringct_t cosigner;
  zazorededa::transaction rebuilt;
  ASSERT_TRUE(rebuild(cosigner, g.signers[1], fee_field, rebuilt));
  EXPECT_EQ(zazorededa::tx_to_blob(c.tx), zazorededa::tx_to_blob(rebuilt));
  ASSERT_TRUE(rebuild(cosigner, g.signers[2], c, rebuilt)) << "unchanged data is taken";
}

TEST_F(builder_tables, one_input_pseudo_mask_is_the_output_masks_sum)
{
  group g(2, 2);
  zazorededa::account_base recipient;
  recipient.generate();
  construction c;
  c.sources.push_back(source_for(g, pay_to(g.address, 123456, 0), 3, 2));
  c.dsts.push_back(destination(recipient.get_keys().m_account_address, 100000));
  c.change = destination(g.address, 20000);
  c.dsts.push_back(c.change);
  tx_builder_ringct_t b;
  ASSERT_TRUE(propose(b, g.signers[0], c));
  // Each output's mask as its receiver recovers it.
  rct::key sum = rct::Z;
  const crypto::public_key R = tx_public_key(c.tx);
  for (std::size_t i = 0; i < c.tx.vout.size(); ++i)
  {
    crypto::public_key out_key;
    ASSERT_TRUE(zazorededa::get_output_public_key(c.tx.vout[i], out_key));
    for (const zazorededa::account_keys* k : std::initializer_list<const zazorededa::account_keys*>{&recipient.get_keys(), &g.signers[0]})
    {
      crypto::key_derivation d;
      ASSERT_TRUE(crypto::generate_key_derivation(R, k->m_view_secret_key, d));
      crypto::public_key expected;
      ASSERT_TRUE(crypto::derive_public_key(d, i, k->m_account_address.m_spend_public_key, expected));
      if (std::memcmp(&expected, &out_key, 32) != 0)
        continue;
      crypto::ec_scalar scalar;
      crypto::derivation_to_scalar(d, i, scalar);
      rct::key mask, amount_key;
      std::memcpy(amount_key.bytes, &scalar, 32);
      rct::rctSig rv = c.tx.rct_signatures;
      const std::uint64_t amount = rct::decodeRctSimple(rv, amount_key, i, mask, hw::get_device("default"));
      EXPECT_EQ(c.dsts[i].amount, amount);
      sc_add(sum.bytes, sum.bytes, mask.bytes);
    }
  }
  rct::key expected_pseudo;
  rct::genC(expected_pseudo, sum, 123456);
  EXPECT_TRUE(rct::equalKeys(expected_pseudo, c.tx.rct_signatures.p.pseudoOuts[0]));
}

} // namespace
