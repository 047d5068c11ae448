// Prints the width of the compute pool this process gets by default.
#include <iostream>

#include "common/threadpool.h"

int main()
{
  std::cout << tools::threadpool::getInstanceForCompute().get_max_concurrency() << "\n";
  return 0;
}
