// Daemon reply bodies into the response records that read them. The first
// byte picks the record, the second the body form (binary or JSON); the rest
// is the body. A reply that reads must write again and read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "orvik/byte_slice.h"
#include "orvik/storages/portable_storage.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "rpc/rpc_payment_signature.h"
#include "rpc/transaction_entry.h"

using namespace zazorededa;
using orvik::serialization::portable_storage;

namespace
{
bool load_body(portable_storage& tree, bool binary, const std::uint8_t* data, std::size_t size)
{
  static const portable_storage::limits_t limits{196608, 196608, 196608};
  if (binary)
    return tree.load_from_binary(orvik::span<const std::uint8_t>(data, size), &limits);
  return tree.load_from_json(std::string(reinterpret_cast<const char*>(data), size));
}

template<typename R>
void read_reply(bool binary, const std::uint8_t* data, std::size_t size)
{
  portable_storage tree;
  if (!load_body(tree, binary, data, size))
    return;
  typename R::response res;
  if (!res.load(tree, nullptr))
    return;
  portable_storage again;
  if (!res.store(again, nullptr))
    std::abort();
  orvik::byte_slice bytes;
  if (!again.store_to_binary(bytes))
    return;
  portable_storage back;
  if (!back.load_from_binary(orvik::span<const std::uint8_t>(bytes.data(), bytes.size()), nullptr))
    std::abort();
  typename R::response second;
  if (!second.load(back, nullptr))
    std::abort();

  if constexpr (std::is_same<R, COMMAND_RPC_GET_TRANSACTIONS>::value)
  {
    const crypto::hash asked{};
    for (const auto& entry : res.txs)
    {
      transaction tx;
      crypto::hash id;
      get_pruned_tx(entry, orvik::span<const crypto::hash>(&asked, 1), tx, id);
    }
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 2)
    return 0;
  const std::uint8_t pick = data[0];
  const bool binary = data[1] & 1;
  data += 2;
  size -= 2;
  switch (pick % 18)
  {
  case 0: read_reply<COMMAND_RPC_GET_BLOCKS_FAST>(binary, data, size); break;
  case 1: read_reply<COMMAND_RPC_GET_HASHES_FAST>(binary, data, size); break;
  case 2: read_reply<COMMAND_RPC_GET_BLOCKS_BY_HEIGHT>(binary, data, size); break;
  case 3: read_reply<COMMAND_RPC_GET_OUTPUTS_BIN>(binary, data, size); break;
  case 4: read_reply<COMMAND_RPC_GET_OUTPUT_DISTRIBUTION>(binary, data, size); break;
  case 5: read_reply<COMMAND_RPC_GET_TRANSACTIONS>(binary, data, size); break;
  case 6: read_reply<COMMAND_RPC_GET_INFO>(binary, data, size); break;
  case 7: read_reply<COMMAND_RPC_GET_VERSION>(binary, data, size); break;
  case 8: read_reply<COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG>(binary, data, size); break;
  case 9: read_reply<COMMAND_RPC_GET_BASE_FEE_ESTIMATE>(binary, data, size); break;
  case 10: read_reply<COMMAND_RPC_GET_BLOCK_HEADERS_RANGE>(binary, data, size); break;
  case 11: read_reply<COMMAND_RPC_GET_PUBLIC_NODES>(binary, data, size); break;
  case 12: read_reply<COMMAND_RPC_MINING_STATUS>(binary, data, size); break;
  case 13: read_reply<COMMAND_RPC_ACCESS_INFO>(binary, data, size); break;
  case 14: read_reply<COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN>(binary, data, size); break;
  case 15: read_reply<COMMAND_RPC_IS_KEY_IMAGE_SPENT>(binary, data, size); break;
  case 17: read_reply<COMMAND_RPC_SEND_RAW_TX>(binary, data, size); break;
  default:
  {
    crypto::public_key pkey;
    std::uint64_t ts = 0;
    verify_rpc_payment_signature(std::string(reinterpret_cast<const char*>(data), size), pkey, ts, 0);
    break;
  }
  }
  return 0;
}
