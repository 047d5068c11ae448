#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <utility>

#include "test_util.h"

namespace {

struct varint_case
{
  std::uint64_t value;
  std::string wire;
};

TEST(binary_archive, varint_writes_minimal_bytes)
{
  const varint_case cases[] = {
    {0, bytes({0x00})},
    {127, bytes({0x7f})},
    {128, bytes({0x80, 0x01})},
    {300, bytes({0xac, 0x02})},
    {16383, bytes({0xff, 0x7f})},
    {16384, bytes({0x80, 0x80, 0x01})},
    {4294967295u, bytes({0xff, 0xff, 0xff, 0xff, 0x0f})},
    {std::numeric_limits<std::uint64_t>::max(), bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
  };
  for (const auto& c : cases)
  {
    std::ostringstream ss;
    binary_archive<true> w(ss);
    w.serialize_varint(c.value);
    EXPECT_EQ(ss.str(), c.wire) << c.value;
    binary_archive<false> r(c.wire);
    std::uint64_t back = 1;
    r.serialize_varint(back);
    EXPECT_TRUE(r.good());
    EXPECT_EQ(back, c.value);
    EXPECT_EQ(r.bytes_left(), 0u);
  }
}

template <typename T>
bool read_varint(const std::string& wire, T& out, std::size_t& consumed)
{
  binary_archive<false> r(wire);
  r.serialize_varint(out);
  consumed = r.position();
  return r.good();
}

TEST(binary_archive, varint_reads_refuse_non_minimal_and_overflow)
{
  struct read_case
  {
    std::string wire;
    bool ok;
    std::uint64_t value;
  };
  const std::string nine_ff(9, '\xff');
  const read_case cases64[] = {
    {"", false, 0},
    {bytes({0x00}), true, 0},
    // Cut short by the end of input: refused, like the non-minimal 80 00.
    {bytes({0x80}), false, 0},
    {bytes({0x81}), false, 0},
    {bytes({0x80, 0x80}), false, 0},
    {bytes({0xff, 0xff}), false, 0},
    {bytes({0x80, 0x00}), false, 0},
    {bytes({0x80, 0x01}), true, 128},
    {bytes({0x80, 0x80, 0x01}), true, 16384},
    {nine_ff + bytes({0x01}), true, std::numeric_limits<std::uint64_t>::max()},
    {nine_ff + bytes({0x02}), false, 0},
    {nine_ff + bytes({0x00}), false, 0},
    {bytes({0xff, 0xff, 0xff, 0xff, 0x10}), true, 0x10fffffffull},
  };
  for (const auto& c : cases64)
  {
    std::uint64_t v = 0;
    std::size_t n = 0;
    EXPECT_EQ(read_varint(c.wire, v, n), c.ok);
    if (c.ok)
    {
      EXPECT_EQ(v, c.value);
    }
  }
}

TEST(binary_archive, varint_width_limits)
{
  std::uint32_t v32 = 0;
  std::size_t n = 0;
  EXPECT_TRUE(read_varint(bytes({0xff, 0xff, 0xff, 0xff, 0x0f}), v32, n));
  EXPECT_EQ(v32, 4294967295u);
  EXPECT_FALSE(read_varint(bytes({0xff, 0xff, 0xff, 0xff, 0x10}), v32, n));

  std::uint16_t v16 = 0;
  EXPECT_TRUE(read_varint(bytes({0xff, 0xff, 0x03}), v16, n));
  EXPECT_EQ(v16, 65535);
  EXPECT_FALSE(read_varint(bytes({0xff, 0xff, 0x04}), v16, n));

  std::uint8_t v8 = 0;
  EXPECT_TRUE(read_varint(bytes({0xff, 0x01}), v8, n));
  EXPECT_EQ(v8, 255);
  EXPECT_FALSE(read_varint(bytes({0xff, 0x02}), v8, n));
  EXPECT_FALSE(read_varint(bytes({0x80, 0x00}), v8, n));
}

TEST(binary_archive, short_fixed_and_blob_reads_consume_and_fail)
{
  const std::string three = bytes({1, 2, 3});
  binary_archive<false> r(three);
  std::uint32_t v = 7;
  r.serialize_uint(v);
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(r.good());
  EXPECT_EQ(r.bytes_left(), 0u);

  const std::string twenty(20, '\x5a');
  binary_archive<false> b(twenty);
  crypto::hash h{};
  b.serialize_blob(&h, sizeof(h));
  EXPECT_FALSE(b.good());
  EXPECT_EQ(b.position(), 20u);
  EXPECT_EQ(h.data[19], '\x5a');
  EXPECT_EQ(h.data[20], 0);
}

TEST(binary_archive, string_writer_appends_what_a_stream_writer_writes)
{
  // The varints' wire bytes are the standard LEB128 forms.
  const std::string wire = bytes({0xac, 0x02, 0x2a, 0x04, 0x03, 0x02, 0x01, 0x07, 'a', 'b', 'c'});
  const auto write = [](binary_archive<true>& w) {
    std::uint64_t v = 300;
    w.serialize_varint(v);
    const std::size_t after_varint = w.position();
    w.variant_tag(0x2a);
    w.serialize_uint(std::uint32_t(0x01020304));
    w.serialize_uvarint(7u);
    w.serialize_blob("abc", 3);
    w.serialize_blob("", 0);
    return std::make_pair(after_varint, w.position());
  };
  std::ostringstream ss;
  binary_archive<true> to_stream(ss);
  const auto stream_positions = write(to_stream);
  EXPECT_TRUE(to_stream.good());
  EXPECT_EQ(ss.str(), wire);

  // Positions count from where the writer started, as a fresh stream's do.
  std::string out = "kept";
  binary_archive<true> to_string(out);
  const auto string_positions = write(to_string);
  EXPECT_TRUE(to_string.good());
  EXPECT_EQ(out, "kept" + wire);
  EXPECT_EQ(string_positions, stream_positions);
  EXPECT_EQ(string_positions.first, 2u);
  EXPECT_EQ(string_positions.second, wire.size());
}

// The comparing form agrees with the wire bytes only when they are exactly what a writer
// writes: a changed byte, a missing byte or a byte left over is told apart.
TEST(binary_archive, comparing_writer_matches_only_the_same_bytes)
{
  const std::string wire = bytes({0xac, 0x02, 0x2a, 0x04, 0x03, 0x02, 0x01, 'a', 'b', 'c'});
  const auto compare = [](const std::string& expected) {
    binary_archive<true> w(expected.data(), expected.size());
    std::uint64_t v = 300;
    w.serialize_varint(v);
    w.variant_tag(0x2a);
    w.serialize_uint(std::uint32_t(0x01020304));
    w.serialize_blob("abc", 3);
    w.serialize_blob("", 0);
    return std::make_pair(w.good(), w.position());
  };
  EXPECT_EQ(compare(wire), std::make_pair(true, wire.size()));
  std::string changed = wire;
  changed[4] ^= 0x40;
  EXPECT_FALSE(compare(changed).first);
  EXPECT_FALSE(compare(wire.substr(0, wire.size() - 1)).first);
  // All of the writer's bytes match a longer expectation; only the position tells.
  const auto longer = compare(wire + "z");
  EXPECT_TRUE(longer.first);
  EXPECT_EQ(longer.second, wire.size());

  binary_archive<true> failed(wire.data(), wire.size());
  failed.mark_failed();
  EXPECT_FALSE(failed.good());
}

TEST(binary_archive, string_writer_stops_once_failed)
{
  std::string out;
  binary_archive<true> w(out);
  w.serialize_blob("ab", 2);
  w.mark_failed();
  EXPECT_FALSE(w.good());
  w.serialize_blob("cd", 2);
  w.serialize_varint(std::uint64_t(5));
  EXPECT_EQ(out, "ab");
}

TEST(binary_archive, fixed_width_is_little_endian)
{
  std::ostringstream ss;
  binary_archive<true> w(ss);
  std::uint32_t v = 0x01020304;
  w.serialize_uint(v);
  std::uint64_t w64 = 0x1122334455667788ull;
  w.serialize_uint(w64);
  EXPECT_EQ(ss.str(), bytes({4, 3, 2, 1, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
}

TEST(binary_archive, strings_refuse_lengths_past_the_end)
{
  std::string s = "keep";
  const std::string r_in = bytes({0x05, 'a', 'b', 'c', 'd'});
  binary_archive<false> r(r_in);
  EXPECT_FALSE(serialization::do_serialize(r, s));
  EXPECT_EQ(s, "keep");

  // A length of 2^63 must fail before any buffer is sized.
  const std::string forged = bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01, 'x'});
  binary_archive<false> f(forged);
  EXPECT_FALSE(serialization::do_serialize(f, s));

  EXPECT_EQ(dump(std::string()), bytes({0x00}));
  EXPECT_EQ(dump(std::string("ab")), bytes({0x02, 'a', 'b'}));
  std::string back;
  EXPECT_TRUE(serialization::parse_binary(bytes({0x02, 'a', 'b'}), back));
  EXPECT_EQ(back, "ab");
}

TEST(binary_archive, parse_binary_needs_the_whole_input)
{
  std::vector<std::uint64_t> v;
  EXPECT_TRUE(serialization::parse_binary(bytes({0x02, 0x01, 0xac, 0x02}), v));
  EXPECT_FALSE(serialization::parse_binary(bytes({0x02, 0x01, 0xac, 0x02, 0x00}), v));
}

} // namespace
