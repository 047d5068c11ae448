#include "rpc/core_rpc_server_error_codes.h"

#include "orvik/log.h"

namespace zazorededa
{
const char* get_rpc_server_error_message(std::int64_t code)
{
  switch (code)
  {
  case rpc_error_invalid_parameter: return "Invalid parameter";
  case rpc_error_height_too_large: return "Height is too large";
  case rpc_error_reserve_size_too_large: return "Reserve size is too large";
  case rpc_error_wrong_wallet_address: return "Wrong wallet address";
  case rpc_error_internal_error: return "Internal error";
  case rpc_error_wrong_block_blob: return "Wrong block blob";
  case rpc_error_block_not_accepted: return "Block not accepted";
  case rpc_error_core_busy: return "Core is busy";
  case rpc_error_wrong_block_blob_size: return "Wrong block blob size";
  case rpc_error_unsupported_rpc: return "Unsupported RPC";
  case rpc_error_mining_to_subaddress: return "Mining to subaddress is not supported";
  case rpc_error_regtest_required: return "Regtest mode required";
  case rpc_error_payment_required: return "Payment required";
  case rpc_error_invalid_client: return "Invalid client";
  case rpc_error_payment_too_low: return "Payment too low";
  case rpc_error_duplicate_payment: return "Duplicate payment";
  case rpc_error_stale_payment: return "Stale payment";
  case rpc_error_beyond_restricted_allowance: return "Parameters beyond restricted allowance";
  case rpc_error_unsupported_in_bootstrap: return "Command is unsupported in bootstrap mode";
  case rpc_error_payments_not_enabled: return "Payments not enabled";
  default:
    LOG_ERROR_CAT("wallet.vivero2", "Unknown error: " << code);
    return "Unknown error";
  }
}
} // namespace zazorededa
