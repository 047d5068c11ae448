// Turning one downloaded batch into wallet state: the per-transaction caches are filled on
// the compute pool (extra fields, key derivations, output matching), then the blocks are
// walked in order on the refresh thread, where every change to the wallet is made.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <sodium/crypto_verify_32.h>

#include "common/threadpool.h"
#include "crypto/crypto-ops.h"
#include "crypto/fast_scan.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"
#include "orvik/scope_leave_handler.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/engine/block_undo_log.h"
#include "wallet/sync/held_block_events.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
// Blocks of major version 15 and above are matched this many transactions per task.
constexpr std::size_t MATCH_BATCH_SIZE = 100;
// Most transaction keys one derivation task takes, whatever group the device asks for.
constexpr std::size_t DERIVATION_GROUP_MAX = 16;

bool is_miner_tx(const zazorededa::transaction& tx)
{
  return tx.vin.size() == 1 && std::holds_alternative<zazorededa::txin_gen>(tx.vin[0]);
}

// Outputs of a miner transaction worth testing under the refresh type; 0 means none.
std::size_t miner_outputs_to_check(const zazorededa::transaction& tx, vivero2::RefreshType type)
{
  if (type == vivero2::scan_coinbase_optimized && tx.version < 2)
    return tx.vout.empty() ? 0 : 1;
  return tx.vout.size();
}

std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Matched outputs whose one-time keys are made at once: whole registers of the batch
// kernel, and a bound on the secrets held together.
constexpr std::size_t OWNED_KEYS_GROUP = 64;

// The amounts and masks of a group's hidden-amount outputs, opened for their commitments.
struct commitment_openings
{
  rct::key masks[OWNED_KEYS_GROUP];
  rct::qvx_amount amounts[OWNED_KEYS_GROUP];
  rct::key made[OWNED_KEYS_GROUP];
  std::size_t output[OWNED_KEYS_GROUP];
};

// Opens output o of tx with its amount key as the processing's decoding does; false when
// the processing decodes it otherwise or refuses it (it then does all of that itself).
bool open_commitment(const zazorededa::transaction& tx, std::size_t o, const crypto::secret_key& amount_scalar,
                     hw::device& hwdev, rct::key& mask, rct::qvx_amount& amount)
{
  const rct::rctSig& rv = tx.rct_signatures;
  if (tx.vout[o].amount != 0 || is_miner_tx(tx) || rv.type < rct::rct_type::full ||
      rv.type > rct::rct_type::bulletproof_plus || o >= rv.ecdhInfo.size() || rv.outPk.size() != rv.ecdhInfo.size())
    return false;
  rct::key amount_key;
  std::memcpy(amount_key.bytes, &amount_scalar, sizeof(amount_key.bytes));
  rct::ecdhTuple t = rv.ecdhInfo[o];
  const auto wipe = orvik::misc_utils::create_scope_leave_handler([&]() {
    memwipe(&amount_key, sizeof(amount_key));
    memwipe(&t, sizeof(t));
  });
  try
  {
    hwdev.ecdhDecode(t, amount_key, rct::compact_amounts(rv));
  }
  catch (const std::exception&)
  {
    return false;
  }
  // The commitments made here cover 64-bit amounts only.
  unsigned char high = 0;
  for (std::size_t k = 8; k < sizeof(t.amount.bytes); ++k)
    high |= t.amount.bytes[k];
  if (sc_check(t.mask.bytes) != 0 || sc_check(t.amount.bytes) != 0 || high != 0)
    return false;
  mask = t.mask;
  amount = rct::h2d(t.amount);
  return true;
}

