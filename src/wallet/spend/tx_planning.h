// What the transfer and sweep planners share: the fork rules a plan is made under, the
// key device held in one mode for a scope, one build through the RingCT or the pre-RingCT
// builder, the fee a built transaction needs, the sweep's fee settling and the final real
// builds. Only the two planner units (and the settling's unit suite) include it.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/threadpool.h"
#include "crypto/random.h"
#include "device/device.hpp"
#include "orvik/log.h"
#include "orvik/mlocker.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/spend/tx_accumulator.h"
#include "wallet/spend/tx_size_estimate.h"
#include "wallet/engine/tx_split.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/spent_output_keys.h"

namespace tools
{
namespace planning
{
// The device stays locked for the whole plan; whatever way the scope is left, it goes
// back to mode none before it is released.
class device_scope
{
public:
  explicit device_scope(hw::device& dev) : m_dev(dev) { m_dev.lock(); }
  ~device_scope()
  {
    m_dev.set_mode(hw::device::NONE);
    m_dev.unlock();
  }
  device_scope(const device_scope&) = delete;
  device_scope& operator=(const device_scope&) = delete;
  void set_mode(hw::device::device_mode mode) { m_dev.set_mode(mode); }

private:
  hw::device& m_dev;
};

// While a plan whose facts are wanted is made, the engine notes the ring heights the node
// gives; it stops noting whatever way the scope is left.
class ring_height_scope
{
public:
  ring_height_scope(vivero2& w, bool wanted) : m_w(w), m_previous(w.m_ring_height_record)
  {
    if (wanted)
      m_w.m_ring_height_record = &m_heights;
  }
  ~ring_height_scope() { m_w.m_ring_height_record = m_previous; }
  ring_height_scope(const ring_height_scope&) = delete;
  ring_height_scope& operator=(const ring_height_scope&) = delete;
  const ring_height_map& heights() const { return m_heights; }

private:
  vivero2& m_w;
  ring_height_map* m_previous;
  ring_height_map m_heights;
};

// For the length of a plan the engine's builders keep each input's one-time secret and
// key image made by its first build; the secrets are wiped whatever way the scope is left.
class spent_keys_scope
{
public:
  explicit spent_keys_scope(vivero2& w) : m_w(w), m_previous(w.m_plan_spent_keys) { m_w.m_plan_spent_keys = &m_keys; }
  ~spent_keys_scope() { m_w.m_plan_spent_keys = m_previous; }
  spent_keys_scope(const spent_keys_scope&) = delete;
  spent_keys_scope& operator=(const spent_keys_scope&) = delete;
  const zazorededa::spent_output_keys& keys() const { return m_keys; }

private:
  vivero2& m_w;
  zazorededa::spent_output_keys* m_previous;
  zazorededa::spent_output_keys m_keys;
};

// For the length of a plan whose builds run one after another, the builders keep the real
// inputs' commitments made by their first build.
class commitments_scope
{
public:
  explicit commitments_scope(vivero2& w) : m_w(w), m_previous(w.m_plan_commitments) { m_w.m_plan_commitments = &m_kept; }
  ~commitments_scope() { m_w.m_plan_commitments = m_previous; }
  commitments_scope(const commitments_scope&) = delete;
  commitments_scope& operator=(const commitments_scope&) = delete;

private:
  vivero2& m_w;
  std::map<std::size_t, rct::key>* m_previous;
  std::map<std::size_t, rct::key> m_kept;
};

// A plan's transactions, each built on its own: on the compute pool when the device signs
// on any thread, else one after another as they are handed in. Each draws from a stream
// of its own, all seeded in plan order when the object is made, so the bytes are the same
// at any pool width. The caller gets the error of the first failing transaction in plan
// order, as when they are built in turn; the jobs are waited for whatever way the scope is
// left, so the object goes before anything its jobs use.
class transaction_builds
{
public:
  transaction_builds(std::size_t count, bool on_pool)
    : m_on_pool(on_pool), m_errors(count), m_waiter(tools::threadpool::getInstanceForCompute())
  {
    for (std::size_t i = 0; i < count; ++i)
      m_streams.emplace_back(new crypto::random_stream);
  }
  transaction_builds(const transaction_builds&) = delete;
  transaction_builds& operator=(const transaction_builds&) = delete;

