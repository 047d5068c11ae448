// tavrel-testnode --data-dir D [--rpc-port 0] [--login u:p] [--tls-cert C --tls-key K]
//                 [--hard-forks 1:0,16:1 | --regtest] [--keep-fakechain] [--request-record F]
//                 [--rpc-max-connections 512] [--rpc-idle-timeout 120] [--rpc-request-timeout 30]
//                 [node core options]
// A loopback node over its own fake chain: prints the port it listens on (127.0.0.1) as
// the first line and serves until SIGINT or SIGTERM. Always offline, no DNS.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/program_options.hpp>

#include "common/command_line.h"
#include "common/version.h"
#include "crypto/rx-slow-hash.h"
#include "daemon_standin/standin_server.h"
#include "orvik/log.h"
#include "testnode/node_core_paths.h"
#include "testnode/node_replies.h"
#include "zazorededa_core/node/zazorededa_core.h"

namespace po = boost::program_options;

namespace {

const command_line::arg_descriptor<std::string> arg_rpc_port = {"rpc-port", "Port to listen on (0: any free port)",
                                                                "0"};
const command_line::arg_descriptor<std::string> arg_login = {"login", "Digest login asked of every request, user:password",
                                                             ""};
const command_line::arg_descriptor<std::string> arg_tls_cert = {"tls-cert", "PEM certificate to serve TLS with", ""};
const command_line::arg_descriptor<std::string> arg_tls_key = {"tls-key", "PEM private key of the certificate", ""};
const command_line::arg_descriptor<std::string> arg_hard_forks = {
  "hard-forks", "Fork list of the test chain, version:height pairs separated by commas", "1:0,16:1"};
const command_line::arg_descriptor<std::string> arg_log_level = {
  "log-level", "Log level or category list for the log file tavrel-testnode.log in the data directory", "0"};
const command_line::arg_descriptor<bool> arg_help = {"help", "Show this help", false};
const command_line::arg_descriptor<std::string> arg_request_record = {
  "request-record", "File that gets one line per request received (method, path, headers, body)", ""};
const command_line::arg_descriptor<std::uint32_t> arg_max_connections = {
  "rpc-max-connections", "Open connections at most; past it the longest-idle one is closed, or the new one refused",
  512};
const command_line::arg_descriptor<std::uint32_t> arg_idle_timeout = {
  "rpc-idle-timeout", "Seconds a connection may wait for its next request", 120};
const command_line::arg_descriptor<std::uint32_t> arg_request_timeout = {
  "rpc-request-timeout", "Seconds a request may take to arrive in full (and a reply to be taken)", 30};

using fork_list = std::vector<std::pair<std::uint8_t, std::uint64_t>>;

// "v:h,v:h...": versions 1..255 rising, heights rising, the first at height 0.
bool parse_fork_list(const std::string& text, fork_list& out)
{
  out.clear();
  std::size_t at = 0;
  while (at <= text.size())
  {
    const std::size_t comma = std::min(text.find(',', at), text.size());
    const std::string item = text.substr(at, comma - at);
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == item.size() ||
        item.find_first_not_of("0123456789:") != std::string::npos || item.find(':', colon + 1) != std::string::npos)
      return false;
    const unsigned long version = std::strtoul(item.substr(0, colon).c_str(), nullptr, 10);
    errno = 0;
    const unsigned long long height = std::strtoull(item.substr(colon + 1).c_str(), nullptr, 10);
    if (errno != 0 || version == 0 || version > 255)
      return false;
    if (!out.empty() && (version <= out.back().first || height <= out.back().second))
      return false;
    if (out.empty() && height != 0)
      return false;
    out.emplace_back(static_cast<std::uint8_t>(version), height);
    at = comma + 1;
  }
  return !out.empty();
}

bool parse_port(const std::string& text, std::uint16_t& port)
{
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const unsigned long p = std::strtoul(text.c_str(), nullptr, 10);
  if (p > 65535)
    return false;
  port = static_cast<std::uint16_t>(p);
  return true;
}

void set_value(po::variables_map& vm, const std::string& name, boost::any value)
{
  vm.erase(name);
  vm.insert({name, po::variable_value(std::move(value), false)});
}