// The one-time public key and key image of every matched output of the batch, a group
// at a time (the multiplications of a group run side by side), each under the derivation
// and subaddress it matched with, and whether its amount commitment holds; the
// processing takes them in place of its own.
void make_owned_output_keys(std::vector<scan_records::tx_cache_data>& tx_cache,
                            const std::vector<std::pair<const zazorededa::transaction*, std::size_t>>& txs,
                            const zazorededa::account_keys& keys, hw::device& hwdev)
{
  struct found
  {
    const zazorededa::transaction* tx;
    std::size_t txidx;
    crypto::public_key out_key;
    scan_records::owned_output_keys made;
  };
  std::vector<found> outputs;
  for (const auto& [tx, txidx] : txs)
    for (const scan_records::is_out_data& primary : tx_cache[txidx].primary)
      for (std::size_t o = 0; o < primary.received.size() && o < tx->vout.size(); ++o)
      {
        crypto::public_key out_key;
        if (!primary.received[o] || !zazorededa::get_output_public_key(tx->vout[o], out_key))
          continue;
        found f{tx, txidx, out_key, {}};
        f.made.out_index = o;
        f.made.derivation = primary.received[o]->derivation;
        f.made.index = primary.received[o]->index;
        outputs.push_back(f);
      }
  if (outputs.empty())
    return;
  // Room for every owned output up front: a list that grew would free copies of the
  // decoded masks and amounts without wiping them.
  {
    std::vector<std::size_t> per_tx(tx_cache.size(), 0);
    for (const found& f : outputs)
      ++per_tx[f.txidx];
    for (std::size_t t = 0; t < per_tx.size(); ++t)
      if (per_tx[t] != 0)
        tx_cache[t].owned.reserve(tx_cache[t].owned.size() + per_tx[t]);
  }

  zazorededa::key_image_room room;
  crypto::secret_key output_scalar;
  std::vector<crypto::secret_key> secs(std::min(outputs.size(), OWNED_KEYS_GROUP));
  const auto wipe = orvik::misc_utils::create_scope_leave_handler([&]() {
    room.wipe();
    memwipe(&output_scalar, sizeof(output_scalar));
    memwipe(secs.data(), secs.size() * sizeof(crypto::secret_key));
  });
  orvik::mlocked<tools::scrubbed<commitment_openings>> openings;
  crypto::public_key out_keys[OWNED_KEYS_GROUP], pubs[OWNED_KEYS_GROUP];
  crypto::key_image images[OWNED_KEYS_GROUP];
  bool ok[OWNED_KEYS_GROUP];
  for (std::size_t start = 0; start < outputs.size(); start += OWNED_KEYS_GROUP)
  {
    const std::size_t n = std::min(OWNED_KEYS_GROUP, outputs.size() - start);
    std::size_t opened = 0;
    for (std::size_t j = 0; j < n; ++j)
    {
      // The secret made the way the processing makes it, from the derivation's scalar.
      found& f = outputs[start + j];
      hwdev.derivation_to_scalar(f.made.derivation, f.made.out_index, output_scalar);
      zazorededa::one_time_secret_in_room(keys, f.made.derivation, f.made.out_index, f.made.index, hwdev, room,
                                          secs[j], &output_scalar);
      out_keys[j] = f.out_key;
      if (open_commitment(*f.tx, f.made.out_index, output_scalar, hwdev, openings.masks[opened],
                          openings.amounts[opened]))
        openings.output[opened++] = start + j;
    }
    room.wipe();
    memwipe(&output_scalar, sizeof(output_scalar));
    // The group's commitments together, compared with the chain's; a mismatch is left to
    // the processing, which refuses the output the way it always has.
    rct::genC_together(openings.made, openings.masks, openings.amounts, opened);
    for (std::size_t k = 0; k < opened; ++k)
    {
      found& f = outputs[openings.output[k]];
      f.made.commitment_checked = openings.made[k] == f.tx->rct_signatures.outPk[f.made.out_index].mask;
      if (f.made.commitment_checked)
      {
        f.made.mask = openings.masks[k];
        f.made.amount = openings.amounts[k];
      }
    }
    openings.scrub();
    hwdev.public_keys_and_key_images(secs.data(), out_keys, n, pubs, images, ok);
    memwipe(secs.data(), secs.size() * sizeof(crypto::secret_key));
    for (std::size_t j = 0; j < n; ++j)
    {
      // A refused secret is left to the processing, which refuses it the same way.
      if (!ok[j])
        continue;
      found& f = outputs[start + j];
      f.made.keys.pub = pubs[j];
      f.made.keys.image = images[j];
      tx_cache[f.txidx].owned.push_back(f.made);
    }
  }
  for (found& f : outputs)
  {
    memwipe(&f.made.mask, sizeof(f.made.mask));
    memwipe(&f.made.amount, sizeof(f.made.amount));
  }
}

// One transaction of match_outputs_together.
struct match_target
{
  const zazorededa::transaction* tx;
  std::size_t n_vouts;
  scan_records::tx_cache_data* entry;
};

