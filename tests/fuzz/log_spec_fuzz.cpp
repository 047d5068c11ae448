// Category specifications and console cleaning take text from users and from any log site.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "orvik/log_filter.h"
#include "orvik/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  orvik::log::set_categories(text.c_str(), true);
  orvik::log::allowed(orvik::log::level_debug, "net.http");
  orvik::log::allowed(orvik::log::level_trace, text.c_str());
  mlog_set_log(text.c_str());
  std::string s = text;
  try
  {
    orvik::log::sanitize(s);
    if (s.size() > text.size())
      __builtin_trap();
  }
  catch (const std::runtime_error&)
  {
  }
  return 0;
}
