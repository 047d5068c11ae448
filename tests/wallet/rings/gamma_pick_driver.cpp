// Writes picks of the default gamma picker over a synthetic chain for the Python model to
// judge: 600,000 blocks, 10 RingCT outputs per block before the last year, 1 after.
//
//   gamma_pick_driver <picks> <output file>
//
// One picked index per line; draws the picker calls bad are drawn again, as ring member
// selection does, and counted on the last line as "bad <n>".
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <vector>

#include "wallet/rings/gamma_picker.h"

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: gamma_pick_driver <picks> <output file>\n";
    return 2;
  }
  const std::uint64_t wanted = std::strtoull(argv[1], nullptr, 10);
  constexpr std::size_t blocks = 600000;
  constexpr std::size_t year = 525600;
  std::vector<std::uint64_t> offsets(blocks);
  std::uint64_t total = 0;
  for (std::size_t b = 0; b < blocks; ++b)
  {
    total += b < blocks - year ? 10 : 1;
    offsets[b] = total;
  }

  tools::gamma_picker picker(offsets);
  std::ofstream out(argv[2]);
  std::uint64_t bad = 0;
  for (std::uint64_t n = 0; n < wanted;)
  {
    const std::uint64_t pick = picker.pick();
    if (pick == std::numeric_limits<std::uint64_t>::max())
    {
      ++bad;
      continue;
    }
    out << pick << '\n';
    ++n;
  }
  out << "bad " << bad << '\n';
  out.close();
  return out ? 0 : 1;
}
