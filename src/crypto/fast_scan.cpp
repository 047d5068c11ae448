#include "crypto/fast_scan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

#include "crypto/batch_scan.h"
#include "crypto/cpu_features.h"
#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "crypto/curve_backend.h"
#include "crypto/ed25519_x64.h"
#include "crypto/hash.h"
#include "crypto/keccak_lanes.h"

namespace crypto {

namespace {

std::atomic<bool> g_fast_enabled{true};
std::atomic<bool> g_batch_enabled{true};

#if defined(TAVREL_HAVE_BATCH_SCAN_IFMA)
bool runs_ifma() { return cpu_features_have(CPU_FEATURE_AVX512F | CPU_FEATURE_AVX512IFMA) != 0; }
#endif
#if defined(TAVREL_HAVE_BATCH_SCAN_AVX512)
bool runs_avx512() { return cpu_features_have(CPU_FEATURE_AVX512F) != 0; }
#endif
#if defined(TAVREL_HAVE_BATCH_SCAN_AVX2)
bool runs_avx2() { return cpu_features_have(CPU_FEATURE_AVX2) != 0; }
#endif

// A table entry with every field named where it is set: several are bare numbers and flags.
struct kernel_entry
{
  batch_scan_kernel k{};
  constexpr kernel_entry& name(const char* v) { k.name = v; return *this; }
  constexpr kernel_entry& lanes(std::size_t v) { k.lanes = v; return *this; }
  constexpr kernel_entry& supported(bool (*v)()) { k.supported = v; return *this; }
  constexpr kernel_entry& derive(batch_scan_derive_fn v) { k.derive = v; return *this; }
  constexpr kernel_entry& multiply(batch_scan_multiply_fn v, batch_scan_multiply_mapped_fn m)
  {
    k.multiply = v;
    k.multiply_mapped = m;
    return *this;
  }
  constexpr kernel_entry& base(batch_scan_tables_fn t, batch_scan_multiply_base_fn m, batch_scan_subtract_base_fn s)
  {
    k.make_tables = t;
    k.multiply_base = m;
    k.subtract_base = s;
    return *this;
  }
  constexpr kernel_entry& subgroup(batch_scan_subgroup_fn v, std::size_t min_keys)
  {
    k.in_subgroup = v;
    k.min_subgroup_keys = min_keys;
    return *this;
  }
  constexpr kernel_entry& beats_fast_path(bool v) { k.beats_fast_path = v; return *this; }
  constexpr kernel_entry& min_keys(std::size_t v) { k.min_keys = v; return *this; }
  constexpr batch_scan_kernel done() const { return k; }
};

// Fastest first. The subgroup check's thresholds from bench_crypto (bm_subgroup_check):
// per key at a full register against one at a time, ifma 0.18, avx512 0.50, avx2 0.91.
// Costs from bench_fast_path (derivation_batch_<kernel> per key against
// derivation_fast) on a Xeon with AVX-512F but no IFMA: avx512 0.67, avx2 1.17; ifma
// below 0.25 where it runs.
constexpr batch_scan_kernel g_kernels[] = {
#if defined(TAVREL_HAVE_BATCH_SCAN_IFMA)
  kernel_entry().name("ifma").lanes(8).supported(runs_ifma).derive(batch_scan_ifma_derive)
    .multiply(batch_scan_ifma_multiply, batch_scan_ifma_multiply_mapped)
    .base(batch_scan_ifma_tables, batch_scan_ifma_multiply_base,
          batch_scan_ifma_subtract_base)
    .subgroup(batch_scan_ifma_in_subgroup, 2)
    .beats_fast_path(true)
    .min_keys(2).done(),
#endif
#if defined(TAVREL_HAVE_BATCH_SCAN_AVX512)
  kernel_entry().name("avx512").lanes(8).supported(runs_avx512).derive(batch_scan_avx512_derive)
    .multiply(batch_scan_avx512_multiply, batch_scan_avx512_multiply_mapped)
    .base(batch_scan_avx512_tables, batch_scan_avx512_multiply_base,
          batch_scan_avx512_subtract_base)
    .subgroup(batch_scan_avx512_in_subgroup, 5)
    .beats_fast_path(true).min_keys(6).done(),
#endif
#if defined(TAVREL_HAVE_BATCH_SCAN_AVX2)
  // Slower than the MULX/ADX path, faster than the portable one (about 2.9 times that).
  kernel_entry().name("avx2").lanes(4).supported(runs_avx2).derive(batch_scan_avx2_derive)
    .multiply(batch_scan_avx2_multiply, batch_scan_avx2_multiply_mapped)
    .base(batch_scan_avx2_tables, batch_scan_avx2_multiply_base,
          batch_scan_avx2_subtract_base)
    .subgroup(batch_scan_avx2_in_subgroup, 4)
    .beats_fast_path(false)
    .min_keys(2).done(),
#endif
  // Ends the table: no name.
  kernel_entry().done()};

const batch_scan_kernel* pick_kernel()
{
  for (const batch_scan_kernel* k = g_kernels; k->name; ++k)
    if (k->supported() && (k->beats_fast_path || !fast_path_supported()))
      return k;
  return nullptr;
}

bool detect()
{
#if defined(TAVREL_HAVE_ED25519_X64)
  return ed25519_x64_supported();
#else
  return false;
#endif
}

const unsigned char* bytes(const void* p) { return static_cast<const unsigned char*>(p); }
unsigned char* bytes(void* p) { return static_cast<unsigned char*>(p); }

} // namespace

bool fast_path_supported()
{
  static const bool supported = detect();
  return supported;
}

bool fast_path_active() { return fast_path_supported() && g_fast_enabled.load(std::memory_order_relaxed); }

void set_fast_path_enabled(bool enabled) { g_fast_enabled.store(enabled, std::memory_order_relaxed); }

const batch_scan_kernel* batch_scan_kernels(std::size_t* count)
{
  *count = sizeof(g_kernels) / sizeof(g_kernels[0]) - 1;
  return g_kernels;
}

const batch_scan_kernel* batch_scan_best_kernel()
{
  static const batch_scan_kernel* const best = pick_kernel();
  return best;
}

namespace {
std::atomic<const batch_scan_kernel*> g_kernel_choice{nullptr};

const batch_scan_kernel* kernel_in_use()
{
  const batch_scan_kernel* k = g_kernel_choice.load(std::memory_order_relaxed);
  return k ? k : batch_scan_best_kernel();
}
} // namespace

bool use_batch_scan_kernel(const batch_scan_kernel* kernel)
{
  if (kernel && !kernel->supported())
    return false;
  g_kernel_choice.store(kernel, std::memory_order_relaxed);
  return true;
}

const batch_scan_base_tables* batch_scan_tables_of(const batch_scan_kernel& kernel)
{
  // One set per kernel, each in that kernel's limbs, made on first use.
  constexpr std::size_t n = sizeof(g_kernels) / sizeof(g_kernels[0]);
  static std::once_flag once[n];
  static std::unique_ptr<batch_scan_base_tables> made[n];
  const std::size_t i = static_cast<std::size_t>(&kernel - g_kernels);
  if (i >= n - 1 || !kernel.make_tables)
    return nullptr;
  std::call_once(once[i], [&] {
    std::unique_ptr<batch_scan_base_tables> t(new batch_scan_base_tables);
    static const unsigned char one[32] = {1};
    unsigned char g[32], h[32];
    ge_p3 base;
    ge_scalarmult_base(&base, one);
    ge_p3_tobytes(g, &base);
    ge_p3_tobytes(h, &ge_p3_H);
    if (kernel.make_tables(t.get(), g, h))
      made[i] = std::move(t);
  });
  return made[i].get();
}

bool batch_path_supported() { return batch_scan_best_kernel() != nullptr; }

void set_batch_path_enabled(bool enabled) { g_batch_enabled.store(enabled, std::memory_order_relaxed); }

namespace {
// The fast-path switch covers the batch too: off, everything runs the portable code.
bool batch_path_active()
{
  return g_fast_enabled.load(std::memory_order_relaxed) && g_batch_enabled.load(std::memory_order_relaxed) &&
         kernel_in_use() != nullptr;
}
} // namespace

std::size_t scan_batch_width() { return batch_path_active() ? kernel_in_use()->lanes : 1; }

void scan_generate_key_derivations(const public_key* keys, std::size_t count, const secret_key& sec,
                                   key_derivation* derivations, bool* ok)
{
  std::size_t done = 0;
  if (batch_path_active())
  {
    static_assert(sizeof(public_key) == 32 && sizeof(key_derivation) == 32, "keys are plain 32-byte arrays");
    const batch_scan_kernel& kernel = *kernel_in_use();
    // A short tail is cheaper one key at a time than in a register of mostly idle lanes.
    while (count - done >= kernel.min_keys)
    {
      const std::size_t n = std::min(count - done, kernel.lanes);
      unsigned char out[BATCH_SCAN_MAX_LANES][32];
      unsigned char good[BATCH_SCAN_MAX_LANES];
      kernel.derive(out, good, reinterpret_cast<const unsigned char(*)[32]>(keys + done), n, bytes(&sec));
      for (std::size_t j = 0; j < n; ++j)
      {
        ok[done + j] = good[j] != 0;
        if (good[j])
          std::memcpy(&derivations[done + j], out[j], 32);
      }
      done += n;
      memwipe(out, sizeof(out));
    }
  }
  for (; done < count; ++done)
    ok[done] = scan_generate_key_derivation(keys[done], sec, derivations[done]);
}

bool scan_generate_key_derivation(const public_key& key, const secret_key& sec, key_derivation& derivation)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (fast_path_active())
    return pellar_crypto_amd64_64_24k_generate_key_derivation(bytes(&derivation), bytes(&key), bytes(&sec)) == 0;
#endif
  return crypto_ops::generate_key_derivation(key, sec, derivation);
}

