#include "zazorededa_core/destination_classification.h"

#include <cstring>
#include <unordered_set>

#include "orvik/log.h"

namespace zazorededa {
namespace {
constexpr const char* log_category = "serialization";

struct address_hasher
{
  std::size_t operator()(const account_public_address& a) const
  {
    // Public keys are uniform bytes: a word of each is hash enough.
    std::size_t spend = 0, view = 0;
    std::memcpy(&spend, a.m_spend_public_key.data, sizeof(spend));
    std::memcpy(&view, a.m_view_public_key.data, sizeof(view));
    return spend ^ (view * 31);
  }
};
} // namespace

void classify_addresses(const std::vector<tx_destination_entry>& destinations,
                        const boost::optional<account_public_address>& change_address,
                        std::uint64_t& standard_count, std::uint64_t& subaddress_count,
                        account_public_address& single_subaddress)
{
  standard_count = 0;
  subaddress_count = 0;
  std::unordered_set<account_public_address, address_hasher> seen;
  for (const tx_destination_entry& d : destinations)
  {
    if (change_address && d.addr == *change_address)
      continue;
    if (!seen.insert(d.addr).second)
      continue;
    if (d.is_subaddress)
    {
      ++subaddress_count;
      single_subaddress = d.addr;
    }
    else
      ++standard_count;
  }
  LOG_DEBUG_CAT(log_category, "destinations include " << standard_count << " standard addresses and "
                                                      << subaddress_count << " subaddresses");
}

crypto::public_key get_destination_view_key_pub(const std::vector<tx_destination_entry>& destinations,
                                                const boost::optional<account_public_address>& change_address)
{
  account_public_address current{crypto::null_pkey, crypto::null_pkey};
  std::size_t count = 0;
  for (const tx_destination_entry& d : destinations)
  {
    if (d.amount == 0)
      continue;
    if (change_address && d.addr == *change_address)
      continue;
    if (d.addr == current)
      continue;
    if (count > 0)
      return crypto::null_pkey;
    current = d.addr;
    count = 1;
  }
  if (count == 1)
    return current.m_view_public_key;
  if (change_address)
    return change_address->m_view_public_key;
  return crypto::null_pkey;
}

} // namespace zazorededa
