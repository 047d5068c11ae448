// One upgrading open of a chain store and its outcome, shared by the driver program and by
// the suite's forked children: 0 and "open <height>" on standard output when the store
// opened, 4 when it stayed closed, 5 on an error. With a count n, the process kills itself
// with SIGKILL right after the n-th commit the upgrade makes, as a crash or power loss would.
#pragma once

#include <signal.h>

#include <cstdio>
#include <exception>

#include "blockchain_db/lmdb/db_lmdb.h"

namespace store_upgrade_run {

inline unsigned long long& commits_left()
{
  static unsigned long long left = 0;
  return left;
}

inline void count_commit()
{
  unsigned long long& left = commits_left();
  if (left && --left == 0)
    ::raise(SIGKILL);
}

// kill_after 0: no kill.
inline int open_and_report(const char* folder, unsigned long long kill_after)
{
  if (kill_after)
  {
    commits_left() = kill_after;
    zazorededa::DeradizeraRADI::s_migration_commit_hook = count_commit;
  }
  try
  {
    zazorededa::DeradizeraRADI db(true);
    db.open(folder, 0);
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

} // namespace store_upgrade_run
