// One upgrading open of a chain store and its outcome, shared by the driver program and by
// the suite's forked children: 0 and "open <height>" on standard output when the store
// opened, 4 when it stayed closed, 5 on an error. With a count n, the process kills itself
// with SIGKILL right after the n-th commit the upgrade makes, as a crash or power loss would.
// With a snapshot folder instead, the store's data file is copied to <folder>/<n>/ right
// after the n-th commit, for every n: each copy holds what a kill at that point leaves on
// disk (the commit has written its pages and the next write has not begun; a kill loses
// nothing the file already holds), so one run gives every kill point's store.
#pragma once

#include <signal.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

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

struct snapshot_state
{
  std::string store;
  std::string into;
  unsigned long long taken = 0;
};

inline snapshot_state& snapshots()
{
  static snapshot_state s;
  return s;
}

// Only the data file: the lock file is rebuilt by the next open after a kill as after a
// copy, and a second descriptor on it here would drop this process's lock on it.
inline void snapshot_commit()
{
  snapshot_state& s = snapshots();
  const std::string to = s.into + "/" + std::to_string(++s.taken);
  std::filesystem::create_directories(to);
  std::filesystem::copy_file(s.store + "/data.mdb", to + "/data.mdb");
}

// kill_after 0: no kill. snapshot_folder: where the per-commit copies go (none when null).
inline int open_and_report(const char* folder, unsigned long long kill_after, const char* snapshot_folder = nullptr)
{
  if (kill_after)
  {
    commits_left() = kill_after;
    zazorededa::DeradizeraRADI::s_migration_commit_hook = count_commit;
  }
  else if (snapshot_folder)
  {
    snapshots().store = folder;
    snapshots().into = snapshot_folder;
    zazorededa::DeradizeraRADI::s_migration_commit_hook = snapshot_commit;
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
