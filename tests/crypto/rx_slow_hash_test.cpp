// RandomX glue: seed heights and settings, hashes equal to the library's own, the
// secondary seed cache, the main seed with its re-seed thread, and VMs kept across
// seeds and threads.
#include <gtest/gtest.h>
#include <randomx.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "crypto/cpu_features.h"
#include "crypto/rx-slow-hash.h"
#include "slow_hash_util.h"

using namespace slow_hash_test;

namespace {

std::string direct_hash(const char seed[32], const void *data, std::size_t len)
{
  const randomx_flags f = randomx_get_flags();
  randomx_cache *c = randomx_alloc_cache(f);
  EXPECT_NE(c, nullptr);
  randomx_init_cache(c, seed, 32);
  randomx_vm *vm = randomx_create_vm(f, c, nullptr);
  char out[32];
  randomx_calculate_hash(vm, data, len, out);
  randomx_destroy_vm(vm);
  randomx_release_cache(c);
  return hex(out, 32);
}

std::string glue_hash(const char seed[32], const void *data, std::size_t len)
{
  char out[32];
  EXPECT_TRUE(rx_slow_hash(seed, data, len, out));
  return hex(out, 32);
}

// The library's own hashes of several inputs under one seed, each on a VM of its own.
std::vector<std::string> direct_hashes(const char seed[32], const std::vector<std::string> &inputs)
{
  const randomx_flags f = randomx_get_flags();
  randomx_cache *c = randomx_alloc_cache(f);
  EXPECT_NE(c, nullptr);
  randomx_init_cache(c, seed, 32);
  std::vector<std::string> out;
  for (const std::string &in : inputs) {
    randomx_vm *vm = randomx_create_vm(f, c, nullptr);
    char h[32];
    randomx_calculate_hash(vm, in.data(), in.size(), h);
    randomx_destroy_vm(vm);
    out.push_back(hex(h, 32));
  }
  randomx_release_cache(c);
  return out;
}

void wait_for_main_seed(const char seed[32])
{
  for (int i = 0; i < 6000 && !crypto::detail::rx_main_seed_is(seed); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(crypto::detail::rx_main_seed_is(seed));
}

} // namespace

TEST(rx_glue, seed_heights_with_defaults)
{
  // The suite runs without the tuning variables set.
  struct { std::uint64_t h, want; } cases[] = {{0, 0}, {1, 0}, {2112, 0}, {2113, 2048}, {4160, 2048}, {4161, 4096}, {6208, 4096}, {6209, 6144}};
  for (auto c : cases) EXPECT_EQ(rx_seedheight(c.h), c.want) << c.h;
  std::uint64_t a, b;
  rx_seedheights(2049, &a, &b);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 2048u); // the seed in force 64 blocks later
  rx_seedheights(2048, &a, &b);
  EXPECT_EQ(b, 0u);
}

TEST(rx_glue, settings_parsing)
{
  using namespace crypto::detail;
  EXPECT_EQ(rx_parse_epoch_lag("32"), 32u);
  for (const char *v : {"0", "48", "128", "abc", "", "-1"}) EXPECT_EQ(rx_parse_epoch_lag(v), 64u) << v;
  EXPECT_EQ(rx_parse_epoch_lag(nullptr), 64u);
  EXPECT_EQ(rx_parse_epoch_blocks("1024"), 1024u);
  for (const char *v : {"1", "1000", "4096", "x"}) EXPECT_EQ(rx_parse_epoch_blocks(v), 2048u) << v;
  EXPECT_EQ(rx_parse_umask("8"), 8);
  EXPECT_EQ(rx_parse_umask("0x8"), 8);
  EXPECT_EQ(rx_parse_umask("010"), 8);
  EXPECT_EQ(rx_parse_umask("8abc"), 8);
  for (const char *v : {"-1", "2147483647", "", "zz"}) EXPECT_EQ(rx_parse_umask(v), 0) << v;
  EXPECT_EQ(rx_parse_umask(nullptr), 0);
  EXPECT_EQ(rx_seedheight_with(1056, 1024, 32), 0u);
  EXPECT_EQ(rx_seedheight_with(1057, 1024, 32), 1024u);
  EXPECT_EQ(rx_seedheight_with(2080, 1024, 32), 1024u);
  EXPECT_EQ(rx_seedheight_with(2081, 1024, 32), 2048u);
}

