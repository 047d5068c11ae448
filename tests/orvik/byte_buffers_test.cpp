#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "orvik/byte_slice.h"
#include "orvik/byte_stream.h"

namespace
{
  std::atomic<int> counted_destructions{0};

  // An owner that records its own destruction; lives in a malloc block like
  // every owner, so release_byte_slice::call can free it.
  struct counted_owner final : orvik::byte_slice_data
  {
    ~counted_owner() noexcept override { counted_destructions.fetch_add(1); }
    std::uint8_t bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  };

  counted_owner* make_counted_owner()
  {
    void* block = std::malloc(sizeof(counted_owner));
    if (!block)
      throw std::bad_alloc{};
    return new (block) counted_owner{};
  }

  orvik::byte_slice ten_bytes()
  {
    return orvik::byte_slice{std::string("0123456789abcdefghijklmnopqrstuvwxyz").substr(0, 10) + std::string(30, 'x')}
      .get_slice(0, 10);
  }

  std::string text(const orvik::byte_slice& s)
  {
    return std::string(reinterpret_cast<const char*>(s.data()), s.size());
  }

  std::size_t count_of(const orvik::byte_slice& s)
  {
    // Peek at the owner through a shared copy, then drop it.
    orvik::byte_slice copy = s.get_slice(0, s.size());
    auto owner = copy.take_buffer();
    const std::size_t n = owner ? owner->ref_count.load() - 1 : 0;
    return n;
  }
} // namespace

TEST(byte_slice, empty_sources_give_empty_slices)
{
  std::string s;
  orvik::byte_slice a{std::move(s)};
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(nullptr, a.data());
  EXPECT_EQ(nullptr, a.take_buffer());

  std::vector<std::uint8_t> v;
  v.reserve(8);
  const auto* vdata = v.data();
  orvik::byte_slice b{std::move(v)};
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(vdata, v.data()); // the source keeps its storage

  orvik::byte_stream stream;
  stream.reserve(10);
  const auto* sdata = stream.data();
  orvik::byte_slice c{std::move(stream)};
  EXPECT_TRUE(c.empty());
  EXPECT_EQ(nullptr, c.data());
  EXPECT_EQ(sdata, stream.data());
  EXPECT_EQ(4096u, stream.capacity());

  orvik::byte_slice d{{}};
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(nullptr, d.take_buffer());
}

TEST(byte_slice, get_slice_ranges)
{
  orvik::byte_slice s = ten_bytes();
  ASSERT_EQ("0123456789", text(s));

  orvik::byte_slice none = s.get_slice(3, 3);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(nullptr, none.take_buffer());

  for (const auto& range : {std::make_pair(5, 4), std::make_pair(0, 11)})
  {
    try
    {
      s.get_slice(range.first, range.second);
      ADD_FAILURE() << "no throw for " << range.first << "," << range.second;
    }
    catch (const std::out_of_range& e)
    {
      EXPECT_STREQ("bad slice range", e.what());
    }
  }

  EXPECT_EQ(1u, count_of(s));
  {
    orvik::byte_slice whole = s.get_slice(0, 10);
    EXPECT_EQ(s.data(), whole.data());
    EXPECT_EQ(2u, count_of(s));
    orvik::byte_slice mid = s.get_slice(2, 5);
    EXPECT_EQ("234", text(mid));
    EXPECT_EQ(3u, count_of(s));
  }
  EXPECT_EQ(1u, count_of(s));
}

TEST(byte_slice, take_slice_and_remove_prefix)
{
  orvik::byte_slice s = ten_bytes();
  orvik::byte_slice nothing = s.take_slice(0);
  EXPECT_TRUE(nothing.empty());
  EXPECT_EQ(nullptr, nothing.take_buffer());
  EXPECT_EQ(10u, s.size());

  orvik::byte_slice head = s.take_slice(3);
  EXPECT_EQ("012", text(head));
  EXPECT_EQ("3456789", text(s));
  EXPECT_EQ(2u, count_of(s));
  head = orvik::byte_slice{};
  EXPECT_EQ(1u, count_of(s));

  const std::uint8_t* const old_end = s.end();
  orvik::byte_slice rest = s.take_slice(100);
  EXPECT_EQ("3456789", text(rest));
  EXPECT_EQ(0u, s.size());
  EXPECT_EQ(nullptr, s.take_buffer());
  EXPECT_EQ(1u, count_of(rest));

  EXPECT_EQ(4u, rest.remove_prefix(4));
  EXPECT_EQ("789", text(rest));
  EXPECT_EQ(1u, count_of(rest));
  EXPECT_EQ(3u, rest.remove_prefix(10));
  EXPECT_EQ(0u, rest.size());
  EXPECT_EQ(old_end, rest.data()); // one past the old end
  EXPECT_EQ(nullptr, rest.take_buffer());
}

