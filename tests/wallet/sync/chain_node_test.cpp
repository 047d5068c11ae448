// The chain view against the real test node: downloads and fast syncs whose hash chain
// equals the node's store (read by python3-lmdb from a second process), reorganisations
// made by real branches and pops, and replies recorded from the node then altered in one
// field and served by the scripted stand-in.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_view.h"
#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "orvik/hex.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "../support/rpc_client_rig.h"
#include "wallet/sync/chain_helpers.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

using chain_access = tools::vivero2::test_view;
using tools::vivero2;
using namespace rpc_client_test;
using blocks_request = zazorededa::COMMAND_RPC_GET_BLOCKS_FAST;

namespace
{
const std::string client_script = test_paths::source_dir() + "/tests/wallet/chain_node_client.py";

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      out.push_back(l);
  return out;
}

std::string hex_of(const crypto::hash& h)
{
  return orvik::to_hex::string(orvik::as_byte_span(h));
}

// The node as a child process on a free port over a fresh folder; stopped by SIGTERM.
struct test_node
{
  std::string dir;
  pid_t pid = -1;
  std::uint16_t port = 0;

  test_node()
  {
    char tmpl[] = "/tmp/tavrel-chainview-XXXXXX";
    if (!::mkdtemp(tmpl))
      throw std::runtime_error("no folder");
    dir = tmpl;
    int out[2];
    if (::pipe(out) != 0)
      throw std::runtime_error("no pipe");
    const std::string program = test_paths::binary_dir() + "/tools/tavrel-testnode";
    const std::string log = dir + "/node.stderr";
    pid = ::fork();
    if (pid == 0)
    {
      ::dup2(out[1], 1);
      FILE* err = std::fopen(log.c_str(), "w");
      if (err)
        ::dup2(fileno(err), 2);
      ::close(out[0]);
      ::execl(program.c_str(), program.c_str(), "--data-dir", dir.c_str(), "--rpc-port", "0", (char*)nullptr);
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n')
      line += c;
    ::close(out[0]);
    if (line.empty())
      throw std::runtime_error("the node did not start; see " + log);
    port = static_cast<std::uint16_t>(std::stoul(line));
  }
  ~test_node()
  {
    if (pid > 0)
    {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
    files_test::run("rm -rf " + files_test::quote(dir));
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port); }

  std::vector<std::string> mine(std::uint64_t count, const std::string& to, const std::string& prev = "")
  {
    std::string cmd = std::string(TAVREL_PYTHON) + " " + files_test::quote(client_script) + " mine " + url() + " " +
                      std::to_string(count) + " " + to;
    if (!prev.empty())
      cmd += " " + prev;
    return lines_of(files_test::run(cmd));
  }
  void pop(std::uint64_t count)
  {
    files_test::run(std::string(TAVREL_PYTHON) + " " + files_test::quote(client_script) + " pop " + url() + " " +
                    std::to_string(count));
  }
  // The store's main-chain ids by height.
  std::vector<std::string> store_ids() const
  {
    return lines_of(files_test::run(std::string(TAVREL_PYTHON) + " " + files_test::quote(client_script) + " ids " +
                                    files_test::quote(dir + "/fake/lmdb")));
  }
};

struct reorg_recorder : tools::i_vivero2_callback
{
  std::vector<std::vector<std::uint64_t>> reorgs;
  std::vector<std::uint64_t> new_blocks;
  void on_reorg(std::uint64_t height, std::uint64_t blocks, std::uint64_t transfers) override
  {
    reorgs.push_back({height, blocks, transfers});
  }
  void on_new_block(std::uint64_t height, const zazorededa::block&) override { new_blocks.push_back(height); }
};

std::unique_ptr<vivero2> engine_on(const std::string& address)
{
  auto w = engine_test::make_engine(zazorededa::MAINNET);
  zazorededa::block genesis;
  w->generate_genesis(genesis);
  chain_access::chain(*w).push_back(zazorededa::get_block_hash(genesis));
  if (!w->init(address, boost::none, "", 0, true, orvik::net_utils::ssl_support_t::disabled))
    throw std::runtime_error("init failed");
  return w;
}

std::vector<std::string> chain_ids(vivero2& w)
{
  std::vector<std::string> out;
  const auto& chain = chain_access::chain(w);
  for (std::uint64_t h = chain.offset(); h < chain.size(); ++h)
    out.push_back(hex_of(chain[h]));
  return out;
}

// One download round the way the refresh loop uses it: the next batch, a reorganisation
// where its ids leave the wallet's, then the new ids appended. Returns whether the batch
// reached the node's top.
bool sync_round(vivero2& w, std::list<crypto::hash>& history, std::vector<zazorededa::block_complete_entry>& prev,
                std::vector<vivero2::parsed_block>& prev_parsed, bool first)
{
  std::vector<zazorededa::block_complete_entry> blocks;
  std::vector<vivero2::parsed_block> parsed;
  std::uint64_t start = 0;
  bool last = false, error = false;
  std::exception_ptr exception;
  w.pull_and_parse_next_blocks(first, false, 0, start, history, prev, prev_parsed, blocks, parsed, last, error,
                               exception);
  if (exception)
    std::rethrow_exception(exception);
  EXPECT_FALSE(error);
  auto& chain = chain_access::chain(w);
  for (std::size_t i = 0; i < parsed.size(); ++i)
  {
    const std::uint64_t height = start + i;
    EXPECT_EQ(blocks[i].txs.size() + 1, parsed[i].o_indices.indices.size()) << "height " << height;
    EXPECT_EQ(blocks[i].txs.size(), parsed[i].txes.size());
    if (height < chain.size())
    {
      if (chain[height] == parsed[i].hash)
        continue;
      w.handle_reorg(height);
    }
    chain.push_back(parsed[i].hash);
  }
  prev = std::move(blocks);
  prev_parsed = std::move(parsed);
  return last;
}

void sync_to_top(vivero2& w)
{
  std::list<crypto::hash> history;
  w.get_short_chain_history(history);
  std::vector<zazorededa::block_complete_entry> prev;
  std::vector<vivero2::parsed_block> prev_parsed;
  bool first = true;
  for (int round = 0; round < 20; ++round)
  {
    if (sync_round(w, history, prev, prev_parsed, first))
      return;
    first = false;
  }
  FAIL() << "the node's top was never reached";
}

std::string miner_address()
{
  zazorededa::account_base acc;
  acc.generate();
  return acc.get_public_address_str(zazorededa::MAINNET);
}

TEST(chain_node, download_and_reorganisations_follow_the_store)
{
  test_node node;
  const std::string to = miner_address();
  node.mine(20, to);
  auto w = engine_on(node.address());
  reorg_recorder events;
  w->callback(&events);

  sync_to_top(*w);
  EXPECT_EQ(node.store_ids(), chain_ids(*w));
  EXPECT_EQ(21u, chain_access::chain(*w).size());

  // A branch of 6 on the block 3 below the top: the three top blocks leave.
  const auto before = node.store_ids();
  node.mine(6, to, before[before.size() - 4]);
  sync_to_top(*w);
  ASSERT_EQ(1u, events.reorgs.size());
  EXPECT_EQ((std::vector<std::uint64_t>{18, 3, 0}), events.reorgs[0]);
  EXPECT_EQ(node.store_ids(), chain_ids(*w));
  EXPECT_EQ(24u, chain_access::chain(*w).size());

  // Three popped, four mined in their place.
  node.pop(3);
  node.mine(4, to);
  sync_to_top(*w);
  ASSERT_EQ(2u, events.reorgs.size());
  EXPECT_EQ((std::vector<std::uint64_t>{21, 3, 0}), events.reorgs[1]);
  EXPECT_EQ(node.store_ids(), chain_ids(*w));

  // Up to date: one more download brings nothing new and reaches the top again.
  sync_to_top(*w);
  EXPECT_EQ(2u, events.reorgs.size());
  EXPECT_EQ(node.store_ids(), chain_ids(*w));
}

TEST(chain_node, fast_sync_fills_the_ids_and_takes_the_checkpoint_shortcut)
{
  test_node node;
  node.mine(40, miner_address());
  const auto ids = node.store_ids();
  ASSERT_EQ(41u, ids.size());

  auto w = engine_on(node.address());
  reorg_recorder events;
  w->callback(&events);
  std::list<crypto::hash> history;
  w->get_short_chain_history(history);
  std::uint64_t start = 0;
  w->fast_refresh(30, start, history);
  EXPECT_EQ(30u, chain_access::chain(*w).size());
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 30), chain_ids(*w));
  ASSERT_EQ(29u, events.new_blocks.size());
  EXPECT_EQ(1u, events.new_blocks.front());
  EXPECT_EQ(29u, events.new_blocks.back());
  // The answer reached the stop height: the history is not extended.
  EXPECT_EQ(1u, history.size());

  // Past the node's top: the history then starts with the answer's third-last, second-last
  // and last id, and the next answer (one id) ends the sync.
  auto t = engine_on(node.address());
  std::list<crypto::hash> extended;
  t->get_short_chain_history(extended);
  t->fast_refresh(100, start, extended);
  EXPECT_EQ(ids, chain_ids(*t));
  ASSERT_EQ(4u, extended.size());
  auto it = extended.begin();
  EXPECT_EQ(ids[38], hex_of(*it++));
  EXPECT_EQ(ids[39], hex_of(*it++));
  EXPECT_EQ(ids[40], hex_of(*it++));
  EXPECT_EQ(ids[0], hex_of(*it));
  // The node answers from the first id of the history it holds.
  EXPECT_EQ(38u, start);

  // A checkpoint at 25: placeholders up to it, its id, trimmed to it, then ids from there.
  auto c = engine_on(node.address());
  ASSERT_TRUE(chain_access::checkpoints(*c).add_checkpoint(25, ids[25]));
  std::list<crypto::hash> fresh;
  c->get_short_chain_history(fresh);
  c->fast_refresh(41, start, fresh);
  EXPECT_EQ(25u, chain_access::chain(*c).offset());
  EXPECT_EQ(41u, chain_access::chain(*c).size());
  EXPECT_EQ(std::vector<std::string>(ids.begin() + 25, ids.end()), chain_ids(*c));

  // Forced: from the genesis block on, no shortcut.
  auto f = engine_on(node.address());
  ASSERT_TRUE(chain_access::checkpoints(*f).add_checkpoint(25, ids[25]));
  std::list<crypto::hash> forced;
  f->get_short_chain_history(forced);
  f->fast_refresh(41, start, forced, true);
  EXPECT_EQ(0u, chain_access::chain(*f).offset());
  EXPECT_EQ(ids, chain_ids(*f));

  // A stop request before the first request ends it at once.
  auto s = engine_on(node.address());
  chain_access::keep_running(*s).store(false);
  std::list<crypto::hash> stopped;
  s->get_short_chain_history(stopped);
  s->fast_refresh(41, start, stopped);
  EXPECT_EQ(1u, chain_access::chain(*s).size());
}

