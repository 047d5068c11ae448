// Borromean range proofs, full (type 1) signatures with their random rings, and amount
// decoding.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "recording_device.hpp"
#include "ringct/rctSigs.h"
#include "sig_test_util.h"

using namespace sig_test;

namespace {

// The amount generator as published for this coin family's commitments.
const unsigned char amount_generator[32] = {
  0x8b, 0x65, 0x59, 0x70, 0x15, 0x37, 0x99, 0xaf, 0x2a, 0xea, 0xdc, 0x9f, 0xf1, 0xad, 0xd0, 0xea,
  0x6c, 0x72, 0x51, 0xd5, 0x41, 0x54, 0xcf, 0xa9, 0x2c, 0x17, 0x3a, 0x0d, 0xd3, 0x9c, 0x1f, 0x94};

rct::key scalar_of(std::uint64_t v)
{
  rct::key k{};
  for (int i = 0; i < 8; ++i)
    k.bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  return k;
}

// 2^i·H by libsodium.
rct::key power_of_h(int i)
{
  rct::key out;
  const rct::key s = scalar_of(std::uint64_t(1) << i);
  EXPECT_EQ(crypto_scalarmult_ed25519_noclamp(out.bytes, s.bytes, amount_generator), 0);
  return out;
}

// mask·G + amount·H by libsodium (the mask is never zero here).
rct::key sodium_commit(std::uint64_t amount, const rct::key& mask)
{
  if (amount == 0)
    return base_mul(mask);
  rct::key ah;
  const rct::key a = scalar_of(amount);
  EXPECT_EQ(crypto_scalarmult_ed25519_noclamp(ah.bytes, a.bytes, amount_generator), 0);
  return point_add(base_mul(mask), ah);
}

std::string borromean_words(const rct::key64 P1, const rct::key64 P2, const rct::boroSig& bb)
{
  std::string w = "borromean";
  for (int i = 0; i < 64; ++i)
    w += " " + hex(P1[i]);
  for (int i = 0; i < 64; ++i)
    w += " " + hex(P2[i]);
  for (int i = 0; i < 64; ++i)
    w += " " + hex(bb.responses0[i]);
  for (int i = 0; i < 64; ++i)
    w += " " + hex(bb.responses1[i]);
  return w + " " + hex(bb.challenge) + "\n";
}

// One output's proof through the type-1 encoding of a one-output signature.
rct::rangeSig range_round_trip(const rct::rangeSig& r)
{
  rct::rctSigPrunable p;
  p.rangeSigs.push_back(r);
  p.MGs.push_back(rct::mgSig{rct::keyM(2, rct::keyV(2, rct::Z)), rct::Z, {}});
  return prunable_round_trip(p, rct::rct_type::full, 1, 1, 1).rangeSigs.at(0);
}

} // namespace

TEST(ringct_borromean, amounts_prove_and_verify)
{
  ASSERT_GE(sodium_init(), 0);
  for (std::uint64_t amount : {std::uint64_t(0), std::uint64_t(1), std::uint64_t(1) << 63, ~std::uint64_t(0)})
  {
    rct::key C, mask;
    const rct::rangeSig made = rct::proveRange(C, mask, amount);
    EXPECT_EQ(hex(C), hex(sodium_commit(amount, mask))) << amount;
    EXPECT_EQ(hex(C), hex(rct::commit(amount, mask))) << amount;
    const rct::rangeSig r = range_round_trip(made);
    EXPECT_TRUE(rct::verRange(C, r)) << amount;
    // Bit commitments: a·G for a 0 bit, a·G + 2^i·H for a 1 bit, so the other side is a·G.
    rct::key64 P2;
    for (int i = 0; i < 64; ++i)
      P2[i] = point_sub(r.Ci[i], power_of_h(i));
    if (amount == 0 || amount == ~std::uint64_t(0))
    {
      EXPECT_TRUE(python_check(borromean_words(r.Ci, P2, r.asig))) << amount;
    }
    EXPECT_TRUE(rct::verifyBorromean(r.asig, r.Ci, P2));
  }
}

