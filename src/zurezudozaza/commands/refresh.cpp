// Synchronising the wallet with the daemon from the shell: the refresh behind the
// "refresh" and "rescan_bc" commands and the start-up refresh, "rescan_spent",
// "scan_tx", and the idle thread's automatic refresh.
#include <algorithm>
#include <iostream>
#include <limits>
#include <sstream>
#include <unordered_set>

#include <boost/lexical_cast.hpp>

#include "common/command_line.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
const char* const refresh_log_cat = "wallet.zurezudozaza";
constexpr std::uint64_t NO_BLOCK_LIMIT = std::numeric_limits<std::uint64_t>::max();

const char* tr(const char* text)
{
  return simple_wallet::tr(text);
}

// A start height typed by the user; anything unreadable means from the start.
std::uint64_t start_height_argument(const std::string& text)
{
  try
  {
    return boost::lexical_cast<std::uint64_t>(text);
  }
  catch (const boost::bad_lexical_cast&)
  {
    return 0;
  }
}

// A command refresh that a stop request (SIGINT) ended early: not done.
struct refresh_interrupted
{
};

std::string usage_line(const char* usage)
{
  std::string text = tr("usage: %s");
  const std::size_t at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, usage);
  return text;
}

bool parse_txid(const std::string& text, crypto::hash& id)
{
  return text.size() == 2 * sizeof(id) &&
         orvik::from_hex::to_buffer({reinterpret_cast<std::uint8_t*>(&id), sizeof(id)}, text);
}
} // namespace

bool wallet_backend::refresh_main(std::uint64_t start_height, ResetType reset, bool is_init)
{
  // Marked before the waits below: the daemon link and the idle mutex may be held by the
  // automatic refresh, and a Ctrl-C meanwhile must stop this refresh, not the shell.
  m_refresh_interrupted = false;
  auto refresh_scope = m_shell->manual_refresh_scope();
  LOG_INFO_CAT(refresh_log_cat, "Refresh started");

  // A Ctrl-C while the link was held by the automatic refresh ends the check too: the stop
  // is what the user hears of, not the daemon.
  if (!try_connect_to_daemon(is_init, nullptr, &m_refresh_interrupted) && !m_refresh_interrupted)
    return true;

  auto pause = m_shell->idle_pause_scope();
  // Stopped while it waited: the cache is left as it is, without a reset.
  const bool stopped_before_start = m_refresh_interrupted;

  crypto::hash transfer_hash_pre{};
  std::uint64_t height_pre = 0;
  if (reset != reset_none && !stopped_before_start)
  {
    if (reset == reset_soft_keep_key_images)
      height_pre = m_wallet->hash_m_transfers(boost::none, transfer_hash_pre);
    m_wallet->rescan_blockchain(reset == reset_hard, false, reset == reset_soft_keep_key_images);
  }

  message_writer() << tr("Starting refresh...");

  std::uint64_t fetched_blocks = 0;
  bool received_money = false;
  bool ok = false;
  std::ostringstream ss;
  // The engine leaves blocks scanned again after a reorganisation out of its count, but
  // they came in too.
  const std::uint64_t reported_before = m_shell->scanned_blocks_reported();
  const auto blocks_in = [&]() {
    return std::max(fetched_blocks, m_shell->scanned_blocks_reported() - reported_before);
  };
  try
  {
    if (stopped_before_start)
      throw refresh_interrupted();
    m_wallet->refresh(m_wallet->is_trusted_daemon(), start_height, fetched_blocks, received_money, true, false,
                      NO_BLOCK_LIMIT);
    m_wallet->restore_detached_destinations();
    if (reset == reset_soft_keep_key_images)
    {
      m_wallet->finish_rescan_bc_keep_key_images(height_pre, transfer_hash_pre);
      if (m_wallet->get_num_transfer_details() != height_pre)
        message_writer() << tr("New transfer received since rescan was started. Key images are incomplete.");
    }
    fetched_blocks = blocks_in();
    if (m_refresh_interrupted)
      throw refresh_interrupted();
    ok = true;
    // Clear the progress line (written only to a terminal).
    if (m_shell->stdout_is_terminal())
      std::cout << "\r                                                                \r";
    success_msg_writer(true) << tr("Refresh done, blocks received: ") << fetched_blocks;
    if (is_init)
      print_accounts();
    show_balance_unlocked(false);
    on_refresh_finished(start_height, fetched_blocks, is_init, received_money);
  }
  catch (const refresh_interrupted&)
  {
    ss << tr("stopped by the user");
  }
  catch (const tools::error::daemon_busy&)
  {
    ss << tr("daemon is busy. Please try again later.");
  }
  catch (const tools::error::no_connection_to_daemon&)
  {
    ss << no_daemon_connection_text();
  }
  catch (const tools::error::payment_required&)
  {
    ss << tr("payment required.");
    m_rpc_payment_needed = true;
  }
  catch (const tools::error::wallet_rpc_error& e)
  {
    LOG_ERROR_CAT(refresh_log_cat, "RPC error: " << e.to_string());
    ss << tr("RPC error: ") << e.what();
  }
  catch (const tools::error::refresh_error& e)
  {
    LOG_ERROR_CAT(refresh_log_cat, "refresh error: " << e.to_string());
    ss << tr("refresh error: ") << e.what();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    LOG_ERROR_CAT(refresh_log_cat, "internal error: " << e.to_string());
    ss << tr("internal error: ") << e.what();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(refresh_log_cat, "unexpected error: " << e.what());
    ss << tr("unexpected error: ") << e.what();
  }
  catch (...)
  {
    LOG_ERROR_CAT(refresh_log_cat, "unknown error");
    ss << tr("unknown error");
  }

  if (!ok)
  {
    // The stop ended the daemon request in flight: its failure is the stop.
    if (m_refresh_interrupted)
    {
      ss.str("");
      ss << tr("stopped by the user");
    }
    fetched_blocks = blocks_in();
    fail_msg_writer() << tr("refresh failed: ") << ss.str() << ". " << tr("Blocks received: ") << fetched_blocks;
  }

  m_shell->note_activity();
  return true;
}