namespace {
bool point_in_main_subgroup(const unsigned char* key)
{
  static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  static const unsigned char zero[32] = {};
  static const unsigned char identity[32] = {1};
  ge_p3 p;
  if (ge_frombytes_vartime(&p, key) != 0)
    return false;
  ge_p2 r;
  ge_double_scalarmult_base_vartime(&r, order, &p, zero);
  unsigned char enc[32];
  ge_tobytes(enc, &r);
  return std::memcmp(enc, identity, 32) == 0;
}
} // namespace

void points_in_main_subgroup(const unsigned char (*keys)[32], std::size_t count, unsigned char* ok)
{
  std::size_t done = 0;
  if (batch_path_active())
  {
    const batch_scan_kernel& kernel = *kernel_in_use();
    if (kernel.in_subgroup)
      while (done < count && count - done >= kernel.min_subgroup_keys)
      {
        const std::size_t n = std::min(count - done, kernel.lanes);
        kernel.in_subgroup(ok + done, keys + done, n);
        done += n;
      }
  }
  for (; done < count; ++done)
    ok[done] = point_in_main_subgroup(keys[done]) ? 1 : 0;
}

bool scan_derive_subaddress_public_key(const public_key& out_key, const key_derivation& derivation,
                                       std::size_t output_index, public_key& derived_key)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (fast_path_active())
  {
    ec_scalar s;
    crypto_ops::derivation_to_scalar(derivation, output_index, s);
    return pellar_crypto_amd64_64_24k_generate_subaddress_public_key(bytes(&derived_key), bytes(&out_key),
                                                                     bytes(&s)) == 0;
  }
