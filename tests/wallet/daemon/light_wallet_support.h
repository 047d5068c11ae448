// Test machinery for the light-wallet client: the stand-in daemon on loopback
// serving the fixture made by the Python model (or a scripted reply per path)
// and recording every request, and the engine state the client works on.
#pragma once

#include <fstream>
#include <map>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "../../functional/net/support.h"
#include "daemon_standin/standin_server.h"
#include "light_wallet_engine_members.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "wallet/daemon/light_wallet.h"
#include "test_paths.h"

namespace lw_test
{
struct request_record
{
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string header(const std::string& name) const
  {
    for (const auto& h : headers)
      if (h.first == name)
        return h.second;
    return "";
  }
};

// The stand-in daemon serving the light-wallet paths from the fixture, with
// its check of the address and view key each request carries. A reply set
// for a path replaces the fixture's answer (status 200 unless given) until
// answer_from_fixture puts it back.
class light_wallet_server
{
public:
  light_wallet_server()
  {
    daemon_standin::scenario script;
    std::string error;
    const std::string text = "{\"light_wallet\": {\"fixture\": \"" + test_paths::test_data() +
                             "/rpc/light_wallet_fixture.json\"}}";
    if (!script.load_text(text, error))
      throw std::runtime_error(error);
    m_server.reset(new daemon_standin::standin_server(std::move(script), daemon_standin::server_options{}));
    if (!m_server->start(error))
      throw std::runtime_error(error);
  }

  void reply(const std::string& path, const std::string& body, int status = 200)
  {
    daemon_standin::scripted_reply r;
    r.http_status = status;
    r.raw_body = body;
    r.content_type = "application/json";
    m_server->script().set_path_reply(path, r);
  }

  void answer_from_fixture(const std::string& path) { m_server->script().set_path_reply(path, boost::none); }

  daemon_standin::light_wallet_book& book() { return *m_server->script().light_wallet(); }

  std::vector<request_record> requests()
  {
    std::vector<request_record> out;
    for (const auto& r : m_server->requests())
      out.push_back({r.method, r.target, r.headers, r.body});
    return out;
  }

  std::size_t count(const std::string& path)
  {
    std::size_t n = 0;
    for (const auto& r : requests())
      n += r.path == path;
    return n;
  }

  std::uint16_t port() const { return m_server->port(); }

private:
  std::unique_ptr<daemon_standin::standin_server> m_server;
};

template <typename T>
T pod(const std::string& hex)
{
  T v;
  if (!orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&v), sizeof(T)), hex))
    throw std::runtime_error("bad hex " + hex);
  return v;
}

template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&v), sizeof(T)));
}

inline std::string json_text(const rapidjson::Value& v)
{
  rapidjson::StringBuffer sb;
  rapidjson::Writer<rapidjson::StringBuffer> w(sb);
  v.Accept(w);
  return sb.GetString();
}

struct fixture_file
{
  rapidjson::Document doc;
  fixture_file()
  {
    std::ifstream in(test_paths::test_data() + "/rpc/light_wallet_fixture.json");
    std::stringstream ss;
    ss << in.rdbuf();
    doc.Parse(ss.str().c_str());
    if (doc.HasParseError())
      throw std::runtime_error("fixture does not parse");
  }
  const rapidjson::Value& operator[](const char* k) const { return doc[k]; }
};

inline const fixture_file& fixture()
{
  static const fixture_file f;
  return f;
}

struct event_recorder : tools::i_vivero2_callback
{
  std::vector<std::string> events;
  void on_lw_new_block(std::uint64_t height) override { events.push_back("block " + std::to_string(height)); }
  void on_lw_money_received(std::uint64_t height, const crypto::hash& txid, std::uint64_t amount) override
  {
    events.push_back("received " + std::to_string(height) + " " + hex(txid).substr(0, 8) + " " + std::to_string(amount));
  }
  void on_lw_unconfirmed_money_received(std::uint64_t height, const crypto::hash& txid, std::uint64_t amount) override
  {
    events.push_back("pool " + std::to_string(height) + " " + hex(txid).substr(0, 8) + " " + std::to_string(amount));
  }
  void on_lw_money_spent(std::uint64_t height, const crypto::hash& txid, std::uint64_t amount) override
  {
    events.push_back("spent " + std::to_string(height) + " " + hex(txid).substr(0, 8) + " " + std::to_string(amount));
  }
};

// The engine's side: the members the client reaches, a real HTTP client on
// loopback, and the fixture's account.
struct engine_state : engine_members<orvik::net_utils::http::http_simple_client, event_recorder>
{
  explicit engine_state(std::uint16_t port)
  {
    client.set_server("127.0.0.1", std::to_string(port), boost::none, orvik::net_utils::ssl_support_t::disabled);
    const auto& a = fixture()["account"];
    auto& keys = account.get_keys_mut();
    keys.m_spend_secret_key = pod<crypto::secret_key>(a["spend_secret"].GetString());
    keys.m_view_secret_key = pod<crypto::secret_key>(a["view_secret"].GetString());
    keys.m_account_address.m_spend_public_key = pod<crypto::public_key>(a["spend_public"].GetString());
    keys.m_account_address.m_view_public_key = pod<crypto::public_key>(a["view_public"].GetString());
  }
};
} // namespace lw_test
