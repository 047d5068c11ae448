// The scanning operations on both paths against the portable key operations: random
// keys and scalars, random 32-byte strings, and the edge encodings.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "crypto/crypto-ops.h"
#include "crypto/ed25519_x64.h"
#include "processor_features.h"
#include "crypto/fast_scan.h"
#include "scan_key_rng.h"
#include "torsion_points.h"

namespace {

using crypto::crypto_ops;

template <typename T>
T pod_from_hex(const std::string& h)
{
  T r;
  unsigned char* p = reinterpret_cast<unsigned char*>(&r);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    p[i] = static_cast<unsigned char>(std::stoul(h.substr(2 * i, 2), nullptr, 16));
  return r;
}

template <typename T>
std::string hex_of(const T& v)
{
  static const char* digits = "0123456789abcdef";
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
  std::string s;
  for (std::size_t i = 0; i < sizeof(T); ++i)
  {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

std::size_t case_count_fast_scan()
{
  const char* env = std::getenv("TAVREL_FAST_PATH_CASES");
  return env ? std::strtoull(env, nullptr, 10) : 5000;
}

const char* const NEUTRAL_FAST_SCAN = "0100000000000000000000000000000000000000000000000000000000000000";

using crypto_test::TORSION;

class rng_fast_scan : public crypto_test::scan_key_rng
{
public:
  using scan_key_rng::scan_key_rng;

  // A point with a random torsion part, or a random string (which may not decode).
  crypto::public_key key(std::size_t i)
  {
    crypto::public_key k;
    if (i % 5 == 4)
    {
      fill(&k, sizeof(k));
      return k;
    }
    const crypto::secret_key x = secret();
    EXPECT_TRUE(crypto_ops::secret_key_to_public_key(x, k));
    if (i % 5 >= 2)
    {
      const crypto::public_key t = pod_from_hex<crypto::public_key>(TORSION[m_gen() % 8]);
      crypto::public_key sum;
      EXPECT_EQ(crypto_core_ed25519_add(reinterpret_cast<unsigned char*>(&sum),
                                        reinterpret_cast<const unsigned char*>(&k),
                                        reinterpret_cast<const unsigned char*>(&t)), 0);
      k = sum;
    }
    return k;
  }

  std::uint64_t index() { return m_gen() % 3 ? m_gen() % 300 : m_gen(); }
};

// Restores the default path whatever a test did.
class fast_scan : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
  void TearDown() override { crypto::set_fast_path_enabled(true); }
};

void expect_same_derivation(const crypto::public_key& key, const crypto::secret_key& sec)
{
  crypto::key_derivation portable, scanned;
  std::memset(&portable, 0x5a, sizeof(portable));
  std::memset(&scanned, 0x5a, sizeof(scanned));
  const bool ok_portable = crypto_ops::generate_key_derivation(key, sec, portable);
  const bool ok_scanned = crypto::scan_generate_key_derivation(key, sec, scanned);
  ASSERT_EQ(ok_scanned, ok_portable) << hex_of(key);
  ASSERT_EQ(hex_of(scanned), hex_of(portable)) << hex_of(key) << " " << hex_of(sec);
}

void expect_same_subaddress(const crypto::public_key& key, const crypto::key_derivation& d, std::size_t index)
{
  crypto::public_key portable, scanned;
  std::memset(&portable, 0x5a, sizeof(portable));
  std::memset(&scanned, 0x5a, sizeof(scanned));
  const bool ok_portable = crypto_ops::derive_subaddress_public_key(key, d, index, portable);
  const bool ok_scanned = crypto::scan_derive_subaddress_public_key(key, d, index, scanned);
  ASSERT_EQ(ok_scanned, ok_portable) << hex_of(key);
  ASSERT_EQ(hex_of(scanned), hex_of(portable)) << hex_of(key) << " " << hex_of(d) << " " << index;
}

TEST_F(fast_scan, switch_selects_the_path)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  EXPECT_EQ(crypto::fast_path_supported(), crypto::ed25519_x64_supported());
#else
  EXPECT_FALSE(crypto::fast_path_supported());
#endif
  EXPECT_EQ(crypto::fast_path_active(), crypto::fast_path_supported());
  crypto::set_fast_path_enabled(false);
  EXPECT_FALSE(crypto::fast_path_active());
  crypto::set_fast_path_enabled(true);
  EXPECT_EQ(crypto::fast_path_active(), crypto::fast_path_supported());
}

// Random keys (a fifth of them random strings), both paths of the switch.
TEST_F(fast_scan, random_cases_match_the_portable_operations)
{
  const std::size_t n = case_count_fast_scan();
  for (bool fast : {true, false})
  {
#if defined(TAVREL_HAVE_ED25519_X64)
    if (fast && processor_features::lacks(crypto::fast_path_supported(), {"bmi2", "adx"}))
#else
    if (fast)
#endif
      continue;
    crypto::set_fast_path_enabled(fast);
    ASSERT_EQ(crypto::fast_path_active(), fast);
    rng_fast_scan r(fast ? 0xfa57 : 0x5105);
    const std::size_t cases = fast ? n : n / 10;
    for (std::size_t i = 0; i < cases; ++i)
    {
      const crypto::public_key key = r.key(i);
      if (i % 2)
      {
        expect_same_derivation(key, r.secret());
      }
      else
      {
        crypto::key_derivation d;
        r.fill(&d, sizeof(d));
        expect_same_subaddress(key, d, r.index());
      }
      if (HasFatalFailure())
        return;
    }
  }
}

// Encodings at the edges of the decoder, on both paths: every y from p to
// p + 18 = 2^255 - 1 with either sign, x = 0 with the sign bit, the small-order points, a
// point off the curve; they must be refused or accepted exactly as the portable
// decoder does, and accepted keys must give the same bytes.
TEST_F(fast_scan, edge_encodings_match_the_portable_decoder)
{
  std::vector<crypto::public_key> keys;
  for (unsigned k = 0; k <= 18; ++k)
  {
    crypto::public_key y;
    std::memset(&y, 0xff, sizeof(y));
    reinterpret_cast<unsigned char*>(&y)[0] = static_cast<unsigned char>(0xed + k);
    for (unsigned char top : {0x7f, 0xff})
    {
      reinterpret_cast<unsigned char*>(&y)[31] = top;
      keys.push_back(y);
    }
  }
  keys.push_back(pod_from_hex<crypto::public_key>("0100000000000000000000000000000000000000000000000000000000000080"));
  keys.push_back(pod_from_hex<crypto::public_key>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"));
  keys.push_back(pod_from_hex<crypto::public_key>("0200000000000000000000000000000000000000000000000000000000000000"));
  for (const char* t : TORSION)
    keys.push_back(pod_from_hex<crypto::public_key>(t));

  rng_fast_scan r(3);
  const crypto::secret_key sec = r.secret();
  crypto::key_derivation d;
  r.fill(&d, sizeof(d));
  for (bool fast : {true, false})
  {
    crypto::set_fast_path_enabled(fast);
    for (const crypto::public_key& k : keys)
    {
      expect_same_derivation(k, sec);
      expect_same_subaddress(k, d, 7);
    }
  }

  // What the portable decoder says about them, so that a change on either side shows.
  std::size_t refused = 0;
  for (const crypto::public_key& k : keys)
    refused += crypto_ops::check_key(k) ? 0 : 1;
  EXPECT_EQ(refused, 38u + 3);

  // Small-order keys give the neutral derivation.
  for (const char* t : TORSION)
  {
    crypto::key_derivation out;
    ASSERT_TRUE(crypto::scan_generate_key_derivation(pod_from_hex<crypto::public_key>(t), sec, out));
    EXPECT_EQ(hex_of(out), NEUTRAL_FAST_SCAN);
  }
}

#if defined(TAVREL_HAVE_ED25519_X64)
// The plain product a * P against the portable constant-time multiplication.
TEST_F(fast_scan, plain_product_matches_portable_scalarmult)
{
  if (processor_features::lacks(crypto::fast_path_supported(), {"bmi2", "adx"}))
    GTEST_SKIP() << "no BMI2 or ADX here (processor or ceiling)";
  rng_fast_scan r(17);
  const std::size_t n = case_count_fast_scan() / 5;
  for (std::size_t i = 0; i < n; ++i)
  {
    const crypto::public_key key = r.key(i);
    const crypto::secret_key a = r.secret();
    const unsigned char* kb = reinterpret_cast<const unsigned char*>(&key);
    const unsigned char* ab = reinterpret_cast<const unsigned char*>(&a);
    ge_p3 p;
    const bool valid = ge_frombytes_vartime(&p, kb) == 0;
    unsigned char want[32], got[32];
    if (valid)
    {
      ge_p2 q;
      ge_scalarmult(&q, ab, &p);
      ge_tobytes(want, &q);
    }
    const int rc = pellar_crypto_amd64_64_24k_ge25519_scalarmult(got, kb, ab);
    ASSERT_EQ(rc == 0, valid) << hex_of(key);
    if (valid)
    {
      ASSERT_EQ(std::memcmp(got, want, 32), 0) << hex_of(key) << " " << hex_of(a);
    }
  }
}
#endif

} // namespace