#endif
  return crypto_ops::derive_subaddress_public_key(out_key, derivation, output_index, derived_key);
}

void scan_derive_subaddress_public_keys(const public_key* out_keys, const key_derivation* derivations,
                                        const std::size_t* output_indexes, std::size_t count, public_key* derived_keys,
                                        bool* ok)
{
  std::size_t done = 0;
  if (batch_path_active())
  {
    static_assert(sizeof(ec_scalar) == 32, "scalars are plain 32-byte arrays");
    const batch_scan_kernel& kernel = *kernel_in_use();
    if (const batch_scan_base_tables* const tables = batch_scan_tables_of(kernel))
      while (count - done >= kernel.min_keys)
      {
        const std::size_t n = std::min(count - done, kernel.lanes);
        ec_scalar s[BATCH_SCAN_MAX_LANES];
        unsigned char out[BATCH_SCAN_MAX_LANES][32];
        unsigned char good[BATCH_SCAN_MAX_LANES];
        for (std::size_t j = 0; j < n; ++j)
          crypto_ops::derivation_to_scalar(derivations[done + j], output_indexes[done + j], s[j]);
        kernel.subtract_base(out, good, reinterpret_cast<const unsigned char(*)[32]>(out_keys + done),
                             reinterpret_cast<const unsigned char(*)[32]>(s), n, tables);
        for (std::size_t j = 0; j < n; ++j)
        {
          ok[done + j] = good[j] != 0;
          if (good[j])
            std::memcpy(&derived_keys[done + j], out[j], 32);
        }
        memwipe(s, sizeof(s));
        done += n;
      }
  }
  for (; done < count; ++done)
    ok[done] = scan_derive_subaddress_public_key(out_keys[done], derivations[done], output_indexes[done],
                                                 derived_keys[done]);
}

