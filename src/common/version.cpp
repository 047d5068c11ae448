#include "common/version.h"

#ifndef TAVREL_COMMIT_TAG
#define TAVREL_COMMIT_TAG "000000000"
#endif

namespace tools {
const char* const version_full = PELLAR_VERSION "-" TAVREL_COMMIT_TAG;
} // namespace tools
