// The daemon connection: the connection check, choosing and trusting a daemon, its
// height, the sync state and the public node list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <regex>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "common/value_format.h"
#include "orvik/log.h"
#include "orvik/net/net_parse_helpers.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
const char* const daemon_log_cat = "wallet.zurezudozaza";
constexpr std::uint32_t wallet_rpc_major_version = 3;

float credits_per_hash_value(std::uint32_t fixed_point)
{
  return float(fixed_point) / 16777216.0f;
}
} // namespace

std::optional<std::uint64_t> check_ran_out_of_time(std::chrono::steady_clock::duration took)
{
  // A refused or closed connection fails at once; only a wait that ran its course takes
  // the connection check's whole time.
  if (took < tools::daemon_door::daemon_connect_timeout)
    return std::nullopt;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(took).count());
}

bool wallet_backend::try_connect_to_daemon(bool silent, std::uint32_t* version, const std::atomic<bool>* quiet_when)
{
  std::uint32_t local_version = 0;
  if (!version)
    version = &local_version;
  *version = 0;
  if (!m_wallet)
    return false;
  bool wallet_is_outdated = false, daemon_is_outdated = false;
  const std::chrono::steady_clock::time_point check_start = std::chrono::steady_clock::now();
  if (m_wallet->check_connection(version, nullptr, tools::daemon_door::daemon_connect_timeout.count(), &wallet_is_outdated, &daemon_is_outdated))
  {
    if (m_wallet->is_mismatched_daemon_version_allowed())
      return true;
    if ((*version >> 16) == wallet_rpc_major_version)
      return true;
    if (silent)
      return false;
    char buf[512];
    std::snprintf(buf, sizeof(buf),
                  simple_wallet::tr("Daemon uses a different RPC major version (%u) than the wallet (%u): %s. Either update one of them, or use --allow-mismatched-daemon-version."),
                  unsigned(*version >> 16), unsigned(wallet_rpc_major_version), m_wallet->get_daemon_address().c_str());
    fail_msg_writer() << buf;
    return false;
  }
  // A Ctrl-C that ended the shell ended this check too: the user stopped it, not the daemon.
  if (silent || (quiet_when && quiet_when->load()) || m_daemon_abandoned.load())
    return false;
  if (m_wallet->is_offline())
    fail_msg_writer() << simple_wallet::tr("wallet failed to connect to daemon, because it is set to offline mode");
  else if (wallet_is_outdated)
    fail_msg_writer() << simple_wallet::tr("wallet failed to connect to daemon, because it is not up to date. ")
                      << simple_wallet::tr("Please make sure you are running the latest wallet.");
  else if (daemon_is_outdated)
    fail_msg_writer() << simple_wallet::tr("wallet failed to connect to daemon: ") << m_wallet->get_daemon_address() << ". "
                      << simple_wallet::tr("Daemon is not up to date. Please make sure the daemon is running the latest version or change the daemon address using the 'set_daemon' command.");
  else if (const std::optional<std::uint64_t> waited = check_ran_out_of_time(std::chrono::steady_clock::now() - check_start))
  {
    // A node that took the connection and then said nothing is running: the port is right.
    char buf[256];
    std::snprintf(buf, sizeof(buf), simple_wallet::tr("The daemon did not answer within %llu seconds."),
                  static_cast<unsigned long long>(*waited));
    fail_msg_writer() << simple_wallet::tr("wallet failed to connect to daemon: ") << m_wallet->get_daemon_address() << ". "
                      << buf;
  }
  else
  {
    fail_msg_writer() << simple_wallet::tr("wallet failed to connect to daemon: ") << m_wallet->get_daemon_address() << ". "
                      << simple_wallet::tr("Daemon either is not started or wrong port was passed. Please make sure daemon is running or change the daemon address using the 'set_daemon' command.");
    // The line above reads as a wrong port; a refused certificate may mean someone stands
    // between the wallet and its daemon, and the user must be told.
    const std::string refusal = m_wallet->get_daemon_certificate_refusal();
    if (!refusal.empty())
      fail_msg_writer() << simple_wallet::tr("The daemon's certificate was refused: ") << refusal << ".";
  }
  return false;
}

std::uint64_t wallet_backend::get_daemon_blockchain_height(std::string& err)
{
  if (!m_wallet)
    throw std::runtime_error("simple_wallet null wallet");
  const std::uint64_t height = m_wallet->get_daemon_blockchain_height(err);
  if (!err.empty() && !m_wallet->is_trusted_daemon())
    err = "daemon error";
  return err.empty() ? height : 0;
}

