// Records of the test node's own JSON-RPC methods. Only the test node serves them; no
// daemon or wallet code knows these names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvik/serialization/keyvalue_serialization.h"
#include "rpc/core_rpc_server_commands_defs.h"

namespace testnode {

// "testnode_mine_blocks": mines count blocks to address, the first on prev_block when
// given (else on the top), each next one on the block mined before it.
struct mine_blocks_request
{
  std::uint64_t count = 0;
  std::string address;
  std::string prev_block; // hex block id; empty: the chain's top

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(count)
    STORAGE_FIELD(address)
    STORAGE_FIELD_OPT(prev_block, std::string())
  STORAGE_MAP_END()
};

struct mine_blocks_response : zazorededa::rpc_status_response_base
{
  std::vector<std::string> blocks; // ids of the mined blocks, in mining order
  std::uint64_t height = 0;        // chain height afterwards
  bool reorganized = false;        // the old top left the main chain

  STORAGE_MAP_BEGIN()
    RPC_STORAGE_BASE(zazorededa::rpc_status_response_base)
    STORAGE_FIELD(blocks)
    STORAGE_FIELD(height)
    STORAGE_FIELD(reorganized)
  STORAGE_MAP_END()
};

// "testnode_pop_blocks": removes count blocks from the top (the genesis block stays).
struct pop_blocks_request
{
  std::uint64_t count = 0;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(count)
  STORAGE_MAP_END()
};

struct pop_blocks_response : zazorededa::rpc_status_response_base
{
  std::uint64_t popped = 0;
  std::uint64_t height = 0;

  STORAGE_MAP_BEGIN()
    RPC_STORAGE_BASE(zazorededa::rpc_status_response_base)
    STORAGE_FIELD(popped)
    STORAGE_FIELD(height)
  STORAGE_MAP_END()
};

// "testnode_flush_pool": drops the listed pool transactions, whatever their relay state.
struct flush_pool_request
{
  std::vector<std::string> txids; // hex transaction ids

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(txids)
  STORAGE_MAP_END()
};

struct flush_pool_response : zazorededa::rpc_status_response_base
{
  STORAGE_MAP_BEGIN()
    RPC_STORAGE_BASE(zazorededa::rpc_status_response_base)
  STORAGE_MAP_END()
};

} // namespace testnode
