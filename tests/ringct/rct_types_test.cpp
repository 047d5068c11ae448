// Predicates, conversions, size rules, constants, key equality and hashing, the
// variable-base multiplication, against libsodium where it has the same operation.
#include <gtest/gtest.h>
#include <sodium.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "log_capture.h"
#include "ringct/rctOps.h"
#include "ringct/rctTypes.h"

namespace {

rct::key key_of(unsigned char fill)
{
  rct::key k;
  std::memset(k.bytes, fill, 32);
  return k;
}

rct::keyV keys(std::size_t n) { return rct::keyV(n, key_of(0x11)); }

rct::Bulletproof bp(std::size_t l, std::size_t r, std::size_t v = 0)
{
  rct::Bulletproof p{};
  p.L = keys(l);
  p.R = keys(r);
  p.V = keys(v);
  return p;
}

rct::BulletproofPlus bpp(std::size_t l, std::size_t r, std::size_t v = 0)
{
  rct::BulletproofPlus p{};
  p.L = keys(l);
  p.R = keys(r);
  p.V = keys(v);
  return p;
}

// Runs f with standard output sent to a file and returns what it printed.
template <typename F>
std::string printed(F f)
{
  std::fflush(stdout);
  char path[] = "/tmp/rct-dp-XXXXXX";
  const int fd = mkstemp(path);
  const int saved = dup(1);
  dup2(fd, 1);
  f();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  FILE* in = std::fopen(path, "rb");
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    out.append(buf, n);
  std::fclose(in);
  close(fd);
  std::remove(path);
  return out;
}

} // namespace

TEST(rct_types, predicates)
{
  struct row { std::int32_t type; bool simple, borromean, bulletproof, plus, clsag; };
  const row table[] = {
    {-1, false, false, false, false, false}, {0, false, false, false, false, false},
    {1, false, true, false, false, false},   {2, true, true, false, false, false},
    {3, true, false, true, false, false},    {4, true, false, true, false, false},
    {5, true, false, true, false, true},     {6, true, false, false, true, true},
    {7, false, false, false, false, false},  {256 + 5, false, false, false, false, false},
    {INT32_MIN, false, false, false, false, false},
  };
  for (const row& r : table)
  {
    SCOPED_TRACE(r.type);
    EXPECT_EQ(rct::is_rct_simple(r.type), r.simple);
    EXPECT_EQ(rct::is_rct_borromean(r.type), r.borromean);
    EXPECT_EQ(rct::is_rct_bulletproof(r.type), r.bulletproof);
    EXPECT_EQ(rct::is_rct_bulletproof_plus(r.type), r.plus);
    EXPECT_EQ(rct::is_rct_clsag(r.type), r.clsag);
  }
}

TEST(rct_types, amount_and_bit_conversions)
{
  for (rct::qvx_amount v : {rct::qvx_amount(0), rct::qvx_amount(1), rct::qvx_amount(0x0123456789abcdefull), ~rct::qvx_amount(0)})
  {
    EXPECT_EQ(rct::h2d(rct::d2h(v)), v);
    rct::bits b;
    rct::d2b(b, v);
    EXPECT_EQ(rct::b2d(b), v);
    for (int i = 0; i < 64; ++i)
      EXPECT_EQ(b[i], (v >> i) & 1);
  }
  EXPECT_TRUE(rct::d2h(1) == rct::I);
  rct::key big = key_of(0xff);
  rct::d2h(big, 0x0102);
  EXPECT_EQ(big.bytes[0], 0x02);
  EXPECT_EQ(big.bytes[1], 0x01);
  for (int i = 2; i < 32; ++i)
    EXPECT_EQ(big.bytes[i], 0) << i;

  rct::key k;
  for (int i = 0; i < 32; ++i)
    k.bytes[i] = static_cast<unsigned char>(0xa0 + i);
  EXPECT_EQ(rct::h2d(k), 0xa7a6a5a4a3a2a1a0ull);
  rct::bits b;
  rct::h2b(b, k);
  rct::key back = key_of(0x55);
  rct::b2h(back, b);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(back.bytes[i], k.bytes[i]);
  for (int i = 8; i < 32; ++i)
    EXPECT_EQ(back.bytes[i], 0) << i;
}

