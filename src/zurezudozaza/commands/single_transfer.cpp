// Looking up single transfers: "show_transfer" by transaction id in the current account,
// "payments" by payment ID over every account.
#include <limits>
#include <list>
#include <sstream>

#include <boost/format.hpp>

#include "common/value_format.h"
#include "orvik/hex.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/lines/single_transfer_lines.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
constexpr std::uint64_t any_height = std::numeric_limits<std::uint64_t>::max();
constexpr const char* payments_columns = "%68s%68s%12s%21s%16s%16s";

template <typename T> std::string bracketed(const T& id)
{
  std::ostringstream s;
  s << id;
  return s.str();
}

} // namespace

namespace {
bool show_transfer(command_context& cx, const command_args& args)
{
  if (args.size() != 1)
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_SHOW_TRANSFER;
    return true;
  }
  crypto::hash txid{};
  if (args[0].size() != 2 * sizeof(txid) ||
      !orvik::from_hex::to_buffer({reinterpret_cast<std::uint8_t*>(&txid), sizeof(txid)}, args[0]))
  {
    fail_msg_writer() << simple_wallet::tr("failed to parse txid");
    return true;
  }
  tools::vivero2& w = cx.wallet();
  auto pause = cx.shell().idle_pause_scope();
  const std::uint64_t chain_height = w.get_blockchain_current_height();
  const std::uint32_t account = cx.shell().current_subaddress_account();

  std::list<std::pair<crypto::hash, tools::payment_details>> payments;
  w.get_payments(payments, 0, any_height, account);
  for (const auto& entry : payments)
  {
    const tools::payment_details& pd = entry.second;
    if (pd.m_tx_hash != txid)
      continue;
    success_msg_writer() << "Incoming transaction found";
    success_msg_writer() << "txid: " << txid;
    success_msg_writer() << "Height: " << pd.m_block_height;
    success_msg_writer() << "Timestamp: " << tools::get_human_readable_timestamp(pd.m_timestamp);
    success_msg_writer() << "Amount: " << print_money(pd.m_amount);
    success_msg_writer() << "Payment ID: " << payment_id_text(entry.first);
    if (pd.m_unlock_time <= last_unlock_height)
      success_msg_writer() << height_lock_text(pd.m_unlock_time, pd.m_block_height, pd.m_amount, chain_height,
                                               w.get_last_block_reward());
    else
      success_msg_writer() << time_lock_text(pd.m_unlock_time, w.get_daemon_adjusted_time());
    success_msg_writer() << "Address index: " << pd.m_subaddr_index.minor;
    success_msg_writer() << "Note: " << w.get_tx_note(txid);
    return true;
  }

  std::list<std::pair<crypto::hash, tools::confirmed_transfer_details>> payments_out;
  w.get_payments_out(payments_out, 0, any_height, account);
  for (const auto& entry : payments_out)
  {
    if (entry.first != txid)
      continue;
    const tools::confirmed_transfer_details& pd = entry.second;
    const std::uint64_t change = pd.m_change == std::numeric_limits<std::uint64_t>::max() ? 0 : pd.m_change;
    const std::uint64_t fee = pd.m_amount_in - pd.m_amount_out;
    std::string dests;
    for (const auto& d : pd.m_dests)
    {
      if (!dests.empty())
        dests += ", ";
      dests += destination_text(w.nettype(), d, pd.m_payment_id) + ": " + print_money(d.amount);
    }
    success_msg_writer() << "Outgoing transaction found";
    success_msg_writer() << "txid: " << txid;
    success_msg_writer() << "Height: " << pd.m_block_height;
    success_msg_writer() << "Timestamp: " << tools::get_human_readable_timestamp(pd.m_timestamp);
    success_msg_writer() << "Amount: " << print_money(pd.m_amount_in - change - fee);
    success_msg_writer() << "Payment ID: " << payment_id_text(pd.m_payment_id);
    success_msg_writer() << "Change: " << print_money(change);
    success_msg_writer() << "Fee: " << print_money(fee);
    success_msg_writer() << "Destinations: " << dests;
    success_msg_writer() << "Note: " << w.get_tx_note(txid);
    return true;
  }

