// Entry of tavrel-wallet-cli: options, common start-up, then one command or the console loop.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "common/command_line.h"
#include "common/i18n.h"
#include "common/signal_handler.h"
#include "orvik/log.h"
#include "wallet/startup/wallet_args.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"
#include "zurezudozaza/write_failures.h"

#if defined(__SANITIZE_ADDRESS__)
#define TAVREL_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVREL_LEAK_CHECK_AT_EXIT 1
#endif
#endif
#if defined(TAVREL_LEAK_CHECK_AT_EXIT)
#include <sanitizer/lsan_interface.h>
#endif

namespace po = boost::program_options;
using zazorededa::simple_wallet;

namespace {
// The exit status of a command whose send went out but whose answer was lost.
constexpr int exit_outcome_unknown = 3;
// Descriptions are looked up during static initialisation, before any catalogue is
// loaded, so they always appear in their source form.
const command_line::arg_descriptor<std::string> arg_wallet_file = wallet_args::arg_wallet_file();
const command_line::arg_descriptor<std::string> arg_generate_new_wallet = {
  "generate-new-wallet", simple_wallet::tr("Generate new wallet and save it to <arg>"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_device = {
  "generate-from-device", simple_wallet::tr("Generate new wallet from device and save it to <arg>"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_view_key = {
  "generate-from-view-key", simple_wallet::tr("Generate incoming-only wallet from view key"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_spend_key = {
  "generate-from-spend-key", simple_wallet::tr("Generate deterministic wallet from spend key"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_keys = {
  "generate-from-keys", simple_wallet::tr("Generate wallet from private keys"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_multisig_keys = {
  "generate-from-multisig-keys", simple_wallet::tr("Generate a master wallet from multisig wallet keys"), ""};
const command_line::arg_descriptor<std::string> arg_generate_from_json = wallet_args::arg_generate_from_json();
const command_line::arg_descriptor<std::string> arg_mnemonic_language = {
  "mnemonic-language", simple_wallet::tr("Language for mnemonic"), ""};
const command_line::arg_descriptor<std::vector<std::string>> arg_command = {"command", ""};
const command_line::arg_descriptor<bool> arg_restore_deterministic_wallet = {
  "restore-deterministic-wallet", simple_wallet::tr("Recover wallet using Electrum-style mnemonic seed"), false};
const command_line::arg_descriptor<bool> arg_restore_from_seed = {
  "restore-from-seed", simple_wallet::tr("alias for --restore-deterministic-wallet"), false};
const command_line::arg_descriptor<bool> arg_restore_multisig_wallet = {
  "restore-multisig-wallet", simple_wallet::tr("Recover multisig wallet using Electrum-style mnemonic seed"), false};
const command_line::arg_descriptor<bool> arg_non_deterministic = {
  "non-deterministic", simple_wallet::tr("Generate non-deterministic view and spend keys"), false};
const command_line::arg_descriptor<std::string> arg_electrum_seed = {
  "electrum-seed", simple_wallet::tr("Specify Electrum seed for wallet recovery/creation"), ""};
const command_line::arg_descriptor<uint64_t> arg_restore_height = {
  "restore-height", simple_wallet::tr("Restore from specific blockchain height"), 0};
const command_line::arg_descriptor<std::string> arg_restore_date = {
  "restore-date", simple_wallet::tr("Restore from estimated blockchain height on specified date"), ""};
const command_line::arg_descriptor<bool> arg_do_not_relay = {
  "do-not-relay", simple_wallet::tr("The newly created transaction will not be relayed to the TVRL network"), false};
const command_line::arg_descriptor<bool> arg_create_address_file = {
  "create-address-file", simple_wallet::tr("Create an address file for new wallets"), false};
const command_line::arg_descriptor<std::string> arg_subaddress_lookahead = {
  "subaddress-lookahead", i18n_translate("Set subaddress lookahead sizes to <major>:<minor>", "tools::vivero2"), ""};
const command_line::arg_descriptor<bool> arg_use_english_language_names = {
  "use-english-language-names", simple_wallet::tr("Display English language names"), false};
const command_line::arg_descriptor<std::string> arg_rpc_client_secret_key = wallet_args::arg_rpc_client_secret_key();

const char* const USAGE = "tavrel-wallet-cli [--wallet-file=<filename>|--generate-new-wallet=<filename>] [<COMMAND>]";
const char* const NOTICE = simple_wallet::tr(
  "This is the TVRL command line wallet. It needs to connect to an TVRL\ndaemon to work correctly.\n"
  "WARNING: Do not reuse your TVRL keys on another fork unless you fully understand the privacy consequences.");
const char* const CAPTION = wallet_args::tr("Wallet options");

void print_message(const std::string& s, bool emphasis)
{
  tools::scoped_message_writer(emphasis ? orvik::console_color_white : orvik::console_color_default, true,
                               std::string(), orvik::log::level_info)
    << s;
}

// Help and version have been printed and nothing was opened or changed that needs closing:
// the process ends without the exit handlers, which would only fault in the shared
// libraries' tear-down code (about half a MiB). The leak check a sanitizer build runs at
// exit still runs.
[[noreturn]] void end_after_help_or_version()
{
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(nullptr);
#if defined(TAVREL_LEAK_CHECK_AT_EXIT)
  __lsan_do_leak_check();
#endif
  std::_Exit(0);
}

int run_program(int argc, char* argv[])
{
  std::setlocale(LC_CTYPE, "");

  po::options_description desc_params(CAPTION);
  command_line::add_arg(desc_params, arg_wallet_file);
  command_line::add_arg(desc_params, arg_generate_new_wallet);
  command_line::add_arg(desc_params, arg_generate_from_device);
  command_line::add_arg(desc_params, arg_generate_from_view_key);
  command_line::add_arg(desc_params, arg_generate_from_spend_key);
  command_line::add_arg(desc_params, arg_generate_from_keys);
  command_line::add_arg(desc_params, arg_generate_from_multisig_keys);
  command_line::add_arg(desc_params, arg_generate_from_json);
  command_line::add_arg(desc_params, arg_mnemonic_language);
  command_line::add_arg(desc_params, arg_command);
  command_line::add_arg(desc_params, arg_restore_deterministic_wallet);
  command_line::add_arg(desc_params, arg_restore_from_seed);
  command_line::add_arg(desc_params, arg_restore_multisig_wallet);
  command_line::add_arg(desc_params, arg_non_deterministic);
  command_line::add_arg(desc_params, arg_electrum_seed);
  command_line::add_arg(desc_params, arg_restore_height);
  command_line::add_arg(desc_params, arg_restore_date);
  command_line::add_arg(desc_params, arg_do_not_relay);
  command_line::add_arg(desc_params, arg_create_address_file);
  command_line::add_arg(desc_params, arg_subaddress_lookahead);
  command_line::add_arg(desc_params, arg_use_english_language_names);
  command_line::add_arg(desc_params, arg_rpc_client_secret_key);
  tools::vivero2::init_options(desc_params);

  po::positional_options_description positional_options;
  positional_options.add(arg_command.m_name, -1);

  // The options are read from a copy: the password given with --password, the logins
  // to the daemon and the messaging service, and the secret key of paid calls must not
  // stay readable in the process list for the whole run.
  std::vector<std::string> arguments = command_line::arguments_masking(
    argc, argv, {"--password", "--daemon-login", "--bitmessage-login", "--rpc-client-secret-key"});
  arguments.insert(arguments.begin(), argv[0]);
  std::vector<char*> parse_argv;
  for (std::string& a : arguments)
    parse_argv.push_back(&a[0]);
  parse_argv.push_back(nullptr);
  auto parsed = wallet_args::main(argc, parse_argv.data(), USAGE, NOTICE, desc_params, positional_options,
                                  print_message, "tavrel-wallet-cli.log");
  for (std::string& a : arguments)
    std::fill(a.begin(), a.end(), '\0');
  if (!parsed.first)
    return 1;
  if (parsed.second)
    end_after_help_or_version();
  const po::variables_map& vm = *parsed.first;

  simple_wallet w(std::make_unique<zazorededa::wallet_backend>());
  if (!w.init(vm))
  {
    LOG_ERROR_CAT("wallet.zurezudozaza", simple_wallet::tr("Failed to initialize wallet"));
    return 1;
  }

  const std::vector<std::string> command = command_line::get_arg(vm, arg_command);
  if (!command.empty())
  {
    // A script learns that the command failed: its handler said so, it printed an error, or a
    // question it hung on got no yes.
    const unsigned long errors_before = zazorededa::error_lines_printed();
    const unsigned long unconfirmed_before = zazorededa::unconfirmed_questions();
    const bool handled = w.process_command(command);
    if (!handled)
      zazorededa::fail_msg_writer() << simple_wallet::tr("Unknown command: ") << command.front();
    const bool failed = !handled || zazorededa::error_lines_printed() != errors_before ||
                        zazorededa::unconfirmed_questions() != unconfirmed_before;
    w.stop();
    // The closing store writes too: a script must learn that its wallet was not saved.
    const bool closed = w.deinit();
    if (failed || zazorededa::any_write_failed() || !closed)
      return 1;
    // Sent, but whether the daemon took it is unknown until a refresh shows it.
    return zazorededa::any_outcome_unknown() ? exit_outcome_unknown : 0;
  }

  // The handler must not outlive the shell it calls.
  auto handler_scope = orvik::misc_utils::create_scope_leave_handler([] { tools::signal_handler::reset(); });
  tools::signal_handler::install([&w](int type) { w.on_signal(type); });
  w.run();
  handler_scope.reset();
  w.deinit();
  return 0;
}
} // namespace

int main(int argc, char* argv[])
{
  try
  {
    return run_program(argc, argv);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT("wallet.zurezudozaza", "Exception at [main], what=" << e.what());
    return 1;
  }
  catch (...)
  {
    LOG_ERROR_CAT("wallet.zurezudozaza", "Exception at [main], generic exception \"...\"");
    return 1;
  }
}
