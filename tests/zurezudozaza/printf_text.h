// The C library's printf of one line, for checking column layouts against it.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace shell_test {

inline std::string printf_line(const char* format, ...)
{
  char buffer[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buffer, sizeof(buffer), format, ap);
  va_end(ap);
  return std::string(buffer) + "\n";
}

} // namespace shell_test
