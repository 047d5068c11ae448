// The multisig transport message through its JSON text and back, with the
// bytes that JSON escapes or cannot hold as text in every blob and string.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "log_capture.h"
#include "orvik/struct_init.h"
#include "wallet/message_store/transport_message.h"

using orvik::misc_utils::struct_init;
using mms::transport_message_t;

namespace {

const unsigned char awkward[] = {0, 11, 34, 47, 92, 128, 200, 255, 0x7f, '\r', '\n', 'a'};

template <typename T>
void fill(T& v, unsigned start)
{
  unsigned char* p = reinterpret_cast<unsigned char*>(&v);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    p[i] = awkward[(start + i) % sizeof(awkward)];
}

std::string awkward_text(unsigned start, std::size_t n)
{
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s.push_back(char(awkward[(start + i) % sizeof(awkward)]));
  return s;
}

template <typename T>
bool same(const T& a, const T& b)
{
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

struct_init<transport_message_t> sample()
{
  struct_init<transport_message_t> m;
  fill(m.source_pellar_address.m_spend_public_key, 0);
  fill(m.source_pellar_address.m_view_public_key, 1);
  m.source_transport_address = "BM-src" + awkward_text(2, 12);
  fill(m.destination_pellar_address.m_spend_public_key, 3);
  fill(m.destination_pellar_address.m_view_public_key, 4);
  m.destination_transport_address = "BM-dst";
  fill(m.iv, 5);
  fill(m.encryption_public_key, 6);
  m.timestamp = 1700000000;
  m.type = 4;
  m.subject = "MMS V0 2026-12-15 13:00:00";
  m.content = awkward_text(7, 300);
  fill(m.hash, 8);
  fill(m.signature, 9);
  m.round = 2;
  m.signature_count = 4294967295u;
  m.transport_id = "";
  return m;
}

} // namespace

TEST(transport_message, json_round_trip_keeps_every_byte)
{
  const struct_init<transport_message_t> in = sample();
  const std::string text = orvik::serialization::store_t_to_json(in, 0, true);

  // Keys in byte order, one per line; address objects indented below them.
  const char* keys[] = {"content", "destination_pellar_address", "destination_transport_address",
                        "encryption_public_key", "hash", "iv", "round", "signature", "signature_count",
                        "source_pellar_address", "source_transport_address", "subject", "timestamp",
                        "transport_id", "type"};
  std::size_t at = 0;
  for (const char* k : keys)
  {
    const std::size_t p = text.find("\r\n  \"" + std::string(k) + "\": ", at);
    ASSERT_NE(std::string::npos, p) << k;
    at = p + 1;
  }
  EXPECT_EQ(0u, text.find("{\r\n"));
  EXPECT_EQ('}', text.back());
  EXPECT_NE(std::string::npos, text.find("\"source_pellar_address\": {\r\n    \"m_spend_public_key\": \""));
  EXPECT_NE(std::string::npos, text.find("\r\n  },\r\n"));
  EXPECT_NE(std::string::npos, text.find("\"timestamp\": 1700000000,\r\n"));
  EXPECT_NE(std::string::npos, text.find("\"type\": 4\r\n}"));
  // Quote, slash and backslash escaped; bytes above 127 as they are.
  EXPECT_NE(std::string::npos, text.find("\\\"\\/\\\\\x80\xc8\xff"));

  orvik::serialization::portable_storage ps;
  ASSERT_TRUE(ps.load_from_json(text));
  struct_init<transport_message_t> out;
  ASSERT_TRUE(out.load(ps, nullptr));
  EXPECT_TRUE(same(in.source_pellar_address, out.source_pellar_address));
  EXPECT_TRUE(same(in.destination_pellar_address, out.destination_pellar_address));
  EXPECT_EQ(in.source_transport_address, out.source_transport_address);
  EXPECT_EQ(in.destination_transport_address, out.destination_transport_address);
  EXPECT_TRUE(same(in.iv, out.iv));
  EXPECT_TRUE(same(in.encryption_public_key, out.encryption_public_key));
  EXPECT_EQ(in.timestamp, out.timestamp);
  EXPECT_EQ(in.type, out.type);
  EXPECT_EQ(in.subject, out.subject);
  EXPECT_EQ(in.content, out.content);
  EXPECT_TRUE(same(in.hash, out.hash));
  EXPECT_TRUE(same(in.signature, out.signature));
  EXPECT_EQ(in.round, out.round);
  EXPECT_EQ(in.signature_count, out.signature_count);
  EXPECT_EQ(in.transport_id, out.transport_id);
}

TEST(transport_message, numbers_out_of_range_fail_the_load)
{
  const struct
  {
    const char* key;
    const char* value;
    bool ok;
  } rows[] = {
    {"type", "4294967295", true},
    {"type", "4294967296", false},
    {"round", "4294967296", false},
    {"signature_count", "-1", false},
    {"timestamp", "18446744073709551615", true},
    {"timestamp", "-1", false},
    {"timestamp", "1.5", false},
    {"subject", "5", false},
  };
  for (const auto& r : rows)
  {
    const std::string text = "{\"" + std::string(r.key) + "\": " + r.value + "}";
    orvik::serialization::portable_storage ps;
    ASSERT_TRUE(ps.load_from_json(text)) << text;
    log_capture logs("net.http:ERROR,serialization:ERROR");
    struct_init<transport_message_t> m;
    EXPECT_EQ(r.ok, m.load(ps, nullptr)) << text;
    if (!r.ok)
    {
      EXPECT_EQ(1u, logs.count("net.http|ERROR|Exception on unserializing: ")) << text;
    }
  }
  // A short key fails the message too.
  orvik::serialization::portable_storage ps;
  auto s = ps.open_section("source_pellar_address", nullptr, true);
  ps.set_value("m_view_public_key", std::string(31, 'k'), s);
  struct_init<transport_message_t> m;
  EXPECT_FALSE(m.load(ps, nullptr));
}