  // Serial work for transaction i, in the caller's thread; false when it failed.
  template <typename Work>
  bool fetch(std::size_t i, Work&& work)
  {
    try
    {
      work();
      return true;
    }
    catch (...)
    {
      m_errors[i] = std::current_exception();
      m_failed = true;
      return false;
    }
  }

  // Builds for transaction i; in turn, nothing more runs once one has failed.
  void run(std::size_t i, std::function<void()> job)
  {
    if (!m_on_pool)
    {
      if (!m_failed)
        guarded(i, job);
      return;
    }
    tools::threadpool::getInstanceForCompute().submit(&m_waiter, [this, i, job = std::move(job)] { guarded(i, job); });
  }

  // job(i) for every transaction, and waits for them. On the pool a few jobs take the
  // transactions one after another: a job waiting for its signatures may run another
  // queued one, and many queued would nest deep on its stack. None is taken once one has
  // failed: those before it in plan order were all taken already.
  void run_each(const std::function<void(std::size_t)>& job)
  {
    if (!m_on_pool)
    {
      for (std::size_t i = 0; i < m_errors.size(); ++i)
        run(i, [&job, i] { job(i); });
      finish();
      return;
    }
    tools::threadpool& pool = tools::threadpool::getInstanceForCompute();
    std::atomic<std::size_t> next{0};
    const std::size_t takers = std::min<std::size_t>(pool.get_max_concurrency(), m_errors.size());
    for (std::size_t t = 0; t < takers; ++t)
      pool.submit(&m_waiter, [this, &job, &next] {
        for (std::size_t i = next++; i < m_errors.size() && !m_failed; i = next++)
          guarded(i, [&job, i] { job(i); });
      });
    finish();
  }

  // Whether one has failed so far; on the pool the later ones may still be running.
  bool failed() const { return m_failed; }
  bool on_pool() const { return m_on_pool; }

  // Waits for every job handed in and throws the first failure in plan order.
  void finish()
  {
    if (m_on_pool)
      m_waiter.wait();
    for (const std::exception_ptr& error : m_errors)
      if (error)
        std::rethrow_exception(error);
  }

private:
  void guarded(std::size_t i, const std::function<void()>& job)
  {
    const crypto::random_stream::use draws(*m_streams[i]);
    try
    {
      job();
    }
    catch (...)
    {
      m_errors[i] = std::current_exception();
      m_failed = true;
    }
  }

  const bool m_on_pool;
  std::vector<std::unique_ptr<crypto::random_stream>> m_streams;
  std::vector<std::exception_ptr> m_errors;
  std::atomic<bool> m_failed{false};
  tools::threadpool::waiter m_waiter;
};

// The builders' short-lived secrets sit in the stack pages below the planner's frame. With
// those pages locked for the whole plan, each such secret only counts its page up and down
// instead of locking and unlocking it; the secrets still wipe themselves.
class stack_pages_hold
{
public:
  static constexpr std::size_t area_size = 32 * 1024;

  stack_pages_hold()
  {
    std::uintptr_t low = 0;
    touch_area(low);
    // Up to the hold itself, in the planner's frame: the page where the deeper frames
    // begin is held too. A hold kept apart from the stack (by a sanitizer) takes the area.
    const std::uintptr_t high = reinterpret_cast<std::uintptr_t>(this);
    m_size = high > low && high - low < 2 * area_size ? high - low : area_size;
    m_area = reinterpret_cast<void*>(low);
    orvik::mlocker::lock(m_area, m_size);
  }
  ~stack_pages_hold() { orvik::mlocker::unlock(m_area, m_size); }
  stack_pages_hold(const stack_pages_hold&) = delete;
  stack_pages_hold& operator=(const stack_pages_hold&) = delete;

