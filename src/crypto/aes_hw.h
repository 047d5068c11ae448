// AES-NI forms of the CryptoNight AES pieces. Callers must have checked the
// processor (cpuid leaf 1, ECX bit 25) and carry the same target attribute.
#pragma once

#include <immintrin.h>
#include <cstdint>

#define CN_AES_TARGET __attribute__((target("aes,sse2,sse4.1")))

namespace crypto { namespace aes_hw {

CN_AES_TARGET inline __m128i expand_step(__m128i prev, __m128i assist)
{
  prev = _mm_xor_si128(prev, _mm_slli_si128(prev, 4));
  prev = _mm_xor_si128(prev, _mm_slli_si128(prev, 4));
  prev = _mm_xor_si128(prev, _mm_slli_si128(prev, 4));
  return _mm_xor_si128(prev, assist);
}

// Round keys 0..9 of the AES-256 schedule of key.
CN_AES_TARGET inline void expand_key10(const std::uint8_t *key, __m128i k[10])
{
  k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key));
  k[1] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(key + 16));
  k[2] = expand_step(k[0], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[1], 0x01), 0xFF));
  k[3] = expand_step(k[1], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[2], 0x00), 0xAA));
  k[4] = expand_step(k[2], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[3], 0x02), 0xFF));
  k[5] = expand_step(k[3], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[4], 0x00), 0xAA));
  k[6] = expand_step(k[4], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[5], 0x04), 0xFF));
  k[7] = expand_step(k[5], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[6], 0x00), 0xAA));
  k[8] = expand_step(k[6], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[7], 0x08), 0xFF));
  k[9] = expand_step(k[7], _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k[8], 0x00), 0xAA));
}

CN_AES_TARGET inline __m128i pseudo_round(__m128i x, const __m128i k[10])
{
  for (int i = 0; i < 10; ++i) x = _mm_aesenc_si128(x, k[i]);
  return x;
}

}} // namespace crypto::aes_hw
