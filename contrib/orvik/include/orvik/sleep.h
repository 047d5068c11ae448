#pragma once

namespace orvik {
namespace misc_utils {

// Blocks until the wall clock has passed the time of the call plus ms
// milliseconds (a negative ms counts as 0). Always true.
bool sleep_no_w(long ms);

} // namespace misc_utils
} // namespace orvik
