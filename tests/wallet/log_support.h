// Captures every log record of a scope into a file and hands the lines back.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "orvik/log.h"

namespace log_test
{
class capture
{
public:
  explicit capture(const char* setting)
  {
    char tmpl[] = "/tmp/tavrel-wallet-log-XXXXXX";
    if (::mkdtemp(tmpl))
      m_dir = tmpl;
    m_file = m_dir + "/capture.log";
    ::setenv("PELLAR_LOGS", "", 1);
    ::setenv("PELLAR_LOG_FORMAT", "%logger|%level|%msg", 1);
    mlog_configure(m_file, false);
    mlog_set_log(setting);
  }
  ~capture()
  {
    mlog_configure("", false);
    ::unsetenv("PELLAR_LOG_FORMAT");
    std::remove(m_file.c_str());
    ::rmdir(m_dir.c_str());
  }
  std::string text() const
  {
    std::ifstream in(m_file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool has(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
  std::string m_dir;
  std::string m_file;
};
} // namespace log_test
