// The transfer history of the current account: "show_transfers" prints one line per
// transfer, "export_transfers" writes the same rows as a CSV file with a running balance
// and, on request, the transaction keys. Both read the engine inside an idle pause.
#include <filesystem>
#include <iostream>
#include <limits>
#include <list>
#include <tuple>

#include <boost/format.hpp>

#include "common/command_line.h"
#include "common/crash_safe_file.h"
#include "common/value_format.h"
#include "orvik/hex.h"
#include "orvik/memwipe.h"
#include "orvik/wipeable_string.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/lines/balance_display.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/lines/csv_row.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/lines/single_transfer_lines.h"
#include "zurezudozaza/lines/transfer_history_lines.h"

namespace zazorededa {

namespace {
const char* tr(const char* text)
{
  return simple_wallet::tr(text);
}

constexpr std::uint64_t default_spendable_age = 10;
constexpr std::uint64_t time_lock_slack_seconds = 60;

std::string hex_of(const crypto::hash& hash)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&hash), sizeof(hash)});
}

std::string lock_text(tools::vivero2& w, std::uint64_t unlock_time, std::uint64_t block_height,
                      std::uint64_t chain_height)
{
  if (w.is_transfer_unlocked(unlock_time, block_height))
    return tr("unlocked");
  if (unlock_time <= last_unlock_height)
  {
    const std::uint64_t unlocks_at = std::max(block_height + default_spendable_age, unlock_time);
    if (unlocks_at >= chain_height)
      return std::to_string(unlocks_at - chain_height) + tr(" blks");
    return tr("locked");
  }
  const std::uint64_t now = w.get_daemon_adjusted_time() + time_lock_slack_seconds;
  if (unlock_time > now)
    return get_human_readable_timespan(std::chrono::seconds(unlock_time - now));
  return tr("locked");
}

// A payment received, mined or in the pool; the caller sets what tells the two apart.
transfer_view received_row(const tools::vivero2& w, std::uint32_t account, const crypto::hash& payment_id,
                           const tools::payment_details& pd)
{
  transfer_view row;
  row.timestamp = pd.m_timestamp;
  row.amount = pd.m_amount;
  row.hash = pd.m_tx_hash;
  row.payment_id = payment_id_text(payment_id);
  row.outputs.emplace_back(w.get_subaddress_as_str({account, pd.m_subaddr_index.minor}), pd.m_amount);
  row.index.insert(pd.m_subaddr_index.minor);
  row.note = w.get_tx_note(pd.m_tx_hash);
  return row;
}

// A transfer sent, mined or not; change is what came back to the wallet.
template <typename Transfer>
transfer_view sent_row(const tools::vivero2& w, const crypto::hash& txid, const Transfer& t, std::uint64_t change)
{
  transfer_view row;
  row.type = "out";
  row.direction = "out";
  row.timestamp = t.m_timestamp;
  row.fee = t.m_amount_in - t.m_amount_out;
  row.amount = t.m_amount_in - change - row.fee;
  row.hash = txid;
  row.payment_id = payment_id_text(t.m_payment_id);
  for (const tx_destination_entry& d : t.m_dests)
    row.outputs.emplace_back(destination_text(w.nettype(), d, t.m_payment_id), d.amount);
  row.index = t.m_subaddr_indices;
  row.note = w.get_tx_note(txid);
  row.unlocked = "-";
  return row;
}

// The CSV layout of a row line; the header has the same widths, its index unquoted.
std::vector<csv_column> history_csv_columns(bool header)
{
  return {{8, header}, {9}, {8}, {25}, {20}, {20}, {64}, {16}, {14}, {106}, {20}, {0, true, !header}, {0}, {0}};
}

// The running balance, signed so that an export of only some rows can go below zero.
std::string signed_money_text(__int128 balance)
{
  if (balance >= 0)
    return print_money(static_cast<unsigned __int128>(balance));
  return "-" + print_money(static_cast<unsigned __int128>(-balance));
}
} // namespace

