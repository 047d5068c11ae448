// Every form the annotated units use, used as the annotations say.
#include <condition_variable>

#include "orvik/thread_annotations.h"

struct sample
{
  tools::checked_mutex<std::mutex> first ACQUIRED_BEFORE(second);
  tools::checked_mutex<std::mutex> second;
  int counter GUARDED_BY(first) = 0;
  std::condition_variable wakeup;

  void bump_locked() REQUIRES(first) { ++counter; }
  void bump()
  {
    tools::checked_lock_guard<std::mutex> l(first);
    bump_locked();
  }
  void both()
  {
    tools::checked_lock_guard<std::mutex> a(first);
    tools::checked_lock_guard<std::mutex> b(second);
    ++counter;
  }
  void wait_positive()
  {
    tools::checked_unique_lock<std::mutex> l(first);
    while (counter <= 0)
      wakeup.wait(l.for_wait());
    l.unlock();
  }
};

int main()
{
  sample s;
  s.bump();
  s.both();
  s.wait_positive();
}
