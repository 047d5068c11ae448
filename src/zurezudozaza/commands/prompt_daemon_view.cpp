#include "zurezudozaza/commands/prompt_daemon_view.h"

namespace zazorededa {

std::chrono::milliseconds prompt_daemon_view::wait(clock::time_point now)
{
  const tools::checked_lock_guard<std::mutex> lock(m_lock);
  if (m_short_since && now - *m_short_since < full_wait_again)
    return short_wait;
  return full_wait;
}

void prompt_daemon_view::note_none(clock::time_point now)
{
  if (!m_short_since || now - *m_short_since >= full_wait_again)
    m_short_since = now;
}

std::optional<bool> prompt_daemon_view::holding(const std::optional<answer>& last, clock::time_point now) const
{
  if (last && now - last->at <= answer_holds)
    return last->yes;
  return std::nullopt;
}

bool prompt_daemon_view::take_connection(reply got, clock::time_point now)
{
  const tools::checked_lock_guard<std::mutex> lock(m_lock);
  m_connection_ran_out = got == reply::none;
  if (got == reply::none)
  {
    note_none(now);
    return holding(m_connection, now).value_or(false);
  }
  m_connection = answer{got == reply::yes, now};
  m_short_since.reset();
  return got == reply::yes;
}

bool prompt_daemon_view::sync_worth_asking()
{
  const tools::checked_lock_guard<std::mutex> lock(m_lock);
  return !m_connection_ran_out;
}

bool prompt_daemon_view::take_sync(reply got, clock::time_point now)
{
  const tools::checked_lock_guard<std::mutex> lock(m_lock);
  if (got == reply::none)
  {
    if (!m_connection_ran_out)
      note_none(now);
    return holding(m_sync, now).value_or(true);
  }
  m_sync = answer{got == reply::yes, now};
  m_short_since.reset();
  return got == reply::yes;
}

} // namespace zazorededa
