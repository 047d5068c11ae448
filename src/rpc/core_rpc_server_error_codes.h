// JSON-RPC error codes a daemon answers with, and their texts.
#pragma once

#include <cstdint>

namespace zazorededa
{
// Codes of the daemon's JSON-RPC error member.
enum rpc_error_code : std::int64_t
{
  rpc_error_invalid_parameter = -1,
  rpc_error_height_too_large = -2,
  rpc_error_reserve_size_too_large = -3,
  rpc_error_wrong_wallet_address = -4,
  rpc_error_internal_error = -5,
  rpc_error_wrong_block_blob = -6,
  rpc_error_block_not_accepted = -7,
  rpc_error_core_busy = -9,
  rpc_error_wrong_block_blob_size = -10,
  rpc_error_unsupported_rpc = -11,
  rpc_error_mining_to_subaddress = -12,
  rpc_error_regtest_required = -13,
  rpc_error_payment_required = -14,
  rpc_error_invalid_client = -15,
  rpc_error_payment_too_low = -16,
  rpc_error_duplicate_payment = -17,
  rpc_error_stale_payment = -18,
  rpc_error_beyond_restricted_allowance = -19,
  rpc_error_unsupported_in_bootstrap = -20,
  rpc_error_payments_not_enabled = -21,
};

// The text of a daemon error code; an unknown code (-8, below -21, or
// positive) gives "Unknown error" after an error record naming the code.
const char* get_rpc_server_error_message(std::int64_t code);
} // namespace zazorededa
