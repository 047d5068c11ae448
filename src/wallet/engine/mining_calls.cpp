#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
// The shell judges these replies itself from whether the call went through and the
// status; offline nothing is sent and the call counts as failed. Never charged: sent
// unsigned and unbooked, with the quick timeout.
template <typename request_t, typename response_t>
bool shell_call(const daemon_door& door, const char* path, const char* name, request_t& req, response_t& res)
{
  bool went_through = false;
  door.call_judged(
    json_call{path, name, nullptr, true, true, false}, req, res,
    [&](const daemon_outcome& outcome) {
      went_through = outcome.sent;
      return false;
    },
    daemon_door::unbooked);
  return went_through;
}
} // namespace

bool vivero2::daemon_start_mining(const std::string& miner_address, std::uint64_t threads_count,
                                  bool do_background_mining, bool ignore_battery, std::string& status)
{
  zazorededa::COMMAND_RPC_START_MINING::request req{};
  zazorededa::COMMAND_RPC_START_MINING::response res{};
  req.miner_address = miner_address;
  req.threads_count = threads_count;
  req.do_background_mining = do_background_mining;
  req.ignore_battery = ignore_battery;
  const bool r = shell_call(m_daemon_door, "/start_mining", "start_mining", req, res);
  status = res.status;
  return r;
}

bool vivero2::daemon_stop_mining(std::string& status)
{
  zazorededa::COMMAND_RPC_STOP_MINING::request req{};
  zazorededa::COMMAND_RPC_STOP_MINING::response res{};
  const bool r = shell_call(m_daemon_door, "/stop_mining", "stop_mining", req, res);
  status = res.status;
  return r;
}

bool vivero2::daemon_save_bc(std::string& status)
{
  zazorededa::COMMAND_RPC_SAVE_BC::request req{};
  zazorededa::COMMAND_RPC_SAVE_BC::response res{};
  const bool r = shell_call(m_daemon_door, "/save_bc", "save_bc", req, res);
  status = res.status;
  return r;
}

bool vivero2::daemon_mining_status(std::string& status, bool& active, bool& is_background_mining_enabled)
{
  active = false;
  is_background_mining_enabled = false;
  zazorededa::COMMAND_RPC_MINING_STATUS::request req{};
  zazorededa::COMMAND_RPC_MINING_STATUS::response res{};
  const bool r = shell_call(m_daemon_door, "/mining_status", "mining_status", req, res);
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
  zazorededa::COMMAND_RPC_GET_INFO::request req{};
  zazorededa::COMMAND_RPC_GET_INFO::response res{};
  const bool r = shell_call(m_daemon_door, "/get_info", "get_info", req, res);
  status = res.status;
  if (r)
    bootstrap = res.was_bootstrap_ever_used || !res.bootstrap_daemon_address.empty();
  return r;
}
} // namespace tools