// A real "/getblocks.bin" answer of the node, from the genesis block on.
blocks_request::response recorded_blocks(const test_node& node, const crypto::hash& genesis)
{
  orvik::net_utils::http::http_simple_client http;
  http.set_server("127.0.0.1", std::to_string(node.port), boost::none, orvik::net_utils::ssl_support_t::disabled);
  blocks_request::request req{};
  blocks_request::response res{};
  req.block_ids.push_back(genesis);
  req.prune = true;
  EXPECT_TRUE(orvik::net_utils::invoke_http_bin("/getblocks.bin", req, res, http, std::chrono::seconds(60)));
  EXPECT_EQ("OK", res.status);
  return res;
}

template <typename reply_record>
scripted_reply raw(const reply_record& res)
{
  scripted_reply r;
  orvik::byte_slice body;
  EXPECT_TRUE(orvik::serialization::store_t_to_binary(res, body));
  r.raw_body = std::string(reinterpret_cast<const char*>(body.data()), body.size());
  r.content_type = "application/octet-stream";
  return r;
}

std::string with_version(const std::string& blob, std::uint8_t version)
{
  zazorededa::block b;
  EXPECT_TRUE(zazorededa::parse_and_validate_block_from_blob(blob, b));
  b.major_version = version;
  return zazorededa::block_to_blob(b);
}