TEST(ringct_borromean, refusals_and_tampering)
{
  rct::key C, mask, C2, mask2;
  const rct::rangeSig r = rct::proveRange(C, mask, 123456);
  const rct::rangeSig r2 = rct::proveRange(C2, mask2, 123456);
  for (int i = 0; i < 64; ++i)
    EXPECT_NE(hex(r.Ci[i]), hex(r2.Ci[i]));
  EXPECT_NE(hex(r.asig.challenge), hex(r2.asig.challenge));
  {
    log_capture cap("*:WARNING");
    EXPECT_FALSE(rct::verRange(C2, r));
    EXPECT_EQ(cap.lines().size(), 0u);
  }
  for (std::size_t byte : {std::size_t(0), std::size_t(2047), std::size_t(2048 + 100), std::size_t(4127)})
  {
    rct::rangeSig t = r;
    reinterpret_cast<unsigned char*>(&t.asig)[byte] ^= 0x04;
    EXPECT_FALSE(rct::verRange(C, t)) << byte;
  }
  rct::rangeSig t = r;
  t.Ci[7] = non_point();
  log_capture cap("verify:ERROR");
  EXPECT_FALSE(rct::verRange(C, t));
  EXPECT_EQ(cap.count("verify|ERROR|point conv failed"), 1u);
  rct::key64 P2;
  for (int i = 0; i < 64; ++i)
    P2[i] = point_sub(r.Ci[i], power_of_h(i));
  P2[3] = non_point();
  EXPECT_FALSE(rct::verifyBorromean(r.asig, r.Ci, P2));
  EXPECT_EQ(cap.count("verify|ERROR|point conv failed"), 2u);
}

TEST(ringct_borromean, ring_signature_over_arbitrary_pairs)
{
  rct::key64 x, P1, P2;
  rct::bits indices;
  for (int i = 0; i < 64; ++i)
  {
    indices[i] = randombytes_uniform(2);
    x[i] = random_scalar();
    P1[i] = indices[i] == 0 ? base_mul(x[i]) : random_point();
    P2[i] = indices[i] == 1 ? base_mul(x[i]) : random_point();
  }
  const rct::boroSig bb = rct::genBorromean(x, P1, P2, indices);
  EXPECT_TRUE(rct::verifyBorromean(bb, P1, P2));
  EXPECT_TRUE(python_check(borromean_words(P1, P2, bb)));
  std::swap(P1[17], P2[17]);
  EXPECT_FALSE(rct::verifyBorromean(bb, P1, P2));
  EXPECT_FALSE(python_check(borromean_words(P1, P2, bb)));
  std::swap(P1[17], P2[17]);

  // An index that names neither key is refused before anything is written.
  for (unsigned bad : {2u, 7u, 0xffffffffu})
  {
    rct::bits wrong;
    std::memcpy(wrong, indices, sizeof(wrong));
    wrong[40] = bad;
    log_capture cap("ringct:ERROR");
    try
    {
      rct::genBorromean(x, P1, P2, wrong);
      ADD_FAILURE() << "no exception for " << bad;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "genBorromean: index must be 0 or 1");
    }
    EXPECT_EQ(cap.count("ringct|ERROR|genBorromean: index must be 0 or 1"), 1u);
  }
}

