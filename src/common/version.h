// Version texts of the build.
#pragma once

#define PELLAR_VERSION "0.18.5.1"
#define PELLAR_RELEASE_NAME "Tavrel Genesis"

namespace tools {
// PELLAR_VERSION, "-" and the build's nine-digit commit tag.
extern const char* const version_full;
} // namespace tools

#define PELLAR_VERSION_FULL ::tools::version_full
