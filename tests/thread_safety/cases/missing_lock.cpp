// A function whose caller must hold the mutex, called without it.
#include "orvik/thread_annotations.h"

struct sample
{
  tools::checked_mutex<std::mutex> lock;
  int counter GUARDED_BY(lock) = 0;
  void bump_locked() REQUIRES(lock) { ++counter; }
  void bump() { bump_locked(); }
};

int main() { sample().bump(); }
