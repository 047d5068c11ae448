// RandomX glue. Lock order: main_dataset_lock before main_cache_lock; the secondary
// lock is never held together with a main lock. Seed fields are atomics so the quick
// checks made before locking are race-free; decisions are re-made under the locks.
// VMs outlive the threads that made them: a thread that lets its VMs go (free_state,
// thread end) parks them on a shelf for the next thread that needs one.
#include "crypto/rx-slow-hash.h"

#include <randomx.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "crypto/cpu_features.h"
#include "orvik/log.h"

#define RX_CAT "randomx"

namespace {

constexpr int FLAG_LARGE_PAGES = RANDOMX_FLAG_LARGE_PAGES;
constexpr int FLAG_FULL_MEM = RANDOMX_FLAG_FULL_MEM;
constexpr int FLAG_JIT = RANDOMX_FLAG_JIT;
constexpr int FLAG_SECURE = RANDOMX_FLAG_SECURE;

struct seed_slot {
  std::atomic<uint64_t> w[4] = {};
  std::atomic<int> set{0};

  void store(const char *seed)
  {
    for (int i = 0; i < 4; ++i) {
      uint64_t v;
      std::memcpy(&v, seed + 8 * i, 8);
      w[i].store(v, std::memory_order_relaxed);
    }
    set.store(1, std::memory_order_release);
  }

  void clear() { set.store(0, std::memory_order_release); }

  bool equals(const char *seed) const
  {
    if (!set.load(std::memory_order_acquire)) return false;
    for (int i = 0; i < 4; ++i) {
      uint64_t v;
      std::memcpy(&v, seed + 8 * i, 8);
      if (w[i].load(std::memory_order_relaxed) != v) return false;
    }
    return true;
  }
};

seed_slot main_seedhash, secondary_seedhash;
// The seed a re-seed thread is keying the main cache with, set under both main write
// locks: a hash under that seed waits for it rather than key the secondary cache too.
seed_slot main_seed_being_keyed;
std::atomic<randomx_cache *> main_cache{nullptr}, secondary_cache{nullptr};
// With keying on first use, the main seed asked for and not keyed yet, and the dataset
// threads it was asked with. Its lock comes before the main locks and is held while the
// hash that found the seed keys the cache, so other hashes under it wait for that.
std::atomic<bool> key_main_on_first_use{false};
std::mutex pending_main_lock;
seed_slot pending_main_seed;
size_t pending_main_threads = 0;
std::atomic<randomx_dataset *> main_dataset{nullptr};
std::shared_mutex main_cache_lock, main_dataset_lock, secondary_cache_lock;

std::atomic<long long> epoch_blocks{-1}, epoch_lag{-1};
std::atomic<int> enabled_flags{-1}, disabled_mask{-1};
std::atomic<bool> once_light_lp{false}, once_full_lp{false}, once_dataset_masked{false}, once_dataset_off{false};

// Large pages come from a reserve the system either has or has not: a kind of allocation
// refused them once is made without them from then on, saving a failing try each time.
enum large_page_use { LP_CACHE, LP_DATASET, LP_LIGHT_VM, LP_FULL_VM, LP_USES };
std::atomic<bool> large_pages_refused[LP_USES] = {};

// VMs parked by threads that stopped hashing, keyed by the flags they were asked with
// (large pages aside). A light VM is rebound to its cache on every use and a full VM
// reads the one dataset, so any parked VM of the right flags serves any thread. Never
// freed, like the caches.
struct parked_vm {
  randomx_vm *vm;
  int flags;
};
struct vm_shelf {
  std::mutex lock;
  std::vector<parked_vm> vms;
  const size_t capacity = std::max<size_t>(4, 2 * size_t(std::thread::hardware_concurrency()));
};
vm_shelf &shelf()
{
  static vm_shelf *s = new vm_shelf;
  return *s;
}

randomx_vm *take_parked_vm(int flags)
{
  vm_shelf &s = shelf();
  std::lock_guard<std::mutex> l(s.lock);
  for (size_t i = s.vms.size(); i-- > 0;)
    if (s.vms[i].flags == flags) {
      randomx_vm *vm = s.vms[i].vm;
      s.vms.erase(s.vms.begin() + std::ptrdiff_t(i));
      return vm;
    }
  return nullptr;
}

void park_vm(randomx_vm *vm, int flags)
{
  vm_shelf &s = shelf();
  {
    std::lock_guard<std::mutex> l(s.lock);
    if (s.vms.size() < s.capacity) {
      try {
        s.vms.push_back(parked_vm{vm, flags});
        return;
      } catch (const std::bad_alloc &) {
      }
    }
  }
  randomx_destroy_vm(vm);
}

struct thread_vms {
  randomx_vm *main_vm_full = nullptr;
  randomx_vm *main_vm_light = nullptr;
  randomx_vm *secondary_vm_light = nullptr;
  // The flags each VM was asked with, its key on the shelf.
  int main_full_flags = 0, main_light_flags = 0, secondary_light_flags = 0;
  uint32_t miner_thread = 0;

