// Both field/group backends against the previous 25.5-bit-limb implementation, kept
// unchanged under tests/crypto/reference_field25: every byte-level result must agree, on
// random inputs and on the awkward ones (non-canonical encodings, identity, small-order
// points, all-ones scalars).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto-ops.h"
#include "crypto/curve_backend.h"
#include "processor_features.h"
#include "reference_field25.h"
#include "torsion_points.h"

namespace {

using cmp_bytes = std::array<unsigned char, 32>;

cmp_bytes cmp_hex(const std::string& h)
{
  cmp_bytes b{};
  for (size_t i = 0; i < 32; ++i)
    b[i] = static_cast<unsigned char>(std::stoul(h.substr(2 * i, 2), nullptr, 16));
  return b;
}

std::vector<const curve_backend*> cmp_backends()
{
  std::vector<const curve_backend*> v{&curve_backend_51};
#if defined(TAVREL_HAVE_ED25519_X64)
  if (curve_backend_x64_usable())
    v.push_back(&curve_backend_x64);
#endif
  return v;
}

struct cmp_sampler {
  std::mt19937_64 rng;
  explicit cmp_sampler(uint64_t seed) : rng(seed) {}
  cmp_bytes bytes()
  {
    cmp_bytes b;
    for (auto& c : b)
      c = static_cast<unsigned char>(rng());
    return b;
  }
  // A scalar below 2^255, as every multiplication requires; sometimes sparse or extreme.
  cmp_bytes scalar()
  {
    cmp_bytes b = bytes();
    switch (rng() % 6) {
    case 0: b.fill(0xff); break;
    case 1: b.fill(0); b[rng() % 32] = static_cast<unsigned char>(rng()); break;
    default: break;
    }
    b[31] &= 0x7f;
    return b;
  }
};

// Field inputs: random bytes plus p - 1, p, p + 1, ..., 2^255 - 1 and 2^256 - 1 (the
// non-canonical encodings), 0 and 1.
std::vector<cmp_bytes> cmp_field_inputs(cmp_sampler& s, int n)
{
  std::vector<cmp_bytes> v;
  const std::string ones(58, 'f');
  for (const char* low : {"ec", "ed", "ee", "ff"})
    for (const char* top : {"7f", "ff"})
      v.push_back(cmp_hex(std::string(low) + "ff" + ones + top));
  v.push_back(cmp_bytes{});
  v.push_back(cmp_bytes{1});
  for (int i = 0; i < n; ++i)
    v.push_back(s.bytes());
  return v;
}

// Point encodings: the small-order points (with both sign bits), y >= p, x = 0 with the
// sign set, and random bytes (about half decode).
std::vector<cmp_bytes> cmp_point_inputs(cmp_sampler& s, int n)
{
  std::vector<cmp_bytes> v;
  for (const char* t : crypto_test::TORSION) {
    cmp_bytes b = cmp_hex(t);
    v.push_back(b);
    b[31] ^= 0x80;
    v.push_back(b);
  }
  const std::string ones(58, 'f');
  for (const char* low : {"ed", "ee", "f0", "ff"})
    for (const char* top : {"7f", "ff"})
      v.push_back(cmp_hex(std::string(low) + "ff" + ones + top));
  for (int i = 0; i < n; ++i)
    v.push_back(s.bytes());
  return v;
}

template <typename Ref>
cmp_bytes cmp_ref_fe_bytes(const Ref& f)
{
  cmp_bytes b;
  ref25_fe_tobytes(b.data(), f);
  return b;
}

cmp_bytes cmp_fe_bytes(const curve_backend* B, const fe f)
{
  cmp_bytes b;
  B->fe_tobytes(b.data(), f);
  return b;
}

cmp_bytes cmp_enc(const curve_backend* B, const ge_p2& p)
{
  cmp_bytes b;
  B->ge_tobytes(b.data(), &p);
  return b;
}

cmp_bytes cmp_enc(const curve_backend* B, const ge_p3& p)
{
  cmp_bytes b;
  B->ge_p3_tobytes(b.data(), &p);
  return b;
}

cmp_bytes cmp_enc(const curve_backend* B, const ge_p1p1& p)
{
  ge_p2 q;
  B->ge_p1p1_to_p2(&q, &p);
  return cmp_enc(B, q);
}

cmp_bytes cmp_ref_enc(const ref25_ge_p2& p)
{
  cmp_bytes b;
  ref25_ge_tobytes(b.data(), &p);
  return b;
}

cmp_bytes cmp_ref_enc(const ref25_ge_p3& p)
{
  cmp_bytes b;
  ref25_ge_p3_tobytes(b.data(), &p);
  return b;
}

cmp_bytes cmp_ref_enc(const ref25_ge_p1p1& p)
{
  ref25_ge_p2 q;
  ref25_ge_p1p1_to_p2(&q, &p);
  return cmp_ref_enc(q);
}

} // namespace

