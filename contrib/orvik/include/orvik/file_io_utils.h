// Whole-file reading and writing.
#pragma once

#include <cstddef>
#include <string>

namespace orvik {
namespace file_io_utils {

// True when anything (file, folder, other) exists at path. Throws the path
// library's error when the path cannot be examined; a missing object gives false.
bool is_file_exist(const std::string& path);

// Replaces the file's content with data, crash-safely: the bytes go to
// path + ".new", which is synced, renamed over path, and the folder synced, so
// a crash leaves either the old or the new content. Whatever is at path + ".new"
// beforehand is removed, never written through. A new file is owner-only; an
// existing file keeps its permission bits. A symbolic link is followed and its
// target replaced; a special file (device, FIFO) is written in place.
// False on any failure, in which case path is as it was.
bool save_string_to_file(const std::string& path, const std::string& data);

// Reads the whole file. False when it is larger than max_size (out untouched)
// or on any error (out may hold part of the file).
bool load_file_to_string(const std::string& path, std::string& out, std::size_t max_size = 1000000000);

} // namespace file_io_utils
} // namespace orvik
