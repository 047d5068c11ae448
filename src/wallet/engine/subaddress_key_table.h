// The engine's table from subaddress spend public key to index, with a count per account
// of the indices 0, 1, ... present without a gap. The count is kept up to date by every
// change to the table, so the lookahead learns where each account resumes without walking
// the whole table for every received output.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "crypto/crypto.h"
#include "zazorededa_basic/subaddress_index.h"

namespace tools
{
class subaddress_key_table
{
public:
  using map_type = std::unordered_map<crypto::public_key, zazorededa::subaddress_index>;
  using const_iterator = map_type::const_iterator;
  using key_type = map_type::key_type;
  using mapped_type = map_type::mapped_type;

  subaddress_key_table() = default;
  subaddress_key_table& operator=(const map_type& keys)
  {
    m_keys = keys;
    reindex();
    return *this;
  }
  subaddress_key_table& operator=(map_type&& keys)
  {
    m_keys = std::move(keys);
    reindex();
    return *this;
  }

  // Readers see the plain table.
  operator const map_type&() const { return m_keys; }
  const map_type& keys() const { return m_keys; }
  const_iterator begin() const { return m_keys.begin(); }
  const_iterator end() const { return m_keys.end(); }
  const_iterator find(const crypto::public_key& key) const { return m_keys.find(key); }
  std::size_t count(const crypto::public_key& key) const { return m_keys.count(key); }
  std::size_t size() const { return m_keys.size(); }
  bool empty() const { return m_keys.empty(); }
  std::size_t bucket_count() const { return m_keys.bucket_count(); }
  float max_load_factor() const { return m_keys.max_load_factor(); }

  void clear()
  {
    m_keys.clear();
    m_accounts.clear();
  }

  // Adds the key or points it at another index.
  void set(const crypto::public_key& key, const zazorededa::subaddress_index& index)
  {
    const auto placed = m_keys.try_emplace(key, index);
    if (!placed.second)
    {
      if (placed.first->second == index)
        return;
      forget(placed.first->second);
      placed.first->second = index;
    }
    note(index);
  }

  // Removes the key; a block that failed takes back what it added this way.
  void erase(const crypto::public_key& key)
  {
    const auto found = m_keys.find(key);
    if (found == m_keys.end())
      return;
    forget(found->second);
    m_keys.erase(found);
  }

  // The first minor index of the account missing from the table (0 for an account the
  // table has none of); entries past a gap do not count.
  std::uint32_t filled_minors(std::uint32_t major) const
  {
    const auto it = m_accounts.find(major);
    return it == m_accounts.end() ? 0 : it->second.filled;
  }

private:
  static constexpr std::uint32_t minor_end = 0xffffffff;

  struct account_minors
  {
    // Entries per minor index: a table read from a file may name one index twice.
    std::unordered_map<std::uint32_t, std::uint32_t> entries;
    std::uint32_t filled = 0;
  };

  void note(const zazorededa::subaddress_index& index)
  {
    account_minors& a = m_accounts[index.major];
    ++a.entries[index.minor];
    while (a.filled < minor_end && a.entries.count(a.filled))
      ++a.filled;
  }

  void forget(const zazorededa::subaddress_index& index)
  {
    const auto account = m_accounts.find(index.major);
    if (account == m_accounts.end())
      return;
    account_minors& a = account->second;
    const auto entry = a.entries.find(index.minor);
    if (entry == a.entries.end() || --entry->second != 0)
      return;
    a.entries.erase(entry);
    if (index.minor < a.filled)
      a.filled = index.minor;
    if (a.entries.empty())
      m_accounts.erase(account);
  }

  void reindex()
  {
    m_accounts.clear();
    for (const auto& entry : m_keys)
      ++m_accounts[entry.second.major].entries[entry.second.minor];
    for (auto& account : m_accounts)
    {
      account_minors& a = account.second;
      while (a.filled < minor_end && a.entries.count(a.filled))
        ++a.filled;
    }
  }

  map_type m_keys;
  std::unordered_map<std::uint32_t, account_minors> m_accounts;
};
} // namespace tools
