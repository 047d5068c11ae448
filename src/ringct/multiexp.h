// Multi-scalar products sum(s_i * P_i) over Ed25519: Straus (4-bit windows) and
// Pippenger (buckets), each with an optional precomputed table over a fixed prefix of
// points, and two table-free Bos-Coster forms.
//
// None of this runs in constant time: work and table reads follow the scalar digits,
// and zero digits and empty buckets are skipped. Use it for public scalars only.
//
// Straus and Pippenger read all 256 bits of every scalar (no reduction modulo l).
// Failures log under "multiexp" at error level and throw std::runtime_error.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "crypto/crypto-ops.h"
#include "ringct/rctTypes.h"

namespace rct {

struct MultiexpData
{
  key scalar;
  ge_p3 point;

  MultiexpData() = default;
  MultiexpData(const key& s, const ge_p3& p);
  // Throws "ge_frombytes_vartime failed" when p is not a point encoding.
  MultiexpData(const key& s, const key& p);
};

// 15 rows of size entries: multiple d of point j at (d - 1) * size + j.
struct straus_cached_data
{
  std::size_t size = 0;
  ge_cached* multiples = nullptr;
  straus_cached_data() = default;
  ~straus_cached_data();
  straus_cached_data(const straus_cached_data&) = delete;
  straus_cached_data& operator=(const straus_cached_data&) = delete;
};

// Entry m is the cached form of point start_offset + m of the source vector.
struct pippenger_cached_data
{
  std::size_t size = 0;
  ge_cached* cached_points = nullptr;
  pippenger_cached_data() = default;
  ~pippenger_cached_data();
  pippenger_cached_data(const pippenger_cached_data&) = delete;
  pippenger_cached_data& operator=(const pippenger_cached_data&) = delete;
};

// count 0 covers every point.
std::shared_ptr<straus_cached_data> straus_init_cache(const std::vector<MultiexpData>& data,
                                                      std::size_t count = 0);
std::size_t straus_get_cache_size(const std::shared_ptr<straus_cached_data>& cache);
// A given cache must hold the first points of data in order; step 0 means 192.
key straus(const std::vector<MultiexpData>& data,
           const std::shared_ptr<straus_cached_data>& cache = nullptr, std::size_t step = 0);

std::size_t get_pippenger_c(std::size_t N);
// count 0 covers every point from start_offset on.
std::shared_ptr<pippenger_cached_data> pippenger_init_cache(const std::vector<MultiexpData>& data,
                                                            std::size_t start_offset = 0,
                                                            std::size_t count = 0);
std::size_t pippenger_get_cache_size(const std::shared_ptr<pippenger_cached_data>& cache);
// A given cache must hold points 0 .. cache_size - 1 of data; cache_size 0 with a cache
// means all of it; c 0 picks the width from the point count.
key pippenger(const std::vector<MultiexpData>& data,
              const std::shared_ptr<pippenger_cached_data>& cache = nullptr, std::size_t cache_size = 0,
              std::size_t c = 0);

// Bos-Coster: scalars below l. Zero-scalar terms are dropped by both; the plain form
// needs at least two terms, the robust one at least one and also drops neutral points.
key bos_coster_heap_conv(std::vector<MultiexpData> data);
key bos_coster_heap_conv_robust(std::vector<MultiexpData> data);

} // namespace rct
