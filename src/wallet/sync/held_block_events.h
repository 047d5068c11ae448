// Events of a block under processing (receipts, spends, the notification command), held
// until the block is kept: a block undone midway must not have told anyone, and its retry
// then tells each event once.
#pragma once

#include <functional>
#include <vector>

namespace tools
{
namespace held_block_events
{
// While a hold is open on this thread, raise() keeps events in it; otherwise it runs them.
class hold
{
public:
  hold();
  ~hold();
  hold(const hold&) = delete;
  hold& operator=(const hold&) = delete;
  // Closes the hold and runs its events in order. One that throws does not silence the
  // others; the first exception is rethrown once all have run.
  void release();
  // Closes the hold and forgets its events.
  void drop();

private:
  std::vector<std::function<void()>> m_events;
  bool m_open = true;
};

void raise(std::function<void()> event);
} // namespace held_block_events
} // namespace tools
