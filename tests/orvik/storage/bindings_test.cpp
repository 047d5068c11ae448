#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "log_capture.h"
#include "orvik/serialization/keyvalue_serialization.h"

using namespace orvik::serialization;

namespace
{
  struct key32_bindings
  {
    std::uint8_t data[32];
    bool operator==(const key32_bindings& o) const { return std::memcmp(data, o.data, 32) == 0; }
  };

  key32_bindings key_of(std::uint8_t seed)
  {
    key32_bindings k;
    for (int i = 0; i < 32; ++i)
      k.data[i] = std::uint8_t(seed + i);
    return k;
  }

  struct address
  {
    key32_bindings spend{};
    key32_bindings view{};
    STORAGE_MAP_BEGIN()
      STORAGE_FIELD_BLOB_N(spend, "m_spend_public_key")
      STORAGE_FIELD_BLOB_N(view, "m_view_public_key")
    STORAGE_MAP_END()
  };

  struct entry
  {
    std::string blob;
    std::uint32_t weight = 0;
    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(blob)
      STORAGE_FIELD(weight)
    STORAGE_MAP_END()
  };

  struct record
  {
    std::uint64_t height = 0;
    std::int64_t code = 0;
    std::uint16_t port = 0;
    std::uint8_t small = 0;
    bool flag = false;
    bool on = true;
    std::string text;
    std::vector<std::string> names;
    std::vector<std::uint64_t> numbers;
    std::list<key32_bindings> hashes;
    std::vector<std::uint64_t> packed;
    address addr;
    std::vector<entry> entries;
    storage_entry id;
    std::uint64_t opt = 0;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(height)
      STORAGE_FIELD(code)
      STORAGE_FIELD(port)
      STORAGE_FIELD(small)
      STORAGE_FIELD(flag)
      STORAGE_FIELD_OPT(on, true)
      STORAGE_FIELD(text)
      STORAGE_FIELD(names)
      STORAGE_FIELD(numbers)
      STORAGE_FIELD_PACKED(hashes)
      STORAGE_FIELD_PACKED(packed)
      STORAGE_FIELD(addr)
      STORAGE_FIELD(entries)
      STORAGE_FIELD(id)
      STORAGE_FIELD_OPT(opt, std::uint64_t(0))
    STORAGE_MAP_END()
  };

  record sample()
  {
    record r;
    r.height = 1234567890123ull;
    r.code = -32601;
    r.port = 18081;
    r.small = 255;
    r.flag = true;
    r.on = false;
    r.text = std::string("t\0x\"/\\\xff", 7);
    r.names = {"a", "", "c"};
    r.numbers = {0, 18446744073709551615ull};
    r.hashes = {key_of(1), key_of(2)};
    r.packed = {1, 0x0102030405060708ull};
    r.addr.spend = key_of(10);
    r.addr.view = key_of(20);
    r.entries = {{"tx1", 1}, {"tx2", 2}};
    r.id = storage_entry(std::string("req-7"));
    r.opt = 9;
    return r;
  }

  void expect_same(const record& a, const record& b)
  {
    EXPECT_EQ(a.height, b.height);
    EXPECT_EQ(a.code, b.code);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.small, b.small);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.on, b.on);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.names, b.names);
    EXPECT_EQ(a.numbers, b.numbers);
    EXPECT_EQ(a.hashes, b.hashes);
    EXPECT_EQ(a.packed, b.packed);
    EXPECT_EQ(a.addr.spend, b.addr.spend);
    EXPECT_EQ(a.addr.view, b.addr.view);
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (std::size_t i = 0; i < a.entries.size(); ++i)
    {
      EXPECT_EQ(a.entries[i].blob, b.entries[i].blob);
      EXPECT_EQ(a.entries[i].weight, b.entries[i].weight);
    }
    EXPECT_EQ(std::get<std::string>(a.id.base()), std::get<std::string>(b.id.base()));
    EXPECT_EQ(a.opt, b.opt);
  }
} // namespace

TEST(storage_bindings, binary_round_trip)
{
  const record in = sample();
  orvik::byte_slice bin;
  ASSERT_TRUE(store_t_to_binary(in, bin, 16384));
  record out;
  ASSERT_TRUE(load_t_from_binary(out, bin.portion()));
  expect_same(in, out);
}

TEST(storage_bindings, json_round_trip)
{
  const record in = sample();
  const std::string text = store_t_to_json(in);
  record out;
  ASSERT_TRUE(load_t_from_json(out, text)) << text;
  expect_same(in, out);
}

