// The 64-bit-word field operations on the values at the edges of what they accept (all
// words ones, just below and above p and 2^255, the largest sums the bounded addition
// takes) and on random ones, against OpenSSL's big-number arithmetic modulo p. Built at
// -O2 whatever the test flags: the multiplications need the registers -O0 keeps busy.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "crypto/ed25519_x64.h"
#include "crypto/field_x64.h"
#include "processor_features.h"

namespace {

struct bn_ctx_holder
{
  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* p = BN_new();
  bn_ctx_holder()
  {
    BN_set_bit(p, 255);
    BN_sub_word(p, 19);
  }
  ~bn_ctx_holder()
  {
    BN_free(p);
    BN_CTX_free(ctx);
  }
};

bn_ctx_holder& bn() { static bn_ctx_holder h; return h; }

struct bn_ptr
{
  BIGNUM* v = BN_new();
  ~bn_ptr() { BN_free(v); }
};

void to_bn(BIGNUM* r, const fe f)
{
  unsigned char be[32];
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      be[31 - (8 * i + k)] = static_cast<unsigned char>(f[i] >> (8 * k));
  BN_bin2bn(be, 32, r);
}

// The canonical words of x mod p.
std::vector<uint64_t> canonical(const BIGNUM* x)
{
  bn_ptr m;
  BN_nnmod(m.v, x, bn().p, bn().ctx);
  unsigned char be[32];
  BN_bn2binpad(m.v, be, 32);
  std::vector<uint64_t> w(4, 0);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 8; ++k)
      w[i] |= static_cast<uint64_t>(be[31 - (8 * i + k)]) << (8 * k);
  return w;
}

std::vector<uint64_t> frozen(const fe f)
{
  uint64_t t[4];
  f_freeze(t, f);
  return {t[0], t[1], t[2], t[3]};
}

bool below_bound(const fe f)
{
  // 2^255 + 2^11: what products and squares stay under.
  return (f[3] >> 63) == 0 || (f[3] == (uint64_t(1) << 63) && f[2] == 0 && f[1] == 0 && f[0] < 2048);
}

void set(fe f, uint64_t w0, uint64_t w1, uint64_t w2, uint64_t w3)
{
  f[0] = w0;
  f[1] = w1;
  f[2] = w2;
  f[3] = w3;
  f[4] = 0;
}

// Values every operation must take: any four words.
std::vector<std::vector<uint64_t>> edge_values()
{
  const uint64_t ones = ~uint64_t(0), top = uint64_t(1) << 63;
  return {
      {0, 0, 0, 0},
      {1, 0, 0, 0},
      {ones, ones, ones, ones},                              // 2^256 - 1
      {ones - 37, ones, ones, ones},                         // 2^256 - 38
      {ones - 18, ones, ones, ones >> 1},                    // p
      {ones - 19, ones, ones, ones >> 1},                    // p - 1
      {ones, ones, ones, ones >> 1},                         // 2^255 - 1
      {0, 0, 0, top},                                        // 2^255
      {2047, 0, 0, top},                                     // 2^255 + 2^11 - 1
      {ones - 37, ones, ones, ones - 1},                     // 2p
      {0, ones, 0, ones},
      {ones, 0, ones, 0},
  };
}

class field_x64_words : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (processor_features::lacks(crypto::ed25519_x64_supported(), {"bmi2", "adx"}))
      GTEST_SKIP() << "no BMI2 or ADX here (processor or ceiling)";
  }
};

