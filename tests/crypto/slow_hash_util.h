// Hex and vector-file helpers shared by the slow-hash suites.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "test_paths.h"

namespace slow_hash_test {

inline std::string hex(const void *p, std::size_t n)
{
  static const char D[] = "0123456789abcdef";
  std::string s;
  const auto *b = static_cast<const std::uint8_t *>(p);
  for (std::size_t i = 0; i < n; ++i) {
    s += D[b[i] >> 4];
    s += D[b[i] & 15];
  }
  return s;
}

inline std::vector<std::uint8_t> unhex(const std::string &s)
{
  std::vector<std::uint8_t> v;
  if (s == "-") return v;
  for (std::size_t i = 0; i + 1 < s.size(); i += 2) v.push_back(std::uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
  return v;
}

// Whitespace-separated fields per line.
inline std::vector<std::vector<std::string>> read_table(const std::string &name)
{
  std::ifstream f(test_paths::test_data() + "/slow_hash/" + name);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::vector<std::string> row;
    std::string w;
    while (is >> w) row.push_back(w);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// Deterministic pseudo-random bytes (xorshift) for differential tests.
struct rng {
  std::uint64_t s;
  explicit rng(std::uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next()
  {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
  }
  void fill(void *p, std::size_t n)
  {
    auto *b = static_cast<std::uint8_t *>(p);
    for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(next() >> 24);
  }
};

} // namespace slow_hash_test
