// An HTTP client for the targets that feed a reply body to code that calls a server:
// every request is answered with status 200 and the body, and nothing leaves the process.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "orvik/net/http_client.h"

class canned_reply_client : public orvik::net_utils::http::abstract_http_client
{
public:
  // The reply: body, or what shared_body points at when it is set.
  std::string body;
  const std::string* shared_body = nullptr;
  void set_server(std::string, std::string, boost::optional<orvik::net_utils::http::login>,
                  orvik::net_utils::ssl_options_t) override
  {
  }
  void set_auto_connect(bool) override {}
  bool connect(std::chrono::milliseconds) override { return true; }
  bool disconnect() override { return true; }
  bool is_connected(bool* ssl) override
  {
    if (ssl)
      *ssl = false;
    return true;
  }
  bool invoke(boost::string_ref, boost::string_ref, boost::string_ref, std::chrono::milliseconds,
              const orvik::net_utils::http::http_response_info** response,
              const orvik::net_utils::http::fields_list&) override
  {
    m_info.m_response_code = 200;
    m_info.m_body = shared_body ? *shared_body : body;
    if (response)
      *response = &m_info;
    return true;
  }
  bool invoke_get(boost::string_ref uri, std::chrono::milliseconds timeout, const std::string& b,
                  const orvik::net_utils::http::http_response_info** response,
                  const orvik::net_utils::http::fields_list& fields) override
  {
    return invoke(uri, "GET", b, timeout, response, fields);
  }
  bool invoke_post(boost::string_ref uri, const std::string& b, std::chrono::milliseconds timeout,
                   const orvik::net_utils::http::http_response_info** response,
                   const orvik::net_utils::http::fields_list& fields) override
  {
    return invoke(uri, "POST", b, timeout, response, fields);
  }
  std::uint64_t get_bytes_sent() const override { return 0; }
  std::uint64_t get_bytes_received() const override { return 0; }

private:
  orvik::net_utils::http::http_response_info m_info;
};
