// The engine's link to its daemon: address, login and proxy, going offline, the
// connection and fork-compatibility checks, fork rules, and height estimates.
#include <algorithm>
#include <chrono>
#include <limits>
#include <mutex>
#include <thread>

#include <boost/thread/locks.hpp>

#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
using zazorededa::CORE_RPC_STATUS_BUSY;
using zazorededa::CORE_RPC_STATUS_OK;
using zazorededa::CORE_RPC_STATUS_PAYMENT_REQUIRED;

namespace
{
constexpr std::uint64_t unknown_height = std::numeric_limits<std::uint64_t>::max();
// One block a minute: 30 days of blocks.
constexpr std::uint64_t blocks_per_month = 43200;

using daemon_lock_t = std::lock_guard<daemon_link_mutex>;

std::uint64_t approximation_margin(zazorededa::network_type nettype)
{
  switch (nettype)
  {
  case zazorededa::TESTNET:
    return 26600;
  case zazorededa::STAGENET:
    return 48600;
  default:
    return 33600;
  }
}
} // namespace

std::pair<const hardfork_t*, std::size_t> wallet_validation_forks(zazorededa::network_type nettype)
{
  if (nettype == zazorededa::TESTNET)
    return {testnet_hard_forks, num_testnet_hard_forks};
  if (nettype == zazorededa::STAGENET)
    return {stagenet_hard_forks, num_stagenet_hard_forks};
  // A table that stops at 16 grows the next fork at its planned height, so a wallet takes
  // those blocks when they come.
  static const std::vector<hardfork_t> mainnet_copy = [] {
    std::vector<hardfork_t> forks(mainnet_hard_forks, mainnet_hard_forks + num_mainnet_hard_forks);
    if (forks.empty() || forks.back().version <= 16)
      forks.push_back(hardfork_t{17, 100000, 0, 0});
    return forks;
  }();
  return {mainnet_copy.data(), mainnet_copy.size()};
}

std::time_t vivero2::now() const
{
  return m_clock ? m_clock() : std::time(nullptr);
}

void vivero2::set_clock(std::function<std::time_t()> clock)
{
  m_clock = clock;
  m_daemon_cache.set_clock(std::move(clock));
}

bool vivero2::init(std::string daemon_address, boost::optional<orvik::net_utils::http::login> daemon_login,
                   const std::string& proxy, std::uint64_t upper_transaction_weight_limit, bool trusted_daemon,
                   orvik::net_utils::ssl_options_t ssl_options)
{
  m_proxy_endpoint = proxy;
  if (!set_proxy(proxy))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to set proxy address");
    return false;
  }
  m_chain_checkpoints.init_default_checkpoints(m_nettype);
  m_tx_weight_limit_override = upper_transaction_weight_limit;
  m_is_initialized = true;
  return set_daemon(std::move(daemon_address), std::move(daemon_login), trusted_daemon, std::move(ssl_options), "");
}

bool vivero2::set_daemon(std::string daemon_address, boost::optional<orvik::net_utils::http::login> daemon_login,
                         bool trusted_daemon, orvik::net_utils::ssl_options_t ssl_options, const std::string& proxy)
{
  daemon_lock_t lock(m_daemon_lock);
  if (m_daemon_client->is_connected())
    m_daemon_client->disconnect();

  if (!m_proxy_endpoint.empty())
  {
    if (!proxy.empty())
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY,
                    "It is not possible to set global proxy (--proxy) and daemon specific proxy together.");
  }
  else if (!set_proxy(proxy))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to set proxy address");
    return false;
  }

  const bool changed = m_daemon_endpoint != daemon_address;
  // Kept so that a refused address leaves the engine pointed where it was, trusted or not
  // as before.
  std::string old_address = m_daemon_endpoint;
  boost::optional<orvik::net_utils::http::login> old_login = m_daemon_credentials;
  const bool old_trusted = m_daemon_is_trusted;

  m_daemon_endpoint = std::move(daemon_address);
  m_daemon_credentials = std::move(daemon_login);
  m_daemon_is_trusted = trusted_daemon;
  if (changed)
  {
    if (!m_persistent_rpc_client_id)
    {
      m_rpc_client_secret = rct::rct2sk(rct::skGen());
      m_daemon_cache.set_client_secret_key(m_rpc_client_secret);
    }
    m_daemon_rpc_version = 0;
    m_credit_state.expected_credits_spent = 0;
    m_credit_state.discrepancy = 0;
    m_daemon_cache.invalidate();
    m_pool_snapshot_time = 0;
  }

  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "setting daemon to " << m_daemon_endpoint);
  orvik::net_utils::ssl_options_t kept_ssl_options = ssl_options;
  const bool ok = m_daemon_client->set_server(m_daemon_endpoint, m_daemon_credentials, std::move(ssl_options));
  if (ok)
  {
    m_daemon_ssl_options = std::move(kept_ssl_options);
    std::lock_guard<std::mutex> address_lock(default_daemon_address_lock);
    default_daemon_address = m_daemon_endpoint;
  }
  else
  {
    m_daemon_endpoint = std::move(old_address);
    m_daemon_credentials = std::move(old_login);
    m_daemon_is_trusted = old_trusted;
  }
  return ok;
}

