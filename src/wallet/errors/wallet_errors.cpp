#include "wallet/errors/wallet_errors.h"

#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc/core_rpc_server_error_codes.h"
#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

#include <limits>

namespace tools {

namespace {

// Unqualified: the raising sites log the condition as written.
using zazorededa::CORE_RPC_STATUS_BUSY;
using zazorededa::CORE_RPC_STATUS_PAYMENT_REQUIRED;

struct rpc_error_code
{
  std::int64_t code;
};

} // namespace

void throw_on_rpc_response_error(bool r, std::int64_t error_code, const std::string& status, const char* method)
{
  // The code comes first: a JSON-RPC call whose reply carried an error member also
  // reports a failed transport, and the daemon's code says more.
  const rpc_error_code error{error_code};
  // Looked up before the site record, so an unknown code's own record comes first.
  const char* const code_text = error.code ? zazorededa::get_rpc_server_error_message(error.code) : "";
  WALLET_THROW_IF(error.code, tools::error::wallet_coded_rpc_error, method, error.code, code_text);
  WALLET_THROW_IF(!r, tools::error::no_connection_to_daemon, method);
  WALLET_THROW_IF(status.empty(), tools::error::no_connection_to_daemon, method);
  WALLET_THROW_IF(status == CORE_RPC_STATUS_BUSY, tools::error::daemon_busy, method);
  WALLET_THROW_IF(status == CORE_RPC_STATUS_PAYMENT_REQUIRED, tools::error::payment_required, method);
}

} // namespace tools

namespace tools {
namespace error {

namespace {
std::string tx_text(const zazorededa::transaction& tx)
{
  zazorededa::transaction copy = tx;
  return zazorededa::obj_to_json_str(copy);
}

std::string address_text(zazorededa::network_type nettype, const zazorededa::tx_destination_entry& dst)
{
  return zazorededa::get_account_address_as_str(nettype, dst.is_subaddress, dst.addr);
}
} // namespace

std::string unexpected_txin_type::to_string() const
{
  std::ostringstream ss;
  ss << wallet_internal_error::to_string() << ", tx:\n" << tx_text(m_tx);
  return ss.str();
}

std::string acc_outs_lookup_error::to_string() const
{
  std::ostringstream ss;
  ss << refresh_error::to_string() << ", tx: " << tx_text(m_tx);
  return ss.str();
}

std::string not_enough_unlocked_money::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string() << ", available = " << zazorededa::print_money(m_available)
     << ", tx_amount = " << zazorededa::print_money(m_tx_amount);
  return ss.str();
}

std::string not_enough_money::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string() << ", available = " << zazorededa::print_money(m_available)
     << ", tx_amount = " << zazorededa::print_money(m_tx_amount);
  return ss.str();
}

std::string tx_not_possible::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string() << ", available = " << zazorededa::print_money(m_available)
     << ", tx_amount = " << zazorededa::print_money(m_tx_amount) << ", fee = " << zazorededa::print_money(m_fee);
  return ss.str();
}

std::string not_enough_outs_to_mix::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string() << ", ring size = " << (m_mixin_count + 1) << ", scanty_outs:";
  for (const auto& entry : m_scanty_outs)
    ss << '\n' << zazorededa::print_money(entry.first) << " - " << entry.second;
  return ss.str();
}

std::string tx_not_constructed::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string();
  ss << "\nSources:";
  for (std::size_t i = 0; i < m_sources.size(); ++i)
    ss << "\n  source " << i << ":\n    amount: " << zazorededa::print_money(m_sources[i].amount);
  ss << "\nDestinations:";
  for (std::size_t i = 0; i < m_destinations.size(); ++i)
  {
    const auto& dst = m_destinations[i];
    ss << "\n  " << i << ": " << address_text(m_nettype, dst) << ' ' << zazorededa::print_money(dst.amount);
  }
  return ss.str();
}

std::string tx_rejected::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string() << ", status = " << m_status << ", tx:\n" << tx_text(m_tx);
  if (!m_reason.empty())
    ss << " (" << m_reason << ")";
  return ss.str();
}

tx_sum_overflow::tx_sum_overflow(std::string&& location,
                                 const std::vector<zazorededa::tx_destination_entry>& destinations, std::uint64_t fee,
                                 zazorededa::network_type nettype)
  : transfer_error(std::move(location), "transaction sum + fee exceeds " +
                                            zazorededa::print_money(std::numeric_limits<std::uint64_t>::max())),
    m_destinations(destinations), m_fee(fee), m_nettype(nettype)
{
}

std::string tx_sum_overflow::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string() << ", fee = " << zazorededa::print_money(m_fee) << ", destinations:";
  for (const auto& dst : m_destinations)
    ss << '\n' << zazorededa::print_money(dst.amount) << " -> " << address_text(m_nettype, dst);
  return ss.str();
}

tx_too_big::tx_too_big(std::string&& location, const zazorededa::transaction& tx, std::uint64_t tx_weight_limit)
  : transfer_error(std::move(location), "transaction is too big"), m_tx(tx), m_tx_valid(true),
    m_tx_weight(zazorededa::get_transaction_weight(tx)), m_tx_weight_limit(tx_weight_limit)
{
}

std::string tx_too_big::to_string() const
{
  std::ostringstream ss;
  ss << transfer_error::to_string() << ", tx_weight_limit = " << m_tx_weight_limit << ", tx weight = " << m_tx_weight;
  if (m_tx_valid)
    ss << ", tx:\n" << tx_text(m_tx);
  return ss.str();
}

} // namespace error
} // namespace tools
