// Creating a file afresh, never through what held its name.
#pragma once

#include <string>
#include <sys/types.h>

namespace orvik {
namespace file_io_utils {

// Creates path afresh holding data, with the permission bits mode whatever the
// file-creation mask, and syncs it. Whatever held the name before (a crash's leftover,
// a planted link or a hard link to another file) is removed first, and the create is
// exclusive and follows no link, so no other file is ever written through. 0 or the
// error number of the first failure; on failure nothing is left at path.
int write_fresh_file(const std::string& path, const std::string& data, mode_t mode);

} // namespace file_io_utils
} // namespace orvik