bool wallet_backend::get_transfers(args_t& words, std::vector<transfer_view>& rows)
{
  history_selection selection;
  std::string error;
  if (!read_history_words(words, selection, error))
  {
    fail_msg_writer() << error;
    return false;
  }
  tools::vivero2& w = *m_wallet;
  const std::uint64_t chain_height = w.get_blockchain_current_height();
  const std::uint32_t account = m_shell->current_subaddress_account();

  if (selection.incoming || selection.coinbase)
  {
    std::list<std::pair<crypto::hash, tools::payment_details>> payments;
    w.get_payments(payments, selection.min_height, selection.max_height, account, selection.indices);
    for (const auto& entry : payments)
    {
      const tools::payment_details& pd = entry.second;
      if (!pd.m_coinbase && !selection.incoming)
        continue;
      transfer_view row = received_row(w, account, entry.first, pd);
      row.type = pd.m_coinbase ? tr("block") : tr("in");
      row.block = pd.m_block_height;
      row.direction = row.type;
      row.confirmed = true;
      row.unlocked = lock_text(w, pd.m_unlock_time, pd.m_block_height, chain_height);
      rows.push_back(std::move(row));
    }
  }

  if (selection.outgoing)
  {
    std::list<std::pair<crypto::hash, tools::confirmed_transfer_details>> payments;
    w.get_payments_out(payments, selection.min_height, selection.max_height, account, selection.indices);
    for (const auto& entry : payments)
    {
      const tools::confirmed_transfer_details& pd = entry.second;
      // An unknown change is recorded as the largest value; it counts as none.
      const std::uint64_t change = pd.m_change == std::numeric_limits<std::uint64_t>::max() ? 0 : pd.m_change;
      transfer_view row = sent_row(w, entry.first, pd, change);
      row.block = pd.m_block_height;
      row.confirmed = true;
      rows.push_back(std::move(row));
    }
  }

  if (selection.pool)
  {
    // An interrupt during the pool query stops the query, not the shell.
    const scope_guard refreshing = m_shell->manual_refresh_scope();
    try
    {
      // Offline there is no pool to ask: the rows are those the wallet holds.
      std::vector<std::tuple<zazorededa::transaction, crypto::hash, bool>> pool_txs;
      if (!w.is_offline())
        w.update_pool_state(pool_txs, false, false);
      if (!pool_txs.empty())
        w.process_pool_state(pool_txs);
      std::list<std::pair<crypto::hash, tools::pool_payment_details>> payments;
      w.get_unconfirmed_payments(payments, account, selection.indices);
      for (const auto& entry : payments)
      {
        const tools::payment_details& pd = entry.second.m_pd;
        transfer_view row = received_row(w, account, entry.first, pd);
        row.type = "pool";
        row.block = std::string("pool");
        row.direction = "in";
        if (entry.second.m_double_spend_seen)
          row.note += tr("[Double spend seen on the network: this transaction may or may not end up being mined] ");
        row.unlocked = "locked";
        rows.push_back(std::move(row));
      }
    }
    catch (const std::exception& e)
    {
      fail_msg_writer() << "Failed to get pool state:" << e.what();
    }
  }

  if (selection.pending || selection.failed)
  {
    std::list<std::pair<crypto::hash, tools::unconfirmed_transfer_details>> payments;
    w.get_unconfirmed_payments_out(payments, account, selection.indices);
    for (const auto& entry : payments)
    {
      const tools::unconfirmed_transfer_details& pd = entry.second;
      const bool failed = pd.m_state == tools::unconfirmed_transfer_details::failed;
      if (failed ? !selection.failed : !selection.pending)
        continue;
      transfer_view row = sent_row(w, entry.first, pd, pd.m_change);
      row.type = failed ? "failed" : "pending";
      row.block = row.type;
      rows.push_back(std::move(row));
    }
  }

  sort_transfer_views(rows);
  return true;
}

namespace {
bool show_transfers(command_context& cx, const command_args& args)
{
  if (args.size() > 4)
  {
    fail_msg_writer() << tr("usage: show_transfers [in|out|all|pending|failed|pool|coinbase] "
                            "[index=<N1>[,<N2>,...]] [<min_height> [<max_height>]]");
    return true;
  }
  auto pause = cx.shell().idle_pause_scope();
  command_args words = args;
  std::vector<transfer_view> rows;
  if (!cx.backend().get_transfers(words, rows))
    return true;
  for (const transfer_view& row : rows)
    message_writer(history_line_colour(row), false) << history_line(row);
  return true;
}
} // namespace

bool wallet_backend::check_file_overwrite(const std::string& path)
{
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found)
    return true;
  // Never replace what may be a wallet's keys, whatever the settings say.
  const std::string keys_suffix = ".keys";
  if (path.size() >= keys_suffix.size() && path.compare(path.size() - keys_suffix.size(), keys_suffix.size(), keys_suffix) == 0)
  {
    fail_msg_writer() << boost::format(tr("File %s likely stores wallet private keys! Use a different file name.")) %
                           path;
    return false;
  }
  if (!m_wallet->m_confirm_export_overwrite)
    return true;
  const std::string answer =
    input_line((boost::format(tr("File %s already exists. Are you sure to overwrite it?")) % path).str(), true);
  if (!std::cin.eof() && command_line::is_yes(answer))
    return true;
  note_nothing_confirmed();
  return false;
}

