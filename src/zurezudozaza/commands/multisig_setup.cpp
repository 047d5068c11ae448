// The console side of turning a fresh wallet into an M-of-N multisig wallet, and of the
// sync info co-signers exchange before spending. Each command has a handler for the
// console and a main routine that the message store's driver also runs: with
// called_by_mms the words are message contents and what the step produces goes to the
// store as outgoing messages instead of only to the screen.
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "orvik/get_xtype_from_string.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/engine/vivero2.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"
#include "zurezudozaza/write_failures.h"

namespace zazorededa {

namespace {
const char* const MULTISIG_SHELL_LOG_CAT = "wallet.zurezudozaza";
const char* const FORCE_UPDATE_WORD = "force-update-use-with-caution";

void wipe_text(std::string& s)
{
  if (!s.empty())
    memwipe(&s[0], s.size());
}

void print_next_round(const std::string& extra_info)
{
  success_msg_writer() << simple_wallet::tr("Another step is needed");
  success_msg_writer() << extra_info;
  success_msg_writer() << simple_wallet::tr("Send this multisig info to all other participants, then use "
                                            "exchange_multisig_keys <info1> [<info2>...] with others' multisig info");
}
} // namespace

wiped_words::~wiped_words()
{
  for (std::string& w : words)
    wipe_text(w);
}

bool multisig_disabled_refusal(const tools::vivero2& w)
{
  if (w.m_enable_multisig)
    return false;
  fail_msg_writer() << simple_wallet::tr("Multisig is disabled.");
  fail_msg_writer() << simple_wallet::tr(
    "Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds sent to a "
    "multisig wallet can't be spent at all, can only be spent with the participation of a malicious group member, "
    "or can be stolen by a malicious group member.");
  fail_msg_writer() << simple_wallet::tr("You can enable it with:");
  fail_msg_writer() << simple_wallet::tr("  set enable-multisig-experimental 1");
  return true;
}

bool wallet_backend::multisig_command_refused()
{
  if (multisig_disabled_refusal(*m_wallet))
    return true;
  return refused_on_key_device(*m_wallet);
}

bool wallet_backend::multisig_ready_refusal(const char* not_multisig_text)
{
  bool ready = false;
  if (!m_wallet->multisig(&ready, nullptr, nullptr))
  {
    fail_msg_writer() << simple_wallet::tr(not_multisig_text);
    return true;
  }
  if (!ready)
  {
    fail_msg_writer() << simple_wallet::tr("This multisig wallet is not yet finalized");
    return true;
  }
  return false;
}

bool wallet_backend::finalized_multisig_refusal(const char* not_multisig_text)
{
  return multisig_command_refused() || multisig_ready_refusal(not_multisig_text);
}

bool wallet_backend::finalized_multisig_refusal(const char* not_multisig_text, const args_t& args, const char* usage)
{
  if (finalized_multisig_refusal(not_multisig_text))
    return true;
  if (args.size() == 1)
    return false;
  fail_usage(usage);
  return true;
}

void wallet_backend::hand_to_message_store(mms::message_type type, const std::string& data)
{
  const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
  m_wallet->get_message_store().process_wallet_created_data(state, type, data);
}

bool wallet_backend::unused_wallet_refusal()
{
  if (m_wallet->multisig())
  {
    fail_msg_writer() << simple_wallet::tr("This wallet is already multisig");
    return true;
  }
  if (m_wallet->watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and cannot be made multisig");
    return true;
  }
  return false;
}

bool wallet_backend::used_wallet_refusal()
{
  if (m_wallet->get_num_transfer_details() == 0)
    return false;
  fail_msg_writer() << simple_wallet::tr(
    "This wallet has been used before, please use a new wallet to create a multisig wallet");
  return true;
}

// ---------------------------------------------------------------- set-up

namespace {
bool prepare_multisig(command_context& cx, const command_args& args)
{
  cx.backend().prepare_multisig_main(args, false);
  return true;
}
} // namespace

bool wallet_backend::prepare_multisig_main(const args_t& args, bool called_by_mms)
{
  (void)args;
  if (multisig_command_refused())
    return false;
  if (unused_wallet_refusal())
    return false;
  if (refuse_in_background("cannot be made multisig"))
    return false;
  if (used_wallet_refusal())
    return false;

  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return false;

  std::string first_message = m_wallet->get_multisig_first_kex_msg();
  // The round-1 text carries the blinded private view key: it reaches the screen only
  // through the writer that never logs, and never when the message store takes it.
  if (!called_by_mms)
    secret_msg_writer() << first_message;
  success_msg_writer() << simple_wallet::tr("Send this multisig info to all other participants, then use "
                                            "make_multisig <threshold> <info1> [<info2>...] with others' multisig info");
  success_msg_writer() << simple_wallet::tr("This includes the PRIVATE view key, so needs to be disclosed only to "
                                            "that multisig wallet's participants ");
  if (called_by_mms)
  {
    try
    {
      hand_to_message_store(mms::message_type::key_set, first_message);
    }
    catch (...)
    {
      wipe_text(first_message);
      throw;
    }
  }
  wipe_text(first_message);
  return true;
}

namespace {
bool make_multisig(command_context& cx, const command_args& args)
{
  cx.backend().make_multisig_main(args, false);
  return true;
}
} // namespace

bool wallet_backend::make_multisig_main(const args_t& args, bool called_by_mms)
{
  if (multisig_command_refused())
    return false;
  // The other signers' round-1 texts carry their private contributions.
  wiped_words messages;
  if (args.size() >= 2)
    messages.words.assign(args.begin() + 1, args.end());
  // The conversion given again (the wallet stopped before its reply was seen): the engine
  // answers with the same reply.
  const bool repeat = args.size() >= 2 && m_wallet->multisig() && m_wallet->repeats_last_multisig_round(messages.words);
  if (!repeat && unused_wallet_refusal())
    return false;
  if (!repeat && used_wallet_refusal())
    return false;
  if (args.size() < 2)
  {
    fail_usage(USAGE_MAKE_MULTISIG);
    return false;
  }
  std::uint32_t threshold = 0;
  if (!orvik::string_tools::get_xtype_from_string(threshold, args[0]))
  {
    fail_msg_writer() << simple_wallet::tr("Invalid threshold");
    return false;
  }
  // Asked whatever the ask-password setting: the keys file is rewritten under it.
  std::optional<tools::password_container> password = verified_password();
  if (!password)
  {
    fail_msg_writer() << simple_wallet::tr("Your original password was incorrect.");
    return false;
  }
  auto pause = m_shell->idle_pause_scope();
  // The engine rewrites the wallet's files, and the message store its own.
  const file_write_step setup_step;
  try
  {
    const std::string extra_info = m_wallet->make_multisig(password->password(), messages.words, threshold);
    bool ready = false;
    m_wallet->multisig(&ready, nullptr, nullptr);
    if (!ready)
    {
      print_next_round(extra_info);
      if (called_by_mms)
        hand_to_message_store(mms::message_type::additional_key_set, extra_info);
      return true;
    }
    std::uint32_t m = 0;
    std::uint32_t n = 0;
    if (!m_wallet->multisig(nullptr, &m, &n))
    {
      fail_msg_writer() << simple_wallet::tr("Error creating multisig: new wallet is not multisig");
      return false;
    }
    success_msg_writer() << std::to_string(m) << "/" << n << simple_wallet::tr(" multisig address: ")
                         << m_wallet->get_account().get_public_address_str(m_wallet->nettype());
  }
  catch (const std::exception& e)
  {
    setup_step.failure_writer() << simple_wallet::tr("Error creating multisig: ") << e.what();
    return false;
  }
  return true;
}

namespace {
bool exchange_multisig_keys(command_context& cx, const command_args& args)
{
  command_args words = args;
  bool force_update = false;
  if (!words.empty() && words[0] == FORCE_UPDATE_WORD)
  {
    force_update = true;
    words.erase(words.begin());
  }
  cx.backend().exchange_multisig_keys_main(words, force_update, false);
  return true;
}
} // namespace

bool wallet_backend::exchange_multisig_keys_by_mms(const args_t& args, bool called_by_mms)
{
  return exchange_multisig_keys_main(args, false, called_by_mms);
}

bool wallet_backend::exchange_multisig_keys_main(const args_t& args, bool force_update, bool called_by_mms)
{
  if (multisig_command_refused())
    return false;
  bool ready = false;
  if (!m_wallet->multisig(&ready, nullptr, nullptr))
  {
    fail_msg_writer() << simple_wallet::tr("This wallet is not multisig");
    return false;
  }
  if (ready)
  {
    fail_msg_writer() << simple_wallet::tr("This wallet is already finalized");
    return false;
  }
  std::optional<tools::password_container> password = verified_password();
  if (!password)
  {
    fail_msg_writer() << simple_wallet::tr("Your original password was incorrect.");
    return false;
  }
  auto pause = m_shell->idle_pause_scope();
  const file_write_step exchange_step;
  try
  {
    const std::string extra_info = m_wallet->exchange_multisig_keys(password->password(), args, force_update);
    std::uint32_t m = 0;
    std::uint32_t n = 0;
    m_wallet->multisig(&ready, &m, &n);
    if (!ready)
    {
      print_next_round(extra_info);
      if (called_by_mms)
        hand_to_message_store(mms::message_type::additional_key_set, extra_info);
      return true;
    }
    success_msg_writer() << simple_wallet::tr("Multisig wallet has been successfully created. Current wallet type: ")
                         << m << "/" << n;
    success_msg_writer() << simple_wallet::tr("Multisig address: ")
                         << m_wallet->get_account().get_public_address_str(m_wallet->nettype());
  }
  catch (const std::exception& e)
  {
    exchange_step.failure_writer() << simple_wallet::tr("Failed to perform multisig keys exchange: ") << e.what();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- sync info

namespace {
bool export_multisig(command_context& cx, const command_args& args)
{
  cx.backend().export_multisig_main(args, false);
  return true;
}
} // namespace

bool wallet_backend::export_multisig_main(const args_t& args, bool called_by_mms)
{
  if (finalized_multisig_refusal("This wallet is not multisig", args, USAGE_EXPORT_MULTISIG_INFO))
    return false;
  const std::string& filename = args[0];
  // A declined overwrite is the user's choice, not a failure.
  if (!called_by_mms && !check_file_overwrite(filename))
    return true;

  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return false;
  const file_write_step export_step;
  try
  {
    std::string info = m_wallet->export_multisig();
    if (called_by_mms)
    {
      hand_to_message_store(mms::message_type::multisig_sync_data, info);
    }
    else if (!m_wallet->save_to_file(filename, info))
    {
      export_step.failure_writer() << simple_wallet::tr("failed to save file ") << filename;
      return false;
    }
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(MULTISIG_SHELL_LOG_CAT, "Error exporting multisig info: " << e.what());
    export_step.failure_writer() << simple_wallet::tr("Error exporting multisig info: ") << e.what();
    return false;
  }
  success_msg_writer() << simple_wallet::tr("Multisig info exported to ") << filename;
  return true;
}

namespace {
bool import_multisig(command_context& cx, const command_args& args)
{
  cx.backend().import_multisig_main(args, false);
  return true;
}
} // namespace

bool wallet_backend::import_multisig_main(const args_t& args, bool called_by_mms)
{
  if (finalized_multisig_refusal("This wallet is not multisig"))
    return false;
  std::uint32_t threshold = 0;
  m_wallet->multisig(nullptr, &threshold, nullptr);
  if (args.size() + 1 < threshold)
  {
    fail_usage(USAGE_IMPORT_MULTISIG_INFO);
    return false;
  }

  // Every file is read before the wallet is touched.
  std::vector<zazorededa::blobdata> info;
  info.reserve(args.size());
  for (const std::string& arg : args)
  {
    if (called_by_mms)
    {
      info.push_back(arg);
      continue;
    }
    std::string data;
    if (!tools::vivero2::load_from_file(arg, data))
    {
      fail_msg_writer() << simple_wallet::tr("failed to read file ") << arg;
      return false;
    }
    // The engine sees only the contents: the file is named here.
    if (data.compare(0, tools::MULTISIG_EXPORT_FILE_MAGIC.size(), tools::MULTISIG_EXPORT_FILE_MAGIC) != 0)
    {
      fail_msg_writer() << simple_wallet::tr("Failed to import multisig info: ") << "Bad multisig info file magic in "
                        << arg;
      return false;
    }
    info.push_back(std::move(data));
  }

  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return false;
  try
  {
    std::size_t updated = 0;
    {
      // SIGINT stops the refresh after the import, not the shell.
      scope_guard refreshing = m_shell->manual_refresh_scope();
      updated = m_wallet->import_multisig(std::move(info), true);
    }
    // Clears the refresh progress line, which only a terminal was shown.
    if (m_shell->stdout_is_terminal())
      std::cout << "\r" << std::string(64, ' ') << "\r" << std::flush;
    success_msg_writer() << simple_wallet::tr("Multisig info imported. Number of outputs updated: ") << updated;
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Failed to import multisig info: ") << e.what();
    return false;
  }

  if (!m_wallet->is_trusted_daemon())
  {
    success_msg_writer() << simple_wallet::tr("Untrusted daemon, spent status may be incorrect. Use a trusted daemon "
                                              "and run \"rescan_spent\"");
    return false;
  }
  try
  {
    m_wallet->rescan_spent();
  }
  catch (const std::exception& e)
  {
    success_msg_writer() << simple_wallet::tr("Failed to update spent status after importing multisig info: ")
                         << e.what();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_MAKE_MULTISIG = "make_multisig <threshold> <string1> [<string>...]";
extern constexpr const char* USAGE_EXPORT_MULTISIG_INFO = "export_multisig_info <filename>";
extern constexpr const char* USAGE_IMPORT_MULTISIG_INFO = "import_multisig_info <filename> [<filename>...]";

namespace {
constexpr shell_command multisig_setup_records[] = {
  {"prepare_multisig", "Export data needed to create a multisig wallet",
   &prepare_multisig,
   refused_without_multisig()},
  {"make_multisig", USAGE_MAKE_MULTISIG,
   "Turn this wallet into a multisig wallet",
   &make_multisig,
   refused_without_multisig()},
  {"exchange_multisig_keys", "exchange_multisig_keys [force-update-use-with-caution] <string> [<string>...]",
   "Performs extra multisig keys exchange rounds. Needed for arbitrary M/N multisig wallets",
   &exchange_multisig_keys,
   refused_without_multisig()},
  {"export_multisig_info", USAGE_EXPORT_MULTISIG_INFO,
   "Export multisig info for other participants",
   &export_multisig,
   refused_without_multisig()},
  {"import_multisig_info", USAGE_IMPORT_MULTISIG_INFO,
   "Import multisig info from other participants",
   &import_multisig,
   refused_without_multisig()},
};
} // namespace

extern constexpr shell_command_list multisig_setup_commands{multisig_setup_records};

} // namespace zazorededa
