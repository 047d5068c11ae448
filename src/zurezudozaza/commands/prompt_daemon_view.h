// What the prompt shows of the daemon: whether it is there and whether the wallet has
// scanned up to its height, from the replies of the prompt's two questions. A question
// that runs out of time is no answer. The last real answer stands in for it while it is
// recent, and the questions after it wait only briefly for a while, so a slow node does
// not cost every prompt the full wait; a refused connection still answers within that.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "common/thread_annotations.h"

namespace zazorededa {

class prompt_daemon_view
{
public:
  using clock = std::chrono::steady_clock;

  // What one question got: a real yes or no, or none (the wait ran out, or the daemon
  // gave nothing to judge by).
  enum class reply
  {
    yes,
    no,
    none
  };

  // A question waits this long for the daemon...
  static constexpr std::chrono::milliseconds full_wait{5000};
  // ...or only this long, for full_wait_again after one ran out.
  static constexpr std::chrono::milliseconds short_wait{1000};
  static constexpr std::chrono::seconds full_wait_again{60};
  // How long a real answer stands in for replies that are none.
  static constexpr std::chrono::seconds answer_holds{180};

  // How long the next question may wait.
  std::chrono::milliseconds wait(clock::time_point now) EXCLUDES(m_lock);
  // The connection question's reply; whether the prompt takes the daemon as there. With
  // no recent answer, a daemon that says nothing is taken as not there.
  bool take_connection(reply got, clock::time_point now) EXCLUDES(m_lock);
  // Whether the sync question is worth asking: not after the connection question ran out
  // in the same prompt, as it would only wait again.
  bool sync_worth_asking() EXCLUDES(m_lock);
  // The sync question's reply (yes: scanned up to the daemon's height; no: behind it), none
  // when it was not asked; whether the prompt takes the wallet as synced. Only a real "behind"
  // says no.
  bool take_sync(reply got, clock::time_point now) EXCLUDES(m_lock);

private:
  struct answer
  {
    bool yes;
    clock::time_point at;
  };

  // A question that got none: the short waits begin, unless they are on already.
  void note_none(clock::time_point now) REQUIRES(m_lock);
  std::optional<bool> holding(const std::optional<answer>& last, clock::time_point now) const REQUIRES(m_lock);

  // The prompt may be drawn from the console's thread and the idle thread's event lines.
  tools::checked_mutex<std::mutex> m_lock;
  std::optional<answer> m_connection GUARDED_BY(m_lock);
  std::optional<answer> m_sync GUARDED_BY(m_lock);
  // When the short waits began; none while questions wait the full time.
  std::optional<clock::time_point> m_short_since GUARDED_BY(m_lock);
  bool m_connection_ran_out GUARDED_BY(m_lock) = false;
};

} // namespace zazorededa
