// Classic aggregate range proofs: vector and generator operations, proving, and batch
// verification with its refusals. Points are checked with libsodium.
#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.h"
#include "rct_oracle.h"
#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_internal.h"
#include "ringct/multiexp.h"
#include "ringct/rctOps.h"
#include "test_paths.h"

using namespace rct;
namespace bpi = rct::bulletproof_internals;
using rct_test::hex;

namespace {

template <typename F>
std::string runtime_error_text(F f)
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

key p3_bytes(const ge_p3& p)
{
  key k;
  ge_p3_tobytes(k.bytes, &p);
  return k;
}

key sodium_mul_or_identity(const key& s, const key& p)
{
  key out;
  if (sodium_is_zero(s.bytes, 32))
    return I;
  if (crypto_scalarmult_ed25519_noclamp(out.bytes, s.bytes, p.bytes) != 0)
    return I; // the identity, which libsodium refuses to return
  return out;
}

key sodium_add_or_identity(const key& a, const key& b)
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

key sodium_mul8(const key& p)
{
  key s = Z;
  s.bytes[0] = 8;
  return sodium_mul_or_identity(s, p);
}

key scalar(std::uint64_t v) { return d2h(v); }


orvik::span<const key> all(const keyV& v) { return orvik::span<const key>(v.data(), v.size()); }

key sc_mul_key(const key& a, const key& b)
{
  key r;
  sc_mul(r.bytes, a.bytes, b.bytes);
  return r;
}

const std::string IDENTITY_HEX = "01" + std::string(62, '0');

// Proofs with random masks and amounts, plus 0 and 2^64 - 1 among them.
struct made_proof
{
  std::vector<std::uint64_t> amounts;
  keyV masks;
  Bulletproof proof;
};

made_proof make_proof(std::size_t m)
{
  made_proof out;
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
  out.proof = bulletproof_PROVE(out.amounts, out.masks);
  return out;
}

} // namespace

