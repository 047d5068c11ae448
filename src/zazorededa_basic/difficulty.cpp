#include "zazorededa_basic/difficulty.h"

#include <cstring>

#include <boost/multiprecision/cpp_int.hpp>

namespace zazorededa {

namespace {

// Word i of the hash as a little-endian 64-bit number, whatever the host order.
std::uint64_t hash_word(const crypto::hash& h, int i)
{
  const unsigned char* p = reinterpret_cast<const unsigned char*>(h.data) + 8 * i;
  std::uint64_t w = 0;
  for (int b = 7; b >= 0; --b)
    w = (w << 8) | p[b];
  return w;
}

} // namespace

bool check_hash_64(const crypto::hash& hash, std::uint64_t difficulty)
{
  typedef unsigned __int128 u128;
  const u128 top = u128(hash_word(hash, 3)) * difficulty;
  if (std::uint64_t(top >> 64) != 0)
    return false;
  // Sum the partial products word by word; only a carry out of word 3 matters.
  u128 acc = u128(hash_word(hash, 0)) * difficulty;
  acc >>= 64; // word 0 of the sum is never needed, only its carry
  for (int i = 1; i < 3; ++i)
  {
    const u128 p = u128(hash_word(hash, i)) * difficulty;
    // acc < 2^64 and p <= (2^64-1)^2, so acc + low(p) fits in 128 bits.
    acc += std::uint64_t(p);
    acc = (acc >> 64) + (p >> 64);
  }
  acc += std::uint64_t(top);
  return (acc >> 64) == 0;
}

bool check_hash_128(const crypto::hash& hash, const difficulty_type& difficulty)
{
  using boost::multiprecision::uint512_t;
  uint512_t h = 0;
  for (int i = 3; i >= 0; --i)
  {
    h <<= 64;
    h += hash_word(hash, i);
  }
  uint512_t d = difficulty_high(difficulty);
  d <<= 64;
  d += difficulty_low(difficulty);
  const uint512_t product = h * d;
  static const uint512_t limit = (uint512_t(1) << 256) - 1;
  return product <= limit;
}

bool check_hash(const crypto::hash& hash, const difficulty_type& difficulty)
{
  if (difficulty_high(difficulty) == 0)
    return check_hash_64(hash, difficulty_low(difficulty));
  return check_hash_128(hash, difficulty);
}

std::string hex(difficulty_type value)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  do
  {
    out.insert(out.begin(), digits[unsigned(value & 0xf)]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

} // namespace zazorededa
