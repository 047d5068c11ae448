#include "wallet/wallet_errors.h"

#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc/core_rpc_server_error_codes.h"

namespace tools {

namespace {

// Unqualified: the raising sites log the condition as written.
using zazorededa::CORE_RPC_STATUS_BUSY;
using zazorededa::CORE_RPC_STATUS_PAYMENT_REQUIRED;

struct rpc_error_code
{
  std::int64_t code;
};

} // namespace

void throw_on_rpc_response_error(bool r, std::int64_t error_code, const std::string& status, const char* method)
{
  // The code comes first: a JSON-RPC call whose reply carried an error member also
  // reports a failed transport, and the daemon's code says more.
  const rpc_error_code error{error_code};
  // Looked up before the site record, so an unknown code's own record comes first.
  const char* const code_text = error.code ? zazorededa::get_rpc_server_error_message(error.code) : "";
  WALLET_THROW_IF(error.code, tools::error::wallet_coded_rpc_error, method, error.code, code_text);
  WALLET_THROW_IF(!r, tools::error::no_connection_to_daemon, method);
  WALLET_THROW_IF(status.empty(), tools::error::no_connection_to_daemon, method);
  WALLET_THROW_IF(status == CORE_RPC_STATUS_BUSY, tools::error::daemon_busy, method);
  WALLET_THROW_IF(status == CORE_RPC_STATUS_PAYMENT_REQUIRED, tools::error::payment_required, method);
}

} // namespace tools
