// Requests a wallet or anyone else may send the test node, answered over a small real
// chain: the first byte picks the path or method, the rest is the body (binary for the
// ".bin" paths, else JSON; for a method, the JSON-RPC "params"). Every request gets an
// answer and leaves the chain as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core_test_support.h"
#include "testnode/node_replies.h"
#include "testnode_fuzz_request.h"
#include "tx_pool_fixture.h"

namespace {

const char* const paths[] = {
  "/get_info", "/getblocks.bin", "/gethashes.bin", "/getblocks_by_height.bin", "/gettransactions",
  "/is_key_image_spent", "/get_transaction_pool_hashes.bin", "/get_outs.bin", "/get_output_distribution.bin",
  "/save_bc", "/get_public_nodes",
};
const char* const methods[] = {
  "get_info", "get_version", "hard_fork_info", "get_txpool_backlog", "get_output_distribution",
  "get_output_histogram", "getblockheaderbyheight", "getblockheadersrange", "get_fee_estimate", "rpc_access_info",
};

struct node
{
  pool_test::pool_env env;
  std::unique_ptr<core_test::core_over_store> core;
  std::unique_ptr<testnode::node_replies> replies;
  crypto::hash top{};
  std::uint64_t height = 0;

  node()
  {
    env.builder.set_miner(env.builder.txs().add_account(test_chain::test_account::from_seed(5)));
    env.open_chain();
    env.add_blocks(12);
    env.close();
    core.reset(new core_test::core_over_store(env.dir.path, env.clock, env.forks));
    testnode::node_facts facts;
    facts.data_dir = env.dir.path;
    facts.hard_forks = {{1, 0}, {16, 1}};
    replies.reset(new testnode::node_replies(**core, facts));
    top = chain().get_tail_id(height);
  }
  zazorededa::Blockchain& chain() { return (*core)->get_blockchain_manager(); }
};

node& the_node()
{
  static node n;
  return n;
}

} // namespace

// A header with its proof-of-work hash seeds RandomX's cache, which lives until the
// process ends (as the unit suites suppress it).
extern "C" const char* __lsan_default_suppressions() { return "leak:randomx_alloc_cache\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  testnode_fuzz::request r;
  if (!testnode_fuzz::make_request(data, size, paths, methods, r))
    return 0;
  node& n = the_node();
  testnode_fuzz::ask(*n.replies, r);
  std::uint64_t height = 0;
  if (!(n.chain().get_tail_id(height) == n.top) || height != n.height)
    std::abort();
  return 0;
}
