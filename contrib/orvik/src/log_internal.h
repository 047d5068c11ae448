// Shared between the logging units: the file rotation state and the roll itself.
#pragma once

#include <cstddef>
#include <string>

namespace orvik {
namespace log {
namespace detail {

// Guarded by the package's logging lock (held by every record writer).
struct rotation_settings
{
  std::string base;            // file name exactly as configured
  std::size_t max_files = 0;   // 0: rotated files are never deleted
  std::size_t max_size = 0;    // bytes; 0: never roll
};
rotation_settings& rotation();

// Renames the full file to its rotated name and prunes old rotated files.
// Returns false when the file could not be renamed (the caller keeps appending).
bool roll_log_file(const std::string& filename);

// Puts the program's record output in place of the package's default callback.
void install_dispatch_callback();

// base + "-" + UTC "%Y-%m-%d-%H-%M-%S" (or "part-N" when the time cannot be converted).
std::string generate_log_filename(const char* base);

// Whether name (a bare file name) is prefix followed by a rotated suffix.
bool is_rotated_name(const std::string& name, const std::string& prefix);

} // namespace detail
} // namespace log
} // namespace orvik