TEST(byte_slice, adopts_containers_without_copying)
{
  std::string big(1000, 'q');
  const char* big_data = big.data();
  orvik::byte_slice a{std::move(big)};
  EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(big_data), a.data());
  EXPECT_EQ(1000u, a.size());

  std::vector<std::uint8_t> vec(77, 0x5a);
  const std::uint8_t* vec_data = vec.data();
  orvik::byte_slice b{std::move(vec)};
  EXPECT_EQ(vec_data, b.data());
  EXPECT_EQ(77u, b.size());
  EXPECT_TRUE(vec.empty());

  // A short string's bytes live in the string object, which now sits inside the owner.
  std::string small("abc");
  orvik::byte_slice c{std::move(small)};
  EXPECT_TRUE(small.empty());
  EXPECT_EQ("abc", text(c));
  const std::uint8_t* shown = c.data();
  auto owner = c.take_buffer();
  const auto* base = reinterpret_cast<const std::uint8_t*>(owner.get());
  EXPECT_TRUE(base < shown && shown < base + sizeof(orvik::byte_slice_data) + sizeof(std::string));
}

TEST(byte_slice, joins_spans)
{
  const std::uint8_t a[] = {1, 2};
  const std::uint8_t b[] = {3};
  const std::uint8_t c[] = {4, 5, 6};
  orvik::byte_slice s{{orvik::span<const std::uint8_t>(a, 2), orvik::span<const std::uint8_t>(b, 1),
                       orvik::span<const std::uint8_t>(), orvik::span<const std::uint8_t>(c, 3)}};
  ASSERT_EQ(6u, s.size());
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(i + 1, s.data()[i]);
  EXPECT_EQ(1u, count_of(s));
}

TEST(byte_stream, growth_steps)
{
  orvik::byte_stream s;
  EXPECT_EQ(0u, s.capacity());
  s.put(1);
  EXPECT_EQ(4096u, s.capacity());
  EXPECT_EQ(1u, s.size());
  EXPECT_EQ(4095u, s.available());

  std::vector<std::uint8_t> fill(4095, 7);
  s.write(fill.data(), fill.size());
  EXPECT_EQ(4096u, s.capacity());
  s.put(2);
  EXPECT_EQ(8192u, s.capacity()); // a full buffer doubles
  EXPECT_EQ(1, s.data()[0]);
  EXPECT_EQ(7, s.data()[4095]);
  EXPECT_EQ(2, s.data()[4096]);

  orvik::byte_stream big;
  std::vector<std::uint8_t> five(5000, 9);
  big.write(five.data(), five.size());
  EXPECT_EQ(5000u, big.capacity());

  orvik::byte_stream reserved;
  reserved.reserve(16384);
  EXPECT_EQ(16384u, reserved.capacity());
  EXPECT_EQ(0u, reserved.size());
}

TEST(byte_stream, moves_and_take_buffer)
{
  orvik::byte_stream a;
  a.write("hello", 5);
  const std::uint8_t* p = a.data();
  orvik::byte_stream b{std::move(a)};
  EXPECT_EQ(nullptr, a.data());
  EXPECT_EQ(0u, a.size());
  EXPECT_EQ(0u, a.capacity());
  EXPECT_EQ(p, b.data());
  EXPECT_EQ(5u, b.size());

  b = std::move(b);
  EXPECT_EQ(p, b.data());

  orvik::byte_stream c;
  c.write("x", 1);
  c = std::move(b);
  EXPECT_EQ(p, c.data());
  EXPECT_EQ(5u, c.size());

  orvik::byte_buffer buf = c.take_buffer();
  EXPECT_EQ(p, buf.get());
  EXPECT_EQ(nullptr, c.data());
  EXPECT_EQ(0u, c.available());
}