bool wallet_backend::check_daemon_rpc_prices(const std::string& daemon_url, std::uint32_t& actual,
                                             std::uint32_t& claimed)
{
  const auto it = m_claimed_credits_per_hash.find(daemon_url);
  if (it == m_claimed_credits_per_hash.end())
    return false;
  claimed = it->second;
  try
  {
    bool payment_required = false;
    std::uint64_t credits = 0, diff = 0, credits_per_hash_found = 0, height = 0, seed_height = 0;
    zazorededa::blobdata hashing_blob;
    crypto::hash seed_hash, next_seed_hash;
    std::uint32_t cookie = 0;
    if (m_wallet->get_rpc_payment_info(false, payment_required, credits, diff, credits_per_hash_found, hashing_blob,
                                       height, seed_height, seed_hash, next_seed_hash, cookie) &&
        payment_required && diff > 0)
    {
      actual = std::uint32_t(std::uint64_t(float(credits_per_hash_found) / float(diff) * 16777216.0f));
      return true;
    }
    fail_msg_writer() << simple_wallet::tr("Error checking daemon RPC access prices");
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Error checking daemon RPC access prices: ") << e.what();
  }
  return false;
}

namespace {
bool set_daemon(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    std::string text = simple_wallet::tr("usage: %s");
    boost::replace_first(text, "%s", USAGE_SET_DAEMON);
    fail_msg_writer() << text;
    return true;
  }
  static const std::regex url_form("^(.*://)?([A-Za-z0-9\\-\\.]+)(:[0-9]+)?");
  std::smatch match;
  if (!std::regex_match(args[0], match, url_form))
  {
    fail_msg_writer() << simple_wallet::tr("This does not seem to be a valid daemon URL.");
    return true;
  }
  if (args[0].size() <= 3)
  {
    fail_msg_writer() << simple_wallet::tr("Unexpected array length - Exited simple_wallet::set_daemon()");
    return true;
  }
  std::string daemon_url;
  if (match[3].matched && match[3].length() > 0)
    daemon_url = args[0];
  else
    daemon_url = match[1].str() + match[2].str() + ":" + std::to_string(get_config(cx.wallet().nettype()).RPC_PORT);

  orvik::net_utils::http::url_content parsed;
  if (!orvik::net_utils::parse_url(daemon_url, parsed))
  {
    fail_msg_writer() << simple_wallet::tr("Failed to parse address");
    return true;
  }

  std::string trust;
  if (args.size() == 2)
  {
    trust = args[1];
    if (trust != "trusted" && trust != "untrusted" && trust != "this-is-probably-a-spy-node")
    {
      fail_msg_writer() << simple_wallet::tr("Expected trusted, untrusted or this-is-probably-a-spy-node got ") << trust;
      return true;
    }
  }

  bool local = false;
  try
  {
    local = tools::is_local_address(parsed.host);
  }
  catch (const std::exception&)
  {
  }
  if (!tools::is_privacy_preserving_network(parsed.host) && !local)
  {
    if (trust.empty() || trust == "untrusted")
    {
      fail_msg_writer() << simple_wallet::tr("This is not Tor/I2P address, and is not a trusted daemon.");
      fail_msg_writer() << simple_wallet::tr("Either use your own trusted node, connect via Tor or I2P, or pass this-is-probably-a-spy-node and be spied on.");
      return true;
    }
    if (parsed.schema != "https")
      message_writer(orvik::console_color_red, false)
        << simple_wallet::tr("Warning: connecting to a non-local daemon without SSL, passive adversaries will be able to spy on you.");
  }

  auto pause = cx.shell().idle_pause_scope();
  // The start-up proxy and TLS settings stay: a wallet started behind a proxy must not
  // start connecting directly, and a daemon change keeps the global proxy. The start-up
  // login belongs to the start-up daemon only.
  const orvik::net_utils::ssl_options_t ssl_options = cx.wallet().get_daemon_ssl_options();
  if (cx.wallet().has_proxy_option())
    cx.wallet().set_daemon(daemon_url, boost::none, true, ssl_options);
  else
    cx.wallet().init(daemon_url, boost::none, "", 0, true, ssl_options);

  if (!trust.empty())
  {
    cx.wallet().set_trusted_daemon(trust == "trusted");
  }
  else
  {
    cx.wallet().set_trusted_daemon(false);
    try
    {
      if (tools::is_local_address(cx.wallet().get_daemon_address()))
      {
        LOG_INFO_CAT(daemon_log_cat, simple_wallet::tr("Daemon is local, assuming trusted"));
        cx.wallet().set_trusted_daemon(true);
      }
    }
    catch (const std::exception&)
    {
    }
  }