// vivero2::match_tx_outputs of several transactions on the software device, the subaddress
// keys of all their view-tag hits derived together. The same results and log lines: that
// device's view tags never fail, so only the order of the arithmetic changes.
void match_outputs_together(const std::vector<match_target>& targets, const zazorededa::subaddress_table& subaddresses,
                            hw::device& hwdev)
{
  std::vector<crypto::public_key> keys;
  std::vector<crypto::key_derivation> derivations;
  std::vector<std::size_t> indexes, slots;
  // Per transaction and output, one per primary key and one for the additional key.
  std::vector<zazorededa::derived_candidate> candidates;
  std::vector<std::size_t> first(targets.size());
  std::vector<std::vector<crypto::key_derivation>> additional(targets.size());
  const auto wipe = orvik::misc_utils::create_scope_leave_handler([&]() {
    memwipe(derivations.data(), derivations.size() * sizeof(crypto::key_derivation));
    for (auto& a : additional)
      memwipe(a.data(), a.size() * sizeof(crypto::key_derivation));
  });
  const auto output_key_of = [](const zazorededa::tx_out& out, crypto::public_key& key) {
    // Stake outputs are not owned outputs: nothing spends them by key image.
    return !std::holds_alternative<zazorededa::txout_to_stake>(out.target) &&
           zazorededa::get_output_public_key(out, key);
  };
  for (std::size_t t = 0; t < targets.size(); ++t)
  {
    const zazorededa::transaction& tx = *targets[t].tx;
    const scan_records::tx_cache_data& entry = *targets[t].entry;
    for (const scan_records::is_out_data& a : entry.additional)
      additional[t].push_back(a.derivation);
    const std::size_t width = entry.primary.size() + 1;
    const std::size_t outs = std::min(targets[t].n_vouts, tx.vout.size());
    first[t] = candidates.size();
    candidates.resize(first[t] + outs * width);
    for (std::size_t o = 0; o < outs; ++o)
    {
      crypto::public_key output_key;
      if (!output_key_of(tx.vout[o], output_key))
        continue;
      const std::optional<crypto::view_tag> view_tag = zazorededa::get_output_view_tag(tx.vout[o]);
      const auto queue = [&](const crypto::key_derivation& d, std::size_t slot) {
        candidates[slot].tag_matches = zazorededa::out_can_be_to_acc(view_tag, d, o, &hwdev);
        if (!candidates[slot].tag_matches)
          return;
        keys.push_back(output_key);
        derivations.push_back(d);
        indexes.push_back(o);
        slots.push_back(slot);
      };
      for (std::size_t p = 0; p < entry.primary.size(); ++p)
        if (entry.primary[p].received.size() == targets[t].n_vouts)
          queue(entry.primary[p].derivation, first[t] + o * width + p);
      if (o < additional[t].size())
        queue(additional[t][o], first[t] + o * width + width - 1);
    }
  }
  std::vector<crypto::public_key> made(keys.size());
  std::unique_ptr<bool[]> ok(new bool[keys.size()]);
  crypto::scan_derive_subaddress_public_keys(keys.data(), derivations.data(), indexes.data(), keys.size(), made.data(),
                                             ok.get());
  for (std::size_t i = 0; i < keys.size(); ++i)
  {
    candidates[slots[i]].derived = ok[i];
    if (ok[i])
      candidates[slots[i]].key = made[i];
  }
  for (std::size_t t = 0; t < targets.size(); ++t)
  {
    const zazorededa::transaction& tx = *targets[t].tx;
    scan_records::tx_cache_data& entry = *targets[t].entry;
    const std::size_t width = entry.primary.size() + 1;
    for (std::size_t o = 0; o < targets[t].n_vouts && o < tx.vout.size(); ++o)
    {
      crypto::public_key output_key;
      if (!output_key_of(tx.vout[o], output_key))
        continue;
      for (std::size_t p = 0; p < entry.primary.size(); ++p)
      {
        scan_records::is_out_data& primary = entry.primary[p];
        WALLET_THROW_IF(primary.received.size() != targets[t].n_vouts, error::wallet_internal_error,
                        "Unexpected received array size");
        primary.received[o] =
          zazorededa::is_out_to_acc_derived(subaddresses, primary.derivation, additional[t], o,
                                            candidates[first[t] + o * width + p],
                                            candidates[first[t] + o * width + width - 1]);
      }
    }
  }
}
} // namespace

void vivero2::cache_tx_data(const zazorededa::transaction& tx, const crypto::hash& txid,
                            tx_cache_data& tx_cache_data) const
{
  if (!zazorededa::parse_tx_extra(tx.extra, tx_cache_data.tx_extra_fields))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Transaction extra has unsupported format: " << txid);
    if (tx_cache_data.tx_extra_fields.empty())
      return;
  }

  std::size_t outputs_to_check = tx.vout.size();
  if (is_miner_tx(tx))
  {
    if (m_refresh_type == scan_without_coinbase)
      return;
    outputs_to_check = miner_outputs_to_check(tx, m_refresh_type);
  }
  if (outputs_to_check == 0)
    return;

  for (std::size_t index = 0;; ++index)
  {
    zazorededa::tx_extra_pub_key pub_key_field;
    if (!zazorededa::find_tx_extra_field_by_type(tx_cache_data.tx_extra_fields, pub_key_field, index))
      break;
    is_out_data entry;
    entry.pkey = pub_key_field.pub_key;
    entry.received.resize(outputs_to_check);
    tx_cache_data.primary.push_back(std::move(entry));
  }

  zazorededa::tx_extra_additional_pub_keys additional_field;
  if (zazorededa::find_tx_extra_field_by_type(tx_cache_data.tx_extra_fields, additional_field))
  {
    for (const crypto::public_key& key : additional_field.data)
    {
      is_out_data entry;
      entry.pkey = key;
      tx_cache_data.additional.push_back(std::move(entry));
    }
  }
}

void vivero2::match_tx_outputs(const zazorededa::transaction& tx, std::size_t n_vouts, tx_cache_data& entry,
                               const zazorededa::subaddress_table& subaddresses) const
{
  hw::device& hwdev = m_account.get_device();
  std::vector<crypto::key_derivation> additional_derivations;
  additional_derivations.reserve(entry.additional.size());
  for (const is_out_data& additional : entry.additional)
    additional_derivations.push_back(additional.derivation);

  for (std::size_t o = 0; o < n_vouts && o < tx.vout.size(); ++o)
  {
    const zazorededa::tx_out& out = tx.vout[o];
    // Stake outputs are not owned outputs: nothing spends them by key image.
    if (std::holds_alternative<zazorededa::txout_to_stake>(out.target))
      continue;
    crypto::public_key output_key;
    if (!zazorededa::get_output_public_key(out, output_key))
      continue;
    const std::optional<crypto::view_tag> view_tag = zazorededa::get_output_view_tag(out);
    for (is_out_data& primary : entry.primary)
    {
      WALLET_THROW_IF(primary.received.size() != n_vouts, error::wallet_internal_error,
                      "Unexpected received array size");
      primary.received[o] = zazorededa::is_out_to_acc_precomp(subaddresses, output_key, primary.derivation,
                                                              additional_derivations, o, hwdev, view_tag);
    }
  }
}

