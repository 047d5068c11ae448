// Requests to the test node's core paths and test methods, answered by a real node core
// over its own fake chain: the first byte picks the path or method, the rest is the JSON
// body (for a method, the JSON-RPC "params"). Every request gets an answer; mining runs
// are kept to one block so an input cannot stall the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "core_test_support.h"
#include "testnode/node_core_paths.h"
#include "testnode/test_method_records.h"
#include "testnode_fuzz_request.h"

namespace {

const char* const paths[] = {"/sendrawtransaction", "/mining_status", "/stop_mining"};
const char* const methods[] = {"testnode_mine_blocks", "testnode_pop_blocks", "testnode_flush_pool"};

struct node
{
  store_test::temp_dir dir;
  testnode::loopback_protocol protocol;
  zazorededa::core core{&protocol};
  zazorededa::test_options options;
  std::unique_ptr<testnode::node_replies> replies;
  std::unique_ptr<testnode::node_core_paths> core_paths;

  node()
  {
    protocol.attach(&core);
    options.hard_forks = core_test::default_forks();
    const auto vm = core_test::parse({"--data-dir=" + dir.path, "--offline"});
    if (!core.init(vm, &options, nullptr, false))
      std::abort();
    testnode::node_facts facts;
    facts.data_dir = dir.path;
    facts.hard_forks = {{1, 0}, {16, 1}};
    replies.reset(new testnode::node_replies(core, facts));
    core_paths.reset(new testnode::node_core_paths(core, protocol, *replies));
  }
  ~node() { core.deinit(); }
};

node& the_node()
{
  static node n;
  return n;
}

} // namespace

extern "C" const char* __lsan_default_suppressions() { return "leak:randomx_alloc_cache\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  testnode_fuzz::request r;
  if (!testnode_fuzz::make_request(data, size, paths, methods, r))
    return 0;
  // One block per mining run, so an input cannot stall the run.
  if (r.method == "testnode_mine_blocks")
  {
    testnode::mine_blocks_request req;
    if (req.load(r.params, nullptr) && req.count > 1)
      return 0;
  }
  testnode_fuzz::ask(*the_node().replies, r);
  return 0;
}
