#include "testnode/node_replies.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <tuple>

#include <boost/filesystem/operations.hpp>

#include "orvik/hex.h"
#include "orvik/span.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/tx_utils.h"
#include "zazorededa_core/node/zazorededa_core.h"

namespace testnode {

namespace ps = orvik::serialization;
using daemon_standin::scripted_reply;
using namespace zazorededa;

namespace {

// The node is local and unrestricted: it shows every pool transaction, relayed or not.
constexpr relay_category pool_view = relay_category::all;
// The daemon RPC version this node speaks (major 3, minor 16).
constexpr std::uint32_t node_rpc_version = (3u << 16) | 16u;
// Most block headers one range request may ask for.
constexpr std::uint64_t max_headers_per_request = 1000;


std::string hex_of_blob(const std::string& blob)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()),
                                                               blob.size()));
}

template <typename T> bool pod_from_hex(const std::string& text, T& out)
{
  return orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&out), sizeof(out)),
                                    text);
}

const char* nettype_text(network_type n)
{
  switch (n)
  {
  case MAINNET: return "mainnet";
  case TESTNET: return "testnet";
  case STAGENET: return "stagenet";
  case FAKECHAIN: return "fakechain";
  default: return "undefined";
  }
}

} // namespace

scripted_reply node_replies::rpc_error(std::int64_t code, std::string message)
{
  scripted_reply r;
  r.has_error = true;
  r.error_code = code;
  r.error_message = std::move(message);
  return r;
}

scripted_reply node_replies::status_only(const std::string& status)
{
  scripted_reply r;
  r.tree.m_entry_map["status"] = status;
  return r;
}

node_replies::node_replies(core& node, node_facts facts)
  : m_core(node), m_chain(node.get_blockchain_manager()), m_pool(node.get_pool()), m_facts(std::move(facts))
{
  register_chain_paths();
}

boost::optional<scripted_reply> node_replies::answer(const std::string& path, const std::string& method,
                                                     ps::portable_storage& call, bool parsed)
{
  const handler* h = nullptr;
  ps::portable_storage::hsection params = nullptr;
  if (!method.empty())
  {
    const auto it = m_methods.find(method);
    if (it == m_methods.end())
      return boost::none;
    h = &it->second;
    params = call.open_section("params", nullptr, false);
    if (!params)
      params = call.open_section("params", nullptr, true);
  }
  else
  {
    const auto it = m_paths.find(path);
    if (it == m_paths.end())
      return boost::none;
    h = &it->second;
    if (!parsed)
      return status_only("Failed to parse request");
  }
  try
  {
    return (*h)(call, params);
  }
  catch (const std::exception& e)
  {
    // A chain read that fails is the node's error, not the client's.
    if (!method.empty())
      return rpc_error(-1, std::string("Internal error: ") + e.what());
    return status_only(std::string("Failed: ") + e.what());
  }
}

