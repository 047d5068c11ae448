// Two mutexes taken against their declared order.
#include "orvik/thread_annotations.h"

struct sample
{
  tools::checked_mutex<std::mutex> first ACQUIRED_BEFORE(second);
  tools::checked_mutex<std::mutex> second;
  void both()
  {
    tools::checked_lock_guard<std::mutex> b(second);
    tools::checked_lock_guard<std::mutex> a(first);
  }
};

int main() { sample().both(); }