bool vivero2::set_proxy(const std::string& address)
{
  return m_daemon_client->set_proxy(address);
}

void vivero2::set_offline(bool offline)
{
  m_offline_mode = offline;
  m_daemon_cache.set_offline(offline);
  m_daemon_client->set_auto_connect(!offline);
  if (offline)
  {
    daemon_lock_t lock(m_daemon_lock);
    if (m_daemon_client->is_connected())
      m_daemon_client->disconnect();
  }
}

void vivero2::abort_daemon_requests()
{
  m_daemon_client->abort_requests();
}

void vivero2::resume_daemon_requests()
{
  m_daemon_client->resume_requests();
}

std::unique_lock<daemon_link_mutex> vivero2::daemon_lock_within(std::chrono::milliseconds wait)
{
  std::unique_lock<daemon_link_mutex> lock(m_daemon_lock, std::try_to_lock);
  const std::chrono::steady_clock::time_point until = std::chrono::steady_clock::now() + wait;
  while (!lock.owns_lock() && std::chrono::steady_clock::now() < until)
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.try_lock();
  }
  return lock;
}

bool vivero2::check_connection(std::uint32_t* version, bool* ssl, std::uint32_t timeout, bool* wallet_is_outdated,
                               bool* daemon_is_outdated)
{
  WALLET_THROW_IF(!m_is_initialized, error::wallet_not_initialized);

  if (m_offline_mode)
  {
    m_daemon_rpc_version = 0;
    if (version)
      *version = 0;
    if (ssl)
      *ssl = false;
    return false;
  }
  if (m_light_wallet_enabled)
  {
    m_daemon_rpc_version = 0;
    if (version)
      *version = 0;
    if (ssl)
      *ssl = m_light_wallet_link_up;
    return m_light_wallet_link_up;
  }

  {
    daemon_lock_t lock(m_daemon_lock);
    if (!m_daemon_client->is_connected(ssl))
    {
      m_daemon_rpc_version = 0;
      m_daemon_cache.invalidate();
      if (!m_daemon_client->connect(std::chrono::milliseconds(timeout)))
        return false;
      if (!m_daemon_client->is_connected(ssl))
        return false;
    }
  }

  if (m_daemon_rpc_version == 0 && !check_version(version, wallet_is_outdated, daemon_is_outdated))
    return false;
  if (version)
    *version = m_daemon_rpc_version;
  return true;
}

bool vivero2::check_version(std::uint32_t* version, bool* wallet_is_outdated, bool* daemon_is_outdated)
{
  std::uint32_t rpc_version = 0;
  std::vector<std::pair<std::uint8_t, std::uint64_t>> daemon_hard_forks;
  std::uint64_t height = 0, target_height = 0;
  if (m_daemon_cache.get_rpc_version(rpc_version, daemon_hard_forks, height, target_height))
  {
    if (version)
      *version = 0;
    return false;
  }
  if (m_tolerate_version_mismatch)
  {
    m_daemon_rpc_version = rpc_version;
    return true;
  }
  if (!check_hard_fork_version(m_nettype, daemon_hard_forks, height, target_height, wallet_is_outdated,
                               daemon_is_outdated))
    return false;
  m_daemon_rpc_version = rpc_version;
  return true;
}

