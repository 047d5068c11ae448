#include <chrono>

#include <boost/thread/locks.hpp>

#include "orvik/storages/http_abstract_invoke.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc/rpc_payment_signature.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
constexpr std::chrono::milliseconds mining_call_timeout{15000};
using daemon_lock_t = boost::lock_guard<boost::recursive_mutex>;
} // namespace

bool vivero2::daemon_start_mining(const std::string& miner_address, std::uint64_t threads_count,
                                  bool do_background_mining, bool ignore_battery, std::string& status)
{
  if (m_offline_mode)
    return false;
  zazorededa::COMMAND_RPC_START_MINING::request req{};
  zazorededa::COMMAND_RPC_START_MINING::response res{};
  req.miner_address = miner_address;
  req.threads_count = threads_count;
  req.do_background_mining = do_background_mining;
  req.ignore_battery = ignore_battery;
  daemon_lock_t lock(m_daemon_lock);
  const bool r = orvik::net_utils::invoke_http_json("/start_mining", req, res, *m_daemon_client, mining_call_timeout,
                                                    "POST");
  status = res.status;
  return r;
}

bool vivero2::daemon_stop_mining(std::string& status)
{
  if (m_offline_mode)
    return false;
  zazorededa::COMMAND_RPC_STOP_MINING::request req{};
  zazorededa::COMMAND_RPC_STOP_MINING::response res{};
  daemon_lock_t lock(m_daemon_lock);
  const bool r = orvik::net_utils::invoke_http_json("/stop_mining", req, res, *m_daemon_client, mining_call_timeout,
                                                    "POST");
  status = res.status;
  return r;
}

bool vivero2::daemon_save_bc(std::string& status)
{
  if (m_offline_mode)
    return false;
  zazorededa::COMMAND_RPC_SAVE_BC::request req{};
  zazorededa::COMMAND_RPC_SAVE_BC::response res{};
  daemon_lock_t lock(m_daemon_lock);
  const bool r =
    orvik::net_utils::invoke_http_json("/save_bc", req, res, *m_daemon_client, mining_call_timeout, "POST");
  status = res.status;
  return r;
}

bool vivero2::daemon_mining_status(std::string& status, bool& active, bool& is_background_mining_enabled)
{
  active = false;
  is_background_mining_enabled = false;
  if (m_offline_mode)
    return false;
  zazorededa::COMMAND_RPC_MINING_STATUS::request req{};
  zazorededa::COMMAND_RPC_MINING_STATUS::response res{};
  daemon_lock_t lock(m_daemon_lock);
  const bool r = orvik::net_utils::invoke_http_json("/mining_status", req, res, *m_daemon_client, mining_call_timeout,
                                                    "POST");
  status = res.status;
  if (r)
  {
    active = res.active;
    is_background_mining_enabled = res.is_background_mining_enabled;
  }
  return r;
}
bool vivero2::daemon_bootstrap_in_use(bool& bootstrap, std::string& status)
{
  bootstrap = false;
  if (m_offline_mode)
    return false;
  zazorededa::COMMAND_RPC_GET_INFO::request req{};
  zazorededa::COMMAND_RPC_GET_INFO::response res{};
  daemon_lock_t lock(m_daemon_lock);
  const bool r =
    orvik::net_utils::invoke_http_json("/get_info", req, res, *m_daemon_client, mining_call_timeout, "POST");
  status = res.status;
  if (r)
    bootstrap = res.was_bootstrap_ever_used || !res.bootstrap_daemon_address.empty();
  return r;
}
} // namespace tools
