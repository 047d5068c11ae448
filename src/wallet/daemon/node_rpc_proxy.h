// The wallet's cache of daemon answers: heights, block weight limit, adjusted
// time, RPC version and fork schedule, earliest fork heights, fee estimates and
// the daemon's payment parameters. A fresh answer is served from the cache;
// otherwise one call asks the daemon, pays through the shared credit state and
// refills the cache.
//
// Every operation returns nothing on success or the failure text: the proxy's
// own ("offline", "Failed to connect to daemon", ...) or the daemon's status,
// which may be empty. Out-parameters are written only on success unless an
// operation says otherwise; a failure keeps the older cached values.
//
// Each public operation takes the engine's daemon lock once and holds it while it
// reads or writes the cache or the credit state (get_transactions once per batch, so
// that its callback runs without it), so the proxy may be used from the engine's
// command thread and the shell's idle thread at once; the private steps run with it
// held and never take it again.
#pragma once

#include <ctime>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional/optional.hpp>

#include "common/thread_annotations.h"
#include "crypto/crypto_types.h"
#include "crypto/hash.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/daemon/engine_links.h"
#include "wallet/daemon/wallet_rpc_helpers.h"
#include "zazorededa_basic/tx_block.h"

namespace orvik
{
namespace net_utils
{
namespace http
{
class abstract_http_client;
}
} // namespace net_utils
} // namespace orvik

namespace tools
{
class NodeRPCProxy
{
public:
  using clock_source = std::function<std::time_t()>;
  using transactions_callback =
    std::function<void(const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request&,
                       const zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response&, bool)>;

  NodeRPCProxy(orvik::net_utils::http::abstract_http_client& http_client, rpc_payment_state_t& rpc_payment_state,
               daemon_link_mutex& mutex);

  void set_client_secret_key(const crypto::secret_key& skey) EXCLUDES(m_daemon_lock);
  void set_offline(bool offline) EXCLUDES(m_daemon_lock);
  // Seconds since the epoch; the system clock unless a test injects its own.
  void set_clock(clock_source clock) EXCLUDES(m_daemon_lock);

  // Forgets every cached answer; the offline flag, the key and the hashing blob stay.
  void invalidate() EXCLUDES(m_daemon_lock);

  // Whether a failure the getters returned means no reply came (the connection failed,
  // closed or ran out of time, or the reply had no status), not a status of the daemon's.
  static bool is_no_reply(const boost::optional<std::string>& failure);

  void set_height(std::uint64_t h) EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_height(std::uint64_t& height) EXCLUDES(m_daemon_lock);
  // The height as the daemon gives it now, however fresh the cached one; refills the cache.
  boost::optional<std::string> get_current_height(std::uint64_t& height) EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_target_height(std::uint64_t& height) EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_block_weight_limit(std::uint64_t& block_weight_limit) EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_adjusted_time(std::uint64_t& adjusted_time) EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_rpc_version(std::uint32_t& rpc_version,
                                               std::vector<std::pair<std::uint8_t, std::uint64_t>>& daemon_hard_forks,
                                               std::uint64_t& height, std::uint64_t& target_height)
    EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_earliest_height(std::uint8_t version, std::uint64_t& earliest_height)
    EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_dynamic_base_fee_estimate_2021_scaling(std::uint64_t grace_blocks,
                                                                          std::vector<std::uint64_t>& fees)
    EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_dynamic_base_fee_estimate(std::uint64_t grace_blocks, std::uint64_t& fee)
    EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_fee_quantization_mask(std::uint64_t& fee_quantization_mask) EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_rpc_payment_info(bool mining, bool& payment_required, std::uint64_t& credits,
                                                    std::uint64_t& diff, std::uint64_t& credits_per_hash_found,
                                                    zazorededa::blobdata& blob, std::uint64_t& height,
                                                    std::uint64_t& seed_height, crypto::hash& seed_hash,
                                                    crypto::hash& next_seed_hash, std::uint32_t& cookie)
    EXCLUDES(m_daemon_lock);
  boost::optional<std::string> get_block_header_by_height(std::uint64_t height,
                                                          zazorededa::block_header_response& block_header)
    EXCLUDES(m_daemon_lock);
  // Asks for the transactions in batches of 100 and hands each batch's request,
  // reply and call outcome to f, which judges the status.
  boost::optional<std::string> get_transactions(const std::vector<crypto::hash>& txids,
                                                const transactions_callback& f) EXCLUDES(m_daemon_lock);

private:
  // The engine's daemon lock (recursive, also taken by the engine's own daemon calls) as the
  // lock analysis sees it.
  class CAPABILITY("mutex") daemon_lock_ref
  {
  public:
    explicit daemon_lock_ref(daemon_link_mutex& mutex) : m_mutex(mutex) {}
    void lock() ACQUIRE();
    void unlock() RELEASE();

