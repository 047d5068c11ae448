// The mms command: its dispatcher, the set-up and signer subcommands and the number
// words they share. Store changes happen only inside the idle pause scope, so the idle
// thread's poll never meets a command half-way.
#include <exception>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/spend_questions.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
const char* const USAGE_MMS_INIT = "mms init <required_signers>/<authorized_signers> <own_label> <own_transport_address>";
const char* const USAGE_MMS_SIGNER = "mms signer [<number> <label> [<transport_address> [<pellar_address>]]]";

// Splits at every "/", keeping empty pieces.
std::vector<std::string> split_at_slashes(const std::string& text)
{
  std::vector<std::string> pieces(1);
  for (char c : text)
  {
    if (c == '/')
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

std::string or_not_set(const std::string& text)
{
  return text.empty() ? std::string(simple_wallet::tr("<not set>")) : text;
}

// A store file that is there but could not be read is no missing store: named, it is
// not taken for one that "mms init" may simply write over.
bool said_file_unreadable(const mms::message_store& ms)
{
  if (ms.get_active() || ms.get_unreadable_file().empty())
    return false;
  fail_msg_writer() << boost::format(simple_wallet::tr("The MMS file %s is damaged and was not opened: %s")) %
                         ms.get_unreadable_file() % ms.get_unreadable_reason();
  return true;
}
} // namespace

bool wallet_backend::get_number_from_arg(const std::string& arg, std::uint32_t& number, std::uint32_t lower_bound,
                                         std::uint32_t upper_bound)
{
  std::size_t from = 0;
  if (!arg.empty() && arg[0] == '+')
    from = 1;
  if (from >= arg.size())
    return false;
  std::uint64_t value = 0;
  for (std::size_t i = from; i < arg.size(); ++i)
  {
    const char c = arg[i];
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + std::uint64_t(c - '0');
    if (value > 0xffffffffull)
      return false;
  }
  number = static_cast<std::uint32_t>(value);
  return lower_bound <= number && number <= upper_bound;
}

namespace {
bool mms(command_context& cx, const command_args& args)
{
  try
  {
    (void)cx.wallet().get_multisig_wallet_state();
  }
  catch (const std::exception&)
  {
    fail_msg_writer() << simple_wallet::tr("MMS not available in this wallet");
    return true;
  }
  // Most subcommands write the message store's file.
  const file_write_step mms_step;
  try
  {
    if (args.empty())
    {
      cx.backend().mms_info(args);
      return true;
    }
    const std::string& sub = args[0];
    const command_args rest(args.begin() + 1, args.end());
    if (sub == "init")
    {
      cx.backend().mms_init(rest);
      return true;
    }
    if (!cx.wallet().get_message_store().get_active())
    {
      if (!said_file_unreadable(cx.wallet().get_message_store()))
        fail_msg_writer() << simple_wallet::tr("The MMS is not active. Activate using the \"mms init\" command");
      return true;
    }
    typedef void (wallet_backend::*sub_t)(const command_args&);
    static const std::pair<const char*, sub_t> table[] = {
      {"info", &wallet_backend::mms_info},       {"signer", &wallet_backend::mms_signer},
      {"list", &wallet_backend::mms_list},       {"next", &wallet_backend::mms_next},
      {"sync", &wallet_backend::mms_sync},       {"delete", &wallet_backend::mms_delete},
      {"send", &wallet_backend::mms_send},       {"receive", &wallet_backend::mms_receive},
      {"export", &wallet_backend::mms_export},   {"note", &wallet_backend::mms_note},
      {"show", &wallet_backend::mms_show},       {"set", &wallet_backend::mms_set},
      {"help", &wallet_backend::mms_help},
      {"send_signer_config", &wallet_backend::mms_send_signer_config},
      {"start_auto_config", &wallet_backend::mms_start_auto_config},
      {"config_checksum", &wallet_backend::mms_config_checksum},
      {"stop_auto_config", &wallet_backend::mms_stop_auto_config},
      {"auto_config", &wallet_backend::mms_auto_config},
    };
    if (sub == "transfer")
    {
      cx.backend().mms_transfer(rest);
      return true;
    }
    for (const auto& row : table)
      if (sub == row.first)
      {
        (cx.backend().*row.second)(rest);
        return true;
      }
    fail_msg_writer() << simple_wallet::tr("Invalid MMS subcommand");
  }
  catch (const tools::error::no_connection_to_daemon& e)
  {
    fail_msg_writer() << simple_wallet::tr("Error in MMS command: ") << e.what() << ' ' << e.request();
  }
  catch (const std::exception& e)
  {
    mms_step.failure_writer() << simple_wallet::tr("Error in MMS command: ") << e.what();
    fail_usage(USAGE_MMS);
  }
  return true;
}
} // namespace

void wallet_backend::mms_init(const args_t& args)
{
  if (args.size() != 3)
  {
    fail_usage(USAGE_MMS_INIT);
    return;
  }
  mms::message_store& ms = m_wallet->get_message_store();
  if (!ms.get_active() && !ms.get_unreadable_file().empty() &&
      !command_confirmed(
        (boost::format(simple_wallet::tr("The MMS file %s could not be read. Replace it with a new, empty MMS?")) %
         ms.get_unreadable_file()).str()))
    return;
  if (ms.get_active() &&
      !command_confirmed(
        simple_wallet::tr("The MMS is already initialized. Re-initialize by deleting all signer info and messages?")))
    return;
  const std::vector<std::string> counts = split_at_slashes(args[0]);
  std::uint32_t num_required = 0;
  std::uint32_t num_authorized = 0;
  if (counts.size() != 2 || !get_number_from_arg(counts[1], num_authorized, 2, 16) ||
      !get_number_from_arg(counts[0], num_required, 1, num_authorized))
  {
    fail_msg_writer() << simple_wallet::tr("Error in the number of required signers and/or authorized signers");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  ms.init(m_wallet->get_multisig_wallet_state(), args[1], args[2], num_authorized, num_required);
}

void wallet_backend::mms_info(const args_t&)
{
  const mms::message_store& ms = m_wallet->get_message_store();
  if (said_file_unreadable(ms))
    return;
  if (ms.get_active())
    message_writer() << boost::format(simple_wallet::tr("The MMS is active for %s/%s multisig.")) % ms.get_num_required_signers() %
                          ms.get_num_authorized_signers();
  else
    message_writer() << simple_wallet::tr("The MMS is not active.");
}

void wallet_backend::mms_signer(const args_t& args)
{
  mms::message_store& ms = m_wallet->get_message_store();
  if (args.empty())
  {
    list_signers(ms.get_all_signers());
    return;
  }
  std::uint32_t index = 0;
  if (!get_number_from_arg(args[0], index, 1, ms.get_num_authorized_signers()))
  {
    fail_msg_writer() << simple_wallet::tr("Invalid signer number ") << args[0];
    return;
  }
  index -= 1;
  if (args.size() < 2 || args.size() > 4)
  {
    fail_msg_writer() << simple_wallet::tr(USAGE_MMS_SIGNER);
    return;
  }
  boost::optional<std::string> label = args[1];
  boost::optional<std::string> transport_address;
  if (args.size() >= 3)
    transport_address = args[2];
  boost::optional<zazorededa::account_public_address> pellar_address;
  auto pause = m_shell->idle_pause_scope();
  const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
  if (args.size() == 4)
  {
    zazorededa::address_parse_info info;
    if (!zazorededa::get_account_address_from_str_or_url(info, m_wallet->nettype(), args[3], oa_prompter))
    {
      fail_msg_writer() << simple_wallet::tr("Invalid Pellar address");
      return;
    }
    if (!ms.get_all_messages().empty() || state.multisig)
    {
      fail_msg_writer() << simple_wallet::tr("Wallet state does not allow changing Pellar addresses anymore");
      return;
    }
    pellar_address = info.address;
  }
  ms.set_signer(state, index, label, transport_address, pellar_address);
}

void wallet_backend::list_signers(const std::vector<mms::authorized_signer>& signers)
{
  const char* const row = "%2s %-20s %-s";
  message_writer() << boost::format(row) % simple_wallet::tr("#") % simple_wallet::tr("Label") % simple_wallet::tr("Transport Address");
  message_writer() << boost::format(row) % "" % simple_wallet::tr("Auto-Config Token") % simple_wallet::tr("TVRL Address");
  for (std::size_t i = 0; i < signers.size(); ++i)
  {
    const mms::authorized_signer& s = signers[i];
    const std::string address = s.pellar_address_known
                                  ? zazorededa::get_account_address_as_str(m_wallet->nettype(), false, s.pellar_address)
                                  : std::string(simple_wallet::tr("<not set>"));
    message_writer() << boost::format(row) % (i + 1) % or_not_set(s.label) % or_not_set(s.transport_address);
    // A token is the secret its signer's auto-config key comes from: shown, never logged.
    secret_msg_writer() << boost::format(row) % "" % s.auto_config_token % address;
    message_writer() << "";
  }
}

void wallet_backend::mms_help(const args_t& args)
{
  if (args.size() > 1)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: help mms [<subcommand>]");
    return;
  }
  std::vector<std::string> words{"mms"};
  if (!args.empty())
    words.push_back(args[0]);
  m_shell->show_help(words);
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_MMS = "mms [<subcommand> [<subcommand_parameters>]]";

namespace {
constexpr shell_command mms_records[] = {
  {"mms", USAGE_MMS,
   "Interface with the MMS (Multisig Messaging System)\n<subcommand> is one of:\n  init, info, signer, list, next, sync, transfer, delete, send, receive, export, note, show, set, help\n  send_signer_config, start_auto_config, stop_auto_config, auto_config, config_checksum\nGet help about a subcommand with: help mms <subcommand>, or mms help <subcommand>",
   &mms,
   refused_without_multisig()},
  {"mms init", "mms init <required_signers>/<authorized_signers> <own_label> <own_transport_address>",
   "Initialize and configure the MMS for M/N = number of required signers/number of authorized signers multisig",
   &mms,
   refused_without_multisig()},
  {"mms info", "mms info",
   "Display current MMS configuration",
   &mms,
   refused_without_multisig()},
  {"mms signer", "mms signer [<number> <label> [<transport_address> [<pellar_address>]]]",
   "Set or modify authorized signer info (single-word label, transport address, Pellar address), or list all signers",
   &mms,
   refused_without_multisig()},
  {"mms list", "mms list",
   "List all messages",
   &mms,
   refused_without_multisig()},
  {"mms next", "mms next [sync]",
   "Evaluate the next possible multisig-related action(s) according to wallet state, and execute or offer for choice\nBy using 'sync' processing of waiting messages with multisig sync info can be forced regardless of wallet state",
   &mms,
   refused_without_multisig()},
  {"mms sync", "mms sync",
   "Force generation of multisig sync info regardless of wallet state, to recover from special situations like \"stale data\" errors",
   &mms,
   refused_without_multisig()},
  {"mms transfer", "mms transfer <transfer_command_arguments>",
   "Initiate transfer with MMS support; arguments identical to normal 'transfer' command arguments, for info see there",
   &mms,
   refused_without_multisig()},
  {"mms delete", "mms delete (<message_id> | all)",
   "Delete a single message by giving its id, or delete all messages by using 'all'",
   &mms,
   refused_without_multisig()},
  {"mms send", "mms send [<message_id>]",
   "Send a single message by giving its id, or send all waiting messages",
   &mms,
   refused_without_multisig()},
  {"mms receive", "mms receive",
   "Check right away for new messages to receive",
   &mms,
   refused_without_multisig()},
  {"mms export", "mms export <message_id>",
   "Write the content of a message to a file \"mms_message_content\"",
   &mms,
   refused_without_multisig()},
  {"mms note", "mms note [<label> <text>]",
   "Send a one-line message to an authorized signer, identified by its label, or show any waiting unread notes",
   &mms,
   refused_without_multisig()},
  {"mms show", "mms show <message_id>",
   "Show detailed info about a single message",
   &mms,
   refused_without_multisig()},
  {"mms set", "mms set <option_name> [<option_value>]",
   "Available options:\n auto-send <1|0>\n   Whether to automatically send newly generated messages right away.\n ",
   &mms,
   refused_without_multisig()},
  {"mms send_signer_config", "mms send_signer_config",
   "Send completed signer config to all other authorized signers",
   &mms,
   refused_without_multisig()},
  {"mms start_auto_config", "mms start_auto_config [<label> <label> ...]",
   "Start auto-config at the auto-config manager's wallet by issuing auto-config tokens and optionally set others' labels",
   &mms,
   refused_without_multisig()},
  {"mms config_checksum", "mms config_checksum",
   "Get a checksum that allows signers to easily check for identical MMS configuration",
   &mms,
   refused_without_multisig()},
  {"mms stop_auto_config", "mms stop_auto_config",
   "Delete any auto-config tokens and abort a auto-config process",
   &mms,
   refused_without_multisig()},
  {"mms auto_config", "mms auto_config <auto_config_token>",
   "Start auto-config by using the token received from the auto-config manager",
   &mms,
   refused_without_multisig()},
};
} // namespace

extern constexpr shell_command_list mms_commands{mms_records};

} // namespace zazorededa