namespace {
bool refresh(command_context& cx, const command_args& args)
{
  const std::uint64_t start_height = args.empty() ? 0 : start_height_argument(args[0]);
  return cx.backend().refresh_main(start_height, wallet_backend::reset_none, false);
}

bool rescan_blockchain(command_context& cx, const command_args& args)
{

  wallet_backend::ResetType reset = wallet_backend::reset_soft;
  std::uint64_t start_height = 0;
  if (!args.empty())
  {
    if (args[0] == "hard")
      reset = wallet_backend::reset_hard;
    else if (args[0] == "soft")
      reset = wallet_backend::reset_soft;
    else if (args[0] == "keep_ki")
      reset = wallet_backend::reset_soft_keep_key_images;
    else
    {
      fail_msg_writer() << usage_line(USAGE_RESCAN_BC);
      return true;
    }
    if (args.size() > 1)
      start_height = start_height_argument(args[1]);

    if (reset == wallet_backend::reset_hard)
    {
      message_writer() << tr("Warning: this will lose any information which can not be recovered from the blockchain.");
      message_writer() << tr("This includes destination addresses, tx secret keys, tx notes, etc");
      const std::string confirm = input_line(tr("Rescan anyway?"), true);
      // A closed input is no answer: a hard rescan destroys what the chain cannot give back.
      if (std::cin.eof() || !command_line::is_yes(confirm))
        return true;
    }
    if ((reset == wallet_backend::reset_hard || args.size() > 1) && start_height > cx.wallet().m_refresh_from_block_height)
    {
      message_writer() << tr("Warning: your restore height is higher than wallet restore height: ")
                       << cx.wallet().m_refresh_from_block_height;
      const std::string confirm = input_line(tr("Rescan anyway ? (Y/Yes/N/No): "));
      if (!std::cin.eof() && !command_line::is_yes(confirm))
        return true;
    }
  }

  auto refresh_scope = cx.shell().manual_refresh_scope();
  return cx.backend().refresh_main(start_height, reset, true);
}

bool rescan_spent(command_context& cx, const command_args& args)
{
  if (!cx.wallet().is_trusted_daemon())
  {
    fail_msg_writer() << tr("this command requires a trusted daemon. Enable with --trusted-daemon");
    return true;
  }
  if (!cx.backend().try_connect_to_daemon(false))
    return true;

  auto pause = cx.shell().idle_pause_scope();
  try
  {
    cx.wallet().rescan_spent();
  }
  catch (const tools::error::daemon_busy&)
  {
    fail_msg_writer() << tr("daemon is busy. Please try again later.");
  }
  catch (const tools::error::no_connection_to_daemon&)
  {
    fail_msg_writer() << no_daemon_connection_text();
  }
  catch (const tools::error::payment_required&)
  {
    fail_msg_writer() << tr("payment required.");
    cx.backend().m_rpc_payment_needed = true;
  }
  catch (const tools::error::is_key_image_spent_error&)
  {
    fail_msg_writer() << tr("failed to get spent status");
  }
  catch (const tools::error::wallet_rpc_error& e)
  {
    LOG_ERROR_CAT(refresh_log_cat, "RPC error: " << e.to_string());
    fail_msg_writer() << tr("RPC error: ") << e.what();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(refresh_log_cat, "unexpected error: " << e.what());
    fail_msg_writer() << tr("unexpected error: ") << e.what();
  }
  catch (...)
  {
    LOG_ERROR_CAT(refresh_log_cat, "unknown error");
    fail_msg_writer() << tr("unknown error");
  }
  return true;
}

bool scan_tx(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_msg_writer() << usage_line(USAGE_SCAN_TX);
    return true;
  }
  std::unordered_set<crypto::hash> txids;
  for (const std::string& arg : args)
  {
    crypto::hash id;
    if (!parse_txid(arg, id))
    {
      fail_msg_writer() << tr("Invalid txid specified: ") << arg;
      return true;
    }
    txids.insert(id);
  }
  if (!cx.wallet().is_trusted_daemon())
  {
    message_writer(orvik::console_color_red, true)
      << tr("WARNING: this operation may reveal the txids to the remote node and affect your privacy");
    const std::string confirm = input_line("Do you want to continue?", true);
    if (std::cin.eof() || !command_line::is_yes(confirm))
    {
      message_writer() << tr("You have canceled the operation");
      return true;
    }
  }