  private:
    daemon_link_mutex& m_mutex;
  };
  class SCOPED_CAPABILITY daemon_lock_scope
  {
  public:
    explicit daemon_lock_scope(daemon_lock_ref& lock) ACQUIRE(lock) : m_lock(lock) { m_lock.lock(); }
    ~daemon_lock_scope() RELEASE() { m_lock.unlock(); }
    daemon_lock_scope(const daemon_lock_scope&) = delete;
    daemon_lock_scope& operator=(const daemon_lock_scope&) = delete;

  private:
    daemon_lock_ref& m_lock;
  };

  struct expected_cost
  {
    const char* name; // null: the call is not booked
    double credits;
  };

  std::time_t now() const REQUIRES(m_daemon_lock);
  boost::optional<std::string> get_info() REQUIRES(m_daemon_lock);
  boost::optional<std::string> fetch_info() REQUIRES(m_daemon_lock);
  // The public operations' bodies that others reuse.
  boost::optional<std::string> cached_height(std::uint64_t& height) REQUIRES(m_daemon_lock);
  boost::optional<std::string> cached_target_height(std::uint64_t& height) REQUIRES(m_daemon_lock);
  boost::optional<std::string> cached_fee_levels(std::uint64_t grace_blocks, std::vector<std::uint64_t>& fees)
    REQUIRES(m_daemon_lock);
  // One JSON-RPC call with the failure judged; a request with a "client" is signed,
  // and the cost check runs unless cost.name is null.
  template <typename request_t, typename response_t>
  boost::optional<std::string> call_daemon(const char* method, request_t& req, response_t& res, bool read_balance,
                                           expected_cost cost) REQUIRES(m_daemon_lock);
  void store_fee_answer(std::uint64_t height, std::uint64_t grace_blocks,
                        const zazorededa::COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response& res) REQUIRES(m_daemon_lock);

  rpc_payment_state_t& m_credit_state GUARDED_BY(m_daemon_lock);
  daemon_lock_ref m_daemon_lock;
  crypto::secret_key m_client_secret_key GUARDED_BY(m_daemon_lock);
  bool m_offline_flag GUARDED_BY(m_daemon_lock);
  daemon_door m_door;
  clock_source m_clock GUARDED_BY(m_daemon_lock);

  std::uint64_t m_daemon_height GUARDED_BY(m_daemon_lock);
  std::uint64_t m_earliest_heights[256] GUARDED_BY(m_daemon_lock);
  std::uint64_t m_base_fee GUARDED_BY(m_daemon_lock);
  std::uint64_t m_fee_height GUARDED_BY(m_daemon_lock);
  std::uint64_t m_fee_grace_blocks GUARDED_BY(m_daemon_lock);
  std::vector<std::uint64_t> m_fee_levels GUARDED_BY(m_daemon_lock);
  std::uint64_t m_quantization_mask GUARDED_BY(m_daemon_lock);
  std::uint64_t m_daemon_adjusted_time GUARDED_BY(m_daemon_lock);
  std::uint32_t m_daemon_rpc_version GUARDED_BY(m_daemon_lock);
  std::uint64_t m_daemon_target_height GUARDED_BY(m_daemon_lock);
  std::uint64_t m_daemon_block_weight_limit GUARDED_BY(m_daemon_lock);
  std::time_t m_info_fetched_at GUARDED_BY(m_daemon_lock);
  std::time_t m_payment_info_fetched_at GUARDED_BY(m_daemon_lock);
  std::uint64_t m_payment_difficulty GUARDED_BY(m_daemon_lock);
  std::uint64_t m_credits_per_hash_found GUARDED_BY(m_daemon_lock);
  zazorededa::blobdata m_hashing_blob GUARDED_BY(m_daemon_lock);
  std::uint64_t m_payment_height GUARDED_BY(m_daemon_lock);
  std::uint64_t m_payment_seed_height GUARDED_BY(m_daemon_lock);
  crypto::hash m_payment_seed_hash GUARDED_BY(m_daemon_lock);
  crypto::hash m_payment_next_seed_hash GUARDED_BY(m_daemon_lock);
  std::uint32_t m_payment_cookie GUARDED_BY(m_daemon_lock);
  std::time_t m_height_set_at GUARDED_BY(m_daemon_lock);
  std::time_t m_target_height_set_at GUARDED_BY(m_daemon_lock);
  std::vector<std::pair<std::uint8_t, std::uint64_t>> m_daemon_fork_schedule GUARDED_BY(m_daemon_lock);
};
} // namespace tools
