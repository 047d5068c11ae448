// Simple RingCT signature generation, the range-proof adapters and the placeholder
// proofs of the estimation mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "common/system.h"
#include "common/threadpool.h"
#include "known_random_state.h"
#include "log_capture.h"
#include "rct_tx_fixture.h"
#include "recording_device.hpp"
#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_plus.h"
#include "sig_test_util.h"
#include "zazorededa_basic/tx_checks.h"

// A namespace of its own: a suite compiled in the same unit may take hex and the random
// keys from the other helper set (rct_oracle.h).
namespace simple_rct_cases {
using namespace sig_test;
using sig_test::hex;
using sig_test::random_point;
using sig_test::random_scalar;

namespace {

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

rct::key amount_point(std::uint64_t amount)
{
  rct::key out;
  const rct::key a = scalar_of(amount);
  if (crypto_scalarmult_ed25519_noclamp(out.bytes, a.bytes, amount_generator) != 0)
    throw std::runtime_error("zero amount");
  return out;
}

// mask·G + amount·H by libsodium.
rct::key sodium_commit(std::uint64_t amount, const rct::key& mask)
{
  return amount == 0 ? base_mul(mask) : point_add(base_mul(mask), amount_point(amount));
}

// 8·P by libsodium.
rct::key times_eight(const rct::key& P)
{
  rct::key out;
  if (crypto_scalarmult_ed25519_noclamp(out.bytes, rct::EIGHT.bytes, P.bytes) != 0)
    throw std::runtime_error("small order point");
  return out;
}

template <typename T>
std::string encoded(const T& record)
{
  std::ostringstream ss;
  binary_archive<true> w(ss);
  if (!rct::do_serialize(w, const_cast<T&>(record)))
    throw std::runtime_error("record did not encode");
  return ss.str();
}

std::string hex_of(const rct::keyV& v)
{
  std::string s;
  for (const auto& k : v)
    s += hex(k) + " ";
  return s;
}

struct plain_case
{
  rct_tx::inputs_case in;
  rct::keyV dests, amount_keys;
  std::vector<rct::qvx_amount> outamounts;
  rct::qvx_amount fee = 0;
};

// Inputs worth exactly outputs plus fee.
plain_case balanced(std::size_t inputs, std::vector<rct::qvx_amount> outamounts, rct::qvx_amount fee,
                    std::size_t ring_size = 3)
{
  plain_case c;
  c.outamounts = std::move(outamounts);
  c.fee = fee;
  rct::qvx_amount total = fee;
  for (auto a : c.outamounts)
    total += a;
  std::vector<rct::qvx_amount> ins(inputs, total / inputs);
  ins[0] += total % inputs;
  c.in = rct_tx::make_inputs(ins, ring_size);
  for (std::size_t i = 0; i < c.outamounts.size(); ++i)
  {
    c.dests.push_back(rct::pkGen());
    c.amount_keys.push_back(rct::skGen());
  }
  return c;
}

rct::rctSig sign(const plain_case& c, const rct::RCTConfig& config, hw::device& dev, rct::ctkeyV& outSk)
{
  return rct::genRctSimple(random_scalar(), c.in.inSk, c.dests, c.in.inamounts, c.outamounts, c.fee, c.in.rings,
                           c.amount_keys, c.in.index, outSk, config, dev);
}

std::vector<std::size_t> proof_sizes(const rct::rctSig& rv)
{
  std::vector<std::size_t> n;
  for (const auto& p : rv.p.bulletproofs)
    n.push_back(p.V.size());
  for (const auto& p : rv.p.bulletproofs_plus)
    n.push_back(p.V.size());
  return n;
}

} // namespace

TEST(ringct_placeholders, counts_commitments_masks_and_bytes)
{
  ASSERT_GE(sodium_init(), 0);
  const struct
  {
    std::size_t amounts, rounds;
  } cases[] = {{1, 6}, {2, 7}, {3, 8}, {4, 8}, {5, 9}, {16, 10}};
  for (const auto& t : cases)
  {
    for (bool plus : {true, false})
    {
      std::vector<rct::qvx_amount> outs;
      for (std::size_t i = 0; i < t.amounts; ++i)
        outs.push_back(i == 0 ? 0 : (i == 1 ? ~std::uint64_t(0) : 1000 + i));
      const plain_case c = balanced(1, outs, 0);
      device_test::recording_device dev;
      dev.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
      rct::ctkeyV outSk;
      const rct::rctSig rv = sign(c, {rct::range_proof_kinds::padded_bulletproof, plus ? 4 : 3}, dev, outSk);
      EXPECT_EQ(dev.calls("genCommitmentMask"), 0u);
      ASSERT_EQ(proof_sizes(rv), std::vector<std::size_t>{t.amounts});
      if (plus)
      {
        rct::BulletproofPlus want;
        want.V.assign(t.amounts, rct::I);
        want.A = want.A1 = want.B = want.r1 = want.s1 = want.d1 = rct::I;
        want.L.assign(t.rounds, rct::I);
        want.R.assign(t.rounds, rct::I);
        EXPECT_EQ(rv.p.bulletproofs_plus[0].L.size(), t.rounds);
        EXPECT_EQ(encoded(rv.p.bulletproofs_plus[0]), encoded(want)) << t.amounts;
        EXPECT_EQ(hex_of(rv.p.bulletproofs_plus[0].V), hex_of(want.V));
      }
      else
      {
        rct::Bulletproof want;
        want.V.assign(t.amounts, rct::I);
        want.A = want.S = want.T1 = want.T2 = want.taux = want.mu = want.a = want.b = want.t = rct::I;
        want.L.assign(t.rounds, rct::I);
        want.R.assign(t.rounds, rct::I);
        EXPECT_EQ(rv.p.bulletproofs[0].L.size(), t.rounds);
        EXPECT_EQ(encoded(rv.p.bulletproofs[0]), encoded(want)) << t.amounts;
      }
      for (std::size_t i = 0; i < t.amounts; ++i)
      {
        EXPECT_EQ(hex(rv.outPk[i].mask), hex(sodium_commit(outs[i], rct::I))) << i;
        EXPECT_EQ(hex(outSk[i].mask), hex(rct::I));
      }
    }
  }
}

TEST(ringct_placeholders, no_outputs_in_estimation_gives_one_empty_proof)
{
  plain_case c = balanced(1, {}, 7);
  device_test::recording_device dev;
  dev.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
  rct::ctkeyV outSk;
  const rct::rctSig rv = sign(c, {rct::range_proof_kinds::padded_bulletproof, 4}, dev, outSk);
  ASSERT_EQ(rv.p.bulletproofs_plus.size(), 1u);
  EXPECT_TRUE(rv.p.bulletproofs_plus[0].V.empty());
  EXPECT_EQ(rv.p.bulletproofs_plus[0].L.size(), 6u);

  // Outside the estimation mode the prover refuses the empty list; kinds 1 and 2 make none.
  dev.set_mode(hw::device::TRANSACTION_CREATE_REAL);
  EXPECT_THROW(sign(c, {rct::range_proof_kinds::padded_bulletproof, 4}, dev, outSk), std::runtime_error);
  for (int kind : {1, 2})
    EXPECT_TRUE(proof_sizes(sign(c, {kind, 4}, dev, outSk)).empty());
}

TEST(ringct_adapters, masks_from_the_device_and_refusals)
{
  ASSERT_GE(sodium_init(), 0);
  const std::vector<std::uint64_t> amounts = {5, 0, ~std::uint64_t(0)};
  const rct::keyV keys = {random_scalar(), random_scalar(), random_scalar()};
  for (bool plus : {false, true})
  {
    device_test::recording_device dev;
    rct::keyV C, masks;
    {
      log_capture logs("ringct:ERROR");
      const auto two = orvik::span<const rct::key>(keys.data(), 2);
      try
      {
        plus ? (void)rct::proveRangeBulletproofPlus(C, masks, amounts, two, dev)
             : (void)rct::proveRangeBulletproof(C, masks, amounts, two, dev);
        ADD_FAILURE() << "no throw";
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_STREQ(e.what(), "Invalid amounts/sk sizes");
      }
      EXPECT_TRUE(logs.has("ringct|ERROR|Invalid amounts/sk sizes"));
      EXPECT_EQ(dev.total(), 0u);
    }
    const auto span = orvik::span<const rct::key>(keys.data(), keys.size());
    rct::keyV V;
    bool ok;
    if (plus)
    {
      const rct::BulletproofPlus p = rct::proveRangeBulletproofPlus(C, masks, amounts, span, dev);
      V = p.V;
      ok = rct::verBulletproofPlus(p);
      rct::BulletproofPlus bad = p;
      bad.A1 = non_point();
      EXPECT_FALSE(rct::verBulletproofPlus(bad));
      EXPECT_FALSE(rct::verBulletproofPlus(std::vector<const rct::BulletproofPlus*>{&p, &bad}));
    }
    else
    {
      const rct::Bulletproof p = rct::proveRangeBulletproof(C, masks, amounts, span, dev);
      V = p.V;
      ok = rct::verBulletproof(p);
      rct::Bulletproof bad = p;
      bad.T1 = non_point();
      EXPECT_FALSE(rct::verBulletproof(bad));
      EXPECT_FALSE(rct::verBulletproof(std::vector<const rct::Bulletproof*>{&p, &bad}));
    }
    EXPECT_TRUE(ok);
    EXPECT_EQ(dev.sequence(), std::vector<std::string>(3, "genCommitmentMask"));
    ASSERT_EQ(masks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
    {
      EXPECT_EQ(hex(masks[i]), hex(rct::genCommitmentMask(keys[i])));
      EXPECT_EQ(hex(times_eight(C[i])), hex(sodium_commit(amounts[i], masks[i])));
    }
    EXPECT_EQ(hex_of(C), hex_of(V));
  }
}

TEST(ringct_simple_gen, configuration_table)
{
  const struct
  {
    int kind, version, type;
  } cases[] = {{0, 0, 2},  {0, 9, 2},  {-1, 3, 2}, {3, 1, 3}, {1, 2, 4}, {3, 3, 5},
               {3, 0, 6},  {3, 4, 6},  {2, 4, 6},  {1, 5, -1}, {1, -1, -1}};
  plain_case c = balanced(1, {40}, 2);
  for (const auto& t : cases)
  {
    device_test::recording_device dev;
    rct::ctkeyV outSk;
    if (t.type < 0)
    {
      log_capture logs("ringct:ERROR");
      try
      {
        sign(c, {t.kind, t.version}, dev, outSk);
        ADD_FAILURE() << t.version;
      }
      catch (const std::runtime_error& e)
      {
        EXPECT_EQ(std::string(e.what()), "Unsupported BP version: " + std::to_string(t.version));
      }
      EXPECT_TRUE(logs.has("Unsupported BP version: " + std::to_string(t.version)));
      EXPECT_EQ(dev.total(), 0u);
      continue;
    }
    const rct::rctSig rv = sign(c, {t.kind, t.version}, dev, outSk);
    EXPECT_EQ(rv.type, t.type) << t.kind << " " << t.version;
    const bool borromean = t.type == 2;
    EXPECT_EQ(rv.p.rangeSigs.size(), borromean ? 1u : 0u);
    EXPECT_EQ(rv.p.bulletproofs.size(), t.type >= 3 && t.type <= 5 ? 1u : 0u);
    EXPECT_EQ(rv.p.bulletproofs_plus.size(), t.type == 6 ? 1u : 0u);
    EXPECT_EQ(rv.p.CLSAGs.size(), t.type >= 5 ? 1u : 0u);
    EXPECT_EQ(rv.p.MGs.size(), t.type <= 4 ? 1u : 0u);
    EXPECT_EQ(rv.pseudoOuts.size(), borromean ? 1u : 0u);
    EXPECT_EQ(rv.p.pseudoOuts.size(), borromean ? 0u : 1u);
    EXPECT_EQ(rv.txnFee, 2u);
    EXPECT_TRUE(rct::verRctSemanticsSimple(rv));
    rct::rctSig with_images = rv;
    for (auto& mg : with_images.p.MGs)
      mg.keyImages = {c.in.images[0]};
    for (auto& cl : with_images.p.CLSAGs)
      cl.I = c.in.images[0];
    EXPECT_TRUE(rct::verRctNonSemanticsSimple(with_images)) << t.type;
  }
}

TEST(ringct_simple_gen, batches_by_kind)
{
  const struct
  {
    int kind;
    std::size_t outputs;
    std::vector<std::size_t> proofs;
  } cases[] = {{2, 11, {8, 2, 1}},
               {2, 17, {16, 1}},
               {2, 3, {2, 1}},
               {1, 11, std::vector<std::size_t>(11, 1)},
               {7, 2, {1, 1}},
               {3, 11, {11}}};
  for (const auto& t : cases)
  {
    plain_case c = balanced(1, std::vector<rct::qvx_amount>(t.outputs, 3), 1);
    // The grouping is the same with placeholders; the real proofs of one case show it.
    for (bool fake : {true, false})
    {
      if (!fake && t.outputs != 11)
        continue;
      device_test::recording_device dev;
      if (fake)
        dev.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
      rct::ctkeyV outSk;
      const rct::rctSig rv = sign(c, {t.kind, 4}, dev, outSk);
      EXPECT_EQ(proof_sizes(rv), t.proofs) << t.kind << " " << t.outputs;
      if (!fake)
      {
        EXPECT_TRUE(rct::verRctSemanticsSimple(rv));
        for (std::size_t i = 0; i < t.outputs; ++i)
          EXPECT_EQ(hex(rv.outPk[i].mask), hex(sodium_commit(3, outSk[i].mask)));
      }
    }
  }
}

TEST(ringct_simple_gen, pseudo_outputs_balance)
{
  ASSERT_GE(sodium_init(), 0);
  for (std::size_t inputs : {1, 2, 3})
  {
    plain_case c = balanced(inputs, {100, 250}, 13);
    device_test::recording_device dev;
    rct::ctkeyV outSk;
    const rct::rctSig rv = sign(c, {3, 4}, dev, outSk);
    ASSERT_EQ(rv.p.pseudoOuts.size(), inputs);
    rct::key sum_out = rct::Z;
    for (const auto& o : outSk)
      sum_out = scalar_add(sum_out, o.mask);
    // Σ pseudo = Σ outputs + fee·H, by libsodium.
    rct::key lhs = rv.p.pseudoOuts[0];
    for (std::size_t i = 1; i < inputs; ++i)
      lhs = point_add(lhs, rv.p.pseudoOuts[i]);
    rct::key rhs = amount_point(13);
    for (const auto& o : rv.outPk)
      rhs = point_add(rhs, o.mask);
    EXPECT_EQ(hex(lhs), hex(rhs)) << inputs;
    if (inputs == 1)
    {
      rct::key input_amount = amount_point(c.in.inamounts[0]);
      EXPECT_EQ(hex(rv.p.pseudoOuts[0]), hex(point_add(base_mul(sum_out), input_amount)));
    }
  }
}

TEST(ringct_simple_gen, argument_checks_in_order)
{
  plain_case c = balanced(2, {10, 20}, 0);
  auto gen = [&](const plain_case& x) {
    device_test::recording_device dev;
    rct::ctkeyV outSk;
    sign(x, {3, 4}, dev, outSk);
  };
  const struct
  {
    const char* text;
    std::function<void(plain_case&)> spoil;
  } cases[] = {
    {"Empty inamounts", [](plain_case& x) { x.in.inamounts.clear(); x.in.inSk.clear(); }},
    {"Different number of inamounts/inSk", [](plain_case& x) { x.in.inamounts.pop_back(); x.dests.clear(); }},
    {"Different number of amounts/destinations", [](plain_case& x) { x.dests.pop_back(); x.amount_keys.clear(); }},
    {"Different number of amount_keys/destinations", [](plain_case& x) { x.amount_keys.pop_back(); x.in.index.clear(); }},
    {"Different number of index/inSk", [](plain_case& x) { x.in.index.pop_back(); x.in.rings.clear(); }},
    {"Different number of mixRing/inSk", [](plain_case& x) { x.in.rings.pop_back(); }},
    {"Bad index into mixRing", [](plain_case& x) { x.in.index[1] = static_cast<unsigned>(x.in.rings[1].size()); }},
  };
  for (const auto& t : cases)
  {
    plain_case x = c;
    t.spoil(x);
    log_capture logs("ringct:ERROR");
    try
    {
      gen(x);
      ADD_FAILURE() << t.text;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), t.text);
    }
    EXPECT_TRUE(logs.has(std::string("ringct|ERROR|") + t.text)) << logs.text();
  }
}