  // The range held.
  const void* area() const { return m_area; }
  std::size_t size() const { return m_size; }

private:
  // Where the next deeper frames go, made present page by page: a stack grows only as it
  // is touched, and a lock past its end would fail. The start comes back as a number for the
  // lock's range, through the argument: nothing reads through it once the frame is gone.
  __attribute__((noinline)) static void touch_area(std::uintptr_t& start)
  {
    volatile unsigned char area[area_size];
    for (std::size_t i = 0; i < area_size; i += 512)
      area[i] = 0;
    start = reinterpret_cast<std::uintptr_t>(&area[0]);
  }

  void* m_area = nullptr;
  std::size_t m_size = 0;
};

// Fork flags, all read without early blocks.
struct fork_rules
{
  bool per_byte_fee = false;
  bool rct = false;
  bool bulletproof = false;
  bool bulletproof_plus = false;
  bool clsag = false;
  bool view_tags = false;

  explicit fork_rules(vivero2& w)
    : per_byte_fee(w.use_fork_rules(8, 0)), rct(w.use_fork_rules(4, 0)), bulletproof(w.use_fork_rules(8, 0)),
      bulletproof_plus(w.use_fork_rules(15, 0)), clsag(w.use_fork_rules(13, 0)), view_tags(w.use_fork_rules(15, 0))
  {
  }
  rct::RCTConfig rct_config() const
  {
    rct::RCTConfig config;
    config.range_proof_kind = rct::range_proof_kinds::padded_bulletproof;
    config.bulletproof_version = bulletproof_plus ? 4 : 3;
    return config;
  }
};

// What every step of a plan reads of it; fixed while the plan is made.
struct plan_basis
{
  vivero2& wallet;
  const owned_output_list& transfers;
  const fork_rules& rules;
  bool use_rct;
  std::size_t fake_outputs_count;
  const std::vector<std::uint8_t>& extra;
  std::uint64_t base_fee;
  std::uint64_t fee_quantization_mask;