namespace {
bool export_transfers(command_context& cx, const command_args& args)
{
  if (args.size() > 6)
  {
    fail_msg_writer() << tr("usage: export_transfers [in|out|all|pending|failed|pool|coinbase] "
                            "[index=<N1>[,<N2>,...]] [<min_height> [<max_height>]] [output=<path>] "
                            "[option=<with_keys>]");
    return true;
  }
  tools::vivero2& w = cx.wallet();
  auto pause = cx.shell().idle_pause_scope();
  command_args words = args;
  std::vector<transfer_view> rows;
  if (!cx.backend().get_transfers(words, rows))
    return true;

  std::string filename = (boost::format("output%u.csv") % cx.shell().current_subaddress_account()).str();
  if (!words.empty() && words.front().compare(0, 7, "output=") == 0)
  {
    filename = words.front().substr(7);
    words.erase(words.begin());
  }
  bool with_keys = false;
  if (!words.empty() && words.front().compare(0, 7, "option=") == 0)
  {
    with_keys = words.front().substr(7) == "with_keys";
    words.erase(words.begin());
  }

  if (with_keys && w.get_device_type() != hw::device::SOFTWARE &&
      w.get_account().get_keys().get_device().get_type() != hw::device::TREZOR)
  {
    fail_msg_writer() << tr("command not supported by HW wallet");
    return true;
  }
  // Before the password, so that a refused name asks nothing more.
  if (!cx.backend().check_file_overwrite(filename))
    return true;
  if (with_keys && w.m_ask_password != tools::vivero2::prompt_never && !w.is_unattended() && !cx.backend().verified_password())
    return true;

  // Wiped when it goes: with key export the text holds transaction secret keys.
  orvik::wipeable_string text =
    csv_line(history_csv_columns(true),
             {tr("block"), tr("direction"), tr("unlocked"), tr("timestamp"), tr("amount"), tr("running balance"),
              tr("hash"), tr("payment ID"), tr("fee"), tr("destination"), tr("amount"), tr("index"), tr("note"),
              tr("tx key")});
  const std::vector<csv_column> columns = history_csv_columns(false);
  __int128 running_balance = 0;
  for (const transfer_view& row : rows)
  {
    if (row.confirmed)
    {
      if (row.direction == "in" || row.direction == "block")
        running_balance += row.amount;
      else
        running_balance -= static_cast<__int128>(row.amount) + row.fee;
    }
    const bool has_output = !row.outputs.empty();
    // The key column is left empty here and its text goes straight into the wiped
    // buffer: hexadecimal digits never need quotes.
    std::string line = csv_line(columns, {block_text(row), row.direction, row.unlocked,
                               tools::get_human_readable_timestamp(row.timestamp), print_money(row.amount),
                               signed_money_text(running_balance), hex_of(row.hash), row.payment_id,
                               print_money(row.fee), has_output ? row.outputs.front().first : std::string("-"),
                               has_output ? print_money(row.outputs.front().second) : std::string(),
                               index_list_text(row.index), row.note});
    line.pop_back();
    text += line;
    if (with_keys)
    {
      crypto::secret_key key;
      std::vector<crypto::secret_key> additional_keys;
      if (w.get_tx_key(row.hash, key, additional_keys))
        text += get_tx_key_stream(key, additional_keys);
    }
    text += '\n';
    for (std::size_t i = 1; i < row.outputs.size(); ++i)
    {
      std::vector<std::string> fields(14);
      fields[9] = row.outputs[i].first;
      fields[10] = print_money(row.outputs[i].second);
      text += csv_line(columns, fields);
    }
  }

  std::string bytes(text.data(), text.size());
  const file_write_step csv_step;
  const std::error_code written = tools::write_file_crash_safe(filename, bytes);
  memwipe(&bytes[0], bytes.size());
  if (written)
  {
    csv_step.failure_writer() << tr("failed to save file ") << filename;
    return true;
  }
  success_msg_writer() << tr("CSV exported to ") << filename;
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

namespace {
constexpr shell_command history_records[] = {
  {"show_transfers", "show_transfers [in|out|all|pending|failed|pool|coinbase] [index=<N1>[,<N2>,...]] [<min_height> [<max_height>]]",
   "Show the incoming/outgoing transfers within an optional height range.\n\nOutput format:\nIn or Coinbase:    Block Number, \"block\"|\"in\",              Time, Amount,  Transaction Hash, Payment ID, Subaddress Index,                     \"-\", Note\nOut:               Block Number, \"out\",                     Time, Amount*, Transaction Hash, Payment ID, Fee, Destinations, Input addresses**, \"-\", Note\nPool:                            \"pool\", \"in\",              Time, Amount,  Transaction Hash, Payment Id, Subaddress Index,                     \"-\", Note, Double Spend Note\nPending or Failed:               \"failed\"|\"pending\", \"out\", Time, Amount*, Transaction Hash, Payment ID, Fee, Input addresses**,               \"-\", Note\n\n* Excluding change and fee.\n** Set of address indices used as inputs in this transfer.",
   &show_transfers},
  {"export_transfers", "export_transfers [in|out|all|pending|failed|pool|coinbase] [index=<N1>[,<N2>,...]] [<min_height> [<max_height>]] [output=<filepath>] [option=<with_keys>]",
   "Export to CSV the incoming/outgoing transfers within an optional height range.",
   &export_transfers},
};
} // namespace

extern constexpr shell_command_list history_commands{history_records};

} // namespace zazorededa
