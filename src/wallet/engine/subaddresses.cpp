// Subaddresses: the table from spend public key to index that lets the scanner see
// payments to any of them, the labels that say which exist, and the lookahead that keeps
// the table ahead of the created ones.
#include <limits>

#include "wallet/engine/vivero2.h"
#include "wallet/engine/block_undo_log.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools
{
namespace
{
constexpr std::uint64_t U32_MAX = 0xffffffff;

// Sums in 32 bits, stopping at the largest value instead of wrapping.
std::uint32_t clamped_sum(std::uint64_t a, std::uint64_t b, std::int64_t minus = 0)
{
  const std::uint64_t s = a + b;
  if (s > U32_MAX + static_cast<std::uint64_t>(minus))
    return static_cast<std::uint32_t>(U32_MAX);
  return static_cast<std::uint32_t>(s - static_cast<std::uint64_t>(minus));
}
} // namespace

zazorededa::account_public_address vivero2::get_subaddress(const zazorededa::subaddress_index& index) const
{
  return m_account.get_device().get_subaddress(m_account.get_keys(), index);
}

crypto::public_key vivero2::get_subaddress_spend_public_key(const zazorededa::subaddress_index& index) const
{
  return m_account.get_device().get_subaddress_spend_public_key(m_account.get_keys(), index);
}

boost::optional<zazorededa::subaddress_index>
vivero2::get_subaddress_index(const zazorededa::account_public_address& address) const
{
  const auto it = m_subaddresses.find(address.m_spend_public_key);
  if (it == m_subaddresses.end())
    return boost::none;
  return it->second;
}

std::string vivero2::get_subaddress_as_str(const zazorededa::subaddress_index& index) const
{
  const bool is_subaddress = index.major != 0 || index.minor != 0;
  return zazorededa::get_account_address_as_str(m_nettype, is_subaddress, get_subaddress(index));
}

std::string vivero2::get_integrated_address_as_str(const crypto::hash8& payment_id) const
{
  return zazorededa::get_account_integrated_address_as_str(m_nettype, get_subaddress({0, 0}), payment_id);
}

bool vivero2::should_expand(const zazorededa::subaddress_index& index) const
{
  const std::uint64_t accounts = m_subaddress_labels.size();
  if (!(accounts - 1 > U32_MAX - m_subaddress_lookahead_major))
  {
    if (index.major > m_subaddress_lookahead_major + accounts - 1)
      return false;
  }
  const std::uint64_t n = index.major < accounts ? m_subaddress_labels[index.major].size() : 0;
  if (n - 1 > U32_MAX - m_subaddress_lookahead_minor)
    return true;
  return index.minor <= m_subaddress_lookahead_minor + n - 1;
}

void vivero2::expand_subaddresses(const zazorededa::subaddress_index& index)
{
  if (m_block_undo)
  {
    if (index.major < m_subaddress_labels.size() && index.minor >= m_subaddress_labels[index.major].size())
      m_block_undo->subaddress_labels.before_growth(m_subaddress_labels, index.major);
    if (!m_block_undo->account_tags)
      m_block_undo->account_tags = m_account_tags;
  }
  if (index.major >= m_subaddress_labels.size())
    m_subaddress_labels.resize(static_cast<std::size_t>(index.major) + 1, {"Untitled account"});
  auto& labels = m_subaddress_labels[index.major];
  if (index.minor >= labels.size())
    labels.resize(static_cast<std::size_t>(index.minor) + 1);
  get_account_tags();

  const std::uint64_t accounts = m_subaddress_labels.size();
  const std::uint32_t account_end = clamped_sum(accounts, m_subaddress_lookahead_major, 1);
  for (std::uint32_t i = 0; i < account_end; ++i)
  {
    const std::uint64_t created = i < accounts ? m_subaddress_labels[i].size() : 0;
    const std::uint32_t end = created != 0 ? clamped_sum(created, m_subaddress_lookahead_minor, 1)
                                           : static_cast<std::uint32_t>(m_subaddress_lookahead_minor);
    // Each account resumes at its first index missing from the table.
    const std::uint32_t begin = m_subaddresses.filled_minors(i);
    if (begin >= end)
      continue;
    const std::vector<crypto::public_key> keys =
      m_account.get_device().get_subaddress_spend_public_keys(m_account.get_keys(), i, begin, end);
    for (std::uint32_t j = begin; j < end; ++j)
    {
      if (m_block_undo)
        m_block_undo->subaddresses.before_write(m_subaddresses, keys.at(j - begin));
      m_subaddresses.set(keys.at(j - begin), {i, j});
    }
  }
}

void vivero2::add_subaddress_account(const std::string& label)
{
  const std::uint32_t index_major = static_cast<std::uint32_t>(m_subaddress_labels.size());
  expand_subaddresses({index_major, 0});
  m_subaddress_labels[index_major][0] = label;
}

void vivero2::add_subaddress(std::uint32_t index_major, const std::string& label)
{
  WALLET_THROW_IF(index_major >= m_subaddress_labels.size(), error::account_index_outofbound);
  const std::uint32_t index_minor = static_cast<std::uint32_t>(m_subaddress_labels[index_major].size());
  expand_subaddresses({index_major, index_minor});
  m_subaddress_labels[index_major][index_minor] = label;
}

void vivero2::set_subaddress_lookahead(std::uint64_t major, std::uint64_t minor)
{
  WALLET_THROW_IF(major == 0, error::wallet_internal_error, "Subaddress major lookahead may not be zero");
  WALLET_THROW_IF(major > 0xffffffff, error::wallet_internal_error, "Subaddress major lookahead is too large");
  WALLET_THROW_IF(minor == 0, error::wallet_internal_error, "Subaddress minor lookahead may not be zero");
  WALLET_THROW_IF(minor > 0xffffffff, error::wallet_internal_error, "Subaddress minor lookahead is too large");
  // Filling a larger table would run the process out of memory.
  WALLET_THROW_IF(major * minor > MAX_SUBADDRESS_LOOKAHEAD_KEYS, error::wallet_internal_error,
                  "Subaddress lookahead is too large: major times minor may not exceed " +
                    std::to_string(MAX_SUBADDRESS_LOOKAHEAD_KEYS) + " keys");
  const bool grew = major > m_subaddress_lookahead_major || minor > m_subaddress_lookahead_minor;
  m_subaddress_lookahead_major = major;
  m_subaddress_lookahead_minor = minor;
  if (grew)
    expand_subaddresses({0, 0});
}

void vivero2::create_one_off_subaddress(const zazorededa::subaddress_index& index)
{
  m_subaddresses.set(get_subaddress_spend_public_key(index), index);
}

std::string vivero2::get_subaddress_label(const zazorededa::subaddress_index& index) const
{
  if (index.major >= m_subaddress_labels.size() || index.minor >= m_subaddress_labels[index.major].size())
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Subaddress label doesn't exist");
    return "";
  }
  return m_subaddress_labels[index.major][index.minor];
}

void vivero2::set_subaddress_label(const zazorededa::subaddress_index& index, const std::string& label)
{
  WALLET_THROW_IF(index.major >= m_subaddress_labels.size(), error::account_index_outofbound);
  WALLET_THROW_IF(index.minor >= m_subaddress_labels[index.major].size(), error::address_index_outofbound);
  m_subaddress_labels[index.major][index.minor] = label;
}
} // namespace tools