bool fast_generate_key_image(const public_key& pub, const secret_key& sec, key_image& image)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (!fast_path_active())
    return false;
  // The hashed point comes from the x86-64 group backend, whose limbs are the ones the
  // multiplication takes: no encoding and decoding between the two.
  ge_p3 point;
  hash_to_ec(curve_backend_x64, pub, point);
  const std::uint64_t words[4][4] = {
    {point.X[0], point.X[1], point.X[2], point.X[3]},
    {point.Y[0], point.Y[1], point.Y[2], point.Y[3]},
    {point.Z[0], point.Z[1], point.Z[2], point.Z[3]},
    {point.T[0], point.T[1], point.T[2], point.T[3]},
  };
  ed25519_x64_scalarmult_extended(bytes(&image), words, bytes(&sec));
  return true;
#else
  (void)pub;
  (void)sec;
  (void)image;
  return false;
#endif
}

#if defined(TAVREL_HAVE_ED25519_X64)
namespace {
// hash_to_ec of each key, in the x86-64 backend's words that the multiplications take.
void hashed_points(std::uint64_t (*points)[4][4], const public_key* keys, std::size_t n)
{
  for (std::size_t j = 0; j < n; ++j)
  {
    ge_p3 point;
    hash_to_ec(curve_backend_x64, keys[j], point);
    for (int w = 0; w < 4; ++w)
    {
      points[j][0][w] = point.X[w];
      points[j][1][w] = point.Y[w];
      points[j][2][w] = point.Z[w];
      points[j][3][w] = point.T[w];
    }
  }
}
} // namespace
#endif

