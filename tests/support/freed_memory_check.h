// Reads every heap block as it is freed (global operator new/delete replaced by the
// library that holds this unit): a test tells how many freed blocks still held a
// secret while its code ran. Link only into binaries meant for it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace freed_memory_check {

struct result
{
  long freed = 0;   // blocks freed while fn ran
  long holding = 0; // of those, blocks that held one of the needles
};

// Runs fn and inspects every block freed meanwhile through operator delete.
result during(const std::vector<std::string>& needles, const std::function<void()>& fn);

} // namespace freed_memory_check
