// Bulletproof+ range proofs: vector and generator operations, proving, and batch
// verification with its refusals. Points and scalars are checked with libsodium.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "log_capture.h"
#include "rct_oracle.h"
#include "ringct/bulletproofs_plus.h"
#include "ringct/bulletproofs_plus_internal.h"
#include "ringct/multiexp.h"
#include "ringct/rctOps.h"

using namespace rct;
namespace bpp = rct::bulletproof_plus_internals;
using rct_test::hex;

namespace {

template <typename F>
std::string bpp_thrown_text(F f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "(nothing thrown)";
}

key bpp_encode_p3(const ge_p3& p)
{
  key k;
  ge_p3_tobytes(k.bytes, &p);
  return k;
}

ge_p3 decode_p3(const key& k)
{
  ge_p3 p;
  if (ge_frombytes_vartime(&p, k.bytes) != 0)
    throw std::runtime_error("test point does not decode");
  return p;
}

key bpp_sodium_mul(const key& s, const key& p)
{
  key out;
  if (sodium_is_zero(s.bytes, 32))
    return I;
  if (crypto_scalarmult_ed25519_noclamp(out.bytes, s.bytes, p.bytes) != 0)
    return I; // the identity, which libsodium refuses to return
  return out;
}

key bpp_sodium_add(const key& a, const key& b)
{
  if (a == I)
    return b;
  if (b == I)
    return a;
  key out;
  if (crypto_core_ed25519_add(out.bytes, a.bytes, b.bytes) != 0)
    throw std::runtime_error("libsodium refused a sum");
  return out;
}

key bpp_sodium_mul8(const key& p) { return bpp_sodium_mul(d2h(8), p); }

key smul(const key& a, const key& b)
{
  key r;
  crypto_core_ed25519_scalar_mul(r.bytes, a.bytes, b.bytes);
  return r;
}

key sadd(const key& a, const key& b)
{
  key r;
  crypto_core_ed25519_scalar_add(r.bytes, a.bytes, b.bytes);
  return r;
}

orvik::span<const key> as_key_span(const keyV& v) { return orvik::span<const key>(v.data(), v.size()); }

const std::string BPP_IDENTITY_HEX = "01" + std::string(62, '0');

key minus_one()
{
  key r;
  crypto_core_ed25519_scalar_negate(r.bytes, d2h(1).bytes);
  return r;
}

key bpp_naive_sum(const std::vector<MultiexpData>& t)
{
  key acc = I;
  for (const auto& d : t)
    acc = bpp_sodium_add(acc, bpp_sodium_mul(d.scalar, bpp_encode_p3(d.point)));
  return acc;
}

struct bpp_made_proof
{
  std::vector<std::uint64_t> amounts;
  keyV masks;
  BulletproofPlus proof;
};

// Random masks and amounts, with 0 and 2^64 - 1 among them.
bpp_made_proof make_bpp_proof(std::size_t m)
{
  bpp_made_proof out;
  for (std::size_t j = 0; j < m; ++j)
  {
    std::uint64_t v;
    randombytes_buf(&v, sizeof(v));
    if (j == 0)
      v = 0;
    if (j == 1)
      v = ~std::uint64_t(0);
    out.amounts.push_back(v);
    out.masks.push_back(rct_test::random_scalar());
  }
  out.proof = bulletproof_plus_PROVE(out.amounts, out.masks);
  return out;
}

} // namespace

