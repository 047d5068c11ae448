// Sends log records to a private file for the life of the object, so a test
// can check which message a failure logged.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "orvik/log.h"

class log_capture
{
public:
  explicit log_capture(const char* spec = "serialization:WARNING,default:WARNING")
  {
    char tmpl[] = "/tmp/storage-log-XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    m_file = m_dir + "/test.log";
    ::setenv("PELLAR_LOG_FORMAT", "%level|%logger|%msg", 1);
    mlog_configure(m_file, false);
    mlog_set_log(spec);
  }
  ~log_capture()
  {
    mlog_configure("", false);
    ::unsetenv("PELLAR_LOG_FORMAT");
    std::remove(m_file.c_str());
    ::rmdir(m_dir.c_str());
  }

  std::string text() const
  {
    std::ifstream in(m_file);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }

  void clear() const { std::ofstream(m_file, std::ios::trunc); }

  std::vector<std::string> lines() const
  {
    std::ifstream in(m_file);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }

  // Lines holding the piece.
  std::size_t count(const std::string& piece) const
  {
    std::size_t n = 0;
    for (const auto& l : lines())
      n += l.find(piece) != std::string::npos;
    return n;
  }

private:
  std::string m_dir;
  std::string m_file;
};
