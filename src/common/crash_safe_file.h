// The one writer of files that must survive a crash whole.
#pragma once

#include <functional>
#include <string>
#include <system_error>

namespace tools {

// data goes to a fresh owner-only name + ".new" (orvik::file_io_utils::write_fresh_file:
// a leftover or planted file there is removed, never written through), which
// replace_file then syncs and moves over name, syncing the folder after. before_rename,
// when given, runs with the ".new" name once it is complete; an error from it stops the
// replacement. On any failure name keeps its old content (unless only the folder sync
// failed) and no ".new" is left behind; the error is that of the first step that failed.
std::error_code write_file_crash_safe(const std::string& name, const std::string& data,
                                      const std::function<std::error_code(const std::string&)>& before_rename = {});

// How many calls of write_file_crash_safe failed on the calling thread so far: a caller that
// learns only true or false from a step tells by it whether a file could not be written.
unsigned long crash_safe_write_failures();

} // namespace tools