bool vivero2::check_hard_fork_version(zazorededa::network_type nettype,
                                      const std::vector<std::pair<std::uint8_t, std::uint64_t>>& daemon_hard_forks,
                                      std::uint64_t height, std::uint64_t target_height, bool* wallet_is_outdated,
                                      bool* daemon_is_outdated)
{
  const auto wallet_forks = wallet_validation_forks(nettype);
  const hardfork_t* const w = wallet_forks.first;
  const std::size_t n_w = wallet_forks.second;
  const std::size_t n_d = daemon_hard_forks.size();
  const std::uint64_t h = std::max(height, target_height);

  if (n_d == 0)
  {
    // An old daemon that sends no list: ask it about our latest fork instead. If it
    // cannot answer, nothing is known and the check fails.
    std::uint64_t earliest = 0;
    if (m_daemon_cache.get_earliest_height(w[n_w - 1].version, earliest))
      return false;
    const bool unknown = earliest == unknown_height;
    if (daemon_is_outdated)
      *daemon_is_outdated = unknown;
    return !unknown || h < w[n_w - 1].height;
  }

  const std::size_t common = std::min(n_w, n_d);
  for (std::size_t i = 0; i < common; ++i)
  {
    if (w[i].version != daemon_hard_forks[i].first || w[i].height != daemon_hard_forks[i].second)
    {
      if (daemon_is_outdated)
        *daemon_is_outdated = true;
      if (wallet_is_outdated)
        *wallet_is_outdated = false;
      return false;
    }
  }
  if (daemon_is_outdated)
    *daemon_is_outdated = n_w > n_d;
  if (wallet_is_outdated)
    *wallet_is_outdated = n_w < n_d;
  if (n_w == n_d)
    return true;
  if (n_w > n_d)
    return w[n_d].height > h;
  return h < daemon_hard_forks[n_w].second;
}

void vivero2::get_hard_fork_info(std::uint8_t version, std::uint64_t& earliest_height)
{
  m_daemon_cache.get_earliest_height(version, earliest_height);
}

bool vivero2::use_fork_rules(std::uint8_t version, std::int64_t early_blocks)
{
  if (m_light_wallet_enabled)
    return true;
  std::uint64_t height = 0, earliest_height = 0;
  // A daemon that closed or went silent meanwhile is a lost connection, not a fault in here.
  boost::optional<std::string> result = m_daemon_cache.get_height(height);
  WALLET_THROW_IF(NodeRPCProxy::is_no_reply(result), error::no_connection_to_daemon, "getheight");
  WALLET_THROW_IF(result, error::wallet_internal_error, "Failed to get height");
  result = m_daemon_cache.get_earliest_height(version, earliest_height);
  WALLET_THROW_IF(NodeRPCProxy::is_no_reply(result), error::no_connection_to_daemon, "hard_fork_info");
  WALLET_THROW_IF(result, error::wallet_internal_error, "Failed to get earliest fork height");
  const bool close_enough = static_cast<std::int64_t>(earliest_height) - early_blocks <= static_cast<std::int64_t>(height);
  const bool in_force = close_enough && earliest_height != unknown_height;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, (in_force ? "Using v" : "Not using v") << unsigned(version) << " rules");
  return in_force;
}

std::uint8_t vivero2::get_current_hard_fork()
{
  zazorededa::COMMAND_RPC_HARD_FORK_INFO::request req{};
  zazorededa::COMMAND_RPC_HARD_FORK_INFO::response resp{};
  req.version = 0;
  // Offline the answer is 0, "no version known", and nothing is asked. Online: unsigned,
  // unbooked, and its own failure texts.
  if (m_offline_mode)
    return 0;
  m_daemon_door.call_judged(
    rpc_call{"hard_fork_info", "hard_fork_info", nullptr, false, false, false}, req, resp,
    [&](const daemon_outcome& outcome) {
      const bool r = outcome.sent;
      WALLET_THROW_IF(!r, error::no_connection_to_daemon, "hard_fork_info");
      WALLET_THROW_IF(resp.status == CORE_RPC_STATUS_BUSY, error::daemon_busy, "hard_fork_info");
      WALLET_THROW_IF(resp.status != CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error, "hard_fork_info",
                      m_daemon_is_trusted ? resp.status : "daemon error");
      return false;
    },
    daemon_door::unbooked);
  return resp.version;
}

