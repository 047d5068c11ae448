#include <gtest/gtest.h>

#include <cstring>

#include "orvik/memwipe.h"
#include "orvik/mlocker.h"

namespace {
struct blob32 { unsigned char data[32]; };
}

TEST(memwipe, zero_length_touches_nothing)
{
  char buf[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(memwipe(buf, 0), buf);
  EXPECT_EQ(std::memcmp(buf, "abcd", 4), 0);
  EXPECT_EQ(memwipe(nullptr, 0), nullptr);
}

TEST(memwipe, zeroes_exactly_the_range)
{
  char buf[6] = {'a', 'b', 'c', 'd', 'e', 'f'};
  EXPECT_EQ(memwipe(buf + 1, 4), buf + 1);
  const char expected[6] = {'a', 0, 0, 0, 0, 'f'};
  EXPECT_EQ(std::memcmp(buf, expected, 6), 0);
}

TEST(scrubbed, wipes_on_destruction_and_keeps_layout)
{
  static_assert(sizeof(tools::scrubbed<blob32>) == 32, "no added data");
  static_assert(sizeof(orvik::mlocked<tools::scrubbed<blob32>>) == 32, "no added data");
  alignas(tools::scrubbed<blob32>) unsigned char storage[sizeof(tools::scrubbed<blob32>)];
  auto* s = new (storage) tools::scrubbed<blob32>();
  std::memset(s->data, 0x5a, sizeof(s->data));
  s->~scrubbed();
  for (unsigned char b : storage)
    EXPECT_EQ(b, 0);
}
