#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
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
  const bool r = m_daemon_door.send(json_call{"/start_mining", "start_mining", nullptr, true}, req, res);
  status = res.status;
  return r;
}

bool vivero2::daemon_stop_mining(std::string& status)
{
  if (m_offline_mode)
    return false;
  zazorededa::COMMAND_RPC_STOP_MINING::request req{};
  zazorededa::COMMAND_RPC_STOP_MINING::response res{};
  const bool r = m_daemon_door.send(json_call{"/stop_mining", "stop_mining", nullptr, true}, req, res);
  status = res.status;
  return r;
}

bool vivero2::daemon_save_bc(std::string& status)
{
  if (m_offline_mode)
    return false;
  zazorededa::COMMAND_RPC_SAVE_BC::request req{};
  zazorededa::COMMAND_RPC_SAVE_BC::response res{};
  const bool r = m_daemon_door.send(json_call{"/save_bc", "save_bc", nullptr, true}, req, res);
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
  const bool r = m_daemon_door.send(json_call{"/mining_status", "mining_status", nullptr, true}, req, res);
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
  const bool r = m_daemon_door.send(json_call{"/get_info", "get_info", nullptr, true}, req, res);
  status = res.status;
  if (r)
    bootstrap = res.was_bootstrap_ever_used || !res.bootstrap_daemon_address.empty();
  return r;
}
} // namespace tools
