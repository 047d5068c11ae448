// The message store's link to the Bitmessage API service: where the service is, the
// login for it, and the run flag that a caller clears to end a fetch early. The
// transporter owns the HTTP client it talks through; nothing else uses that client.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "orvik/net/http_client.h"
#include "orvik/wipeable_string.h"

namespace mms
{
// Port of the service when its address names none.
constexpr unsigned BITMESSAGE_DEFAULT_PORT = 8442;

class message_transporter
{
public:
  explicit message_transporter(std::unique_ptr<orvik::net_utils::http::abstract_http_client> http_client);
  message_transporter(const message_transporter&) = delete;
  message_transporter& operator=(const message_transporter&) = delete;

  // Keeps the address as given (it names the service in errors) and points the client
  // at its host and port; an address that does not parse leaves host empty, port 8442.
  void set_options(const std::string& bitmessage_address, const orvik::wipeable_string& bitmessage_login);
  void stop() { m_run.store(false); }

  const std::string& service_address() const { return m_bitmessage_url; }
  const orvik::wipeable_string& service_login() const { return m_bitmessage_login; }
  bool running() const { return m_run.load(); }

private:
  std::unique_ptr<orvik::net_utils::http::abstract_http_client> m_http_client;
  std::string m_bitmessage_url;
  orvik::wipeable_string m_bitmessage_login;
  std::atomic<bool> m_run{true};
};
} // namespace mms
