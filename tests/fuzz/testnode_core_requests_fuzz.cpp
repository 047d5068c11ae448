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

namespace {

const char* const paths[] = {"/sendrawtransaction", "/mining_status", "/stop_mining"};
const char* const methods[] = {"testnode_mine_blocks", "testnode_pop_blocks", "testnode_flush_pool"};
constexpr std::size_t path_count = sizeof(paths) / sizeof(paths[0]);
constexpr std::size_t method_count = sizeof(methods) / sizeof(methods[0]);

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
    replies.reset(new testnode::node_replies(core.get_blockchain_storage(), core.get_pool(), facts));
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
  if (size == 0)
    return 0;
  node& n = the_node();
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t pick = data[0] % (path_count + method_count);
  orvik::serialization::portable_storage call;
  boost::optional<daemon_standin::scripted_reply> reply;
  if (pick < path_count)
  {
    const bool parsed = call.load_from_json(body);
    reply = n.replies->answer(paths[pick], std::string(), call, parsed);
  }
  else
  {
    orvik::serialization::portable_storage params;
    if (!params.load_from_json(body))
      return 0;
    if (pick - path_count == 0)
    {
      testnode::mine_blocks_request req;
      if (req.load(params, nullptr) && req.count > 1)
        return 0;
    }
    auto* section = call.open_section("params", nullptr, true);
    *section = params.root();
    reply = n.replies->answer("/json_rpc", methods[pick - path_count], call, true);
  }
  if (!reply)
    std::abort();
  return 0;
}