TEST(ringct_simple_gen, public_outputs)
{
  ASSERT_GE(sodium_init(), 0);
  plain_case c = balanced(1, {70, 30, 9}, 1);
  const std::vector<bool> flags = {true, false, true};
  auto gen = [&](const std::vector<bool>& f, rct::RCTConfig config, hw::device& dev, rct::ctkeyV& outSk) {
    return rct::genRctSimpleWithPublicOutputs(random_scalar(), c.in.inSk, c.dests, c.in.inamounts, c.outamounts,
                                              c.fee, c.in.rings, c.amount_keys, c.in.index, outSk, config, dev, f);
  };
  struct hardware_like : device_test::recording_device
  {
    device_type get_type() const override { return LEDGER; }
  };
  const struct
  {
    const char* text;
    std::vector<bool> flags;
    rct::RCTConfig config;
    int device; // 0 software, 1 estimation, 2 hardware
  } cases[] = {
    // The count test comes first, before the configuration or the device are looked at.
    {"Public output mask count mismatch", {true, false}, {0, 0}, 2},
    {"No public output requested", {false, false, false}, {0, 0}, 2},
    {"Public outputs require padded BulletproofPlus", flags, {3, 0}, 2},
    {"Public outputs require padded BulletproofPlus", flags, {2, 4}, 0},
    {"Public output construction requires real software signing", flags, {3, 4}, 1},
    {"Public output construction requires real software signing", flags, {3, 4}, 2},
    {"Empty inamounts", flags, {3, 4}, -1},
  };
  for (const auto& t : cases)
  {
    device_test::recording_device soft;
    hardware_like hard;
    hw::device& dev = t.device == 2 ? static_cast<hw::device&>(hard) : soft;
    if (t.device == 1)
      soft.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
    log_capture logs("ringct:ERROR");
    rct::ctkeyV outSk;
    try
    {
      if (t.device < 0)
        rct::genRctSimpleWithPublicOutputs(random_scalar(), {}, c.dests, {}, c.outamounts, c.fee, {},
                                           c.amount_keys, {}, outSk, t.config, dev, t.flags);
      else
        gen(t.flags, t.config, dev, outSk);
      ADD_FAILURE() << t.text;
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), t.text);
    }
    EXPECT_TRUE(logs.has(std::string("ringct|ERROR|") + t.text));
  }

  device_test::recording_device dev;
  rct::ctkeyV outSk;
  const rct::rctSig rv = gen(flags, {3, 4}, dev, outSk);
  EXPECT_EQ(rv.type, rct::rct_type::bulletproof_plus);
  EXPECT_EQ(dev.calls("genCommitmentMask"), 1u);
  for (std::size_t i = 0; i < flags.size(); ++i)
  {
    if (flags[i])
    {
      EXPECT_EQ(hex(rv.outPk[i].mask), hex(rct::zeroCommit(c.outamounts[i])));
      EXPECT_EQ(hex(rv.outPk[i].mask), hex(sodium_commit(c.outamounts[i], rct::I)));
      EXPECT_EQ(hex(outSk[i].mask), hex(rct::I));
    }
    else
    {
      EXPECT_EQ(hex(outSk[i].mask), hex(rct::genCommitmentMask(c.amount_keys[i])));
    }
    // The amount stays hidden for every output. The compact form carries no mask, so a
    // flagged output's commitment only matches when the reader knows its mask is 1.
    rct::ecdhTuple t = rv.ecdhInfo[i];
    rct::ecdhDecode(t, c.amount_keys[i], true);
    EXPECT_EQ(hex(t.amount), hex(scalar_of(c.outamounts[i])));
    if (!flags[i])
    {
      rct::key mask;
      EXPECT_EQ(rct::decodeRctSimple(rv, c.amount_keys[i], static_cast<unsigned>(i), mask, dev), c.outamounts[i]);
    }
  }
  EXPECT_TRUE(rct::verRctSemanticsSimple(rv));
}

