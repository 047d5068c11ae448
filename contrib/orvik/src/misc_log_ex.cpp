// Provisional back end: records nothing until the logging layer is configured.
#include "orvik/misc_log_ex.h"

namespace orvik {
namespace log {

bool allowed(level, const char*) { return false; }

void write(level, const char*, const char*, int, const char*, const std::string&, bool) {}

} // namespace log
} // namespace orvik
