#include "testnode/node_core_paths.h"

#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/span.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "testnode/test_method_records.h"
#include "zazorededa_basic/difficulty.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_utils.h"
#include "zazorededa_core/node/zazorededa_core.h"

#define NODE_CAT "testnode"

namespace testnode {

namespace ps = orvik::serialization;
using daemon_standin::scripted_reply;
using namespace zazorededa;

namespace {


template <typename T> bool pod_from_hex(const std::string& text, T& out)
{
  return orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&out), sizeof(out)),
                                    text);
}

} // namespace

bool loopback_protocol::relay_transactions(NOTIFY_NEW_TRANSACTIONS::request& arg, const boost::uuids::uuid&,
                                           orvik::net_utils::zone, relay_method)
{
  if (m_core == nullptr)
    return false;
  m_core->on_transactions_relayed(orvik::to_span(arg.txs), relay_method::broadcast);
  return true;
}

node_core_paths::node_core_paths(core& c, i_zazorededa_protocol& protocol, node_replies& replies)
  : m_core(c), m_protocol(protocol)
{
  replies.add_path("/sendrawtransaction", [this](ps::portable_storage& call, ps::portable_storage::hsection params) {
    return send_raw_tx(call, params);
  });
  replies.add_path("/start_mining", [this](ps::portable_storage& call, ps::portable_storage::hsection params) {
    return start_mining(call, params);
  });
  replies.add_path("/stop_mining", [this](ps::portable_storage&, ps::portable_storage::hsection) {
    COMMAND_RPC_STOP_MINING::response res;
    res.status = m_core.get_miner().stop() ? CORE_RPC_STATUS_OK : "Failed, mining not stopped";
    return node_replies::reply_of(res);
  });
  replies.add_path("/mining_status",
                   [this](ps::portable_storage&, ps::portable_storage::hsection) { return mining_status(); });
  replies.add_method("testnode_mine_blocks", [this](ps::portable_storage& call, ps::portable_storage::hsection params) {
    return mine_blocks(call, params);
  });
  replies.add_method("testnode_pop_blocks", [this](ps::portable_storage& call, ps::portable_storage::hsection params) {
    return pop_blocks(call, params);
  });
  replies.add_method("testnode_flush_pool", [this](ps::portable_storage& call, ps::portable_storage::hsection params) {
    return flush_pool(call, params);
  });
}

scripted_reply node_core_paths::send_raw_tx(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_SEND_RAW_TX::request req;
  if (!node_replies::read_request(req, call, params))
    return node_replies::status_only("Failed to parse request");
  COMMAND_RPC_SEND_RAW_TX::response res;
  blobdata blob;
  if (!orvik::from_hex::to_string(blob, req.tx_as_hex))
  {
    res.status = "Failed";
    res.reason = "Failed to parse hex representation of transaction";
    return node_replies::reply_of(res);
  }

  tx_verification_context tvc{};
  const relay_method method = req.do_not_relay ? relay_method::not_relayed : relay_method::local;
  const bool handled = m_core.handle_incoming_tx(blob, tvc, method, false);
  res.low_mixin = tvc.m_bad_ring_size;
  res.double_spend = tvc.m_double_spend;
  res.invalid_input = tvc.m_invalid_input;
  res.invalid_output = tvc.m_invalid_output;
  res.too_big = tvc.m_too_big;
  res.overspend = tvc.m_overspend;
  res.fee_too_low = tvc.m_fee_too_low;
  res.too_few_outputs = tvc.m_too_few_outputs;
  res.tx_extra_too_big = tvc.m_tx_extra_too_big;
  res.nonzero_unlock_time = tvc.m_nonzero_unlock_time;
  if (!handled || tvc.m_verification_failed)
  {
    res.status = "Failed";
    return node_replies::reply_of(res);
  }

  if (req.do_not_relay || tvc.m_relay_method == relay_method::not_relayed)
  {
    res.not_relayed = true;
  }
  else
  {
    NOTIFY_NEW_TRANSACTIONS::request relay;
    relay.txs.push_back(std::move(blob));
    if (!m_protocol.relay_transactions(relay, boost::uuids::uuid{}, orvik::net_utils::zone::public_,
                                       relay_method::local))
      res.not_relayed = true;
  }
  res.status = CORE_RPC_STATUS_OK;
  return node_replies::reply_of(res);
}

scripted_reply node_core_paths::start_mining(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  COMMAND_RPC_START_MINING::request req;
  if (!node_replies::read_request(req, call, params))
    return node_replies::status_only("Failed to parse request");
  COMMAND_RPC_START_MINING::response res;
  address_parse_info info;
  if (!get_account_address_from_str(info, m_core.get_nettype(), req.miner_address))
  {
    res.status = "Failed, wrong address";
    return node_replies::reply_of(res);
  }
  if (info.is_subaddress)
  {
    res.status = "Mining to subaddress isn't supported yet";
    return node_replies::reply_of(res);
  }
  if (!m_core.get_miner().start(info.address, static_cast<std::size_t>(req.threads_count), req.do_background_mining,
                                req.ignore_battery))
  {
    res.status = "Failed, mining not started";
    return node_replies::reply_of(res);
  }
  res.status = CORE_RPC_STATUS_OK;
  return node_replies::reply_of(res);
}