// ---- daemon information ----
// The node's top, sizes and kind, read under the pool and chain locks.
scripted_reply node_replies::reply_get_info(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_INFO::request req;
  if (!read_request(req, call, params))
    return status_only("Failed to parse request");
  COMMAND_RPC_GET_INFO::response res;
  BlockchainDB& db = m_chain.get_db();
  // One view of the top: height, id, difficulties and pool size of the same chain. The
  // pool's lock comes first, as everywhere on the chain side.
  std::lock_guard<tx_memory_pool> pool_lock(m_pool);
  std::lock_guard<Blockchain> chain_lock(m_chain);
  std::uint64_t top_height = 0;
  const crypto::hash top = m_chain.get_tail_id(top_height);
  res.height = top_height + 1;
  res.target_height = res.height;
  const difficulty_type next = m_chain.get_difficulty_for_next_block();
  res.difficulty = difficulty_low(next);
  res.wide_difficulty = hex(next);
  res.difficulty_top64 = difficulty_high(next);
  res.target = m_chain.get_difficulty_target();
  // Miner transactions are not counted, one per block.
  res.tx_count = m_chain.get_total_transactions() - res.height;
  res.tx_pool_size = m_pool.get_transactions_count(true);
  res.alt_blocks_count = m_chain.get_alternative_blocks_count();
  res.mainnet = m_facts.nettype == MAINNET;
  res.testnet = m_facts.nettype == TESTNET;
  res.stagenet = m_facts.nettype == STAGENET;
  res.nettype = nettype_text(m_facts.nettype);
  res.top_block_hash = orvik::to_hex::bytes_of(top);
  const difficulty_type work = db.get_block_cumulative_difficulty(top_height);
  res.cumulative_difficulty = difficulty_low(work);
  res.wide_cumulative_difficulty = hex(work);
  res.cumulative_difficulty_top64 = difficulty_high(work);
  res.block_size_limit = res.block_weight_limit = m_chain.get_current_cumulative_block_weight_limit();
  res.block_size_median = res.block_weight_median = m_chain.get_current_cumulative_block_weight_median();
  res.adjusted_time = m_chain.get_adjusted_time(res.height);
  res.start_time = m_facts.start_time;
  boost::system::error_code ec;
  const auto space = boost::filesystem::space(m_facts.data_dir, ec);
  res.free_space = ec ? std::numeric_limits<std::uint64_t>::max() : space.available;
  res.offline = true;
  res.database_size = db.get_database_size();
  res.version = m_facts.version_text;
  res.synchronized = true;
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// The RPC version, the height and the hard fork table.
scripted_reply node_replies::reply_get_version(ps::portable_storage&, ps::portable_storage::hsection)
{
  COMMAND_RPC_GET_VERSION::response res;
  res.version = node_rpc_version;
  res.release = false;
  res.current_height = m_chain.get_current_blockchain_height();
  res.target_height = res.current_height;
  for (const auto& f : m_facts.hard_forks)
    res.hard_forks.push_back({f.first, f.second});
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// The voting state of the asked version (the current one for 0).
scripted_reply node_replies::reply_hard_fork_info(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_HARD_FORK_INFO::request req;
  if (!read_request(req, call, params))
    return rpc_error(-32602, "Invalid params");
  COMMAND_RPC_HARD_FORK_INFO::response res;
  HardFork* hf = m_chain.get_hard_fork();
  const std::uint8_t version = req.version > 0 ? req.version : hf->get_current_version();
  res.version = hf->get_current_version();
  res.enabled = m_chain.get_hard_fork_voting_info(version, res.window, res.votes, res.threshold,
                                                  res.earliest_height, res.voting);
  res.state = static_cast<std::uint32_t>(m_chain.get_hard_fork_state());
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// ---- block download ----
// Blocks after the caller's known ids with their transactions and output indices, and the pool.
scripted_reply node_replies::reply_getblocks_bin(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_BLOCKS_FAST::request req;
  if (!read_request(req, call, params))
    return status_only("Failed to parse request");
  COMMAND_RPC_GET_BLOCKS_FAST::response res;
  res.daemon_time = m_chain.get_clock().wall_seconds();
  if (req.requested_info != COMMAND_RPC_GET_BLOCKS_FAST::pool_only)
  {
    std::vector<BlockchainDB::block_entry> blocks;
    const std::size_t max_blocks =
      req.max_block_count > 0 ? std::size_t(std::min<std::uint64_t>(req.max_block_count, 1000)) : 1000;
    if (!m_chain.find_blockchain_supplement(req.start_height, req.block_ids, blocks, res.current_height,
                                            res.start_height, req.prune, true, max_blocks, 10000))
      return status_only("Failed");
    BlockchainDB& db = m_chain.get_db();
    for (const auto& entry : blocks)
    {
      block_complete_entry out;
      out.pruned = req.prune;
      out.block = entry.first.first;
      block b;
      if (!parse_and_validate_block_from_blob(out.block, b))
        return status_only("Failed");
      const std::uint64_t height = get_block_height(b);
      out.block_weight = db.get_block_weight(height);
      COMMAND_RPC_GET_BLOCKS_FAST::block_output_indices indices;
      // The miner transaction's list always comes first, so a reader can pair list k + 1
      // with transaction k; "no_miner_tx" only leaves it empty.
      COMMAND_RPC_GET_BLOCKS_FAST::tx_output_indices miner;
      if (!req.no_miner_tx && !m_chain.get_tx_outputs_gindexs(get_transaction_hash(b.miner_tx), miner.indices))
        return status_only("Failed");
      indices.indices.push_back(std::move(miner));
      for (const auto& tx : entry.second)
      {
        crypto::hash prunable{};
        if (req.prune)
          db.get_prunable_tx_hash(tx.first, prunable);
        out.txs.emplace_back(tx.second, prunable);
        COMMAND_RPC_GET_BLOCKS_FAST::tx_output_indices one;
        if (!m_chain.get_tx_outputs_gindexs(tx.first, one.indices))
          return status_only("Failed");
        indices.indices.push_back(std::move(one));
      }
      res.blocks.push_back(std::move(out));
      res.output_indices.push_back(std::move(indices));
    }
  }
  else
    res.current_height = m_chain.get_current_blockchain_height();
  if (req.requested_info != COMMAND_RPC_GET_BLOCKS_FAST::blocks_only)
  {
    // The whole pool each time: the node keeps no per-client history.
    res.pool_info_extent = COMMAND_RPC_GET_BLOCKS_FAST::pool_extent_full;
    std::vector<crypto::hash> ids;
    m_pool.get_transaction_hashes(ids, true);
    for (const auto& id : ids)
    {
      COMMAND_RPC_GET_BLOCKS_FAST::pool_tx_info info;
      if (!m_pool.get_transaction(id, info.tx_blob, pool_view))
        continue;
      info.tx_hash = id;
      txpool_tx_meta_t meta;
      if (m_chain.get_txpool_tx_meta(id, meta))
        info.double_spend_seen = meta.double_spend_seen;
      res.added_pool_txs.push_back(std::move(info));
    }
  }
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// Block ids after the caller's known ids.
scripted_reply node_replies::reply_gethashes_bin(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_HASHES_FAST::request req;
  if (!read_request(req, call, params))
    return status_only("Failed to parse request");
  COMMAND_RPC_GET_HASHES_FAST::response res;
  if (!m_chain.find_blockchain_supplement(req.block_ids, res.m_block_ids, nullptr, res.start_height,
                                          res.current_height, false))
    return status_only("Failed");
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// The blocks at the asked heights with their transactions.
scripted_reply node_replies::reply_getblocks_by_height_bin(ps::portable_storage& call,
                                                           ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::request req;
  if (!read_request(req, call, params))
    return status_only("Failed to parse request");
  COMMAND_RPC_GET_BLOCKS_BY_HEIGHT::response res;
  const std::uint64_t chain_height = m_chain.get_current_blockchain_height();
  for (const std::uint64_t height : req.heights)
  {
    if (height >= chain_height)
      return status_only("Requested block height " + std::to_string(height) + " is past the top of the chain");
    std::vector<std::pair<blobdata, block>> found;
    std::vector<blobdata> blobs;
    if (!m_core.get_blocks(height, 1, found, blobs) || found.size() != 1)
      return status_only("Failed");
    block_complete_entry out;
    out.block = std::move(found.front().first);
    for (auto& blob : blobs)
      out.txs.emplace_back(std::move(blob), crypto::hash{});
    res.blocks.push_back(std::move(out));
  }
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// ---- transactions and key images ----
// Each asked transaction from the chain or the pool, as blob, JSON or both.
scripted_reply node_replies::reply_gettransactions(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_TRANSACTIONS::request req;
  if (!read_request(req, call, params))
    return status_only("Failed to parse request");
  COMMAND_RPC_GET_TRANSACTIONS::response res;
  std::vector<crypto::hash> ids;
  for (const auto& text : req.txs_hashes)
  {
    crypto::hash id;
    if (!pod_from_hex(text, id))
      return status_only("Failed to parse hex representation of transaction hash");
    ids.push_back(id);
  }
  BlockchainDB& db = m_chain.get_db();
  const std::uint64_t chain_height = m_chain.get_current_blockchain_height();
  const bool pruned = req.prune || req.split;
  for (std::size_t i = 0; i < ids.size(); ++i)
  {
    COMMAND_RPC_GET_TRANSACTIONS::entry e;
    e.tx_hash = req.txs_hashes[i];
    std::vector<tx_blob_entry> found;
    std::vector<std::tuple<crypto::hash, blobdata, crypto::hash, blobdata>> parts;
    std::vector<crypto::hash> missed;
    if (!(req.split ? m_core.get_split_transactions_blobs({ids[i]}, parts, missed)
                    : m_chain.get_transactions_blobs({ids[i]}, found, missed, pruned)))
      return status_only("Failed");
    if (!found.empty() || !parts.empty())
    {
      if (req.split)
      {
        e.pruned_as_hex = hex_of_blob(std::get<1>(parts.front()));
        e.prunable_hash = orvik::to_hex::bytes_of(std::get<2>(parts.front()));
        if (!std::get<3>(parts.front()).empty())
          e.prunable_as_hex = hex_of_blob(std::get<3>(parts.front()));
      }
      else if (pruned)
      {
        e.pruned_as_hex = hex_of_blob(found.front().blob);
        e.prunable_hash = orvik::to_hex::bytes_of(found.front().prunable_hash);
      }
      else
        e.as_hex = hex_of_blob(found.front().blob);
      e.block_height = db.get_tx_block_height(ids[i]);
      e.confirmations = chain_height - e.block_height;
      e.block_timestamp = db.get_block_timestamp(e.block_height);
      if (!m_chain.get_tx_outputs_gindexs(ids[i], e.output_indices))
        return status_only("Failed");
      if (!pruned)
        res.txs_as_hex.push_back(e.as_hex);
      res.txs.push_back(std::move(e));
      continue;
    }
    blobdata blob;
    if (!m_pool.get_transaction(ids[i], blob, pool_view))
    {
      res.missed_tx.push_back(req.txs_hashes[i]);
      continue;
    }
    e.in_pool = true;
    e.as_hex = hex_of_blob(blob);
    txpool_tx_meta_t meta;
    if (m_chain.get_txpool_tx_meta(ids[i], meta))
    {
      e.received_timestamp = meta.receive_time;
      e.relayed = meta.relayed != 0;
      e.double_spend_seen = meta.double_spend_seen;
    }
    e.block_height = std::numeric_limits<std::uint64_t>::max();
    res.txs_as_hex.push_back(e.as_hex);
    res.txs.push_back(std::move(e));
  }
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// Each key image's state.
scripted_reply node_replies::reply_is_key_image_spent(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::request req;
  if (!read_request(req, call, params))
    return status_only("Failed to parse request");
  std::vector<crypto::key_image> images;
  for (const auto& text : req.key_images)
  {
    crypto::key_image ki;
    if (!pod_from_hex(text, ki))
      return status_only("Failed to parse hex representation of key image");
    images.push_back(ki);
  }
  std::vector<bool> in_pool;
  m_pool.check_for_key_images(images, in_pool);
  COMMAND_RPC_IS_KEY_IMAGE_SPENT::response res;
  // 0 unspent, 1 spent in the chain, 2 spent by a pool transaction.
  for (std::size_t i = 0; i < images.size(); ++i)
    res.spent_status.push_back(m_chain.have_tx_keyimg_as_spent(images[i]) ? 1
                               : (i < in_pool.size() && in_pool[i])    ? 2
                                                                       : 0);
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// The ids of every pool transaction.
scripted_reply node_replies::reply_get_transaction_pool_hashes_bin(ps::portable_storage&,
                                                                   ps::portable_storage::hsection)
{
  COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN::response res;
  m_pool.get_transaction_hashes(res.tx_hashes, true);
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// Weight, fee and arrival of every pool transaction.
scripted_reply node_replies::reply_get_txpool_backlog(ps::portable_storage&, ps::portable_storage::hsection)
{
  COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG::response res;
  std::vector<tx_backlog_entry> backlog;
  m_pool.get_transaction_backlog(backlog, true);
  for (const auto& b : backlog)
    res.backlog.push_back({b.weight, b.fee, b.time_in_pool});
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// ---- output selection ----
// The asked outputs' keys, masks and unlock state.
scripted_reply node_replies::reply_get_outs_bin(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_OUTPUTS_BIN::request req;
  if (!read_request(req, call, params))
    return status_only("Failed to parse request");
  COMMAND_RPC_GET_OUTPUTS_BIN::response res;
  if (!m_chain.get_outs(req, res))
    return status_only("Failed");
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// Per-height output counts of each asked amount, plain or cumulative.
scripted_reply node_replies::reply_output_distribution(ps::portable_storage& call,
                                                       ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request req;
  if (!read_request(req, call, params))
    return params ? rpc_error(-32602, "Invalid params") : status_only("Failed to parse request");
  COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response res;
  // No "to_height" (it travels only when not 0) asks for the counts up to the top block;
  // passed on as 0 the chain would stop at height 0 and answer a single entry.
  const std::uint64_t to_height = req.to_height ? req.to_height : m_chain.get_current_blockchain_height() - 1;
  for (const std::uint64_t amount : req.amounts)
  {
    COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::distribution d;
    d.amount = amount;
    d.binary = req.binary;
    d.compress = req.compress;
    if (!m_chain.get_output_distribution(amount, req.from_height, to_height, d.data.start_height,
                                         d.data.distribution, d.data.base))
      return params ? rpc_error(-1, "Failed to get output distribution") : status_only("Failed to get output distribution");
    // The chain counts cumulatively; a plain answer gives each height's own count.
    std::vector<std::uint64_t>& counts = d.data.distribution;
    if (!req.cumulative)
    {
      for (std::size_t i = counts.size(); i-- > 1;)
        counts[i] -= counts[i - 1];
      if (!counts.empty())
        counts[0] -= d.data.base;
    }
    res.distributions.push_back(std::move(d));
  }
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// Output counts per asked amount.
scripted_reply node_replies::reply_get_output_histogram(ps::portable_storage& call,
                                                        ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_OUTPUT_HISTOGRAM::request req;
  if (!read_request(req, call, params))
    return rpc_error(-32602, "Invalid params");
  COMMAND_RPC_GET_OUTPUT_HISTOGRAM::response res;
  const auto histogram = m_chain.get_output_histogram(req.amounts, req.unlocked, req.recent_cutoff, req.min_count);
  for (const auto& entry : histogram)
  {
    const std::uint64_t total = std::get<0>(entry.second);
    if (total < req.min_count || (req.max_count > 0 && total > req.max_count))
      continue;
    COMMAND_RPC_GET_OUTPUT_HISTOGRAM::entry e;
    e.amount = entry.first;
    e.total_instances = total;
    e.unlocked_instances = std::get<1>(entry.second);
    e.recent_instances = std::get<2>(entry.second);
    res.histogram.push_back(e);
  }
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// ---- block headers ----
// The header record of the block at a height of the chain.
block_header_response node_replies::header_at(std::uint64_t height, bool fill_pow_hash)
{
  BlockchainDB& db = m_chain.get_db();
  const block b = db.get_block_from_height(height);
  block_header_response h;
  h.major_version = b.major_version;
  h.minor_version = b.minor_version;
  h.timestamp = b.timestamp;
  h.prev_hash = orvik::to_hex::bytes_of(b.prev_id);
  h.nonce = b.nonce;
  h.orphan_status = false;
  h.height = height;
  h.depth = m_chain.get_current_blockchain_height() - height - 1;
  h.hash = orvik::to_hex::bytes_of(get_block_hash(b));
  const difficulty_type d = db.get_block_difficulty(height);
  h.difficulty = difficulty_low(d);
  h.wide_difficulty = hex(d);
  h.difficulty_top64 = difficulty_high(d);
  const difficulty_type work = db.get_block_cumulative_difficulty(height);
  h.cumulative_difficulty = difficulty_low(work);
  h.wide_cumulative_difficulty = hex(work);
  h.cumulative_difficulty_top64 = difficulty_high(work);
  h.reward = get_outs_money_amount(b.miner_tx);
  h.block_size = h.block_weight = db.get_block_weight(height);
  h.num_txes = b.tx_hashes.size();
  if (fill_pow_hash)
    h.pow_hash = orvik::to_hex::bytes_of(get_block_longhash(&m_chain, b, height, nullptr, 0));
  h.long_term_weight = db.get_block_long_term_weight(height);
  h.miner_tx_hash = orvik::to_hex::bytes_of(get_transaction_hash(b.miner_tx));
  return h;
}

// The header of one block; an error past the top.
scripted_reply node_replies::reply_getblockheaderbyheight(ps::portable_storage& call,
                                                          ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::request req;
  if (!read_request(req, call, params))
    return rpc_error(-32602, "Invalid params");
  const std::uint64_t chain_height = m_chain.get_current_blockchain_height();
  if (req.height >= chain_height)
    return rpc_error(-2, "Requested block height: " + std::to_string(req.height) +
                           " greater than current top block height: " + std::to_string(chain_height - 1));
  COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::response res;
  res.block_header = header_at(req.height, req.fill_pow_hash);
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// The headers of a bounded height range; an error for a bad or too long range.
scripted_reply node_replies::reply_getblockheadersrange(ps::portable_storage& call,
                                                        ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::request req;
  if (!read_request(req, call, params))
    return rpc_error(-32602, "Invalid params");
  const std::uint64_t chain_height = m_chain.get_current_blockchain_height();
  if (req.start_height >= chain_height || req.end_height >= chain_height || req.start_height > req.end_height)
    return rpc_error(-2, "Invalid start/end heights.");
  if (req.end_height - req.start_height >= max_headers_per_request)
    return rpc_error(-2, "Too many block headers requested.");
  COMMAND_RPC_GET_BLOCK_HEADERS_RANGE::response res;
  for (std::uint64_t h = req.start_height; h <= req.end_height; ++h)
    res.headers.push_back(header_at(h, req.fill_pow_hash));
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// ---- fees, chain store, access, public nodes ----
// The base fee and the scaled fee levels.
scripted_reply node_replies::reply_get_fee_estimate(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::request req;
  if (!read_request(req, call, params))
    return rpc_error(-32602, "Invalid params");
  COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response res;
  res.fee = m_chain.get_dynamic_base_fee_estimate(req.grace_blocks);
  res.quantization_mask = 1;
  try
  {
    m_chain.get_dynamic_base_fee_estimate_2021_scaling(req.grace_blocks, res.fees);
  }
  catch (const std::runtime_error& e)
  {
    return rpc_error(-1, e.what());
  }
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// Flushes the chain store.
scripted_reply node_replies::reply_save_bc(ps::portable_storage&, ps::portable_storage::hsection)
{
  return status_only(m_chain.store_blockchain() ? CORE_RPC_STATUS_OK : "Error while storing blockchain");
}

// A free node: no payment, no difficulty, nothing to hash.
// The height and top id; nothing to pay.
scripted_reply node_replies::reply_rpc_access_info(ps::portable_storage&, ps::portable_storage::hsection)
{
  COMMAND_RPC_ACCESS_INFO::response res;
  res.height = m_chain.get_current_blockchain_height();
  res.top_hash = orvik::to_hex::bytes_of(m_chain.get_tail_id());
  res.diff = 0;
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

// An empty list: the node knows no peers.
scripted_reply node_replies::reply_get_public_nodes(ps::portable_storage&, ps::portable_storage::hsection)
{
  COMMAND_RPC_GET_PUBLIC_NODES::response res;
  res.status = CORE_RPC_STATUS_OK;
  return reply_of(res);
}

void node_replies::register_chain_paths()
{
  // Each reply by its path, its JSON-RPC method or both.
  struct served
  {
    const char* path;
    const char* method;
    chain_reply node_replies::*reply;
  };
  static const served table[] = {
    {"/get_info", "get_info", &node_replies::reply_get_info},
    {nullptr, "get_version", &node_replies::reply_get_version},
    {nullptr, "hard_fork_info", &node_replies::reply_hard_fork_info},
    {"/getblocks.bin", nullptr, &node_replies::reply_getblocks_bin},
    {"/gethashes.bin", nullptr, &node_replies::reply_gethashes_bin},
    {"/getblocks_by_height.bin", nullptr, &node_replies::reply_getblocks_by_height_bin},
    {"/gettransactions", nullptr, &node_replies::reply_gettransactions},
    {"/is_key_image_spent", nullptr, &node_replies::reply_is_key_image_spent},
    {"/get_transaction_pool_hashes.bin", nullptr, &node_replies::reply_get_transaction_pool_hashes_bin},
    {nullptr, "get_txpool_backlog", &node_replies::reply_get_txpool_backlog},
    {"/get_outs.bin", nullptr, &node_replies::reply_get_outs_bin},
    {"/get_output_distribution.bin", "get_output_distribution", &node_replies::reply_output_distribution},
    {nullptr, "get_output_histogram", &node_replies::reply_get_output_histogram},
    {nullptr, "getblockheaderbyheight", &node_replies::reply_getblockheaderbyheight},
    {nullptr, "getblockheadersrange", &node_replies::reply_getblockheadersrange},
    {nullptr, "get_fee_estimate", &node_replies::reply_get_fee_estimate},
    {"/save_bc", nullptr, &node_replies::reply_save_bc},
    {nullptr, "rpc_access_info", &node_replies::reply_rpc_access_info},
    {"/get_public_nodes", nullptr, &node_replies::reply_get_public_nodes},
  };
  for (const served& s : table)
  {
    const auto reply = s.reply;
    const handler h = [this, reply](ps::portable_storage& call, ps::portable_storage::hsection params) {
      return (this->*reply)(call, params);
    };
    if (s.path)
      m_paths[s.path] = h;
    if (s.method)
      m_methods[s.method] = h;
  }
}

} // namespace testnode
