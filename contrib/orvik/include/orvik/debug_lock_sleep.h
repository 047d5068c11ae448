// A delay in milliseconds that code may take before a contended lock, so tests
// can widen race windows; 0 (off) unless the node's option sets it.
#pragma once

#include <atomic>
#include <cstdint>

namespace orvik {
namespace debug {

extern std::atomic<std::uint32_t> g_test_dbg_lock_sleep;

} // namespace debug
} // namespace orvik