TEST(field_backends, every_built_backend_runs_here)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  // the x86-64 backend runs exactly where the processor (under the run's ceiling) has BMI2
  // and ADX; the comparisons below then take it too
  (void)processor_features::lacks(curve_backend_x64_usable() != 0, {"bmi2", "adx"});
#endif
  EXPECT_FALSE(cmp_backends().empty());
}

TEST(field_backends, active_backend_follows_the_switch)
{
  const char* forced = std::getenv("TAVREL_PORTABLE_FIELD");
  const bool portable = (forced && std::string(forced) == "1") || !curve_backend_x64_usable();
  EXPECT_EQ(curve_backend_active(), portable ? &curve_backend_51 : cmp_backends().back()) << curve_backend_active()->name;
}

TEST(field_backends, field_operations_match_the_reference)
{
  cmp_sampler s(11);
  const std::vector<cmp_bytes> in = cmp_field_inputs(s, 600);
  for (const curve_backend* B : cmp_backends()) {
    SCOPED_TRACE(B->name);
    for (size_t i = 0; i < in.size(); ++i) {
      const cmp_bytes& x = in[i];
      const cmp_bytes& y = in[(i * 7 + 3) % in.size()];
      fe f, g, h, k;
      ref25_fe rf, rg, rh, rk;
      B->fe_frombytes(f, x.data());
      B->fe_frombytes(g, y.data());
      ref25_fe_frombytes(rf, x.data());
      ref25_fe_frombytes(rg, y.data());
      ASSERT_EQ(cmp_fe_bytes(B, f), cmp_ref_fe_bytes(rf));
      ASSERT_EQ(B->fe_isnegative(f), ref25_fe_isnegative(rf));
      ASSERT_EQ(B->fe_isnonzero(f), ref25_fe_isnonzero(rf));

      B->fe_mul(h, f, g);
      ref25_fe_mul(rh, rf, rg);
      ASSERT_EQ(cmp_fe_bytes(B, h), cmp_ref_fe_bytes(rh));
      B->fe_sq(h, f);
      ref25_fe_sq(rh, rf);
      ASSERT_EQ(cmp_fe_bytes(B, h), cmp_ref_fe_bytes(rh));
      B->fe_sq2(h, f);
      ref25_fe_sq2(rh, rf);
      ASSERT_EQ(cmp_fe_bytes(B, h), cmp_ref_fe_bytes(rh));
      B->fe_invert(h, f);
      ref25_fe_invert(rh, rf);
      ASSERT_EQ(cmp_fe_bytes(B, h), cmp_ref_fe_bytes(rh));
      B->fe_divpowm1(h, f, g);
      ref25_fe_divpowm1(rh, rf, rg);
      ASSERT_EQ(cmp_fe_bytes(B, h), cmp_ref_fe_bytes(rh));
      B->fe_neg(h, f);
      ref25_fe_neg(rh, rf);
      ASSERT_EQ(cmp_fe_bytes(B, h), cmp_ref_fe_bytes(rh));

      // sums and differences at the widest the group code feeds a product:
      // (f + g) * (f - g) + (g + g), then (f + g + h) squared
      B->fe_add(h, f, g);
      B->fe_sub(k, f, g);
      B->fe_mul(k, h, k);
      B->fe_add(h, g, g);
      B->fe_add(k, k, h);
      ref25_fe_add(rh, rf, rg);
      ref25_fe_sub(rk, rf, rg);
      ref25_fe_mul(rk, rh, rk);
      ref25_fe_add(rh, rg, rg);
      ref25_fe_add(rk, rk, rh);
      ASSERT_EQ(cmp_fe_bytes(B, k), cmp_ref_fe_bytes(rk));
      B->fe_add(h, f, g);
      B->fe_add(h, h, k);
      B->fe_sq(h, h);
      ref25_fe_add(rh, rf, rg);
      ref25_fe_add(rh, rh, rk);
      ref25_fe_sq(rh, rh);
      ASSERT_EQ(cmp_fe_bytes(B, h), cmp_ref_fe_bytes(rh));

      for (unsigned b = 0; b < 2; ++b) {
        B->fe_copy(h, f);
        B->fe_cmov(h, g, b);
        ASSERT_EQ(cmp_fe_bytes(B, h), b ? cmp_fe_bytes(B, g) : cmp_fe_bytes(B, f));
      }
    }
  }
}