struct altered_replies : ::testing::Test
{
  static test_node* node;
  static blocks_request::response* real;
  daemon_rig rig;
  std::unique_ptr<vivero2> w;

  static void SetUpTestSuite()
  {
    node = new test_node;
    node->mine(8, miner_address());
    auto probe = engine_on(node->address());
    real = new blocks_request::response(recorded_blocks(*node, chain_access::chain(*probe)[0]));
  }
  static void TearDownTestSuite()
  {
    delete real;
    delete node;
  }
  void SetUp() override { w = engine_on("127.0.0.1:" + std::to_string(rig.server->port())); }

  void serve(const blocks_request::response& res)
  {
    rig.script().set_path_reply("/getblocks.bin", raw(res));
    // A first download whose answer carries no pool information asks for the pool on its
    // own: an empty one.
    zazorededa::COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response pool{};
    pool.status = "OK";
    scripted_reply listing;
    listing.raw_body = orvik::serialization::store_t_to_json(pool);
    listing.content_type = "application/json";
    rig.script().set_path_reply("/get_transaction_pool_hashes.bin", listing);
  }

  std::string pull_failure()
  {
    std::list<crypto::hash> history;
    w->get_short_chain_history(history);
    std::uint64_t start = 0, node_height = 0;
    std::vector<zazorededa::block_complete_entry> blocks;
    std::vector<blocks_request::block_output_indices> indices;
    try
    {
      w->pull_blocks(true, false, 0, start, history, blocks, indices, node_height);
    }
    catch (const std::exception& e)
    {
      return e.what();
    }
    return "no failure";
  }