  void release()
  {
    struct slot {
      randomx_vm **vm;
      int flags;
    };
    for (slot s : {slot{&main_vm_full, main_full_flags}, slot{&main_vm_light, main_light_flags},
                   slot{&secondary_vm_light, secondary_light_flags}})
      if (*s.vm) {
        park_vm(*s.vm, s.flags);
        *s.vm = nullptr;
      }
  }
  // A thread that ends without rx_slow_hash_free_state still gives its VMs back.
  ~thread_vms() { release(); }
};

thread_local thread_vms tvm;

bool first_time(std::atomic<bool> &flag) { return !flag.exchange(true); }

std::string seed_hex(const char *seed)
{
  static const char HEX[] = "0123456789abcdef";
  std::string s;
  s.reserve(64);
  for (int i = 0; i < 32; ++i) {
    const unsigned char c = static_cast<unsigned char>(seed[i]);
    s += HEX[c >> 4];
    s += HEX[c & 15];
  }
  return s;
}

uint64_t get_lag()
{
  long long v = epoch_lag.load(std::memory_order_relaxed);
  if (v < 0) {
    v = static_cast<long long>(crypto::detail::rx_parse_epoch_lag(std::getenv("SEEDHASH_EPOCH_LAG")));
    epoch_lag.store(v, std::memory_order_relaxed);
  }
  return static_cast<uint64_t>(v);
}

uint64_t get_epoch_blocks()
{
  long long v = epoch_blocks.load(std::memory_order_relaxed);
  if (v < 0) {
    v = static_cast<long long>(crypto::detail::rx_parse_epoch_blocks(std::getenv("SEEDHASH_EPOCH_BLOCKS")));
    epoch_blocks.store(v, std::memory_order_relaxed);
  }
  return static_cast<uint64_t>(v);
}

int get_mask()
{
  int v = disabled_mask.load(std::memory_order_relaxed);
  if (v < 0) {
    v = crypto::detail::rx_parse_umask(std::getenv("PELLAR_RANDOMX_UMASK"));
    disabled_mask.store(v, std::memory_order_relaxed);
  }
  return v;
}

int get_flags()
{
  int v = enabled_flags.load(std::memory_order_relaxed);
  if (v < 0) {
    // The library asks the processor itself; the process's ceiling still holds.
    v = crypto::detail::rx_flags_within(static_cast<int>(randomx_get_flags()), cpu_features_here());
    enabled_flags.store(v, std::memory_order_relaxed);
  }
  return v;
}

// Enabled flags minus the mask.
int effective_flags() { return get_flags() & ~get_mask(); }

inline randomx_flags rf(int f) { return static_cast<randomx_flags>(f & ~get_mask()); }

// Whether the system keeps huge pages at all, a pool or room to add to it. Without either
// every try with large pages fails, and librandomx leaks a record on each failed cache
// try (a leak report at exit that costs the process more than the try). Where the
// settings cannot be read, the tries go ahead.
bool system_has_huge_pages()
{
  static const bool has = [] {
    for (const char *path : {"/proc/sys/vm/nr_hugepages", "/proc/sys/vm/nr_overcommit_hugepages"}) {
      std::FILE *f = std::fopen(path, "r");
      if (!f) return true;
      unsigned long pages = 0;
      const bool read = std::fscanf(f, "%lu", &pages) == 1;
      std::fclose(f);
      if (!read || pages > 0) return true;
    }
    return false;
  }();
  return has;
}

// Whether a try with large pages can give anything the plain try would not.
bool large_pages_worth_trying(large_page_use use)
{
  return !(get_mask() & FLAG_LARGE_PAGES) && !large_pages_refused[use].load(std::memory_order_relaxed) &&
         system_has_huge_pages();
}

// make(flags plus large pages) unless that use was refused them, then make(flags); the
// message is logged when the large pages are refused (once only with a once flag).
template <typename Make>
auto large_pages_first(large_page_use use, int flags, Make make, const char *refused, std::atomic<bool> *once = nullptr)
{
  decltype(make(rf(flags))) made = nullptr;
  if (large_pages_worth_trying(use)) {
    made = make(rf(flags | FLAG_LARGE_PAGES));
    if (!made) {
      if (!once || first_time(*once)) LOG_DEBUG_CAT(RX_CAT, refused);
      large_pages_refused[use].store(true, std::memory_order_relaxed);
    }
  }
  return made ? made : make(rf(flags));
}

bool rx_alloc_cache(int flags, std::atomic<randomx_cache *> &slot)
{
  if (slot.load(std::memory_order_acquire)) return true;
  randomx_cache *c = large_pages_first(LP_CACHE, flags, randomx_alloc_cache,
                                       "Couldn't allocate RandomX cache using large pages");
  if (!c) {
    LOG_ERROR_CAT(RX_CAT, "Couldn't allocate RandomX cache");
    return false;
  }
  slot.store(c, std::memory_order_release);
  return true;
}

bool rx_init_light_vm(int flags, randomx_vm *&vm, int &vm_flags, randomx_cache *cache)
{
  if (vm) {
    randomx_vm_set_cache(vm, cache);
    return true;
  }
  if ((flags & FLAG_JIT) && tvm.miner_thread == 0) flags |= FLAG_SECURE;
  flags &= ~FLAG_FULL_MEM;
  flags = rf(flags);
  vm = take_parked_vm(flags);
  if (vm) {
    vm_flags = flags;
    randomx_vm_set_cache(vm, cache);
    return true;
  }
  vm = large_pages_first(
      LP_LIGHT_VM, flags, [cache](randomx_flags f) { return randomx_create_vm(f, cache, nullptr); },
      "Couldn't allocate RandomX light VM using large pages (will print only once)", &once_light_lp);
  if (!vm) {
    LOG_ERROR_CAT(RX_CAT, "Couldn't allocate RandomX light VM");
    return false;
  }
  vm_flags = flags;
  return true;
}

void rx_seedthread(randomx_dataset *ds, randomx_cache *cache, unsigned long start, unsigned long count)
{
  randomx_init_dataset(ds, cache, start, count);
}

// REQUIRES: main_dataset exists, main_dataset_lock held for writing, main cache keyed.
void rx_init_dataset(size_t max_threads)
{
  const size_t workers = max_threads < 4 ? 1 : max_threads - 2;
  const unsigned long n = randomx_dataset_item_count();
  const unsigned long per = n / workers;
  randomx_dataset *ds = main_dataset.load(std::memory_order_acquire);
  std::shared_lock<std::shared_mutex> cache_read(main_cache_lock);
  randomx_cache *cache = main_cache.load(std::memory_order_acquire);
  std::vector<std::thread> threads;
  try {
    threads.reserve(workers - 1);
  } catch (const std::bad_alloc &) {
  }
  for (size_t i = 0; i + 1 < workers; ++i) {
    try {
      threads.emplace_back(rx_seedthread, ds, cache, i * per, per);
    } catch (const std::exception &) {
      // No thread for this range: fill it here rather than leave it empty.
      LOG_WARNING_CAT(RX_CAT, "Couldn't start RandomX seed thread");
      rx_seedthread(ds, cache, i * per, per);
    }
  }
  rx_seedthread(ds, cache, (workers - 1) * per, n - (workers - 1) * per);
  for (auto &t : threads) t.join();
  LOG_INFO_CAT(RX_CAT, "RandomX dataset initialized");
}

// REQUIRES: main_dataset_lock held for writing.
void rx_alloc_dataset(int flags)
{
  randomx_dataset *ds = large_pages_first(LP_DATASET, flags, randomx_alloc_dataset,
                                          "Couldn't allocate RandomX dataset using large pages");
  if (!ds) {
    LOG_ERROR_CAT(RX_CAT, "Couldn't allocate RandomX dataset");
    return;
  }
  main_dataset.store(ds, std::memory_order_release);
}

struct reseed_record {
  char seed[32];
  size_t max_threads;
  // Read by the thread that sets the seed: the keying thread must not read the environment,
  // which another thread of the process may be changing meanwhile.
  bool full_mem_asked;
};

std::unique_ptr<reseed_record> new_reseed_record(const char *seedhash, size_t max_threads)
{
  std::unique_ptr<reseed_record> rec(new (std::nothrow) reseed_record);
  if (!rec) return rec;
  std::memcpy(rec->seed, seedhash, 32);
  rec->max_threads = max_threads;
  rec->full_mem_asked = std::getenv("PELLAR_RANDOMX_FULL_MEM") != nullptr;
  (void)get_mask();
  return rec;
}

void rx_set_main_seedhash_thread(std::unique_ptr<reseed_record> rec)
{
  std::unique_lock<std::shared_mutex> ds_lock(main_dataset_lock);
  std::unique_lock<std::shared_mutex> cache_lock(main_cache_lock);
  if (main_seedhash.equals(rec->seed)) return;
  main_seed_being_keyed.store(rec->seed);

  const int flags = effective_flags();
  // The cache first: without it the old seed stays in force and hashes under the new
  // one take the secondary path.
  if (!rx_alloc_cache(flags, main_cache)) {
    main_seed_being_keyed.set.store(0, std::memory_order_release);
    return;
  }

  if (!main_dataset.load(std::memory_order_acquire)) {
    if (get_mask() & FLAG_FULL_MEM) {
      if (first_time(once_dataset_masked))
        LOG_INFO_CAT(RX_CAT, "RandomX dataset is disabled by PELLAR_RANDOMX_UMASK environment variable.");
    } else if (rec->full_mem_asked) {
      rx_alloc_dataset(flags);
    } else if (first_time(once_dataset_off)) {
      LOG_INFO_CAT(RX_CAT, "RandomX dataset is not enabled by default. Use PELLAR_RANDOMX_FULL_MEM environment variable to enable it.");
    }
  }

  LOG_INFO_CAT(RX_CAT, "RandomX new main seed hash is " << seed_hex(rec->seed));
  randomx_init_cache(main_cache.load(std::memory_order_acquire), rec->seed, 32);
  main_seedhash.store(rec->seed);
  LOG_INFO_CAT(RX_CAT, "RandomX main cache initialized");
  cache_lock.unlock();

  if (main_dataset.load(std::memory_order_acquire)) rx_init_dataset(rec->max_threads);
}

bool hash_secondary(int flags, const char *seedhash, const void *data, size_t length, char *result)
{
  if (!secondary_cache.load(std::memory_order_acquire)) {
    std::unique_lock<std::shared_mutex> w(secondary_cache_lock);
    if (!secondary_cache.load(std::memory_order_acquire)) {
      LOG_INFO_CAT(RX_CAT, "RandomX new secondary seed hash is " << seed_hex(seedhash));
      if (!rx_alloc_cache(flags, secondary_cache)) return false;
      randomx_init_cache(secondary_cache.load(std::memory_order_acquire), seedhash, 32);
      LOG_INFO_CAT(RX_CAT, "RandomX secondary cache updated");
      secondary_seedhash.store(seedhash);
    }
  }

  auto run = [&]() {
    if (!rx_init_light_vm(flags, tvm.secondary_vm_light, tvm.secondary_light_flags,
                          secondary_cache.load(std::memory_order_acquire)))
      return false;
    randomx_calculate_hash(tvm.secondary_vm_light, data, length, result);
    return true;
  };

  {
    std::shared_lock<std::shared_mutex> r(secondary_cache_lock);
    if (secondary_seedhash.equals(seedhash)) return run();
  }
  std::unique_lock<std::shared_mutex> w(secondary_cache_lock);
  if (!secondary_seedhash.equals(seedhash)) {
    LOG_INFO_CAT(RX_CAT, "RandomX new secondary seed hash is " << seed_hex(seedhash));
    randomx_init_cache(secondary_cache.load(std::memory_order_acquire), seedhash, 32);
    LOG_INFO_CAT(RX_CAT, "RandomX secondary cache updated");
    secondary_seedhash.store(seedhash);
  }
  return run();
}

// Keys the main cache with the seed noted for it, when that is still seedhash.
void key_pending_main_seed(const char *seedhash)
{
  std::lock_guard<std::mutex> l(pending_main_lock);
  if (!pending_main_seed.equals(seedhash)) return;
  std::unique_ptr<reseed_record> rec = new_reseed_record(seedhash, pending_main_threads);
  if (!rec) return; // the secondary cache serves the hash
  // Cleared once keyed: a hash arriving meanwhile waits on the lock, not keys the other cache.
  rx_set_main_seedhash_thread(std::move(rec));
  pending_main_seed.clear();
}

} // namespace

