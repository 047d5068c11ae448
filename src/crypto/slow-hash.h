/* CryptoNight slow hash (variants 0, 1, 2 and CryptonightR) over a per-thread 2 MiB
 * scratchpad. Hardware AES when the processor has it (unless PELLAR_USE_SOFTWARE_AES
 * says otherwise), generated code for CryptonightR unless PELLAR_USE_CNV4_JIT is "0"
 * or "no". A thread must not run two hashes at once. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CN_SCRATCHPAD_BYTES (2 * 1024 * 1024)

/* variant <= 0: the first CryptoNight; 1; 2 and 3 (same); 4 and above: CryptonightR
 * keyed by height. prehashed != 0: data is the 200-byte Keccak state.
 * Variant 1 with fewer than 43 bytes ends the process. */
void cn_slow_hash(const void *data, size_t length, char *hash, int variant, int prehashed, uint64_t height);
void cn_slow_hash_allocate_state(void);
void cn_slow_hash_free_state(void);
/* The CryptoNight state and then the RandomX per-thread state. */
void slow_hash_allocate_state(void);
void slow_hash_free_state(void);
/* EAX, EBX, ECX, EDX of the processor identification leaf (ECX input 0). */
void cpuid(uint32_t out[4], uint32_t leaf);

#ifdef __cplusplus
}

#include "crypto/hash.h"

namespace crypto {

inline void cn_slow_hash(const void *data, std::size_t length, hash &out, int variant = 0, std::uint64_t height = 0)
{
  ::cn_slow_hash(data, length, out.data, variant, 0, height);
}

inline void cn_slow_hash_prehashed(const void *data, std::size_t length, hash &out, int variant = 0,
                                   std::uint64_t height = 0)
{
  ::cn_slow_hash(data, length, out.data, variant, 1, height);
}

namespace detail {
// Test and benchmark hooks: one hash on a chosen AES path and program form,
// bypassing the cached process-wide decisions.
void cn_slow_hash_with(const void *data, std::size_t length, char *hash, int variant, int prehashed,
                       std::uint64_t height, bool hardware_aes, bool jit);
bool cn_hardware_aes_available();
// Test hook: when set, every hash ends by calling it with the storage of its final
// Keccak state, after that storage was wiped. nullptr removes it.
using slow_hash_state_probe = void (*)(const void *state, std::size_t size);
void set_slow_hash_state_probe(slow_hash_state_probe probe);
// Per-thread storage with or without trying huge pages; whether the scratchpad got them.
void cn_slow_hash_allocate_state_ex(bool try_huge_pages);
bool cn_slow_hash_has_state();
bool cn_slow_hash_state_on_huge_pages();
// Whether this thread's scratchpad is locked, and where it is (nullptr without one); how
// many threads' scratchpads are locked.
bool cn_slow_hash_state_locked();
const void *cn_slow_hash_scratchpad();
std::size_t cn_slow_hash_locked_scratchpads();
// The environment rules: software AES forced / generated code enabled for a value
// (nullptr when the variable is unset).
bool env_forces_software_aes(const char *value);
bool env_enables_v4_jit(const char *value);
} // namespace detail

} // namespace crypto
#endif