namespace {

struct full_case
{
  rct::key message;
  rct::ctkeyV inSk;
  rct::ctkeyM ring; // [member][input]
  rct::keyV dests;
  rct::keyV amount_keys;
  unsigned index;
};

// One input of 1000 into a ring of 4, paid to two destinations.
full_case one_input_case(unsigned index = 2)
{
  full_case c;
  c.message = random_scalar();
  c.index = index;
  c.inSk = {{random_scalar(), random_scalar()}};
  c.ring.assign(4, rct::ctkeyV{{random_point(), random_point()}});
  for (auto& m : c.ring)
    m[0] = {random_point(), random_point()};
  c.ring[index][0] = {base_mul(c.inSk[0].dest), rct::commit(1000, c.inSk[0].mask)};
  c.dests = {random_point(), random_point()};
  c.amount_keys = {random_scalar(), random_scalar()};
  return c;
}

// The whole signature through the transaction encoding; what the chain side rebuilds
// (ring, message, key images, output keys) is put back from the transaction.
rct::rctSig full_round_trip(const rct::rctSig& rv, const rct::keyV& images)
{
  const std::size_t inputs = rv.mixRing[0].size(), outputs = rv.ecdhInfo.size();
  std::ostringstream ss;
  binary_archive<true> w(ss);
  rct::rctSig copy = rv;
  EXPECT_TRUE(copy.serialize_rctsig_base(w, inputs, outputs));
  EXPECT_TRUE(copy.p.serialize_rctsig_prunable(w, copy.type, inputs, outputs, rv.mixRing.size() - 1));
  const std::string blob = ss.str();
  binary_archive<false> r(blob);
  rct::rctSig back;
  EXPECT_TRUE(back.serialize_rctsig_base(r, inputs, outputs));
  EXPECT_TRUE(back.p.serialize_rctsig_prunable(r, back.type, inputs, outputs, rv.mixRing.size() - 1));
  EXPECT_EQ(r.bytes_left(), 0u);
  back.message = rv.message;
  back.mixRing = rv.mixRing;
  for (std::size_t i = 0; i < outputs; ++i)
    back.outPk[i].dest = rv.outPk[i].dest;
  for (auto& mg : back.p.MGs)
    mg.keyImages = images;
  return back;
}

} // namespace

TEST(ringct_full, signature_verifies_and_decodes)
{
  for (bool with_fee : {true, false})
  {
    full_case c = one_input_case();
    const std::vector<rct::qvx_amount> amounts =
      with_fee ? std::vector<rct::qvx_amount>{600, 370, 30} : std::vector<rct::qvx_amount>{600, 400};
    rct::ctkeyV outSk;
    device_test::recording_device dev;
    const rct::rctSig rv =
      rct::genRct(c.message, c.inSk, c.dests, amounts, c.ring, c.amount_keys, c.index, outSk, {}, dev);

    EXPECT_EQ(rv.type, rct::rct_type::full);
    EXPECT_EQ(rv.txnFee, with_fee ? 30u : 0u);
    ASSERT_EQ(rv.p.MGs.size(), 1u);
    ASSERT_EQ(rv.p.MGs[0].ss.size(), 4u);
    for (const auto& col : rv.p.MGs[0].ss)
      EXPECT_EQ(col.size(), 2u);
    EXPECT_EQ(rv.p.rangeSigs.size(), 2u);
    EXPECT_EQ(rv.ecdhInfo.size(), 2u);
    EXPECT_TRUE(rv.pseudoOuts.empty() && rv.p.pseudoOuts.empty() && rv.p.CLSAGs.empty());
    EXPECT_EQ(outSk.size(), 2u);
    EXPECT_EQ(dev.calls("ecdhEncode"), 2u);
    EXPECT_EQ(dev.calls("mlsag_prehash"), 1u);
    EXPECT_EQ(dev.calls("mlsag_prepare"), 1u);
    EXPECT_EQ(dev.calls("mlsag_prepare_nonce"), 0u);

    const rct::key image = key_image(c.ring[c.index][0].dest, c.inSk[0].dest);
    const rct::rctSig back = full_round_trip(rv, {image});
    const rct::key fee = point_sub(rct::commit(back.txnFee, rct::I), base_mul(rct::I));
    device_test::recording_device verifier;
    const rct::key m = rct::get_pre_mlsag_hash(back, verifier);
    EXPECT_TRUE(rct::verRctMG(back.p.MGs[0], back.mixRing, back.outPk, fee, m));
    for (std::size_t i = 0; i < 2; ++i)
    {
      EXPECT_TRUE(rct::verRange(back.outPk[i].mask, back.p.rangeSigs[i]));
      rct::key mask;
      EXPECT_EQ(rct::decodeRct(back, c.amount_keys[i], static_cast<unsigned>(i), mask, verifier), amounts[i]);
      EXPECT_EQ(hex(mask), hex(outSk[i].mask));
      EXPECT_EQ(hex(back.outPk[i].mask), hex(sodium_commit(amounts[i], mask)));
    }
  }
}