TEST(BulletproofPlusVectors, SlicesAndSizeChecks)
{
  log_capture cap("bulletproof_plus:ERROR");
  const keyV five(5, d2h(3));
  const std::vector<ge_p3> three(3, decode_p3(G));
  const struct
  {
    std::function<void()> call;
    const char* text;
  } cases[] = {
    {[&] { bpp::slice(five, 5, 5); }, "Invalid start index"},
    {[&] { bpp::slice(five, 0, 6); }, "Invalid stop index"},
    {[&] { bpp::slice(five, 2, 2); }, "Invalid start/stop indices"},
    {[&] { bpp::slice(five, 3, 1); }, "Invalid start/stop indices"},
    {[&] { bpp::slice(keyV{}, 0, 0); }, "Invalid start index"},
    {[&] { bpp::vector_add(five, keyV(4)); }, "Incompatible sizes of a and b"},
    {[&] { bpp::weighted_inner_product(as_key_span(five), as_key_span(keyV(4)), I); }, "Incompatible sizes of a and b"},
    {[&] { bpp::weighted_inner_product(five, as_key_span(keyV(6)), I); }, "Incompatible sizes of a and b"},
    {[&] { bpp::vector_exponent(five, keyV(4)); }, "Incompatible sizes of a and b"},
    {[&] { bpp::vector_exponent(keyV(1025), keyV(1025)); }, "Incompatible sizes of a and maxN"},
    {[&] {
       std::vector<ge_p3> v = three;
       bpp::hadamard_fold(v, I, I);
     },
     "Vector size should be even"},
    {[&] { bpp::invert(Z); }, "Cannot invert zero!"},
    {[&] { bpp::invert(keyV{d2h(2), Z, d2h(4)}); }, "Cannot invert zero!"},
    {[&] { bpp::sum_of_even_powers(d2h(3), 3); }, "Need n to be a power of 2"},
    {[&] { bpp::sum_of_even_powers(d2h(3), 6); }, "Need n to be a power of 2"},
    {[&] { bpp::sum_of_even_powers(d2h(3), 0); }, "Need n > 0"},
  };
  for (const auto& c : cases)
  {
    cap.clear();
    EXPECT_EQ(bpp_thrown_text(c.call), c.text);
    EXPECT_TRUE(cap.has(std::string("bulletproof_plus|ERROR|") + c.text)) << c.text;
  }
  EXPECT_EQ(bpp::slice(five, 2, 5).size(), 3u);
  EXPECT_EQ(bpp::slice(five, 2, 5).data(), &five[2]); // a view, not a copy
  EXPECT_EQ(bpp::slice(five, 4, 5).size(), 1u);
}

TEST(BulletproofPlusVectors, ScalarOperationsMatchLibsodium)
{
  // invert: fixed points and random values against libsodium.
  EXPECT_EQ(hex(bpp::invert(I)), hex(I));
  EXPECT_EQ(hex(bpp::invert(minus_one())), hex(minus_one()));
  for (int i = 0; i < 8; ++i)
  {
    const key x = rct_test::random_scalar();
    key want;
    ASSERT_EQ(crypto_core_ed25519_scalar_invert(want.bytes, x.bytes), 0);
    EXPECT_EQ(hex(bpp::invert(x)), hex(want));
  }
  // Batch inversion, including one and two entries and an empty list.
  EXPECT_TRUE(bpp::invert(keyV{}).empty());
  for (const std::size_t n : {std::size_t(1), std::size_t(2), std::size_t(17)})
  {
    keyV xs(n);
    for (auto& x : xs)
      x = rct_test::random_scalar();
    if (n == 2)
      xs = {d2h(2), d2h(4)};
    const keyV inv = bpp::invert(xs);
    ASSERT_EQ(inv.size(), n);
    for (std::size_t i = 0; i < n; ++i)
    {
      key want;
      crypto_core_ed25519_scalar_invert(want.bytes, xs[i].bytes);
      EXPECT_EQ(hex(inv[i]), hex(want)) << n << " " << i;
    }
  }

  // weighted inner product: sum a_i b_i y^(i+1), both overloads.
  const key y = rct_test::random_scalar();
  EXPECT_EQ(hex(bpp::weighted_inner_product(orvik::span<const key>(), orvik::span<const key>(), y)), hex(Z));
  const key a0 = rct_test::random_scalar(), b0 = rct_test::random_scalar();
  EXPECT_EQ(hex(bpp::weighted_inner_product(keyV{a0}, as_key_span(keyV{b0}), y)), hex(smul(smul(a0, b0), y)));
  keyV a(9), b(9);
  key want = Z, ypow = I;
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    a[i] = rct_test::random_scalar();
    b[i] = rct_test::random_scalar();
    ypow = smul(ypow, y);
    want = sadd(want, smul(smul(a[i], b[i]), ypow));
  }
  EXPECT_EQ(hex(bpp::weighted_inner_product(as_key_span(a), as_key_span(b), y)), hex(want));
  EXPECT_EQ(hex(bpp::weighted_inner_product(a, as_key_span(b), y)), hex(want));

  // vector_scalar and vector_add.
  const keyV as = bpp::vector_scalar(as_key_span(a), y);
  const keyV ab = bpp::vector_add(a, b);
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    EXPECT_EQ(hex(as[i]), hex(smul(a[i], y)));
    EXPECT_EQ(hex(ab[i]), hex(sadd(a[i], b[i])));
  }

  // Sums of powers.
  const key x = rct_test::random_scalar();
  const key x2 = smul(x, x);
  EXPECT_EQ(hex(bpp::sum_of_even_powers(x, 2)), hex(x2));
  EXPECT_EQ(hex(bpp::sum_of_even_powers(x, 4)), hex(sadd(x2, smul(x2, x2))));
  for (const std::size_t n : {std::size_t(8), std::size_t(32)})
  {
    key s = Z, p = I;
    for (std::size_t k = 1; k <= n; ++k)
    {
      p = smul(p, x);
      if (k % 2 == 0)
        s = sadd(s, p);
    }
    EXPECT_EQ(hex(bpp::sum_of_even_powers(x, n)), hex(s)) << n;
  }
  EXPECT_EQ(hex(bpp::power_series_sum(y, 1)), hex(y));
  EXPECT_EQ(hex(bpp::power_series_sum(I, 64)), hex(d2h(64)));
  {
    key s = Z, p = I;
    for (int k = 1; k <= 1024; ++k)
    {
      p = smul(p, y);
      s = sadd(s, p);
    }
    EXPECT_EQ(hex(bpp::power_series_sum(y, 1024)), hex(s));
  }
}