// The flags the library finds keep only what the probe (under its ceiling) reports.
TEST(rx_glue, flags_within_the_processor_probe)
{
  const int all = RANDOMX_FLAG_HARD_AES | RANDOMX_FLAG_JIT | RANDOMX_FLAG_ARGON2_SSSE3 | RANDOMX_FLAG_ARGON2_AVX2;
  const struct
  {
    unsigned features;
    int want;
  } cases[] = {
    {CPU_FEATURE_ALL, all},
    {CPU_FEATURE_SSSE3 | CPU_FEATURE_AES | CPU_FEATURE_AVX2, all},
    {CPU_FEATURE_SSSE3 | CPU_FEATURE_AES, all & ~RANDOMX_FLAG_ARGON2_AVX2},
    {CPU_FEATURE_AVX2, RANDOMX_FLAG_JIT | RANDOMX_FLAG_ARGON2_AVX2},
    {0, RANDOMX_FLAG_JIT},
  };
  for (const auto &c : cases) EXPECT_EQ(crypto::detail::rx_flags_within(all, c.features), c.want) << c.features;
  // Never adds a flag the library did not find.
  EXPECT_EQ(crypto::detail::rx_flags_within(RANDOMX_FLAG_JIT, CPU_FEATURE_ALL), RANDOMX_FLAG_JIT);
}

TEST(rx_glue, secondary_seeds_equal_direct_hash)
{
  char s1[32] = {1}, s2[32] = {2};
  const char data[] = "block hashing blob";
  const std::string d1 = direct_hash(s1, data, sizeof data);
  EXPECT_EQ(glue_hash(s1, data, sizeof data), d1);
  EXPECT_EQ(glue_hash(s1, data, sizeof data), d1);
  EXPECT_EQ(glue_hash(s2, data, sizeof data), direct_hash(s2, data, sizeof data));
  EXPECT_EQ(glue_hash(s1, data, sizeof data), d1); // re-keyed back
  rx_slow_hash_free_state();
  rx_slow_hash_free_state();
}

TEST(rx_glue, main_seed_and_threads)
{
  char seed[32] = {7, 7, 7};
  const char data[] = "another blob";
  const std::string want = direct_hash(seed, data, sizeof data);
  ASSERT_TRUE(rx_set_main_seedhash(seed, 4));
  wait_for_main_seed(seed);
  EXPECT_EQ(glue_hash(seed, data, sizeof data), want);
  EXPECT_TRUE(rx_set_main_seedhash(seed, 4)); // same seed: nothing to do
  std::string got[3];
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&, i] {
      got[i] = glue_hash(seed, data, sizeof data);
      rx_slow_hash_free_state();
    });
  for (auto &t : ts) t.join();
  for (auto &g : got) EXPECT_EQ(g, want);
  EXPECT_EQ(rx_get_miner_thread(), 0u);
}

