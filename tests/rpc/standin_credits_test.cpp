// Paid calls on the daemon stand-in: verified clients, costs, the hashing blob
// and nonces checked with the proof-of-work hash of each major version.
#include <gtest/gtest.h>

#include <atomic>

#include "crypto/crypto.h"
#include "crypto/slow-hash.h"
#include "crypto/rx-slow-hash.h"
#include "daemon_standin/standin_server.h"
#include "daemon_standin/typed_tree.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/portable_storage.h"
#include "rpc/rpc_payment_signature.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace standin_credits_cases {

using namespace daemon_standin;
namespace ps = orvik::serialization;
namespace http = orvik::net_utils::http;

namespace {

constexpr std::chrono::milliseconds timeout{60000};
constexpr std::uint64_t clock_start = 1700000000ull * 1000000;

std::string block_blob(std::uint8_t major, std::uint32_t nonce = 0)
{
  zazorededa::block b;
  b.major_version = major;
  b.minor_version = major;
  b.timestamp = 1700000000; // five varint bytes: the nonce sits at 39 to 42
  for (int i = 0; i < 32; ++i)
    b.prev_id.data[i] = char(i + 1);
  b.nonce = nonce;
  return zazorededa::get_block_hashing_blob(b);
}

crypto::hash seed_of(char fill)
{
  crypto::hash h;
  std::memset(h.data, fill, sizeof(h.data));
  return h;
}

// The test's own reckoning of a nonce's hash, straight from the slow-hash library.
crypto::hash pow_of(std::string blob, std::uint32_t nonce, const crypto::hash& seed, std::uint64_t height)
{
  std::memcpy(&blob[39], &nonce, 4); // little-endian host
  crypto::hash h{};
  const unsigned major = static_cast<unsigned char>(blob[0]);
  if (major >= 12)
    EXPECT_TRUE(rx_slow_hash(seed.data, blob.data(), blob.size(), h.data));
  else
    ::cn_slow_hash(blob.data(), blob.size(), h.data, major >= 7 ? int(major) - 6 : 0, 0, height);
  return h;
}

struct paid_daemon
{
  std::atomic<std::uint64_t> now{clock_start};
  std::unique_ptr<standin_server> server;
  crypto::public_key pub{};
  crypto::secret_key sec{};
  http::http_simple_client client;

  explicit paid_daemon(credit_settings settings, scenario s = {})
  {
    s.set_credits(std::move(settings));
    server_options o;
    o.clock = [this] { return now.load(); };
    server.reset(new standin_server(std::move(s), std::move(o)));
    std::string error;
    if (!server->start(error))
      throw std::runtime_error(error);
    crypto::generate_keys(pub, sec);
    client.set_server("127.0.0.1", std::to_string(server->port()), boost::none,
                      orvik::net_utils::ssl_support_t::disabled);
  }

  std::string signature(std::int64_t skew_us = 0) const
  {
    return zazorededa::make_rpc_payment_signature(sec, std::uint64_t(std::int64_t(now.load()) + skew_us));
  }

  // A JSON-RPC call; returns the parsed reply.
  ps::portable_storage rpc(const std::string& method, const std::string& params)
  {
    const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":\"0\",\"method\":\"" + method + "\",\"params\":{" + params + "}}";
    const http::http_response_info* info = nullptr;
    ps::portable_storage reply;
    EXPECT_TRUE(client.invoke_post("/json_rpc", body, timeout, &info));
    if (info)
    {
      EXPECT_TRUE(reply.load_from_json(info->m_body)) << info->m_body;
    }
    return reply;
  }

  ps::portable_storage submit(std::uint32_t nonce, std::uint32_t cookie)
  {
    return rpc("rpc_access_submit_nonce", "\"client\":\"" + signature() + "\",\"cookie\":" + std::to_string(cookie) +
                                            ",\"nonce\":" + std::to_string(nonce));
  }