TEST(ringct_full, config_is_not_read)
{
  full_case c = one_input_case(0);
  rct::ctkeyV outSk;
  device_test::recording_device dev;
  const rct::rctSig a = rct::genRct(c.message, c.inSk, c.dests, {500, 500}, c.ring, c.amount_keys, 0, outSk,
                                    {rct::range_proof_kinds::borromean, 0}, dev);
  const rct::rctSig b = rct::genRct(c.message, c.inSk, c.dests, {500, 500}, c.ring, c.amount_keys, 0, outSk,
                                    {rct::range_proof_kinds::padded_bulletproof, 4}, dev);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.p.rangeSigs.size(), b.p.rangeSigs.size());
  EXPECT_EQ(a.p.MGs[0].ss.size(), b.p.MGs[0].ss.size());
  EXPECT_EQ(a.p.bulletproofs.size(), b.p.bulletproofs.size());
}

TEST(ringct_full, refusals)
{
  const full_case c = one_input_case();
  rct::ctkeyM two_entries = c.ring;
  two_entries[1].push_back({random_point(), random_point()});
  rct::ctkeyM two_inputs = c.ring;
  for (auto& m : two_inputs)
    m.push_back({random_point(), random_point()});
  const rct::ctkeyV two_sk{c.inSk[0], {random_scalar(), random_scalar()}};
  struct refusal
  {
    const char* text;
    std::function<void(rct::ctkeyV&, hw::device&)> call;
  };
  const refusal refusals[] = {
    {"Different number of amounts/destinations",
     [&](rct::ctkeyV& o, hw::device& d) { rct::genRct(c.message, c.inSk, c.dests, {1000}, c.ring, c.amount_keys, 0, o, {}, d); }},
    {"Different number of amounts/destinations",
     [&](rct::ctkeyV& o, hw::device& d) { rct::genRct(c.message, c.inSk, c.dests, {1, 2, 3, 4}, c.ring, c.amount_keys, 0, o, {}, d); }},
    {"Different number of amount_keys/destinations",
     [&](rct::ctkeyV& o, hw::device& d) { rct::genRct(c.message, c.inSk, c.dests, {1, 2}, c.ring, {c.amount_keys[0]}, 0, o, {}, d); }},
    {"Bad index into mixRing",
     [&](rct::ctkeyV& o, hw::device& d) { rct::genRct(c.message, c.inSk, c.dests, {1, 2}, c.ring, c.amount_keys, 4, o, {}, d); }},
    {"Bad mixRing size",
     [&](rct::ctkeyV& o, hw::device& d) { rct::genRct(c.message, c.inSk, c.dests, {1, 2}, two_entries, c.amount_keys, 0, o, {}, d); }},
    {"genRct is not suitable for 2+ rings",
     [&](rct::ctkeyV& o, hw::device& d) { rct::genRct(c.message, two_sk, c.dests, {1, 2}, two_inputs, c.amount_keys, 0, o, {}, d); }},
  };
  for (const refusal& r : refusals)
  {
    rct::ctkeyV outSk;
    device_test::recording_device dev;
    log_capture cap("ringct:ERROR");
    try
    {
      r.call(outSk, dev);
      ADD_FAILURE() << "no exception: " << r.text;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), r.text);
    }
    EXPECT_EQ(cap.count(std::string("ringct|ERROR|") + r.text), 1u) << r.text;
    EXPECT_TRUE(outSk.empty()) << r.text;
    EXPECT_EQ(dev.total(), 0u) << r.text;
  }
}