TEST(BulletproofVectors, PowersInnerProductsAndInverses)
{
  EXPECT_TRUE(bpi::vector_powers(rct_test::random_scalar(), 0).empty());
  const keyV one = bpi::vector_powers(rct_test::random_scalar(), 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(hex(one[0]), hex(I));
  key two = Z;
  two.bytes[0] = 2;
  const keyV twos = bpi::vector_powers(two, 64);
  ASSERT_EQ(twos.size(), 64u);
  for (std::size_t i = 0; i < 64; ++i)
  {
    key want = Z;
    want.bytes[i / 8] = static_cast<unsigned char>(1u << (i % 8));
    EXPECT_EQ(hex(twos[i]), hex(want)) << i;
    EXPECT_EQ(hex(bpi::twoN()[i]), hex(want)) << i;
    EXPECT_EQ(hex(bpi::oneN()[i]), hex(I));
  }
  EXPECT_EQ(hex(bpi::ip12()), std::string(16, 'f') + std::string(48, '0'));
  EXPECT_EQ(hex(bpi::inner_product(all(bpi::oneN()), all(bpi::twoN()))), hex(bpi::ip12()));
  EXPECT_EQ(hex(bpi::inner_product(all(keyV{}), all(keyV{}))), hex(Z));

  for (int i = 0; i < 20; ++i)
  {
    const key x = rct_test::random_scalar();
    key want;
    ASSERT_EQ(crypto_core_ed25519_scalar_invert(want.bytes, x.bytes), 0);
    EXPECT_EQ(hex(bpi::invert(x)), hex(want));
    EXPECT_EQ(hex(sc_mul_key(bpi::invert(x), x)), hex(I));
  }
  EXPECT_EQ(hex(bpi::invert(Z)), hex(Z));

  // Batch-style checks of the element-wise operations against libsodium.
  const keyV a = {rct_test::random_scalar(), rct_test::random_scalar(), rct_test::random_scalar()};
  const keyV b = {rct_test::random_scalar(), rct_test::random_scalar(), rct_test::random_scalar()};
  const keyV sum = bpi::vector_add(a, b), prod = bpi::hadamard(a, b);
  const key x = rct_test::random_scalar();
  const keyV scaled = bpi::vector_scalar(all(a), x);
  key ip = Z;
  for (std::size_t i = 0; i < 3; ++i)
  {
    key w;
    crypto_core_ed25519_scalar_add(w.bytes, a[i].bytes, b[i].bytes);
    EXPECT_EQ(hex(sum[i]), hex(w));
    crypto_core_ed25519_scalar_mul(w.bytes, a[i].bytes, b[i].bytes);
    EXPECT_EQ(hex(prod[i]), hex(w));
    crypto_core_ed25519_scalar_add(ip.bytes, ip.bytes, w.bytes);
    crypto_core_ed25519_scalar_mul(w.bytes, a[i].bytes, x.bytes);
    EXPECT_EQ(hex(scaled[i]), hex(w));
  }
  EXPECT_EQ(hex(bpi::inner_product(all(a), all(b))), hex(ip));
}

TEST(BulletproofVectors, ArgumentChecks)
{
  log_capture cap("bulletproofs:ERROR");
  const keyV three(3, I), two(2, I);
  const struct
  {
    std::function<void()> call;
    const char* text;
  } cases[] = {
    {[&] { bpi::vector_add(three, two); }, "Incompatible sizes of a and b"},
    {[&] { bpi::hadamard(three, two); }, "Incompatible sizes of a and b"},
    {[&] { bpi::inner_product(all(three), all(two)); }, "Incompatible sizes of a and b"},
    {[&] { bpi::slice(three, 3, 3); }, "Invalid start index"},
    {[&] { bpi::slice(three, 1, 4); }, "Invalid stop index"},
    {[&] { bpi::slice(three, 1, 1); }, "Invalid start/stop indices"},
    {[&] { bpi::slice(three, 2, 1); }, "Invalid start/stop indices"},
    {[&] { bpi::vector_exponent(three, two); }, "Incompatible sizes of a and b"},
    {[&] { bpi::vector_exponent(keyV(1025, I), keyV(1025, I)); }, "Incompatible sizes of a and maxN"},
  };
  for (const auto& c : cases)
  {
    cap.clear();
    EXPECT_EQ(runtime_error_text(c.call), c.text);
    EXPECT_TRUE(cap.has(std::string("bulletproofs|ERROR|") + c.text)) << c.text;
  }
  EXPECT_EQ(bpi::slice(three, 0, 3).size(), 3u);
  EXPECT_EQ(bpi::slice(three, 0, 3).data(), three.data());
}

TEST(BulletproofVectors, FoldAndCrossExponent)
{
  bpi::init_exponents();
  log_capture cap("bulletproofs:ERROR");
  // Four points, two scalars each side: the folded points against libsodium.
  keyV pts;
  std::vector<ge_p3> v;
  for (int i = 0; i < 4; ++i)
  {
    pts.push_back(rct_test::random_point());
    ge_p3 p;
    ge_frombytes_vartime(&p, pts.back().bytes);
    v.push_back(p);
  }
  const key a = rct_test::random_scalar(), b = rct_test::random_scalar();
  const keyV scale = {rct_test::random_scalar(), rct_test::random_scalar(), rct_test::random_scalar(),
                      rct_test::random_scalar()};
  std::vector<ge_p3> plain = v, scaled = v;
  bpi::hadamard_fold(plain, nullptr, a, b);
  bpi::hadamard_fold(scaled, &scale, a, b);
  ASSERT_EQ(plain.size(), 2u);
  ASSERT_EQ(scaled.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i)
  {
    EXPECT_EQ(hex(p3_bytes(plain[i])), hex(sodium_add_or_identity(sodium_mul_or_identity(a, pts[i]), sodium_mul_or_identity(b, pts[2 + i]))));
    EXPECT_EQ(hex(p3_bytes(scaled[i])), hex(sodium_add_or_identity(sodium_mul_or_identity(sc_mul_key(a, scale[i]), pts[i]),
                                                        sodium_mul_or_identity(sc_mul_key(b, scale[2 + i]), pts[2 + i]))));
  }
  std::vector<ge_p3> pair(v.begin(), v.begin() + 2), odd(v.begin(), v.begin() + 3);
  bpi::hadamard_fold(pair, nullptr, a, b);
  EXPECT_EQ(pair.size(), 1u);
  EXPECT_EQ(runtime_error_text([&] { bpi::hadamard_fold(odd, nullptr, a, b); }), "Vector size should be even");
  EXPECT_EQ(odd.size(), 3u);

  // 8 times the cross exponent is the plain sum, with and without scale, at both
  // sides of the Straus/Pippenger switch (47/48 pairs).
  for (const std::size_t size : {std::size_t(1), std::size_t(47), std::size_t(48)})
  {
    std::vector<ge_p3> A, B;
    keyV Ak, Bk, sa, sb, sc;
    for (std::size_t i = 0; i < size + 2; ++i)
    {
      Ak.push_back(rct_test::random_point());
      Bk.push_back(rct_test::random_point());
      ge_p3 p;
      ge_frombytes_vartime(&p, Ak.back().bytes);
      A.push_back(p);
      ge_frombytes_vartime(&p, Bk.back().bytes);
      B.push_back(p);
      sa.push_back(rct_test::random_scalar());
      sb.push_back(rct_test::random_scalar());
    }
    for (std::size_t i = 0; i < 2 * size; ++i)
      sc.push_back(rct_test::random_scalar());
    const key extra = rct_test::random_scalar();
    for (const bool with_scale : {false, true})
    {
      // Offsets 2 (A), 1 (B), 2 (a), 0 (b); the scale is read at the B offset.
      const key got = bpi::cross_vector_exponent8(size, A, 2, B, 1, sa, 2, sb, 0, with_scale ? &sc : nullptr, &extra);
      key want = sodium_mul_or_identity(extra, H);
      for (std::size_t i = 0; i < size; ++i)
      {
        want = sodium_add_or_identity(want, sodium_mul_or_identity(sa[2 + i], Ak[2 + i]));
        const key s = with_scale ? sc_mul_key(sb[i], sc[1 + i]) : sb[i];
        want = sodium_add_or_identity(want, sodium_mul_or_identity(s, Bk[1 + i]));
      }
      EXPECT_EQ(hex(sodium_mul8(got)), hex(want)) << size << " " << with_scale;
    }
  }

  // Checks in order: each call breaks the named one and all later ones.
  std::vector<ge_p3> A4(v), B4(v);
  const keyV s4(4, I), scale8(8, I), scale6(6, I);
  const struct
  {
    std::function<void()> call;
    const char* text;
  } cases[] = {
    {[&] { bpi::cross_vector_exponent8(4, A4, 1, B4, 1, s4, 1, s4, 1, &scale6, &a); }, "Incompatible size for A"},
    {[&] { bpi::cross_vector_exponent8(4, A4, 0, B4, 1, s4, 1, s4, 1, &scale6, &a); }, "Incompatible size for B"},
    {[&] { bpi::cross_vector_exponent8(4, A4, 0, B4, 0, s4, 1, s4, 1, &scale6, &a); }, "Incompatible size for a"},
    {[&] { bpi::cross_vector_exponent8(4, A4, 0, B4, 0, s4, 0, s4, 1, &scale6, &a); }, "Incompatible size for b"},
    {[&] { bpi::cross_vector_exponent8(4, A4, 0, B4, 0, s4, 0, s4, 0, &scale6, &a); }, "Incompatible size for scale"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runtime_error_text(c.call), c.text);
  const std::vector<ge_p3> big(1025, v[0]);
  const keyV sbig(1025, I);
  EXPECT_EQ(runtime_error_text([&] { bpi::cross_vector_exponent8(1025, big, 0, big, 0, sbig, 0, sbig, 0, nullptr, &a); }),
            "size is too large");
  EXPECT_EQ(runtime_error_text([&] { bpi::cross_vector_exponent8(4, A4, 0, B4, 0, s4, 0, s4, 0, &scale8, &a); }),
            "(nothing thrown)");
}

TEST(BulletproofGenerators, DispatcherAndVectorExponent)
{
  bpi::init_exponents();
  // Generator terms in table order with the given scalars.
  auto generator_terms = [](const keyV& s) {
    std::vector<MultiexpData> t;
    for (std::size_t i = 0; i < s.size(); ++i)
      t.emplace_back(s[i], i % 2 ? bpi::Hi(i / 2) : bpi::Gi(i / 2));
    return t;
  };
  auto naive = [](const std::vector<MultiexpData>& t) {
    key acc = I;
    for (const auto& d : t)
    {
      key p;
      ge_p3_tobytes(p.bytes, &d.point);
      acc = sodium_add_or_identity(acc, sodium_mul_or_identity(d.scalar, p));
    }
    return acc;
  };
  for (const std::size_t pairs : {std::size_t(1), std::size_t(116), std::size_t(117), std::size_t(1024)})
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
    const key want = naive(terms);
    EXPECT_EQ(hex(bpi::vector_exponent(a, b)), hex(want)) << pairs;
    EXPECT_EQ(hex(bpi::multiexp(terms, terms.size())), hex(want)) << pairs;
    EXPECT_EQ(hex(bpi::multiexp(terms, 0)), hex(want)) << pairs;
    // A generator prefix followed by other points.
    std::vector<MultiexpData> longer = terms;
    const key extra_point = rct_test::random_point(), extra_scalar = rct_test::random_scalar();
    longer.emplace_back(extra_scalar, extra_point);
    EXPECT_EQ(hex(bpi::multiexp(longer, terms.size())), hex(sodium_add_or_identity(want, sodium_mul_or_identity(extra_scalar, extra_point))))
      << pairs;
  }
  // The cached Straus path reads generator points only from its table; the cached
  // Pippenger path copies bucket heads from the terms. Terms whose points are wrong tell
  // which path ran: 232 terms (116 pairs) stay right, 234 (117 pairs) do not.
  for (const std::size_t pairs : {std::size_t(116), std::size_t(117)})
  {
    keyV s(2 * pairs);
    for (auto& k : s)
      k = rct_test::random_scalar();
    auto terms = generator_terms(s);
    const key want = naive(terms);
    for (auto& d : terms)
      d.point = ge_p3_identity;
    EXPECT_EQ(hex(bpi::multiexp(terms, terms.size())) == hex(want), pairs == 116) << pairs;
  }
  // Without a prefix: up to 95 terms Straus, from 96 Pippenger, both right.
  for (const std::size_t n : {std::size_t(95), std::size_t(96)})
  {
    std::vector<MultiexpData> t;
    for (std::size_t i = 0; i < n; ++i)
      t.emplace_back(rct_test::random_scalar(), rct_test::random_point());
    EXPECT_EQ(hex(bpi::multiexp(t, 0)), hex(naive(t))) << n;
  }
  EXPECT_EQ(hex(bpi::multiexp({}, 0)), IDENTITY_HEX);
  EXPECT_EQ(bpi::straus_cache()->size, 232u);
  EXPECT_EQ(bpi::pippenger_cache()->size, 2048u);
}

TEST(BulletproofProve, EveryCountProvesAndVerifies)
{
  std::vector<Bulletproof> all_proofs;
  for (std::size_t m = 1; m <= 16; ++m)
  {
    const made_proof mp = make_proof(m);
    const Bulletproof& p = mp.proof;
    std::size_t logM = 0;
    while ((std::size_t(1) << logM) < m)
      ++logM;
    ASSERT_EQ(p.V.size(), m);
    EXPECT_EQ(p.L.size(), 6 + logM) << m;
    EXPECT_EQ(p.R.size(), 6 + logM) << m;
    for (std::size_t j = 0; j < m; ++j)
    {
      // 8·V[j] = gamma·G + v·H, with libsodium.
      key gG;
      crypto_scalarmult_ed25519_base_noclamp(gG.bytes, mp.masks[j].bytes);
      const key want = sodium_add_or_identity(gG, sodium_mul_or_identity(scalar(mp.amounts[j]), H));
      EXPECT_EQ(hex(sodium_mul8(p.V[j])), hex(want)) << m << " " << j;
    }
    EXPECT_TRUE(bulletproof_VERIFY(p)) << m;
    all_proofs.push_back(p);
  }
  EXPECT_TRUE(bulletproof_VERIFY(all_proofs));
}

TEST(BulletproofProve, InputChecksInOrder)
{
  log_capture cap("bulletproofs:ERROR");
  const key good = rct_test::random_scalar();
  const key l = curveOrder();
  key two64 = Z;
  two64.bytes[8] = 1;
  key just_below = Z;
  std::memset(just_below.bytes, 0xff, 8);
  const struct
  {
    std::function<void()> call;
    const char* text;
  } cases[] = {
    {[&] { bulletproof_PROVE(std::vector<std::uint64_t>{1, 2}, keyV{good}); }, "Incompatible sizes of v and gamma"},
    {[&] { bulletproof_PROVE(keyV{l, l}, keyV{l}); }, "Incompatible sizes of sv and gamma"},
    {[&] { bulletproof_PROVE(keyV{}, keyV{}); }, "sv is empty"},
    {[&] { bulletproof_PROVE(l, l); }, "Invalid sv input"},
    // At or above 2^64 but below l: refused rather than proved unverifiably.
    {[&] { bulletproof_PROVE(two64, good); }, "Invalid sv input"},
    {[&] { bulletproof_PROVE(keyV{I, two64}, keyV{good, l}); }, "Invalid sv input"},
    {[&] { bulletproof_PROVE(I, l); }, "Invalid gamma input"},
    {[&] { bulletproof_PROVE(std::vector<std::uint64_t>(17, 5), keyV(17, good)); }, "sv/gamma are too large"},
  };
  for (const auto& c : cases)
  {
    cap.clear();
    EXPECT_EQ(runtime_error_text(c.call), c.text);
    EXPECT_TRUE(cap.has(std::string("bulletproofs|ERROR|") + c.text)) << c.text;
  }
  EXPECT_TRUE(bulletproof_VERIFY(bulletproof_PROVE(just_below, good)));
}

TEST(BulletproofProve, FreshRandomnessSameCommitments)
{
  const key mask = rct_test::random_scalar();
  const Bulletproof a = bulletproof_PROVE(std::uint64_t(12345), mask);
  const Bulletproof b = bulletproof_PROVE(std::uint64_t(12345), mask);
  EXPECT_EQ(hex(a.V[0]), hex(b.V[0]));
  EXPECT_NE(hex(a.A), hex(b.A));
  EXPECT_TRUE(bulletproof_VERIFY(std::vector<Bulletproof>{a, b}));
}

namespace {

struct tamper
{
  const char* name;
  std::function<void(Bulletproof&)> change;
  const char* log;
};

key other_point() { return rct_test::random_point(); }
key other_scalar() { return rct_test::random_scalar(); }

const std::vector<tamper>& tamper_table()
{
  static const std::vector<tamper> table = {
    {"taux=l", [](Bulletproof& p) { p.taux = curveOrder(); }, "Input scalar not in range"},
    {"mu=l", [](Bulletproof& p) { p.mu = curveOrder(); }, "Input scalar not in range"},
    {"a=l", [](Bulletproof& p) { p.a = curveOrder(); }, "Input scalar not in range"},
    {"b=l", [](Bulletproof& p) { p.b = curveOrder(); }, "Input scalar not in range"},
    {"t=l", [](Bulletproof& p) { p.t = curveOrder(); }, "Input scalar not in range"},
    {"V empty", [](Bulletproof& p) { p.V.clear(); }, "V does not have at least one element"},
    {"R short", [](Bulletproof& p) { p.R.pop_back(); }, "Mismatched L and R sizes"},
    {"L R empty", [](Bulletproof& p) { p.L.clear(); p.R.clear(); }, "Empty proof"},
    {"L R long", [](Bulletproof& p) { p.L.push_back(p.L[0]); p.R.push_back(p.R[0]); }, "Proof is not the expected size"},
    {"V 17 L 11", [](Bulletproof& p) { p.V.resize(17, p.V[0]); p.L.resize(11, p.L[0]); p.R.resize(11, p.R[0]); },
     "At least one proof is too large"},
    {"V 17", [](Bulletproof& p) { p.V.resize(17, p.V[0]); }, "Proof is not the expected size"},
    {"A", [](Bulletproof& p) { p.A = other_point(); }, "Verification failure"},
    {"S", [](Bulletproof& p) { p.S = other_point(); }, "Verification failure"},
    {"T1", [](Bulletproof& p) { p.T1 = other_point(); }, "Verification failure"},
    {"T2", [](Bulletproof& p) { p.T2 = other_point(); }, "Verification failure"},
    {"V0", [](Bulletproof& p) { p.V[0] = other_point(); }, "Verification failure"},
    {"Vlast", [](Bulletproof& p) { p.V.back() = other_point(); }, "Verification failure"},
    {"L0", [](Bulletproof& p) { p.L[0] = other_point(); }, "Verification failure"},
    {"Rlast", [](Bulletproof& p) { p.R.back() = other_point(); }, "Verification failure"},
    {"taux", [](Bulletproof& p) { p.taux = other_scalar(); }, "Verification failure"},
    {"mu", [](Bulletproof& p) { p.mu = other_scalar(); }, "Verification failure"},
    {"a", [](Bulletproof& p) { p.a = other_scalar(); }, "Verification failure"},
    {"b", [](Bulletproof& p) { p.b = other_scalar(); }, "Verification failure"},
    {"t", [](Bulletproof& p) { p.t = other_scalar(); }, "Verification failure"},
  };
  return table;
}

} // namespace

TEST(BulletproofVerify, TamperedProofFailsTheWholeBatch)
{
  std::vector<Bulletproof> batch = {make_proof(1).proof, make_proof(3).proof, make_proof(16).proof};
  ASSERT_TRUE(bulletproof_VERIFY(batch));
  log_capture cap("bulletproofs:ERROR");
  for (std::size_t which = 0; which < batch.size(); ++which)
  {
    for (const tamper& t : tamper_table())
    {
      std::vector<Bulletproof> bad = batch;
      t.change(bad[which]);
      cap.clear();
      EXPECT_FALSE(bulletproof_VERIFY(bad)) << which << " " << t.name;
      EXPECT_TRUE(cap.has(std::string("bulletproofs|ERROR|") + t.log)) << which << " " << t.name << "\n" << cap.text();
    }
  }
  // A proof of 3 amounts given only 2 commitments has one round too many.
  std::vector<Bulletproof> short_v = batch;
  short_v[1].V.pop_back();
  cap.clear();
  EXPECT_FALSE(bulletproof_VERIFY(short_v));
  EXPECT_TRUE(cap.has("bulletproofs|ERROR|Proof is not the expected size"));
}

TEST(BulletproofVerify, UndecodablePointThrows)
{
  Bulletproof p = make_proof(2).proof;
  key not_a_point;
  std::memset(not_a_point.bytes, 0xff, 32);
  not_a_point.bytes[0] = 0xed;
  not_a_point.bytes[31] = 0x7f;
  for (key* field : {&p.A, &p.S, &p.T1, &p.T2, &p.V[1], &p.L[3], &p.R[0]})
  {
    const key saved = *field;
    *field = not_a_point;
    const std::string text = runtime_error_text([&] { bulletproof_VERIFY(p); });
    EXPECT_EQ(text.rfind("ge_frombytes_vartime failed at ", 0), 0u) << text;
    *field = saved;
  }
  EXPECT_TRUE(bulletproof_VERIFY(p));
}

TEST(BulletproofVerify, FormsAgreeAndRepeat)
{
  const std::vector<Bulletproof> batch = {make_proof(2).proof, make_proof(2).proof, make_proof(5).proof};
  std::vector<const Bulletproof*> ptrs;
  for (const auto& p : batch)
    ptrs.push_back(&p);
  EXPECT_TRUE(bulletproof_VERIFY(batch));
  EXPECT_TRUE(bulletproof_VERIFY(batch));
  EXPECT_TRUE(bulletproof_VERIFY(ptrs));
  for (const auto& p : batch)
    EXPECT_TRUE(bulletproof_VERIFY(p));
  EXPECT_TRUE(bulletproof_VERIFY(std::vector<Bulletproof>{}));
  EXPECT_TRUE(bulletproof_VERIFY(std::vector<const Bulletproof*>{}));

  std::vector<Bulletproof> bad = batch;
  bad[1].t = rct_test::random_scalar();
  std::vector<const Bulletproof*> bad_ptrs;
  for (const auto& p : bad)
    bad_ptrs.push_back(&p);
  EXPECT_FALSE(bulletproof_VERIFY(bad));
  EXPECT_FALSE(bulletproof_VERIFY(bad_ptrs));
  EXPECT_FALSE(bulletproof_VERIFY(bad[1]));
  EXPECT_TRUE(bulletproof_VERIFY(bad[0]));
}

TEST(BulletproofGenerators, MatchTheCommittedModelVectors)
{
  bpi::init_exponents();
  std::ifstream in(test_paths::test_data() + "/ringct/bp_generators.txt");
  std::vector<std::string> committed;
  std::size_t rows = 0;
  for (std::string line; std::getline(in, line);)
  {
    committed.push_back(line);
    std::istringstream ss(line);
    std::string which, hexkey;
    std::size_t idx;
    ss >> which >> idx >> hexkey;
    const ge_p3& p = which == "Gi" ? bpi::Gi(idx) : bpi::Hi(idx);
    EXPECT_EQ(hex(p3_bytes(p)), hexkey) << line;
    // The same point derived on its own: odd indices for Gi, even for Hi.
    EXPECT_EQ(hex(bpi::get_exponent(H, which == "Gi" ? 2 * idx + 1 : 2 * idx)), hexkey) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 10u);
  // The committed file is what the model writes.
  EXPECT_EQ(rct_test::run_model("import bp_model, sys\nsys.argv = ['bp_model', 'generators']\nbp_model.main(sys.argv)\n"),
            committed);
}

TEST(BulletproofGenerators, DispatcherAtEverySize)
{
  bpi::init_exponents();
  for (const std::size_t n : {0, 1, 2, 95, 96, 232, 233, 2048})
  {
    std::vector<MultiexpData> free_terms, gen_terms;
    key want_free = I, want_gen = I;
    for (std::size_t i = 0; i < n; ++i)
    {
      const key s = rct_test::random_scalar(), p = rct_test::random_point();
      free_terms.emplace_back(s, p);
      want_free = sodium_add_or_identity(want_free, sodium_mul_or_identity(s, p));
      const ge_p3& g = i % 2 ? bpi::Hi(i / 2) : bpi::Gi(i / 2);
      gen_terms.emplace_back(s, g);
      want_gen = sodium_add_or_identity(want_gen, sodium_mul_or_identity(s, p3_bytes(g)));
    }
    EXPECT_EQ(hex(bpi::multiexp(free_terms, 0)), hex(want_free)) << n;
    EXPECT_EQ(hex(bpi::multiexp(gen_terms, n)), hex(want_gen)) << n;
    EXPECT_EQ(hex(bpi::multiexp(gen_terms, 0)), hex(want_gen)) << n;
  }
}