  if (!cx.backend().try_connect_to_daemon(false, nullptr))
  {
    fail_msg_writer() << simple_wallet::tr("Failed to connect to daemon");
    return true;
  }
  {
    char buf[1024];
    std::snprintf(buf, sizeof(buf), "Daemon set to %s, %s", daemon_url.c_str(),
                  cx.wallet().is_trusted_daemon() ? simple_wallet::tr("trusted") : simple_wallet::tr("untrusted"));
    success_msg_writer() << buf;
  }
  std::uint32_t actual = 0, claimed = 0;
  if (cx.backend().check_daemon_rpc_prices(daemon_url, actual, claimed) && actual < claimed)
  {
    fail_msg_writer() << simple_wallet::tr("Daemon RPC credits/hash is less than was claimed. Either this daemon is cheating, or it changed its setup recently.");
    fail_msg_writer() << simple_wallet::tr("Claimed: ") << credits_per_hash_value(claimed);
    fail_msg_writer() << simple_wallet::tr("Actual: ") << credits_per_hash_value(actual);
  }
  cx.backend().m_rpc_payment_notice_shown = false;
  return true;
}

bool show_blockchain_height(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  std::string err;
  const std::uint64_t height = cx.backend().get_daemon_blockchain_height(err);
  if (err.empty())
    success_msg_writer() << height;
  else
    fail_msg_writer() << simple_wallet::tr("failed to get blockchain height: ") << err;
  return true;
}

bool status(command_context& cx, const command_args& args)
{
  const std::uint64_t local_height = cx.wallet().get_blockchain_current_height();
  std::uint32_t version = 0;
  bool ssl = false;
  if (!cx.wallet().check_connection(&version, &ssl, tools::daemon_door::daemon_connect_timeout.count()))
  {
    success_msg_writer() << "Refreshed " << local_height << "/?, no daemon connected";
    return true;
  }
  std::string err;
  const std::uint64_t bc_height = cx.backend().get_daemon_blockchain_height(err);
  if (!err.empty())
  {
    fail_msg_writer() << "Refreshed " << local_height << "/?, daemon connection error";
    return true;
  }
  success_msg_writer() << "Refreshed " << local_height << "/" << bc_height << ", "
                       << (local_height == bc_height ? "synced" : "syncing") << ", daemon RPC v" << (version >> 16)
                       << "." << (version & 0xffff) << ", " << (ssl ? "SSL" : "no SSL");
  return true;
}

bool public_nodes(command_context& cx, const command_args& args)
{
  try
  {
    std::vector<zazorededa::public_node> nodes = cx.wallet().get_public_nodes(false);
    cx.backend().m_claimed_credits_per_hash.clear();
    if (nodes.empty())
    {
      fail_msg_writer() << simple_wallet::tr("No known public nodes");
      return true;
    }
    std::sort(nodes.begin(), nodes.end(), [](const zazorededa::public_node& a, const zazorededa::public_node& b) {
      if (a.rpc_credits_per_hash && !b.rpc_credits_per_hash)
        return true;
      if (a.rpc_credits_per_hash && b.rpc_credits_per_hash)
        return a.rpc_credits_per_hash < b.rpc_credits_per_hash;
      return false;
    });
    const std::uint64_t now = std::uint64_t(std::time(nullptr));
    char line[256];
    std::snprintf(line, sizeof(line), "%32s %12s %16s", simple_wallet::tr("address"), simple_wallet::tr("credits/hash"),
                  simple_wallet::tr("last_seen"));
    message_writer() << line;
    for (const zazorededa::public_node& node : nodes)
    {
      const std::string address = node.host + ":" + std::to_string(node.rpc_port);
      char price[9];
      std::snprintf(price, sizeof(price), "%.3f", credits_per_hash_value(node.rpc_credits_per_hash));
      const std::string seen = node.last_seen ? tools::get_human_readable_timespan(now - node.last_seen)
                                              : std::string(simple_wallet::tr("never"));
      std::snprintf(line, sizeof(line), "%32s %12s %16s", address.c_str(), price, seen.c_str());
      message_writer() << line;
      cx.backend().m_claimed_credits_per_hash[address] = node.rpc_credits_per_hash;
    }
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Error retrieving public node list: ") << e.what();
  }
  message_writer(orvik::console_color_red, true)
    << simple_wallet::tr("Most of these nodes are probably spies. You should not use them unless connecting via Tor or I2P");
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_SET_DAEMON = "set_daemon <host>[:<port>] [trusted|untrusted|this-is-probably-a-spy-node]";

namespace {
constexpr shell_command daemon_records[] = {
  {"set_daemon", USAGE_SET_DAEMON,
   "Set another daemon to connect to. If it's not yours, it'll probably spy on you.",
   &set_daemon},
  {"bc_height", "Show the blockchain height.",
   &show_blockchain_height},
  {"status", "Show the wallet's status.",
   &status},
  {"public_nodes", "public_nodes",
   "Lists known public nodes",
   &public_nodes},
};
} // namespace

extern constexpr shell_command_list daemon_commands{daemon_records};

} // namespace zazorededa