  struct round
  {
    std::vector<zazorededa::block_complete_entry> blocks;
    std::vector<vivero2::parsed_block> parsed;
    std::uint64_t start = 0;
    bool last = false, error = false;
    std::exception_ptr exception;
  };
  round next_round()
  {
    round r;
    std::list<crypto::hash> history;
    w->get_short_chain_history(history);
    w->pull_and_parse_next_blocks(true, false, 0, r.start, history, {}, {}, r.blocks, r.parsed, r.last, r.error,
                                  r.exception);
    return r;
  }
  static std::string text_of_exception(const std::exception_ptr& e)
  {
    try
    {
      std::rethrow_exception(e);
    }
    catch (const std::exception& ex)
    {
      return ex.what();
    }
  }
};
test_node* altered_replies::node = nullptr;
blocks_request::response* altered_replies::real = nullptr;

TEST_F(altered_replies, the_recorded_reply_parses_whole)
{
  ASSERT_EQ(9u, real->blocks.size());
  serve(*real);
  const round r = next_round();
  ASSERT_FALSE(r.exception);
  EXPECT_FALSE(r.error);
  EXPECT_TRUE(r.last);
  EXPECT_EQ(0u, r.start);
  EXPECT_EQ(9u, r.parsed.size());
  // No pool information in the answer: the first download asked for the pool on its own.
  std::size_t pool_queries = 0;
  for (const auto& q : rig.server->requests())
    pool_queries += q.target == "/get_transaction_pool_hashes.bin";
  EXPECT_EQ(1u, pool_queries);
}

TEST_F(altered_replies, five_blocks_with_four_index_lists)
{
  auto res = *real;
  res.blocks.resize(5);
  res.output_indices.resize(4);
  serve(res);
  EXPECT_NE(std::string::npos,
            pull_failure().find("mismatched blocks (5) and output_indices (4) sizes from daemon"));
}

TEST_F(altered_replies, version_18_block_asks_for_a_newer_wallet)
{
  auto res = *real;
  res.blocks[3].block = with_version(res.blocks[3].block, 18);
  serve(res);
  const round r = next_round();
  ASSERT_TRUE(r.exception);
  EXPECT_TRUE(r.error);
  try
  {
    std::rethrow_exception(r.exception);
  }
  catch (const tools::error::incorrect_fork_version& e)
  {
    EXPECT_NE(std::string::npos,
              std::string(e.what()).find("Unexpected hard fork version v18 at height 3. Make sure your wallet is up to date"))
      << e.what();
  }

  // A version the daemon should not serve there.
  res = *real;
  res.blocks[2].block = with_version(res.blocks[2].block, 5);
  serve(res);
  EXPECT_NE(std::string::npos, text_of_exception(next_round().exception)
                                 .find("Unexpected hard fork version v5 at height 2. Make sure the node you are "
                                       "connected to is running the latest version"));

  // Allowed mismatches pass.
  chain_access::tolerate_mismatch(*w) = true;
  const round allowed = next_round();
  EXPECT_FALSE(allowed.exception);
  EXPECT_FALSE(allowed.error);
}

