/* Four messages at once in AVX2 registers. Built with -mavx2; runs only after the
 * dispatch's processor check. */
#include <immintrin.h>
#include <string.h>

#include "crypto/keccak_lanes_kernels.h"

#define VEC __m256i
#define LANES 4
#define TAIL_LANES 1
#define KERNEL_NAME keccak256_lanes_avx2
#define V_SET1(w) _mm256_set1_epi64x((long long)(w))
#define V_XOR(a, b) _mm256_xor_si256((a), (b))
#define V_XOR5(a, b, c, d, e) V_XOR(V_XOR(V_XOR((a), (b)), V_XOR((c), (d))), (e))
#define V_ROL(x, n) _mm256_or_si256(_mm256_slli_epi64((x), (n)), _mm256_srli_epi64((x), 64 - (n)))
#define V_CHI(a, b, c) _mm256_xor_si256((a), _mm256_andnot_si256((b), (c)))
#define V_LOAD(p) _mm256_load_si256((const __m256i *)(p))
#define V_STORE(p, v) _mm256_store_si256((__m256i *)(p), (v))
#define V_GATHER(a, off) _mm256_i64gather_epi64((const long long *)(uintptr_t)(off), (a), 1)

static inline __m256i clear_lanes(__m256i v, unsigned m)
{
  const __m256i keep = _mm256_set_epi64x((m & 8) ? 0 : -1, (m & 4) ? 0 : -1, (m & 2) ? 0 : -1, (m & 1) ? 0 : -1);
  return _mm256_and_si256(v, keep);
}
#define V_CLEAR(v, m) clear_lanes((v), (m))

#include "crypto/keccak_lanes_kernel.inc"
