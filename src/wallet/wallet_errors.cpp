#include "wallet/wallet_errors.h"

namespace tools {

namespace {

const char* const CORE_RPC_STATUS_BUSY = "BUSY";
const char* const CORE_RPC_STATUS_PAYMENT_REQUIRED = "PAYMENT REQUIRED";

// The texts of the daemon's JSON-RPC error codes; the full 64-bit code is looked up.
const char* rpc_error_code_text(std::int64_t code)
{
  switch (code)
  {
  case -1: return "Invalid parameter";
  case -2: return "Height is too large";
  case -3: return "Reserve size is too large";
  case -4: return "Wrong wallet address";
  case -5: return "Internal error";
  case -6: return "Wrong block blob";
  case -7: return "Block not accepted";
  case -9: return "Core is busy";
  case -10: return "Wrong block blob size";
  case -11: return "Unsupported RPC";
  case -12: return "Mining to subaddress is not supported";
  case -13: return "Regtest mode required";
  case -14: return "Payment required";
  case -15: return "Invalid client";
  case -16: return "Payment too low";
  case -17: return "Duplicate payment";
  case -18: return "Stale payment";
  case -19: return "Parameters beyond restricted allowance";
  case -20: return "Command is unsupported in bootstrap mode";
  case -21: return "Payments not enabled";
  default:
    LOG_ERROR_CAT("wallet.vivero2", "Unknown error: " << code);
    return "Unknown error";
  }
}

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
  const char* const code_text = error.code ? rpc_error_code_text(error.code) : "";
  WALLET_THROW_IF(error.code, tools::error::wallet_coded_rpc_error, method, error.code, code_text);
  WALLET_THROW_IF(!r, tools::error::no_connection_to_daemon, method);
  WALLET_THROW_IF(status.empty(), tools::error::no_connection_to_daemon, method);
  WALLET_THROW_IF(status == CORE_RPC_STATUS_BUSY, tools::error::daemon_busy, method);
  WALLET_THROW_IF(status == CORE_RPC_STATUS_PAYMENT_REQUIRED, tools::error::payment_required, method);
}

} // namespace tools