namespace
{
// Second stage: the derivation of every transaction public key with the view key, on the pool.
void derive_batch_tx_keys(threadpool& pool, threadpool::waiter& waiter, hw::device& hwdev,
                          const crypto::secret_key& view_secret_key, std::vector<scan_records::tx_cache_data>& tx_cache)
{
  using is_out_data = scan_records::is_out_data;
  using tx_cache_data = scan_records::tx_cache_data;
  // A refused key gets a value no output matches, so it is passed over.
  const auto mark_refused = [](is_out_data& data) {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to generate key derivation from tx pubkey, skipping");
    data.derivation = crypto::key_derivation{};
    data.derivation.data[0] = 1;
  };
  const std::size_t group = std::min(hwdev.key_derivation_group_size(), DERIVATION_GROUP_MAX);
  // Read by the tasks until the wait below.
  std::vector<is_out_data*> keyed;
  if (group <= 1)
  {
    for (tx_cache_data& entry : tx_cache)
    {
      if (entry.empty())
        continue;
      tx_cache_data* e = &entry;
      pool.submit(
        &waiter,
        [&hwdev, &view_secret_key, &mark_refused, e]() {
          auto derive = [&](is_out_data& data) {
            if (!hwdev.generate_key_derivation(data.pkey, view_secret_key, data.derivation))
              mark_refused(data);
          };
          for (is_out_data& data : e->primary)
            derive(data);
          for (is_out_data& data : e->additional)
            derive(data);
        },
        true);
    }
  }
  else
  {
    // The device derives several keys at once: the keys of all transactions, in order,
    // go to the pool a group per task.
    for (tx_cache_data& entry : tx_cache)
    {
      for (is_out_data& data : entry.primary)
        keyed.push_back(&data);
      for (is_out_data& data : entry.additional)
        keyed.push_back(&data);
    }
    for (std::size_t start = 0; start < keyed.size(); start += group)
    {
      const std::size_t n = std::min(group, keyed.size() - start);
      is_out_data* const* first = keyed.data() + start;
      pool.submit(
        &waiter,
        [&hwdev, &view_secret_key, &mark_refused, first, n]() {
          crypto::public_key keys[DERIVATION_GROUP_MAX];
          crypto::key_derivation derived[DERIVATION_GROUP_MAX];
          bool ok[DERIVATION_GROUP_MAX];
          for (std::size_t k = 0; k < n; ++k)
            keys[k] = first[k]->pkey;
          hwdev.generate_key_derivations(keys, n, view_secret_key, derived, ok);
          for (std::size_t k = 0; k < n; ++k)
          {
            if (ok[k])
              first[k]->derivation = derived[k];
            else
              mark_refused(*first[k]);
          }
          memwipe(derived, sizeof(derived));
        },
        true);
    }
  }
  WALLET_THROW_IF(!waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
}
} // namespace

// One downloaded batch on its way through the stages: the caches the pool fills and the
// matching jobs, each with its block.
struct vivero2::block_batch_scan
{
  struct geniod_params
  {
    const zazorededa::transaction* tx;
    std::size_t n_vouts;
    std::size_t txidx;
  };

  block_batch_scan(std::uint64_t start_height_, const std::vector<zazorededa::block_complete_entry>& blocks_,
                   const std::vector<parsed_block>& parsed_blocks_, output_tracker_map* output_tracker_cache_,
                   hw::device& hwdev_)
    : start_height(start_height_), blocks(blocks_), parsed_blocks(parsed_blocks_),
      output_tracker_cache(output_tracker_cache_), pool(threadpool::getInstanceForCompute()), waiter(pool),
      hwdev(hwdev_)
  {
  }