std::string vivero2::get_rpc_status(const std::string& s) const
{
  if (m_daemon_is_trusted)
    return s;
  if (s == CORE_RPC_STATUS_OK || s == CORE_RPC_STATUS_BUSY ||
      s == CORE_RPC_STATUS_PAYMENT_REQUIRED)
    return s;
  return "<error>";
}

std::uint64_t vivero2::get_bytes_sent() const
{
  return m_daemon_client->get_bytes_sent();
}

std::uint64_t vivero2::get_bytes_received() const
{
  return m_daemon_client->get_bytes_received();
}

std::string vivero2::get_daemon_certificate_refusal() const
{
  return m_daemon_client->refused_certificate();
}

std::uint64_t vivero2::get_daemon_blockchain_height(std::string& err)
{
  std::uint64_t height = 0;
  const boost::optional<std::string> result = m_daemon_cache.get_height(height);
  if (result)
  {
    err = m_daemon_is_trusted ? *result : "daemon error";
    return 0;
  }
  err.clear();
  return height;
}

std::uint64_t vivero2::get_daemon_blockchain_target_height(std::string& err)
{
  err.clear();
  std::uint64_t target_height = 0;
  const boost::optional<std::string> result = m_daemon_cache.get_target_height(target_height);
  if (result && *result != CORE_RPC_STATUS_OK)
  {
    err = m_daemon_is_trusted ? *result : "daemon error";
    return 0;
  }
  return target_height;
}

std::uint64_t vivero2::get_approximate_blockchain_height() const
{
  const auto forks = wallet_validation_forks(m_nettype);
  const hardfork_t& last = forks.first[forks.second - 1];
  std::uint64_t height = last.height;
  const std::time_t current = now();
  if (last.time < current)
    height += static_cast<std::uint64_t>(current - last.time) / 60;
  const std::uint64_t margin = approximation_margin(m_nettype);
  if (height > margin)
    height -= margin;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Calculated blockchain height: " << height);
  return height;
}

std::uint64_t vivero2::estimate_blockchain_height()
{
  std::uint64_t height = get_approximate_blockchain_height();
  std::string err;
  const std::uint64_t target_height = get_daemon_blockchain_target_height(err);
  if (err.empty())
    height = std::min(height, target_height);
  else
    height = height > blocks_per_month ? height - blocks_per_month : 0;
  const std::uint64_t daemon_height = get_daemon_blockchain_height(err);
  if (err.empty() && daemon_height > height)
    return daemon_height;
  return height;
}

bool vivero2::is_synced()
{
  return synced_if_known().value_or(false);
}

std::optional<bool> vivero2::synced_if_known()
{
  std::uint64_t height = 0;
  const boost::optional<std::string> result = m_daemon_cache.get_height(height);
  if (result && *result != CORE_RPC_STATUS_OK)
    return std::nullopt;
  const std::uint64_t own_height = m_light_wallet_server_chain_height != 0 ? m_light_wallet_server_chain_height : m_blockchain.size();
  return height <= own_height;
}

std::vector<zazorededa::public_node> vivero2::get_public_nodes(bool white_only)
{
  zazorededa::COMMAND_RPC_GET_PUBLIC_NODES::request req{};
  zazorededa::COMMAND_RPC_GET_PUBLIC_NODES::response res{};
  req.white = true;
  req.gray = !white_only;
  req.include_blocked = false;
  m_daemon_door.call(
    json_call{"/get_public_nodes", "/get_public_nodes"}, req, res,
    [&] {
      WALLET_THROW_IF(res.status != CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error, "/get_public_nodes",
                      res.status);
    },
    daemon_door::unbooked);
  std::vector<zazorededa::public_node> nodes = std::move(res.white);
  nodes.insert(nodes.end(), res.gray.begin(), res.gray.end());
  return nodes;
}
} // namespace tools
