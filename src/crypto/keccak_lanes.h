/* Keccak-256 (original padding, as keccak() with a 32-byte digest) of many messages at
 * once: several messages share one vector register, one message per 64-bit lane, with
 * each lane taking the next message as soon as its own is done. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* digests + 32 i = Keccak-256 of sizes[i] bytes at data[i], for i < count. data[i] may be
 * NULL when sizes[i] is 0. digests must not overlap the messages. */
void keccak256_lanes(const uint8_t *const *data, const size_t *sizes, size_t count, uint8_t *digests);

/* Which form keccak256_lanes runs. By default the first call picks the widest one the
 * processor supports; tests force each in turn. */
typedef enum keccak_lanes_code {
  KECCAK_LANES_BEST = 0,   /* the widest this processor runs (the default) */
  KECCAK_LANES_SCALAR = 1, /* one message at a time through keccak() */
  KECCAK_LANES_AVX2 = 2,   /* 4 lanes */
  KECCAK_LANES_AVX512 = 3  /* 8 lanes */
} keccak_lanes_code;
/* Switches every later keccak256_lanes call, process-wide; returns 0 (and changes nothing)
 * when the processor or build lacks that form. Not for use while other threads hash. */
int keccak_lanes_select_code(keccak_lanes_code code);

#ifdef __cplusplus
}
#endif