  ps::portable_storage bin(const std::string& path, const std::string& client_text)
  {
    ps::portable_storage request;
    request.set_value("client", client_text, nullptr);
    request.set_value("start_height", std::uint64_t(0), nullptr);
    orvik::byte_slice bytes;
    EXPECT_TRUE(request.store_to_binary(bytes));
    const http::http_response_info* info = nullptr;
    ps::portable_storage reply;
    EXPECT_TRUE(client.invoke_post(path, std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                   timeout, &info));
    if (info)
    {
      EXPECT_TRUE(reply.load_from_binary(info->m_body));
    }
    return reply;
  }
};

const ps::storage_entry* path_to(const ps::section& s, std::initializer_list<const char*> keys)
{
  const ps::section* at = &s;
  const ps::storage_entry* e = nullptr;
  for (const char* k : keys)
  {
    if (!at)
      return nullptr;
    e = find_entry(*at, k);
    if (!e)
      return nullptr;
    at = std::get_if<ps::section>(&e->base());
  }
  return e;
}

template <typename T>
T get(const ps::portable_storage& tree, std::initializer_list<const char*> keys)
{
  const ps::storage_entry* e = path_to(tree.root(), keys);
  if (!e)
    throw std::runtime_error("missing key");
  T out{};
  ps::visit_entry(ps::get_value_visitor<T>{out}, *e);
  return out;
}

credit_settings settings_for(std::uint8_t major, std::uint64_t diff)
{
  credit_settings s;
  s.diff = diff;
  s.credits_per_hash = 50;
  s.cookie = 7;
  s.height = 1234;
  s.seed_height = 1024;
  s.seed_hash = seed_of('\x5a');
  s.next_seed_hash = seed_of('\x11');
  s.hashing_blob = block_blob(major);
  s.top_hash = "top-1";
  s.costs = {{"/getblocks.bin", 10}, {"get_info", 3}};
  return s;
}

// First nonces from start that do and do not meet diff, by the test's own hashing.
std::pair<std::uint32_t, std::uint32_t> find_nonces(const credit_settings& s, std::uint32_t start)
{
  boost::optional<std::uint32_t> good, bad;
  for (std::uint32_t n = start; !(good && bad); ++n)
  {
    const bool meets = zazorededa::check_hash(pow_of(s.hashing_blob, n, s.seed_hash, s.height), s.diff);
    if (meets && !good)
      good = n;
    if (!meets && !bad)
      bad = n;
  }
  return {*good, *bad};
}

} // namespace

TEST(daemon_standin_credits, hashing_blob_is_a_real_block_header)
{
  const std::string blob = block_blob(10, 0x04030201);
  ASSERT_GE(blob.size(), 43u);
  EXPECT_EQ(10, blob[0]);
  EXPECT_EQ(std::string("\x01\x02\x03\x04", 4), blob.substr(39, 4));
  std::string error;
  EXPECT_TRUE(credit_bank::usable_blob(blob, error));
  EXPECT_FALSE(credit_bank::usable_blob(blob.substr(0, 42), error));
  EXPECT_EQ("a hashing blob needs at least 43 bytes", error);
}

