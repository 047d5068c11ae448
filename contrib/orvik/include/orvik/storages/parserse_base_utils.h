// Text helpers of the JSON form.
#pragma once

#include <string>

namespace orvik
{
namespace misc_utils
{
namespace parse
{
  // src with quote, backslash, slash and every control byte below 0x20
  // escaped for a JSON string (\b \t \n \f \r, others as \u00xx). Bytes from
  // 0x7F up pass unchanged, so UTF-8 text is kept byte for byte.
  std::string transform_to_escape_sequence(const std::string& src);
} // namespace parse
} // namespace misc_utils
} // namespace orvik
