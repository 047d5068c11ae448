// Where a suite finds the source tree and its own build folder.
//
// Taken at run time, never compiled in: ctest hands every entry TAVREL_SOURCE_DIR and
// TAVREL_BINARY_DIR, and a suite started by hand finds its build folder above its own program
// (the folder holding CMakeCache.txt) and the source folder in that cache. So no compile
// command holds a clone's absolute path, and a second clone reuses the compiler cache.
#pragma once

#include <string>

namespace test_paths {

// Absolute folders, without a trailing slash. Throws std::runtime_error when neither the
// environment nor the program's location tells.
const std::string& source_dir();
const std::string& binary_dir();

// source_dir() or binary_dir() joined with a path relative to it ("tests/data/x" or "/tests/data/x").
std::string source(const std::string& relative);
std::string binary(const std::string& relative);

// The committed fixtures: source("tests/data") joined with `relative`.
std::string test_data(const std::string& relative = "");

}  // namespace test_paths
