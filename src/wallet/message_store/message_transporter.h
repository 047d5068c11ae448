// The message store's link to the Bitmessage API service: where the service is, the
// login for it, and the run flag that a caller clears to end a fetch early. The
// transporter owns the HTTP client it talks through; nothing else uses that client.
//
// Every call is one XML-RPC request over a fresh connection. The service answers with
// one string; an error text, a fault, a status other than 200 or a reply without a
// string raise bitmessage_api_error, and only the two "already done" answers of the
// channel calls pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "orvik/net/http_client.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"
#include "orvik/wipeable_string.h"
#include "wallet/message_store/transport_message.h"

namespace mms
{
// The message store's log category; the wallet's throw macros take it for code in this
// namespace.
constexpr const char* MMS_LOG_CATEGORY = "wallet.mms";
constexpr const char* wallet_throw_log_category = MMS_LOG_CATEGORY;

// Port of the service when its address names none.
constexpr unsigned BITMESSAGE_DEFAULT_PORT = 8442;
// An inbox entry's body larger than this is refused before it is decoded; the HTTP
// client's own body limit bounds the inbox as a whole.
constexpr std::size_t BITMESSAGE_MAX_MESSAGE_FIELD = 64 * 1024 * 1024;

namespace bitmessage_rpc
{
struct message_info_t
{
  std::uint32_t encodingType;
  std::string toAddress;
  std::uint32_t read;
  std::string msgid;
  std::string message;
  std::string fromAddress;
  std::string receivedTime;
  std::string subject;

  STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
    STORAGE_FIELD(encodingType)
    STORAGE_FIELD(toAddress)
    STORAGE_FIELD(read)
    STORAGE_FIELD(msgid)
    STORAGE_FIELD(message)
    STORAGE_FIELD(fromAddress)
    STORAGE_FIELD(receivedTime)
    STORAGE_FIELD(subject)
  STORAGE_MAP_END()
};

struct inbox_messages_response_t
{
  std::vector<orvik::misc_utils::struct_init<message_info_t>> inboxMessages;

  STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
    STORAGE_FIELD(inboxMessages)
  STORAGE_MAP_END()
};
} // namespace bitmessage_rpc

// What one XML-RPC reply body says: its first string value (entities decoded), whether
// it has one at all, and whether the reply is a fault.
struct xml_rpc_reply
{
  bool has_string = false;
  bool fault = false;
  std::string value;
};
xml_rpc_reply read_xml_rpc_reply(const std::string& answer);

// Text of an XML element's content: '&', '<' and '>' as entities.
std::string xml_escape(const std::string& text);

// The transport messages of one inbox JSON text that are addressed to one of
// `addresses`. False with `out` untouched when the text is no inbox; otherwise `out`
// is cleared and filled, and `stopped` tells whether `run` was found clear before an
// entry (the entries gathered so far stay).
bool decode_inbox(const std::string& inbox_json, const std::vector<std::string>& addresses,
                  const std::atomic<bool>& run, std::vector<orvik::misc_utils::struct_init<transport_message_t>>& out,
                  bool& stopped);

// An inbox entry for this wallet that was not taken: its id at the service and why.
// It stays at the service (it may be the user's own mail).
struct refused_entry
{
  std::string transport_id;
  std::string reason;
};
// decode_inbox that also names the entries refused unread (too large).
bool decode_inbox(const std::string& inbox_json, const std::vector<std::string>& addresses,
                  const std::atomic<bool>& run, std::vector<orvik::misc_utils::struct_init<transport_message_t>>& out,
                  bool& stopped, std::vector<refused_entry>& refused);

class message_transporter
{
public:
  explicit message_transporter(std::unique_ptr<orvik::net_utils::http::abstract_http_client> http_client);
  message_transporter(const message_transporter&) = delete;
  message_transporter& operator=(const message_transporter&) = delete;

  // Keeps the address as given (it names the service in errors) and points the client
  // at its host and port; an address that does not parse leaves host empty, port 8442.
  // "https://" means verified TLS with no plain fallback; anything else plain HTTP, so
  // the login never goes out in clear after a failed handshake.
  void set_options(const std::string& bitmessage_address, const orvik::wipeable_string& bitmessage_login);

  bool send_message(const orvik::misc_utils::struct_init<transport_message_t>& message);
  bool receive_messages(const std::vector<std::string>& destination_transport_addresses,
                        std::vector<orvik::misc_utils::struct_init<transport_message_t>>& messages);
  bool receive_messages(const std::vector<std::string>& destination_transport_addresses,
                        std::vector<orvik::misc_utils::struct_init<transport_message_t>>& messages,
                        std::vector<refused_entry>& refused);
  bool delete_message(const std::string& transport_id);
  void stop() { m_run.store(false); }
  std::string derive_transport_address(const std::string& seed);
  bool delete_transport_address(const std::string& transport_address);

  const std::string& service_address() const { return m_bitmessage_url; }
  const orvik::wipeable_string& service_login() const { return m_bitmessage_login; }
  bool running() const { return m_run.load(); }

private:
  // Posts one request and checks the answer; returns the reply's string value.
  bool post_request(const std::string& request, std::string& answer);
  static std::string get_str_between_tags(const std::string& text, const std::string& start_tag,
                                          const std::string& end_tag);
  static void start_xml_rpc_cmd(std::string& request, const std::string& method_name);
  static void add_xml_rpc_string_param(std::string& request, const std::string& value);
  static void add_xml_rpc_base64_param(std::string& request, const std::string& value);
  static void add_xml_rpc_integer_param(std::string& request, const int value);
  static void end_xml_rpc_cmd(std::string& request);

  std::unique_ptr<orvik::net_utils::http::abstract_http_client> m_http_client;
  std::string m_bitmessage_url;
  orvik::wipeable_string m_bitmessage_login;
  std::atomic<bool> m_run{true};
};
} // namespace mms