bool fast_public_keys_and_key_images(const secret_key* secs, const public_key* out_keys, std::size_t count,
                                     public_key* pubs, key_image* images)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (!fast_path_active())
    return false;
  static_assert(sizeof(secret_key) == 32 && sizeof(public_key) == 32 && sizeof(key_image) == 32,
                "keys are plain 32-byte arrays");
  std::size_t done = 0;
  if (batch_path_active())
  {
    // Every lane its own secret: the hashed points in registers, the base point from its table.
    const batch_scan_kernel& kernel = *kernel_in_use();
    const batch_scan_base_tables* const tables = batch_scan_tables_of(kernel);
    struct base_lanes
    {
      std::uint64_t v[BATCH_SCAN_MAX_LANES][4][4];
    };
    static const base_lanes base = [] {
      base_lanes b{};
      static const unsigned char one[32] = {1};
      ed25519_x64_scalarmult_base_extended(b.v[0], one);
      for (std::size_t j = 1; j < BATCH_SCAN_MAX_LANES; ++j)
        std::memcpy(b.v[j], b.v[0], sizeof(b.v[0]));
      return b;
    }();
    while (count - done >= kernel.min_keys)
    {
      const std::size_t n = std::min(count - done, kernel.lanes);
      // The keys' hashes side by side too; the kernel maps them to points in its lanes.
      const std::uint8_t* data[BATCH_SCAN_MAX_LANES];
      std::size_t sizes[BATCH_SCAN_MAX_LANES];
      unsigned char hashes[BATCH_SCAN_MAX_LANES][32];
      for (std::size_t j = 0; j < n; ++j)
      {
        data[j] = bytes(&out_keys[done + j]);
        sizes[j] = sizeof(public_key);
      }
      keccak256_lanes(data, sizes, n, &hashes[0][0]);
      const auto secs_here = reinterpret_cast<const unsigned char(*)[32]>(secs + done);
      kernel.multiply_mapped(reinterpret_cast<unsigned char(*)[32]>(images + done), hashes, secs_here, n);
      if (tables)
        kernel.multiply_base(reinterpret_cast<unsigned char(*)[32]>(pubs + done), secs_here, nullptr, n, tables);
      else
        kernel.multiply(reinterpret_cast<unsigned char(*)[32]>(pubs + done), base.v, secs_here, n);
      done += n;
    }
  }
  while (done < count)
  {
    const std::size_t n = std::min(count - done, ED25519_X64_KEY_PAIRS_MAX);
    std::uint64_t points[ED25519_X64_KEY_PAIRS_MAX][4][4];
    hashed_points(points, out_keys + done, n);
    ed25519_x64_public_keys_and_images(reinterpret_cast<unsigned char(*)[32]>(pubs + done),
                                       reinterpret_cast<unsigned char(*)[32]>(images + done), points,
                                       reinterpret_cast<const unsigned char(*)[32]>(secs + done), n);
    done += n;
  }
  return true;
#else
  (void)secs;
  (void)out_keys;
  (void)count;
  (void)pubs;
  (void)images;
  return false;
#endif
}

bool fast_scalarmult_base(const secret_key& sec, public_key& pub)
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (!fast_path_active())
    return false;
  ed25519_x64_scalarmult_base(bytes(&pub), bytes(&sec));
  return true;
#else
  (void)sec;
  (void)pub;
  return false;
#endif
}

bool fast_commitments(const unsigned char (*masks)[32], const std::uint64_t* amounts, std::size_t count,
                      unsigned char (*out)[32])
{
#if defined(TAVREL_HAVE_ED25519_X64)
  if (!fast_path_active())
    return false;
  static const ed25519_x64_amount_table* const table = [] {
    static ed25519_x64_amount_table t;
    unsigned char h[32];
    ge_p3_tobytes(h, &ge_p3_H);
    return ed25519_x64_amount_table_make(&t, h) ? &t : nullptr;
  }();
  if (!table)
    return false;
  std::size_t done = 0;
  if (batch_path_active())
  {
    const batch_scan_kernel& kernel = *kernel_in_use();
    if (const batch_scan_base_tables* const tables = batch_scan_tables_of(kernel))
      while (count - done >= kernel.min_keys)
      {
        const std::size_t n = std::min(count - done, kernel.lanes);
        kernel.multiply_base(out + done, masks + done, amounts + done, n, tables);
        done += n;
      }
  }
  while (done < count)
  {
    const std::size_t n = std::min(count - done, ED25519_X64_COMMITMENTS_MAX);
    ed25519_x64_commitments(out + done, masks + done, amounts + done, n, table);
    done += n;
  }
  return true;
#else
  (void)masks;
  (void)amounts;
  (void)count;
  (void)out;
  return false;
#endif
}

} // namespace crypto