// One thread's VMs serve every hash it makes, through main seed switches and secondary
// re-keys, and once parked they serve another thread: each result equals a fresh VM's.
TEST(rx_glue, kept_vms_match_fresh_ones_across_seed_changes)
{
  const char main_a[32] = {21, 1}, main_b[32] = {21, 2}, other[32] = {22, 1};
  const std::vector<std::string> inputs = {"first blob", "second blob, longer than the first", "3"};
  const std::vector<std::string> want_main_a = direct_hashes(main_a, inputs), want_main_b = direct_hashes(main_b, inputs),
                                 want_other = direct_hashes(other, inputs);
  const auto glue_all = [&](const char seed[32]) {
    std::vector<std::string> got;
    for (const std::string &in : inputs) got.push_back(glue_hash(seed, in.data(), in.size()));
    return got;
  };

  ASSERT_TRUE(rx_set_main_seedhash(main_a, 2));
  wait_for_main_seed(main_a);
  EXPECT_EQ(glue_all(main_a), want_main_a);
  EXPECT_EQ(glue_all(other), want_other);
  // The main seed switches; the same thread's main VM now reads the re-keyed cache.
  ASSERT_TRUE(rx_set_main_seedhash(main_b, 2));
  // At once: the hash waits for the re-key under way or takes the secondary cache.
  EXPECT_EQ(glue_hash(main_b, inputs[0].data(), inputs[0].size()), want_main_b[0]);
  wait_for_main_seed(main_b);
  EXPECT_EQ(glue_all(main_b), want_main_b);
  // The old main seed is now an outside seed: the secondary cache is re-keyed under the kept VM.
  EXPECT_EQ(glue_all(main_a), want_main_a);
  EXPECT_EQ(glue_all(main_b), want_main_b);

  // Given back, the VMs are parked, and a new thread takes them instead of making its own.
  rx_slow_hash_free_state();
  const std::size_t parked = crypto::detail::rx_parked_vm_count();
  EXPECT_GE(parked, 2u);
  std::vector<std::string> got_main, got_other;
  std::size_t parked_while_hashing = 0;
  std::thread([&] {
    got_main = glue_all(main_b);
    got_other = glue_all(main_a);
    parked_while_hashing = crypto::detail::rx_parked_vm_count();
  }).join();
  EXPECT_EQ(got_main, want_main_b);
  EXPECT_EQ(got_other, want_main_a);
  EXPECT_EQ(parked_while_hashing, parked - 2);
  // The thread ended without free_state: its VMs came back all the same.
  EXPECT_EQ(crypto::detail::rx_parked_vm_count(), parked);
}

// Several threads hash at once under the main seed and an outside one, giving their
// VMs back and taking parked ones between rounds: every result is the library's.
TEST(rx_glue, threads_hashing_at_once_get_correct_results)
{
  const char main_seed[32] = {23, 1}, other_seed[32] = {23, 2};
  std::vector<std::string> inputs;
  for (int i = 0; i < 6; ++i) inputs.push_back("blob number " + std::to_string(i));
  const std::vector<std::string> want_main = direct_hashes(main_seed, inputs);
  const std::vector<std::string> want_other = direct_hashes(other_seed, inputs);
  ASSERT_TRUE(rx_set_main_seedhash(main_seed, 2));
  wait_for_main_seed(main_seed);

  constexpr int THREADS = 4, ROUNDS = 2;
  std::atomic<int> ready{0};
  std::vector<std::vector<std::string>> got_main(THREADS), got_other(THREADS);
  std::vector<std::thread> ts;
  for (int t = 0; t < THREADS; ++t)
    ts.emplace_back([&, t] {
      ++ready;
      while (ready.load() < THREADS) std::this_thread::yield();
      for (int r = 0; r < ROUNDS; ++r) {
        // Each thread starts at its own input, so different inputs run at the same time.
        for (std::size_t k = 0; k < inputs.size(); ++k) {
          const std::size_t i = (k + std::size_t(t)) % inputs.size();
          const std::string &in = inputs[i];
          got_main[t].push_back(std::to_string(i) + " " + glue_hash(main_seed, in.data(), in.size()));
          got_other[t].push_back(std::to_string(i) + " " + glue_hash(other_seed, in.data(), in.size()));
        }
        if (t % 2 == 0) rx_slow_hash_free_state();
      }
    });
  for (auto &t : ts) t.join();
  for (int t = 0; t < THREADS; ++t) {
    ASSERT_EQ(got_main[t].size(), inputs.size() * ROUNDS);
    for (std::size_t n = 0; n < got_main[t].size(); ++n) {
      const std::size_t i = (n % inputs.size() + std::size_t(t)) % inputs.size();
      EXPECT_EQ(got_main[t][n], std::to_string(i) + " " + want_main[i]) << t << " " << n;
      EXPECT_EQ(got_other[t][n], std::to_string(i) + " " + want_other[i]) << t << " " << n;
    }
  }
}

TEST(rx_glue, free_state_without_hashing)
{
  std::thread([] { rx_slow_hash_free_state(); }).join();
}

