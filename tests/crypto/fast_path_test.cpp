// The x86-64 scanning path against libsodium, on random keys and on the edge encodings.
#include <gtest/gtest.h>

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/ed25519_x64.h"
#include "processor_features.h"
#include "torsion_points.h"

#if defined(TAVREL_HAVE_ED25519_X64)

namespace {

using bytes32 = std::array<unsigned char, 32>;

bytes32 from_hex(const std::string& h)
{
  bytes32 r{};
  for (std::size_t i = 0; i < 32; ++i)
    r[i] = static_cast<unsigned char>(std::stoul(h.substr(2 * i, 2), nullptr, 16));
  return r;
}

std::string to_hex(const bytes32& b)
{
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b)
  {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

const bytes32 NEUTRAL = from_hex("0100000000000000000000000000000000000000000000000000000000000000");

// The order of these points is checked below.
using crypto_test::TORSION;

struct sodium_init_once
{
  sodium_init_once() { EXPECT_GE(sodium_init(), 0); }
};

void init_sodium()
{
  static sodium_init_once once;
}

std::size_t case_count()
{
  const char* env = std::getenv("TAVREL_FAST_PATH_CASES");
  return env ? std::strtoull(env, nullptr, 10) : 20000;
}

class rng
{
public:
  explicit rng(std::uint64_t seed) : m_gen(seed) {}

  void fill(unsigned char* p, std::size_t n)
  {
    for (std::size_t i = 0; i < n; ++i)
      p[i] = static_cast<unsigned char>(m_gen());
  }

  // Uniform below l.
  bytes32 reduced_scalar()
  {
    unsigned char wide[64];
    fill(wide, sizeof(wide));
    bytes32 s;
    crypto_core_ed25519_scalar_reduce(s.data(), wide);
    return s;
  }

  // Any value below 2^255.
  bytes32 wide_scalar()
  {
    bytes32 s;
    fill(s.data(), s.size());
    s[31] &= 0x7f;
    return s;
  }

  unsigned below(unsigned n) { return static_cast<unsigned>(m_gen() % n); }

private:
  std::mt19937_64 m_gen;
};

// libsodium refuses the neutral result and a zero scalar; both mean the neutral point.
bytes32 sodium_mul_fast_path(const bytes32& s, const bytes32& p)
{
  bytes32 r;
  if (crypto_scalarmult_ed25519_noclamp(r.data(), s.data(), p.data()) != 0)
    return NEUTRAL;
  return r;
}

bytes32 sodium_mul_base(const bytes32& s)
{
  bytes32 r;
  if (crypto_scalarmult_ed25519_base_noclamp(r.data(), s.data()) != 0)
    return NEUTRAL;
  return r;
}

bytes32 sodium_add_fast_path(const bytes32& a, const bytes32& b)
{
  bytes32 r;
  EXPECT_EQ(crypto_core_ed25519_add(r.data(), a.data(), b.data()), 0);
  return r;
}

bytes32 sodium_sub(const bytes32& a, const bytes32& b)
{
  bytes32 r;
  EXPECT_EQ(crypto_core_ed25519_sub(r.data(), a.data(), b.data()), 0);
  return r;
}

bytes32 times8(bytes32 p)
{
  for (int i = 0; i < 3; ++i)
    p = sodium_add_fast_path(p, p);
  return p;
}

struct fast_result
{
  int rc;
  bytes32 out;
};

fast_result fast_derivation(const bytes32& pub, const bytes32& sec)
{
  fast_result r{0, {}};
  r.out.fill(0xa5);
  r.rc = pellar_crypto_amd64_64_24k_generate_key_derivation(r.out.data(), pub.data(), sec.data());
  return r;
}

fast_result fast_subaddress(const bytes32& pub, const bytes32& s)
{
  fast_result r{0, {}};
  r.out.fill(0xa5);
  r.rc = pellar_crypto_amd64_64_24k_generate_subaddress_public_key(r.out.data(), pub.data(), s.data());
  return r;
}

fast_result fast_mul(const bytes32& pub, const bytes32& s)
{
  fast_result r{0, {}};
  r.out.fill(0xa5);
  r.rc = pellar_crypto_amd64_64_24k_ge25519_scalarmult(r.out.data(), pub.data(), s.data());
  return r;
}

bytes32 small_scalar(unsigned v)
{
  bytes32 s{};
  s[0] = static_cast<unsigned char>(v);
  s[1] = static_cast<unsigned char>(v >> 8);
  return s;
}

class fast_path : public ::testing::Test
{
protected:
  void SetUp() override
  {
    if (processor_features::lacks(crypto::ed25519_x64_supported(), {"bmi2", "adx"}))
      GTEST_SKIP() << "no BMI2 or ADX here (processor or ceiling)";
    init_sodium();
  }
};

TEST_F(fast_path, torsion_points_have_order_eight)
{
  const bytes32 t1 = from_hex(TORSION[1]);
  for (unsigned k = 1; k < 8; ++k)
  {
    const fast_result kt = fast_mul(t1, small_scalar(k));
    ASSERT_EQ(kt.rc, 0);
    EXPECT_EQ(to_hex(kt.out), TORSION[k]) << k;
  }
  EXPECT_EQ(fast_mul(t1, small_scalar(8)).out, NEUTRAL);
}

// Every entry of the fixed-base table, with both signs, through s*G for s made of one
// digit (and for the top entries that a carry into digit 63 reaches).
TEST_F(fast_path, fixed_base_table_entries_match_sodium)
{
  rng r(7);
  const bytes32 p = sodium_mul_base(r.reduced_scalar());
  for (int pos = 0; pos < 64; ++pos)
  {
    for (unsigned j = 1; j <= 8; ++j)
    {
      bytes32 s{};
      if (pos == 63 && j == 8)
      {
        s[31] = 0x78;  // digit 62 = 8 becomes -8 and carries 8 into digit 63
      }
      else if (pos == 63)
      {
        s[31] = static_cast<unsigned char>(j << 4);
      }
      else
      {
        // j*16^pos; 8 at a position becomes -8 there and a carry of 1 above.
        s[pos / 2] = static_cast<unsigned char>(pos % 2 ? j << 4 : j);
      }
      const fast_result got = fast_subaddress(p, s);
      ASSERT_EQ(got.rc, 0);
      EXPECT_EQ(got.out, sodium_sub(p, sodium_mul_base(s))) << "position " << pos << " digit " << j;
      // Negative digits: l - s.
      bytes32 neg;
      crypto_core_ed25519_scalar_negate(neg.data(), s.data());
      const fast_result got_neg = fast_subaddress(p, neg);
      ASSERT_EQ(got_neg.rc, 0);
      EXPECT_EQ(got_neg.out, sodium_sub(p, sodium_mul_base(neg))) << "position " << pos << " digit -" << j;
    }
  }
}

// Random points, optionally with a torsion part, against libsodium: the cofactor must
// remove the torsion from the derivation and the subtraction must keep it.
TEST_F(fast_path, random_keys_match_sodium)
{
  const std::size_t n = case_count();
  rng r(0x5ca11ed);
  for (std::size_t i = 0; i < n; ++i)
  {
    const bytes32 p = sodium_mul_base(r.reduced_scalar());
    const bytes32 t = from_hex(TORSION[i % 8]);
    const bytes32 pt = i % 8 ? sodium_add_fast_path(p, t) : p;
    // One operation per case, in turn; scalars alternate between reduced and any
    // value below 2^255.
    const bytes32 a = (i / 3) % 2 ? r.reduced_scalar() : r.wide_scalar();
    switch (i % 3)
    {
    case 0:
    {
      const fast_result d = fast_derivation(pt, a);
      ASSERT_EQ(d.rc, 0) << to_hex(pt);
      ASSERT_EQ(d.out, times8(sodium_mul_fast_path(a, p))) << "R " << to_hex(pt) << " a " << to_hex(a);
      break;
    }
    case 1:
    {
      const fast_result m = fast_mul(p, a);
      ASSERT_EQ(m.rc, 0);
      ASSERT_EQ(m.out, sodium_mul_fast_path(a, p)) << "P " << to_hex(p) << " a " << to_hex(a);
      break;
    }
    default:
    {
      const fast_result q = fast_subaddress(pt, a);
      ASSERT_EQ(q.rc, 0);
      ASSERT_EQ(q.out, sodium_sub(pt, sodium_mul_base(a))) << "P " << to_hex(pt) << " s " << to_hex(a);
    }
    }
  }
}

// Encodings that must be refused: y of p or more (either sign), x = 0 with the sign bit
// set, and points off the curve. Nothing is written then.
TEST_F(fast_path, refuses_what_the_strict_decoder_refuses)
{
  std::vector<bytes32> bad;
  for (unsigned k = 0; k <= 18; ++k)
  {
    bytes32 y;
    y.fill(0xff);
    y[0] = static_cast<unsigned char>(0xed + k);
    y[31] = 0x7f;
    bad.push_back(y);
    y[31] = 0xff;
    bad.push_back(y);
  }
  bad.push_back(from_hex("0100000000000000000000000000000000000000000000000000000000000080"));  // neutral, sign set
  bad.push_back(from_hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));  // order 2, sign set
  bad.push_back(from_hex("0200000000000000000000000000000000000000000000000000000000000000"));  // y = 2: not on the curve
  bad.push_back(from_hex("0200000000000000000000000000000000000000000000000000000000000080"));

  const bytes32 one = small_scalar(1);
  for (const bytes32& b : bad)
  {
    for (const fast_result& r : {fast_derivation(b, one), fast_subaddress(b, one), fast_mul(b, one)})
    {
      EXPECT_EQ(r.rc, -1) << to_hex(b);
      bytes32 untouched;
      untouched.fill(0xa5);
      EXPECT_EQ(r.out, untouched) << to_hex(b);
    }
  }
}

TEST_F(fast_path, small_order_keys_give_the_neutral_derivation)
{
  rng r(11);
  for (const char* t : TORSION)
  {
    const fast_result d = fast_derivation(from_hex(t), r.reduced_scalar());
    ASSERT_EQ(d.rc, 0) << t;
    EXPECT_EQ(d.out, NEUTRAL) << t;
  }
}

TEST_F(fast_path, identities)
{
  rng r(13);
  const bytes32 s = r.reduced_scalar();
  const bytes32 p = sodium_mul_base(r.reduced_scalar());
  const bytes32 zero{};

  // P = s*G gives the neutral spend key.
  EXPECT_EQ(fast_subaddress(sodium_mul_base(s), s).out, NEUTRAL);
  // Scalar 0: neutral derivation and product, and P itself back from the subtraction.
  EXPECT_EQ(fast_derivation(p, zero).out, NEUTRAL);
  EXPECT_EQ(fast_mul(p, zero).out, NEUTRAL);
  EXPECT_EQ(fast_subaddress(p, zero).out, p);
  // Scalar l acts as 0 on a prime-order point.
  const bytes32 l = from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  EXPECT_EQ(fast_mul(p, l).out, NEUTRAL);
  EXPECT_EQ(fast_subaddress(p, l).out, p);
  // Output may overwrite an input.
  bytes32 io = p;
  ASSERT_EQ(pellar_crypto_amd64_64_24k_generate_key_derivation(io.data(), io.data(), s.data()), 0);
  EXPECT_EQ(io, times8(sodium_mul_fast_path(s, p)));
}

} // namespace

#endif