TEST(BulletproofPlusVectors, FoldAndRoundPoints)
{
  bpp::init_exponents();
  // hadamard_fold: v_i = a v_i + b v_(i+n/2).
  std::vector<ge_p3> empty;
  bpp::hadamard_fold(empty, I, I);
  EXPECT_TRUE(empty.empty());
  std::vector<key> pts(6);
  std::vector<ge_p3> v;
  for (auto& p : pts)
  {
    p = rct_test::random_point();
    v.push_back(decode_p3(p));
  }
  const key fa = rct_test::random_scalar(), fb = rct_test::random_scalar();
  bpp::hadamard_fold(v, fa, fb);
  ASSERT_EQ(v.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(hex(bpp_encode_p3(v[i])), hex(bpp_sodium_add(bpp_sodium_mul(fa, pts[i]), bpp_sodium_mul(fb, pts[i + 3])))) << i;

  // compute_LR: 8 times the result is sum(y a_i G_i + b_i H_i) + cH + dG.
  const std::size_t n = 5;
  std::vector<ge_p3> Gv, Hv;
  keyV a(n + 2), b(n + 3);
  for (std::size_t i = 0; i < n + 4; ++i)
  {
    Gv.push_back(decode_p3(rct_test::random_point()));
    Hv.push_back(decode_p3(rct_test::random_point()));
  }
  for (auto& k : a)
    k = rct_test::random_scalar();
  for (auto& k : b)
    k = rct_test::random_scalar();
  const key y = rct_test::random_scalar(), c = rct_test::random_scalar(), d = rct_test::random_scalar();
  const std::size_t g0 = 4, h0 = 1, a0 = 2, b0 = 3;
  key want = bpp_sodium_add(bpp_sodium_mul(c, H), bpp_sodium_mul(d, G));
  for (std::size_t i = 0; i < n; ++i)
  {
    want = bpp_sodium_add(want, bpp_sodium_mul(smul(y, a[a0 + i]), bpp_encode_p3(Gv[g0 + i])));
    want = bpp_sodium_add(want, bpp_sodium_mul(b[b0 + i], bpp_encode_p3(Hv[h0 + i])));
  }
  const key lr = bpp::compute_LR(n, y, Gv, g0, Hv, h0, a, a0, b, b0, c, d);
  EXPECT_EQ(hex(bpp_sodium_mul8(lr)), hex(want));

  // Checks in order: each size fault is reported before the later ones and before n.
  const std::vector<ge_p3> big(1025, Gv[0]);
  const keyV sbig(1025, I);
  EXPECT_EQ(bpp_thrown_text([&] { bpp::compute_LR(n, y, Gv, g0 + 1, Hv, 100, a, 100, b, 100, c, d); }),
            "Incompatible size for G");
  EXPECT_EQ(bpp_thrown_text([&] { bpp::compute_LR(n, y, Gv, g0, Hv, h0 + 4, a, 100, b, 100, c, d); }),
            "Incompatible size for H");
  EXPECT_EQ(bpp_thrown_text([&] { bpp::compute_LR(n, y, Gv, g0, Hv, h0, a, a0 + 1, b, 100, c, d); }),
            "Incompatible size for a");
  EXPECT_EQ(bpp_thrown_text([&] { bpp::compute_LR(n, y, Gv, g0, Hv, h0, a, a0, b, b0 + 1, c, d); }),
            "Incompatible size for b");
  EXPECT_EQ(bpp_thrown_text([&] { bpp::compute_LR(1025, y, big, 0, big, 0, sbig, 0, sbig, 0, c, d); }),
            "size is too large");
  EXPECT_EQ(bpp_thrown_text([&] { bpp::compute_LR(1025, y, big, 0, big, 0, sbig, 0, keyV(1024), 0, c, d); }),
            "Incompatible size for b");
}

TEST(BulletproofPlusGenerators, DispatcherAndVectorExponent)
{
  bpp::init_exponents();
  auto generator_terms = [](const keyV& s) {
    std::vector<MultiexpData> t;
    for (std::size_t i = 0; i < s.size(); ++i)
      t.emplace_back(s[i], i % 2 ? bpp::Hi(i / 2) : bpp::Gi(i / 2));
    return t;
  };
  for (const std::size_t pairs : {std::size_t(1), std::size_t(64), std::size_t(116), std::size_t(117),
                                  std::size_t(1024)})
  {
    keyV a(pairs), b(pairs), s;
    for (std::size_t i = 0; i < pairs; ++i)
    {
      a[i] = rct_test::random_scalar();
      b[i] = rct_test::random_scalar();
      s.push_back(a[i]);
      s.push_back(b[i]);
    }
    const auto terms = generator_terms(s);
    const key want = bpp_naive_sum(terms);
    EXPECT_EQ(hex(bpp::vector_exponent(a, b)), hex(want)) << pairs;
    EXPECT_EQ(hex(bpp::multiexp(terms, terms.size())), hex(want)) << pairs;
    EXPECT_EQ(hex(bpp::multiexp(terms, 0)), hex(want)) << pairs;
    std::vector<MultiexpData> longer = terms;
    const key extra_point = rct_test::random_point(), extra_scalar = rct_test::random_scalar();
    longer.emplace_back(extra_scalar, extra_point);
    EXPECT_EQ(hex(bpp::multiexp(longer, terms.size())), hex(bpp_sodium_add(want, bpp_sodium_mul(extra_scalar, extra_point))))
      << pairs;
  }
  // Cached Straus reads generator points from its table only; cached Pippenger takes
  // them from the terms. Wrong points in the terms tell which one ran.
  for (const std::size_t pairs : {std::size_t(116), std::size_t(117)})
  {
    keyV s(2 * pairs);
    for (auto& k : s)
      k = rct_test::random_scalar();
    auto terms = generator_terms(s);
    const key want = bpp_naive_sum(terms);
    for (auto& d : terms)
      d.point = ge_p3_identity;
    EXPECT_EQ(hex(bpp::multiexp(terms, terms.size())) == hex(want), pairs == 116) << pairs;
  }
  for (const std::size_t n : {std::size_t(95), std::size_t(96)})
  {
    std::vector<MultiexpData> t;
    for (std::size_t i = 0; i < n; ++i)
      t.emplace_back(rct_test::random_scalar(), rct_test::random_point());
    EXPECT_EQ(hex(bpp::multiexp(t, 0)), hex(bpp_naive_sum(t))) << n;
  }
  EXPECT_EQ(hex(bpp::multiexp({}, 0)), BPP_IDENTITY_HEX);
  EXPECT_EQ(bpp::straus_cache()->size, 232u);
  EXPECT_EQ(bpp::pippenger_cache()->size, 2048u);
  key want64 = Z;
  std::memset(want64.bytes, 0xff, 8);
  EXPECT_EQ(hex(bpp::two_sixty_four_minus_one()), hex(want64));
}

TEST(BulletproofPlusProve, EveryCountProvesAndVerifies)
{
  std::vector<BulletproofPlus> all_proofs;
  for (std::size_t m = 1; m <= 16; ++m)
  {
    const bpp_made_proof mp = make_bpp_proof(m);
    const BulletproofPlus& p = mp.proof;
    std::size_t logM = 0;
    while ((std::size_t(1) << logM) < m)
      ++logM;
    ASSERT_EQ(p.V.size(), m);
    EXPECT_EQ(p.L.size(), 6 + logM) << m;
    EXPECT_EQ(p.R.size(), 6 + logM) << m;
    for (const key* s : {&p.r1, &p.s1, &p.d1})
      EXPECT_EQ(sc_check(s->bytes), 0);
    for (std::size_t j = 0; j < m; ++j)
    {
      key gG;
      crypto_scalarmult_ed25519_base_noclamp(gG.bytes, mp.masks[j].bytes);
      const key want = bpp_sodium_add(gG, bpp_sodium_mul(d2h(mp.amounts[j]), H));
      EXPECT_EQ(hex(bpp_sodium_mul8(p.V[j])), hex(want)) << m << " " << j;
    }
    EXPECT_TRUE(bulletproof_plus_VERIFY(p)) << m;
    all_proofs.push_back(p);
  }
  EXPECT_TRUE(bulletproof_plus_VERIFY(all_proofs));
}

TEST(BulletproofPlusProve, InputChecksInOrder)
{
  log_capture cap("bulletproof_plus:ERROR");
  const key good = rct_test::random_scalar();
  const key l = curveOrder();
  key two64 = Z;
  two64.bytes[8] = 1;
  key just_below = Z;
  std::memset(just_below.bytes, 0xff, 8);
  key high = minus_one(); // below l, far above 2^64
  const struct
  {
    std::function<void()> call;
    const char* text;
  } cases[] = {
    {[&] { bulletproof_plus_PROVE(std::vector<std::uint64_t>{1, 2}, keyV{good}); }, "Incompatible sizes of v and gamma"},
    {[&] { bulletproof_plus_PROVE(keyV{l, l}, keyV{l}); }, "Incompatible sizes of sv and gamma"},
    {[&] { bulletproof_plus_PROVE(keyV{}, keyV{good}); }, "Incompatible sizes of sv and gamma"},
    {[&] { bulletproof_plus_PROVE(keyV{}, keyV{}); }, "sv is empty"},
    {[&] { bulletproof_plus_PROVE(l, l); }, "Invalid sv input"},
    // At or above 2^64 but below l: refused rather than proved unverifiably.
    {[&] { bulletproof_plus_PROVE(two64, good); }, "Invalid sv input"},
    {[&] { bulletproof_plus_PROVE(high, good); }, "Invalid sv input"},
    {[&] { bulletproof_plus_PROVE(keyV{I, two64}, keyV{good, l}); }, "Invalid sv input"},
    {[&] { bulletproof_plus_PROVE(I, l); }, "Invalid gamma input"},
    {[&] { bulletproof_plus_PROVE(std::vector<std::uint64_t>(17, 5), keyV(17, good)); }, "sv/gamma are too large"},
  };
  for (const auto& c : cases)
  {
    cap.clear();
    EXPECT_EQ(bpp_thrown_text(c.call), c.text);
    EXPECT_TRUE(cap.has(std::string("bulletproof_plus|ERROR|") + c.text)) << c.text;
  }
  EXPECT_TRUE(bulletproof_plus_VERIFY(bulletproof_plus_PROVE(just_below, good)));
}

TEST(BulletproofPlusProve, FreshRandomnessSameCommitments)
{
  const key mask = rct_test::random_scalar();
  const BulletproofPlus a = bulletproof_plus_PROVE(std::uint64_t(12345), mask);
  const BulletproofPlus b = bulletproof_plus_PROVE(std::uint64_t(12345), mask);
  EXPECT_EQ(hex(a.V[0]), hex(b.V[0]));
  for (const auto& f : {std::make_pair(a.A, b.A), std::make_pair(a.A1, b.A1), std::make_pair(a.B, b.B),
                        std::make_pair(a.r1, b.r1), std::make_pair(a.s1, b.s1), std::make_pair(a.d1, b.d1),
                        std::make_pair(a.L[0], b.L[0]), std::make_pair(a.R[5], b.R[5])})
    EXPECT_NE(hex(f.first), hex(f.second));
  EXPECT_TRUE(bulletproof_plus_VERIFY(std::vector<BulletproofPlus>{a, b}));
  // The key overload and the amount overload agree on the commitment.
  EXPECT_EQ(hex(bulletproof_plus_PROVE(d2h(12345), mask).V[0]), hex(a.V[0]));
}

namespace {

struct bpp_tamper
{
  const char* name;
  std::function<void(BulletproofPlus&)> change;
  const char* log;
};

key bpp_other_point() { return rct_test::random_point(); }
key bpp_other_scalar() { return rct_test::random_scalar(); }

const std::vector<bpp_tamper>& bpp_tamper_table()
{
  static const std::vector<bpp_tamper> table = {
    {"r1=l", [](BulletproofPlus& p) { p.r1 = curveOrder(); }, "Input scalar not in range"},
    {"s1=l", [](BulletproofPlus& p) { p.s1 = curveOrder(); }, "Input scalar not in range"},
    {"d1=l", [](BulletproofPlus& p) { p.d1 = curveOrder(); }, "Input scalar not in range"},
    {"V empty", [](BulletproofPlus& p) { p.V.clear(); }, "V does not have at least one element"},
    {"R short", [](BulletproofPlus& p) { p.R.pop_back(); }, "Mismatched L and R sizes"},
    {"L R empty", [](BulletproofPlus& p) { p.L.clear(); p.R.clear(); }, "Empty proof"},
    {"L R long", [](BulletproofPlus& p) { p.L.push_back(p.L[0]); p.R.push_back(p.R[0]); },
     "Proof is not the expected size"},
    {"L R short", [](BulletproofPlus& p) { p.L.pop_back(); p.R.pop_back(); }, "Proof is not the expected size"},
    {"V 17 L 11", [](BulletproofPlus& p) { p.V.resize(17, p.V[0]); p.L.resize(11, p.L[0]); p.R.resize(11, p.R[0]); },
     "At least one proof is too large"},
    {"V 17 L 10", [](BulletproofPlus& p) { p.V.resize(17, p.V[0]); p.L.resize(10, p.L[0]); p.R.resize(10, p.R[0]); },
     "Proof is not the expected size"},
    {"A", [](BulletproofPlus& p) { p.A = bpp_other_point(); }, "Verification failure"},
    {"A1", [](BulletproofPlus& p) { p.A1 = bpp_other_point(); }, "Verification failure"},
    {"B", [](BulletproofPlus& p) { p.B = bpp_other_point(); }, "Verification failure"},
    {"V0", [](BulletproofPlus& p) { p.V[0] = bpp_other_point(); }, "Verification failure"},
    {"Vlast", [](BulletproofPlus& p) { p.V.back() = bpp_other_point(); }, "Verification failure"},
    {"L0", [](BulletproofPlus& p) { p.L[0] = bpp_other_point(); }, "Verification failure"},
    {"Llast", [](BulletproofPlus& p) { p.L.back() = bpp_other_point(); }, "Verification failure"},
    {"R0", [](BulletproofPlus& p) { p.R[0] = bpp_other_point(); }, "Verification failure"},
    {"Rlast", [](BulletproofPlus& p) { p.R.back() = bpp_other_point(); }, "Verification failure"},
    {"r1", [](BulletproofPlus& p) { p.r1 = bpp_other_scalar(); }, "Verification failure"},
    {"s1", [](BulletproofPlus& p) { p.s1 = bpp_other_scalar(); }, "Verification failure"},
    {"d1", [](BulletproofPlus& p) { p.d1 = bpp_other_scalar(); }, "Verification failure"},
    {"L R swapped", [](BulletproofPlus& p) { std::swap(p.L, p.R); }, "Verification failure"},
  };
  return table;
}

} // namespace

TEST(BulletproofPlusVerify, TamperedProofFailsTheWholeBatch)
{
  std::vector<BulletproofPlus> batch = {make_bpp_proof(1).proof, make_bpp_proof(3).proof, make_bpp_proof(16).proof};
  ASSERT_TRUE(bulletproof_plus_VERIFY(batch));
  log_capture cap("bulletproof_plus:ERROR");
  for (std::size_t which = 0; which < batch.size(); ++which)
  {
    for (const bpp_tamper& t : bpp_tamper_table())
    {
      std::vector<BulletproofPlus> bad = batch;
      t.change(bad[which]);
      cap.clear();
      EXPECT_FALSE(bulletproof_plus_VERIFY(bad)) << which << " " << t.name;
      EXPECT_TRUE(cap.has(std::string("bulletproof_plus|ERROR|") + t.log))
        << which << " " << t.name << "\n" << cap.text();
    }
  }
  // A proof of 3 amounts (M = 4) with only 2 commitments has one round too many.
  std::vector<BulletproofPlus> short_v = batch;
  short_v[1].V.pop_back();
  short_v[1].V.pop_back();
  cap.clear();
  EXPECT_FALSE(bulletproof_plus_VERIFY(short_v));
  EXPECT_TRUE(cap.has("bulletproof_plus|ERROR|Proof is not the expected size"));
  // The same proof of 3 amounts with L and R of 7 entries.
  std::vector<BulletproofPlus> seven = batch;
  seven[1].L.resize(7);
  seven[1].R.resize(7);
  cap.clear();
  EXPECT_FALSE(bulletproof_plus_VERIFY(seven));
  EXPECT_TRUE(cap.has("bulletproof_plus|ERROR|Proof is not the expected size"));
  // The first failing proof ends the call: one log line for two bad proofs.
  std::vector<BulletproofPlus> two_bad = batch;
  two_bad[0].r1 = curveOrder();
  two_bad[2].V.clear();
  cap.clear();
  EXPECT_FALSE(bulletproof_plus_VERIFY(two_bad));
  EXPECT_EQ(cap.count("bulletproof_plus|ERROR|"), 1u) << cap.text();
  EXPECT_TRUE(cap.has("Input scalar not in range"));
}

TEST(BulletproofPlusVerify, UndecodablePointThrows)
{
  BulletproofPlus p = make_bpp_proof(2).proof;
  key not_a_point;
  std::memset(not_a_point.bytes, 0xff, 32);
  not_a_point.bytes[0] = 0xed;
  not_a_point.bytes[31] = 0x7f;
  for (key* field : {&p.A, &p.A1, &p.B, &p.V[1], &p.L[3], &p.R[0]})
  {
    const key saved = *field;
    *field = not_a_point;
    const std::string text = bpp_thrown_text([&] { bulletproof_plus_VERIFY(p); });
    EXPECT_EQ(text.rfind("ge_frombytes_vartime failed at ", 0), 0u) << text;
    *field = saved;
  }
  EXPECT_TRUE(bulletproof_plus_VERIFY(p));
}

TEST(BulletproofPlusVerify, FormsAgreeAndRepeat)
{
  const std::vector<BulletproofPlus> batch = {make_bpp_proof(2).proof, make_bpp_proof(2).proof, make_bpp_proof(5).proof};
  std::vector<const BulletproofPlus*> ptrs;
  for (const auto& p : batch)
    ptrs.push_back(&p);
  EXPECT_TRUE(bulletproof_plus_VERIFY(batch));
  EXPECT_TRUE(bulletproof_plus_VERIFY(batch));
  EXPECT_TRUE(bulletproof_plus_VERIFY(ptrs));
  for (const auto& p : batch)
    EXPECT_TRUE(bulletproof_plus_VERIFY(p));
  EXPECT_TRUE(bulletproof_plus_VERIFY(std::vector<BulletproofPlus>{}));
  EXPECT_TRUE(bulletproof_plus_VERIFY(std::vector<const BulletproofPlus*>{}));

  std::vector<BulletproofPlus> bad = batch;
  bad[1].d1 = rct_test::random_scalar();
  std::vector<const BulletproofPlus*> bad_ptrs;
  for (const auto& p : bad)
    bad_ptrs.push_back(&p);
  EXPECT_FALSE(bulletproof_plus_VERIFY(bad));
  EXPECT_FALSE(bulletproof_plus_VERIFY(bad_ptrs));
  EXPECT_FALSE(bulletproof_plus_VERIFY(bad[1]));
  EXPECT_TRUE(bulletproof_plus_VERIFY(bad[0]));
}
