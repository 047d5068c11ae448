// What the prompt shows of the daemon from the replies of its two questions, on a clock of
// its own: real answers, refusals, questions that ran out of time with and without an
// earlier answer, answers too old to stand in, and how long the questions after one that
// ran out may wait.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zurezudozaza/commands/prompt_daemon_view.h"

namespace {

using zazorededa::prompt_daemon_view;
using reply = prompt_daemon_view::reply;
using clock_type = prompt_daemon_view::clock;

const std::string fine = "";
const std::string no_daemon = " (no daemon)";
const std::string out_of_sync = " (out of sync)";

// The two questions as the shell's prompt asks them: the sync question only while the
// daemon is taken as there, and not asked when the view says it is not worth it.
struct asked
{
  std::string tag;
  bool sync_asked;
};

asked draw(prompt_daemon_view& view, reply connection, reply sync, clock_type::time_point now)
{
  if (!view.take_connection(connection, now))
    return {no_daemon, false};
  const bool ask = view.sync_worth_asking();
  return {view.take_sync(ask ? sync : reply::none, now) ? fine : out_of_sync, ask};
}

struct step
{
  reply connection;
  reply sync;
};

struct row
{
  const char* what;
  std::optional<step> earlier; // a prompt drawn `age` before the one under test
  std::chrono::seconds age;
  step now;
  std::string tag;
  bool sync_asked;
  std::chrono::milliseconds next_wait;
};

TEST(prompt_daemon_view, shows_what_the_daemon_last_said)
{
  using std::chrono::seconds;
  const auto full = prompt_daemon_view::full_wait;
  const auto brief = prompt_daemon_view::short_wait;
  const auto stale = seconds(prompt_daemon_view::answer_holds) + seconds(1);
  const step synced{reply::yes, reply::yes};
  const step behind{reply::yes, reply::no};
  const step refused{reply::no, reply::none};
  const step silent{reply::none, reply::none};
  const step silent_height{reply::yes, reply::none};
  const std::vector<row> rows = {
    {"answered, synced", std::nullopt, seconds(0), synced, fine, true, full},
    {"answered, behind", std::nullopt, seconds(0), behind, out_of_sync, true, full},
    {"refused", std::nullopt, seconds(0), refused, no_daemon, false, full},
    {"refused, though it answered before", synced, seconds(10), refused, no_daemon, false, full},
    {"behind now, synced before", synced, seconds(10), behind, out_of_sync, true, full},
    {"connection ran out, answered before", synced, seconds(10), silent, fine, false, brief},
    {"connection ran out, behind before", behind, seconds(10), silent, out_of_sync, false, brief},
    {"connection ran out, refused before", refused, seconds(10), silent, no_daemon, false, brief},
    {"connection ran out, nothing before", std::nullopt, seconds(0), silent, no_daemon, false, brief},
    {"connection ran out, answer too old", synced, stale, silent, no_daemon, false, brief},
    {"connection ran out, answer just held", synced, seconds(prompt_daemon_view::answer_holds), silent, fine, false,
     brief},
    {"height ran out, synced before", synced, seconds(10), silent_height, fine, true, brief},
    {"height ran out, behind before", behind, seconds(10), silent_height, out_of_sync, true, brief},
    {"height ran out, nothing before", std::nullopt, seconds(0), silent_height, fine, true, brief},
    {"height ran out, behind too long ago", behind, stale, silent_height, fine, true, brief},
    {"synced after both ran out", silent, seconds(10), synced, fine, true, full},
    {"refused after both ran out", silent, seconds(10), refused, no_daemon, false, full},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    prompt_daemon_view view;
    const clock_type::time_point start{};
    if (r.earlier)
      draw(view, r.earlier->connection, r.earlier->sync, start);
    const clock_type::time_point now = start + r.age;
    const asked got = draw(view, r.now.connection, r.now.sync, now);
    EXPECT_EQ(got.tag, r.tag);
    EXPECT_EQ(got.sync_asked, r.sync_asked);
    EXPECT_EQ(view.wait(now).count(), r.next_wait.count());
  }
}

TEST(prompt_daemon_view, waits_short_after_a_question_ran_out)
{
  using std::chrono::seconds;
  const auto full = prompt_daemon_view::full_wait;
  const auto brief = prompt_daemon_view::short_wait;
  const seconds again = prompt_daemon_view::full_wait_again;
  ASSERT_LT(brief, full);
  prompt_daemon_view view;
  const clock_type::time_point start{};
  EXPECT_EQ(view.wait(start).count(), full.count());
  draw(view, reply::yes, reply::yes, start);
  EXPECT_EQ(view.wait(start).count(), full.count());

  // One that runs out its full wait: the next ones wait briefly, and those that run out
  // too do not put the full wait off.
  const clock_type::time_point first = start + seconds(5);
  draw(view, reply::none, reply::none, first);
  for (const seconds later : {seconds(1), seconds(20), again - seconds(1)})
  {
    EXPECT_EQ(view.wait(first + later).count(), brief.count());
    EXPECT_EQ(draw(view, reply::none, reply::none, first + later).tag, fine);
  }
  // Then one gets the full wait again, and the brief ones start over after it ran out.
  const clock_type::time_point second = first + again;
  EXPECT_EQ(view.wait(second).count(), full.count());
  draw(view, reply::yes, reply::none, second);
  EXPECT_EQ(view.wait(second + seconds(1)).count(), brief.count());
  EXPECT_EQ(view.wait(second + again - seconds(1)).count(), brief.count());
  // A real answer ends them.
  draw(view, reply::yes, reply::yes, second + seconds(2));
  EXPECT_EQ(view.wait(second + seconds(2)).count(), full.count());
}

TEST(prompt_daemon_view, real_answers_renew_what_stands_in)
{
  using std::chrono::seconds;
  const seconds holds = prompt_daemon_view::answer_holds;
  prompt_daemon_view view;
  const clock_type::time_point start{};
  draw(view, reply::yes, reply::no, start);
  // The connection answers again later (its height from the cache too): both answers are
  // the later ones from then on.
  draw(view, reply::yes, reply::yes, start + holds);
  EXPECT_EQ(draw(view, reply::none, reply::none, start + holds + holds).tag, fine);
  EXPECT_EQ(draw(view, reply::none, reply::none, start + holds + holds + seconds(1)).tag, no_daemon);
}

} // namespace