TEST(daemon_standin_credits, access_info_needs_a_verified_client)
{
  paid_daemon d(settings_for(10, 8));
  ps::portable_storage info = d.rpc("rpc_access_info", "\"client\":\"" + d.signature() + "\"");
  EXPECT_EQ("OK", get<std::string>(info, {"result", "status"}));
  EXPECT_EQ(bytes_to_hex(block_blob(10)), get<std::string>(info, {"result", "hashing_blob"}));
  EXPECT_EQ(7u, get<std::uint32_t>(info, {"result", "cookie"}));
  EXPECT_EQ(8u, get<std::uint64_t>(info, {"result", "diff"}));
  EXPECT_EQ(50u, get<std::uint64_t>(info, {"result", "credits_per_hash_found"}));
  EXPECT_EQ(1234u, get<std::uint64_t>(info, {"result", "height"}));
  EXPECT_EQ(1024u, get<std::uint64_t>(info, {"result", "seed_height"}));
  EXPECT_EQ(bytes_to_hex(std::string(32, '\x5a')), get<std::string>(info, {"result", "seed_hash"}));
  EXPECT_EQ(bytes_to_hex(std::string(32, '\x11')), get<std::string>(info, {"result", "next_seed_hash"}));
  EXPECT_EQ(0u, get<std::uint64_t>(info, {"result", "credits"}));
  EXPECT_EQ("top-1", get<std::string>(info, {"result", "top_hash"}));

  struct row { std::string client; const char* why; };
  const row rows[] = {
    {"", "empty"},
    {d.signature().substr(1), "207 characters"},
    {d.signature(-61000000), "61 s old"},
    {d.signature(61000000), "61 s ahead"},
    {std::string(208, '0'), "not signed"},
  };
  for (const row& r : rows)
  {
    ps::portable_storage refused = d.rpc("rpc_access_info", "\"client\":\"" + r.client + "\"");
    EXPECT_EQ(-15, get<std::int64_t>(refused, {"error", "code"})) << r.why;
    EXPECT_EQ("Invalid client", get<std::string>(refused, {"error", "message"})) << r.why;
  }
  // The bounds of the window are accepted.
  EXPECT_EQ("OK", get<std::string>(d.rpc("rpc_access_info", "\"client\":\"" + d.signature(-60000000) + "\""),
                                   {"result", "status"}));
}

TEST(daemon_standin_credits, nonces_are_hashed_before_they_earn)
{
  struct row { std::uint8_t major; std::uint64_t diff; const char* hash; };
  const row rows[] = {
    {6, 4, "CryptoNight variant 0"},
    {10, 4, "CryptoNight variant 4 with the height"},
    {12, 4, "RandomX under the seed hash"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.hash);
    const credit_settings s = settings_for(r.major, r.diff);
    paid_daemon d(s);
    const auto [good, bad] = find_nonces(s, 1);

    ps::portable_storage ok = d.submit(good, 7);
    EXPECT_EQ("OK", get<std::string>(ok, {"result", "status"}));
    EXPECT_EQ(50u, get<std::uint64_t>(ok, {"result", "credits"}));
    EXPECT_EQ(-17, get<std::int64_t>(d.submit(good, 7), {"error", "code"}));
    ps::portable_storage low = d.submit(bad, 7);
    EXPECT_EQ(-16, get<std::int64_t>(low, {"error", "code"}));
    EXPECT_EQ("Payment too low", get<std::string>(low, {"error", "message"}));
    EXPECT_EQ(-18, get<std::int64_t>(d.submit(good + 1000, 8), {"error", "code"}));

    const auto seen = d.server->credits()->submissions();
    ASSERT_EQ(4u, seen.size());
    EXPECT_EQ(0, std::memcmp(seen[0].hash.data, pow_of(s.hashing_blob, good, s.seed_hash, s.height).data, 32));
    EXPECT_EQ(0, std::memcmp(seen[2].hash.data, pow_of(s.hashing_blob, bad, s.seed_hash, s.height).data, 32));
    EXPECT_EQ(50u, get<std::uint64_t>(d.rpc("rpc_access_info", "\"client\":\"" + d.signature() + "\""),
                                      {"result", "credits"}));
  }
}

TEST(daemon_standin_credits, a_new_blob_makes_old_cookies_stale)
{
  credit_settings s = settings_for(6, 1); // every hash meets difficulty 1
  paid_daemon d(s);
  EXPECT_EQ("OK", get<std::string>(d.submit(5, 7), {"result", "status"}));
  d.server->credits()->set_blob(block_blob(6, 0), 8, "top-2");
  EXPECT_EQ(-18, get<std::int64_t>(d.submit(6, 7), {"error", "code"}));
  ps::portable_storage again = d.submit(5, 8);
  EXPECT_EQ("OK", get<std::string>(again, {"result", "status"})) << "nonces are per blob";
  EXPECT_EQ("top-2", get<std::string>(again, {"result", "top_hash"}));
  EXPECT_EQ(100u, get<std::uint64_t>(again, {"result", "credits"}));
}

