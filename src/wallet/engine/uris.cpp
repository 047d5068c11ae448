// Payment URIs: "tavrel:" and an address, then an optional query of "key=value" pairs
// separated by "&". Names and descriptions travel URL-encoded; amounts and payment ids
// as written.
#include <set>

#include "orvik/net/net_parse_helpers.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools {

namespace {
constexpr const char uri_scheme[] = "tavrel:";
constexpr std::size_t uri_scheme_size = sizeof(uri_scheme) - 1;

// The shared encoder leaves "=" alone, but a value holding one would split into three
// pieces when read back, so it goes out as "%3D" here.
std::string encode_uri_text(const std::string& text)
{
  const std::string encoded = orvik::net_utils::conver_to_url_format(text);
  std::string out;
  out.reserve(encoded.size());
  for (char c : encoded)
  {
    if (c == '=')
      out += "%3D";
    else
      out += c;
  }
  return out;
}

std::vector<std::string> split_at(const std::string& text, char separator)
{
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true)
  {
    const std::size_t at = text.find(separator, start);
    if (at == std::string::npos)
    {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}
} // namespace

std::string vivero2::make_uri(const std::string& address, const std::string& payment_id, std::uint64_t amount,
                              const std::string& tx_description, const std::string& recipient_name,
                              std::string& error) const
{
  zazorededa::address_parse_info info{};
  if (!zazorededa::get_account_address_from_str(info, nettype(), address))
  {
    error = std::string("wrong address: ") + address;
    return std::string();
  }
  if (!payment_id.empty())
  {
    error = info.has_payment_id ? "A single payment id is allowed"
                                : "Standalone payment id deprecated, use integrated address instead";
    return std::string();
  }

  std::string uri = std::string(uri_scheme) + address;
  bool first = true;
  const auto append = [&uri, &first](const char* key, const std::string& value) {
    uri += first ? '?' : '&';
    first = false;
    uri += key;
    uri += value;
  };
  if (amount > 0)
    append("tx_amount=", zazorededa::print_money(amount));
  if (!recipient_name.empty())
    append("recipient_name=", encode_uri_text(recipient_name));
  if (!tx_description.empty())
    append("tx_description=", encode_uri_text(tx_description));
  return uri;
}

bool vivero2::parse_uri(const std::string& uri, std::string& address, std::string& payment_id, std::uint64_t& amount,
                        std::string& tx_description, std::string& recipient_name,
                        std::vector<std::string>& unknown_parameters, std::string& error) const
{
  if (uri.compare(0, uri_scheme_size, uri_scheme) != 0)
  {
    error = std::string("URI has wrong scheme (expected \"") + uri_scheme + "\"): " + uri;
    return false;
  }

  const std::string remainder = uri.substr(uri_scheme_size);
  const std::size_t question = remainder.find('?');
  address = remainder.substr(0, question);

  zazorededa::address_parse_info info{};
  if (!zazorededa::get_account_address_from_str(info, nettype(), address))
  {
    error = std::string("URI has wrong address: ") + address;
    return false;
  }
  if (question == std::string::npos)
    return true;
  const std::string query = remainder.substr(question + 1);
  if (query.empty())
    return true;

  std::set<std::string> seen;
  for (const std::string& parameter : split_at(query, '&'))
  {
    const std::vector<std::string> pieces = split_at(parameter, '=');
    if (pieces.size() != 2)
    {
      error = std::string("URI has wrong parameter: ") + parameter;
      return false;
    }
    const std::string& key = pieces[0];
    const std::string& value = pieces[1];
    if (!seen.insert(key).second)
    {
      error = std::string("URI has more than one instance of ") + key;
      return false;
    }

    if (key == "tx_amount")
    {
      amount = 0;
      if (!zazorededa::parse_amount(amount, value))
      {
        error = std::string("URI has invalid amount: ") + value;
        return false;
      }
    }
    else if (key == "tx_payment_id")
    {
      if (info.has_payment_id)
      {
        error = "Separate payment id given with an integrated address";
        return false;
      }
      crypto::hash long_id{};
      if (!parse_long_payment_id(value, long_id))
      {
        error = std::string("Invalid payment id: ") + value;
        return false;
      }
      payment_id = value;
    }
    else if (key == "recipient_name")
      recipient_name = orvik::net_utils::convert_from_url_format(value);
    else if (key == "tx_description")
      tx_description = orvik::net_utils::convert_from_url_format(value);
    else
      unknown_parameters.push_back(parameter);
  }
  return true;
}

} // namespace tools