extern "C" {

uint64_t rx_seedheight(uint64_t height)
{
  return crypto::detail::rx_seedheight_with(height, get_epoch_blocks(), get_lag());
}

void rx_seedheights(uint64_t height, uint64_t *seed_height, uint64_t *next_height)
{
  *seed_height = rx_seedheight(height);
  *next_height = rx_seedheight(height + get_lag());
}

bool rx_set_main_seedhash(const char *seedhash, size_t max_dathreads)
{
  if (key_main_on_first_use.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> l(pending_main_lock);
    if (main_seedhash.equals(seedhash)) {
      pending_main_seed.clear();
    } else {
      pending_main_seed.store(seedhash);
      pending_main_threads = max_dathreads;
    }
    return true;
  }
  if (main_seedhash.equals(seedhash)) return true;
  std::unique_ptr<reseed_record> rec = new_reseed_record(seedhash, max_dathreads);
  if (!rec) {
    LOG_ERROR_CAT(RX_CAT, "Couldn't allocate RandomX mining threadinfo");
    return false;
  }
  try {
    std::thread(rx_set_main_seedhash_thread, std::move(rec)).detach();
  } catch (const std::exception &) {
    LOG_ERROR_CAT(RX_CAT, "Couldn't start RandomX seed thread");
    return false;
  }
  return true;
}

bool rx_slow_hash(const char *seedhash, const void *data, size_t length, char *result_hash)
{
  int flags = effective_flags();
  // The first hash under a noted main seed keys the main cache, unless the secondary
  // cache holds that seed already: keying both would repeat the work.
  if (pending_main_seed.equals(seedhash) && !main_seedhash.equals(seedhash) && !secondary_seedhash.equals(seedhash))
    key_pending_main_seed(seedhash);
  if (!main_seedhash.equals(seedhash) && main_seed_being_keyed.equals(seedhash) &&
      !secondary_seedhash.equals(seedhash)) {
    // The main cache is being keyed with this seed: the wait is shorter than keying the
    // secondary cache as well. The re-seed holds the cache lock until the seed is in force.
    std::shared_lock<std::shared_mutex> keyed(main_cache_lock);
  }
  if (main_seedhash.equals(seedhash)) {
    if (main_dataset.load(std::memory_order_acquire)) {
      std::shared_lock<std::shared_mutex> ds(main_dataset_lock, std::try_to_lock);
      if (ds.owns_lock()) {
        if (main_seedhash.equals(seedhash)) {
          if (tvm.main_vm_full) {
            randomx_calculate_hash(tvm.main_vm_full, data, length, result_hash);
            return true;
          }
          if (!(get_mask() & FLAG_FULL_MEM)) {
            int f = get_flags();
            if ((f & FLAG_JIT) && tvm.miner_thread == 0) f |= FLAG_SECURE;
            f = rf(f | FLAG_FULL_MEM);
            randomx_dataset *dset = main_dataset.load(std::memory_order_acquire);
            // The dataset is made once and never replaced: a parked full VM reads it already.
            randomx_vm *vm = take_parked_vm(f);
            if (!vm)
              vm = large_pages_first(
                  LP_FULL_VM, f, [dset](randomx_flags fl) { return randomx_create_vm(fl, nullptr, dset); },
                  "Couldn't allocate RandomX full VM using large pages (will print only once)", &once_full_lp);
            if (vm) {
              tvm.main_vm_full = vm;
              tvm.main_full_flags = f;
              randomx_calculate_hash(vm, data, length, result_hash);
              return true;
            }
            LOG_ERROR_CAT(RX_CAT, "Couldn't allocate RandomX full VM");
          }
        }
        // The secondary lock is never taken while a main lock is held.
        ds.unlock();
        return hash_secondary(flags, seedhash, data, length, result_hash);
      }
    }
    {
      std::shared_lock<std::shared_mutex> cl(main_cache_lock);
      if (main_seedhash.equals(seedhash)) {
        if (!rx_init_light_vm(flags, tvm.main_vm_light, tvm.main_light_flags, main_cache.load(std::memory_order_acquire)))
          return false;
        randomx_calculate_hash(tvm.main_vm_light, data, length, result_hash);
        return true;
      }
    }
  }
  return hash_secondary(flags, seedhash, data, length, result_hash);
}

bool rx_set_miner_thread(uint32_t value, size_t max_dathreads)
{
  tvm.miner_thread = value;
  std::unique_lock<std::shared_mutex> ds(main_dataset_lock);
  if (main_dataset.load(std::memory_order_acquire)) return true;
  const int flags = effective_flags();
  if (get_mask() & FLAG_FULL_MEM) {
    if (first_time(once_dataset_masked))
      LOG_INFO_CAT(RX_CAT, "RandomX dataset is disabled by PELLAR_RANDOMX_UMASK environment variable.");
    return true;
  }
  rx_alloc_dataset(flags);
  if (!main_dataset.load(std::memory_order_acquire)) return false;
  // Before any main seed there is no keyed cache to fill from; the first re-seed fills it.
  if (main_seedhash.set.load(std::memory_order_acquire)) rx_init_dataset(max_dathreads);
  return true;
}

uint32_t rx_get_miner_thread(void) { return tvm.miner_thread; }

void rx_key_main_seed_on_first_use(bool on)
{
  // A seed noted before this is switched off is still keyed by its first hash.
  key_main_on_first_use.store(on, std::memory_order_release);
}

void rx_slow_hash_allocate_state(void) {}

void rx_slow_hash_free_state(void) { tvm.release(); }

} // extern "C"

