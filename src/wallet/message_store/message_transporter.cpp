// XML-RPC calls to the Bitmessage API service, built by plain concatenation, and the
// readers of its replies and of its inbox.
#include "wallet/message_store/message_transporter.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "crypto/hash.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/net/net_parse_helpers.h"
#include "orvik/net/net_ssl.h"
#include "orvik/string_encoding.h"

#include "wallet/errors/wallet_errors.h"

namespace mms
{
namespace
{
const char* const request_start = "<?xml version=\"1.0\"?><methodCall><methodName>";
const std::chrono::milliseconds bitmessage_call_timeout{15000};

std::string base64_of(const std::string& bytes)
{
  return orvik::string_encoding::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The method of a request this unit built: the text of its methodName element.
std::string request_method(const std::string& request)
{
  const std::size_t start = std::strlen(request_start);
  if (request.compare(0, start, request_start) != 0)
    return {};
  const std::size_t end = request.find("</methodName>", start);
  return end == std::string::npos ? std::string() : request.substr(start, end - start);
}

bool begins_with(const std::string& text, const char* prefix)
{
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The five entities XML predefines; anything else stays as it is. Runs between '&'s are
// copied whole: replies reach tens of megabytes.
void xml_unescape_into(const char* text, std::size_t size, std::string& out)
{
  static const std::pair<const char*, char> entities[] = {
    {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  out.clear();
  out.reserve(size);
  const char* at = text;
  const char* const end = text + size;
  while (at < end)
  {
    const char* amp = static_cast<const char*>(std::memchr(at, '&', end - at));
    if (!amp)
    {
      out.append(at, end);
      return;
    }
    out.append(at, amp);
    at = amp;
    bool replaced = false;
    for (const auto& e : entities)
    {
      const std::size_t length = std::strlen(e.first);
      if (static_cast<std::size_t>(end - at) >= length && std::memcmp(at, e.first, length) == 0)
      {
        out.push_back(e.second);
        at += length;
        replaced = true;
        break;
      }
    }
    if (!replaced)
      out.push_back(*at++);
  }
}

struct wiped_call_text
{
  std::string bytes;
  ~wiped_call_text()
  {
    if (!bytes.empty())
      memwipe(&bytes[0], bytes.size());
  }
};
} // namespace

std::string xml_escape(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
  {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out.push_back(c);
  }
  return out;
}

xml_rpc_reply read_xml_rpc_reply(const std::string& answer)
{
  static const std::size_t open_size = std::strlen("<string>");
  xml_rpc_reply reply;
  const std::size_t start = answer.find("<string>");
  const std::size_t end = answer.find("</string>");
  // A fault says so before its first value; a normal reply has its params there instead,
  // so only the text ahead of the params needs searching.
  const std::size_t params = answer.find("<params>");
  const std::size_t fault_window =
    params == std::string::npos ? answer.size() : std::min(answer.size(), params + std::strlen("<fault>") - 1);
  reply.fault = std::string_view(answer.data(), fault_window).find("<fault>") != std::string_view::npos;
  if (start != std::string::npos && end != std::string::npos && end >= start + open_size)
  {
    reply.has_string = true;
    xml_unescape_into(answer.data() + start + open_size, end - start - open_size, reply.value);
  }
  return reply;
}

bool decode_inbox(const std::string& inbox_json, const std::vector<std::string>& addresses,
                  const std::atomic<bool>& run, std::vector<orvik::misc_utils::struct_init<transport_message_t>>& out,
                  bool& stopped)
{
  std::vector<refused_entry> refused;
  return decode_inbox(inbox_json, addresses, run, out, stopped, refused);
}

bool decode_inbox(const std::string& inbox_json, const std::vector<std::string>& addresses,
                  const std::atomic<bool>& run, std::vector<orvik::misc_utils::struct_init<transport_message_t>>& out,
                  bool& stopped, std::vector<refused_entry>& refused)
{
  stopped = false;
  orvik::misc_utils::struct_init<bitmessage_rpc::inbox_messages_response_t> inbox;
  if (!orvik::serialization::load_t_from_json(inbox, inbox_json))
    return false;
  out.clear();
  for (const auto& entry : inbox.inboxMessages)
  {
    if (!run.load())
    {
      stopped = true;
      return true;
    }
    bool wanted = false;
    for (const std::string& address : addresses)
      wanted = wanted || address == entry.toAddress;
    if (!wanted)
      continue;
    if (entry.message.size() > BITMESSAGE_MAX_MESSAGE_FIELD)
    {
      LOG_WARNING_CAT(MMS_LOG_CATEGORY, "Message too large: " << entry.msgid);
      refused.push_back({entry.msgid, "Message too large"});
      continue;
    }
    try
    {
      const std::string json = orvik::string_encoding::base64_decode(orvik::string_encoding::base64_decode(entry.message));
      orvik::misc_utils::struct_init<transport_message_t> message;
      if (!orvik::serialization::load_t_from_json(message, json))
      {
        LOG_WARNING_CAT(MMS_LOG_CATEGORY, "Failed to deserialize message " << entry.msgid);
        continue;
      }
      message.transport_id = entry.msgid;
      out.push_back(std::move(message));
    }
    catch (const std::exception&)
    {
      // Not a transport message: someone else's mail at this address, left alone.
      LOG_WARNING_CAT(MMS_LOG_CATEGORY, "Failed to deserialize message " << entry.msgid);
    }
  }
  return true;
}

message_transporter::message_transporter(std::unique_ptr<orvik::net_utils::http::abstract_http_client> http_client)
  : m_http_client(std::move(http_client))
{
}

void message_transporter::set_options(const std::string& bitmessage_address,
                                      const orvik::wipeable_string& bitmessage_login)
{
  m_bitmessage_url = bitmessage_address;
  m_bitmessage_login = bitmessage_login;
  orvik::net_utils::http::url_content address_parts{};
  if (!orvik::net_utils::parse_url(bitmessage_address, address_parts))
  {
    address_parts.host.clear();
    address_parts.port = 0;
  }
  if (address_parts.port == 0)
    address_parts.port = BITMESSAGE_DEFAULT_PORT;
  // The login goes with each request as basic authentication, not as a digest login.
  const bool tls = address_parts.schema == "https";
  if (m_http_client)
    m_http_client->set_server(address_parts.host, std::to_string(address_parts.port), boost::none,
                              orvik::net_utils::ssl_options_t(tls ? orvik::net_utils::ssl_support_t::enabled
                                                                  : orvik::net_utils::ssl_support_t::disabled));
}

std::string message_transporter::get_str_between_tags(const std::string& text, const std::string& start_tag,
                                                      const std::string& end_tag)
{
  const std::size_t start = text.find(start_tag);
  const std::size_t end = text.find(end_tag);
  if (start == std::string::npos || end == std::string::npos || end < start + start_tag.size())
    return {};
  return text.substr(start + start_tag.size(), end - start - start_tag.size());
}

void message_transporter::start_xml_rpc_cmd(std::string& request, const std::string& method_name)
{
  request = request_start + method_name + "</methodName><params>";
}

void message_transporter::add_xml_rpc_string_param(std::string& request, const std::string& value)
{
  request += "<param><value><string>" + xml_escape(value) + "</string></value></param>";
}

void message_transporter::add_xml_rpc_base64_param(std::string& request, const std::string& value)
{
  add_xml_rpc_string_param(request, base64_of(value));
}

void message_transporter::add_xml_rpc_integer_param(std::string& request, const int value)
{
  request += "<param><value><int>" + std::to_string(value) + "</int></value></param>";
}

void message_transporter::end_xml_rpc_cmd(std::string& request)
{
  request += "</params></methodCall>";
}

bool message_transporter::post_request(const std::string& request, std::string& answer)
{
  const std::string method = request_method(request);
  orvik::net_utils::http::fields_list fields;
  {
    wiped_call_text credentials;
    credentials.bytes.assign(m_bitmessage_login.data(), m_bitmessage_login.size());
    fields.emplace_back("Authorization", "Basic " + base64_of(credentials.bytes));
  }
  fields.emplace_back("Content-Type", "application/xml; charset=utf-8");
  const orvik::net_utils::http::http_response_info* response = nullptr;
  const bool r = m_http_client && m_http_client->invoke("/", "POST", request, bitmessage_call_timeout, &response, fields);
  memwipe(&fields.front().second[0], fields.front().second.size());
  if (!r || !response)
  {
    // The channel calls carry the passphrase: name only their method.
    const bool secret = method == "getDeterministicAddress" || method == "joinChan";
    LOG_ERROR_CAT(MMS_LOG_CATEGORY,
                  "POST request to Bitmessage failed: " << (secret ? method : request.substr(0, 300)));
    WALLET_THROW(tools::error::no_connection_to_bitmessage, m_bitmessage_url);
  }
  const int status = response->m_response_code;
  // Read in place, before the connection goes: an inbox reply may be tens of megabytes.
  xml_rpc_reply reply;
  if (status == 200)
    reply = read_xml_rpc_reply(response->m_body);
  m_http_client->disconnect();

  if (status != 200)
    WALLET_THROW(tools::error::bitmessage_api_error, "HTTP status " + std::to_string(status));
  if (reply.fault)
    WALLET_THROW(tools::error::bitmessage_api_error, reply.has_string ? reply.value : std::string("no answer"));
  if (!reply.has_string)
    WALLET_THROW(tools::error::bitmessage_api_error, "no answer");
  const std::string& value = reply.value;
  if (begins_with(value, "API Error") || begins_with(value, "RPC "))
  {
    // The service's "already joined" and "not joined": the channel is as asked.
    const bool already = (method == "joinChan" && begins_with(value, "API Error 0021")) ||
                         (method == "leaveChan" && begins_with(value, "API Error 0013"));
    if (!already)
      WALLET_THROW(tools::error::bitmessage_api_error, value);
  }
  answer = std::move(reply.value);
  return true;
}

bool message_transporter::send_message(const orvik::misc_utils::struct_init<transport_message_t>& message)
{
  std::string json;
  orvik::serialization::store_t_to_json(message, json, 0, true);
  std::string request;
  start_xml_rpc_cmd(request, "sendMessage");
  add_xml_rpc_string_param(request, message.destination_transport_address);
  add_xml_rpc_string_param(request, message.source_transport_address);
  add_xml_rpc_base64_param(request, message.subject);
  add_xml_rpc_base64_param(request, base64_of(json));
  add_xml_rpc_integer_param(request, 2);
  end_xml_rpc_cmd(request);
  std::string answer;
  post_request(request, answer);
  return true;
}

bool message_transporter::receive_messages(const std::vector<std::string>& destination_transport_addresses,
                                           std::vector<orvik::misc_utils::struct_init<transport_message_t>>& messages)
{
  std::vector<refused_entry> refused;
  return receive_messages(destination_transport_addresses, messages, refused);
}

bool message_transporter::receive_messages(const std::vector<std::string>& destination_transport_addresses,
                                           std::vector<orvik::misc_utils::struct_init<transport_message_t>>& messages,
                                           std::vector<refused_entry>& refused)
{
  refused.clear();
  m_run.store(true);
  std::string request;
  start_xml_rpc_cmd(request, "getAllInboxMessages");
  end_xml_rpc_cmd(request);
  std::string answer;
  post_request(request, answer);
  bool stopped = false;
  if (!decode_inbox(answer, destination_transport_addresses, m_run, messages, stopped, refused))
  {
    LOG_ERROR_CAT(MMS_LOG_CATEGORY, "Failed to deserialize messages");
    return true;
  }
  return !stopped;
}

bool message_transporter::delete_message(const std::string& transport_id)
{
  std::string request;
  start_xml_rpc_cmd(request, "trashMessage");
  add_xml_rpc_string_param(request, transport_id);
  end_xml_rpc_cmd(request);
  std::string answer;
  post_request(request, answer);
  return true;
}

std::string message_transporter::derive_transport_address(const std::string& seed)
{
  wiped_call_text chan_seed;
  chan_seed.bytes = seed + "chan";
  const crypto::hash hash = crypto::cn_fast_hash(chan_seed.bytes.data(), chan_seed.bytes.size());
  wiped_call_text passphrase;
  passphrase.bytes = orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(hash.data), sizeof(hash.data)});

  wiped_call_text request;
  start_xml_rpc_cmd(request.bytes, "getDeterministicAddress");
  add_xml_rpc_base64_param(request.bytes, passphrase.bytes);
  add_xml_rpc_integer_param(request.bytes, 4);
  add_xml_rpc_integer_param(request.bytes, 1);
  end_xml_rpc_cmd(request.bytes);
  std::string address;
  post_request(request.bytes, address);
  // An empty address would join nothing and collect nothing.
  if (address.empty())
    WALLET_THROW(tools::error::bitmessage_api_error, "no answer");

  start_xml_rpc_cmd(request.bytes, "joinChan");
  add_xml_rpc_base64_param(request.bytes, passphrase.bytes);
  add_xml_rpc_string_param(request.bytes, address);
  end_xml_rpc_cmd(request.bytes);
  std::string answer;
  post_request(request.bytes, answer);
  return address;
}

bool message_transporter::delete_transport_address(const std::string& transport_address)
{
  std::string request;
  start_xml_rpc_cmd(request, "leaveChan");
  add_xml_rpc_string_param(request, transport_address);
  end_xml_rpc_cmd(request);
  std::string answer;
  post_request(request, answer);
  return true;
}
} // namespace mms