TEST(rct_types, capacity_of_one_proof)
{
  log_capture logs("ringct:ERROR");
  const std::pair<std::size_t, std::uint64_t> table[] = {{6, 1}, {7, 2}, {8, 4}, {9, 8}, {10, 16}, {5, 0}, {11, 0}, {0, 0}};
  for (const auto& [n, expect] : table)
  {
    EXPECT_EQ(rct::n_bulletproof_max_amounts(bp(n, n)), expect) << n;
    EXPECT_EQ(rct::n_bulletproof_plus_max_amounts(bpp(n, n)), expect) << n;
  }
  EXPECT_EQ(logs.count("ringct|ERROR|Invalid bulletproof L size"), 6u);
  EXPECT_EQ(rct::n_bulletproof_max_amounts(bp(8, 9)), 0u);
  EXPECT_EQ(rct::n_bulletproof_plus_max_amounts(bpp(8, 9)), 0u);
  EXPECT_EQ(logs.count("ringct|ERROR|Mismatched bulletproof L/R size"), 2u);
  // Too short wins over a mismatch.
  EXPECT_EQ(rct::n_bulletproof_max_amounts(bp(5, 6)), 0u);
  EXPECT_EQ(logs.count("Invalid bulletproof L size"), 7u);
}

TEST(rct_types, amount_count_of_one_proof)
{
  log_capture logs("ringct:ERROR");
  EXPECT_EQ(rct::n_bulletproof_amounts(bp(8, 8, 3)), 3u);
  EXPECT_EQ(rct::n_bulletproof_amounts(bp(8, 8, 4)), 4u);
  EXPECT_EQ(rct::n_bulletproof_plus_amounts(bpp(8, 8, 3)), 3u);
  EXPECT_EQ(rct::n_bulletproof_amounts(bp(8, 8, 2)), 0u);
  EXPECT_EQ(rct::n_bulletproof_amounts(bp(8, 8, 5)), 0u);
  EXPECT_EQ(logs.count("ringct|ERROR|Invalid bulletproof V/L"), 2u);
  EXPECT_EQ(rct::n_bulletproof_plus_amounts(bpp(8, 8, 0)), 0u);
  EXPECT_EQ(logs.count("ringct|ERROR|Empty bulletproof"), 1u);
  EXPECT_EQ(rct::n_bulletproof_amounts(bp(6, 6, 1)), 1u);
}

TEST(rct_types, list_forms)
{
  log_capture logs("ringct:ERROR");
  EXPECT_EQ(rct::n_bulletproof_max_amounts(std::vector<rct::Bulletproof>{}), 0u);
  EXPECT_EQ(rct::n_bulletproof_plus_max_amounts(std::vector<rct::BulletproofPlus>{}), 0u);
  EXPECT_EQ(rct::n_bulletproof_max_amounts(std::vector<rct::Bulletproof>{bp(7, 7), bp(10, 10)}), 18u);
  EXPECT_EQ(rct::n_bulletproof_plus_max_amounts(std::vector<rct::BulletproofPlus>{bpp(7, 7), bpp(10, 10)}), 18u);
  EXPECT_EQ(rct::n_bulletproof_max_amounts(std::vector<rct::Bulletproof>{bp(7, 7), bp(5, 5), bp(10, 10)}), 0u);
  EXPECT_EQ(rct::n_bulletproof_amounts(std::vector<rct::Bulletproof>{bp(7, 7, 2), bp(6, 6, 1)}), 3u);
  EXPECT_EQ(rct::n_bulletproof_plus_amounts(std::vector<rct::BulletproofPlus>{bpp(7, 7, 2), bpp(7, 7, 3)}), 0u);
  EXPECT_EQ(logs.count("Invalid number of bulletproofs"), 0u);
}

TEST(rct_types, constants_against_libsodium)
{
  for (int i = 0; i < 32; ++i)
  {
    EXPECT_EQ(rct::Z.bytes[i], 0);
    EXPECT_EQ(rct::I.bytes[i], i == 0 ? 1 : 0);
    EXPECT_EQ(rct::EIGHT.bytes[i], i == 0 ? 8 : 0);
  }
  ASSERT_GE(sodium_init(), 0);
  unsigned char product[32];
  crypto_core_ed25519_scalar_mul(product, rct::INV_EIGHT.bytes, rct::EIGHT.bytes);
  EXPECT_EQ(std::memcmp(product, rct::I.bytes, 32), 0);
  unsigned char inverse[32];
  ASSERT_EQ(crypto_core_ed25519_scalar_invert(inverse, rct::EIGHT.bytes), 0);
  EXPECT_EQ(std::memcmp(inverse, rct::INV_EIGHT.bytes, 32), 0);
}