scripted_reply node_core_paths::mining_status()
{
  COMMAND_RPC_MINING_STATUS::response res;
  const miner& m = m_core.get_miner();
  res.active = m.is_mining();
  res.is_background_mining_enabled = m.get_is_background_mining_enabled();
  res.bg_idle_threshold = m.get_idle_threshold();
  res.bg_min_idle_seconds = static_cast<std::uint8_t>(m.get_min_idle_seconds());
  res.bg_ignore_battery = m.get_ignore_battery();
  res.bg_target = m.get_mining_target();
  Blockchain& chain = m_core.get_blockchain_manager();
  res.block_target = static_cast<std::uint32_t>(chain.get_difficulty_target());
  if (res.active)
  {
    res.speed = m.get_speed();
    res.threads_count = m.get_threads_count();
    res.address = get_account_address_as_str(m_core.get_nettype(), false, m.get_mining_address());
  }
  const difficulty_type next = chain.get_difficulty_for_next_block();
  res.difficulty = difficulty_low(next);
  res.wide_difficulty = hex(next);
  res.difficulty_top64 = difficulty_high(next);
  res.status = CORE_RPC_STATUS_OK;
  return node_replies::reply_of(res);
}

scripted_reply node_core_paths::mine_blocks(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  mine_blocks_request req;
  if (!node_replies::read_request(req, call, params))
    return node_replies::rpc_error(-32602, "Invalid params");
  address_parse_info info;
  if (!get_account_address_from_str(info, m_core.get_nettype(), req.address) || info.is_subaddress)
    return node_replies::rpc_error(-5, "Failed to parse wallet address");
  crypto::hash parent{};
  const bool on_parent = !req.prev_block.empty();
  if (on_parent && !pod_from_hex(req.prev_block, parent))
    return node_replies::rpc_error(-6, "Failed to parse prev_block");

  tools::checked_lock_guard<std::mutex> lock(m_chain_change_lock);
  Blockchain& chain = m_core.get_blockchain_manager();
  std::uint64_t old_top_height = 0;
  const crypto::hash old_top = chain.get_tail_id(old_top_height);

  mine_blocks_response res;
  const get_block_hash_t pow = [&chain](const block& b, std::uint64_t height, const crypto::hash* seed_hash,
                                        unsigned int threads, crypto::hash& hash) {
    return get_block_longhash(&chain, b, hash, height, seed_hash, static_cast<int>(threads));
  };
  for (std::uint64_t i = 0; i < req.count; ++i)
  {
    block b;
    difficulty_type difficulty = 0;
    std::uint64_t height = 0, expected_reward = 0, seed_height = 0;
    crypto::hash seed_hash{};
    const bool have_parent = on_parent || i > 0;
    if (!m_core.get_block_template(b, have_parent ? &parent : nullptr, info.address, difficulty, height,
                                   expected_reward, blobdata(), seed_height, seed_hash))
      return node_replies::rpc_error(-9, "Failed to create block template");
    if (!miner::find_nonce_for_given_block(pow, b, difficulty, height, &seed_hash))
      return node_replies::rpc_error(-10, "No nonce meets the difficulty");
    block_verification_context bvc;
    if (!m_core.handle_block_found(b, bvc) || bvc.m_verification_failed)
      return node_replies::rpc_error(-7, "Block not accepted");
    parent = get_block_hash(b);
    res.blocks.push_back(orvik::to_hex::bytes_of(parent));
  }

  std::uint64_t top_height = 0;
  chain.get_tail_id(top_height);
  res.height = top_height + 1;
  // The old top left the main chain exactly when a heavier branch replaced it.
  res.reorganized = top_height < old_top_height || chain.get_block_id_by_height(old_top_height) != old_top;
  res.status = CORE_RPC_STATUS_OK;
  return node_replies::reply_of(res);
}

scripted_reply node_core_paths::pop_blocks(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  pop_blocks_request req;
  if (!node_replies::read_request(req, call, params))
    return node_replies::rpc_error(-32602, "Invalid params");
  tools::checked_lock_guard<std::mutex> lock(m_chain_change_lock);
  Blockchain& chain = m_core.get_blockchain_manager();
  const std::uint64_t before = chain.get_current_blockchain_height();
  chain.pop_blocks(req.count);
  pop_blocks_response res;
  res.height = chain.get_current_blockchain_height();
  res.popped = before > res.height ? before - res.height : 0;
  // The manager logs a failed pop and keeps the chain as it was; the caller learns it here.
  res.status = res.popped == req.count ? CORE_RPC_STATUS_OK : "Failed";
  return node_replies::reply_of(res);
}

scripted_reply node_core_paths::flush_pool(ps::portable_storage& call, ps::portable_storage::hsection params)
{
  flush_pool_request req;
  if (!node_replies::read_request(req, call, params))
    return node_replies::rpc_error(-32602, "Invalid params");
  std::vector<crypto::hash> ids;
  for (const auto& text : req.txids)
  {
    crypto::hash id{};
    if (!pod_from_hex(text, id))
      return node_replies::rpc_error(-32602, "Invalid transaction id");
    ids.push_back(id);
  }
  flush_pool_response res;
  res.status = m_core.get_blockchain_manager().flush_txes_from_pool(ids) ? CORE_RPC_STATUS_OK : "Failed";
  return node_replies::reply_of(res);
}

} // namespace testnode