// Without memory for a cache the hash reports failure instead of ending the process.
// Under AddressSanitizer the address-space limit cannot bite (the shadow is reserved
// up front); its ctest entry caps allocations through ASAN_OPTIONS instead.
TEST(rx_glue, cache_allocation_failure_is_reported)
{
#if defined(TAVREL_ADDRESS_SANITIZER_RUNTIME)
  const char *asan = std::getenv("ASAN_OPTIONS");
  ASSERT_TRUE(asan && std::strstr(asan, "max_allocation_size_mb"))
    << "allocations are not capped: run through test_crypto_rx_alloc_failure, which sets ASAN_OPTIONS";
#endif
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
    rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(3);
    char seed[32] = {42, 1}, out[32] = {0};
    const bool ok = rx_slow_hash(seed, "x", 1, out);
    _exit(ok ? 1 : (out[0] == 0 ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Run with PELLAR_RANDOMX_UMASK=4 (its own ctest entry): no dataset for miners, and
// hashes under the main seed on the main light VM.
TEST(rx_glue, masked_dataset)
{
  ASSERT_TRUE(crypto::detail::rx_parse_umask(std::getenv("PELLAR_RANDOMX_UMASK")) & 4)
    << "PELLAR_RANDOMX_UMASK lacks 4: run through test_crypto_rx_masked";
  char seed[32] = {5, 4, 3};
  const char data[] = "masked";
  ASSERT_TRUE(rx_set_main_seedhash(seed, 2));
  wait_for_main_seed(seed);
  EXPECT_TRUE(rx_set_miner_thread(1, 2));
  EXPECT_EQ(rx_get_miner_thread(), 1u);
  EXPECT_FALSE(crypto::detail::rx_main_dataset_exists());
  EXPECT_EQ(glue_hash(seed, data, sizeof data), direct_hash(seed, data, sizeof data));
  EXPECT_FALSE(crypto::detail::rx_thread_has_full_vm());
  rx_slow_hash_free_state();
}

// Keying on first use: the main seed is only noted until a hash under it keys the cache
// in the hashing thread; a seed the secondary cache holds is hashed there instead.
TEST(rx_glue, main_seed_keyed_by_its_first_hash)
{
  const char noted[32] = {31, 1}, held[32] = {31, 2}, shared[32] = {31, 3};
  const char data[] = "first use";
  const std::string want_noted = direct_hash(noted, data, sizeof data);
  const std::string want_held = direct_hash(held, data, sizeof data);
  const std::string want_shared = direct_hash(shared, data, sizeof data);
  rx_key_main_seed_on_first_use(true);

  ASSERT_TRUE(rx_set_main_seedhash(noted, 2));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(crypto::detail::rx_main_seed_is(noted));
  EXPECT_EQ(glue_hash(noted, data, sizeof data), want_noted);
  EXPECT_TRUE(crypto::detail::rx_main_seed_is(noted));

  EXPECT_EQ(glue_hash(held, data, sizeof data), want_held); // keys the secondary cache
  ASSERT_TRUE(rx_set_main_seedhash(held, 2));
  EXPECT_EQ(glue_hash(held, data, sizeof data), want_held);
  EXPECT_TRUE(crypto::detail::rx_main_seed_is(noted));
  // Noting the seed in force again forgets the other one.
  ASSERT_TRUE(rx_set_main_seedhash(noted, 2));
  EXPECT_EQ(glue_hash(noted, data, sizeof data), want_noted);
  EXPECT_EQ(glue_hash(held, data, sizeof data), want_held);
  EXPECT_TRUE(crypto::detail::rx_main_seed_is(noted));

  // Threads hashing at once under a newly noted seed: one keys, every result is right.
  ASSERT_TRUE(rx_set_main_seedhash(shared, 2));
  std::string got[3];
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&, i] {
      got[i] = glue_hash(shared, data, sizeof data);
      rx_slow_hash_free_state();
    });
  for (auto &t : ts) t.join();
  for (auto &g : got) EXPECT_EQ(g, want_shared);
  EXPECT_TRUE(crypto::detail::rx_main_seed_is(shared));

  rx_key_main_seed_on_first_use(false);
  rx_slow_hash_free_state();
}