TEST(storage_bindings, stored_form)
{
  const record in = sample();
  portable_storage ps;
  ASSERT_TRUE(in.store(ps, nullptr));
  std::string packed;
  ASSERT_TRUE(ps.get_value("packed", packed, nullptr));
  EXPECT_EQ(std::string("\x01\0\0\0\0\0\0\0\x08\x07\x06\x05\x04\x03\x02\x01", 16), packed);
  std::string hashes;
  ASSERT_TRUE(ps.get_value("hashes", hashes, nullptr));
  EXPECT_EQ(64u, hashes.size());
  EXPECT_NE(nullptr, ps.open_section("addr", nullptr));
  auto* e = ps.find_storage_entry("port", &ps.root());
  ASSERT_NE(nullptr, e);
  EXPECT_TRUE(std::holds_alternative<std::uint16_t>(e->base()));
  portable_storage::hsection s = nullptr;
  EXPECT_NE(nullptr, ps.get_first_section("entries", s, nullptr));

  // Empty containers and optional members at their default write no key.
  record empty;
  portable_storage ps2;
  empty.store(ps2, nullptr);
  for (const char* key : {"names", "numbers", "hashes", "packed", "entries", "on", "opt"})
    EXPECT_EQ(nullptr, ps2.find_storage_entry(key, &ps2.root())) << key;
  EXPECT_NE(nullptr, ps2.find_storage_entry("height", &ps2.root()));

  record back;
  back.on = false;
  back.names = {"stale"};
  ASSERT_TRUE(back.load(ps2, nullptr));
  EXPECT_TRUE(back.on);
  EXPECT_TRUE(back.names.empty());
}

TEST(storage_bindings, conversions_fail_the_record)
{
  struct row
  {
    const char* json;
    bool ok;
  };
  const row rows[] = {
    {"{}", true},
    {"{\"port\": 65535}", true},
    {"{\"port\": 65536}", false},
    {"{\"height\": \"12345\"}", true},
    {"{\"height\": 1.0}", false},
    {"{\"height\": -1}", false},
    {"{\"code\": 9223372036854775808}", false},
    {"{\"code\": -9223372036854775808}", true},
    {"{\"text\": 5}", false},
    {"{\"flag\": 1}", false},
    {"{\"numbers\": [1, 2]}", true},
    {"{\"numbers\": 5}", true},          // not an array: left empty
    {"{\"addr\": \"x\"}", true},         // not a section: left as it was
    {"{\"names\": [\"a\", \"b\"]}", true},
    {"{\"numbers\": [\"1\", \"x\"]}", false},
  };
  for (const row& r : rows)
  {
    log_capture logs;
    record out;
    portable_storage ps;
    ASSERT_TRUE(ps.load_from_json(r.json)) << r.json;
    EXPECT_EQ(r.ok, out.load(ps, nullptr)) << r.json;
    if (!r.ok)
    {
      EXPECT_TRUE(logs.has("|Exception on unserializing: ")) << logs.text();
    }
  }

  // The third element fails: the first two are kept.
  record out;
  portable_storage ps;
  // A mixed-sign array cannot come from JSON; build it by hand.
  auto a = ps.insert_first_value("numbers", std::int64_t(1), nullptr);
  ps.insert_next_value(a, std::int64_t(2));
  ps.insert_next_value(a, std::int64_t(-3));
  EXPECT_FALSE(out.load(ps, nullptr));
  EXPECT_EQ((std::vector<std::uint64_t>{1, 2}), out.numbers);
}

TEST(storage_bindings, wrong_size_blob_fails_the_record)
{
  for (std::size_t size : {31u, 33u, 0u})
  {
    log_capture logs;
    portable_storage ps;
    ps.set_value("m_spend_public_key", std::string(size, 'k'), nullptr);
    address a;
    a.view = key_of(5);
    EXPECT_FALSE(a.load(ps, nullptr)) << size;
    EXPECT_EQ(key32_bindings{}, a.spend);
    EXPECT_TRUE(logs.has("unserialize_t_val_as_blob: size of " + std::string(typeid(key32_bindings).name()) +
                         " = 32, but stored blod size = " + std::to_string(size) +
                         ", value name = m_spend_public_key"))
      << logs.text();
  }
  // Absent is not an error.
  portable_storage ps;
  address a;
  EXPECT_TRUE(a.load(ps, nullptr));
  // A number where a blob belongs is refused by the converter.
  ps.set_value("m_view_public_key", std::uint64_t(1), nullptr);
  EXPECT_FALSE(a.load(ps, nullptr));
}

TEST(storage_bindings, packed_blob_of_wrong_length_fails_the_record)
{
  const struct
  {
    const char* key;
    std::size_t size;
    const char* text;
  } rows[] = {
    {"packed", 20, "size in blob 20 not have not zero modulo for sizeof(value_type) = 8, type m"},
    {"packed", 1, "size in blob 1 not have not zero modulo for sizeof(value_type) = 8, type m"},
    {"hashes", 33, nullptr},
    {"hashes", 31, nullptr},
  };
  for (const auto& row : rows)
  {
    log_capture logs;
    portable_storage ps;
    ps.set_value(row.key, std::string(row.size, 'p'), nullptr);
    record r;
    r.packed = {5};
    r.hashes = {key_of(3)};
    EXPECT_FALSE(r.load(ps, nullptr)) << row.key << " " << row.size;
    EXPECT_TRUE(std::string(row.key) == "packed" ? r.packed.empty() : r.hashes.empty());
    const std::string text = row.text ? std::string(row.text)
                                      : "size in blob " + std::to_string(row.size) +
                                          " not have not zero modulo for sizeof(value_type) = 32, type " +
                                          typeid(key32_bindings).name();
    EXPECT_TRUE(logs.has("serialization|ERROR|" + text)) << logs.text();
    EXPECT_TRUE(logs.has("|Exception on unserializing: " + text)) << logs.text();
  }
  // Whole multiples, the empty string included, still load.
  for (std::size_t size : {0u, 8u, 16u})
  {
    portable_storage ps;
    ps.set_value("packed", std::string(size, '\x01'), nullptr);
    record r;
    EXPECT_TRUE(r.load(ps, nullptr)) << size;
    EXPECT_EQ(size / 8, r.packed.size());
  }
}

