#include "ringct/rctTypes.h"

#include <cinttypes>
#include <cstdio>

#include <sodium.h>

#include "orvik/log.h"

namespace rct {

bool key::operator==(const key& k) const { return crypto_verify_32(bytes, k.bytes) == 0; }

namespace {
bool known(std::int32_t type) { return type >= rct_type::null && type <= rct_type::bulletproof_plus; }
} // namespace

bool is_rct_simple(std::int32_t type) { return known(type) && type >= rct_type::simple; }
bool is_rct_bulletproof(std::int32_t type)
{
  return type == rct_type::bulletproof || type == rct_type::bulletproof2 || type == rct_type::clsag;
}
bool is_rct_bulletproof_plus(std::int32_t type) { return type == rct_type::bulletproof_plus; }
bool is_rct_borromean(std::int32_t type) { return type == rct_type::full || type == rct_type::simple; }
bool is_rct_clsag(std::int32_t type) { return type == rct_type::clsag || type == rct_type::bulletproof_plus; }

void d2h(key& k, qvx_amount v)
{
  std::memset(k.bytes, 0, sizeof(k.bytes));
  for (int i = 0; i < 8; ++i)
  {
    k.bytes[i] = static_cast<unsigned char>(v & 0xff);
    v >>= 8;
  }
}

key d2h(qvx_amount v)
{
  key k;
  d2h(k, v);
  return k;
}

qvx_amount h2d(const key& k)
{
  qvx_amount v = 0;
  for (int i = 7; i >= 0; --i)
    v = (v << 8) | k.bytes[i];
  return v;
}

void d2b(bits b, qvx_amount v)
{
  for (int i = 0; i < 64; ++i)
    b[i] = static_cast<unsigned int>((v >> i) & 1);
}

void h2b(bits b, const key& k)
{
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i)
      b[8 * j + i] = (k.bytes[j] >> i) & 1;
}

void b2h(key& k, const bits b)
{
  for (int j = 0; j < 8; ++j)
  {
    unsigned int byte = 0;
    for (int i = 7; i >= 0; --i)
      byte = 2 * byte + b[8 * j + i];
    k.bytes[j] = static_cast<unsigned char>(byte);
  }
  std::memset(k.bytes + 8, 0, 24);
}

qvx_amount b2d(const bits b)
{
  qvx_amount v = 0;
  for (int i = 63; i >= 0; --i)
    v = 2 * v + b[i];
  return v;
}

namespace {

// A proof covers at most 16 amounts: L and R hold 6 + log2(padded count) keys, 6 to 10.
template <typename Proof>
std::uint64_t max_amounts(const Proof& proof)
{
  const std::size_t n = proof.L.size();
  if (n < 6)
  {
    LOG_ERROR_CAT("ringct", "Invalid bulletproof L size");
    return 0;
  }
  if (n != proof.R.size())
  {
    LOG_ERROR_CAT("ringct", "Mismatched bulletproof L/R size");
    return 0;
  }
  if (n > 10)
  {
    LOG_ERROR_CAT("ringct", "Invalid bulletproof L size");
    return 0;
  }
  return std::uint64_t(1) << (n - 6);
}

template <typename Proof>
std::uint64_t amounts(const Proof& proof)
{
  const std::uint64_t padded = max_amounts(proof);
  if (padded == 0)
    return 0;
  const std::uint64_t v = proof.V.size();
  if (v == 0)
  {
    LOG_ERROR_CAT("ringct", "Empty bulletproof");
    return 0;
  }
  // The padded size must be the smallest power of two that holds every amount.
  if (v > padded || 2 * v <= padded)
  {
    LOG_ERROR_CAT("ringct", "Invalid bulletproof V/L");
    return 0;
  }
  return v;
}

template <typename Proof, typename Count>
std::uint64_t sum(const std::vector<Proof>& proofs, Count count)
{
  std::uint64_t total = 0;
  for (const Proof& proof : proofs)
  {
    const std::uint64_t c = count(proof);
    if (c >= 4294967295ull - total)
    {
      LOG_ERROR_CAT("ringct", "Invalid number of bulletproofs");
      return 0;
    }
    if (c == 0)
      return 0;
    total += c;
  }
  return total;
}

} // namespace

std::uint64_t n_bulletproof_amounts(const Bulletproof& proof) { return amounts(proof); }
std::uint64_t n_bulletproof_amounts(const std::vector<Bulletproof>& proofs)
{
  return sum(proofs, [](const Bulletproof& p) { return amounts(p); });
}
std::uint64_t n_bulletproof_max_amounts(const Bulletproof& proof) { return max_amounts(proof); }
std::uint64_t n_bulletproof_max_amounts(const std::vector<Bulletproof>& proofs)
{
  return sum(proofs, [](const Bulletproof& p) { return max_amounts(p); });
}
std::uint64_t n_bulletproof_plus_amounts(const BulletproofPlus& proof) { return amounts(proof); }
std::uint64_t n_bulletproof_plus_amounts(const std::vector<BulletproofPlus>& proofs)
{
  return sum(proofs, [](const BulletproofPlus& p) { return amounts(p); });
}
std::uint64_t n_bulletproof_plus_max_amounts(const BulletproofPlus& proof) { return max_amounts(proof); }
std::uint64_t n_bulletproof_plus_max_amounts(const std::vector<BulletproofPlus>& proofs)
{
  return sum(proofs, [](const BulletproofPlus& p) { return max_amounts(p); });
}

void dp(const key& k)
{
  std::printf("\"");
  for (int i = 0; i < 32; ++i)
    std::printf("%02x", k.bytes[i]);
  std::printf("\"\n");
}

void dp(bool b)
{
  std::printf(" ... %s ... ", b ? "true" : "false");
  std::printf("\n");
}

void dp(const char* data, std::int32_t len)
{
  std::printf("\"");
  for (std::int32_t i = 0; i < len; ++i)
    std::printf("%02x", static_cast<unsigned char>(data[i]));
  std::printf("\"\n");
}

void dp(const keyV& v)
{
  std::printf("[");
  for (std::size_t i = 0; i < v.size(); ++i)
  {
    dp(v[i]);
    if (i + 1 < v.size())
      std::printf(",");
  }
  std::printf("]\n");
}

void dp(const keyM& m)
{
  std::printf("[");
  for (std::size_t i = 0; i < m.size(); ++i)
  {
    dp(m[i]);
    if (i + 1 < m.size())
      std::printf(",");
  }
  std::printf("]\n");
}

void dp(qvx_amount v)
{
  std::printf("x: %" PRIu64 "\n\n", v);
}

void dp(std::int32_t v)
{
  std::printf("x: %d\n", v);
  std::printf("\n");
}

void dp(const bits b)
{
  for (int i = 0; i < 64; ++i)
    std::printf("%d", static_cast<int>(b[i]));
  std::printf("\n");
}

void dp(const char* text)
{
  std::printf("%s\n", text);
}

} // namespace rct
