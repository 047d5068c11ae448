// The one time source of the chain side: refresh windows, idle timers, rate
// windows, the miner's timers and its sleeps all read it, so a test can put its
// own clock in their place.
#pragma once

#include <cstdint>
#include <memory>

namespace tools {

class chain_clock
{
public:
  virtual ~chain_clock() = default;
  // Microseconds since 1970-01-01 UTC.
  virtual std::uint64_t wall_us() = 0;
  // Nanoseconds of a clock that never goes back; its origin is arbitrary.
  virtual std::uint64_t steady_ns() = 0;
  // Blocks the calling thread for ms milliseconds. An interruption point of
  // boost threads: an interrupted sleeper leaves with boost::thread_interrupted.
  virtual void sleep_ms(std::uint64_t ms) = 0;

  std::uint64_t wall_seconds() { return wall_us() / 1000000; }
  std::uint64_t steady_ms() { return steady_ns() / 1000000; }
};

// The real clocks of the system.
class system_chain_clock : public chain_clock
{
public:
  std::uint64_t wall_us() override;
  std::uint64_t steady_ns() override;
  void sleep_ms(std::uint64_t ms) override;
};

// A shared instance of the system clock, the default of every chain-side user.
std::shared_ptr<chain_clock> get_system_chain_clock();

} // namespace tools
