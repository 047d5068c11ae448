// Opens a chain store, which upgrades an older layout in place, and reports the outcome
// (store_upgrade_run.h); with a count n, killed right after the n-th commit of the upgrade.
#include <cstdio>
#include <cstdlib>

#include "store_upgrade_run.h"

int main(int argc, char** argv)
{
  if (argc != 2 && argc != 3)
  {
    std::fprintf(stderr, "usage: %s <store folder> [kill after n commits]\n", argv[0]);
    return 2;
  }
  return store_upgrade_run::open_and_report(argv[1], argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0);
}