// Reads the RPC server's options (port, login, request record, limits, TLS); false, after
// saying why on standard error, when one is malformed. The login is wiped from vm.
bool read_server_options(po::variables_map& vm, daemon_standin::server_options& options)
{
  if (!parse_port(command_line::get_arg(vm, arg_rpc_port), options.port))
  {
    std::cerr << "--rpc-port takes a port number\n";
    return false;
  }
  if (!command_line::is_arg_defaulted(vm, arg_login))
  {
    std::string login = command_line::get_arg(vm, arg_login);
    const std::size_t colon = login.find(':');
    if (colon == std::string::npos || colon == 0)
    {
      std::cerr << "--login takes user:password\n";
      return false;
    }
    options.login.emplace(login.substr(0, colon), orvik::wipeable_string(login.substr(colon + 1)));
    std::fill(login.begin(), login.end(), '\0');
    set_value(vm, arg_login.m_name, std::string());
  }
  options.record_path = command_line::get_arg(vm, arg_request_record);
  // Requests go to the record file only: a node that runs for long keeps none of them.
  options.keep_requests = false;
  options.max_connections = command_line::get_arg(vm, arg_max_connections);
  const std::uint32_t idle_seconds = command_line::get_arg(vm, arg_idle_timeout);
  const std::uint32_t request_seconds = command_line::get_arg(vm, arg_request_timeout);
  if (options.max_connections == 0 || idle_seconds == 0 || request_seconds == 0)
  {
    std::cerr << "--rpc-max-connections, --rpc-idle-timeout and --rpc-request-timeout take a number above 0\n";
    return false;
  }
  options.idle_timeout = std::chrono::seconds(idle_seconds);
  options.request_timeout = std::chrono::seconds(request_seconds);
  options.tls_certificate = command_line::get_arg(vm, arg_tls_cert);
  options.tls_private_key = command_line::get_arg(vm, arg_tls_key);
  if (options.tls_certificate.empty() != options.tls_private_key.empty())
  {
    std::cerr << "--tls-cert and --tls-key go together\n";
    return false;
  }
  return true;
}

// The fork schedule the core chose with --regtest, read back: a version is a row where its
// earliest height differs from the next version's.
fork_list regtest_schedule(zazorededa::core& node)
{
  fork_list forks;
  const std::uint64_t none = std::uint64_t(-1);
  for (unsigned v = 1; v <= 255; ++v)
  {
    const std::uint64_t h = node.get_earliest_ideal_height_for_version(static_cast<std::uint8_t>(v));
    const std::uint64_t next =
      v < 255 ? node.get_earliest_ideal_height_for_version(static_cast<std::uint8_t>(v + 1)) : none;
    if (h != none && h != next)
      forks.emplace_back(static_cast<std::uint8_t>(v), h);
  }
  return forks;
}

// The signal thread: the first stop signal asks for an orderly stop; a second one, or a stop
// that has not ended after the grace period, ends the process at once.
void take_stop_signals(const sigset_t& stop_signals, std::atomic<bool>& stop_asked, const std::atomic<bool>& stop_done)
{
  int first = 0;
  while (sigwait(&stop_signals, &first) != 0 || (first != SIGINT && first != SIGTERM))
  {
  }
  stop_asked = true;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  const timespec a_tenth{0, 100000000};
  while (!stop_done)
  {
    const int again = sigtimedwait(&stop_signals, nullptr, &a_tenth);
    if (stop_done)
      return;
    if (again == SIGINT || again == SIGTERM || std::chrono::steady_clock::now() >= give_up)
    {
      static const char text[] = "tavrel-testnode: the core did not stop; exiting without an orderly stop\n";
      (void)!::write(2, text, sizeof(text) - 1);
      ::_exit(1);
    }
  }
}

} // namespace

