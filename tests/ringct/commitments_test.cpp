// Commitments and the key hash against libsodium and Cryptodome (Python).
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ringct/rctOps.h"

namespace {

std::string hex(const rct::key& k)
{
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (unsigned char b : k.bytes)
  {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

rct::key scalar_of(std::uint64_t v)
{
  rct::key k{};
  for (int i = 0; i < 8; ++i)
    k.bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  return k;
}

// The amount generator, as published for this coin family's commitments.
const unsigned char amount_generator[32] = {
  0x8b, 0x65, 0x59, 0x70, 0x15, 0x37, 0x99, 0xaf, 0x2a, 0xea, 0xdc, 0x9f, 0xf1, 0xad, 0xd0, 0xea,
  0x6c, 0x72, 0x51, 0xd5, 0x41, 0x54, 0xcf, 0xa9, 0x2c, 0x17, 0x3a, 0x0d, 0xd3, 0x9c, 0x1f, 0x94};

// mask·G + amount·H through libsodium; the zero scalar gives the identity there.
rct::key sodium_commit(std::uint64_t amount, const rct::key& mask)
{
  const rct::key a = scalar_of(amount);
  unsigned char xg[32], ah[32];
  const bool has_xg = crypto_scalarmult_ed25519_base_noclamp(xg, mask.bytes) == 0;
  const bool has_ah = crypto_scalarmult_ed25519_noclamp(ah, a.bytes, amount_generator) == 0;
  rct::key out{};
  if (has_xg && has_ah)
    crypto_core_ed25519_add(out.bytes, xg, ah);
  else if (has_xg)
    std::memcpy(out.bytes, xg, 32);
  else if (has_ah)
    std::memcpy(out.bytes, ah, 32);
  else
    out.bytes[0] = 1;
  return out;
}

} // namespace

TEST(ringct_commitments, commit_and_zero_commit_match_libsodium)
{
  ASSERT_GE(sodium_init(), 0);
  const std::uint64_t amounts[] = {0, 1, 11, 200000, 1000000000000ull, 10000000000000000000ull,
                                   18446744073709551615ull};
  for (std::uint64_t a : amounts)
  {
    EXPECT_EQ(hex(sodium_commit(a, rct::I)), hex(rct::zeroCommit(a))) << a;
    rct::key mask;
    crypto_core_ed25519_scalar_random(mask.bytes);
    EXPECT_EQ(hex(sodium_commit(a, mask)), hex(rct::commit(a, mask))) << a;
  }
  // G itself for amount 0, H plus G for 1.
  EXPECT_EQ("5866666666666666666666666666666666666666666666666666666666666666", hex(rct::zeroCommit(0)));
}

TEST(ringct_commitments, hash_to_scalar_matches_keccak_mod_l)
{
  rct::key k;
  for (int i = 0; i < 32; ++i)
    k.bytes[i] = static_cast<unsigned char>(0xf0 + i);
  const std::string script =
    "from Cryptodome.Hash import keccak\n"
    "l = 2**252 + 27742317777372353535851937790883648493\n"
    "h = keccak.new(digest_bits=256, data=bytes.fromhex('" + hex(k) + "')).digest()\n"
    "print((int.from_bytes(h, 'little') % l).to_bytes(32, 'little').hex())\n";
  std::string cmd = std::string(TAVREL_PYTHON) + " -c \"" + script + "\"";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r"))
  {
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
      out.append(buf, n);
    ::pclose(p);
  }
  ASSERT_GE(out.size(), 64u);
  EXPECT_EQ(out.substr(0, 64), hex(rct::hash_to_scalar(k)));
}
