// The last check of freshly built transactions before the user confirms them: every
// destination and the change must provably receive what they are owed, shown with the
// same transaction proofs a third party would be given.
#include <algorithm>
#include <cstring>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace tools
{
namespace
{
constexpr const char* sanity_proof_message = "automatic-sanity-check";

// Both public keys, as the table's key.
std::string address_key(const zazorededa::account_public_address& a)
{
  return std::string(a.m_spend_public_key.data, sizeof(a.m_spend_public_key.data)) +
         std::string(a.m_view_public_key.data, sizeof(a.m_view_public_key.data));
}

// The address, then what it must receive and whether it is a subaddress.
using required_entry = std::pair<zazorededa::account_public_address, std::pair<std::uint64_t, bool>>;
} // namespace

bool vivero2::sanity_check(const std::vector<pending_tx>& ptx_vector,
                           const std::vector<zazorededa::tx_destination_entry>& dsts,
                           const unique_index_container& subtract_fee_from_outputs) const
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "sanity_check: " << ptx_vector.size() << " txes, " << dsts.size()
                                                      << " destinations, subtract_fee_from_outputs "
                                                      << (subtract_fee_from_outputs.empty() ? "disabled" : "enabled"));
  WALLET_THROW_IF(ptx_vector.empty(), error::wallet_internal_error, "No transactions");
  WALLET_THROW_IF(!subtract_fee_from_outputs.empty() && ptx_vector.size() != 1, error::wallet_internal_error,
                  "feature subtractfeefrom not supported for split transactions");

  // The even fee split can cost a destination up to its share plus one unit.
  const std::uint64_t fee_share =
    (subtract_fee_from_outputs.empty() ? ptx_vector[0].fee : ptx_vector[0].fee / subtract_fee_from_outputs.size()) +
    1;

  std::map<std::string, required_entry> required;
  const auto entry_of = [&](const zazorededa::account_public_address& a) -> required_entry& {
    required_entry& e = required[address_key(a)];
    e.first = a;
    return e;
  };
  for (std::size_t i = 0; i < dsts.size(); ++i)
  {
    const std::uint64_t allowance =
      subtract_fee_from_outputs.count(static_cast<std::uint32_t>(i)) ? std::min(dsts[i].amount, fee_share) : 0;
    required_entry& e = entry_of(dsts[i].addr);
    e.second.first += dsts[i].amount - allowance;
    e.second.second = dsts[i].is_subaddress;
  }

  // For the log only; unsigned arithmetic as the figures come.
  std::uint64_t change = 0;
  for (const pending_tx& ptx : ptx_vector)
  {
    for (std::uint64_t idx : ptx.selected_transfers)
      if (idx < m_transfers.size())
        change += m_transfers[idx].amount();
    change -= ptx.fee;
  }
  for (const auto& r : required)
    change -= r.second.second.first;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Adding " << zazorededa::print_money(change) << " expected change");

  for (const pending_tx& ptx : ptx_vector)
  {
    if (ptx.change_dts.amount == 0)
      continue;
    WALLET_THROW_IF(m_subaddresses.find(ptx.change_dts.addr.m_spend_public_key) == m_subaddresses.end(),
                    error::wallet_internal_error, "Change address is not ours");
    required_entry& e = entry_of(ptx.change_dts.addr);
    e.second.first += ptx.change_dts.amount;
    e.second.second = ptx.change_dts.is_subaddress;
  }

  for (const auto& entry : required)
  {
    const required_entry& r = entry.second;
    const zazorededa::account_public_address& address = r.first;
    const bool is_subaddress = r.second.second;
    std::uint64_t total_received = 0;
    // A failed check leaves received as the last passing one set it, so only a check that
    // passes may add it.
    std::uint64_t received = 0;
    for (const pending_tx& ptx : ptx_vector)
    {
      try
      {
        const std::string proof = get_tx_proof(ptx.tx, ptx.tx_key, ptx.additional_tx_keys, address, is_subaddress,
                                               sanity_proof_message);
        if (check_tx_proof(ptx.tx, address, is_subaddress, sanity_proof_message, proof, received))
          total_received += received;
      }
      catch (const std::exception&)
      {
      }
    }
    const std::string text = "Total received by " +
                             zazorededa::get_account_address_as_str(m_nettype, is_subaddress, address) + ": " +
                             zazorededa::print_money(total_received) + ", expected " +
                             zazorededa::print_money(r.second.first);
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, text);
    WALLET_THROW_IF(total_received < r.second.first, error::wallet_internal_error, text);
  }
  return true;
}
} // namespace tools