TEST(ringct_simple_gen, device_calls_in_step_order)
{
  for (int type : {2, 4, 6})
  {
    plain_case c = balanced(2, {5, 6, 7}, 1);
    device_test::recording_device dev;
    rct::ctkeyV outSk;
    sign(c, rct_tx::config_for(type), dev, outSk);
    const std::vector<std::string> seq = dev.sequence();
    // Masks of the proofs, then the hidden amounts, then the message, then the signers.
    std::vector<std::string> head;
    if (type != 2)
      head.assign(3, "genCommitmentMask");
    head.insert(head.end(), 3, "ecdhEncode");
    head.push_back("mlsag_prehash");
    ASSERT_GE(seq.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(seq.begin(), seq.begin() + head.size()), head) << type;
    for (std::size_t i = head.size(); i < seq.size(); ++i)
    {
      EXPECT_NE(seq[i], "genCommitmentMask");
      EXPECT_NE(seq[i], "ecdhEncode");
      EXPECT_NE(seq[i], "mlsag_prehash");
    }
    EXPECT_EQ(dev.calls("ecdhEncode"), 3u);
    EXPECT_EQ(dev.calls("mlsag_prehash"), 1u);
    if (type == 6)
      EXPECT_EQ(dev.calls("clsag_prepare"), 2u);
    else
      EXPECT_EQ(dev.calls("mlsag_prepare"), 2u);
  }
}

