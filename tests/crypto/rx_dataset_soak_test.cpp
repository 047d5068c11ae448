// Hashing under the main seed while the dataset is being filled (2 GiB, minutes under
// a sanitizer): results equal the library's own and, once filled, the full VM's.
#include <gtest/gtest.h>
#include <randomx.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "crypto/rx-slow-hash.h"
#include "slow_hash_util.h"

using namespace slow_hash_test;

TEST(rx_dataset, hashing_during_fill_is_consistent)
{
  char seed[32] = {9, 8, 7, 6};
  const char data[] = "dataset race blob";
  char ref[32];
  {
    randomx_cache *c = randomx_alloc_cache(randomx_get_flags());
    ASSERT_NE(c, nullptr);
    randomx_init_cache(c, seed, 32);
    randomx_vm *vm = randomx_create_vm(randomx_get_flags(), c, nullptr);
    randomx_calculate_hash(vm, data, sizeof data, ref);
    randomx_destroy_vm(vm);
    randomx_release_cache(c);
  }
  ASSERT_TRUE(rx_set_main_seedhash(seed, std::thread::hardware_concurrency()));
  while (!crypto::detail::rx_main_seed_is(seed)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::atomic<int> during{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 2; ++t)
    ts.emplace_back([&] {
      for (int i = 0; i < 200 && !crypto::detail::rx_main_dataset_ready(); ++i) {
        char out[32];
        ASSERT_TRUE(rx_slow_hash(seed, data, sizeof data, out));
        ASSERT_EQ(hex(out, 32), hex(ref, 32));
        if (!crypto::detail::rx_main_dataset_ready()) ++during;
      }
      rx_slow_hash_free_state();
    });
  for (auto &t : ts) t.join();
  EXPECT_GT(during.load(), 0);
  while (!crypto::detail::rx_main_dataset_ready()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  char out[32];
  ASSERT_TRUE(rx_slow_hash(seed, data, sizeof data, out));
  EXPECT_TRUE(crypto::detail::rx_thread_has_full_vm());
  EXPECT_EQ(hex(out, 32), hex(ref, 32));
}
