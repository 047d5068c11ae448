#include "wallet/startup/wallet_args.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <vector>

#include <boost/program_options/parsers.hpp>

#include "common/i18n.h"
#include "common/system.h"
#include "common/version.h"
#include "orvik/log.h"
#include "orvik/scope_leave_handler.h"
#include "orvik/string_tools.h"
#include "wallet/errors/wallet_log_category.h"

namespace wallet_args {

namespace {
// Collects one message and hands it to the print function when it goes.
class Print
{
public:
  Print(const print_function& p, bool em = false) : m_print(p), m_emphasis(em) {}
  ~Print() { m_print(m_ss.str(), m_emphasis); }
  template <typename T>
  std::ostream& operator<<(const T& t)
  {
    m_ss << t;
    return m_ss;
  }

private:
  const print_function& m_print;
  std::stringstream m_ss;
  bool m_emphasis;
};

std::string version_line()
{
  return std::string("Tavrel Coin Technology '") + PELLAR_RELEASE_NAME + "' (v" + PELLAR_VERSION_FULL + ")";
}

bool file_exists(const std::string& path)
{
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace

command_line::arg_descriptor<std::string> arg_generate_from_json()
{
  return {"generate-from-json", wallet_args::tr("Generate wallet from JSON format file"), ""};
}
command_line::arg_descriptor<std::string> arg_wallet_file()
{
  return {"wallet-file", wallet_args::tr("Use wallet <arg>"), ""};
}
command_line::arg_descriptor<std::string> arg_rpc_client_secret_key()
{
  return {"rpc-client-secret-key", wallet_args::tr("Set RPC client secret key for RPC payments"), ""};
}
command_line::arg_descriptor<std::string> arg_password_file()
{
  return {"password-file", wallet_args::tr("Wallet password file"), ""};
}

const std::vector<std::string>& secret_options()
{
  // The wallet password, the logins to the daemon and the messaging service, the secret key
  // of paid calls, and the seed a wallet is restored from.
  static const std::vector<std::string> names = {"password", "daemon-login", "bitmessage-login",
                                                 "rpc-client-secret-key", "electrum-seed"};
  return names;
}

const char* tr(const char* str)
{
  return i18n_translate(str, "wallet_args");
}

std::pair<std::optional<boost::program_options::variables_map>, bool>
main(int argc, char** argv, const char* usage, const char* notice, boost::program_options::options_description desc_params,
     const boost::program_options::positional_options_description& positional_options, const print_function& print,
     const char* default_log_name, bool log_to_console)
{
  namespace po = boost::program_options;

  const command_line::arg_descriptor<std::string> arg_log_file = {"log-file", wallet_args::tr("Specify log file"), ""};
  const command_line::arg_descriptor<std::string> arg_log_level = {"log-level", "0-4 or categories", ""};
  const command_line::arg_descriptor<std::size_t> arg_max_log_file_size = {
    "max-log-file-size", "Specify maximum log file size [B]", MAX_LOG_FILE_SIZE};
  const command_line::arg_descriptor<std::size_t> arg_max_log_files = {
    "max-log-files", "Specify maximum number of rotated log files to be saved (no limit by setting to 0)",
    MAX_LOG_FILES};
  const command_line::arg_descriptor<uint32_t> arg_max_concurrency = {
    "max-concurrency", wallet_args::tr("Max number of threads to use for a parallel job"), 0};
  const command_line::arg_descriptor<std::string> arg_config_file = {"config-file", wallet_args::tr("Config file"), "",
                                                                     true};

  const std::string lang = i18n_get_language();
  tools::on_startup();
  tools::disable_core_dumps();
  tools::set_strict_default_file_permissions(true);
  orvik::string_tools::set_module_name_and_folder(argv[0]);

  po::options_description desc_general(wallet_args::tr("General options"));
  command_line::add_arg(desc_general, command_line::arg_help);
  command_line::add_arg(desc_general, command_line::arg_version);

  command_line::add_arg(desc_params, arg_log_file);
  command_line::add_arg(desc_params, arg_log_level);
  command_line::add_arg(desc_params, arg_max_log_file_size);
  command_line::add_arg(desc_params, arg_max_log_files);
  command_line::add_arg(desc_params, arg_max_concurrency);
  command_line::add_arg(desc_params, arg_config_file);

  i18n_set_language("translations", "pellar", lang);

  po::options_description desc_all;
  desc_all.add(desc_general).add(desc_params);
  // The options are read from a copy, wiped once read: the secrets given on the command line
  // must not stay readable in the process list for the whole run.
  std::vector<std::string> arguments = command_line::arguments_masking(argc, argv, desc_all, secret_options());
  auto wipe_arguments = orvik::misc_utils::create_scope_leave_handler([&arguments] {
    // The whole buffer: a word moved within the list leaves bytes past its new end.
    for (std::string& a : arguments)
    {
      a.resize(a.capacity());
      std::fill(a.begin(), a.end(), '\0');
    }
  });
  // From the first word that is neither an option nor an option's value on, every word is
  // the command's, even one that looks like an option ("transfer <address> -1"). Room for
  // the one word put in, so that the list is not copied.
  arguments.reserve(arguments.size() + 1);
  if (positional_options.max_total_count() > 0)
    arguments = command_line::with_end_of_options(desc_all, std::move(arguments));
  // The parser copies every word it reads and frees the copies unwiped: it reads the
  // secrets' placeholders, and the map gets the values from our wiped holders.
  std::vector<std::pair<std::string, orvik::wipeable_string>> secrets =
    command_line::take_secret_values(desc_all, arguments, secret_options());
  po::variables_map vm;
  try
  {
    po::store(po::command_line_parser(arguments).options(desc_all).positional(positional_options).run(), vm);
    command_line::hold_secret_values(vm, secret_options(), secrets);

    if (command_line::get_arg(vm, command_line::arg_help))
    {
      Print(print) << version_line() << std::endl;
      Print(print) << wallet_args::tr("This is the TVRL command line wallet. It needs to connect to an TVRL\n"
                                      "daemon to work correctly.")
                   << std::endl;
      Print(print) << wallet_args::tr("Usage:") << std::endl << "  " << usage;
      Print(print) << desc_all;
      return {std::move(vm), true};
    }
    if (command_line::get_arg(vm, command_line::arg_version))
    {
      Print(print) << version_line();
      return {std::move(vm), true};
    }

    if (command_line::has_arg(vm, arg_config_file))
    {
      const std::string config = command_line::get_arg(vm, arg_config_file);
      if (!file_exists(config))
      {
        LOG_ERROR_CAT(tools::WALLET_LOG_CATEGORY, wallet_args::tr("Can't find config file ") << config);
        return {std::nullopt, true};
      }
      // The parser copies every line it reads and frees the copies unwiped: it reads the
      // secrets' placeholders, and the map gets the values from our wiped holders. A secret
      // the command line gave wins, as every option does.
      std::vector<std::pair<std::string, orvik::wipeable_string>> file_secrets;
      po::store(command_line::parse_config_file_taking_secrets(config, desc_params, secret_options(), file_secrets),
                vm);
      command_line::hold_secret_values(vm, secret_options(), file_secrets);
    }
    po::notify(vm);
  }
  catch (const std::exception& e)
  {
    std::cerr << "Failed to parse arguments: " << command_line::option_error_text(e) << std::endl;
    std::cerr << desc_all << std::endl;
    return {std::nullopt, true};
  }
  catch (...)
  {
    std::cerr << "Failed to parse arguments: unknown exception" << std::endl;
    std::cerr << desc_all << std::endl;
    return {std::nullopt, true};
  }

  std::string log_path;
  if (command_line::is_arg_defaulted(vm, arg_log_file))
    log_path = mlog_get_default_log_path(default_log_name);
  else
    log_path = command_line::get_arg(vm, arg_log_file);
  mlog_configure(log_path, log_to_console, command_line::get_arg(vm, arg_max_log_file_size),
                 command_line::get_arg(vm, arg_max_log_files));
  if (!command_line::is_arg_defaulted(vm, arg_log_level))
    mlog_set_log(command_line::get_arg(vm, arg_log_level).c_str());
  else if (!log_to_console)
    mlog_set_categories("");

  if (notice)
    Print(print) << notice << std::endl;

  if (!command_line::is_arg_defaulted(vm, arg_max_concurrency))
    tools::set_max_concurrency(command_line::get_arg(vm, arg_max_concurrency));

  Print(print) << version_line();

  if (!command_line::is_arg_defaulted(vm, arg_log_level))
    LOG_INFO_CAT(tools::WALLET_LOG_CATEGORY, "Setting log level = " << command_line::get_arg(vm, arg_log_level));
  else
  {
    const char* logs = std::getenv("PELLAR_LOGS");
    LOG_INFO_CAT(tools::WALLET_LOG_CATEGORY, "Setting log levels = " << (logs ? logs : "<default>"));
  }
  // A folder the user cannot write (the program's own, once installed) leaves no log file:
  // say so rather than name a file that stays empty.
  const std::error_code log_error = mlog_log_file_error();
  if (log_error)
  {
    Print(print) << wallet_args::tr("WARNING: cannot open the log file ") << log_path << " (" << log_error.message()
                 << "): "
                 << (log_to_console ? wallet_args::tr("logging to the console only")
                                    : wallet_args::tr("no log is kept; choose a file with --log-file"));
  }
  else
  {
    LOG_INFO_CAT(tools::WALLET_LOG_CATEGORY, wallet_args::tr("Logging to: ") << log_path);

    std::string logging_to = wallet_args::tr("Logging to %s");
    const std::string::size_type at = logging_to.find("%s");
    if (at != std::string::npos)
      logging_to.replace(at, 2, log_path);
    Print(print) << logging_to;
  }

  const ssize_t lockable_memory = tools::get_lockable_memory();
  if (lockable_memory >= 0 && lockable_memory < 1024 * 1024)
    Print(print) << wallet_args::tr("WARNING: You may not have a high enough lockable memory limit") << ", "
                 << wallet_args::tr("see ulimit -l");

  return {std::move(vm), false};
}

} // namespace wallet_args