  auto pause = cx.shell().idle_pause_scope();
  try
  {
    auto refresh_scope = cx.shell().manual_refresh_scope();
    cx.wallet().scan_tx(txids);
  }
  catch (const tools::error::wont_reprocess_recent_txs_via_untrusted_daemon& e)
  {
    fail_msg_writer() << e.what()
                      << ". Either connect to a trusted daemon by passing --trusted-daemon when starting the wallet, "
                         "or use rescan_bc to rescan the chain.";
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << e.what();
  }
  return true;
}
} // namespace

void wallet_backend::initial_refresh()
{
  if (m_wallet)
    refresh_main(0, reset_none, true);
}

void wallet_backend::check_refresh()
{
  if (!m_wallet || !m_shell || !m_shell->auto_refresh_enabled())
    return;
  m_shell->set_auto_refresh_running(true);
  try
  {
    if (try_connect_to_daemon(true))
    {
      std::uint64_t fetched_blocks = 0;
      bool received_money = false;
      m_wallet->refresh(m_wallet->is_trusted_daemon(), 0, fetched_blocks, received_money, false, true,
                        NO_BLOCK_LIMIT);
      m_wallet->restore_detached_destinations();
    }
  }
  catch (const std::exception& e)
  {
    // Nothing is shown on the console, but a refresh that keeps failing must leave a trace.
    LOG_WARNING_CAT(refresh_log_cat, "Automatic refresh failed: " << e.what());
  }
  catch (...)
  {
    LOG_WARNING_CAT(refresh_log_cat, "Automatic refresh failed: unknown error");
  }
  m_shell->set_auto_refresh_running(false);
}

void wallet_backend::on_refresh_finished(std::uint64_t, std::uint64_t, bool, bool received_money)
{
  std::string err;
  const std::uint64_t refresh_from = m_wallet->m_refresh_from_block_height;
  const std::uint64_t daemon_height = m_wallet->get_daemon_blockchain_height(err);
  if (err.empty() && daemon_height < refresh_from)
    message_writer(orvik::console_color_yellow, false)
      << tr("The wallet's refresh-from-block-height setting is higher than the daemon's height: this may mean your "
            "wallet will skip over transactions");

  hw::device& device = m_wallet->get_account().get_device();
  if (!device.has_tx_cold_sign() || device.has_ki_live_refresh())
    return;
  if (!received_money || m_wallet->device_key_image_sync_time() != 0)
    return;
  message_writer() << "\n"
                   << tr("The first refresh has finished for the HW-based wallet with received money. "
                         "hw_key_images_sync is needed. ");
  const std::string answer = input_line(tr("Do you want to do it now? (Y/Yes/N/No): "));
  if (std::cin.eof() || !command_line::is_yes(answer))
  {
    message_writer(orvik::console_color_red, false)
      << tr("hw_key_images_sync skipped. Run command manually before a transfer.");
    return;
  }
  key_images_sync_intern();
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_RESCAN_BC = "rescan_bc [hard|soft|keep_ki] [start_height=0]";
extern constexpr const char* USAGE_SCAN_TX = "scan_tx <txid> [<txid> ...]";

namespace {
constexpr shell_command refresh_records[] = {
  {"refresh", "Synchronize the transactions and balance.",
   &refresh},
  {"rescan_spent", "Rescan the blockchain for spent outputs.",
   &rescan_spent,
   refused_in_background("cannot rescan spent")},
  {"rescan_bc", USAGE_RESCAN_BC,
   "Rescan the blockchain from scratch. If \"hard\" is specified, you will lose any information which can not be recovered from the blockchain itself.",
   &rescan_blockchain,
   refused_in_background("cannot rescan")},
  {"scan_tx", USAGE_SCAN_TX,
   "Scan the transactions given by <txid>(s), processing them and looking for outputs",
   &scan_tx,
   refused_in_background("cannot scan tx")},
};
} // namespace

extern constexpr shell_command_list refresh_commands{refresh_records};

} // namespace zazorededa