// Notes the threads its signing calls come from. As software, a signature waits until one
// from another thread has begun, so that a pool that may take them shows it on any load.
class thread_noting_device : public device_test::recording_device
{
public:
  explicit thread_noting_device(bool hardware) : m_hardware(hardware) {}
  device_type get_type() const override { return m_hardware ? LEDGER : SOFTWARE; }

  bool clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H, rct::key& a,
                     rct::key& aG, rct::key& aH) override
  {
    note_thread();
    return recording_device::clsag_prepare(p, z, I, D, H, a, aG, aH);
  }
  bool clsag_hash(const rct::keyV& data, rct::key& hash) override
  {
    note_thread();
    return recording_device::clsag_hash(data, hash);
  }
  bool clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z, const rct::key& mu_P,
                  const rct::key& mu_C, rct::key& s) override
  {
    note_thread();
    if (!m_hardware)
      meet_a_second_signer();
    return recording_device::clsag_sign(c, a, p, z, mu_P, mu_C, s);
  }
  std::set<std::thread::id> threads() const
  {
    std::lock_guard<std::mutex> guard(m_threads_mutex);
    return m_threads;
  }

private:
  void note_thread()
  {
    std::lock_guard<std::mutex> guard(m_threads_mutex);
    m_threads.insert(std::this_thread::get_id());
  }
  // Signing on one thread only never meets a second signer: the first wait gives up after a
  // minute, the later ones do not wait, and the test's count of threads fails.
  void meet_a_second_signer()
  {
    std::unique_lock<std::mutex> lock(m_signers_mutex);
    m_signers.insert(std::this_thread::get_id());
    m_signers_changed.notify_all();
    if (!m_signers_met_or_given_up)
      m_signers_changed.wait_for(lock, std::chrono::minutes(1), [this] { return m_signers.size() > 1; });
    m_signers_met_or_given_up = true;
  }
  const bool m_hardware;
  mutable std::mutex m_threads_mutex;
  std::set<std::thread::id> m_threads;
  std::mutex m_signers_mutex;
  std::condition_variable m_signers_changed;
  std::set<std::thread::id> m_signers;
  bool m_signers_met_or_given_up = false;
};

