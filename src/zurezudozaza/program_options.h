// The options of tavrel-wallet-cli besides those every wallet program takes
// (wallet_args::main adds the general and logging ones).
#pragma once

#include <string>
#include <vector>

#include <boost/program_options/options_description.hpp>

#include "common/command_line.h"

namespace zazorededa {

// The program's own options and the engine's, under the given caption.
boost::program_options::options_description program_options(const char* caption);

// The words of the command to run once, positional.
const command_line::arg_descriptor<std::vector<std::string>>& command_option();

} // namespace zazorededa