TEST_F(altered_replies, unparsable_block_sets_error_without_an_exception)
{
  auto res = *real;
  res.blocks[1].block = "not a block";
  // Never tested: the loop stops at the broken block.
  res.blocks[3].block = with_version(res.blocks[3].block, 18);
  serve(res);
  const round r = next_round();
  EXPECT_FALSE(r.exception);
  EXPECT_TRUE(r.error);
  EXPECT_TRUE(r.parsed[1].error);
  EXPECT_FALSE(r.parsed[0].o_indices.indices.empty());
  EXPECT_TRUE(r.parsed[2].o_indices.indices.empty());
  // The transactions are still parsed; "last" still computed.
  for (std::size_t i = 0; i < r.blocks.size(); ++i)
    EXPECT_EQ(r.blocks[i].txs.size(), r.parsed[i].txes.size());
  EXPECT_TRUE(r.last);
}

TEST_F(altered_replies, refusals_by_status_and_a_cut_reply)
{
  struct row
  {
    const char* status;
    const char* expected;
  };
  for (const row& c : std::vector<row>{{"BUSY", "daemon is busy"},
                                       {"PAYMENT REQUIRED", "payment required"},
                                       {"Failed", "failed to get blocks"}})
  {
    auto res = *real;
    res.status = c.status;
    serve(res);
    EXPECT_NE(std::string::npos, pull_failure().find(c.expected)) << c.status;
  }
  auto res = *real;
  res.status = "PAYMENT REQUIRED";
  serve(res);
  std::list<crypto::hash> history;
  w->get_short_chain_history(history);
  std::uint64_t start = 0, node_height = 0;
  std::vector<zazorededa::block_complete_entry> blocks;
  std::vector<blocks_request::block_output_indices> indices;
  EXPECT_THROW(w->pull_blocks(true, false, 0, start, history, blocks, indices, node_height),
               tools::error::payment_required);
  res.status = "BUSY";
  serve(res);
  EXPECT_THROW(w->pull_blocks(true, false, 0, start, history, blocks, indices, node_height), tools::error::daemon_busy);

  scripted_reply cut = raw(*real);
  cut.truncate_at = cut.raw_body->size() / 2;
  rig.script().set_path_reply("/getblocks.bin", cut);
  EXPECT_THROW(w->pull_blocks(true, false, 0, start, history, blocks, indices, node_height),
               tools::error::no_connection_to_daemon);
}

TEST_F(altered_replies, request_fields_follow_the_engine_state)
{
  auto res = *real;
  res.pool_info_extent = 2;
  res.daemon_time = 777;
  serve(res);
  std::list<crypto::hash> history;
  w->get_short_chain_history(history);
  std::uint64_t start = 0, node_height = 0;
  std::vector<zazorededa::block_complete_entry> blocks;
  std::vector<blocks_request::block_output_indices> indices;

  w->pull_blocks(true, false, 5, start, history, blocks, indices, node_height);
  EXPECT_EQ(777u, chain_access::pool_time(*w)) << "an answer with pool information moves the pool time";
  EXPECT_EQ(9u, blocks.size());
  EXPECT_EQ(9u, node_height);
  serve(*real);
  chain_access::pool_time(*w) = 12345;
  w->pull_blocks(false, true, 0, start, history, blocks, indices, node_height);
  EXPECT_EQ(12345u, chain_access::pool_time(*w)) << "no pool information, no move";
  chain_access::background_syncing(*w) = true;
  w->pull_blocks(true, true, 0, start, history, blocks, indices, node_height);
  chain_access::background_syncing(*w) = false;
  chain_access::refresh_type(*w) = vivero2::scan_without_coinbase;
  w->pull_blocks(false, true, 0, start, history, blocks, indices, node_height);

  std::vector<blocks_request::request> bodies;
  for (const auto& r : rig.server->requests())
  {
    if (r.target != "/getblocks.bin")
      continue;
    bodies.emplace_back();
    ASSERT_TRUE(orvik::serialization::load_t_from_binary(
      bodies.back(), orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size())));
  }
  ASSERT_EQ(4u, bodies.size());
  struct row
  {
    std::uint64_t requested_info, pool_info_since, start_height;
    bool no_miner_tx;
  };
  const std::vector<row> rows = {{1, 0, 5, false}, {0, 12345, 0, false}, {0, 0, 0, false}, {0, 12345, 0, true}};
  for (std::size_t i = 0; i < rows.size(); ++i)
  {
    const auto& b = bodies[i];
    EXPECT_EQ(rows[i].requested_info, b.requested_info) << "request " << i;
    EXPECT_EQ(rows[i].pool_info_since, b.pool_info_since) << "request " << i;
    EXPECT_EQ(rows[i].start_height, b.start_height) << "request " << i;
    EXPECT_TRUE(b.prune);
    EXPECT_EQ(rows[i].no_miner_tx, b.no_miner_tx) << "request " << i;
    EXPECT_EQ(0u, b.max_block_count);
    EXPECT_EQ(history, b.block_ids);
  }
}

