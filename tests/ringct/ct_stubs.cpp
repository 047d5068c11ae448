// The constant-time harnesses link the RingCT sources alone, without the log sink: a
// silent log stands in for it.
#include <string>

#include "orvik/log.h"

namespace orvik {
namespace log {
bool allowed(level, const char*) { return false; }
void write(level, const char*, const char*, int, const char*, const std::string&, bool) {}
void write(level, const char*, color, const char*, int, const char*, const std::string&, bool) {}
} // namespace log
} // namespace orvik
