// Feeds arbitrary reply bytes to the HTTP client's reply parser through a
// transport stand-in; the first input byte picks the read size.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "http_client_impl.h"

namespace {

// The transport is built inside the client, so it takes its script from here.
std::string g_input;
std::size_t g_chunk = 1;

struct replay_transport
{
  std::string input = g_input;
  std::size_t pos = 0;
  std::size_t chunk = g_chunk;
  bool connected = false;
  // As the real transport: once aborted (from any thread), every connect, send and recv fails
  // until resume().
  std::atomic<bool> stopped{false};

  void set_ssl(orvik::net_utils::ssl_options_t) {}
  template <typename C>
  void set_connector(C) {}
  bool connect(const std::string&, const std::string&, std::chrono::milliseconds) { return connected = !stopped; }
  bool is_connected(bool* ssl = nullptr)
  {
    if (ssl)
      *ssl = false;
    return connected;
  }
  bool disconnect()
  {
    connected = false;
    return true;
  }
  bool send(boost::string_ref, std::chrono::milliseconds) { return connected && !stopped; }
  bool recv(std::string& buffer, std::chrono::milliseconds)
  {
    if (stopped)
      return false;
    buffer = input.substr(pos, chunk);
    pos += buffer.size();
    return true; // an empty read is the peer's orderly close
  }
  bool peer_left_idle() { return false; }
  bool closed_by_peer() const { return pos >= input.size(); }
  std::uint64_t get_bytes_sent() const { return 0; }
  std::uint64_t get_bytes_received() const { return pos; }
  void abort() { stopped = true; }
  void resume() { stopped = false; }
  void exchange_completed() {}
  void exchange_broken_by_peer() {}
  boost::system::error_code certificate_refusal() const { return {}; }
};

} // namespace

template class orvik::net_utils::http::http_simple_client_template<replay_transport>;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size < 1)
    return 0;
  g_input.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  g_chunk = 1 + data[0] % 64;
  orvik::net_utils::http::http_simple_client_template<replay_transport> client;
  client.set_server("127.0.0.1", "1", orvik::net_utils::http::login("u", "p"),
                    orvik::net_utils::ssl_support_t::disabled);
  const orvik::net_utils::http::http_response_info* info = nullptr;
  client.invoke_get("/", std::chrono::milliseconds(1), "", &info);
  return 0;
}