TEST_F(altered_replies, history_carries_the_previous_batch_ids)
{
  serve(*real);
  std::list<crypto::hash> history;
  w->get_short_chain_history(history);
  ASSERT_EQ(1u, history.size());
  round first = next_round();
  ASSERT_FALSE(first.exception);

  // A previous batch of 2 puts 2 ids in front; one of 9 puts its last 3.
  for (std::size_t n : {std::size_t(2), std::size_t(9)})
  {
    std::list<crypto::hash> h = history;
    std::vector<zazorededa::block_complete_entry> prev(first.blocks.begin(), first.blocks.begin() + n);
    std::vector<vivero2::parsed_block> prev_parsed(first.parsed.begin(), first.parsed.begin() + n);
    round r;
    w->pull_and_parse_next_blocks(false, false, 0, r.start, h, prev, prev_parsed, r.blocks, r.parsed, r.last, r.error,
                                  r.exception);
    ASSERT_FALSE(r.exception);
    const std::size_t carried = std::min<std::size_t>(n, 3);
    ASSERT_EQ(1 + carried, h.size());
    auto it = h.begin();
    for (std::size_t k = 0; k < carried; ++k, ++it)
      EXPECT_EQ(prev_parsed[n - 1 - k].hash, *it);
    EXPECT_EQ(history.back(), h.back());
  }

  // A previous batch and its parsed form of different sizes.
  std::list<crypto::hash> h = history;
  round bad;
  w->pull_and_parse_next_blocks(false, false, 0, bad.start, h, first.blocks, {}, bad.blocks, bad.parsed, bad.last,
                                bad.error, bad.exception);
  EXPECT_TRUE(bad.error);
  EXPECT_NE(std::string::npos, text_of_exception(bad.exception).find("size mismatch"));

  // An empty batch is never the last one.
  auto empty = *real;
  empty.blocks.clear();
  empty.output_indices.clear();
  serve(empty);
  EXPECT_FALSE(next_round().last);
}

using hashes_request = zazorededa::COMMAND_RPC_GET_HASHES_FAST;

crypto::hash made_id(std::uint64_t n)
{
  crypto::hash h{};
  for (int i = 0; i < 8; ++i)
    h.data[i] = static_cast<char>((n >> (8 * i)) & 0xff);
  h.data[31] = 0x77;
  return h;
}

scripted_reply hashes_answer(std::uint64_t start, std::vector<crypto::hash> ids, const char* status = "OK")
{
  hashes_request::response res{};
  res.status = status;
  res.start_height = start;
  res.current_height = start + ids.size();
  res.m_block_ids = std::move(ids);
  return raw(res);
}

// Fast sync over scripted "/gethashes.bin" answers: what a real chain does not give.
struct scripted_hashes : ::testing::Test
{
  daemon_rig rig;
  std::unique_ptr<vivero2> w = engine_on("127.0.0.1:" + std::to_string(rig.server->port()));
  reorg_recorder events;
  void SetUp() override { w->callback(&events); }

  std::vector<hashes_request::request> requests() const
  {
    std::vector<hashes_request::request> out;
    for (const auto& r : rig.server->requests())
    {
      if (r.target != "/gethashes.bin")
        continue;
      out.emplace_back();
      EXPECT_TRUE(orvik::serialization::load_t_from_binary(
        out.back(), orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(r.body.data()), r.body.size())));
    }
    return out;
  }
  crypto::hash genesis() { return chain_access::chain(*w).stored_genesis(); }
};

