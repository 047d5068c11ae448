/* Eight messages at once in AVX-512F registers: VPROLQ rotates in one step and VPTERNLOGQ
 * does theta's five-way sums and chi in two and one. When four or fewer are left they move
 * to the 4-lane form, whose 256-bit operations cost about half as much where the processor
 * splits 512-bit ones. Built with -mavx512f; runs only after the dispatch's processor check
 * (AVX-512F and VL). */
#include <immintrin.h>
#include <string.h>

#include "crypto/keccak_lanes_kernels.h"

#define VEC __m512i
#define LANES 8
#define TAIL_LANES 4
#define HAND_REST_TO(data, sizes, count, outs, start) keccak256_lanes_avx512vl_resume((data), (sizes), (count), (outs), (start))
#define KERNEL_NAME keccak256_lanes_avx512
#define V_SET1(w) _mm512_set1_epi64((long long)(w))
#define V_XOR(a, b) _mm512_xor_si512((a), (b))
#define V_XOR5(a, b, c, d, e) _mm512_ternarylogic_epi64(_mm512_ternarylogic_epi64((a), (b), (c), 0x96), (d), (e), 0x96)
#define V_ROL(x, n) _mm512_rol_epi64((x), (n))
#define V_CHI(a, b, c) _mm512_ternarylogic_epi64((a), (b), (c), 0xd2)
#define V_LOAD(p) _mm512_load_si512((const void *)(p))
#define V_STORE(p, v) _mm512_store_si512((void *)(p), (v))
#define V_GATHER(a, off) _mm512_i64gather_epi64((a), (const void *)(uintptr_t)(off), 1)
#define V_CLEAR(v, m) _mm512_maskz_mov_epi64((__mmask8)~(m), (v))

#include "crypto/keccak_lanes_kernel.inc"
