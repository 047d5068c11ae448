// What a script or a user types reaches the console, its questions and a password read off a
// pipe through standard input's line buffer: every byte comes out once, in order, cut only at
// an entry's end or its longest length.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "orvik/input_line_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  // The first byte picks the reader (a console line or a password entry), the second a longest
  // length for the password; the rest is what was typed, within what a pipe holds unread.
  const bool password = (data[0] & 1) != 0;
  const char* const ends = password ? "\n\r" : "\n";
  const std::size_t longest = password ? std::size_t(data[1] % 64) + 1 : orvik::input_line_buffer::no_limit;
  const std::string typed(reinterpret_cast<const char*>(data) + 2, size - 2 < 60000 ? size - 2 : 60000);
  int fds[2];
  if (::pipe(fds) != 0)
    return 0;
  if (::write(fds[1], typed.data(), typed.size()) != ssize_t(typed.size()))
    __builtin_trap();
  ::close(fds[1]);
  {
    orvik::input_line_buffer lines(fds[0]);
    std::size_t at = 0;
    std::string entry;
    for (;;)
    {
      const orvik::line_take got = lines.take(entry, ends, longest);
      if (got == orvik::line_take::ended)
        break;
      // The pipe is closed: an entry, or the rest, is always whole.
      if (got == orvik::line_take::none || typed.compare(at, entry.size(), entry) != 0)
        __builtin_trap();
      at += entry.size();
      if (got == orvik::line_take::rest)
      {
        if (at != typed.size() || entry.empty())
          __builtin_trap();
        continue;
      }
      const bool at_an_end = at < typed.size() && std::strchr(ends, typed[at]) != nullptr && typed[at] != '\0';
      if (at_an_end && entry.size() < longest)
        ++at;
      else if (entry.size() != longest)
        __builtin_trap();
    }
    if (at != typed.size())
      __builtin_trap();
  }
  ::close(fds[0]);
  return 0;
}
