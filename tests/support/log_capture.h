// Sends the records of chosen categories to a temporary log file for a test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/log.h"

class log_capture
{
public:
  // categories: a filter such as "spawn:INFO,notify:WARNING".
  explicit log_capture(const char* categories = "serialization:WARNING,default:WARNING")
  {
    char tmpl[] = "/tmp/tavrel-logcap-XXXXXX";
    if (::mkdtemp(tmpl))
      m_dir = tmpl;
    m_file = m_dir + "/capture.log";
    ::setenv("PELLAR_LOGS", "", 1);
    ::setenv("PELLAR_LOG_FORMAT", "%logger|%level|%msg", 1);
    mlog_configure(m_file, false);
    mlog_set_log(categories);
  }
  ~log_capture()
  {
    mlog_configure("", false);
    ::unsetenv("PELLAR_LOG_FORMAT");
    std::remove(m_file.c_str());
    ::rmdir(m_dir.c_str());
  }
  log_capture(const log_capture&) = delete;
  log_capture& operator=(const log_capture&) = delete;

  // Whole text, lines as "category|LEVEL|message".
  std::string text() const
  {
    std::ifstream in(m_file);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool has(const std::string& part) const { return text().find(part) != std::string::npos; }
  void clear() const { std::ofstream(m_file, std::ios::trunc); }

  // Lines as "category|LEVEL|message".
  std::vector<std::string> lines() const
  {
    std::ifstream in(m_file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }
  std::size_t count(const std::string& part) const
  {
    std::size_t n = 0;
    for (const auto& l : lines())
      n += l.find(part) != std::string::npos;
    return n;
  }

private:
  std::string m_dir;
  std::string m_file;
};