TEST(ringct_full, random_rings_place_the_real_member_anywhere)
{
  const rct::ctkeyV inputs{{random_point(), random_point()}, {random_point(), random_point()}};
  std::set<std::uint64_t> seen;
  for (int round = 0; round < 200 && seen.size() < 4; ++round)
  {
    const auto ring = rct::populateFromBlockchain(inputs, 3);
    ASSERT_EQ(ring.first.size(), 4u);
    ASSERT_LT(ring.second, 4u);
    for (std::size_t i = 0; i < 4; ++i)
    {
      ASSERT_EQ(ring.first[i].size(), 2u);
      for (std::size_t j = 0; j < 2; ++j)
        EXPECT_EQ(hex(ring.first[i][j].dest) == hex(inputs[j].dest), i == ring.second);
    }
    seen.insert(ring.second);
  }
  EXPECT_EQ(seen.size(), 4u); // the last position too

  seen.clear();
  for (int round = 0; round < 200 && seen.size() < 3; ++round)
  {
    rct::ctkeyV pubs(3);
    const std::uint64_t index = rct::populateFromBlockchainSimple(pubs, inputs[0], 2);
    ASSERT_LT(index, 3u);
    EXPECT_EQ(hex(pubs[index].mask), hex(inputs[0].mask));
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), 3u);

  // Mixin below 1 and a short ring are refused instead of dividing by zero or writing past the end.
  EXPECT_THROW(rct::populateFromBlockchain(inputs, 0), std::runtime_error);
  EXPECT_THROW(rct::populateFromBlockchain(inputs, -3), std::runtime_error);
  rct::ctkeyV short_ring(2);
  EXPECT_THROW(rct::populateFromBlockchainSimple(short_ring, inputs[0], 2), std::runtime_error);
  EXPECT_THROW(rct::populateFromBlockchainSimple(short_ring, inputs[0], 0), std::runtime_error);
}

TEST(ringct_full, ring_size_form_signs_over_random_decoys)
{
  const rct::ctkeyV inSk{{random_scalar(), random_scalar()}};
  const rct::ctkeyV inPk{{base_mul(inSk[0].dest), rct::commit(90, inSk[0].mask)}};
  const rct::keyV dests{random_point()};
  const rct::keyV keys{random_scalar()};
  device_test::recording_device dev;
  const rct::rctSig rv = rct::genRct(random_scalar(), inSk, inPk, dests, {80, 10}, keys, 5, {}, dev);
  ASSERT_EQ(rv.mixRing.size(), 6u);
  const rct::key fee = point_sub(rct::commit(10, rct::I), base_mul(rct::I));
  rct::mgSig mg = rv.p.MGs[0];
  EXPECT_TRUE(rct::verRctMG(mg, rv.mixRing, rv.outPk, fee, rct::get_pre_mlsag_hash(rv, dev)));
  EXPECT_EQ(rct::decodeRct(rv, keys[0], 0, dev), 80u);
}

// ------------------------------------------------------------------------------ decoding

namespace {

// A signature of the given type with one output of the given amount, hidden with the
// software device's encoding; the commitment comes from libsodium.
rct::rctSig hidden_output(std::uint8_t type, std::uint64_t amount, const rct::key& sk, hw::device& dev)
{
  const bool compact = type >= rct::rct_type::bulletproof2;
  rct::rctSig rv;
  rv.type = type;
  rct::ecdhTuple t;
  t.mask = compact ? dev.genCommitmentMask(sk) : random_scalar();
  t.amount = scalar_of(amount);
  const rct::key commitment = sodium_commit(amount, t.mask);
  dev.ecdhEncode(t, sk, compact);
  rv.ecdhInfo = {t};
  rv.outPk = {{random_point(), commitment}};
  return rv;
}

} // namespace

