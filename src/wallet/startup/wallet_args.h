// Start-up shared by the wallet programs: options, configuration file, help and
// version, logging set-up and the start-up checks.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/command_line.h"

namespace wallet_args {

command_line::arg_descriptor<std::string> arg_generate_from_json();
command_line::arg_descriptor<std::string> arg_wallet_file();
command_line::arg_descriptor<std::string> arg_rpc_client_secret_key();
command_line::arg_descriptor<std::string> arg_password_file();

// The options whose values are secrets: main masks them in argv.
const std::vector<std::string>& secret_options();

const char* tr(const char* str);

// Prints one message; the flag asks for emphasis.
typedef std::function<void(const std::string&, bool)> print_function;

// (map, false): go on; (map, true): help or version answered; (nothing, true): failure.
std::pair<std::optional<boost::program_options::variables_map>, bool>
main(int argc, char** argv, const char* usage, const char* notice, boost::program_options::options_description desc_params,
     const boost::program_options::positional_options_description& positional_options, const print_function& print,
     const char* default_log_name, bool log_to_console = false);

} // namespace wallet_args