// A device that stands for hardware is spoken to from the signing thread only, however
// wide the compute pool; a software one may be handed to the pool's threads.
TEST(ringct_simple_gen, a_hardware_device_signs_on_the_calling_thread)
{
  const plain_case c = balanced(9, {5, 6}, 1, 16);
  const rct::key message = random_scalar();
  const unsigned width_before = tools::get_max_concurrency();
  tools::set_max_concurrency(4);
  tools::threadpool::getInstanceForCompute().recycle();
  auto threads_of = [&](thread_noting_device& dev) {
    rct::ctkeyV outSk;
    const rct::rctSig rv = rct::genRctSimple(message, c.in.inSk, c.dests, c.in.inamounts, c.outamounts, c.fee,
                                             c.in.rings, c.amount_keys, c.in.index, outSk, rct_tx::config_for(6), dev);
    EXPECT_TRUE(rct::verRctSemanticsSimple(rv) && rct::verRctNonSemanticsSimple(rv));
    EXPECT_EQ(dev.calls("clsag_sign"), c.in.inSk.size());
    return dev.threads();
  };
  thread_noting_device hardware(true), software(false);
  const std::set<std::thread::id> hardware_threads = threads_of(hardware);
  const std::set<std::thread::id> software_threads = threads_of(software);
  tools::set_max_concurrency(width_before);
  tools::threadpool::getInstanceForCompute().recycle();
  EXPECT_FALSE(hardware.signs_on_any_thread());
  EXPECT_EQ(hardware_threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_TRUE(software.signs_on_any_thread());
  EXPECT_GT(software_threads.size(), 1u);
}

// The inputs' CLSAGs signed on the compute pool: from the same generator state, the same
// bytes at 1 thread and at 4, and the same as the one-by-one signer (a device that stands
// for hardware, which the pool path leaves alone) makes.
TEST(ringct_simple_gen, pool_width_leaves_the_bytes_alone)
{
  const plain_case c = balanced(9, {5, 6}, 1, 16);
  const rct::key message = random_scalar();
  const test_random::known_state_scope known(3);
  const unsigned width_before = tools::get_max_concurrency();
  auto signed_bytes = [&](hw::device& dev, unsigned width) {
    tools::set_max_concurrency(width);
    tools::threadpool::getInstanceForCompute().recycle();
    known.restart();
    rct::ctkeyV outSk;
    const rct::rctSig rv = rct::genRctSimple(message, c.in.inSk, c.dests, c.in.inamounts, c.outamounts, c.fee,
                                             c.in.rings, c.amount_keys, c.in.index, outSk, rct_tx::config_for(6), dev);
    EXPECT_TRUE(rct::verRctSemanticsSimple(rv) && rct::verRctNonSemanticsSimple(rv));
    std::string bytes = hex_of(rv.p.pseudoOuts);
    for (const rct::clsag& sig : rv.p.CLSAGs)
      bytes += hex_of(sig.s) + hex(sig.c1) + " " + hex(sig.D) + " ";
    for (const rct::ctkey& k : rv.outPk)
      bytes += hex(k.mask) + " ";
    return bytes;
  };
  hw::device& plain = hw::get_device("default");
  thread_noting_device one_by_one(true);
  const std::string narrow = signed_bytes(plain, 1);
  const std::string wide = signed_bytes(plain, 4);
  const std::string sequential = signed_bytes(one_by_one, 4);
  tools::set_max_concurrency(width_before);
  tools::threadpool::getInstanceForCompute().recycle();
  EXPECT_EQ(narrow, wide);
  EXPECT_EQ(sequential, wide);
  EXPECT_EQ(one_by_one.calls("clsag_prepare"), c.in.inSk.size());
}

TEST(ringct_simple_gen, estimation_keeps_sizes)
{
  for (int type : {6, 4, 5})
  {
    const rct_tx::inputs_case in = rct_tx::make_inputs({400, 101}, 11);
    device_test::recording_device real, fake;
    fake.set_mode(hw::device::TRANSACTION_CREATE_FAKE);
    const rct_tx::signed_tx a = rct_tx::make_tx(type, in, {300, 200}, 1, real);
    const rct_tx::signed_tx b = rct_tx::make_tx(type, in, {300, 200}, 1, fake);
    const rct::rctSig& rv = b.tx.rct_signatures;
    if (type == 4)
    {
      ASSERT_EQ(rv.p.MGs.size(), 2u);
      // Real MLSAGs: the non-semantic half holds even though the proofs are placeholders.
      zazorededa::transaction back = rct_tx::chain_copy(b);
      EXPECT_TRUE(rct::verRctNonSemanticsSimple(back.rct_signatures));
      EXPECT_FALSE(rct::verRctSemanticsSimple(back.rct_signatures));
    }
    else
    {
      ASSERT_EQ(rv.p.CLSAGs.size(), 2u);
      for (const auto& cl : rv.p.CLSAGs)
      {
        EXPECT_EQ(hex_of(cl.s), hex_of(rct::keyV(11, rct::I)));
        EXPECT_EQ(hex(cl.c1), hex(rct::I));
        EXPECT_EQ(hex(cl.D), hex(rct::I));
        EXPECT_EQ(hex(cl.I), hex(rct::I));
      }
      EXPECT_EQ(fake.calls("clsag_prepare"), 0u);
    }
    EXPECT_EQ(fake.calls("genCommitmentMask"), 0u);
    const std::string blob_a = zazorededa::tx_to_blob(a.tx), blob_b = zazorededa::tx_to_blob(b.tx);
    EXPECT_EQ(blob_a.size(), blob_b.size()) << type;
    EXPECT_EQ(zazorededa::get_transaction_weight(a.tx, blob_a.size()),
              zazorededa::get_transaction_weight(b.tx, blob_b.size()));
  }
}

TEST(ringct_simple_gen, ring_size_form_draws_its_own_rings)
{
  const rct_tx::inputs_case in = rct_tx::make_inputs({90, 10}, 2);
  rct::ctkeyV inPk;
  for (std::size_t i = 0; i < 2; ++i)
    inPk.push_back(in.rings[i][in.index[i]]);
  device_test::recording_device dev;
  const rct::keyV dests = {rct::pkGen()}, keys = {rct::skGen()};
  rct::rctSig rv =
    rct::genRctSimple(random_scalar(), in.inSk, inPk, dests, in.inamounts, {95}, keys, 5, 4, {3, 4}, dev);
  ASSERT_EQ(rv.mixRing.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
  {
    ASSERT_EQ(rv.mixRing[i].size(), 5u);
    EXPECT_EQ(std::count_if(rv.mixRing[i].begin(), rv.mixRing[i].end(),
                            [&](const rct::ctkey& k) { return k.dest == inPk[i].dest && k.mask == inPk[i].mask; }),
              1);
    rv.p.CLSAGs[i].I = in.images[i];
  }
  EXPECT_TRUE(rct::verRctSemanticsSimple(rv));
  EXPECT_TRUE(rct::verRctNonSemanticsSimple(rv));
}

} // namespace simple_rct_cases
