// Asking the daemon to mine to this wallet, to stop, to save its chain, and the
// background-mining choice.
#include <iostream>
#include <string>

#include <boost/algorithm/string/replace.hpp>
#include <boost/algorithm/string/trim.hpp>

#include "common/command_line.h"
#include "orvik/get_xtype_from_string.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/words/setting_parsers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

std::string interpret_rpc_response(bool ok, const std::string& status)
{
  if (!ok)
    return simple_wallet::tr("possibly lost connection to daemon");
  if (status == "BUSY")
    return simple_wallet::tr("daemon is busy. Please try again later.");
  if (status == "OK")
    return std::string();
  return status;
}

namespace {
const char* const NOT_ENABLED_RERUN = "Background mining not enabled. Run \"set setup-background-mining 1\" to change.";
} // namespace

std::string wallet_backend::primary_address() const
{
  return m_wallet->get_account().get_public_address_str(m_wallet->nettype());
}

namespace {
// One line for a daemon command's outcome: its success text, or its failure text and why.
void report_daemon_call(bool ok, const std::string& status, const char* done, const char* failed)
{
  const std::string err = interpret_rpc_response(ok, status);
  if (err.empty())
    success_msg_writer() << done;
  else
    fail_msg_writer() << failed << err;
}

bool start_mining(command_context& cx, const command_args& args)
{
  if (!cx.wallet().is_trusted_daemon())
  {
    fail_msg_writer() << simple_wallet::tr("this command requires a trusted daemon. Enable with --trusted-daemon");
    return true;
  }
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  bool background = false, ignore_battery = false;
  std::uint16_t threads = 1;
  if (args.size() >= 3 && !parse_bool(args[2], ignore_battery))
  {
    fail_msg_writer() << simple_wallet::tr("invalid argument: must be either 0/1, true/false, y/n, yes/no");
    return true;
  }
  if (args.size() >= 2 && !parse_bool(args[1], background))
  {
    fail_msg_writer() << simple_wallet::tr("invalid argument: must be either 0/1, true/false, y/n, yes/no");
    return true;
  }
  if (args.size() >= 1)
  {
    if (!orvik::string_tools::get_xtype_from_string(threads, args[0]) || threads < 1)
    {
      std::string text = simple_wallet::tr("usage: %s");
      boost::replace_first(text, "%s", USAGE_START_MINING);
      fail_msg_writer() << text;
      return true;
    }
  }
  std::string status;
  const bool ok = cx.wallet().daemon_start_mining(cx.backend().primary_address(), threads, background, ignore_battery, status);
  report_daemon_call(ok, status, simple_wallet::tr("Mining started in daemon"), simple_wallet::tr("mining has NOT been started: "));
  return true;
}

bool stop_mining(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  std::string status;
  const bool ok = cx.wallet().daemon_stop_mining(status);
  report_daemon_call(ok, status, simple_wallet::tr("Mining stopped in daemon"), simple_wallet::tr("mining has NOT been stopped: "));
  return true;
}

bool save_bc(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  std::string status;
  const bool ok = cx.wallet().daemon_save_bc(status);
  report_daemon_call(ok, status, simple_wallet::tr("Blockchain saved"), simple_wallet::tr("blockchain can't be saved: "));
  return true;
}
} // namespace

void wallet_backend::start_background_mining()
{
  std::string status;
  bool active = false, background = false;
  const bool ok = m_wallet->daemon_mining_status(status, active, background);
  if (!ok)
    return;
  std::string err = interpret_rpc_response(ok, status);
  if (!err.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Failed to query mining status: ") << err;
    return;
  }
  if (!background)
  {
    const bool started = m_wallet->daemon_start_mining(primary_address(), 1, true, false, status);
    err = interpret_rpc_response(started, status);
    if (!err.empty())
    {
      fail_msg_writer() << simple_wallet::tr("Failed to setup background mining: ") << err;
      return;
    }
  }
  success_msg_writer() << simple_wallet::tr("Background mining enabled. Thank you for supporting the TVRL network.");
}

void wallet_backend::stop_background_mining()
{
  std::string status;
  bool active = false, background = false;
  const bool ok = m_wallet->daemon_mining_status(status, active, background);
  if (!ok)
    return;
  std::string err = interpret_rpc_response(ok, status);
  if (!err.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Failed to query mining status: ") << err;
    return;
  }
  if (background)
  {
    const bool stopped = m_wallet->daemon_stop_mining(status);
    err = interpret_rpc_response(stopped, status);
    if (!err.empty())
    {
      fail_msg_writer() << simple_wallet::tr("Failed to setup background mining: ") << err;
      return;
    }
  }
  message_writer(orvik::console_color_red, false) << simple_wallet::tr(NOT_ENABLED_RERUN);
}

void wallet_backend::check_background_mining(const orvik::wipeable_string& password)
{
  if (m_wallet->is_background_wallet() || m_wallet->is_background_syncing())
    return;
  tools::vivero2& w = *m_wallet;
  if (w.m_setup_background_mining == tools::vivero2::mining_choice_no)
  {
    message_writer(orvik::console_color_red, false) << simple_wallet::tr(NOT_ENABLED_RERUN);
    return;
  }
  if (!w.is_trusted_daemon())
  {
    message_writer() << simple_wallet::tr("Using an untrusted daemon, skipping background mining check");
    return;
  }
  std::string status;
  bool active = false, background = false;
  const bool ok = w.daemon_mining_status(status, active, background);
  if (ok && interpret_rpc_response(ok, status).empty() && background)
  {
    if (w.m_setup_background_mining == tools::vivero2::mining_choice_not_made)
    {
      w.m_setup_background_mining = tools::vivero2::mining_choice_yes;
      w.rewrite(m_wallet_file, password);
    }
    start_background_mining();
    return;
  }
  if (active)
    return;
  if (w.m_setup_background_mining == tools::vivero2::mining_choice_yes)
  {
    start_background_mining();
    return;
  }
  message_writer() << simple_wallet::tr("The daemon is not set up to background mine.");
  message_writer() << simple_wallet::tr("With background mining enabled, the daemon will mine when idle and not on battery.");
  message_writer() << simple_wallet::tr("Enabling this supports the network you are using, and makes you eligible for receiving new TVRL");
  if (!simple_wallet::user_confirms(simple_wallet::tr("Do you want to do it now?")))
  {
    w.m_setup_background_mining = tools::vivero2::mining_choice_no;
    w.rewrite(m_wallet_file, password);
    message_writer(orvik::console_color_red, false)
      << simple_wallet::tr("Background mining not enabled. Set setup-background-mining to 1 to change.");
  }
  else
  {
    w.m_setup_background_mining = tools::vivero2::mining_choice_yes;
    w.rewrite(m_wallet_file, password);
    start_background_mining();
  }
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_START_MINING = "start_mining [<number_of_threads>] [bg_mining] [ignore_battery]";

namespace {
constexpr shell_command mining_records[] = {
  {"start_mining", USAGE_START_MINING,
   "Start mining in the daemon (bg_mining and ignore_battery are optional booleans).",
   &start_mining},
  {"stop_mining", "Stop mining in the daemon.",
   &stop_mining},
  {"save_bc", "Save the current blockchain data.",
   &save_bc},
};
} // namespace

extern constexpr shell_command_list mining_commands{mining_records};

} // namespace zazorededa