  try
  {
    std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>> pool_txs;
    w.update_pool_state(pool_txs, false, false);
    if (!pool_txs.empty())
      w.process_pool_state(pool_txs);
    std::list<std::pair<crypto::hash, tools::pool_payment_details>> pool_payments;
    w.get_unconfirmed_payments(pool_payments, account);
    for (const auto& entry : pool_payments)
    {
      const tools::payment_details& pd = entry.second.m_pd;
      if (pd.m_tx_hash != txid)
        continue;
      success_msg_writer() << "Unconfirmed incoming transaction found in the txpool";
      success_msg_writer() << "txid: " << txid;
      success_msg_writer() << "Timestamp: " << tools::get_human_readable_timestamp(pd.m_timestamp);
      success_msg_writer() << "Amount: " << print_money(pd.m_amount);
      success_msg_writer() << "Payment ID: " << payment_id_text(entry.first);
      success_msg_writer() << "Address index: " << pd.m_subaddr_index.minor;
      success_msg_writer() << "Note: " << w.get_tx_note(txid);
      if (entry.second.m_double_spend_seen)
        success_msg_writer()
            << simple_wallet::tr("Double spend seen on the network: this transaction may or may not end up being mined");
      return true;
    }
  }
  catch (...)
  {
    fail_msg_writer() << "Failed to get pool state";
  }

  std::list<std::pair<crypto::hash, tools::unconfirmed_transfer_details>> unmined;
  w.get_unconfirmed_payments_out(unmined, account);
  for (const auto& entry : unmined)
  {
    if (entry.first != txid)
      continue;
    const tools::unconfirmed_transfer_details& pd = entry.second;
    const bool failed = pd.m_state == tools::unconfirmed_transfer_details::failed;
    success_msg_writer() << (failed ? "Failed" : "Pending") << " outgoing transaction found";
    success_msg_writer() << "txid: " << txid;
    success_msg_writer() << "Timestamp: " << tools::get_human_readable_timestamp(pd.m_timestamp);
    success_msg_writer() << "Amount: " << print_money(pd.m_amount_out - pd.m_change);
    success_msg_writer() << "Payment ID: " << payment_id_text(pd.m_payment_id);
    success_msg_writer() << "Change: " << print_money(pd.m_change);
    success_msg_writer() << "Fee: " << print_money(pd.m_amount_in - pd.m_amount_out);
    success_msg_writer() << "Note: " << w.get_tx_note(txid);
    return true;
  }

  fail_msg_writer() << simple_wallet::tr("Transaction ID not found");
  return true;
}

bool show_payments(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_PAYMENTS;
    return true;
  }
  tools::vivero2& w = cx.wallet();
  auto pause = cx.shell().idle_pause_scope();
  message_writer() << boost::format(payments_columns) % simple_wallet::tr("payment") %
                          simple_wallet::tr("transaction") % simple_wallet::tr("height") % simple_wallet::tr("amount") %
                          simple_wallet::tr("unlock time") % simple_wallet::tr("addr index");
  for (const std::string& word : args)
  {
    crypto::hash payment_id{};
    if (!tools::vivero2::parse_payment_id(word, payment_id))
    {
      fail_msg_writer() << simple_wallet::tr("payment ID has invalid format, expected 16 or 64 character hex string: ")
                        << word;
      continue;
    }
    std::list<tools::payment_details> found;
    w.get_payments(payment_id, found);
    if (found.empty())
    {
      success_msg_writer() << simple_wallet::tr("No payments with id ") << payment_id;
      continue;
    }
    for (const tools::payment_details& pd : found)
      success_msg_writer(true) << boost::format(payments_columns) % bracketed(payment_id) % bracketed(pd.m_tx_hash) %
                                      pd.m_block_height % print_money(pd.m_amount) % pd.m_unlock_time %
                                      pd.m_subaddr_index.minor;
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_PAYMENTS = "payments <PID_1> [<PID_2> ... <PID_N>]";
extern constexpr const char* USAGE_SHOW_TRANSFER = "show_transfer <txid>";

namespace {
constexpr shell_command single_transfer_records[] = {
  {"payments", USAGE_PAYMENTS,
   "Show the payments for the given payment IDs.",
   &show_payments},
  {"show_transfer", USAGE_SHOW_TRANSFER,
   "Show information about a transfer to/from this address.",
   &show_transfer},
};
} // namespace

extern constexpr shell_command_list single_transfer_commands{single_transfer_records};

} // namespace zazorededa