TEST(ringct_decode, both_forms_by_type)
{
  for (std::uint8_t type = rct::rct_type::full; type <= rct::rct_type::bulletproof_plus; ++type)
    for (std::uint64_t amount : {std::uint64_t(0), std::uint64_t(42), ~std::uint64_t(0)})
    {
      device_test::recording_device dev;
      const rct::key sk = random_scalar();
      const rct::rctSig rv = hidden_output(type, amount, sk, dev);
      const rct::rctSig before = rv;
      dev.reset();
      rct::key mask;
      const rct::qvx_amount got = type == rct::rct_type::full ? rct::decodeRct(rv, sk, 0, mask, dev)
                                                            : rct::decodeRctSimple(rv, sk, 0, mask, dev);
      EXPECT_EQ(got, amount) << int(type);
      EXPECT_EQ(hex(rv.outPk[0].mask), hex(sodium_commit(amount, mask)));
      EXPECT_EQ(dev.sequence(), std::vector<std::string>{"ecdhDecode"});
      EXPECT_EQ(hex(rv.ecdhInfo[0].mask) + hex(rv.ecdhInfo[0].amount),
                hex(before.ecdhInfo[0].mask) + hex(before.ecdhInfo[0].amount));
      // The other form of the tuple fails the commitment check.
      if (type >= rct::rct_type::simple)
      {
        rct::rctSig other = rv;
        other.type = type >= rct::rct_type::bulletproof2 ? rct::rct_type::simple : rct::rct_type::bulletproof2;
        EXPECT_THROW(rct::decodeRctSimple(other, sk, 0, dev), std::runtime_error) << int(type);
      }
    }
}

// A record whose hidden amount is a scalar wider than 64 bits still opens against a
// commitment to that whole scalar, and gives back its low 64 bits.
TEST(ringct_decode, amount_scalar_wider_than_64_bits)
{
  for (std::uint8_t type : {std::uint8_t(rct::rct_type::full), std::uint8_t(rct::rct_type::simple),
                            std::uint8_t(rct::rct_type::bulletproof_plus)})
  {
    const bool compact = type >= rct::rct_type::bulletproof2;
    device_test::recording_device dev;
    const rct::key sk = random_scalar();
    rct::ecdhTuple t;
    t.mask = compact ? dev.genCommitmentMask(sk) : random_scalar();
    t.amount = scalar_of(42);
    t.amount.bytes[8] = 1;
    t.amount.bytes[20] = 0x5a;
    rct::key ah;
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(ah.bytes, t.amount.bytes, amount_generator), 0);
    const rct::key commitment = point_add(base_mul(t.mask), ah);
    const rct::key want_mask = t.mask;
    rct::rctSig rv;
    rv.type = type;
    dev.ecdhEncode(t, sk, compact);
    rv.ecdhInfo = {t};
    rv.outPk = {{random_point(), commitment}};
    rct::key mask;
    const rct::qvx_amount got = type == rct::rct_type::full ? rct::decodeRct(rv, sk, 0, mask, dev)
                                                          : rct::decodeRctSimple(rv, sk, 0, mask, dev);
    EXPECT_EQ(got, 42u) << int(type);
    EXPECT_EQ(hex(mask), hex(want_mask)) << int(type);
    // The commitment to the low 64 bits alone is refused.
    rv.outPk[0].mask = sodium_commit(42, want_mask);
    EXPECT_THROW(type == rct::rct_type::full ? rct::decodeRct(rv, sk, 0, mask, dev)
                                          : rct::decodeRctSimple(rv, sk, 0, mask, dev),
                 std::runtime_error)
      << int(type);
  }
}

