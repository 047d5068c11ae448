#include "orvik/sleep.h"

#include <chrono>
#include <thread>

namespace orvik {
namespace misc_utils {

bool sleep_no_w(long ms)
{
  using namespace std::chrono;
  const auto start = time_point_cast<microseconds>(system_clock::now());
  const auto until = start + milliseconds(ms < 0 ? 0 : ms);
  for (auto now = system_clock::now(); now < until; now = system_clock::now())
    std::this_thread::sleep_for(until - now);
  return true;
}

} // namespace misc_utils
} // namespace orvik