TEST_F(scripted_hashes, checkpoint_shortcut_then_ids_from_the_checkpoint)
{
  log_test::capture log("wallet.vivero2:DEBUG");
  const crypto::hash cp = made_id(2000);
  ASSERT_TRUE(chain_access::checkpoints(*w).add_checkpoint(2000, hex_of(cp)));
  std::vector<crypto::hash> ids{cp};
  for (std::uint64_t h = 2001; h <= 3100; ++h)
    ids.push_back(made_id(h));
  rig.script().add_path_reply("/gethashes.bin", hashes_answer(2000, ids));
  rig.script().add_path_reply("/gethashes.bin", hashes_answer(3098, {ids[1098], ids[1099], ids[1100]}));

  std::list<crypto::hash> history;
  w->get_short_chain_history(history);
  std::uint64_t start = 0;
  w->fast_refresh(5000, start, history);

  const auto& chain = chain_access::chain(*w);
  EXPECT_EQ(2000u, chain.offset());
  EXPECT_EQ(3101u, chain.size());
  EXPECT_EQ(cp, chain[2000]);
  EXPECT_EQ(made_id(3100), chain[3100]);
  EXPECT_EQ(1100u, events.new_blocks.size());
  EXPECT_EQ(2001u, events.new_blocks.front());
  EXPECT_TRUE(log.has("Skipped block by height: 3072"));
  EXPECT_FALSE(log.has("Skipped block by height: 2048 ")) << "held, not appended";

  const auto sent = requests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ((std::list<crypto::hash>{cp, genesis()}), sent[0].block_ids);
  EXPECT_EQ(0u, sent[0].start_height);
  EXPECT_EQ((std::list<crypto::hash>{ids[1098], ids[1099], ids[1100], cp, genesis()}), sent[1].block_ids);
  EXPECT_EQ(sent[1].block_ids, history);
}

TEST_F(scripted_hashes, forced_sync_asks_from_the_genesis_block)
{
  ASSERT_TRUE(chain_access::checkpoints(*w).add_checkpoint(2000, hex_of(made_id(2000))));
  rig.script().add_path_reply("/gethashes.bin", hashes_answer(0, {genesis()}));
  std::list<crypto::hash> history;
  w->get_short_chain_history(history);
  std::uint64_t start = 0;
  w->fast_refresh(5000, start, history, true);
  EXPECT_EQ(1u, chain_access::chain(*w).size());
  const auto sent = requests();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ((std::list<crypto::hash>{genesis()}), sent[0].block_ids);
}

TEST_F(scripted_hashes, unhelpful_answers_end_the_sync_without_change)
{
  log_test::capture log("wallet.vivero2:DEBUG");
  std::uint64_t start = 0;
  // An id that differs from the held one.
  rig.script().set_path_reply("/gethashes.bin", hashes_answer(0, {made_id(0), made_id(1), made_id(2), made_id(3)}));
  std::list<crypto::hash> history;
  w->get_short_chain_history(history);
  w->fast_refresh(10, start, history);
  EXPECT_EQ(1u, chain_access::chain(*w).size());
  EXPECT_TRUE(events.new_blocks.empty());

  // Three ids or fewer.
  rig.script().set_path_reply("/gethashes.bin", hashes_answer(0, {genesis(), made_id(1), made_id(2)}));
  w->fast_refresh(10, start, history);
  EXPECT_EQ(1u, chain_access::chain(*w).size());

  // A start below the chain's offset.
  auto& chain = chain_access::chain(*w);
  for (std::uint64_t h = 1; h < 8; ++h)
    chain.push_back(made_id(h));
  chain.trim(5);
  rig.script().set_path_reply("/gethashes.bin",
                              hashes_answer(2, {made_id(2), made_id(3), made_id(4), made_id(5), made_id(6)}));
  std::list<crypto::hash> trimmed;
  w->get_short_chain_history(trimmed);
  w->fast_refresh(20, start, trimmed);
  EXPECT_EQ(8u, chain.size());
  EXPECT_TRUE(log.has("Blocks start before blockchain offset: 2 5"));

  // Refusals by status.
  rig.script().set_path_reply("/gethashes.bin", hashes_answer(0, {}, "BUSY"));
  EXPECT_THROW(w->fast_refresh(20, start, trimmed), tools::error::daemon_busy);
  rig.script().set_path_reply("/gethashes.bin", hashes_answer(0, {}, "Failed"));
  EXPECT_THROW(w->fast_refresh(20, start, trimmed), tools::error::get_hashes_error);
}

} // namespace