  // The closed-form weight of a transaction of this plan, and its fee at the plan's level.
  std::uint64_t weight_estimate(std::size_t n_inputs, std::size_t n_outputs, std::size_t extra_size) const
  {
    return estimate_tx_weight(use_rct, static_cast<int>(n_inputs), static_cast<int>(fake_outputs_count),
                              static_cast<int>(n_outputs), extra_size, rules.bulletproof, rules.clsag,
                              rules.bulletproof_plus, rules.view_tags);
  }
  std::uint64_t fee_estimate(std::size_t n_inputs, std::size_t n_outputs) const
  {
    return vivero2::estimate_fee(rules.per_byte_fee, use_rct, static_cast<int>(n_inputs),
                                 static_cast<int>(fake_outputs_count), static_cast<int>(n_outputs), extra.size(),
                                 rules.bulletproof, rules.clsag, rules.bulletproof_plus, rules.view_tags, base_fee,
                                 fee_quantization_mask);
  }
};

// Pre-RingCT change at or below the dust threshold goes to the fee.
inline tx_dust_policy planner_dust_policy()
{
  return tx_dust_policy(::config::DEFAULT_DUST_THRESHOLD, true, zazorededa::account_public_address{});
}

// What one more input costs in fee: an output worth less than that is not worth spending.
// Throws when the estimates make one input weigh more than two.
inline std::uint64_t fractional_threshold(const fork_rules& rules, bool use_rct, std::size_t fake_outputs_count,
                                          std::uint64_t base_fee)
{
  const int mixin = static_cast<int>(fake_outputs_count);
  const std::uint64_t tx_weight_one_ring = estimate_tx_weight(use_rct, 1, mixin, 2, 0, rules.bulletproof, rules.clsag,
                                                              rules.bulletproof_plus, rules.view_tags);
  const std::uint64_t tx_weight_two_rings = estimate_tx_weight(use_rct, 2, mixin, 2, 0, rules.bulletproof,
                                                               rules.clsag, rules.bulletproof_plus, rules.view_tags);
  WALLET_THROW_IF(tx_weight_one_ring > tx_weight_two_rings, error::wallet_internal_error,
                  "Estimated tx weight with 1 input is larger than with 2 inputs!");
  return base_fee * (tx_weight_two_rings - tx_weight_one_ring) / (rules.per_byte_fee ? 1 : 1024);
}

// An owned output of the account that a plan may spend now, whatever its subaddress.
inline bool spendable_in_account(vivero2& w, const transfer_details& td, bool use_rct, std::uint32_t subaddr_account)
{
  return !w.is_spent(td, false) && !w.frozen(td) && !td.m_key_image_partial && (use_rct || !td.is_rct()) &&
         w.is_transfer_unlocked(td) && td.m_subaddr_index.major == subaddr_account;
}

// One build, into tx and ptx; outs is filled by the builder when empty.
inline void build(vivero2& w, bool use_rct, const fork_rules& rules,
                  const std::vector<zazorededa::tx_destination_entry>& dsts,
                  const std::vector<std::uint64_t>& selected_transfers, std::size_t fake_outputs_count,
                  std::vector<std::vector<ring_member_entry>>& outs, vivero2::checked_key_set& checked_keys,
                  std::uint64_t fee, const std::vector<std::uint8_t>& extra, zazorededa::transaction& tx,
                  pending_tx& ptx)
{
  if (use_rct)
    w.transfer_selected_rct(dsts, selected_transfers, fake_outputs_count, outs, checked_keys, fee, extra, tx, ptx,
                            rules.rct_config(), rules.view_tags);
  else
    w.transfer_selected(dsts, selected_transfers, fake_outputs_count, outs, checked_keys, fee, extra,
                        static_cast<detail::split_strategy_fn>(&detail::digit_split_strategy), planner_dust_policy(),
                        tx, ptx, rules.view_tags);
}

// The fee a built transaction of blob_size bytes needs: per byte of weight, rounded up to
// the mask, or per started kB.
inline std::uint64_t fee_needed_by(const zazorededa::transaction& tx, std::size_t blob_size, bool per_byte_fee,
                                   std::uint64_t base_fee, std::uint64_t fee_quantization_mask)
{
  if (per_byte_fee)
  {
    const std::uint64_t weight = zazorededa::get_transaction_weight(tx, blob_size);
    return (weight * base_fee + fee_quantization_mask - 1) / fee_quantization_mask * fee_quantization_mask;
  }
  return (blob_size + 1023) / 1024 * base_fee;
}

// One build with fee as its fee; fee then becomes what the transaction built needs. The
// built transaction's weight.
inline std::uint64_t build_and_price(vivero2& w, bool use_rct, const fork_rules& rules,
                                     const std::vector<zazorededa::tx_destination_entry>& dsts,
                                     const std::vector<std::uint64_t>& selected_transfers,
                                     std::size_t fake_outputs_count, std::vector<std::vector<ring_member_entry>>& outs,
                                     vivero2::checked_key_set& checked_keys, std::uint64_t& fee,
                                     const std::vector<std::uint8_t>& extra, std::uint64_t base_fee,
                                     std::uint64_t fee_quantization_mask, zazorededa::transaction& tx, pending_tx& ptx)
{
  build(w, use_rct, rules, dsts, selected_transfers, fake_outputs_count, outs, checked_keys, fee, extra, tx, ptx);
  const std::size_t blob_size = zazorededa::tx_to_blob(tx).size();
  fee = fee_needed_by(tx, blob_size, rules.per_byte_fee, base_fee, fee_quantization_mask);
  return zazorededa::get_transaction_weight(tx, blob_size);
}

// What a sweep's build paid and what the transaction built needs.
struct fee_of_build
{
  std::uint64_t paid = 0;
  std::uint64_t needed = 0;
};

// A sweep spends its inputs whole: what the sizing build showed to be available, less the
// fee, is shared over dsts (the first ones taking the remainder one unit each) and the
// transaction rebuilt until it pays what it needs. rebuild() builds from dsts with
// needed_fee as the fee. The fee can outgrow what is available, and with the pre-RingCT
// digit split the size follows the amounts, so the fee is checked before every share and
// the rebuilds stop after 10.
template <typename Rebuild>
void settle_sweep_fee(std::vector<zazorededa::tx_destination_entry>& dsts, std::uint64_t available_for_fee,
                      std::uint64_t& needed_fee, std::uint64_t paid_fee, Rebuild&& rebuild)
{
  for (std::size_t fee_tries = 1;; ++fee_tries)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "We made a tx, adjusting fee and saving it, we need "
                                      << zazorededa::print_money(needed_fee) << " and we have "
                                      << zazorededa::print_money(paid_fee));
    WALLET_THROW_IF(needed_fee > available_for_fee, error::wallet_internal_error, "Transaction cannot pay for itself");
    const std::uint64_t shared = available_for_fee - needed_fee;
    const std::uint64_t n = dsts.size();
    for (std::size_t i = 0; i < dsts.size(); ++i)
      dsts[i].amount = shared / n + (i < shared % n ? 1 : 0);
    const fee_of_build built = rebuild();
    paid_fee = built.paid;
    needed_fee = built.needed;
    if (paid_fee >= needed_fee)
      return;
    WALLET_THROW_IF(fee_tries == 10, error::wallet_internal_error,
                    "Too many attempts to raise pending tx fee to level of needed fee");
  }
}

