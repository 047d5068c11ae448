// The one reader of an input descriptor: what the descriptor has is read into a buffer of
// its own, without ever waiting in a read for more, and handed on an entry at a time (a
// line, or a password up to its end). A reader waits in poll, never in read, so a stop is
// seen at once whatever part of a line is held.
//
// Standard input has one such buffer for the process (standard_input_lines()), which is
// also std::cin's buffer: the console loop, the questions, a password read off a pipe and
// any plain std::cin read take from the same bytes, so no line is lost or read twice
// between them. Held bytes are wiped when taken or dropped: a password passes through.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <streambuf>
#include <string>

#include "orvik/thread_annotations.h"
#include "orvik/wipeable_string.h"

namespace orvik {

// What a take found.
enum class line_take
{
  entry,  // bytes up to one of the entry's ends (the end itself dropped), or its longest length
  rest,   // the last bytes before the end of input, which no end followed
  ended,  // the end of input, nothing held
  none,   // no whole entry yet (or, for a wait, it gave up)
};

class input_line_buffer final : public std::streambuf
{
public:
  static constexpr std::size_t no_limit = std::size_t(-1);

  // Reads fd, which it neither owns nor closes.
  explicit input_line_buffer(int fd);
  ~input_line_buffer() override;
  input_line_buffer(const input_line_buffer&) = delete;
  input_line_buffer& operator=(const input_line_buffer&) = delete;

  int fd() const { return m_fd; }

  // Never blocks: adds what the descriptor has now, then takes one entry into out (which it
  // replaces): the bytes before the first of `ends`, or the first `longest` bytes when none
  // of the ends comes within them.
  line_take take(std::string& out, const char* ends = "\n", std::size_t longest = no_limit) EXCLUDES(m_mutex);
  line_take take(wipeable_string& out, const char* ends = "\n", std::size_t longest = no_limit) EXCLUDES(m_mutex);

  // Waits until an entry can be taken (true), or until give_up() says so (false). give_up is
  // asked before each look, at least every 100 ms and whenever wake_fd turns readable.
  bool wait_ready(const std::function<bool()>& give_up, int wake_fd = -1, const char* ends = "\n",
                  std::size_t longest = no_limit) EXCLUDES(m_mutex);

  // wait_ready, then take; none when it gave up.
  template <typename Text>
  line_take wait_take(Text& out, const std::function<bool()>& give_up, int wake_fd = -1, const char* ends = "\n",
                      std::size_t longest = no_limit)
  {
    for (;;)
    {
      if (!wait_ready(give_up, wake_fd, ends, longest))
        return line_take::none;
      const line_take got = take(out, ends, longest);
      if (got != line_take::none) // else another reader took it first
        return got;
    }
  }

  // Puts bytes back in front, for the next reader: an entry taken for nobody.
  void put_back(const std::string& text) EXCLUDES(m_mutex);

  // Drops what is held and the end of input seen: for a new descriptor put on fd.
  void forget() EXCLUDES(m_mutex);

protected:
  // A plain std::istream read takes byte by byte, waiting (in poll) for the first one.
  int_type underflow() override;
  int_type uflow() override;
  std::streamsize showmanyc() override;
  int_type pbackfail(int_type c) override;

private:
  // Reads one chunk of what fd has now, without waiting, or notes the end of input; false
  // when there was nothing to read.
  bool read_some() REQUIRES(m_mutex);
  // entry_ready, reading what fd has until an entry is whole or nothing more is there.
  bool entry_held(const char* ends, std::size_t longest, std::size_t& length, bool& has_end) REQUIRES(m_mutex);
  // The length of the next entry, and whether one of its ends follows it; 0 and false when
  // no whole entry is held.
  bool entry_ready(const char* ends, std::size_t longest, std::size_t& length, bool& has_end) const
    REQUIRES(m_mutex);
  // Removes the first n bytes, wiped.
  void drop_front(std::size_t n) REQUIRES(m_mutex);
  template <typename Text>
  line_take take_into(Text& out, const char* ends, std::size_t longest) EXCLUDES(m_mutex);
  // The first byte, waiting for it; eof at the end of input.
  int_type first_byte(bool remove) EXCLUDES(m_mutex);

  const int m_fd;
  tools::checked_mutex<std::mutex> m_mutex;
  wipeable_string m_held GUARDED_BY(m_mutex);
  bool m_at_end GUARDED_BY(m_mutex) = false;
};

// Standard input's buffer. From the first call on it is std::cin's buffer as well, and again
// after a test that put a stream of its own in std::cin has put std::cin's first one back.
input_line_buffer& standard_input_lines();

// Whether std::cin reads standard_input_lines(): false while a test's own stream stands
// in for standard input (read that through std::cin, which never waits on a descriptor).
bool cin_reads_standard_input();

} // namespace orvik
