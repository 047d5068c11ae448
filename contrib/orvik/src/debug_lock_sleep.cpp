#include "orvik/debug_lock_sleep.h"

namespace orvik {
namespace debug {

std::atomic<std::uint32_t> g_test_dbg_lock_sleep{0};

} // namespace debug
} // namespace orvik
