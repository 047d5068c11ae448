// A guarded member written without its mutex.
#include "orvik/thread_annotations.h"

struct sample
{
  tools::checked_mutex<std::mutex> lock;
  int counter GUARDED_BY(lock) = 0;
  void bump() { ++counter; }
};

int main() { sample().bump(); }
