// Opens a chain store, which upgrades an older layout in place, and reports the outcome:
// exit 0 and "open <height>" when the store opened, 4 when it stayed closed, 5 on an error.
// With a count n, the process kills itself with SIGKILL right after the n-th commit the
// upgrade makes, as a crash or power loss would.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "blockchain_db/lmdb/db_lmdb.h"

using namespace zazorededa;

namespace {
unsigned long long g_commits_left = 0;
void count_commit()
{
  if (g_commits_left && --g_commits_left == 0)
    ::raise(SIGKILL);
}
} // namespace

int main(int argc, char** argv)
{
  if (argc != 2 && argc != 3)
  {
    std::fprintf(stderr, "usage: %s <store folder> [kill after n commits]\n", argv[0]);
    return 2;
  }
  if (argc == 3)
  {
    g_commits_left = std::strtoull(argv[2], nullptr, 10);
    DeradizeraRADI::s_migration_commit_hook = count_commit;
  }
  try
  {
    DeradizeraRADI db(true);
    db.open(argv[1], 0);
    if (!db.is_open())
      return 4;
    std::printf("\nopen %llu\n", static_cast<unsigned long long>(db.height()));
    db.close();
  }
  catch (const std::exception& e)
  {
    std::printf("\nerror %s\n", e.what());
    return 5;
  }
  return 0;
}
