#include "ringct/multiexp.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "common/aligned.h"
#include "orvik/log.h"

namespace rct {

namespace {

constexpr const char* LOG_CAT_NAME = "multiexp";
constexpr std::size_t STRAUS_DEFAULT_STEP = 192;
constexpr std::size_t TABLE_ALIGN = 4096;
constexpr std::size_t MAX_PIPPENGER_C = 9;

[[noreturn]] void fail(const char* msg, const char* category = LOG_CAT_NAME)
{
  LOG_ERROR_CAT(category, msg);
  throw std::runtime_error(msg);
}

// 256-bit unsigned comparison, most significant byte first.
bool scalar_less(const key& a, const key& b)
{
  for (int i = 31; i >= 0; --i)
  {
    if (a.bytes[i] != b.bytes[i])
      return a.bytes[i] < b.bytes[i];
  }
  return false;
}

key max_scalar(const std::vector<MultiexpData>& data)
{
  key m = Z;
  for (const auto& d : data)
  {
    if (scalar_less(m, d.scalar))
      m = d.scalar;
  }
  return m;
}

// Number of significant bits: the smallest i with x < 2^i.
std::size_t bit_length(const key& x)
{
  for (int i = 31; i >= 0; --i)
  {
    if (x.bytes[i])
    {
      int b = 7;
      while (!(x.bytes[i] >> b))
        --b;
      return static_cast<std::size_t>(i) * 8 + static_cast<std::size_t>(b) + 1;
    }
  }
  return 0;
}

bool is_zero(const key& k) { return crypto_verify_32(k.bytes, Z.bytes) == 0; }

inline void add_cached(ge_p3& acc, const ge_cached& c)
{
  ge_p1p1 t;
  ge_add(&t, &acc, &c);
  ge_p1p1_to_p3(&acc, &t);
}

// acc <- 2^times * acc, projective doublings with the last one back in extended form.
inline void double_times(ge_p3& acc, std::size_t times)
{
  if (times == 0)
    return;
  ge_p2 p2;
  ge_p1p1 t;
  ge_p3_to_p2(&p2, &acc);
  for (std::size_t i = 0; i + 1 < times; ++i)
  {
    ge_p2_dbl(&t, &p2);
    ge_p1p1_to_p2(&p2, &t);
  }
  ge_p2_dbl(&t, &p2);
  ge_p1p1_to_p3(&acc, &t);
}

key encode(const ge_p3& p)
{
  key out;
  ge_p3_tobytes(out.bytes, &p);
  return out;
}

key scalarmult_encode(const key& s, const ge_p3& p)
{
  ge_p2 r;
  ge_scalarmult(&r, s.bytes, &p);
  key out;
  ge_tobytes(out.bytes, &r);
  return out;
}

inline unsigned scalar_bit(const key& s, std::size_t b)
{
  if (b > 255)
    return 0;
  return (s.bytes[b >> 3] >> (b & 7)) & 1u;
}

} // namespace

MultiexpData::MultiexpData(const key& s, const ge_p3& p) : scalar(s), point(p) {}

MultiexpData::MultiexpData(const key& s, const key& p) : scalar(s)
{
  if (ge_frombytes_vartime(&point, p.bytes) != 0)
    fail("ge_frombytes_vartime failed", "default");
}

straus_cached_data::~straus_cached_data() { aligned_free(multiples); }
pippenger_cached_data::~pippenger_cached_data() { aligned_free(cached_points); }

std::shared_ptr<straus_cached_data> straus_init_cache(const std::vector<MultiexpData>& data, std::size_t count)
{
  if (count == 0)
    count = data.size();
  if (count > data.size())
    fail("Bad cache base data");
  auto cache = std::make_shared<straus_cached_data>();
  if (count == 0)
    return cache;
  void* block = aligned_realloc(nullptr, count * 15 * sizeof(ge_cached), TABLE_ALIGN);
  if (!block)
    fail("Out of memory");
  cache->multiples = static_cast<ge_cached*>(block);
  cache->size = count;
  for (std::size_t j = 0; j < count; ++j)
  {
    ge_p3_to_cached(&cache->multiples[j], &data[j].point);
    for (std::size_t d = 2; d <= 15; ++d)
    {
      ge_p1p1 t;
      ge_p3 p;
      ge_add(&t, &data[j].point, &cache->multiples[(d - 2) * count + j]);
      ge_p1p1_to_p3(&p, &t);
      ge_p3_to_cached(&cache->multiples[(d - 1) * count + j], &p);
    }
  }
  return cache;
}

std::size_t straus_get_cache_size(const std::shared_ptr<straus_cached_data>& cache)
{
  return cache->size * 15 * sizeof(ge_cached);
}

key straus(const std::vector<MultiexpData>& data, const std::shared_ptr<straus_cached_data>& cache_in,
           std::size_t step)
{
  const std::size_t n = data.size();
  if (cache_in && cache_in->size < n)
    fail("Cache is too small");
  const std::shared_ptr<straus_cached_data> local = cache_in ? cache_in : straus_init_cache(data, 0);
  if (step == 0)
    step = STRAUS_DEFAULT_STEP;

  std::vector<unsigned char> digits(64 * n);
  for (std::size_t j = 0; j < n; ++j)
  {
    const unsigned char* s = data[j].scalar.bytes;
    unsigned char* d = &digits[64 * j];
    for (std::size_t k = 0; k < 32; ++k)
    {
      d[2 * k] = s[k] & 15;
      d[2 * k + 1] = s[k] >> 4;
    }
  }

  const std::size_t bits = bit_length(max_scalar(data));
  const std::size_t top = std::min<std::size_t>(256, (bits + 3) / 4 * 4);
  const std::size_t stride = local->size;
  const ge_cached* table = local->multiples;

  ge_p3 result = ge_p3_identity;
  for (std::size_t start = 0; start < n; start += step)
  {
    const std::size_t end = std::min(n, start + step);
    ge_p3 band = ge_p3_identity;
    if (top >= 4)
    {
      for (std::size_t w = top / 4; w-- > 0;)
      {
        for (std::size_t j = start; j < end; ++j)
        {
          const unsigned char d = digits[64 * j + w];
          if (d)
            add_cached(band, table[(d - 1) * stride + j]);
        }
        if (w != 0)
          double_times(band, 4);
      }
    }
    ge_cached bc;
    ge_p3_to_cached(&bc, &band);
    add_cached(result, bc);
  }
  return encode(result);
}

std::size_t get_pippenger_c(std::size_t N)
{
  if (N <= 13)
    return 2;
  if (N <= 29)
    return 3;
  if (N <= 83)
    return 4;
  if (N <= 185)
    return 5;
  if (N <= 465)
    return 6;
  if (N <= 1180)
    return 7;
  if (N <= 2295)
    return 8;
  return 9;
}

std::shared_ptr<pippenger_cached_data> pippenger_init_cache(const std::vector<MultiexpData>& data,
                                                            std::size_t start_offset, std::size_t count)
{
  if (start_offset > data.size())
    fail("Bad cache base data");
  const std::size_t remaining = data.size() - start_offset;
  if (count == 0)
    count = remaining;
  if (count > remaining)
    fail("Bad cache base data");
  auto cache = std::make_shared<pippenger_cached_data>();
  cache->size = count;
  if (count == 0)
    return cache;
  void* block = aligned_realloc(nullptr, count * sizeof(ge_cached), TABLE_ALIGN);
  if (!block)
    fail("Out of memory");
  cache->cached_points = static_cast<ge_cached*>(block);
  for (std::size_t m = 0; m < count; ++m)
    ge_p3_to_cached(&cache->cached_points[m], &data[start_offset + m].point);
  return cache;
}

std::size_t pippenger_get_cache_size(const std::shared_ptr<pippenger_cached_data>& cache)
{
  return cache->size * sizeof(ge_cached);
}

key pippenger(const std::vector<MultiexpData>& data, const std::shared_ptr<pippenger_cached_data>& cache_in,
              std::size_t cache_size, std::size_t c)
{
  const std::size_t n = data.size();
  if (cache_in)
  {
    if (cache_size == 0)
      cache_size = cache_in->size;
    if (cache_size > cache_in->size)
      fail("Cache is too small");
  }
  if (c == 0)
    c = get_pippenger_c(n);
  if (c > MAX_PIPPENGER_C)
    fail("c is too large");

  // Without a given table, a table over all points stands in for it (cache_size points).
  std::shared_ptr<pippenger_cached_data> first = cache_in;
  if (!first && cache_size > 0)
    first = pippenger_init_cache(data, 0, 0);
  std::shared_ptr<pippenger_cached_data> second;
  if (n > cache_size)
    second = pippenger_init_cache(data, cache_size, 0);
  auto cached_of = [&](std::size_t j) -> const ge_cached& {
    return j < cache_size ? first->cached_points[j] : second->cached_points[j - cache_size];
  };

  ge_p3 result = ge_p3_identity;
  bool result_set = false;
  const std::size_t nbuckets = std::size_t(1) << c;
  std::vector<ge_p3> buckets(nbuckets);
  unsigned char bucket_set[1u << MAX_PIPPENGER_C];

  const std::size_t top = bit_length(max_scalar(data));
  const std::size_t groups = (top + c - 1) / c;
  if (groups == 0)
    return encode(ge_p3_identity);

  for (std::size_t k = groups; k-- > 0;)
  {
    std::memset(bucket_set, 0, nbuckets);
    for (std::size_t j = 0; j < n; ++j)
    {
      std::size_t idx = 0;
      for (std::size_t b = 0; b < c; ++b)
        idx |= static_cast<std::size_t>(scalar_bit(data[j].scalar, k * c + b)) << b;
      if (idx == 0)
        continue;
      if (idx >= nbuckets)
        fail("bucket overflow");
      if (bucket_set[idx])
        add_cached(buckets[idx], cached_of(j));
      else
      {
        buckets[idx] = data[j].point;
        bucket_set[idx] = 1;
      }
    }

    ge_p3 partial;
    bool partial_set = false;
    for (std::size_t i = nbuckets - 1; i > 0; --i)
    {
      if (bucket_set[i])
      {
        if (partial_set)
        {
          ge_cached bc;
          ge_p3_to_cached(&bc, &buckets[i]);
          add_cached(partial, bc);
        }
        else
        {
          partial = buckets[i];
          partial_set = true;
        }
      }
      if (partial_set)
      {
        if (result_set)
        {
          ge_cached pc;
          ge_p3_to_cached(&pc, &partial);
          add_cached(result, pc);
        }
        else
        {
          result = partial;
          result_set = true;
        }
      }
    }

    if (k > 0 && result_set)
      double_times(result, c);
  }
  return encode(result);
}

namespace {

struct heap_order
{
  const std::vector<MultiexpData>* data;
  bool operator()(std::size_t a, std::size_t b) const { return scalar_less((*data)[a].scalar, (*data)[b].scalar); }
};

// P2 <- P2 + P1 and s1 <- s1 - s2 mod l; i1 goes back only while its scalar is non-zero.
void subtract_step(std::vector<MultiexpData>& data, std::vector<std::size_t>& heap, const heap_order& order,
                   std::size_t i1, std::size_t i2)
{
  ge_cached c1;
  ge_p3_to_cached(&c1, &data[i1].point);
  add_cached(data[i2].point, c1);
  sc_sub(data[i1].scalar.bytes, data[i1].scalar.bytes, data[i2].scalar.bytes);
  if (!is_zero(data[i1].scalar))
  {
    heap.push_back(i1);
    std::push_heap(heap.begin(), heap.end(), order);
  }
  heap.push_back(i2);
  std::push_heap(heap.begin(), heap.end(), order);
}

std::size_t pop_top(std::vector<std::size_t>& heap, const heap_order& order)
{
  std::pop_heap(heap.begin(), heap.end(), order);
  const std::size_t i = heap.back();
  heap.pop_back();
  return i;
}

} // namespace

key bos_coster_heap_conv(std::vector<MultiexpData> data)
{
  if (data.size() < 2)
    fail("Not enough points");
  const heap_order order{&data};
  std::vector<std::size_t> heap;
  heap.reserve(data.size());
  // A zero scalar would never leave the heap; its term adds nothing anyway.
  for (std::size_t i = 0; i < data.size(); ++i)
  {
    if (!is_zero(data[i].scalar))
      heap.push_back(i);
  }
  if (heap.empty())
    return I;
  std::make_heap(heap.begin(), heap.end(), order);
  while (heap.size() > 1)
  {
    const std::size_t i1 = pop_top(heap, order);
    const std::size_t i2 = pop_top(heap, order);
    subtract_step(data, heap, order, i1, i2);
  }
  return scalarmult_encode(data[heap[0]].scalar, data[heap[0]].point);
}

key bos_coster_heap_conv_robust(std::vector<MultiexpData> data)
{
  if (data.empty())
    fail("Not enough points");
  const heap_order order{&data};
  std::vector<std::size_t> heap;
  heap.reserve(data.size());
  for (std::size_t i = 0; i < data.size(); ++i)
  {
    if (!is_zero(data[i].scalar) && !ge_p3_is_point_at_infinity_vartime(&data[i].point))
      heap.push_back(i);
  }
  if (heap.empty())
    return I;
  if (heap.size() == 1)
    return scalarmult_encode(data[heap[0]].scalar, data[heap[0]].point);
  std::make_heap(heap.begin(), heap.end(), order);
  while (heap.size() > 1)
  {
    const std::size_t i1 = pop_top(heap, order);
    const std::size_t i2 = pop_top(heap, order);
    // Halve the larger scalar while the smaller one is below its half, so one large
    // scalar does not cost s1/s2 subtractions.
    for (;;)
    {
      key half;
      const key& s1 = data[i1].scalar;
      for (int b = 0; b < 32; ++b)
        half.bytes[b] = static_cast<unsigned char>((s1.bytes[b] >> 1) | (b < 31 ? (s1.bytes[b + 1] << 7) : 0));
      if (!scalar_less(data[i2].scalar, half))
        break;
      if (s1.bytes[0] & 1)
      {
        const ge_p3 p1 = data[i1].point;
        data.emplace_back(I, p1);
        heap.push_back(data.size() - 1);
        std::push_heap(heap.begin(), heap.end(), order);
      }
      data[i1].scalar = half;
      ge_p1p1 t;
      ge_p3_dbl(&t, &data[i1].point);
      ge_p1p1_to_p3(&data[i1].point, &t);
    }
    subtract_step(data, heap, order, i1, i2);
  }
  return scalarmult_encode(data[heap[0]].scalar, data[heap[0]].point);
}

} // namespace rct
