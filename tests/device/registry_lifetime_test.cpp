// The registry from its first, concurrent, lookup to its release at exit. Its own
// process: releasing the registry ends every later lookup.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "device/device.hpp"

namespace {

TEST(device_registry_lifetime, first_lookups_race_to_one_registry_then_release)
{
  std::atomic<bool> go{false};
  std::vector<hw::device*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load())
        std::this_thread::yield();
      seen[i] = &hw::get_device(i % 2 ? "default" : "default:x");
    });
  go = true;
  for (auto& t : threads)
    t.join();
  for (auto* d : seen)
    EXPECT_EQ(d, seen[0]);
  EXPECT_EQ(seen[0]->get_name(), "default_core_device");

  hw::clear_device_registry();
  EXPECT_THROW(hw::get_device("default"), std::runtime_error);
  hw::clear_device_registry(); // the exit handler runs once more at exit
}

} // namespace
