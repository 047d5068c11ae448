// Helpers shared by the signature units; not part of the library's interface.
#pragma once

#include <stdexcept>
#include <string>

#include "orvik/log.h"

namespace rct {
namespace sigs_detail {

inline constexpr const char* CAT = "ringct";

// Logs the reason and throws it: a malformed input to a signing or checking call.
[[noreturn]] inline void fail(const std::string& text)
{
  LOG_ERROR_CAT(CAT, text);
  throw std::runtime_error(text);
}

} // namespace sigs_detail
} // namespace rct
