#include "common/chain_clock.h"

#include <chrono>

#include <boost/chrono/duration.hpp>
#include <boost/thread/thread.hpp>

namespace tools {

std::uint64_t system_chain_clock::wall_us()
{
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::uint64_t system_chain_clock::steady_ns()
{
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void system_chain_clock::sleep_ms(std::uint64_t ms)
{
  boost::this_thread::sleep_for(boost::chrono::milliseconds(ms));
}

std::shared_ptr<chain_clock> get_system_chain_clock()
{
  static const std::shared_ptr<chain_clock> clock = std::make_shared<system_chain_clock>();
  return clock;
}

} // namespace tools
