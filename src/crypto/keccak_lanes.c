/* Dispatch of the multi-message Keccak-256 to the widest vector unit the processor runs,
 * and the one-at-a-time form for other processors. */
#include "crypto/keccak_lanes.h"

#include "crypto/cpu_features.h"
#include "crypto/keccak.h"
#include "crypto/keccak_lanes_kernels.h"

static void keccak256_lanes_scalar(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests)
{
  static const uint8_t nothing[1] = {0};
  for (size_t i = 0; i < count; ++i)
    keccak(sizes[i] ? data[i] : nothing, sizes[i], digests + 32 * i, 32);
}

typedef void (*lanes_fn)(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests);

#if defined(__x86_64__) && defined(TAVREL_HAVE_KECCAK_LANES_AVX512)
static int runs_avx512(void) { return cpu_features_have(CPU_FEATURE_AVX512F | CPU_FEATURE_AVX512VL); }

/* Four messages or fewer fill a 256-bit register, which costs less than half an empty 512-bit one. */
static void keccak256_lanes_avx512_form(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests)
{
  if (count <= 4)
    keccak256_lanes_avx512vl(data, sizes, count, digests);
  else
    keccak256_lanes_avx512(data, sizes, count, digests);
}
#endif
#if defined(__x86_64__) && defined(TAVREL_HAVE_KECCAK_LANES_AVX2)
static int runs_avx2(void) { return cpu_features_have(CPU_FEATURE_AVX2); }
#endif

static lanes_fn widest_lanes(void)
{
#if defined(__x86_64__) && defined(TAVREL_HAVE_KECCAK_LANES_AVX512)
  if (runs_avx512())
    return keccak256_lanes_avx512_form;
#endif
#if defined(__x86_64__) && defined(TAVREL_HAVE_KECCAK_LANES_AVX2)
  if (runs_avx2())
    return keccak256_lanes_avx2;
#endif
  return keccak256_lanes_scalar;
}

static void lanes_first_call(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests);

/* Only ever holds code addresses: a relaxed load is enough and a race stores the same. */
static lanes_fn lanes_impl = lanes_first_call;

static void lanes_first_call(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests)
{
  const lanes_fn f = widest_lanes();
  __atomic_store_n(&lanes_impl, f, __ATOMIC_RELAXED);
  f(data, sizes, count, digests);
}

void keccak256_lanes(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests)
{
  if (count)
    __atomic_load_n(&lanes_impl, __ATOMIC_RELAXED)(data, sizes, count, digests);
}

int keccak_lanes_select_code(keccak_lanes_code code)
{
  lanes_fn f;
  switch (code) {
  case KECCAK_LANES_BEST:
    f = widest_lanes();
    break;
  case KECCAK_LANES_SCALAR:
    f = keccak256_lanes_scalar;
    break;
  case KECCAK_LANES_AVX2:
#if defined(__x86_64__) && defined(TAVREL_HAVE_KECCAK_LANES_AVX2)
    if (!runs_avx2())
      return 0;
    f = keccak256_lanes_avx2;
    break;
#else
    return 0;
#endif
  case KECCAK_LANES_AVX512:
#if defined(__x86_64__) && defined(TAVREL_HAVE_KECCAK_LANES_AVX512)
    if (!runs_avx512())
      return 0;
    f = keccak256_lanes_avx512_form;
    break;
#else
    return 0;
#endif
  default:
    return 0;
  }
  __atomic_store_n(&lanes_impl, f, __ATOMIC_RELAXED);
  return 1;
}
