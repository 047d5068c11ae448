// A stand-in daemon on loopback, the real HTTP client pointed at it, and an
// engine-side credit state, lock and injected clock, for the paid-call suites.
#pragma once

#include <atomic>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "daemon_standin/typed_tree.h"
#include "orvik/net/http_client.h"
#include "orvik/storages/portable_storage.h"
#include "wallet/daemon/daemon_link_mutex.h"
#include "wallet/daemon/wallet_rpc_helpers.h"

namespace rpc_client_test
{
namespace ps = orvik::serialization;
using daemon_standin::scripted_reply;

// A reply tree from (key, typed value) pairs, written without any record binding.
inline scripted_reply reply(std::vector<std::pair<std::string, ps::storage_entry>> fields, const char* status = "OK")
{
  scripted_reply r;
  for (auto& f : fields)
    r.tree.m_entry_map[f.first] = std::move(f.second);
  if (status)
    r.status_text = std::string(status);
  return r;
}

inline ps::storage_entry u64s(std::vector<std::uint64_t> v)
{
  ps::array_entry a(std::in_place_type<ps::array_entry_t<std::uint64_t>>);
  std::get<ps::array_entry_t<std::uint64_t>>(a.base()).m_values = std::move(v);
  return a;
}

inline ps::storage_entry sections(std::vector<ps::section> v)
{
  ps::array_entry a(std::in_place_type<ps::array_entry_t<ps::section>>);
  std::get<ps::array_entry_t<ps::section>>(a.base()).m_values = std::move(v);
  return a;
}

struct recorded_call
{
  std::string method; // JSON-RPC method, or the path of a plain call
  ps::portable_storage body;
  const ps::section& params() const
  {
    if (const ps::storage_entry* e = daemon_standin::find_entry(body.root(), "params"))
      if (const ps::section* s = std::get_if<ps::section>(&e->base()))
        return *s;
    return body.root();
  }
};

// The recorded calls of one JSON-RPC method, or of one plain path, in order; bodies that
// are not JSON are left out.
inline std::vector<recorded_call> calls_of(const daemon_standin::standin_server& server, const std::string& method)
{
  std::vector<recorded_call> out;
  for (const auto& r : server.requests())
  {
    recorded_call c;
    if (!c.body.load_from_json(r.body))
      continue;
    std::string m;
    c.method = (r.target == "/json_rpc" && c.body.get_value("method", m, nullptr)) ? m : r.target;
    if (c.method == method)
      out.push_back(std::move(c));
  }
  return out;
}

struct daemon_rig
{
  std::unique_ptr<daemon_standin::standin_server> server;
  orvik::net_utils::http::http_simple_client http;
  tools::rpc_payment_state_t state;
  tools::daemon_link_mutex daemon_lock;
  std::atomic<std::time_t> clock{1700000000};

  explicit daemon_rig(daemon_standin::scenario script = {})
    : server(new daemon_standin::standin_server(std::move(script), {}))
  {
    std::string error;
    if (!server->start(error))
      throw std::runtime_error("stand-in did not start: " + error);
    http.set_server("127.0.0.1", std::to_string(server->port()), boost::none,
                    orvik::net_utils::ssl_support_t::disabled);
  }

  daemon_standin::scenario& script() { return server->script(); }

  std::vector<recorded_call> calls() const
  {
    std::vector<recorded_call> out;
    for (const auto& r : server->requests())
    {
      recorded_call c;
      if (!c.body.load_from_json(r.body))
        throw std::runtime_error("request body is not JSON: " + r.body);
      std::string method;
      if (r.target == "/json_rpc" && c.body.get_value("method", method, nullptr))
        c.method = method;
      else
        c.method = r.target;
      out.push_back(std::move(c));
    }
    return out;
  }
  std::vector<recorded_call> calls(const std::string& method) const
  {
    std::vector<recorded_call> out;
    for (auto& c : calls())
      if (c.method == method)
        out.push_back(std::move(c));
    return out;
  }
};

inline std::string text_of(const ps::section& s, const std::string& key)
{
  const ps::storage_entry* e = daemon_standin::find_entry(s, key);
  std::string out;
  if (!e || !daemon_standin::entry_text(*e, out))
    throw std::runtime_error("no text " + key);
  return out;
}

inline std::uint64_t number_of(const ps::section& s, const std::string& key)
{
  const ps::storage_entry* e = daemon_standin::find_entry(s, key);
  std::uint64_t out;
  if (!e || !daemon_standin::entry_u64(*e, out))
    throw std::runtime_error("no number " + key);
  return out;
}
inline bool flag_of(const ps::section& s, const std::string& key)
{
  const ps::storage_entry* e = daemon_standin::find_entry(s, key);
  bool out;
  if (!e || !daemon_standin::entry_bool(*e, out))
    throw std::runtime_error("no flag " + key);
  return out;
}
// The stand-ins on loopback speak plain HTTP.
inline constexpr orvik::net_utils::ssl_support_t plain = orvik::net_utils::ssl_support_t::disabled;
} // namespace rpc_client_test