TEST(byte_stream, size_overflow_is_refused)
{
  try
  {
    orvik::byte_buffer_increase(nullptr, std::size_t(-1), 1);
    ADD_FAILURE() << "no throw";
  }
  catch (const std::range_error& e)
  {
    EXPECT_STREQ("byte_buffer_increase size_t overflow", e.what());
  }
  EXPECT_EQ(nullptr, orvik::byte_buffer_resize(nullptr, std::size_t(-1) - orvik::byte_buffer_prefix + 1));

  orvik::byte_stream s;
  s.put(1);
  EXPECT_THROW(s.reserve(std::size_t(-1)), std::range_error);
  EXPECT_EQ(nullptr, s.data()); // contents are lost, the stream is empty

  // Fits size_t but leaves no room for the prefix: refused by resize.
  orvik::byte_stream t;
  t.put(1);
  EXPECT_THROW(t.reserve(std::size_t(-1) - 10), std::bad_alloc);
  EXPECT_EQ(nullptr, t.data());
}

TEST(byte_stream, to_slice_keeps_storage)
{
  struct row
  {
    std::size_t used;
    std::size_t reserve;
    bool shrink;
    bool same_block;
  };
  // 100 used of 4096 wastes 3996 bytes: kept. 100 of 8192 with shrink: cut down.
  for (const row r : {row{100, 4096, true, true}, row{100, 4096, false, true}, row{100, 8192, false, true},
                      row{100, 8192, true, false}, row{4096, 4096, true, true}})
  {
    SCOPED_TRACE(std::to_string(r.used) + "/" + std::to_string(r.reserve) + (r.shrink ? " shrink" : ""));
    orvik::byte_stream stream;
    stream.reserve(r.reserve);
    ASSERT_EQ(r.reserve, stream.capacity());
    for (std::size_t i = 0; i < r.used; ++i)
      stream.put(std::uint8_t(i));
    const std::uint8_t* before = stream.data();

    orvik::byte_slice slice{std::move(stream), r.shrink};
    EXPECT_EQ(nullptr, stream.data());
    EXPECT_EQ(0u, stream.capacity());
    ASSERT_EQ(r.used, slice.size());
    if (r.same_block)
    {
      EXPECT_EQ(before, slice.data());
    }
    for (std::size_t i = 0; i < r.used; ++i)
      ASSERT_EQ(std::uint8_t(i), slice.data()[i]);

    // The owner header sits in the prefix, right in front of the bytes.
    orvik::byte_slice shared = slice.get_slice(1, 3);
    auto owner = slice.take_buffer();
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(owner.get()) + orvik::byte_buffer_prefix, shared.data() - 1);
  }
}

TEST(byte_slice, shared_owner_released_once_across_threads)
{
  constexpr int rounds = 200;
  counted_destructions = 0;
  for (int round = 0; round < rounds; ++round)
  {
    counted_owner* owner = make_counted_owner();
    std::vector<orvik::byte_slice> slices;
    slices.emplace_back(owner, orvik::span<const std::uint8_t>(owner->bytes, 16));
    slices.emplace_back(owner, orvik::span<const std::uint8_t>(owner->bytes + 4, 4));
    slices.emplace_back(owner, orvik::span<const std::uint8_t>(owner->bytes + 8, 8));
    // Drop the creation reference so the three slices are the only holders.
    orvik::release_byte_slice::call(nullptr, owner);

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& slice : slices)
    {
      threads.emplace_back([&go, s = std::move(slice), round]() mutable {
        while (!go.load())
          std::this_thread::yield();
        // Vary how each thread lets go of its reference.
        if (round % 3 == 0)
          s.remove_prefix(100);
        else if (round % 3 == 1)
          orvik::byte_slice moved{std::move(s)};
        else
          orvik::byte_slice part = s.take_slice(s.size());
      });
    }
    go = true;
    for (auto& t : threads)
      t.join();
    ASSERT_EQ(round + 1, counted_destructions.load());
  }
}
