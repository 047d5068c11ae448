#define WALLET_THROW_CATEGORY "wallet.vivero2.rpc_payments"

#include "wallet/daemon/wallet_rpc_payments.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/thread/recursive_mutex.hpp>

#include "common/system.h"
#include "common/threadpool.h"
#include "crypto/rx-slow-hash.h"
#include "crypto/slow-hash.h"
#include "orvik/log.h"
#include "orvik/net/http_client.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/daemon/node_rpc_proxy.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/difficulty.h"

namespace tools
{
namespace
{
constexpr const char payments_log[] = "wallet.vivero2.rpc_payments";
// The nonce sits at bytes 39 to 42 of a hashing blob, so a shorter blob cannot carry it.
constexpr std::size_t nonce_offset = 39;
constexpr std::size_t payments_min_hashing_blob = 43;
constexpr unsigned retry_pause_ms = 1000;

using zazorededa::CORE_RPC_STATUS_OK;

void report(const std::function<void(const std::string&)>& errorfunc, const std::string& message)
{
  if (errorfunc)
    errorfunc(message);
}

void put_nonce(zazorededa::blobdata& blob, std::uint32_t nonce)
{
  for (int i = 0; i < 4; ++i)
    blob[nonce_offset + i] = char((nonce >> (8 * i)) & 0xff);
}
} // namespace

std::atomic<std::uint32_t>& rpc_payment_nonce_counter()
{
  static std::atomic<std::uint32_t> nonce{0};
  return nonce;
}

void rpc_payment_pow_hash(const zazorededa::blobdata& blob, const crypto::hash& seed_hash, std::uint64_t height,
                          crypto::hash& out)
{
  if (blob.empty())
    throw std::invalid_argument("empty hashing blob");
  const unsigned major = static_cast<unsigned char>(blob[0]);
  if (major > 11)
  {
    if (!rx_slow_hash(seed_hash.data, blob.data(), blob.size(), out.data))
      throw std::runtime_error("RandomX hash could not be made");
    return;
  }
  const int variant = major >= 7 ? int(major) - 6 : 0;
  crypto::cn_slow_hash(blob.data(), blob.size(), out, variant, height);
}

rpc_payments::rpc_payments(const engine_links& links)
  : m_links(links), m_hasher(rpc_payment_pow_hash),
    m_sleep([](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
{
}

void rpc_payments::set_pow_hasher(pow_hasher hasher)
{
  m_hasher = hasher ? std::move(hasher) : pow_hasher(rpc_payment_pow_hash);
}

void rpc_payments::set_sleeper(sleeper s)
{
  m_sleep = std::move(s);
}

void rpc_payments::check_rpc_cost(const char* call, std::uint64_t post_call_credits, std::uint64_t pre_call_credits,
                                  double expected_cost)
{
  m_links.door.book(call, post_call_credits, pre_call_credits, expected_cost);
}

std::string rpc_payments::get_client_signature() const
{
  return m_links.door.client_signature();
}

bool rpc_payments::get_rpc_payment_info(bool mining, bool& payment_required, std::uint64_t& credits,
                                        std::uint64_t& diff, std::uint64_t& credits_per_hash_found,
                                        zazorededa::blobdata& hashing_blob, std::uint64_t& height,
                                        std::uint64_t& seed_height, crypto::hash& seed_hash,
                                        crypto::hash& next_seed_hash, std::uint32_t& cookie)
{
  // One hold over the query and the balance read, so both describe the same moment.
  const auto lock = m_links.door.hold();
  const boost::optional<std::string> failed = m_links.node_rpc_proxy.get_rpc_payment_info(
    mining, payment_required, credits, diff, credits_per_hash_found, hashing_blob, height, seed_height, seed_hash,
    next_seed_hash, cookie);
  credits = m_links.door.credit_state().credits;
  return !failed || *failed == CORE_RPC_STATUS_OK;
}

bool rpc_payments::daemon_requires_payment()
{
  bool payment_required = false;
  std::uint64_t credits = 0, diff = 0, credits_per_hash_found = 0, height = 0, seed_height = 0;
  std::uint32_t cookie = 0;
  zazorededa::blobdata blob;
  crypto::hash seed_hash{}, next_seed_hash{};
  return get_rpc_payment_info(false, payment_required, credits, diff, credits_per_hash_found, blob, height,
                              seed_height, seed_hash, next_seed_hash, cookie) &&
         payment_required;
}

bool rpc_payments::make_rpc_payment(std::uint32_t nonce, std::uint32_t cookie, std::uint64_t& credits_gained,
                                    std::uint64_t& balance)
{
  // Held until the books are written: another paid call must not read the
  // balance between the daemon's answer and its booking.
  const auto lock = m_links.door.hold();
  rpc_payment_state_t& state = m_links.door.credit_state();
  const std::uint64_t pre_call_credits = state.credits;
  zazorededa::COMMAND_RPC_ACCESS_SUBMIT_NONCE::request req{};
  zazorededa::COMMAND_RPC_ACCESS_SUBMIT_NONCE::response res{};
  req.nonce = nonce;
  req.cookie = cookie;
  // Earning is not spending: the door books nothing, the balance is taken below.
  m_links.door.call(
    rpc_call{"rpc_access_submit_nonce", "rpc_access_submit_nonce"}, req, res,
    [&] {
      WALLET_THROW_IF(res.status != CORE_RPC_STATUS_OK, tools::error::wallet_generic_rpc_error,
                      "rpc_access_submit_nonce", res.status);
    },
    daemon_door::unbooked);
  WALLET_THROW_IF(res.credits < pre_call_credits, tools::error::wallet_internal_error,
                  "RPC payment did not increase balance");
  if (state.top_hash != res.top_hash)
  {
    state.top_hash = res.top_hash;
    state.stale = true;
  }
  state.credits = res.credits;
  balance = res.credits;
  credits_gained = res.credits - pre_call_credits;
  return true;
}

bool rpc_payments::search_for_rpc_payment(std::uint64_t credits_target, std::uint32_t thread_count,
                                          const std::function<bool(std::uint64_t, std::uint64_t)>& startfunc,
                                          const std::function<bool(std::uint32_t)>& contfunc,
                                          const std::function<bool(std::uint64_t)>& foundfunc,
                                          const std::function<void(const std::string&)>& errorfunc)
{
  bool need_payment = false;
  std::uint64_t credits = 0, diff = 0, credits_per_hash_found = 0, height = 0, seed_height = 0;
  std::uint32_t cookie = 0;
  zazorededa::blobdata hashing_blob;
  crypto::hash seed_hash{}, next_seed_hash{};

  try
  {
    if (!get_rpc_payment_info(false, need_payment, credits, diff, credits_per_hash_found, hashing_blob, height,
                              seed_height, seed_hash, next_seed_hash, cookie) ||
        !need_payment || credits >= credits_target)
      return true;
    if (!startfunc(diff, credits_per_hash_found))
      return true;
  }
  catch (const std::exception&)
  {
    return false;
  }

  std::atomic<std::uint32_t>& nonce = rpc_payment_nonce_counter();
  std::uint32_t n_hashes = 0;
  while (contfunc(n_hashes))
  {
    try
    {
      if (!get_rpc_payment_info(true, need_payment, credits, diff, credits_per_hash_found, hashing_blob, height,
                                seed_height, seed_hash, next_seed_hash, cookie) ||
          !need_payment || credits >= credits_target)
        return true;
    }
    catch (const std::exception&)
    {
      return false;
    }

    if (hashing_blob.size() < payments_min_hashing_blob)
    {
      LOG_ERROR_CAT(payments_log, "Bad hashing blob from daemon");
      report(errorfunc, "Bad hashing blob from daemon, trying again");
      m_sleep(retry_pause_ms);
      continue;
    }

    if (thread_count == 0)
      thread_count = tools::get_max_concurrency();
    const std::uint32_t n = thread_count;
    const std::uint32_t top = nonce.fetch_add(n) + n;

    std::vector<crypto::hash> hashes(n);
    for (crypto::hash& h : hashes)
      std::memset(h.data, 0, sizeof(h.data));
    bool all_hashed;
    {
      threadpool& pool = threadpool::getInstanceForCompute();
      threadpool::waiter waiter(pool);
      for (std::uint32_t i = 0; i < n; ++i)
      {
        pool.submit(&waiter, [&, i] {
          zazorededa::blobdata blob = hashing_blob;
          put_nonce(blob, top - i);
          m_hasher(blob, seed_hash, height, hashes[i]);
        });
      }
      all_hashed = waiter.wait();
    }
    if (!all_hashed)
    {
      // A failed task leaves a zero hash, which meets any difficulty: trust no slot.
      LOG_ERROR_CAT(payments_log, "Failed to hash a batch of nonces");
      report(errorfunc, "Failed to hash a batch of nonces, trying again");
      m_sleep(retry_pause_ms);
      continue;
    }

    for (std::uint32_t i = 0; i < n; ++i)
    {
      if (!zazorededa::check_hash(hashes[i], zazorededa::difficulty_type(diff)))
        continue;
      const std::uint32_t found = top - i;
      try
      {
        std::uint64_t credits_gained = 0, balance = 0;
        make_rpc_payment(found, cookie, credits_gained, balance);
        if (credits_gained != credits_per_hash_found)
        {
          LOG_ERROR_CAT(payments_log, "Found nonce, but daemon did not credit us with the expected amount");
          report(errorfunc, "Found nonce, but daemon did not credit us with the expected amount");
          return false;
        }
        LOG_DEBUG_CAT(payments_log, "Found nonce " << found << " at diff " << diff << ", gets us "
                                                   << credits_per_hash_found << ", now " << balance << " credits");
        if (!foundfunc(credits_gained))
          break;
      }
      catch (const tools::error::wallet_coded_rpc_error& e)
      {
        LOG_WARNING_CAT(payments_log, "Found a local_nonce at diff " << diff << ", but failed to send it to the daemon");
        report(errorfunc, "Found nonce, but daemon errored out with error " + std::to_string(e.code()) + ": " +
                            e.status() + ", continuing");
      }
      catch (const std::exception& e)
      {
        LOG_WARNING_CAT(payments_log, "Found a local_nonce at diff " << diff << ", but failed to send it to the daemon");
        report(errorfunc, std::string("Found nonce, but daemon errored out with: '") + e.what() + "', continuing");
      }
    }
    n_hashes += n;
  }
  return true;
}
} // namespace tools
