#include "zazorededa_basic/difficulty.h"

#include <algorithm>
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

// The range of sorted timestamps that takes part: everything up to window
// entries, else a window in the middle with an odd surplus cut at the start.
void kept_range(std::size_t n, std::size_t window, std::size_t& begin, std::size_t& end)
{
  if (n <= window)
  {
    begin = 0;
    end = n;
  }
  else
  {
    begin = (n - window + 1) / 2;
    end = begin + window;
  }
}

// (work * target + span - 1) / span, exact; 0 when it does not fit 128 bits.
// REQUIRES: at least two entries, equal lengths.
difficulty_type retarget(std::vector<std::uint64_t>& timestamps, const std::vector<difficulty_type>& cumulative,
                         std::size_t window, std::uint64_t target_seconds)
{
  using boost::multiprecision::uint256_t;
  std::sort(timestamps.begin(), timestamps.end());
  std::size_t begin, end;
  kept_range(timestamps.size(), window, begin, end);
  std::uint64_t span = timestamps[end - 1] - timestamps[begin];
  if (span == 0)
    span = 1;
  const difficulty_type work = cumulative[end - 1] - cumulative[begin];
  uint256_t w = difficulty_high(work);
  w <<= 64;
  w += difficulty_low(work);
  const uint256_t result = (w * target_seconds + (span - 1)) / span;
  if ((result >> 128) != 0)
    return 0;
  const std::uint64_t lo = static_cast<std::uint64_t>(result & 0xffffffffffffffffull);
  const std::uint64_t hi = static_cast<std::uint64_t>(result >> 64);
  return (difficulty_type(hi) << 64) | lo;
}

const std::size_t standard_kept = 720;
const std::size_t standard_window = 600;
const std::size_t fast_kept = 60;
const std::size_t fast_window = 50;

} // namespace

difficulty_type next_difficulty(std::vector<std::uint64_t> timestamps,
                                std::vector<difficulty_type> cumulative_difficulties, std::uint64_t target_seconds)
{
  // Different lengths would index past the end of the shorter vector.
  if (timestamps.size() != cumulative_difficulties.size())
    return 0;
  if (timestamps.size() > standard_kept)
  {
    timestamps.resize(standard_kept);
    cumulative_difficulties.resize(standard_kept);
  }
  if (timestamps.size() <= 1)
    return 1;
  return retarget(timestamps, cumulative_difficulties, standard_window, target_seconds);
}

difficulty_type next_difficulty_fast_experimental(std::vector<std::uint64_t> timestamps,
                                                  std::vector<difficulty_type> cumulative_difficulties,
                                                  std::uint64_t target_seconds)
{
  if (timestamps.size() != cumulative_difficulties.size())
    return 0;
  if (timestamps.size() > fast_kept)
  {
    timestamps.erase(timestamps.begin(), timestamps.end() - fast_kept);
    cumulative_difficulties.erase(cumulative_difficulties.begin(), cumulative_difficulties.end() - fast_kept);
  }
  if (target_seconds == 0)
    return 0;
  if (timestamps.size() <= 1)
    return 1;
  for (std::size_t i = 1; i < cumulative_difficulties.size(); ++i)
    if (cumulative_difficulties[i] <= cumulative_difficulties[i - 1])
      return 0;
  return retarget(timestamps, cumulative_difficulties, fast_window, target_seconds);
}

std::uint64_t next_difficulty_64(std::vector<std::uint64_t> timestamps,
                                 std::vector<std::uint64_t> cumulative_difficulties, std::uint64_t target_seconds)
{
  if (timestamps.size() != cumulative_difficulties.size())
    return 0;
  if (timestamps.size() > standard_kept)
  {
    timestamps.resize(standard_kept);
    cumulative_difficulties.resize(standard_kept);
  }
  if (timestamps.size() <= 1)
    return 1;
  std::sort(timestamps.begin(), timestamps.end());
  std::size_t begin, end;
  kept_range(timestamps.size(), standard_window, begin, end);
  std::uint64_t span = timestamps[end - 1] - timestamps[begin];
  if (span == 0)
    span = 1;
  const std::uint64_t work = cumulative_difficulties[end - 1] - cumulative_difficulties[begin];
  const unsigned __int128 product = static_cast<unsigned __int128>(work) * target_seconds;
  if ((product >> 64) != 0)
    return 0;
  const std::uint64_t low = static_cast<std::uint64_t>(product);
  if (low + (span - 1) < low)
    return 0;
  return (low + (span - 1)) / span;
}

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