TEST(field_backends, decoding_and_encoding_match_the_reference)
{
  cmp_sampler s(12);
  for (const curve_backend* B : cmp_backends()) {
    SCOPED_TRACE(B->name);
    int decoded = 0;
    for (const cmp_bytes& x : cmp_point_inputs(s, 1500)) {
      ge_p3 P;
      ref25_ge_p3 R;
      const int r = B->ge_frombytes_vartime(&P, x.data());
      ASSERT_EQ(r, ref25_ge_frombytes_vartime(&R, x.data())) << x[0] << " " << x[31];
      if (r != 0)
        continue;
      ++decoded;
      ASSERT_EQ(cmp_enc(B, P), cmp_ref_enc(R));
      ASSERT_EQ(B->ge_p3_is_point_at_infinity_vartime(&P), ref25_ge_p3_is_point_at_infinity_vartime(&R));
      ge_p2 Q;
      ref25_ge_p2 RQ;
      B->ge_fromfe_frombytes_vartime(&Q, x.data());
      ref25_ge_fromfe_frombytes_vartime(&RQ, x.data());
      ASSERT_EQ(cmp_enc(B, Q), cmp_ref_enc(RQ));
    }
    EXPECT_GT(decoded, 600);
    // hash to point on every input, decodable or not
    for (const cmp_bytes& x : cmp_field_inputs(s, 400)) {
      ge_p2 Q;
      ref25_ge_p2 RQ;
      ge_p1p1 t;
      ref25_ge_p1p1 rt;
      B->ge_fromfe_frombytes_vartime(&Q, x.data());
      ref25_ge_fromfe_frombytes_vartime(&RQ, x.data());
      B->ge_mul8(&t, &Q);
      ref25_ge_mul8(&rt, &RQ);
      ASSERT_EQ(cmp_enc(B, t), cmp_ref_enc(rt));
    }
  }
}

