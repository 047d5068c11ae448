#include "zurezudozaza/words/proof_words.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "orvik/hex.h"
#include "zazorededa_basic/money.h"

namespace zazorededa {

namespace {
constexpr std::size_t key_digits = 2 * sizeof(crypto::secret_key);

template <typename T> bool read_hex_object(std::string_view text, T& out)
{
  return text.size() == 2 * sizeof(T) &&
         orvik::from_hex::to_buffer({reinterpret_cast<std::uint8_t*>(&out), sizeof(T)}, text);
}

// Decimal digits after optional blanks; the value must fit 32 bits.
bool read_index_number(const std::string& text, std::size_t& pos, std::uint32_t& value)
{
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos])))
    ++pos;
  const std::size_t start = pos;
  std::uint64_t v = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
  {
    v = v * 10 + std::uint64_t(text[pos] - '0');
    if (v > std::numeric_limits<std::uint32_t>::max())
      return false;
    ++pos;
  }
  if (pos == start)
    return false;
  value = static_cast<std::uint32_t>(v);
  return true;
}
} // namespace

bool read_txid_word(const std::string& word, crypto::hash& txid)
{
  return read_hex_object(word, txid);
}

bool read_tx_key_text(const std::string& text, crypto::secret_key& key, std::vector<crypto::secret_key>& additional)
{
  if (text.empty() || text.size() % key_digits != 0)
    return false;
  crypto::secret_key main_key{};
  std::vector<crypto::secret_key> rest;
  if (!read_hex_object(std::string_view(text).substr(0, key_digits), main_key))
    return false;
  for (std::size_t at = key_digits; at < text.size(); at += key_digits)
  {
    crypto::secret_key k{};
    if (!read_hex_object(std::string_view(text).substr(at, key_digits), k))
      return false;
    rest.push_back(k);
  }
  key = main_key;
  additional = std::move(rest);
  return true;
}

bool read_reserve_request(const std::string& word, std::uint32_t account,
                          boost::optional<std::pair<std::uint32_t, std::uint64_t>>& request)
{
  if (word == "all")
  {
    request = boost::none;
    return true;
  }
  std::uint64_t amount = 0;
  if (!parse_amount(amount, word))
    return false;
  request = std::make_pair(account, amount);
  return true;
}

bool read_sign_option(const std::string& word, subaddress_index& index,
                      tools::message_signature_type_t& type)
{
  std::size_t pos = 0;
  std::uint32_t major = 0, minor = 0;
  if (read_index_number(word, pos, major) && pos < word.size() && word[pos] == ',' &&
      read_index_number(word, ++pos, minor))
  {
    index = {major, minor};
    return true;
  }
  if (word == "--spend")
  {
    type = tools::sign_with_spend_key;
    return true;
  }
  if (word == "--view")
  {
    type = tools::sign_with_view_key;
    return true;
  }
  return false;
}

} // namespace zazorededa
