/* Four messages at once in 256-bit registers with AVX-512VL's rotate and three-input logic.
 * Built with -mavx512f -mavx512vl; runs only after the dispatch's processor check. */
#include <immintrin.h>
#include <string.h>

#include "crypto/keccak_lanes_kernels.h"

#define VEC __m256i
#define LANES 4
#define TAIL_LANES 1
#define KERNEL_NAME keccak256_lanes_avx512vl
#define V_SET1(w) _mm256_set1_epi64x((long long)(w))
#define V_XOR(a, b) _mm256_xor_si256((a), (b))
#define V_XOR5(a, b, c, d, e) _mm256_ternarylogic_epi64(_mm256_ternarylogic_epi64((a), (b), (c), 0x96), (d), (e), 0x96)
#define V_ROL(x, n) _mm256_rol_epi64((x), (n))
#define V_CHI(a, b, c) _mm256_ternarylogic_epi64((a), (b), (c), 0xd2)
#define V_LOAD(p) _mm256_load_si256((const __m256i *)(p))
#define V_STORE(p, v) _mm256_store_si256((__m256i *)(p), (v))
#define V_GATHER(a, off) _mm256_i64gather_epi64((const long long *)(uintptr_t)(off), (a), 1)
#define V_CLEAR(v, m) _mm256_maskz_mov_epi64((__mmask8)~(m), (v))

#include "crypto/keccak_lanes_kernel.inc"

void keccak256_lanes_avx512vl_resume(const uint8_t *const *data, const size_t *sizes, size_t count,
                                     uint8_t *const *outs, const keccak_state *start)
{
  lanes_core(data, sizes, count, NULL, outs, start);
}