int main(int argc, char** argv)
{
  daemon_standin::return_large_blocks_when_freed();

  po::options_description desc("tavrel-testnode options");
  command_line::add_arg(desc, arg_rpc_port);
  command_line::add_arg(desc, arg_login);
  command_line::add_arg(desc, arg_tls_cert);
  command_line::add_arg(desc, arg_tls_key);
  command_line::add_arg(desc, arg_hard_forks);
  command_line::add_arg(desc, arg_log_level);
  command_line::add_arg(desc, arg_help);
  command_line::add_arg(desc, arg_request_record);
  command_line::add_arg(desc, arg_max_connections);
  command_line::add_arg(desc, arg_idle_timeout);
  command_line::add_arg(desc, arg_request_timeout);
  zazorededa::core::init_options(desc);
  std::vector<std::string> args = command_line::arguments_masking(argc, argv, desc, {arg_login.m_name});

  po::variables_map vm;
  try
  {
    po::store(po::command_line_parser(args).options(desc).run(), vm);
    po::notify(vm);
  }
  catch (const std::exception& e)
  {
    // The parser's own what() never ends for a value that spells a placeholder ("%value%").
    std::cerr << "tavrel-testnode: " << command_line::option_error_text(e) << "\n";
    return 2;
  }
  for (auto& a : args)
    std::fill(a.begin(), a.end(), '\0');
  if (command_line::get_arg(vm, arg_help))
  {
    std::cout << desc << "\n";
    return 0;
  }

  daemon_standin::server_options options;
  if (!read_server_options(vm, options))
    return 2;

  const bool regtest = command_line::get_arg(vm, zazorededa::arg_regtest_on);
  if (regtest && !command_line::is_arg_defaulted(vm, arg_hard_forks))
  {
    std::cerr << "--hard-forks and --regtest exclude each other\n";
    return 2;
  }
  fork_list forks;
  if (!parse_fork_list(command_line::get_arg(vm, arg_hard_forks), forks))
  {
    std::cerr << "--hard-forks takes version:height pairs, e.g. 1:0,16:1\n";
    return 2;
  }
  // The list the chain reads ends with a version 0 entry.
  fork_list chain_forks = forks;
  chain_forks.emplace_back(0, 0);
  zazorededa::test_options chain_options;
  chain_options.hard_forks = chain_forks.data();

  // Never a peer, and the test chain's difficulty is fixed (1 unless asked otherwise).
  set_value(vm, zazorededa::arg_offline.m_name, true);
  if (command_line::is_arg_defaulted(vm, zazorededa::arg_fixed_difficulty))
    set_value(vm, zazorededa::arg_fixed_difficulty.m_name, zazorededa::difficulty_type(1));

  // The miner's threads would first build the full RandomX dataset (over 2 GiB, minutes
  // of work) before their first hash; a test chain mines from the light cache, as the
  // node's own test method does. Either variable given by the caller is left as it is.
  if (!std::getenv("PELLAR_RANDOMX_FULL_MEM"))
    setenv("PELLAR_RANDOMX_UMASK", "4", 0);
  // Keying the RandomX cache costs more than the rest of a start, and many starts only
  // serve a kept chain and never hash: the first hash keys it.
  rx_key_main_seed_on_first_use(true);

  // Signals are taken by the signal thread below, never by a worker thread.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // Standard output carries the port only; the log goes to a file of the data directory.
  const std::string log_dir = vm["data-dir"].as<std::string>();
  boost::system::error_code ec;
  boost::filesystem::create_directories(log_dir, ec);
  mlog_configure((boost::filesystem::path(log_dir) / "tavrel-testnode.log").string(), false);
  mlog_set_log(command_line::get_arg(vm, arg_log_level).c_str());

  testnode::loopback_protocol protocol;
  zazorededa::core node(&protocol);
  protocol.attach(&node);
  // With --regtest the core uses its own schedule and ignores a fork list.
  if (!node.init(vm, regtest ? nullptr : &chain_options, nullptr, false))
  {
    std::cerr << "tavrel-testnode: the node core did not start\n";
    node.deinit();
    return 1;
  }

  testnode::node_facts facts;
  facts.nettype = node.get_nettype();
  facts.start_time = static_cast<std::uint64_t>(node.get_start_time());
  facts.version_text = std::string(PELLAR_VERSION_FULL) + "-testnode";
  facts.data_dir = node.get_data_dir();
  if (regtest)
    forks = regtest_schedule(node);
  facts.hard_forks = forks;
  testnode::node_replies replies(node, facts);
  testnode::node_core_paths core_paths(node, protocol, replies);
  options.handler = [&replies](const std::string& path, const std::string& method,
                               orvik::serialization::portable_storage& call, bool parsed) {
    return replies.answer(path, method, call, parsed);
  };

  daemon_standin::standin_server server({}, std::move(options));
  std::string error;
  if (!server.start(error))
  {
    std::cerr << error << "\n";
    node.deinit();
    return 1;
  }
  std::cout << server.port() << std::endl;

  // The signals are taken on a thread of their own, so a core stuck on a lock cannot
  // swallow them: the first asks for an orderly stop, a second one (or a stop that has
  // not ended after the grace period) ends the process at once.
  std::atomic<bool> stop_asked{false};
  std::atomic<bool> stop_done{false};
  std::thread signal_taker(take_stop_signals, std::cref(stop_signals), std::ref(stop_asked), std::cref(stop_done));

  // Tests only: the idle step blocks, as it would behind a lock that is never released.
  const bool stall_idle = std::getenv("TAVREL_TESTNODE_STALL_IDLE") != nullptr;
  while (!stop_asked)
  {
    while (stall_idle)
      std::this_thread::sleep_for(std::chrono::seconds(1));
    for (int tenth = 0; tenth < 10 && !stop_asked; ++tenth)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!stop_asked)
      node.on_idle();
  }
  server.stop();
  node.stop();
  node.deinit();
  stop_done = true;
  signal_taker.join();
  return 0;
}