TEST(field_backends, group_operations_match_the_reference)
{
  cmp_sampler s(13);
  std::vector<cmp_bytes> points;
  for (const cmp_bytes& x : cmp_point_inputs(s, 220)) {
    ref25_ge_p3 R;
    if (ref25_ge_frombytes_vartime(&R, x.data()) == 0)
      points.push_back(x);
  }
  for (const curve_backend* B : cmp_backends()) {
    SCOPED_TRACE(B->name);
    for (size_t i = 0; i < points.size(); ++i) {
      ge_p3 P, Q, r3;
      ref25_ge_p3 RP, RQ, rr3;
      ASSERT_EQ(0, B->ge_frombytes_vartime(&P, points[i].data()));
      ASSERT_EQ(0, B->ge_frombytes_vartime(&Q, points[(i * 5 + 1) % points.size()].data()));
      ref25_ge_frombytes_vartime(&RP, points[i].data());
      ref25_ge_frombytes_vartime(&RQ, points[(i * 5 + 1) % points.size()].data());
      ge_cached cq;
      ref25_ge_cached rcq;
      B->ge_p3_to_cached(&cq, &Q);
      ref25_ge_p3_to_cached(&rcq, &RQ);
      ge_p1p1 t;
      ref25_ge_p1p1 rt;
      ge_p2 r2;
      ref25_ge_p2 rr2;

      B->ge_add(&t, &P, &cq);
      ref25_ge_add(&rt, &RP, &rcq);
      ASSERT_EQ(cmp_enc(B, t), cmp_ref_enc(rt));
      // results feed the next operation in both forms
      B->ge_p1p1_to_p3(&r3, &t);
      ref25_ge_p1p1_to_p3(&rr3, &rt);
      B->ge_sub(&t, &r3, &cq);
      ref25_ge_sub(&rt, &rr3, &rcq);
      ASSERT_EQ(cmp_enc(B, t), cmp_ref_enc(rt));
      ASSERT_EQ(cmp_enc(B, t), cmp_enc(B, P));
      B->ge_p3_dbl(&t, &P);
      ref25_ge_p3_dbl(&rt, &RP);
      ASSERT_EQ(cmp_enc(B, t), cmp_ref_enc(rt));
      B->ge_p3_to_p2(&r2, &P);
      B->ge_mul8(&t, &r2);
      ref25_ge_p3_to_p2(&rr2, &RP);
      ref25_ge_mul8(&rt, &rr2);
      ASSERT_EQ(cmp_enc(B, t), cmp_ref_enc(rt));
      const int j = static_cast<int>(i % 8);
      B->ge_madd(&t, &P, &B->odd_base[j]);
      ref25_ge_madd(&rt, &RP, &ref25_ge_Bi[j]);
      ASSERT_EQ(cmp_enc(B, t), cmp_ref_enc(rt));
      B->ge_msub(&t, &P, &B->odd_base[j]);
      ref25_ge_msub(&rt, &RP, &ref25_ge_Bi[j]);
      ASSERT_EQ(cmp_enc(B, t), cmp_ref_enc(rt));

      const cmp_bytes a = s.scalar(), b = s.scalar(), c = s.scalar();
      B->ge_scalarmult(&r2, a.data(), &P);
      ref25_ge_scalarmult(&rr2, a.data(), &RP);
      ASSERT_EQ(cmp_enc(B, r2), cmp_ref_enc(rr2));
      B->ge_scalarmult_p3(&r3, a.data(), &P);
      ref25_ge_scalarmult_p3(&rr3, a.data(), &RP);
      ASSERT_EQ(cmp_enc(B, r3), cmp_ref_enc(rr3));
      ASSERT_EQ(B->ge_p3_is_point_at_infinity_vartime(&r3), ref25_ge_p3_is_point_at_infinity_vartime(&rr3));
      B->ge_scalarmult_base(&r3, a.data());
      ref25_ge_scalarmult_base(&rr3, a.data());
      ASSERT_EQ(cmp_enc(B, r3), cmp_ref_enc(rr3));

      ge_dsm_table tp, tq;
      ref25_ge_dsm_table rtp, rtq;
      B->ge_dsm_precomp(tp, &P);
      B->ge_dsm_precomp(tq, &Q);
      ref25_ge_dsm_precomp(rtp, &RP);
      ref25_ge_dsm_precomp(rtq, &RQ);
      B->ge_double_scalarmult_base_vartime(&r2, a.data(), &P, b.data());
      ref25_ge_double_scalarmult_base_vartime(&rr2, a.data(), &RP, b.data());
      ASSERT_EQ(cmp_enc(B, r2), cmp_ref_enc(rr2));
      B->ge_double_scalarmult_base_vartime_p3(&r3, a.data(), &P, b.data());
      ref25_ge_double_scalarmult_base_vartime_p3(&rr3, a.data(), &RP, b.data());
      ASSERT_EQ(cmp_enc(B, r3), cmp_ref_enc(rr3));
      B->ge_double_scalarmult_precomp_vartime(&r2, a.data(), &P, b.data(), tq);
      ref25_ge_double_scalarmult_precomp_vartime(&rr2, a.data(), &RP, b.data(), rtq);
      ASSERT_EQ(cmp_enc(B, r2), cmp_ref_enc(rr2));
      B->ge_double_scalarmult_precomp_vartime2(&r2, a.data(), tp, b.data(), tq);
      ref25_ge_double_scalarmult_precomp_vartime2(&rr2, a.data(), rtp, b.data(), rtq);
      ASSERT_EQ(cmp_enc(B, r2), cmp_ref_enc(rr2));
      B->ge_double_scalarmult_precomp_vartime2_p3(&r3, a.data(), tp, b.data(), tq);
      ref25_ge_double_scalarmult_precomp_vartime2_p3(&rr3, a.data(), rtp, b.data(), rtq);
      ASSERT_EQ(cmp_enc(B, r3), cmp_ref_enc(rr3));
      B->ge_triple_scalarmult_base_vartime(&r2, a.data(), b.data(), tp, c.data(), tq);
      ref25_ge_triple_scalarmult_base_vartime(&rr2, a.data(), b.data(), rtp, c.data(), rtq);
      ASSERT_EQ(cmp_enc(B, r2), cmp_ref_enc(rr2));
      B->ge_triple_scalarmult_precomp_vartime(&r2, a.data(), tp, b.data(), tq, c.data(), tp);
      ref25_ge_triple_scalarmult_precomp_vartime(&rr2, a.data(), rtp, b.data(), rtq, c.data(), rtp);
      ASSERT_EQ(cmp_enc(B, r2), cmp_ref_enc(rr2));
    }
  }
}