TEST(rct_types, key_equality_and_hash)
{
  rct::key a = key_of(0x42), b = a;
  EXPECT_TRUE(a == b);
  b.bytes[31] ^= 1;
  EXPECT_FALSE(a == b);
  EXPECT_TRUE(a != b);
  b = a;
  b.bytes[0] ^= 0x80;
  EXPECT_FALSE(a == b);

  rct::key k{};
  for (int i = 0; i < 32; ++i)
    k.bytes[i] = static_cast<unsigned char>(i + 1);
  EXPECT_EQ(std::hash<rct::key>()(k), 0x0807060504030201ull);
  std::unordered_set<rct::key> set{a, k, a};
  EXPECT_EQ(set.size(), 2u);
}

TEST(rct_ops, scalarmult_matches_libsodium)
{
  ASSERT_GE(sodium_init(), 0);
  for (int round = 0; round < 8; ++round)
  {
    unsigned char s[32], t[32], P[32], expect[32];
    crypto_core_ed25519_scalar_random(s);
    crypto_core_ed25519_scalar_random(t);
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(P, s), 0);
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(expect, t, P), 0);
    rct::key point, scalar;
    std::memcpy(point.bytes, P, 32);
    std::memcpy(scalar.bytes, t, 32);
    const rct::key got = rct::scalarmultKey(point, scalar);
    EXPECT_EQ(std::memcmp(got.bytes, expect, 32), 0);
    // The output may be the point itself.
    rct::scalarmultKey(point, point, scalar);
    EXPECT_TRUE(point == got);
  }
}

TEST(rct_ops, scalarmult_refuses_a_non_point)
{
  log_capture logs("ringct:WARNING");
  // y = 2 has no x on the curve.
  rct::key bad{};
  bad.bytes[0] = 2;
  rct::key out = key_of(0x77);
  try
  {
    rct::scalarmultKey(out, bad, rct::EIGHT);
    FAIL() << "no exception";
  }
  catch (const std::runtime_error& e)
  {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("ge_frombytes_vartime failed at ", 0), 0u) << what;
    EXPECT_GT(what.size(), std::string("ge_frombytes_vartime failed at ").size());
    EXPECT_EQ(logs.count("ringct|WARNING|" + what), 1u);
  }
  EXPECT_TRUE(out == key_of(0x77));
}

TEST(rct_types, debug_printers)
{
  rct::key k{};
  k.bytes[0] = 0xab;
  k.bytes[31] = 0x01;
  const std::string key_text = "\"ab" + std::string(60, '0') + "01\"\n";
  EXPECT_EQ(printed([&] { rct::dp(k); }), key_text);
  EXPECT_EQ(printed([] { rct::dp(true); }), " ... true ... \n");
  EXPECT_EQ(printed([] { rct::dp(false); }), " ... false ... \n");
  EXPECT_EQ(printed([] { rct::dp("\x01\xff", 2); }), "\"01ff\"\n");
  EXPECT_EQ(printed([&] { rct::dp(rct::keyV{k, k}); }), "[" + key_text + "," + key_text + "]\n");
  EXPECT_EQ(printed([&] { rct::dp(rct::keyM{rct::keyV{k}, rct::keyV{}}); }), "[[" + key_text + "]\n,[]\n]\n");
  EXPECT_EQ(printed([] { rct::dp(rct::qvx_amount(18446744073709551615ull)); }), "x: 18446744073709551615\n\n");
  EXPECT_EQ(printed([] { rct::dp(std::int32_t(-7)); }), "x: -7\n\n");
  rct::bits b;
  rct::d2b(b, 5);
  EXPECT_EQ(printed([&] { rct::dp(b); }), "101" + std::string(61, '0') + "\n");
  EXPECT_EQ(printed([] { rct::dp("hello"); }), "hello\n");
}