TEST(storage_bindings, decompress_integer_array)
{
  using v = std::vector<std::uint64_t>;
  const struct
  {
    std::string in;
    v out;
  } good[] = {
    {"", {}},
    {"\x05", {5}},
    {std::string("\x00", 1), {0}},
    {"\x80\x01", {128}},
    {"\xac\x02", {300}},
    {"\x01\xac\x02", {1, 300}},
    {"\x7f\xff\x7f", {127, 16383}},
    {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", {18446744073709551615ull}},
    {"\x80\x80\x80\x80\x80\x80\x80\x80\x80\x01", {9223372036854775808ull}},
  };
  for (const auto& g : good)
    EXPECT_EQ(g.out, decompress_integer_array(g.in));

  const std::string bad[] = {
    std::string("\x80\x00", 2),                            // zero continuation byte
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02",            // tenth byte above 1
    "\xff\xff\xff\xff\xff\xff\xff\xff\xff\x81\x01",        // eleven bytes
    "\x81",                                                // cut off
    "\x05\xac",                                            // cut off after a good value
  };
  for (const auto& b : bad)
  {
    log_capture logs("net.http:ERROR");
    try
    {
      decompress_integer_array(b);
      ADD_FAILURE() << "accepted " << b.size() << " bytes";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ("Error decompressing data", e.what());
    }
    EXPECT_TRUE(logs.has("net.http") && logs.has("|Error decompressing data"));
  }
}

namespace
{
  // The daemon's output distribution: the stored form depends on two flags.
  struct distribution
  {
    std::uint64_t amount = 0;
    bool binary = false;
    bool compress = false;
    std::vector<std::uint64_t> values;
    std::string compressed;

    bool store(portable_storage& ps, portable_storage::hsection s) const
    {
      kv_serialize(amount, ps, s, "amount");
      kv_serialize(binary, ps, s, "binary");
      kv_serialize(compress, ps, s, "compress");
      if (!binary)
        return kv_serialize(values, ps, s, "distribution");
      if (compress)
        return kv_serialize(compressed, ps, s, "compressed_data");
      return serialize_stl_container_pod_val_as_blob(values, ps, s, "distribution");
    }
    bool _load(portable_storage& ps, portable_storage::hsection s)
    {
      kv_unserialize(amount, ps, s, "amount");
      kv_unserialize(binary, ps, s, "binary");
      kv_unserialize(compress, ps, s, "compress");
      if (!binary)
        return kv_unserialize(values, ps, s, "distribution");
      if (compress)
      {
        kv_unserialize(compressed, ps, s, "compressed_data");
        values = decompress_integer_array(compressed);
        return true;
      }
      return unserialize_stl_container_pod_val_as_blob(values, ps, s, "distribution");
    }
  };

  struct reply
  {
    std::vector<distribution> distributions;
    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(distributions)
    STORAGE_MAP_END()
  };
} // namespace

TEST(storage_bindings, nested_records_written_by_hand)
{
  reply r;
  r.distributions.resize(3);
  r.distributions[0].values = {1, 2, 3};
  r.distributions[1].binary = true;
  r.distributions[1].values = {4, 5, 6};
  r.distributions[2].binary = true;
  r.distributions[2].compress = true;
  r.distributions[2].compressed = "\x01\xac\x02";
  orvik::byte_slice bin;
  ASSERT_TRUE(store_t_to_binary(r, bin));
  reply back;
  ASSERT_TRUE(load_t_from_binary(back, bin.portion()));
  ASSERT_EQ(3u, back.distributions.size());
  EXPECT_EQ((std::vector<std::uint64_t>{1, 2, 3}), back.distributions[0].values);
  EXPECT_EQ((std::vector<std::uint64_t>{4, 5, 6}), back.distributions[1].values);
  EXPECT_EQ((std::vector<std::uint64_t>{1, 300}), back.distributions[2].values);

  // A malformed compressed distribution fails the whole reply.
  portable_storage ps;
  portable_storage::hsection s = nullptr;
  ps.insert_first_section("distributions", s, nullptr);
  ps.set_value("binary", true, s);
  ps.set_value("compress", true, s);
  ps.set_value("compressed_data", std::string("\x80\x00", 2), s);
  EXPECT_FALSE(back.load(ps, nullptr));
}