TEST(field_backends, tables_and_generators_match_the_reference)
{
  for (const curve_backend* B : cmp_backends()) {
    SCOPED_TRACE(B->name);
    ASSERT_EQ(cmp_enc(B, *B->H), cmp_ref_enc(ref25_ge_p3_H));
    for (int i = 0; i < 32; ++i)
      for (int j = 0; j < 8; ++j) {
        const ge_affine_precomp& e = B->base[i][j];
        const ref25_ge_affine_precomp& r = ref25_ge_base[i][j];
        ASSERT_EQ(cmp_fe_bytes(B, e.yplusx), cmp_ref_fe_bytes(r.yplusx)) << i << " " << j;
        ASSERT_EQ(cmp_fe_bytes(B, e.yminusx), cmp_ref_fe_bytes(r.yminusx)) << i << " " << j;
        ASSERT_EQ(cmp_fe_bytes(B, e.xy2d), cmp_ref_fe_bytes(r.xy2d)) << i << " " << j;
      }
    for (int j = 0; j < 8; ++j) {
      ASSERT_EQ(cmp_fe_bytes(B, B->odd_base[j].yplusx), cmp_ref_fe_bytes(ref25_ge_Bi[j].yplusx));
      ASSERT_EQ(cmp_fe_bytes(B, B->odd_base[j].xy2d), cmp_ref_fe_bytes(ref25_ge_Bi[j].xy2d));
    }
  }
}

TEST(field_backends, scalar_arithmetic_matches_the_reference)
{
  cmp_sampler s(14);
  std::vector<cmp_bytes> in;
  // 0, 1, l - 1, l, l + 1, 2^253 - 1, 2^256 - 1 and random
  const cmp_bytes l = cmp_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  cmp_bytes lm1 = l, lp1 = l;
  lm1[0] -= 1;
  lp1[0] += 1;
  cmp_bytes all{}, top{};
  all.fill(0xff);
  top.fill(0xff);
  top[31] = 0x1f;
  for (const cmp_bytes& b : {cmp_bytes{}, cmp_bytes{1}, lm1, l, lp1, top, all})
    in.push_back(b);
  for (int i = 0; i < 3000; ++i)
    in.push_back(s.bytes());
  for (size_t i = 0; i < in.size(); ++i) {
    const cmp_bytes& a = in[i];
    const cmp_bytes& b = in[(i * 3 + 1) % in.size()];
    const cmp_bytes& c = in[(i * 11 + 2) % in.size()];
    cmp_bytes x, y;
    sc_add(x.data(), a.data(), b.data());
    ref25_sc_add(y.data(), a.data(), b.data());
    ASSERT_EQ(x, y) << i;
    sc_sub(x.data(), a.data(), b.data());
    ref25_sc_sub(y.data(), a.data(), b.data());
    ASSERT_EQ(x, y) << i;
    sc_mul(x.data(), a.data(), b.data());
    ref25_sc_mul(y.data(), a.data(), b.data());
    ASSERT_EQ(x, y) << i;
    sc_muladd(x.data(), a.data(), b.data(), c.data());
    ref25_sc_muladd(y.data(), a.data(), b.data(), c.data());
    ASSERT_EQ(x, y) << i;
    sc_mulsub(x.data(), a.data(), b.data(), c.data());
    ref25_sc_mulsub(y.data(), a.data(), b.data(), c.data());
    ASSERT_EQ(x, y) << i;
    x = a;
    y = a;
    sc_reduce32(x.data());
    ref25_sc_reduce32(y.data());
    ASSERT_EQ(x, y) << i;
    std::array<unsigned char, 64> w1, w2;
    std::memcpy(w1.data(), a.data(), 32);
    std::memcpy(w1.data() + 32, c.data(), 32);
    w2 = w1;
    sc_reduce(w1.data());
    ref25_sc_reduce(w2.data());
    ASSERT_EQ(0, std::memcmp(w1.data(), w2.data(), 32)) << i;
    ASSERT_EQ(sc_check(a.data()), ref25_sc_check(a.data()));
    ASSERT_EQ(sc_isnonzero(a.data()), ref25_sc_isnonzero(a.data()));
  }
  // the widest input of all: 2^512 - 1
  std::array<unsigned char, 64> w1, w2;
  w1.fill(0xff);
  w2 = w1;
  sc_reduce(w1.data());
  ref25_sc_reduce(w2.data());
  ASSERT_EQ(0, std::memcmp(w1.data(), w2.data(), 32));
}
