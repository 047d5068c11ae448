// Reading a transaction out of one entry of a "/gettransactions" reply.
//
// An entry comes in one of three forms: the whole blob ("as_hex"); the pruned
// and prunable parts apart ("pruned_as_hex" + "prunable_as_hex"); or the
// pruned part with the hash of the prunable part ("pruned_as_hex" +
// "prunable_hash"). In the first two the id is computed from the data and must
// match "tx_hash" when one is sent. In the third a version-1 transaction has
// no prunable hash to compute its id from, so "tx_hash" is taken; it is then
// accepted only when it is one of the ids the caller asked for, since the
// daemon could otherwise attach any id to any data.
#pragma once

#include "crypto/crypto_types.h"
#include "orvik/span.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa
{
// False, after an error record in "wallet.vivero2", for an entry that holds
// no usable transaction.
bool get_pruned_tx(const COMMAND_RPC_GET_TRANSACTIONS::entry& entry, orvik::span<const crypto::hash> asked_ids,
                   transaction& tx, crypto::hash& tx_hash);
} // namespace zazorededa
