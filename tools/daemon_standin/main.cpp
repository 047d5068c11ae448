// tavrel-daemon-standin --scenario F --record F [--login u:p] [--tls-cert C --tls-key K]
// Prints the port it listens on (127.0.0.1) and serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "daemon_standin/standin_server.h"

namespace {

int usage()
{
  std::cerr << "usage: tavrel-daemon-standin --scenario F --record F [--login user:password]"
               " [--tls-cert C --tls-key K] [--port N]\n";
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  daemon_standin::return_large_blocks_when_freed();
  std::string scenario_path, login;
  bool have_login = false;
  daemon_standin::server_options options;
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      return usage();
    const std::string value = argv[++i];
    if (arg == "--scenario")
      scenario_path = value;
    else if (arg == "--record")
      options.record_path = value;
    else if (arg == "--login")
    {
      login = value;
      have_login = true;
      // Keep the password out of the process list once it is read.
      std::memset(argv[i], '*', std::strlen(argv[i]));
    }
    else if (arg == "--tls-cert")
      options.tls_certificate = value;
    else if (arg == "--tls-key")
      options.tls_private_key = value;
    else if (arg == "--port")
    {
      // Digits only: strtoul would take a sign or leading blanks, and wrap "-18446744073709551615" to 1.
      if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
          std::stoul(value) > 65535)
      {
        std::cerr << "--port takes a port number from 0 to 65535, not '" << value << "'\n";
        return 2;
      }
      options.port = std::uint16_t(std::stoul(value));
    }
    else
      return usage();
  }
  if (scenario_path.empty() || options.record_path.empty())
    return usage();
  if (have_login)
  {
    const std::size_t colon = login.find(':');
    if (colon == std::string::npos || colon == 0)
    {
      std::cerr << "--login takes user:password\n";
      return 2;
    }
    options.login.emplace(login.substr(0, colon), orvik::wipeable_string(login.substr(colon + 1)));
    std::fill(login.begin(), login.end(), '\0');
  }

  daemon_standin::scenario script;
  std::string error;
  if (!script.load_file(scenario_path, error))
  {
    std::cerr << error << "\n";
    return 1;
  }

  // Signals are taken by sigwait below, never by a worker thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  daemon_standin::standin_server server(std::move(script), std::move(options));
  if (!server.start(error))
  {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << server.port() << std::endl;
  int received = 0;
  sigwait(&stop_signals, &received);
  server.stop();
  return 0;
}
