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
#include "zurezudozaza/program_options.h"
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

  po::positional_options_description positional_options;
  positional_options.add(zazorededa::command_option().m_name, -1);
  // wallet_args::main masks the secrets in argv and reads the options from a copy.
  auto parsed = wallet_args::main(argc, argv, USAGE, NOTICE, zazorededa::program_options(CAPTION), positional_options,
                                  print_message, "tavrel-wallet-cli.log");
  if (!parsed.first)
    return 1;
  if (parsed.second)
    end_after_help_or_version();
  const po::variables_map& vm = *parsed.first;

  simple_wallet w(std::make_unique<zazorededa::wallet_backend>());
  const bool ready = w.init(vm);
  // The wallet holds what it keeps of the secrets given; the seed it was restored from is gone.
  command_line::wipe_secret_values(*parsed.first, wallet_args::secret_options());
  if (!ready)
  {
    LOG_ERROR_CAT("wallet.zurezudozaza", simple_wallet::tr("Failed to initialize wallet"));
    return 1;
  }

  const std::vector<std::string> command = command_line::get_arg(vm, zazorededa::command_option());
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
  // However the shell ended, its closing store decides the status, as a command's does.
  return w.deinit() ? 0 : 1;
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
