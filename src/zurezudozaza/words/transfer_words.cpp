#include "zurezudozaza/words/transfer_words.h"

#include <limits>

#include <boost/format.hpp>

#include "orvik/get_xtype_from_string.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_extra.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/words/setting_parsers.h"

namespace zazorededa {

bool starts_with(const std::string& text, const char* prefix)
{
  return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

namespace {
bool is_blank(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An unsigned decimal number as the C library reads one: blanks, a sign, digits. A value
// past 64 bits saturates; a "-" negates modulo 2^64. Sets pos past what was read and
// digits to whether any digit was there (pos is left alone when none was).
std::uint64_t read_unsigned(const std::string& text, std::size_t& pos, bool& digits)
{
  std::size_t p = pos;
  while (p < text.size() && is_blank(text[p]))
    ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-'))
    negative = text[p++] == '-';
  const std::size_t first_digit = p;
  std::uint64_t value = 0;
  bool saturated = false;
  for (; p < text.size() && text[p] >= '0' && text[p] <= '9'; ++p)
  {
    const std::uint64_t digit = std::uint64_t(text[p] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      saturated = true;
    else
      value = value * 10 + digit;
  }
  digits = p > first_digit;
  if (!digits)
    return 0;
  pos = p;
  if (saturated)
    return std::numeric_limits<std::uint64_t>::max();
  return negative ? std::uint64_t(0) - value : value;
}
} // namespace

void add_long_payment_id_lines(std::vector<std::string>& errors)
{
  errors.push_back(simple_wallet::tr("Error: Long payment IDs are obsolete."));
  errors.push_back(simple_wallet::tr("Long payment IDs were not encrypted on the blockchain and would harm your privacy."));
  errors.push_back(simple_wallet::tr("If the party you're sending to still requires a long payment ID, please notify them."));
}

bool take_priority_and_ring_size(std::vector<std::string>& words, const transfer_word_rules& rules,
                                 std::uint32_t default_priority, std::uint32_t& priority,
                                 std::uint64_t& fake_outs_count, std::string& error)
{
  priority = default_priority;
  std::uint32_t named = 0;
  if (!words.empty() && parse_priority(words[0], named))
  {
    priority = named;
    words.erase(words.begin());
  }
  priority = rules.adjust_priority(priority);

  fake_outs_count = rules.min_ring_size() - 1;
  std::uint64_t ring_size = 0;
  if (!words.empty() && orvik::string_tools::get_xtype_from_string(ring_size, words[0]))
  {
    if (ring_size == 0)
    {
      error = simple_wallet::tr("Ring size must not be 0");
      return false;
    }
    fake_outs_count = ring_size - 1;
    words.erase(words.begin());
  }
  const std::uint64_t adjusted = rules.adjust_mixin(fake_outs_count);
  if (fake_outs_count < adjusted)
  {
    error = boost::str(boost::format(simple_wallet::tr("ring size %u is too small, minimum is %u")) %
                       (fake_outs_count + 1) % (adjusted + 1));
    return false;
  }
  if (fake_outs_count > adjusted)
  {
    error = boost::str(boost::format(simple_wallet::tr("ring size %u is too large, maximum is %u")) %
                       (fake_outs_count + 1) % (adjusted + 1));
    return false;
  }
  return true;
}

bool read_subaddress_indices(const std::string& word, std::set<std::uint32_t>& indices, std::string& error)
{
  indices.clear();
  if (!starts_with(word, "index="))
    return false;
  const std::string rest = word.substr(6);
  std::size_t start = 0;
  while (true)
  {
    const std::size_t comma = rest.find(',', start);
    const std::string piece = rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::uint32_t value = 0;
    if (!orvik::string_tools::get_xtype_from_string(value, piece))
    {
      error = std::string(simple_wallet::tr("failed to parse index: ")) + piece;
      indices.clear();
      return false;
    }
    indices.insert(value);
    if (comma == std::string::npos)
      return true;
    start = comma + 1;
  }
}

bool parse_subaddress_indices(const std::string& word, std::set<std::uint32_t>& indices)
{
  std::string error;
  if (read_subaddress_indices(word, indices, error))
    return true;
  if (!error.empty())
    fail_msg_writer() << error;
  return false;
}

bool read_subtract_fee_list(const std::string& text, std::set<std::uint32_t>& positions, bool& all,
                            std::string& error)
{
  std::size_t pos = 0;
  while (pos < text.size())
  {
    bool digits = false;
    const std::uint64_t value = read_unsigned(text, pos, digits);
    if (!digits)
    {
      if (text.compare(pos, 3, "all") == 0)
      {
        all = true;
        return true;
      }
      error = simple_wallet::tr("Failed to parse subtractfeefrom list");
      return false;
    }
    if (value > std::numeric_limits<std::uint32_t>::max())
    {
      error = std::string(simple_wallet::tr("Destination index is too large")) + ": " + std::to_string(value);
      return false;
    }
    positions.insert(static_cast<std::uint32_t>(value));
    ++pos; // the separator, whatever it is
  }
  return true;
}

transfer_words_result read_transfer_words(const std::vector<std::string>& words, const transfer_word_rules& rules,
                                          transfer_request& out, std::vector<std::string>& errors)
{
  std::vector<std::string> local_args = words;
  const auto refuse = [&errors](const std::string& line) {
    errors.push_back(line);
    return transfer_words_result::refused;
  };

  if (!local_args.empty() && starts_with(local_args[0], "index="))
  {
    std::string error;
    if (!read_subaddress_indices(local_args[0], out.subaddr_indices, error))
      return refuse(error);
    local_args.erase(local_args.begin());
  }

  std::string ring_error;
  if (!take_priority_and_ring_size(local_args, rules, rules.default_priority, out.priority, out.fake_outs_count,
                                   ring_error))
    return refuse(ring_error);

  if (local_args.empty())
    return refuse(simple_wallet::tr("wrong number of arguments"));

  crypto::hash long_id{};
  if (tools::vivero2::parse_long_payment_id(local_args.back(), long_id))
  {
    add_long_payment_id_lines(errors);
    return transfer_words_result::handled;
  }

  bool subtract_from_all = false;
  for (auto it = local_args.begin(); it != local_args.end(); ++it)
  {
    if (it->size() < 16 || !starts_with(*it, "subtractfeefrom="))
      continue;
    std::string error;
    if (!read_subtract_fee_list(it->substr(16), out.subtract_fee_from, subtract_from_all, error))
      return refuse(error);
    local_args.erase(it);
    break;
  }

  bool payment_id_seen = false;
  for (std::size_t i = 0; i < local_args.size();)
  {
    out.parsed_addresses.emplace_back();
    address_parse_info& info = out.parsed_addresses.back();
    info = address_parse_info{};
    tx_destination_entry de{};
    bool resolved = false;
    std::string uri_address, uri_payment_id, uri_error;
    std::uint64_t uri_amount = 0;
    if (rules.parse_uri && rules.parse_uri(local_args[i], uri_address, uri_payment_id, uri_amount, uri_error))
    {
      resolved = rules.resolve_address(info, uri_address);
      if (uri_payment_id.size() == 16)
      {
        if (!tools::vivero2::parse_short_payment_id(uri_payment_id, info.payment_id))
          return refuse(simple_wallet::tr("failed to parse short payment ID from URI"));
        info.has_payment_id = true;
      }
      de.amount = uri_amount;
      de.address_text = local_args[i];
      i += 1;
    }
    else if (i + 1 < local_args.size())
    {
      resolved = rules.resolve_address(info, local_args[i]);
      if (!parse_amount(de.amount, local_args[i + 1]) || de.amount == 0)
        return refuse(std::string(simple_wallet::tr("amount is wrong: ")) + local_args[i] + " " + local_args[i + 1] + ", " +
                      simple_wallet::tr("expected number from 0 to ") + print_money(std::numeric_limits<std::uint64_t>::max()));
      de.address_text = local_args[i];
      i += 2;
    }
    else
    {
      std::string line = std::string(simple_wallet::tr("Invalid last argument: ")) + local_args.back();
      if (rules.parse_uri && starts_with(local_args.back(), "tavrel:"))
        line += ": " + uri_error;
      return refuse(line);
    }
    if (!resolved)
      return refuse(simple_wallet::tr("failed to parse address"));
    de.addr = info.address;
    de.is_subaddress = info.is_subaddress;
    de.is_integrated = info.has_payment_id;

    if (info.has_payment_id || !uri_payment_id.empty())
    {
      if (payment_id_seen)
        return refuse(simple_wallet::tr("a single transaction cannot use more than one payment id"));
      blobdata nonce;
      if (info.has_payment_id)
        set_encrypted_payment_id_to_tx_extra_nonce(nonce, info.payment_id);
      else
      {
        crypto::hash uri_long_id{};
        if (tools::vivero2::parse_payment_id(uri_payment_id, uri_long_id))
        {
          add_long_payment_id_lines(errors);
          return transfer_words_result::handled;
        }
        return refuse(simple_wallet::tr("failed to parse payment id, though it was detected"));
      }
      payment_id_seen = add_extra_nonce_to_tx_extra(out.extra, nonce);
      if (!payment_id_seen)
        return refuse(simple_wallet::tr("failed to set up payment id, though it was decoded correctly"));
    }
    out.dsts.push_back(de);
  }

  if (subtract_from_all)
  {
    out.subtract_fee_from.clear();
    for (std::uint32_t i = 0; i < out.dsts.size(); ++i)
      out.subtract_fee_from.insert(i);
  }
  return transfer_words_result::accepted;
}

} // namespace zazorededa
