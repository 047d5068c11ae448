// Text streamed through a message writer, seeds and keys among it, must not be left
// in freed heap blocks.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "common/scoped_message_writer.h"
#include "freed_memory_check.h"

namespace {

// Long enough to live on the heap in any string or stream buffer.
const char* const words[] = {"SECRETWORD", "abandon", "ability", "able", "about", "above", "absent", "absorb",
                             "abstract", "absurd", "abuse", "access", "accident", "account", "accuse", "achieve",
                             "acid", "acoustic", "acquire", "across", "act", "action", "actor", "actress", "SECRETWORD"};

// Swallows what the writers print, so no captured copy of the secret is made.
class discard_buffer : public std::streambuf
{
protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class message_writer_wipe : public ::testing::Test
{
protected:
  void SetUp() override { m_saved = std::cout.rdbuf(&m_discard); }
  void TearDown() override { std::cout.rdbuf(m_saved); }

  const std::vector<std::string> m_needles = {"SECRETWORD"};

private:
  discard_buffer m_discard;
  std::streambuf* m_saved = nullptr;
};

template <typename Stream>
void stream_seed(Stream&& out)
{
  for (const char* w : words)
    out << w << ' ';
  out << 1234567890123ull;
}

} // namespace

// The inspection sees what a plain string stream leaves behind.
TEST_F(message_writer_wipe, plain_string_stream_leaves_the_secret)
{
  const auto r = freed_memory_check::during(m_needles, [] {
    std::ostringstream s;
    stream_seed(s);
    std::cout << s.str() << std::endl;
  });
  EXPECT_GT(r.holding, 0);
}

TEST_F(message_writer_wipe, secret_writer_leaves_nothing)
{
  const auto r = freed_memory_check::during(m_needles, [] {
    stream_seed(tools::secret_msg_writer());
    stream_seed(tools::secret_msg_writer(orvik::console_color_yellow, true));
    // A writer handed on by moving still prints once and wipes once.
    tools::scoped_message_writer first = tools::secret_msg_writer();
    first << words[0];
    tools::scoped_message_writer second(std::move(first));
    stream_seed(second);
  });
  EXPECT_GT(r.freed, 0);
  EXPECT_EQ(r.holding, 0);
}