TEST(daemon_standin_credits, paid_calls_charge_the_verified_client)
{
  credit_settings s = settings_for(6, 1);
  s.credits_paid = 40; // announced 50
  scenario script;
  scripted_reply blocks;
  blocks.status_text = std::string("OK");
  blocks.tree.m_entry_map["blocks"] = std::string("b");
  // A refused call uses up its reply too: one for the poor client, one for the stranger.
  script.add_path_reply("/getblocks.bin", blocks);
  script.add_path_reply("/getblocks.bin", blocks);
  scripted_reply dear = blocks;
  dear.charge = 25; // over-charges the listed 10
  script.add_path_reply("/getblocks.bin", dear);
  script.add_path_reply("/getblocks.bin", blocks);
  scripted_reply info;
  info.status_text = std::string("OK");
  info.tree.m_entry_map["height"] = std::uint64_t(99);
  script.add_method_reply("get_info", info);
  paid_daemon d(s, script);

  ps::portable_storage poor = d.bin("/getblocks.bin", d.signature());
  EXPECT_EQ("PAYMENT REQUIRED", get<std::string>(poor, {"status"}));
  EXPECT_EQ(0u, get<std::uint64_t>(poor, {"credits"}));
  EXPECT_EQ(nullptr, path_to(poor.root(), {"blocks"}));
  ps::portable_storage stranger = d.bin("/getblocks.bin", "");
  EXPECT_EQ("Invalid client", get<std::string>(stranger, {"status"}));

  ps::portable_storage paid = d.submit(3, 7);
  EXPECT_EQ(40u, get<std::uint64_t>(paid, {"result", "credits"})) << "pays what it was told, not what it announced";
  ps::portable_storage dear_reply = d.bin("/getblocks.bin", d.signature());
  EXPECT_EQ("OK", get<std::string>(dear_reply, {"status"}));
  EXPECT_EQ(15u, get<std::uint64_t>(dear_reply, {"credits"}));
  EXPECT_EQ("top-1", get<std::string>(dear_reply, {"top_hash"}));
  EXPECT_EQ(5u, get<std::uint64_t>(d.bin("/getblocks.bin", d.signature()), {"credits"}));

  ps::portable_storage gi = d.rpc("get_info", "\"client\":\"" + d.signature() + "\"");
  EXPECT_EQ(2u, get<std::uint64_t>(gi, {"result", "credits"}));
  EXPECT_EQ(99u, get<std::uint64_t>(gi, {"result", "height"}));
  ps::portable_storage broke = d.rpc("get_info", "\"client\":\"" + d.signature() + "\"");
  EXPECT_EQ("PAYMENT REQUIRED", get<std::string>(broke, {"result", "status"}));
  EXPECT_EQ(-15, get<std::int64_t>(d.rpc("get_info", "\"client\":\"\""), {"error", "code"}));
}

TEST(daemon_standin_credits, scripted_answers_take_precedence)
{
  scenario script;
  for (std::int64_t code : {-14, -15, -16, -17, -18})
  {
    scripted_reply r;
    r.has_error = true;
    r.error_code = code;
    r.error_message = "scripted";
    script.add_method_reply("rpc_access_submit_nonce", r);
  }
  paid_daemon d(settings_for(6, 1), script);
  for (std::int64_t code : {-14, -15, -16, -17, -18})
    EXPECT_EQ(code, get<std::int64_t>(d.submit(1, 7), {"error", "code"}));
  EXPECT_TRUE(d.server->credits()->submissions().empty());
}

} // namespace standin_credits_cases