TEST(ringct_decode, failures_with_their_texts)
{
  device_test::recording_device dev;
  const rct::key sk = random_scalar();
  struct failure
  {
    const char* text;
    bool simple;
    std::function<void(rct::rctSig&, rct::key&)> apply; // may change the signature and the key
    bool throws;
  };
  const failure failures[] = {
    {"decodeRct called on non-full rctSig", false, [](rct::rctSig& r, rct::key&) { r.type = rct::rct_type::clsag; }, false},
    {"decodeRct called on non simple rctSig", true, [](rct::rctSig& r, rct::key&) { r.type = rct::rct_type::full; }, false},
    {"decodeRct called on non simple rctSig", true, [](rct::rctSig& r, rct::key&) { r.type = rct::rct_type::null; }, false},
    {"decodeRct called on non simple rctSig", true, [](rct::rctSig& r, rct::key&) { r.type = 7; }, false},
    {"Bad index", true, [](rct::rctSig& r, rct::key&) { r.ecdhInfo.clear(); }, true},
    {"Bad index", true, [](rct::rctSig& r, rct::key&) { r.outPk.clear(); r.ecdhInfo.clear(); }, true},
    {"Mismatched sizes of rv.outPk and rv.ecdhInfo", true, [](rct::rctSig& r, rct::key&) { r.outPk.push_back(r.outPk[0]); }, true},
    {"warning, bad ECDH amount", true, [](rct::rctSig& r, rct::key&) { r.ecdhInfo[0].amount.bytes[31] = 0xff; }, true},
    {"warning, amount decoded incorrectly, will be unable to spend", true, [](rct::rctSig&, rct::key& k) { k = random_scalar(); }, true},
    {"warning, amount decoded incorrectly, will be unable to spend", false, [](rct::rctSig&, rct::key& k) { k = random_scalar(); }, true},
  };
  for (const failure& f : failures)
  {
    rct::rctSig rv = hidden_output(f.simple ? rct::rct_type::clsag : rct::rct_type::full, 5000, sk, dev);
    rct::key key = sk;
    f.apply(rv, key);
    log_capture cap("ringct:ERROR");
    rct::key mask = rct::I;
    try
    {
      const rct::qvx_amount got =
        f.simple ? rct::decodeRctSimple(rv, key, 0, mask, dev) : rct::decodeRct(rv, key, 0, mask, dev);
      EXPECT_FALSE(f.throws) << f.text;
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(hex(mask), hex(rct::I)) << "mask touched: " << f.text;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_TRUE(f.throws) << f.text;
      EXPECT_STREQ(e.what(), f.text);
    }
    EXPECT_EQ(cap.count(std::string("ringct|ERROR|") + f.text), 1u) << f.text;
  }
}

namespace {

// A device whose decoding hands back an unreduced mask.
class unreduced_mask_device : public device_test::recording_device
{
public:
  bool ecdhDecode(rct::ecdhTuple& masked, const rct::key& shared_sec, bool short_amount) override
  {
    recording_device::ecdhDecode(masked, shared_sec, short_amount);
    masked.mask = sig_test::group_order();
    return true;
  }
};

} // namespace

TEST(ringct_decode, unreduced_mask_is_refused_after_it_is_written)
{
  unreduced_mask_device dev;
  const rct::key sk = random_scalar();
  for (std::uint8_t type : {rct::rct_type::full, rct::rct_type::simple, rct::rct_type::bulletproof_plus})
  {
    const rct::rctSig rv = hidden_output(type, 77, sk, dev);
    rct::key mask = rct::I;
    log_capture cap("ringct:ERROR");
    try
    {
      type == rct::rct_type::full ? rct::decodeRct(rv, sk, 0, mask, dev) : rct::decodeRctSimple(rv, sk, 0, mask, dev);
      ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "warning, bad ECDH mask");
    }
    EXPECT_EQ(hex(mask), hex(sig_test::group_order()));
    EXPECT_EQ(cap.count("ringct|ERROR|warning, bad ECDH mask"), 1u);
  }
}
