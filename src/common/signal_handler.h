// Process signal handling for the console shell.
//
// The handler that the system calls only writes the signal number into a pipe,
// which is async-signal-safe. A watcher thread reads the pipe and runs the stored
// function in ordinary thread context, so that function may lock, join and print.
#pragma once

#include <functional>

namespace tools {

class signal_handler
{
public:
  // SIGINT and SIGTERM go to f (on the watcher thread); SIGPIPE is ignored.
  // Installing again replaces f. Returns false when the pipe or thread cannot be made.
  static bool install(std::function<void(int)> f);
  // Drops the stored function; returns after a call in progress has ended.
  static void reset();

private:
  static void posix_handler(int type);
  static void handle_signal(int type);
  static void watcher();
};

} // namespace tools
