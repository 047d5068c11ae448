// Relay state of pool transactions: recording relays (with the embargo of the private
// relay path) and finding the transactions due to be sent again.
#include <algorithm>
#include <limits>
#include <random>

#include "blockchain_db/locked_txn.h"
#include "common/chain_clock.h"
#include "crypto/random.h"
#include "orvik/log.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"
#include "zazorededa_core/pool/tx_pool_internal.h"

namespace zazorededa {

using tx_pool_detail::age_since;
using tx_pool_detail::fee_per_byte_of;

namespace {

constexpr double EMBARGO_AVERAGE_SECONDS = 39;
constexpr std::time_t SCAN_HORIZON_SECONDS = 120;
constexpr std::int64_t RELAY_STEP_SECONDS = 300;
constexpr std::int64_t RELAY_DELAY_CAP_SECONDS = 14400;
constexpr std::uint64_t RELAY_MAX_AGE_SECONDS = 129600;
constexpr std::uint64_t RELAY_MAX_AGE_IN_BLOCK_SECONDS = 302400;

// Grows by one step for every step that passed between receipt and the last relay. For
// a record never relayed (last relay 2^64 - 1) it comes out negative, which compared
// unsigned means never due. Stored times are outside input: the difference is taken in
// 128 bits and saturates at the smallest 64-bit value instead of overflowing.
std::int64_t relay_delay(std::uint64_t last_relayed, std::uint64_t received)
{
  const __int128 span = __int128(std::int64_t(last_relayed)) - __int128(std::int64_t(received));
  const __int128 d = ((span + RELAY_STEP_SECONDS) / RELAY_STEP_SECONDS) * RELAY_STEP_SECONDS;
  if (d >= RELAY_DELAY_CAP_SECONDS)
    return RELAY_DELAY_CAP_SECONDS;
  if (d <= std::numeric_limits<std::int64_t>::min())
    return std::numeric_limits<std::int64_t>::min();
  return std::int64_t(d);
}

void lower_atomic(std::atomic<std::time_t>& value, std::time_t candidate)
{
  std::time_t current = value.load();
  while (candidate < current && !value.compare_exchange_weak(current, candidate))
  {
  }
}

} // namespace

void tx_memory_pool::set_relayed(orvik::span<const crypto::hash> hashes, relay_method tx_relay,
                                 std::vector<bool>& just_broadcasted)
{
  just_broadcasted.clear();
  std::poisson_distribution<std::uint64_t> embargo_length(EMBARGO_AVERAGE_SECONDS);
  const std::uint64_t now_us = m_chain.get_clock().wall_us();
  const double now_precise = double(now_us) / 1e6;
  const std::time_t now = static_cast<std::time_t>(now_us / 1000000);

  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  LockedTXN batch(m_chain.get_db());
  std::time_t earliest_embargo_end = std::numeric_limits<std::time_t>::max();
  for (const crypto::hash& id : hashes)
  {
    bool written_public = false;
    try
    {
      txpool_tx_meta_t meta;
      if (!m_chain.get_txpool_tx_meta(id, meta))
      {
        just_broadcasted.push_back(false);
        continue;
      }
      const bool was_public = matches_category(meta.get_relay_method(), relay_category::public_txs);
      meta.upgrade_relay_method(tx_relay);
      meta.relayed = true;
      if (meta.embargoed)
      {
        crypto::random_device rd;
        const std::uint64_t d = embargo_length(rd);
        const std::time_t end = static_cast<std::time_t>(now_precise + double(d));
        meta.last_relayed_time = static_cast<std::uint64_t>(end);
        earliest_embargo_end = std::min(earliest_embargo_end, end);
      }
      else
      {
        meta.last_relayed_time = static_cast<std::uint64_t>(now);
      }
      m_chain.update_txpool_tx(id, meta);

      if (!was_public && matches_category(meta.get_relay_method(), relay_category::public_txs))
      {
        written_public = true;
        // Listed anew with the time it became public.
        add_tx_to_transient_lists(id, fee_per_byte_of(meta.fee, meta.weight), now);
        just_broadcasted.push_back(true);
      }
      else
      {
        just_broadcasted.push_back(false);
      }
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT("txpool", "Failed to update txpool transaction metadata: " << e.what());
      just_broadcasted.push_back(written_public);
    }
  }
  batch.commit();
  lower_atomic(m_next_relay_check, earliest_embargo_end);
}

bool tx_memory_pool::get_relayable_transactions(std::vector<std::tuple<crypto::hash, blobdata, relay_method>>& txs)
{
  const std::time_t now = now_seconds();
  if (now < 0 || now < m_next_relay_check.load())
    return false;
  const std::uint64_t unow = static_cast<std::uint64_t>(now);
  std::time_t next_check = now + SCAN_HORIZON_SECONDS;

  tools::checked_lock_guard<std::recursive_mutex> l(m_pool_lock);
  tx_pool_detail::chain_lock cl(m_chain);
  LockedTXN batch(m_chain.get_db());
  txs.reserve(txs.size() + m_chain.get_txpool_tx_count(false));
  std::vector<std::pair<crypto::hash, txpool_tx_meta_t>> due_moves;
  m_chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref*) {
    if (meta.pruned || meta.fee == 0 || meta.do_not_relay)
      return true;
    const relay_method method = meta.get_relay_method();
    std::uint64_t max_age = RELAY_MAX_AGE_SECONDS;
    switch (method)
    {
    case relay_method::not_relayed:
      return true;
    case relay_method::forwarded:
    case relay_method::embargoed:
      // last_relayed_time holds when the next relay is due.
      if (meta.last_relayed_time > unow)
      {
        if (meta.last_relayed_time < static_cast<std::uint64_t>(next_check))
          next_check = static_cast<std::time_t>(meta.last_relayed_time);
        return true;
      }
      due_moves.emplace_back(id, meta);
      break;
    case relay_method::in_block:
      max_age = RELAY_MAX_AGE_IN_BLOCK_SECONDS;
      [[fallthrough]];
    case relay_method::local:
    case relay_method::broadcast:
      if (unow - meta.last_relayed_time <= static_cast<std::uint64_t>(relay_delay(meta.last_relayed_time,
                                                                                  meta.receive_time)))
        return true;
      break;
    }
    if (age_since(unow, meta.receive_time) > max_age)
      return true;
    try
    {
      txs.emplace_back(id, m_chain.get_txpool_tx_blob(id, relay_category::all), method);
    }
    catch (const std::exception&)
    {
      LOG_ERROR_CAT("txpool", "Failed to get transaction blob from db");
    }
    return true;
  }, false, relay_category::relayable);

  for (auto& entry : due_moves)
  {
    txpool_tx_meta_t& meta = entry.second;
    meta.last_relayed_time = static_cast<std::uint64_t>(
      now + relay_delay(meta.last_relayed_time, meta.receive_time));
    m_chain.update_txpool_tx(entry.first, meta);
  }
  batch.commit();
  m_next_relay_check = next_check;
  return true;
}

} // namespace zazorededa