  const std::uint64_t start_height;
  const std::vector<zazorededa::block_complete_entry>& blocks;
  const std::vector<parsed_block>& parsed_blocks;
  output_tracker_map* const output_tracker_cache;
  threadpool& pool;
  threadpool::waiter waiter;
  hw::device& hwdev;
  std::size_t num_txes = 0;
  std::vector<tx_cache_data> tx_cache;
  std::vector<geniod_params> geniods;
  // Every job with its block, for matching later blocks again when a block grows the table.
  std::vector<std::pair<std::size_t, geniod_params>> jobs_by_block;
};

void vivero2::process_parsed_blocks(std::uint64_t start_height,
                                    const std::vector<zazorededa::block_complete_entry>& blocks,
                                    const std::vector<parsed_block>& parsed_blocks, std::uint64_t& blocks_added,
                                    output_tracker_map* output_tracker_cache)
{
  blocks_added = 0;
  WALLET_THROW_IF(blocks.size() != parsed_blocks.size(), error::wallet_internal_error, "size mismatch");
  {
    const std::uint64_t current_index = start_height;
    WALLET_THROW_IF(!m_blockchain.is_in_bounds(current_index), error::out_of_hashchain_bounds_error);
  }

  block_batch_scan b(start_height, blocks, parsed_blocks, output_tracker_cache, m_account.get_device());
  for (const parsed_block& pb : parsed_blocks)
    b.num_txes += pb.block.tx_hashes.size() + 1;
  b.tx_cache.resize(b.num_txes);
  // The owned outputs' decoded masks and amounts go with the caches.
  const auto wipe_owned = orvik::misc_utils::create_scope_leave_handler([&b]() {
    for (tx_cache_data& entry : b.tx_cache)
      for (scan_records::owned_output_keys& k : entry.owned)
      {
        memwipe(&k.mask, sizeof(k.mask));
        memwipe(&k.amount, sizeof(k.amount));
      }
  });

  // First stage: extra fields and the public keys they hold.
  cache_batch_tx_extras(b);

  // Second stage: the derivation of every transaction public key with the view key.
  hw::device& hwdev = b.hwdev;
  hwdev.set_mode(hw::device::TRANSACTION_PARSE);
  const auto mode_restorer =
    orvik::misc_utils::create_scope_leave_handler([&hwdev]() { hwdev.set_mode(hw::device::NONE); });
  derive_batch_tx_keys(b.pool, b.waiter, hwdev, m_account.get_keys().m_view_secret_key, b.tx_cache);

  // Third stage: every output tested against the subaddress table.
  match_batch_outputs(b);
  hwdev.set_mode(hw::device::NONE);

  // Fourth stage: the one-time keys of the matched outputs.
  make_batch_output_keys(b);
  // Sequential pass: every change to the wallet happens here, on this thread.
  apply_batch_blocks(b, blocks_added);
}

void vivero2::cache_batch_tx_extras(block_batch_scan& b)
{
  threadpool& pool = b.pool;
  std::size_t txidx = 0;
  for (std::size_t i = 0; i < b.blocks.size(); ++i)
  {
    const parsed_block& pb = b.parsed_blocks[i];
    WALLET_THROW_IF(pb.txes.size() != pb.block.tx_hashes.size(), error::wallet_internal_error,
                    "Mismatched parsed_blocks[i].txes.size() and parsed_blocks[i].block.tx_hashes.size()");
    if (should_skip_block(pb.block, b.start_height + i))
    {
      txidx += pb.block.tx_hashes.size() + 1;
      continue;
    }
    if (m_refresh_type != scan_without_coinbase)
    {
      tx_cache_data* entry = &b.tx_cache[txidx];
      const zazorededa::transaction* miner_tx = &pb.block.miner_tx;
      pool.submit(&b.waiter, [this, miner_tx, entry]() {
        cache_tx_data(*miner_tx, zazorededa::get_transaction_hash(*miner_tx), *entry);
      });
    }
    ++txidx;
    for (std::size_t j = 0; j < pb.txes.size(); ++j)
    {
      tx_cache_data* entry = &b.tx_cache[txidx];
      const zazorededa::transaction* tx = &pb.txes[j];
      const crypto::hash* txid = &pb.block.tx_hashes[j];
      pool.submit(&b.waiter, [this, tx, txid, entry]() { cache_tx_data(*tx, *txid, *entry); });
      ++txidx;
    }
  }
  WALLET_THROW_IF(txidx != b.num_txes, error::wallet_internal_error, "txidx does not match tx_cache_data size");
  WALLET_THROW_IF(!b.waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
}

void vivero2::match_batch_outputs(block_batch_scan& b)
{
  using geniod_params = block_batch_scan::geniod_params;
  std::vector<tx_cache_data>& tx_cache = b.tx_cache;
  // The table is read by all tasks at once and only by them while they run.
  const zazorededa::subaddress_table subaddresses(m_subaddresses.begin(), m_subaddresses.end());
  b.geniods.reserve(b.num_txes);
  b.jobs_by_block.reserve(b.num_txes);
  std::size_t job_block = 0;
  // From version 15 on the outputs of a block are matched in batches after the loop.
  const auto queue_match = [&](const geniod_params& job, bool batched) {
    b.jobs_by_block.emplace_back(job_block, job);
    if (batched)
      b.geniods.push_back(job);
    else
      b.pool.submit(
        &b.waiter, [this, job, &tx_cache, &subaddresses]() {
          match_tx_outputs(*job.tx, job.n_vouts, tx_cache[job.txidx], subaddresses);
        },
        true);
  };
  std::size_t txidx = 0;
  for (std::size_t i = 0; i < b.blocks.size(); ++i)
  {
    const parsed_block& pb = b.parsed_blocks[i];
    if (should_skip_block(pb.block, b.start_height + i))
    {
      txidx += pb.block.tx_hashes.size() + 1;
      continue;
    }
    const bool batched = pb.block.major_version >= 15;
    job_block = i;
    if (m_refresh_type != scan_without_coinbase)
    {
      WALLET_THROW_IF(txidx >= tx_cache.size(), error::wallet_internal_error, "txidx out of range");
      const std::size_t n_vouts = miner_outputs_to_check(pb.block.miner_tx, m_refresh_type);
      if (n_vouts != 0)
      {
        queue_match({&pb.block.miner_tx, n_vouts, txidx}, batched);
      }
    }
    ++txidx;
    for (std::size_t j = 0; j < pb.txes.size(); ++j)
    {
      WALLET_THROW_IF(txidx >= tx_cache.size(), error::wallet_internal_error, "txidx out of range");
      queue_match({&pb.txes[j], pb.txes[j].vout.size(), txidx}, batched);
      ++txidx;
    }
  }
  WALLET_THROW_IF(txidx != tx_cache.size(), error::wallet_internal_error, "txidx did not reach expected value");

  if (!b.geniods.empty())
    match_outputs_in_batches(b, subaddresses);
  WALLET_THROW_IF(!b.waiter.wait(), error::wallet_internal_error, "Exception in thread pool");
}

void vivero2::match_outputs_in_batches(block_batch_scan& b, const zazorededa::subaddress_table& subaddresses)
{
  const std::vector<block_batch_scan::geniod_params>& geniods = b.geniods;
  std::vector<tx_cache_data>& tx_cache = b.tx_cache;
  std::size_t num_batch_txes = 0;
  std::size_t batch_start = 0;
  std::size_t batch_end = std::min(geniods.size(), MATCH_BATCH_SIZE);
  for (;;)
  {
    b.pool.submit(
      &b.waiter,
      [this, batch_start, batch_end, &geniods, &tx_cache, &subaddresses]() {
        hw::device& device = m_account.get_device();
        if (device.get_type() == hw::device::SOFTWARE)
        {
          std::vector<match_target> targets;
          for (std::size_t k = batch_start; k < batch_end; ++k)
            targets.push_back({geniods[k].tx, geniods[k].n_vouts, &tx_cache[geniods[k].txidx]});
          match_outputs_together(targets, subaddresses, device);
          return;
        }
        for (std::size_t k = batch_start; k < batch_end; ++k)
          match_tx_outputs(*geniods[k].tx, geniods[k].n_vouts, tx_cache[geniods[k].txidx], subaddresses);
      },
      true);
    num_batch_txes += batch_end - batch_start;
    if (batch_end >= geniods.size())
      break;
    batch_start = batch_end;
    batch_end = std::min(batch_end + MATCH_BATCH_SIZE, geniods.size());
    WALLET_THROW_IF(batch_end < batch_start, error::wallet_internal_error, "Thread batch end overflow");
  }
  WALLET_THROW_IF(num_batch_txes != geniods.size(), error::wallet_internal_error,
                  "txes batched for thread pool did not reach expected value");
}

void vivero2::make_batch_output_keys(block_batch_scan& b)
{
  // Only where the processing would make them from these same keys on the software
  // device without asking for a password.
  hw::device& hwdev = b.hwdev;
  const zazorededa::account_keys& keys = m_account.get_keys();
  static const unsigned char no_spend_key[32] = {};
  const auto* spend_key = reinterpret_cast<const unsigned char*>(&keys.m_spend_secret_key);
  const bool keys_ahead = hwdev.get_type() == hw::device::SOFTWARE && !m_multisig && !m_background_syncing &&
                          !m_watch_only && m_multisig_rescan_k.empty() && keys.m_multisig_keys.empty() &&
                          !(m_ask_password == prompt_and_keep_keys_encrypted && !m_unattended) &&
                          crypto_verify_32(spend_key, no_spend_key) != 0;
  if (keys_ahead)
  {
    std::vector<std::pair<const zazorededa::transaction*, std::size_t>> matched_txs;
    matched_txs.reserve(b.jobs_by_block.size());
    for (const auto& job : b.jobs_by_block)
      matched_txs.emplace_back(job.second.tx, job.second.txidx);
    make_owned_output_keys(b.tx_cache, matched_txs, keys, hwdev);
  }
}

void vivero2::apply_batch_blocks(block_batch_scan& b, std::uint64_t& blocks_added)
{
  const std::uint64_t start_height = b.start_height;
  const std::vector<parsed_block>& parsed_blocks = b.parsed_blocks;
  output_tracker_map* output_tracker_cache = b.output_tracker_cache;
  // A receipt can create subaddresses and so widen the table; the later blocks of this
  // batch were matched against the narrower one and are matched again, as they would
  // have been had they come in the next batch.
  std::size_t matched_table_size = m_subaddresses.size();

  // Every change to the wallet happens here, on this thread. Blocks at heights the wallet
  // held before (scanned again after a split) are not counted.
  const std::uint64_t top_before = m_blockchain.size();
  std::size_t tx_cache_data_offset = 0;
  for (std::size_t i = 0; i < b.blocks.size(); ++i)
  {
    const std::uint64_t current_index = start_height + i;
    const crypto::hash& bl_id = parsed_blocks[i].hash;
    if (current_index >= m_blockchain.size())
    {
      try
      {
        process_new_blockchain_entry(parsed_blocks[i].block, b.blocks[i], parsed_blocks[i], bl_id, current_index,
                                     b.tx_cache, tx_cache_data_offset, output_tracker_cache);
      }
      catch (...)
      {
        // A receiver that failed after the block was kept: the block still came in.
        if (current_index >= top_before && m_blockchain.size() > current_index)
          ++blocks_added;
        throw;
      }
      if (current_index >= top_before)
        ++blocks_added;
    }
    else if (bl_id != m_blockchain[current_index])
    {
      WALLET_THROW_IF(current_index == start_height, error::wallet_internal_error,
                      "wrong daemon response: split starts from the first block in response " + orvik::to_hex::bytes_of(bl_id) +
                        " (height " + std::to_string(start_height) +
                        "), local block id at this height: " + orvik::to_hex::bytes_of(m_blockchain[current_index]));
      const std::uint64_t reorg_depth = m_blockchain.size() - current_index;
      WALLET_THROW_IF(reorg_depth > m_max_reorg_depth, error::reorg_depth_error,
                      tr("reorg exceeds maximum allowed depth, use 'set max-reorg-depth N' to allow it, reorg depth: ") +
                        std::to_string(reorg_depth));
      handle_reorg(current_index, output_tracker_cache);
      process_new_blockchain_entry(parsed_blocks[i].block, b.blocks[i], parsed_blocks[i], bl_id, current_index,
                                   b.tx_cache, tx_cache_data_offset, output_tracker_cache);
    }
    else
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Block is already in blockchain: " << orvik::to_hex::bytes_of(bl_id));
    }
    tx_cache_data_offset += parsed_blocks[i].txes.size() + 1;
    rematch_after_block(b, i, matched_table_size);
  }
}

void vivero2::rematch_after_block(block_batch_scan& b, std::size_t block, std::size_t& matched_table_size)
{
  if (m_subaddresses.size() == matched_table_size)
    return;
  matched_table_size = m_subaddresses.size();
  const zazorededa::subaddress_table wider(m_subaddresses.begin(), m_subaddresses.end());
  std::vector<tx_cache_data>& tx_cache = b.tx_cache;
  b.hwdev.set_mode(hw::device::TRANSACTION_PARSE);
  for (const auto& job : b.jobs_by_block)
    if (job.first > block)
    {
      const block_batch_scan::geniod_params j = job.second;
      b.pool.submit(
        &b.waiter, [this, j, &tx_cache, &wider]() { match_tx_outputs(*j.tx, j.n_vouts, tx_cache[j.txidx], wider); },
        true);
    }
  const bool matched = b.waiter.wait();
  b.hwdev.set_mode(hw::device::NONE);
  WALLET_THROW_IF(!matched, error::wallet_internal_error, "Exception in thread pool");
}

void vivero2::check_block_counts(const zazorededa::block& b, const zazorededa::block_complete_entry& bche,
                                 const parsed_block& parsed_block) const
{
  const auto& indices = parsed_block.o_indices.indices;
  WALLET_THROW_IF(bche.txs.size() + 1 != indices.size(), error::wallet_internal_error,
                  "block transactions=" + std::to_string(bche.txs.size()) +
                    " not match with daemon response size=" + std::to_string(indices.size()));
  WALLET_THROW_IF(bche.txs.size() != b.tx_hashes.size() || bche.txs.size() != parsed_block.txes.size(),
                  error::wallet_internal_error, "Wrong amount of transactions for block");
  // Every index list is checked before the first transaction is looked at, so a block
  // with a bad list records nothing at all (the miner transaction's list is not used
  // when coinbases are not scanned).
  auto check_one = [](const zazorededa::transaction& tx, const std::vector<std::uint64_t>& list) {
    WALLET_THROW_IF(tx.vout.size() != list.size(), error::wallet_internal_error,
                    "transactions outputs size=" + std::to_string(tx.vout.size()) +
                      " not match with daemon response size=" + std::to_string(list.size()));
  };
  if (m_refresh_type != scan_without_coinbase)
    check_one(b.miner_tx, indices[0].indices);
  for (std::size_t k = 0; k < parsed_block.txes.size(); ++k)
    check_one(parsed_block.txes[k], indices[k + 1].indices);
}

bool vivero2::block_may_change_wallet(const zazorededa::block& b, const parsed_block& parsed_block,
                                      const std::vector<tx_cache_data>& tx_cache_data,
                                      std::size_t tx_cache_data_offset) const
{
  auto tx_may_change = [&](const zazorededa::transaction& tx, const crypto::hash* txid, const vivero2::tx_cache_data& entry,
                           bool miner) {
    // Our own pending transaction being mined.
    if (txid && m_unconfirmed_txs.count(*txid))
      return true;
    for (const zazorededa::txin_v& in : tx.vin)
      if (const auto* to_key = std::get_if<zazorededa::txin_to_key>(&in))
        if (m_key_images.count(to_key->k_image))
          return true;
    if (miner && m_refresh_type == scan_without_coinbase)
      return false;
    if (tx.vout.empty())
      return false;
    // Without precomputed keys the processing looks for itself.
    if (entry.primary.empty())
      return true;
    for (const is_out_data& primary : entry.primary)
      for (const auto& slot : primary.received)
        if (slot)
          return true;
    return false;
  };
  if (tx_may_change(b.miner_tx, nullptr, tx_cache_data[tx_cache_data_offset], true))
    return true;
  for (std::size_t k = 0; k < parsed_block.txes.size(); ++k)
    if (tx_may_change(parsed_block.txes[k], &b.tx_hashes[k], tx_cache_data[tx_cache_data_offset + 1 + k], false))
      return true;
  return false;
}

void vivero2::process_new_blockchain_entry(const zazorededa::block& b, const zazorededa::block_complete_entry& bche,
                                           const parsed_block& parsed_block, const crypto::hash& bl_id,
                                           std::uint64_t height, const std::vector<tx_cache_data>& tx_cache_data,
                                           std::size_t tx_cache_data_offset, output_tracker_map* output_tracker_cache)
{
  check_block_counts(b, bche, parsed_block);
  held_block_events::hold held;

  if (should_skip_block(b, height))
  {
    if (height % 128 == 0)
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Skipped block by timestamp, height: " << height << ", block time " << b.timestamp
                                                                     << ", account time "
                                                                     << m_account.get_createtime());
  }
  else
  {
    // The block is one unit: when any of its transactions fails, the wallet goes back to
    // what it was before the block, so a retry does not record its first transactions
    // twice.
    std::unique_ptr<block_undo_log> undo;
    if (block_may_change_wallet(b, parsed_block, tx_cache_data, tx_cache_data_offset))
      undo = start_block_undo_log();
    // The log is noted into only while this block is processed.
    struct stop_noting
    {
      block_undo_log*& active;
      ~stop_noting() { active = nullptr; }
    } stop{m_block_undo};
    try
    {
      const auto start = std::chrono::steady_clock::now();
      if (m_refresh_type != scan_without_coinbase)
        process_new_transaction(zazorededa::get_transaction_hash(b.miner_tx), b.miner_tx,
                                parsed_block.o_indices.indices[0].indices, height, b.major_version, b.timestamp,
                                true, false, false, tx_cache_data[tx_cache_data_offset], output_tracker_cache,
                                false);
      const auto miner_done = std::chrono::steady_clock::now();
      for (std::size_t k = 0; k < parsed_block.txes.size(); ++k)
        process_new_transaction(b.tx_hashes[k], parsed_block.txes[k], parsed_block.o_indices.indices[k + 1].indices,
                                height, b.major_version, b.timestamp, false, false, false,
                                tx_cache_data[tx_cache_data_offset + 1 + k], output_tracker_cache, false);
      const auto all_done = std::chrono::steady_clock::now();
      m_latest_block_reward = zazorededa::get_outs_money_amount(b.miner_tx);
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Processed block: " << bl_id << ", height " << height << ", "
                                                 << elapsed_ms(start, all_done) << "(" << elapsed_ms(start, miner_done)
                                                 << "/" << elapsed_ms(miner_done, all_done) << ")ms");
    }
    catch (...)
    {
      held.drop();
      m_block_undo = nullptr;
      if (undo)
        undo_block(*undo, output_tracker_cache);
      throw;
    }
  }

  m_blockchain.push_back(bl_id);
  // The block is kept: now what it has to tell.
  std::exception_ptr event_failure;
  try
  {
    held.release();
  }
  catch (...)
  {
    event_failure = std::current_exception();
  }
  if (m_event_receiver)
    m_event_receiver->on_new_block(height, b);
  if (event_failure)
    std::rethrow_exception(event_failure);
}

