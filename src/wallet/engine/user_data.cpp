// What the user keeps beside the keys: the address book, transaction notes and device
// data, attributes with the wallet description, account tags, and payment id texts.
#include <cstring>

#include "orvik/hex.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
vivero2::address_book_row make_row(const zazorededa::account_public_address& address, const crypto::hash8* payment_id,
                                   const std::string& description, bool is_subaddress)
{
  vivero2::address_book_row row;
  row.m_address = address;
  row.m_payment_id = payment_id ? *payment_id : crypto::hash8{};
  row.m_description = description;
  row.m_is_subaddress = is_subaddress;
  row.m_has_payment_id = payment_id != nullptr;
  return row;
}

// Tags sized to the accounts, every carried tag known, no tag left without an account.
void normalise_tags(std::pair<std::map<std::string, std::string>, std::vector<std::string>>& tags,
                    std::size_t accounts)
{
  tags.second.resize(accounts);
  std::set<std::string> carried;
  for (const auto& tag : tags.second)
  {
    if (tag.empty())
      continue;
    carried.insert(tag);
    tags.first.emplace(tag, std::string());
  }
  for (auto it = tags.first.begin(); it != tags.first.end();)
    it = carried.count(it->first) ? std::next(it) : tags.first.erase(it);
}
} // namespace

bool vivero2::add_address_book_row(const zazorededa::account_public_address& address, const crypto::hash8* payment_id,
                                   const std::string& description, bool is_subaddress)
{
  const std::size_t before = m_address_book_rows.size();
  m_address_book_rows.push_back(make_row(address, payment_id, description, is_subaddress));
  return m_address_book_rows.size() == before + 1;
}

bool vivero2::set_address_book_row(std::size_t row_id, const zazorededa::account_public_address& address,
                                   const crypto::hash8* payment_id, const std::string& description, bool is_subaddress)
{
  if (row_id >= m_address_book_rows.size())
    return false;
  m_address_book_rows[row_id] = make_row(address, payment_id, description, is_subaddress);
  return true;
}

bool vivero2::delete_address_book_row(std::size_t row_id)
{
  if (row_id >= m_address_book_rows.size())
    return false;
  m_address_book_rows.erase(m_address_book_rows.begin() + static_cast<std::ptrdiff_t>(row_id));
  return true;
}

std::string vivero2::get_tx_note(const crypto::hash& txid) const
{
  const auto it = m_tx_note_texts.find(txid);
  return it == m_tx_note_texts.end() ? std::string() : it->second;
}

void vivero2::set_tx_note(const crypto::hash& txid, const std::string& note)
{
  m_tx_note_texts[txid] = note;
}

std::string vivero2::get_tx_device_aux(const crypto::hash& txid) const
{
  const auto it = m_device_tx_aux.find(txid);
  return it == m_device_tx_aux.end() ? std::string() : it->second;
}

void vivero2::set_tx_device_aux(const crypto::hash& txid, const std::string& aux)
{
  m_device_tx_aux[txid] = aux;
}

bool vivero2::get_attribute(const std::string& key, std::string& value) const
{
  const auto it = m_attribute_values.find(key);
  if (it == m_attribute_values.end())
    return false;
  value = it->second;
  return true;
}

void vivero2::set_attribute(const std::string& key, const std::string& value)
{
  m_attribute_values[key] = value;
}

std::string vivero2::get_description() const
{
  std::string description;
  get_attribute(description_attribute, description);
  return description;
}

void vivero2::set_description(const std::string& description)
{
  set_attribute(description_attribute, description);
}

const std::pair<std::map<std::string, std::string>, std::vector<std::string>>& vivero2::get_account_tags()
{
  normalise_tags(m_account_tags, get_num_subaddress_accounts());
  return m_account_tags;
}

void vivero2::set_account_tag(const std::set<std::uint32_t>& account_indices, const std::string& tag)
{
  if (m_account_tags.second.size() < get_num_subaddress_accounts())
    m_account_tags.second.resize(get_num_subaddress_accounts());
  for (const std::uint32_t account_index : account_indices)
  {
    WALLET_THROW_IF(account_index >= get_num_subaddress_accounts(), error::wallet_internal_error,
                    "Account index out of bound");
    if (m_account_tags.second[account_index] == tag)
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "This tag is already assigned to this account");
    else
      m_account_tags.second[account_index] = tag;
  }
  normalise_tags(m_account_tags, get_num_subaddress_accounts());
}

void vivero2::set_account_tag_description(const std::string& tag, const std::string& description)
{
  WALLET_THROW_IF(tag.empty(), error::wallet_internal_error, "Tag must not be empty");
  WALLET_THROW_IF(m_account_tags.first.count(tag) == 0, error::wallet_internal_error, "Tag is unregistered");
  m_account_tags.first[tag] = description;
}

bool vivero2::parse_long_payment_id(const std::string& payment_id_str, crypto::hash& payment_id)
{
  std::string bytes;
  if (!orvik::from_hex::to_string(bytes, payment_id_str) || bytes.size() != sizeof(crypto::hash))
    return false;
  std::memcpy(payment_id.data, bytes.data(), sizeof(crypto::hash));
  return true;
}

bool vivero2::parse_short_payment_id(const std::string& payment_id_str, crypto::hash8& payment_id)
{
  std::string bytes;
  if (!orvik::from_hex::to_string(bytes, payment_id_str) || bytes.size() != sizeof(crypto::hash8))
    return false;
  std::memcpy(payment_id.data, bytes.data(), sizeof(crypto::hash8));
  return true;
}

bool vivero2::parse_payment_id(const std::string& payment_id_str, crypto::hash& payment_id)
{
  if (parse_long_payment_id(payment_id_str, payment_id))
    return true;
  crypto::hash8 short_id;
  if (!parse_short_payment_id(payment_id_str, short_id))
    return false;
  payment_id = crypto::hash{};
  std::memcpy(payment_id.data, short_id.data, sizeof(short_id));
  return true;
}
} // namespace tools
