#include "device/log.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "orvik/log.h"

namespace hw {

namespace {
const char* const LOG_CAT = "device";
}

void buffer_to_str(char* to_buff, std::size_t to_len, const char* buff, std::size_t len)
{
  // len <= to_len / 2 keeps 2 * len from wrapping.
  if (len > to_len / 2 || 2 * len >= to_len) {
    const std::string text =
        "destination buffer too short. At least" + std::to_string(2 * len + 1) + " bytes required";
    LOG_ERROR_CAT(LOG_CAT, text);
    throw std::runtime_error(text);
  }
  static const char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < len; ++i) {
    const unsigned char b = static_cast<unsigned char>(buff[i]);
    to_buff[2 * i] = digits[b >> 4];
    to_buff[2 * i + 1] = digits[b & 0x0f];
  }
  to_buff[2 * len] = '\0';
}

void log_hexbuffer(const std::string& msg, const char* buff, std::size_t len)
{
  char logstr[1025];
  buffer_to_str(logstr, sizeof(logstr), buff, len);
  LOG_DEBUG_CAT(LOG_CAT, msg << ": " << logstr);
}

void log_message(const std::string& msg, const std::string& info)
{
  LOG_DEBUG_CAT(LOG_CAT, msg << ": " << info);
}

} // namespace hw
