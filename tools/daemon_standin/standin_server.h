// A scripted coin daemon on loopback for wallet tests.
//
// One thread per open connection (a thread whose connection ended serves the
// next one accepted within a second, else it ends), HTTP/1.1 with
// keep-alive; optional Digest login and TLS with a given certificate. Open connections are capped and timed
// out (server_options). Every parsed request is recorded (in memory unless
// switched off and, when a path is set, as one JSON line per request) before it
// is authorised or answered. Replies come from the scenario; a path without a
// script answers 404 and an unscripted JSON-RPC method the error -32601.
//
// With credits on (the scenario's "credits"), a reply that costs something
// needs a verified "client" (else "Invalid client": the JSON-RPC error -15, or
// that status on a path) and enough balance (else status "PAYMENT REQUIRED",
// and the scripted reply is used up all the same); every reply to a verified
// client carries its "credits" and the "top_hash" unless the script sets them.
// "rpc_access_info" and "rpc_access_submit_nonce" are answered by the bank
// unless the scenario scripts them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional/optional.hpp>

#include "daemon_standin/scenario.h"
#include "orvik/net/http_message.h"
#include "orvik/storages/portable_storage.h"

namespace daemon_standin {

// Has the allocator map each block of a mebibyte or more on its own and unmap it once freed,
// for the whole process. glibc otherwise raises that size to 32 MiB after the first large
// block is freed, and the arena of the thread that read a large body then keeps it resident
// for good. Called by the programs that serve, before their first thread.
void return_large_blocks_when_freed();

struct server_options
{
  boost::optional<orvik::net_utils::http::login> login; // Digest login asked of every request
  std::string tls_certificate;                           // PEM files; both or neither
  std::string tls_private_key;
  std::string record_path;                               // empty: record in memory only
  std::uint16_t port = 0;                                // 0: any free port
  credit_bank::clock clock;                              // checks "client" stamps; empty: the wall clock
  bool keep_requests = true;                             // keep every request for requests()
  // Past this many open connections a new one closes the longest-idle connection (idle
  // for a second or more) to make room, or else is answered 503 and closed.
  std::size_t max_connections = 512;
  // A connection waiting for its next request is closed after idle_timeout; a request
  // must arrive in full (and a TLS handshake end, and a reply be taken) within
  // request_timeout. Neither bounds the time the server takes to answer.
  std::chrono::milliseconds idle_timeout{120000};
  std::chrono::milliseconds request_timeout{30000};
  // Computes replies ahead of the scenario (a node answering from its own chain). Given
  // the path, the JSON-RPC method (empty on other paths) and the parsed call (the whole
  // envelope for JSON-RPC; empty when the body did not parse); none leaves the request to
  // the scenario. Called from connection threads, several at once.
  std::function<boost::optional<scripted_reply>(const std::string& path, const std::string& method,
                                                orvik::serialization::portable_storage& call, bool parsed)>
    handler;
};

struct recorded_request
{
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::uint64_t connection = 0; // accepted connections counted from 0
};

// One line of the record file:
// {"connection", "method", "path", "headers": [[name, value]...], "body_hex"}.
std::string record_line(const recorded_request& r);

class standin_server
{
public:
  standin_server(scenario script, server_options options);
  ~standin_server();
  standin_server(const standin_server&) = delete;
  standin_server& operator=(const standin_server&) = delete;

  // Listens on 127.0.0.1; false with a message when it cannot.
  bool start(std::string& error);
  std::uint16_t port() const;
  // Ends every connection, waiting delays included, and joins their threads.
  void stop();

  scenario& script();
  // Null when the scenario has no credits.
  credit_bank* credits();
  // Empty unless keep_requests.
  std::vector<recorded_request> requests() const;

  struct impl;

private:
  std::unique_ptr<impl> m_impl;
};

} // namespace daemon_standin
