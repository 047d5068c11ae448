// Starting another program without a shell.
#pragma once

#include <string>
#include <vector>

namespace tools {

// Runs the program at path (used as given, no search) with args as its argument
// list (argument zero first), an empty environment, standard input closed and
// no descriptor above 2 open. With wait false returns 0 once the program has
// been started, -1 when it could not be forked; the child is reaped without
// touching the process's SIGCHLD disposition. With wait true returns the exit
// status, 128 plus the signal number when a signal killed it, or -1.
int spawn(const char* path, const std::vector<std::string>& args, bool wait);

} // namespace tools
