// CryptoNight main loop, once per AES path; variant tests are the only branches in it.
#include "crypto/slow-hash.h"

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/cn_r_codegen.h"
#include "crypto/cpu_features.h"
#include "crypto/aesb.h"
#include "crypto/final_hashes.h"
#include "crypto/keccak.h"
#include "crypto/oaes_lib.h"
#include "crypto/rx-slow-hash.h"
#include "crypto/cn_r_program.h"
#include "orvik/memwipe.h"

#if defined(__x86_64__)
#include "crypto/aes_hw.h"
#define CN_HAVE_HW_AES 1
#else
#define CN_HAVE_HW_AES 0
#endif

namespace {

constexpr size_t MEMORY = CN_SCRATCHPAD_BYTES;
constexpr size_t ITER = 0x80000;
constexpr size_t INIT_SIZE_BLK = 8;
constexpr size_t INIT_SIZE_BYTE = INIT_SIZE_BLK * 16;
constexpr uint64_t MASK = 0x1FFFF0;
constexpr size_t JIT_REGION = 8192;
constexpr size_t PAGE = 4096;

thread_local uint8_t *hp_state = nullptr;
thread_local int hp_allocated = 0;
thread_local bool hp_locked = false;
thread_local uint8_t *hp_jitfunc_memory = nullptr;
thread_local int hp_jitfunc_allocated = 0;
thread_local v4_random_math_JIT_func hp_jitfunc = nullptr;

// A thread that ends without cn_slow_hash_free_state still gives its storage back.
struct state_release {
  bool armed = false;
  ~state_release()
  {
    if (armed) cn_slow_hash_free_state();
  }
};
thread_local state_release hp_release;

std::atomic<int> use_software_aes{-1};
std::atomic<int> have_hw_aes{-1};
std::atomic<int> use_v4_jit_flag{-1};
std::atomic<crypto::detail::slow_hash_state_probe> state_probe{nullptr};
// Scratchpads this process keeps locked, one per hashing thread at most.
std::atomic<size_t> locked_scratchpads{0};
// Room left under the lock limit for the pages of the secrets themselves.
constexpr size_t LOCK_RESERVE = 1024 * 1024;

// The scratchpad holds what the wallet's keys are derived from: it stays out of swap where
// the lock limit leaves room for the keys' own pages beside it.
bool lock_scratchpad(uint8_t *p)
{
  struct rlimit rl;
  if (getrlimit(RLIMIT_MEMLOCK, &rl) != 0) return false;
  const size_t n = locked_scratchpads.fetch_add(1) + 1;
  if ((rl.rlim_cur == RLIM_INFINITY || n * MEMORY + LOCK_RESERVE <= rl.rlim_cur) &&
      syscall(SYS_mlock, p, MEMORY) == 0) // the kernel's own call: sanitizers stub mlock out
    return true;
  locked_scratchpads.fetch_sub(1);
  return false;
}

[[noreturn]] void die(const char *msg)
{
  ssize_t rc = write(STDERR_FILENO, msg, std::strlen(msg));
  (void)rc;
  _exit(1);
}

struct u128 {
  uint64_t lo, hi;
};

inline u128 ld(const uint8_t *p)
{
  u128 v;
  std::memcpy(&v.lo, p, 8);
  std::memcpy(&v.hi, p + 8, 8);
  return v;
}

inline void st(uint8_t *p, u128 v)
{
  std::memcpy(p, &v.lo, 8);
  std::memcpy(p + 8, &v.hi, 8);
}

inline u128 add(u128 x, u128 y) { return {x.lo + y.lo, x.hi + y.hi}; }
inline u128 xr(u128 x, u128 y) { return {x.lo ^ y.lo, x.hi ^ y.hi}; }

inline uint64_t word(const keccak_state &s, int i) { return s.w[i]; }

// floor(sqrt(2^66 + 4x)) - 2^33, exactly
inline uint64_t v2_sqrt(uint64_t x)
{
  const unsigned __int128 n = ((unsigned __int128)1 << 66) + ((unsigned __int128)x << 2);
  uint64_t r = uint64_t(std::sqrt((long double)n));
  while ((unsigned __int128)r * r > n) --r;
  while ((unsigned __int128)(r + 1) * (r + 1) <= n) ++r;
  return r - (uint64_t(1) << 33);
}

// Block shuffle of variants 2 and above; returns q1 ^ q2 ^ q3.
inline u128 shuffle(uint8_t *S, uint64_t off, u128 a, u128 b, u128 b1)
{
  const u128 q1 = ld(S + (off ^ 0x10)), q2 = ld(S + (off ^ 0x20)), q3 = ld(S + (off ^ 0x30));
  st(S + (off ^ 0x10), add(q3, b1));
  st(S + (off ^ 0x20), add(q1, b));
  st(S + (off ^ 0x30), add(q2, a));
  return xr(xr(q1, q2), q3);
}

struct loop_state {
  u128 a, b, b1;
  uint64_t tweak1_2, division_result, sqrt_result;
  uint32_t r[9];
  const random_math_instruction *code;
  v4_random_math_JIT_func jit;
};

// One iteration after the AES round produced c from S[j].
__attribute__((always_inline)) inline void iteration_tail(uint8_t *S, loop_state &L, int variant, uint64_t j, u128 c)
{
  const u128 a0 = L.a;
  if (variant >= 2) {
    const u128 q = shuffle(S, j, L.a, L.b, L.b1);
    if (variant >= 4) c = xr(c, q);
  }
  st(S + j, xr(c, L.b));
  if (variant == 1) {
    uint8_t &t = S[j + 11];
    const uint8_t tmp = t;
    const int s = ((((tmp >> 3) & 6) | (tmp & 1)) << 1);
    t = uint8_t(tmp ^ ((0x75310 >> s) & 0x30));
  }
  const uint64_t k = c.lo & MASK;
  u128 d = ld(S + k);
  if (variant == 2) {
    d.lo ^= L.division_result ^ (L.sqrt_result << 32);
    const uint64_t divisor = ((c.lo + (L.sqrt_result << 1)) & 0xFFFFFFFFu) | 0x80000001u;
    L.division_result = ((c.hi / divisor) & 0xFFFFFFFFu) + ((c.hi % divisor) << 32);
    L.sqrt_result = v2_sqrt(c.lo + L.division_result);
  } else if (variant >= 4) {
    uint32_t *r = L.r;
    d.lo ^= uint64_t(uint32_t(r[0] + r[1])) | (uint64_t(uint32_t(r[2] + r[3])) << 32);
    r[4] = uint32_t(L.a.lo);
    r[5] = uint32_t(L.a.hi);
    r[6] = uint32_t(L.b.lo);
    r[7] = uint32_t(L.b1.lo);
    r[8] = uint32_t(L.b1.hi);
    if (L.jit)
      L.jit(r);
    else
      v4_run_program(L.code, r);
    L.a.lo ^= uint64_t(r[2]) | (uint64_t(r[3]) << 32);
    L.a.hi ^= uint64_t(r[0]) | (uint64_t(r[1]) << 32);
  }
  const unsigned __int128 prod = (unsigned __int128)c.lo * d.lo;
  uint64_t hi = uint64_t(prod >> 64), lo = uint64_t(prod);
  if (variant == 2) {
    u128 x = ld(S + (k ^ 0x10));
    st(S + (k ^ 0x10), {x.lo ^ hi, x.hi ^ lo});
    const u128 y = ld(S + (k ^ 0x20));
    hi ^= y.lo;
    lo ^= y.hi;
  }
  if (variant >= 2) {
    const u128 q = shuffle(S, k, a0, L.b, L.b1);
    if (variant >= 4) c = xr(c, q);
  }
  L.a.lo += hi;
  L.a.hi += lo;
  if (variant == 1)
    st(S + k, {L.a.lo, L.a.hi ^ L.tweak1_2});
  else
    st(S + k, L.a);
  L.a = xr(L.a, d);
  L.b1 = L.b;
  L.b = c;
}

void fill_and_loop_sw(uint8_t *S, keccak_state &state, loop_state &L, int variant)
{
  oaes_handle *ctx = oaes_alloc();
  if (!ctx) die("Couldn't allocate the AES context of the slow hash\n");
  uint8_t text[INIT_SIZE_BYTE];
  std::memcpy(text, state.b + 64, INIT_SIZE_BYTE);
  if (oaes_key_import_data(ctx, state.b, 32) != oaes_ok) die("Couldn't set the slow hash AES key\n");
  const uint8_t *ek = static_cast<oaes_context *>(ctx)->key->expanded_keys;
  for (size_t i = 0; i < MEMORY / INIT_SIZE_BYTE; ++i) {
    for (size_t n = 0; n < INIT_SIZE_BLK; ++n) aesb_pseudo_round(text + 16 * n, text + 16 * n, ek);
    std::memcpy(S + i * INIT_SIZE_BYTE, text, INIT_SIZE_BYTE);
  }

  // A local copy: stores into the scratchpad cannot alias it, so it stays in registers.
  loop_state l = L;
  for (size_t i = 0; i < ITER; ++i) {
    const uint64_t j = l.a.lo & MASK;
    uint8_t key[16], cb[16];
    st(key, l.a);
    aesb_single_round(S + j, cb, key);
    iteration_tail(S, l, variant, j, ld(cb));
  }

  std::memcpy(text, state.b + 64, INIT_SIZE_BYTE);
  if (oaes_key_import_data(ctx, state.b + 32, 32) != oaes_ok) die("Couldn't set the slow hash AES key\n");
  ek = static_cast<oaes_context *>(ctx)->key->expanded_keys;
  for (size_t i = 0; i < MEMORY / INIT_SIZE_BYTE; ++i)
    for (size_t n = 0; n < INIT_SIZE_BLK; ++n) {
      uint8_t *blk = text + 16 * n;
      const uint8_t *sp = S + i * INIT_SIZE_BYTE + 16 * n;
      for (int q = 0; q < 16; ++q) blk[q] ^= sp[q];
      aesb_pseudo_round(blk, blk, ek);
    }
  std::memcpy(state.b + 64, text, INIT_SIZE_BYTE);
  oaes_free(&ctx);
  // Copies of the final state and of the loop's last values.
  memwipe(text, sizeof text);
  memwipe(&l, sizeof l);
}

#if CN_HAVE_HW_AES
// The variant is a constant of each copy, so its tests drop out of the loop.
template <int variant>
CN_AES_TARGET void fill_and_loop_hw_of(uint8_t *S, keccak_state &state, loop_state &L)
{
  using namespace crypto::aes_hw;
  __m128i k[10], text[INIT_SIZE_BLK];
  expand_key10(state.b, k);
  for (size_t n = 0; n < INIT_SIZE_BLK; ++n)
    text[n] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state.b + 64 + 16 * n));
  for (size_t i = 0; i < MEMORY / INIT_SIZE_BYTE; ++i)
    for (size_t n = 0; n < INIT_SIZE_BLK; ++n) {
      text[n] = pseudo_round(text[n], k);
      _mm_store_si128(reinterpret_cast<__m128i *>(S + i * INIT_SIZE_BYTE + 16 * n), text[n]);
    }

  loop_state l = L;
  for (size_t i = 0; i < ITER; ++i) {
    const uint64_t j = l.a.lo & MASK;
    const __m128i key = _mm_set_epi64x(int64_t(l.a.hi), int64_t(l.a.lo));
    const __m128i c = _mm_aesenc_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(S + j)), key);
    u128 cv;
    cv.lo = uint64_t(_mm_cvtsi128_si64(c));
    cv.hi = uint64_t(_mm_extract_epi64(c, 1));
    iteration_tail(S, l, variant, j, cv);
  }

  expand_key10(state.b + 32, k);
  for (size_t n = 0; n < INIT_SIZE_BLK; ++n)
    text[n] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(state.b + 64 + 16 * n));
  for (size_t i = 0; i < MEMORY / INIT_SIZE_BYTE; ++i)
    for (size_t n = 0; n < INIT_SIZE_BLK; ++n) {
      const __m128i sp = _mm_load_si128(reinterpret_cast<const __m128i *>(S + i * INIT_SIZE_BYTE + 16 * n));
      text[n] = pseudo_round(_mm_xor_si128(text[n], sp), k);
    }
  for (size_t n = 0; n < INIT_SIZE_BLK; ++n)
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state.b + 64 + 16 * n), text[n]);
  // Copies of the final state (the text, and the keys expanded from it) and of the loop's last values.
  memwipe(text, sizeof text);
  memwipe(k, sizeof k);
  memwipe(&l, sizeof l);
}