namespace held_block_events
{
namespace
{
// The events of the hold open on this thread: blocks are processed on the refresh thread.
thread_local std::vector<std::function<void()>>* open_events = nullptr;
} // namespace

hold::hold() { open_events = &m_events; }

hold::~hold() { drop(); }

void hold::drop()
{
  if (m_open && open_events == &m_events)
    open_events = nullptr;
  m_open = false;
  m_events.clear();
}

void hold::release()
{
  std::vector<std::function<void()>> events;
  events.swap(m_events);
  drop();
  std::exception_ptr first_failure;
  for (const std::function<void()>& event : events)
  {
    try
    {
      event();
    }
    catch (...)
    {
      if (!first_failure)
        first_failure = std::current_exception();
    }
  }
  if (first_failure)
    std::rethrow_exception(first_failure);
}

void raise(std::function<void()> event)
{
  if (open_events)
    open_events->push_back(std::move(event));
  else
    event();
}
} // namespace held_block_events

std::unique_ptr<block_undo_log> vivero2::start_block_undo_log()
{
  std::unique_ptr<block_undo_log> log(new block_undo_log);
  log->transfers.start(m_transfers.size());
  log->subaddress_labels.start(m_subaddress_labels.size());
  m_block_undo = log.get();
  return log;
}

void vivero2::undo_block(block_undo_log& log, output_tracker_map* output_tracker_cache)
{
  const std::size_t kept = log.transfers.count_before();
  log.transfers.undo(m_transfers);
  log.key_images.undo(m_key_images);
  log.pub_keys.undo(m_pub_keys);
  log.payments.undo(m_payments);
  if (log.unconfirmed_txs)
    m_unconfirmed_txs = std::move(*log.unconfirmed_txs);
  log.confirmed_txs.undo(m_confirmed_txs);
  log.subaddresses.undo(m_subaddresses);
  log.subaddress_labels.undo(m_subaddress_labels);
  if (log.account_tags)
    m_account_tags = std::move(*log.account_tags);
  log.background_txs.undo(m_background_sync_state.txs);
  // Entries for outputs the failed block added point past the restored list.
  if (output_tracker_cache)
    for (auto it = output_tracker_cache->begin(); it != output_tracker_cache->end();)
      it = it->second >= kept ? output_tracker_cache->erase(it) : std::next(it);
}

std::shared_ptr<vivero2::output_tracker_map> vivero2::create_output_tracker_cache() const
{
  std::shared_ptr<output_tracker_map> cache = std::make_shared<output_tracker_map>();
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    (*cache)[std::make_pair(td.m_rct ? 0 : td.amount(), td.m_global_output_index)] = i;
  }
  return cache;
}
} // namespace tools
