// Replies of the Bitmessage service. The first byte picks the reader: 0 takes the rest as
// an XML-RPC reply body, also read the plain way for comparison; 1 as the inbox JSON text;
// otherwise the rest is one inbox entry's decoded body (the transport message JSON),
// wrapped into an inbox as the service sends it. Anything may be refused, nothing may
// crash, and what is kept is what was addressed here.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvik/string_encoding.h"
#include "wallet/message_store/message_transporter.h"
#include "fuzz_log_levels.h"

namespace
{
std::string base64_of(const std::string& bytes)
{
  return orvik::string_encoding::base64_encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The reply read the slow, obvious way: every position tried against every entity.
mms::xml_rpc_reply plain_reading(const std::string& answer)
{
  static const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
  static const char decoded[] = {'&', '<', '>', '"', '\''};
  mms::xml_rpc_reply reply;
  const std::size_t start = answer.find("<string>");
  const std::size_t end = answer.find("</string>");
  const std::size_t fault = answer.find("<fault>");
  const std::size_t params = answer.find("<params>");
  reply.fault = fault != std::string::npos && (params == std::string::npos || fault < params);
  if (start == std::string::npos || end == std::string::npos || end < start + 8)
    return reply;
  reply.has_string = true;
  const std::string text = answer.substr(start + 8, end - start - 8);
  for (std::size_t i = 0; i < text.size();)
  {
    std::size_t e = 0;
    while (e < 5 && text.compare(i, std::string(entities[e]).size(), entities[e]) != 0)
      ++e;
    if (e < 5)
    {
      reply.value += decoded[e];
      i += std::string(entities[e]).size();
    }
    else
      reply.value += text[i++];
  }
  return reply;
}

void check_inbox(const std::string& json)
{
  const std::vector<std::string> addresses = {"BM-here"};
  std::atomic<bool> run{true};
  std::vector<orvik::misc_utils::struct_init<mms::transport_message_t>> out;
  bool stopped = true;
  if (!mms::decode_inbox(json, addresses, run, out, stopped))
  {
    if (!out.empty())
      std::abort();
    return;
  }
  if (stopped)
    std::abort();
  std::atomic<bool> halted{false};
  std::vector<orvik::misc_utils::struct_init<mms::transport_message_t>> none;
  bool halted_seen = false;
  if (!mms::decode_inbox(json, addresses, halted, none, halted_seen) || !none.empty())
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size == 0)
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] == 0)
  {
    const mms::xml_rpc_reply reply = mms::read_xml_rpc_reply(rest);
    if (reply.value.size() > rest.size() || (!reply.has_string && !reply.value.empty()))
      std::abort();
    const mms::xml_rpc_reply plain = plain_reading(rest);
    if (plain.has_string != reply.has_string || plain.fault != reply.fault || plain.value != reply.value)
      std::abort();
    return 0;
  }
  if (data[0] == 1)
  {
    check_inbox(rest);
    return 0;
  }
  const std::string entry_to = (data[0] & 1) ? "BM-here" : "BM-elsewhere";
  const std::string json = "{\"inboxMessages\": [{\"msgid\": \"m1\", \"toAddress\": \"" + entry_to +
                           "\", \"message\": \"" + base64_of(base64_of(rest)) + "\"}]}";
  check_inbox(json);
  return 0;
}
