/* RandomX proof-of-work glue: seed heights, a main seed cache (the chain tip's) and one
 * secondary seed cache, an optional full dataset filled on worker threads, per-thread
 * VMs that live as long as the process (a thread that lets its VMs go parks them for
 * the next thread). Environment: SEEDHASH_EPOCH_BLOCKS, SEEDHASH_EPOCH_LAG, PELLAR_RANDOMX_UMASK,
 * PELLAR_RANDOMX_FULL_MEM, each read once.
 * Memory the glue cannot do without is reported as a false result, never by ending
 * the process: callers refuse the operation. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t rx_seedheight(uint64_t height);
void rx_seedheights(uint64_t height, uint64_t *seed_height, uint64_t *next_height);
/* Returns at once; a detached thread re-keys the main cache (and dataset). false when
 * that thread could not be started. */
bool rx_set_main_seedhash(const char *seedhash, size_t max_dathreads);
/* RandomX hash of data under the 32-byte seed into 32 bytes at result_hash; false
 * (result untouched) when no cache or VM could be allocated. */
bool rx_slow_hash(const char *seedhash, const void *data, size_t length, char *result_hash);
/* Marks the calling thread as mining thread number value (index + 1) and makes the
 * main dataset unless one exists or the mask forbids it; false when that failed. */
bool rx_set_miner_thread(uint32_t value, size_t max_dathreads);
uint32_t rx_get_miner_thread(void);
/* On: rx_set_main_seedhash only notes the seed, and the first hash under it keys the main
 * cache in the hashing thread (or the secondary cache serves it, when that holds the seed
 * already). For a process that may never hash, e.g. a node that only serves its chain.
 * Off (the default): the main cache is keyed at once, as described above. */
void rx_key_main_seed_on_first_use(bool on);
void rx_slow_hash_allocate_state(void);
/* Parks the calling thread's VMs for other threads; the thread makes or takes new ones
 * when it hashes again. */
void rx_slow_hash_free_state(void);

#ifdef __cplusplus
}

namespace crypto { namespace detail {
// The environment rules, for a value (nullptr when unset).
uint64_t rx_parse_epoch_lag(const char *value);
uint64_t rx_parse_epoch_blocks(const char *value);
int rx_parse_umask(const char *value);
// The library's flags without those whose units the processor probe does not report.
int rx_flags_within(int library_flags, unsigned features);
uint64_t rx_seedheight_with(uint64_t height, uint64_t epoch_blocks, uint64_t lag);
// State probes for tests.
bool rx_main_seed_is(const char *seedhash);
bool rx_main_dataset_exists();
bool rx_main_dataset_ready(); // exists and not being written
bool rx_thread_has_full_vm();
size_t rx_parked_vm_count();
}} // namespace crypto::detail
#endif
