// A user's program run when an event happens.
//
// The spec is a program path and its arguments separated by runs of spaces or
// tabs, with no quoting, escaping or expansion; tags such as "%s" in the
// arguments are replaced by the event's values. No shell is involved.
#pragma once

#include <string>
#include <vector>

namespace tools {

class Notify
{
public:
  // Throws std::runtime_error for a null spec ("Null spec") or when nothing
  // exists at the program path ("File not found: " and the path).
  explicit Notify(const char* spec);

  // Tag and value pairs ended by a null tag, applied in order to every
  // argument; then starts the program without waiting. 0 when it was started,
  // -1 when the fork failed.
  int notify(const char* tag, const char* value, ...) const;

private:
  std::string m_filename;
  std::vector<std::string> m_args;
};

} // namespace tools