void check_pair(const fe a, const fe b)
{
  bn_ptr x, y, r;
  to_bn(x.v, a);
  to_bn(y.v, b);
  fe h;

  f_mul(h, a, b);
  BN_mul(r.v, x.v, y.v, bn().ctx);
  EXPECT_EQ(frozen(h), canonical(r.v));
  EXPECT_TRUE(below_bound(h));

  f_sq(h, a);
  BN_sqr(r.v, x.v, bn().ctx);
  EXPECT_EQ(frozen(h), canonical(r.v));
  EXPECT_TRUE(below_bound(h));

  f_add(h, a, b);
  BN_add(r.v, x.v, y.v);
  EXPECT_EQ(frozen(h), canonical(r.v));

  f_sub(h, a, b);
  BN_sub(r.v, x.v, y.v);
  EXPECT_EQ(frozen(h), canonical(r.v));

  // Results written over an input, as the group code does.
  fe c;
  f_copy(c, a);
  f_mul(c, c, b);
  BN_mul(r.v, x.v, y.v, bn().ctx);
  EXPECT_EQ(frozen(c), canonical(r.v));
  f_copy(c, b);
  f_mul(c, a, c);
  EXPECT_EQ(frozen(c), canonical(r.v));
  f_copy(c, a);
  f_mul(c, c, c);
  BN_sqr(r.v, x.v, bn().ctx);
  EXPECT_EQ(frozen(c), canonical(r.v));
  f_copy(c, a);
  f_sq(c, c);
  EXPECT_EQ(frozen(c), canonical(r.v));
  f_copy(c, a);
  f_add(c, c, b);
  BN_add(r.v, x.v, y.v);
  EXPECT_EQ(frozen(c), canonical(r.v));
  f_copy(c, b);
  f_sub(c, a, c);
  BN_sub(r.v, x.v, y.v);
  EXPECT_EQ(frozen(c), canonical(r.v));
  f_copy(c, a);
  f_add(c, c, c);
  BN_add(r.v, x.v, x.v);
  EXPECT_EQ(frozen(c), canonical(r.v));

  // Runs of squarings: a^(2^n), and a itself for none.
  f_sq_n(h, a, 0);
  EXPECT_EQ(frozen(h), canonical(x.v));
  for (int n : {1, 2, 3, 7, 50})
  {
    bn_ptr e;
    BN_set_word(e.v, 0);
    BN_set_bit(e.v, n);
    BN_mod_exp(r.v, x.v, e.v, bn().p, bn().ctx);
    f_sq_n(h, a, n);
    EXPECT_EQ(frozen(h), canonical(r.v)) << "n = " << n;
    EXPECT_TRUE(below_bound(h));
    f_copy(c, a);
    f_sq_n(c, c, n);
    EXPECT_EQ(frozen(c), canonical(r.v)) << "n = " << n;
  }

  f_copy(c, a);
  f_fold_top(c);
  EXPECT_EQ(frozen(c), canonical(x.v));
  EXPECT_TRUE(below_bound(c));

  if (below_bound(a) && below_bound(b))
  {
    f_add_reduced(h, a, b);
    BN_add(r.v, x.v, y.v);
    EXPECT_EQ(frozen(h), canonical(r.v));

    fe d;
    f_addsub_reduced(h, d, a, b);
    EXPECT_EQ(frozen(h), canonical(r.v));
    BN_sub(r.v, x.v, y.v);
    EXPECT_EQ(frozen(d), canonical(r.v));

    // The sum over the first input, the difference over the second.
    fe s, t;
    f_copy(s, a);
    f_copy(t, b);
    f_addsub_reduced(s, t, s, t);
    EXPECT_EQ(frozen(t), canonical(r.v));
    BN_add(r.v, x.v, y.v);
    EXPECT_EQ(frozen(s), canonical(r.v));
  }
}

TEST_F(field_x64_words, edge_values_match_big_numbers)
{
  const auto edges = edge_values();
  for (const auto& u : edges)
    for (const auto& v : edges)
    {
      fe a, b;
      set(a, u[0], u[1], u[2], u[3]);
      set(b, v[0], v[1], v[2], v[3]);
      SCOPED_TRACE(::testing::Message() << std::hex << u[3] << ":" << u[0] << " " << v[3] << ":" << v[0]);
      check_pair(a, b);
    }
}

TEST_F(field_x64_words, random_values_match_big_numbers)
{
  std::mt19937_64 rng(0x6669656c64ULL);
  for (int i = 0; i < 2000; ++i)
  {
    fe a, b;
    set(a, rng(), rng(), rng(), rng());
    set(b, rng(), rng(), rng(), rng());
    // Every other pair within the bound of the reduced addition.
    if (i & 1)
    {
      f_fold_top(a);
      f_fold_top(b);
    }
    check_pair(a, b);
  }
}

// The largest inputs of the reduced addition and difference: just under 2^255 + 2^11.
TEST_F(field_x64_words, reduced_addition_at_its_bound)
{
  fe a, h;
  set(a, 2047, 0, 0, uint64_t(1) << 63);
  f_add_reduced(h, a, a);
  bn_ptr x, r;
  to_bn(x.v, a);
  BN_add(r.v, x.v, x.v);
  EXPECT_EQ(frozen(h), canonical(r.v));

  // The difference that borrows the most: 0 - (2^255 + 2^11 - 1).
  fe z, d;
  set(z, 0, 0, 0, 0);
  f_addsub_reduced(h, d, z, a);
  EXPECT_EQ(frozen(h), canonical(x.v));
  BN_sub(r.v, BN_value_one(), x.v);
  BN_sub_word(r.v, 1);
  EXPECT_EQ(frozen(d), canonical(r.v));
}

} // namespace
