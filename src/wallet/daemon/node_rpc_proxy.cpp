#include "wallet/daemon/node_rpc_proxy.h"

#include <algorithm>
#include <cstring>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/net/http_client.h"
#include "orvik/span.h"

namespace tools
{
namespace
{
constexpr const char proxy_log[] = "net.http";
// The cost check logs in the category of this module's header templates.
constexpr const char cost_log[] = "serialization";
constexpr std::size_t batch_of_transactions = 100;
// A hashing blob must reach past the nonce at bytes 39 to 42.
constexpr std::size_t min_hashing_blob = 43;

// Only replies of paid calls carry a balance.
void book_call(rpc_payment_state_t& state, const zazorededa::rpc_access_response_base& res, std::uint64_t pre,
               const char* name, double credits)
{
  check_rpc_cost(state, name, res.credits, pre, credits, cost_log);
}
void book_call(rpc_payment_state_t&, const zazorededa::rpc_status_response_base&, std::uint64_t, const char*, double)
{
}

bool decode_hash(crypto::hash& out, const std::string& text)
{
  if (text.empty())
  {
    std::memset(out.data, 0, sizeof(out.data));
    return true;
  }
  return orvik::from_hex::to_buffer(orvik::as_mut_byte_span(out), text);
}
} // namespace

void NodeRPCProxy::daemon_lock_ref::lock()
{
  m_mutex.lock();
}

void NodeRPCProxy::daemon_lock_ref::unlock()
{
  m_mutex.unlock();
}

NodeRPCProxy::NodeRPCProxy(orvik::net_utils::http::abstract_http_client& http_client,
                           rpc_payment_state_t& rpc_payment_state, daemon_link_mutex& mutex)
  : m_credit_state(rpc_payment_state), m_daemon_lock(mutex), m_offline_flag(false),
    m_door(http_client, mutex, rpc_payment_state, m_client_secret_key, m_offline_flag)
{
  std::memset(m_client_secret_key.data, 0, sizeof(m_client_secret_key.data));
  invalidate();
}

void NodeRPCProxy::set_client_secret_key(const crypto::secret_key& skey)
{
  const daemon_lock_scope lock(m_daemon_lock);
  m_client_secret_key = skey;
}

void NodeRPCProxy::set_offline(bool offline)
{
  const daemon_lock_scope lock(m_daemon_lock);
  m_offline_flag = offline;
}

void NodeRPCProxy::set_clock(clock_source clock)
{
  const daemon_lock_scope lock(m_daemon_lock);
  m_clock = std::move(clock);
}

std::time_t NodeRPCProxy::now() const
{
  return m_clock ? m_clock() : std::time(nullptr);
}

void NodeRPCProxy::invalidate()
{
  const daemon_lock_scope lock(m_daemon_lock);
  m_daemon_height = 0;
  std::fill(std::begin(m_earliest_heights), std::end(m_earliest_heights), 0);
  m_base_fee = 0;
  m_fee_height = 0;
  m_fee_grace_blocks = 0;
  m_fee_levels.clear();
  m_quantization_mask = 1;
  m_daemon_adjusted_time = 0;
  m_daemon_rpc_version = 0;
  m_daemon_target_height = 0;
  m_daemon_block_weight_limit = 0;
  m_info_fetched_at = 0;
  m_payment_info_fetched_at = 0;
  m_payment_difficulty = 0;
  m_credits_per_hash_found = 0;
  m_payment_height = 0;
  m_payment_seed_height = 0;
  std::memset(m_payment_seed_hash.data, 0, sizeof(m_payment_seed_hash.data));
  std::memset(m_payment_next_seed_hash.data, 0, sizeof(m_payment_next_seed_hash.data));
  m_payment_cookie = 0;
  m_height_set_at = 0;
  m_target_height_set_at = 0;
  m_daemon_fork_schedule.clear();
}

namespace
{
const char* const no_reply_text = "Failed to connect to daemon";
} // namespace

bool NodeRPCProxy::is_no_reply(const boost::optional<std::string>& failure)
{
  return failure && (failure->empty() || *failure == no_reply_text);
}

template <typename request_t, typename response_t>
boost::optional<std::string> NodeRPCProxy::call_daemon(const char* method, request_t& req, response_t& res, bool read_balance,
                                                       expected_cost cost)
{
  const std::uint64_t pre_call_credits = read_balance ? m_credit_state.credits : 0;
  m_door.sign(req);
  orvik::json_rpc::error error{};
  const bool r = m_door.send(rpc_call{method, method}, req, res, &error);
  if (!r)
  {
    LOG_ERROR_CAT(proxy_log, no_reply_text);
    return std::string(no_reply_text);
  }
  if (res.status.empty())
  {
    LOG_ERROR_CAT(proxy_log, "No connection to daemon");
    return res.status;
  }
  if (res.status == zazorededa::CORE_RPC_STATUS_BUSY)
  {
    LOG_ERROR_CAT(proxy_log, "Daemon busy");
    return res.status;
  }
  if (res.status == zazorededa::CORE_RPC_STATUS_PAYMENT_REQUIRED)
  {
    LOG_ERROR_CAT(proxy_log, "Payment required");
    return res.status;
  }
  if (res.status != zazorededa::CORE_RPC_STATUS_OK)
  {
    LOG_ERROR_CAT(proxy_log, "Error calling " << method << " daemon RPC");
    return res.status;
  }
  if (cost.name)
    book_call(m_credit_state, res, pre_call_credits, cost.name, cost.credits);
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_info()
{
  if (m_offline_flag)
    return std::string("offline");
  if (m_info_fetched_at + 29 >= now())
    return boost::none;
  return fetch_info();
}

boost::optional<std::string> NodeRPCProxy::fetch_info()
{
  if (m_offline_flag)
    return std::string("offline");
  const std::time_t t = now();
  zazorededa::COMMAND_RPC_GET_INFO::request req{};
  zazorededa::COMMAND_RPC_GET_INFO::response res{};
  if (auto failed = call_daemon("get_info", req, res, true, {"get_info", 1.0}))
    return failed;
  m_daemon_height = res.height;
  m_daemon_target_height = res.target_height;
  m_daemon_block_weight_limit = res.block_weight_limit ? res.block_weight_limit : res.block_size_limit;
  m_daemon_adjusted_time = res.adjusted_time;
  m_info_fetched_at = t;
  m_height_set_at = t;
  m_target_height_set_at = t;
  return boost::none;
}

void NodeRPCProxy::set_height(std::uint64_t h)
{
  const daemon_lock_scope lock(m_daemon_lock);
  m_daemon_height = h;
  m_height_set_at = now();
}

boost::optional<std::string> NodeRPCProxy::get_height(std::uint64_t& height)
{
  const daemon_lock_scope lock(m_daemon_lock);
  return cached_height(height);
}

boost::optional<std::string> NodeRPCProxy::get_current_height(std::uint64_t& height)
{
  const daemon_lock_scope lock(m_daemon_lock);
  if (auto failed = fetch_info())
    return failed;
  height = m_daemon_height;
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::cached_height(std::uint64_t& height)
{
  if (m_height_set_at + 29 < now())
    if (auto failed = get_info())
      return failed;
  height = m_daemon_height;
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_target_height(std::uint64_t& height)
{
  const daemon_lock_scope lock(m_daemon_lock);
  return cached_target_height(height);
}

boost::optional<std::string> NodeRPCProxy::cached_target_height(std::uint64_t& height)
{
  if (m_target_height_set_at + 29 < now())
    if (auto failed = get_info())
      return failed;
  height = m_daemon_target_height;
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_block_weight_limit(std::uint64_t& block_weight_limit)
{
  const daemon_lock_scope lock(m_daemon_lock);
  if (auto failed = get_info())
    return failed;
  block_weight_limit = m_daemon_block_weight_limit;
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_adjusted_time(std::uint64_t& adjusted_time)
{
  const daemon_lock_scope lock(m_daemon_lock);
  if (auto failed = get_info())
    return failed;
  adjusted_time = m_daemon_adjusted_time;
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_rpc_version(
  std::uint32_t& rpc_version, std::vector<std::pair<std::uint8_t, std::uint64_t>>& daemon_hard_forks,
  std::uint64_t& height, std::uint64_t& target_height)
{
  const daemon_lock_scope lock(m_daemon_lock);
  if (m_offline_flag)
    return std::string("offline");
  if (m_daemon_rpc_version == 0)
  {
    const std::time_t t = now();
    zazorededa::COMMAND_RPC_GET_VERSION::request req{};
    zazorededa::COMMAND_RPC_GET_VERSION::response res{};
    if (auto failed = call_daemon("get_version", req, res, false, {nullptr, 0.0}))
      return failed;
    m_daemon_rpc_version = res.version;
    m_daemon_fork_schedule.clear();
    for (const auto& hf : res.hard_forks)
      m_daemon_fork_schedule.emplace_back(hf.hf_version, hf.height);
    if (res.current_height > 0 || res.target_height > 0)
    {
      m_daemon_height = res.current_height;
      m_daemon_target_height = res.target_height;
      m_height_set_at = t;
      m_target_height_set_at = t;
    }
  }
  rpc_version = m_daemon_rpc_version;
  daemon_hard_forks = m_daemon_fork_schedule;
  if (auto failed = cached_height(height))
    return failed;
  return cached_target_height(target_height);
}

boost::optional<std::string> NodeRPCProxy::get_earliest_height(std::uint8_t version, std::uint64_t& earliest_height)
{
  const daemon_lock_scope lock(m_daemon_lock);
  if (m_offline_flag)
    return std::string("offline");
  if (m_earliest_heights[version] == 0)
  {
    zazorededa::COMMAND_RPC_HARD_FORK_INFO::request req{};
    zazorededa::COMMAND_RPC_HARD_FORK_INFO::response res{};
    req.version = version;
    if (auto failed = call_daemon("hard_fork_info", req, res, true, {"hard_fork_info", 1.0}))
      return failed;
    m_earliest_heights[version] = res.earliest_height;
  }
  earliest_height = m_earliest_heights[version];
  return boost::none;
}

void NodeRPCProxy::store_fee_answer(std::uint64_t height, std::uint64_t grace_blocks,
                                    const zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response& res)
{
  m_base_fee = res.fee;
  m_fee_height = height;
  m_fee_grace_blocks = grace_blocks;
  if (!res.fees.empty())
    m_fee_levels = res.fees;
  else
    m_fee_levels = {res.fee};
  m_quantization_mask = res.quantization_mask;
}

boost::optional<std::string> NodeRPCProxy::get_dynamic_base_fee_estimate_2021_scaling(std::uint64_t grace_blocks,
                                                                                       std::vector<std::uint64_t>& fees)
{
  const daemon_lock_scope lock(m_daemon_lock);
  return cached_fee_levels(grace_blocks, fees);
}

boost::optional<std::string> NodeRPCProxy::cached_fee_levels(std::uint64_t grace_blocks,
                                                             std::vector<std::uint64_t>& fees)
{
  std::uint64_t height;
  if (auto failed = cached_height(height))
    return failed;
  if (m_offline_flag)
    return std::string("offline");
  if (m_fee_height != height || m_fee_grace_blocks != grace_blocks
      || m_fee_levels.empty())
  {
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::request req{};
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response res{};
    req.grace_blocks = grace_blocks;
    if (auto failed = call_daemon("get_fee_estimate", req, res, true, {"get_fee_estimate", 1.0}))
      return failed;
    store_fee_answer(height, grace_blocks, res);
  }
  fees = m_fee_levels;
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_dynamic_base_fee_estimate(std::uint64_t grace_blocks, std::uint64_t& fee)
{
  const daemon_lock_scope lock(m_daemon_lock);
  std::vector<std::uint64_t> fees;
  if (auto failed = cached_fee_levels(grace_blocks, fees))
    return failed;
  fee = fees.front();
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_fee_quantization_mask(std::uint64_t& fee_quantization_mask)
{
  const daemon_lock_scope lock(m_daemon_lock);
  std::uint64_t height;
  if (auto failed = cached_height(height))
    return failed;
  if (m_offline_flag)
    return std::string("offline");
  if (m_fee_height != height)
  {
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::request req{};
    zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response res{};
    req.grace_blocks = m_fee_grace_blocks;
    if (auto failed = call_daemon("get_fee_estimate", req, res, true, {"get_fee_estimate", 1.0}))
      return failed;
    // The whole answer, so the fee levels match the height they are now cached for.
    store_fee_answer(height, m_fee_grace_blocks, res);
  }
  fee_quantization_mask = m_quantization_mask;
  if (fee_quantization_mask == 0)
  {
    LOG_ERROR_CAT(proxy_log, "Fee quantization mask is 0, forcing to 1");
    fee_quantization_mask = 1;
  }
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_rpc_payment_info(
  bool mining, bool& payment_required, std::uint64_t& credits, std::uint64_t& diff,
  std::uint64_t& credits_per_hash_found, zazorededa::blobdata& blob, std::uint64_t& height,
  std::uint64_t& seed_height, crypto::hash& seed_hash, crypto::hash& next_seed_hash, std::uint32_t& cookie)
{
  const daemon_lock_scope lock(m_daemon_lock);
  // Offline means no daemon traffic at all, paid or not.
  if (m_offline_flag)
    return std::string("offline");
  const std::time_t t = now();
  if (m_credit_state.stale || m_payment_info_fetched_at + 299 < t || (mining && m_payment_info_fetched_at + 9 < t))
  {
    zazorededa::COMMAND_RPC_ACCESS_INFO::request req{};
    zazorededa::COMMAND_RPC_ACCESS_INFO::response res{};
    if (auto failed = call_daemon("rpc_access_info", req, res, false, {nullptr, 0.0}))
      return failed;
    // Checked whole before anything is cached: a refused answer must not leave half of
    // itself behind to be served as current within the refresh interval.
    zazorededa::blobdata fetched_blob;
    if (res.diff != 0
        && (!orvik::from_hex::to_string(fetched_blob, res.hashing_blob) || fetched_blob.size() < min_hashing_blob))
    {
      LOG_ERROR_CAT(proxy_log, "Invalid hashing blob: " << res.hashing_blob);
      return std::string("Invalid hashing blob");
    }
    crypto::hash fetched_seed_hash{}, fetched_next_seed_hash{};
    if (!decode_hash(fetched_seed_hash, res.seed_hash))
    {
      LOG_ERROR_CAT(proxy_log, "Invalid seed_hash: " << res.seed_hash);
      return std::string("Invalid seed hash");
    }
    if (!decode_hash(fetched_next_seed_hash, res.next_seed_hash))
    {
      LOG_ERROR_CAT(proxy_log, "Invalid next_seed_hash: " << res.next_seed_hash);
      return std::string("Invalid next seed hash");
    }
    m_payment_difficulty = res.diff;
    m_credits_per_hash_found = res.credits_per_hash_found;
    m_payment_height = res.height;
    m_payment_seed_height = res.seed_height;
    m_payment_cookie = res.cookie;
    m_hashing_blob = std::move(fetched_blob);
    m_payment_seed_hash = fetched_seed_hash;
    m_payment_next_seed_hash = fetched_next_seed_hash;
    m_credit_state.stale = false;
    m_payment_info_fetched_at = t;
  }
  payment_required = m_payment_difficulty > 0;
  credits = m_credit_state.credits;
  diff = m_payment_difficulty;
  credits_per_hash_found = m_credits_per_hash_found;
  blob = m_hashing_blob;
  height = m_payment_height;
  seed_height = m_payment_seed_height;
  seed_hash = m_payment_seed_hash;
  next_seed_hash = m_payment_next_seed_hash;
  cookie = m_payment_cookie;
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_block_header_by_height(std::uint64_t height,
                                                                      zazorededa::block_header_response& block_header)
{
  const daemon_lock_scope lock(m_daemon_lock);
  if (m_offline_flag)
    return std::string("offline");
  zazorededa::COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::request req{};
  zazorededa::COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT::response res{};
  req.height = height;
  if (auto failed = call_daemon("getblockheaderbyheight", req, res, true, {"getblockheaderbyheight", 0.1}))
    return failed;
  block_header = std::move(res.block_header);
  return boost::none;
}

boost::optional<std::string> NodeRPCProxy::get_transactions(const std::vector<crypto::hash>& txids,
                                                            const transactions_callback& f)
{
  // Offline means no daemon traffic at all, also for pool scans.
  {
    const daemon_lock_scope lock(m_daemon_lock);
    if (m_offline_flag)
      return std::string("offline");
  }
  for (std::size_t start = 0; start < txids.size(); start += batch_of_transactions)
  {
    const std::size_t end = std::min(txids.size(), start + batch_of_transactions);
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
    zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
    for (std::size_t i = start; i < end; ++i)
      req.txs_hashes.push_back(orvik::to_hex::string(orvik::as_byte_span(txids[i])));
    req.decode_as_json = false;
    req.prune = true;
    LOG_DEBUG_CAT(proxy_log, "asking for " << req.txs_hashes.size() << " transactions");
    bool r;
    {
      const daemon_lock_scope lock(m_daemon_lock);
      const std::uint64_t pre_call_credits = m_credit_state.credits;
      m_door.sign(req);
      r = m_door.send(json_call{"/gettransactions", "gettransactions"}, req, res);
      if (r && res.status == zazorededa::CORE_RPC_STATUS_OK)
        check_rpc_cost(m_credit_state, "/gettransactions", res.credits, pre_call_credits,
                       0.5 * double(res.txs.size()), cost_log);
    }
    f(req, res, r);
  }
  return boost::none;
}
} // namespace tools
