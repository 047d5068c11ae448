// The reply fuzz target's seeds must read into the records they are meant
// for, or the fuzzer starts from inputs that never get past the first check.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "rpc/core_rpc_server_commands_defs.h"
#include "test_paths.h"

using namespace zazorededa;
using orvik::serialization::portable_storage;

namespace
{
template<typename R>
bool reads(const std::string& seed)
{
  portable_storage tree;
  const std::string body = seed.substr(2);
  if (!((seed[1] & 1) ? tree.load_from_binary(body) : tree.load_from_json(body)))
    return false;
  typename R::response res;
  return res.load(tree, nullptr) && res.status == "OK";
}
} // namespace

TEST(rpc_fuzz_seeds, every_seed_reads_into_its_record)
{
  const struct
  {
    const char* file;
    bool (*read)(const std::string&);
  } seeds[] = {
    {"getblocks_bin", reads<COMMAND_RPC_GET_BLOCKS_FAST>},
    {"gethashes_bin", reads<COMMAND_RPC_GET_HASHES_FAST>},
    {"outs_bin", reads<COMMAND_RPC_GET_OUTPUTS_BIN>},
    {"distribution_bin", reads<COMMAND_RPC_GET_OUTPUT_DISTRIBUTION>},
    {"gettransactions_json", reads<COMMAND_RPC_GET_TRANSACTIONS>},
    {"get_info_json", reads<COMMAND_RPC_GET_INFO>},
    {"get_version_json", reads<COMMAND_RPC_GET_VERSION>},
    {"backlog_json", reads<COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG>},
    {"fee_json", reads<COMMAND_RPC_GET_BASE_FEE_ESTIMATE>},
    {"headers_json", reads<COMMAND_RPC_GET_BLOCK_HEADERS_RANGE>},
    {"public_nodes_json", reads<COMMAND_RPC_GET_PUBLIC_NODES>},
    {"mining_status_json", reads<COMMAND_RPC_MINING_STATUS>},
    {"access_info_json", reads<COMMAND_RPC_ACCESS_INFO>},
    {"pool_hashes_json", reads<COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN>},
    {"spent_json", reads<COMMAND_RPC_IS_KEY_IMAGE_SPENT>},
  };
  for (const auto& s : seeds)
  {
    std::ifstream in(std::string(test_paths::source("/tests/fuzz/rpc_replies_corpus/")) + s.file, std::ios::binary);
    const std::string seed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(seed.size(), 2u) << s.file;
    EXPECT_TRUE(s.read(seed)) << s.file;
  }
}