inline std::uint64_t inputs_total(const owned_output_list& transfers, const std::vector<std::uint64_t>& selected)
{
  std::uint64_t total = 0;
  for (std::uint64_t i : selected)
    total += transfers[i].amount();
  return total;
}

inline std::uint64_t amounts_total(const std::vector<zazorededa::tx_destination_entry>& dsts)
{
  std::uint64_t total = 0;
  for (const auto& d : dsts)
    total += d.amount;
  return total;
}
// The end of a plan: the summary line, every record built a last time for real from
// dsts_of(record) with the fee and rings it was planned with (nothing is fetched again), a
// line per transaction, and the pending records in planning order. With builds, each
// record is built as one of them.
template <typename Destinations>
std::vector<pending_tx> build_for_real(vivero2& w, device_scope& device, std::vector<TX>& txes, bool use_rct,
                                       const fork_rules& rules, std::size_t fake_outputs_count,
                                       vivero2::checked_key_set& checked_keys, const std::vector<std::uint8_t>& extra,
                                       const owned_output_list& transfers, std::uint64_t accumulated_fee,
                                       std::uint64_t accumulated_change, Destinations&& dsts_of,
                                       transaction_builds* builds = nullptr)
{
  using zazorededa::print_money;
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Done creating " << txes.size() << " transactions, " << print_money(accumulated_fee)
                                                  << " total fee, " << print_money(accumulated_change)
                                                  << " total change");
  device.set_mode(hw::device::TRANSACTION_CREATE_REAL);
  const auto build_real = [&](TX& tx, vivero2::checked_key_set& keys) {
    zazorededa::transaction built;
    pending_tx ptx;
    build(w, use_rct, rules, dsts_of(tx), tx.selected_transfers, fake_outputs_count, tx.outs, keys, tx.required_fee,
          extra, built, ptx);
    tx.weight = zazorededa::get_transaction_weight(built, zazorededa::tx_to_blob(built).size());
    tx.tx = std::move(built);
    tx.ptx = std::move(ptx);
  };
  if (builds)
  {
    // The rings are in every record, so no build asks the node or shares the cache.
    builds->run_each([&](std::size_t i) {
      vivero2::checked_key_set no_fetch;
      build_real(txes[i], no_fetch);
    });
  }
  else
    for (TX& tx : txes)
      build_real(tx, checked_keys);
  std::vector<pending_tx> ptx_vector;
  for (std::size_t i = 0; i < txes.size(); ++i)
  {
    const TX& tx = txes[i];
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "  Transaction " << (i + 1) << "/" << txes.size() << " "
                                                    << zazorededa::get_transaction_hash(tx.ptx.tx) << ": "
                                                    << get_weight_string(tx.weight) << ", sending "
                                                    << print_money(inputs_total(transfers, tx.selected_transfers))
                                                    << " in " << tx.selected_transfers.size() << " outputs to "
                                                    << tx.dsts.size() << " destination(s), including "
                                                    << print_money(tx.ptx.fee) << " fee, "
                                                    << print_money(tx.ptx.change_dts.amount) << " change");
    ptx_vector.push_back(tx.ptx);
  }
  return ptx_vector;
}
} // namespace planning
} // namespace tools