namespace crypto { namespace detail {

static bool parse_decimal_u32(const char *value, uint32_t &out)
{
  if (!value || !*value) return false;
  uint64_t v = 0;
  for (const char *p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + uint64_t(*p - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  out = uint32_t(v);
  return true;
}

static bool power_of_two_in(uint32_t v, uint32_t lo, uint32_t hi) { return v >= lo && v <= hi && (v & (v - 1)) == 0; }

uint64_t rx_parse_epoch_lag(const char *value)
{
  uint32_t v;
  return parse_decimal_u32(value, v) && power_of_two_in(v, 1, 64) ? v : 64;
}

uint64_t rx_parse_epoch_blocks(const char *value)
{
  uint32_t v;
  return parse_decimal_u32(value, v) && power_of_two_in(v, 2, 2048) ? v : 2048;
}

int rx_flags_within(int library_flags, unsigned features)
{
  int v = library_flags;
  if (!(features & CPU_FEATURE_AES))
    v &= ~RANDOMX_FLAG_HARD_AES;
  if (!(features & CPU_FEATURE_SSSE3))
    v &= ~RANDOMX_FLAG_ARGON2_SSSE3;
  if (!(features & CPU_FEATURE_AVX2))
    v &= ~RANDOMX_FLAG_ARGON2_AVX2;
  return v;
}

int rx_parse_umask(const char *value)
{
  if (!value) return 0;
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(value, &end, 0);
  if (end == value || errno == ERANGE || v < 0 || v > 2147483646L) return 0;
  return static_cast<int>(v);
}

uint64_t rx_seedheight_with(uint64_t height, uint64_t epoch_blocks, uint64_t lag)
{
  if (height <= epoch_blocks + lag) return 0;
  return (height - lag - 1) & ~(epoch_blocks - 1);
}

bool rx_main_seed_is(const char *seedhash) { return main_seedhash.equals(seedhash); }
bool rx_main_dataset_exists() { return main_dataset.load(std::memory_order_acquire) != nullptr; }

bool rx_main_dataset_ready()
{
  if (!rx_main_dataset_exists()) return false;
  std::shared_lock<std::shared_mutex> ds(main_dataset_lock, std::try_to_lock);
  return ds.owns_lock();
}

bool rx_thread_has_full_vm() { return tvm.main_vm_full != nullptr; }

size_t rx_parked_vm_count()
{
  vm_shelf &s = shelf();
  std::lock_guard<std::mutex> l(s.lock);
  return s.vms.size();
}

}} // namespace crypto::detail
