// Log capture shared by the ring database suites.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvik/log.h"

namespace ringdb_test_support {

// Records of every category in a temporary file, as "category|LEVEL|message".
class log_capture
{
public:
  explicit log_capture(const char* spec)
  {
    char tmpl[] = "/tmp/tavrel-ringdb-log-XXXXXX";
    if (::mkdtemp(tmpl))
      m_dir = tmpl;
    m_file = m_dir + "/records.log";
    ::setenv("PELLAR_LOGS", "", 1);
    ::setenv("PELLAR_LOG_FORMAT", "%logger|%level|%msg", 1);
    mlog_configure(m_file, false);
    mlog_set_log(spec);
  }
  ~log_capture()
  {
    mlog_configure("", false);
    mlog_set_log("*:FATAL");
    ::unsetenv("PELLAR_LOG_FORMAT");
    std::filesystem::remove_all(m_dir);
  }
  std::vector<std::string> lines() const
  {
    std::ifstream in(m_file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      if (l.compare(0, 8, "logging|") != 0)
        out.push_back(l);
    return out;
  }
  bool has(const std::string& line) const
  {
    for (const std::string& l : lines())
      if (l == line)
        return true;
    return false;
  }

private:
  std::string m_dir;
  std::string m_file;
};

} // namespace ringdb_test_support