CN_AES_TARGET void fill_and_loop_hw(uint8_t *S, keccak_state &state, loop_state &L, int variant)
{
  switch (variant) {
  case 0: fill_and_loop_hw_of<0>(S, state, L); break;
  case 1: fill_and_loop_hw_of<1>(S, state, L); break;
  case 2: fill_and_loop_hw_of<2>(S, state, L); break;
  default: fill_and_loop_hw_of<4>(S, state, L); break;
  }
}
#endif

bool software_aes_forced()
{
  int v = use_software_aes.load(std::memory_order_relaxed);
  if (v < 0) {
    v = crypto::detail::env_forces_software_aes(std::getenv("PELLAR_USE_SOFTWARE_AES")) ? 1 : 0;
    use_software_aes.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

bool v4_jit_enabled()
{
  int v = use_v4_jit_flag.load(std::memory_order_relaxed);
  if (v < 0) {
    v = crypto::detail::env_enables_v4_jit(std::getenv("PELLAR_USE_CNV4_JIT")) ? 1 : 0;
    use_v4_jit_flag.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

void free_jit_region()
{
  if (!hp_jitfunc_memory) return;
  if (hp_jitfunc_allocated) {
    munmap(hp_jitfunc_memory, JIT_REGION);
  } else {
    // The page may have been left read-execute; the allocator writes into freed memory.
    if (hp_jitfunc) mprotect(reinterpret_cast<void *>(hp_jitfunc), PAGE, PROT_READ | PROT_WRITE);
    std::free(hp_jitfunc_memory);
  }
  hp_jitfunc_memory = nullptr;
  hp_jitfunc = nullptr;
  hp_jitfunc_allocated = 0;
}

void hash_impl(const void *data, size_t length, char *hash, int variant, int prehashed, uint64_t height, bool hw,
               bool jit)
{
  if (variant < 0) variant = 0;
  if (variant == 3) variant = 2;
  if (variant > 4) variant = 4;

  if (!hp_state) {
    cn_slow_hash_allocate_state();
    // Block hashing sets its state up beforehand; a thread that does not derives keys.
    hp_locked = lock_scratchpad(hp_state);
  }

  keccak_state state;
  if (prehashed)
    std::memcpy(state.b, data, sizeof state.b);
  else
    hash_process(&state, static_cast<const uint8_t *>(data), length);

  loop_state L{};
  if (variant == 1) {
    if (length < 43) die("Cryptonight variant 1 needs at least 43 bytes of data");
    uint64_t w;
    std::memcpy(&w, static_cast<const uint8_t *>(data) + 35, 8);
    L.tweak1_2 = state.w[24] ^ w;
  } else if (variant >= 2) {
    L.b1 = {word(state, 8) ^ word(state, 10), word(state, 9) ^ word(state, 11)};
    L.division_result = word(state, 12);
    L.sqrt_result = word(state, 13);
  }
  random_math_instruction code[NUM_INSTRUCTIONS_MAX + 1];
  if (variant >= 4) {
    for (int i = 0; i < 4; ++i) std::memcpy(&L.r[i], state.b + 96 + 4 * i, 4);
    v4_build_program(code, height);
    L.code = code;
    if (jit) {
      if (v4_generate_JIT_code(code, hp_jitfunc, PAGE) < 0) die("Error generating CryptonightR code\n");
      L.jit = hp_jitfunc;
    }
  }

  L.a = {word(state, 0) ^ word(state, 4), word(state, 1) ^ word(state, 5)};
  L.b = {word(state, 2) ^ word(state, 6), word(state, 3) ^ word(state, 7)};

#if CN_HAVE_HW_AES
  if (hw)
    fill_and_loop_hw(hp_state, state, L, variant);
  else
#endif
    fill_and_loop_sw(hp_state, state, L, variant);

  hash_permutation(&state);
  extra_hashes[state.b[0] & 3](state.b, 200, hash);
  // The final state is all it takes to recompute the hash, a wallet's file key among them.
  memwipe(&state, sizeof state);
  memwipe(&L, sizeof L);
  // What the loop left there is as telling as the state; the next hash rewrites it anyway.
  memwipe(hp_state, MEMORY);
  if (const crypto::detail::slow_hash_state_probe probe = state_probe.load(std::memory_order_acquire))
    probe(&state, sizeof state);
}

} // namespace

extern "C" {

void cpuid(uint32_t out[4], uint32_t leaf)
{
#if defined(__x86_64__) || defined(__i386__)
  __asm__ volatile("cpuid" : "=a"(out[0]), "=b"(out[1]), "=c"(out[2]), "=d"(out[3]) : "a"(leaf), "c"(0));
#else
  out[0] = out[1] = out[2] = out[3] = 0;
#endif
}

void cn_slow_hash_allocate_state(void) { crypto::detail::cn_slow_hash_allocate_state_ex(true); }

void cn_slow_hash_free_state(void)
{
  if (!hp_state) return;
  if (hp_locked) {
    syscall(SYS_munlock, hp_state, MEMORY);
    locked_scratchpads.fetch_sub(1);
    hp_locked = false;
  }
  if (hp_allocated)
    munmap(hp_state, MEMORY);
  else
    std::free(hp_state);
  free_jit_region();
  hp_state = nullptr;
  hp_allocated = 0;
}

void slow_hash_allocate_state(void)
{
  cn_slow_hash_allocate_state();
  rx_slow_hash_allocate_state();
}

void slow_hash_free_state(void)
{
  cn_slow_hash_free_state();
  rx_slow_hash_free_state();
}

void cn_slow_hash(const void *data, size_t length, char *hash, int variant, int prehashed, uint64_t height)
{
  const bool hw = !software_aes_forced() && crypto::detail::cn_hardware_aes_available();
  const bool jit = v4_jit_enabled();
  hash_impl(data, length, hash, variant, prehashed, height, hw, jit);
}

} // extern "C"

namespace crypto { namespace detail {

void cn_slow_hash_with(const void *data, std::size_t length, char *hash, int variant, int prehashed,
                       std::uint64_t height, bool hardware_aes, bool jit)
{
  hash_impl(data, length, hash, variant, prehashed, height, hardware_aes && cn_hardware_aes_available(), jit);
}

bool cn_hardware_aes_available()
{
  int v = have_hw_aes.load(std::memory_order_relaxed);
  if (v < 0) {
    v = (CN_HAVE_HW_AES && cpu_features_have(CPU_FEATURE_AES)) ? 1 : 0;
    have_hw_aes.store(v, std::memory_order_relaxed);
  }
  return v == 1;
}

void cn_slow_hash_allocate_state_ex(bool try_huge_pages)
{
  if (hp_state) return;
  hp_release.armed = true;
  void *p = MAP_FAILED;
#ifdef MAP_HUGETLB
  // Huge pages come from a reserve the system has or has not: once refused, a thread
  // that sets up its state (the chain's hashing jobs do, each time) does not ask again.
  static std::atomic<bool> huge_pages_refused{false};
  if (try_huge_pages && !huge_pages_refused.load(std::memory_order_relaxed)) {
    p = mmap(nullptr, MEMORY, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_HUGETLB, -1, 0);
    if (p == MAP_FAILED) huge_pages_refused.store(true, std::memory_order_relaxed);
  }
#endif
  if (p != MAP_FAILED) {
    hp_state = static_cast<uint8_t *>(p);
    hp_allocated = 1;
  } else {
    // Aligned to 2 MiB so transparent huge pages can back it where the system allows.
    hp_state = static_cast<uint8_t *>(std::aligned_alloc(MEMORY, MEMORY));
    if (!hp_state) die("Couldn't allocate the slow hash scratchpad\n");
#ifdef MADV_HUGEPAGE
    if (try_huge_pages) madvise(hp_state, MEMORY, MADV_HUGEPAGE);
#endif
    hp_allocated = 0;
  }
  // Read-write only: the code generator switches its page to read-execute itself.
  p = mmap(nullptr, JIT_REGION, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p != MAP_FAILED) {
    hp_jitfunc_memory = static_cast<uint8_t *>(p);
    hp_jitfunc_allocated = 1;
  } else {
    hp_jitfunc_memory = static_cast<uint8_t *>(std::malloc(JIT_REGION - 1));
    if (!hp_jitfunc_memory) die("Couldn't allocate the slow hash code region\n");
    hp_jitfunc_allocated = 0;
  }
  const uintptr_t q = (reinterpret_cast<uintptr_t>(hp_jitfunc_memory) + PAGE - 1) & ~uintptr_t(PAGE - 1);
  hp_jitfunc = reinterpret_cast<v4_random_math_JIT_func>(q);
}

void set_slow_hash_state_probe(slow_hash_state_probe probe) { state_probe.store(probe, std::memory_order_release); }

bool cn_slow_hash_has_state() { return hp_state != nullptr; }
bool cn_slow_hash_state_on_huge_pages() { return hp_allocated == 1; }
bool cn_slow_hash_state_locked() { return hp_locked; }
std::size_t cn_slow_hash_locked_scratchpads() { return locked_scratchpads.load(); }
const void *cn_slow_hash_scratchpad() { return hp_state; }

bool env_forces_software_aes(const char *value)
{
  return value && std::strcmp(value, "0") != 0 && std::strcmp(value, "no") != 0;
}

bool env_enables_v4_jit(const char *value)
{
  return !value || (std::strcmp(value, "0") != 0 && std::strcmp(value, "no") != 0);
}

}} // namespace crypto::detail
