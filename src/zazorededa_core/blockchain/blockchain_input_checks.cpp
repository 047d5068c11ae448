// The manager's checks of a transaction's inputs against the main chain: spend-time
// locks and double spends, ring-member resolution, ring signatures, and the input check
// that combines them with the ring-size and version rules of each fork.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sstream>
#include <typeinfo>

#include <sodium.h>

#include "blockchain_db/db_exceptions.h"
#include "common/chain_clock.h"
#include "common/scope_timing.h"
#include "common/threadpool.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "ringct/rctSigs.h"
#include "staking/tvrl_native_chain_writer.h"
#include "staking/tvrl_staking.h"
#include "staking/tvrl_staking_funding.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/staking_native_features.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

namespace zazorededa {

namespace {

constexpr const char* CHAIN_CAT = "blockchain";
constexpr const char* VERIFY_CAT = "verify";
constexpr std::uint64_t MAX_BLOCK_NUMBER = 500000000;
constexpr std::uint64_t LOCKED_TX_ALLOWED_DELTA_SECONDS = 60;
constexpr std::uint64_t MIN_OUTPUT_AGE_BLOCKS = 10;

template <typename T> std::string bracketed(const T& v)
{
  std::ostringstream s;
  orvik::to_hex::formatted(s, {reinterpret_cast<const std::uint8_t*>(&v), sizeof(v)});
  return s.str();
}

template <typename T> std::string input_hex(const T& v)
{
  return orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(&v), sizeof(v)});
}

const char* kind_name(const txin_v& in)
{
  return std::visit([](const auto& v) { return typeid(v).name(); }, in);
}

// Smallest accepted mixin (ring size minus one) by fork version.
std::size_t min_mixin_for(std::uint8_t hf)
{
  if (hf >= 15)
    return 15;
  if (hf >= 8)
    return 10;
  if (hf >= 7)
    return 6;
  if (hf >= 6)
    return 4;
  return 2;
}

// How refusals name a transaction: by its id, or by the null id when its body cannot be
// hashed.
std::string refusal_id_text(const transaction& tx)
{
  crypto::hash id{};
  if (!get_transaction_hash(tx, id))
    id = crypto::hash{};
  return bracketed(id);
}

} // namespace

// ---- spend-time locks and double spends ----

bool Blockchain::is_tx_spendtime_unlocked(std::uint64_t unlock_time, std::uint8_t hf_version) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::is_tx_spendtime_unlocked");
  const std::uint64_t height = m_db->height();
  if (unlock_time < MAX_BLOCK_NUMBER)
    return unlock_time <= height;
  // The adjusted chain time from version 13; the clock before, the same slack for both.
  const std::uint64_t now = hf_version >= 13 ? get_adjusted_time(height) : m_clock->wall_seconds();
  return now + LOCKED_TX_ALLOWED_DELTA_SECONDS >= unlock_time;
}

bool Blockchain::check_for_double_spend(const transaction& tx, key_images_container& keys) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::check_for_double_spend");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  bool double_spend = false;
  for (const auto& in : tx.vin)
  {
    if (std::holds_alternative<txin_gen>(in))
      continue;
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in || !keys.insert(key_in->k_image).second || m_db->has_key_image(key_in->k_image))
    {
      double_spend = true;
      break;
    }
  }
  if (double_spend)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Double spend detected!");
    return false;
  }
  return true;
}

bool Blockchain::have_tx_keyimges_as_spent(const transaction& tx) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::have_tx_keyimges_as_spent");
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "wrong variant type: " << kind_name(in) << ", expected " << typeid(txin_to_key).name());
      return true;
    }
    if (have_tx_keyimg_as_spent(key_in->k_image))
      return true;
  }
  return false;
}

// ---- ring members ----

void Blockchain::get_output_key_mask_unlocked(const std::uint64_t& amount, const std::uint64_t& index,
                                               crypto::public_key& key, rct::key& mask, bool& unlocked) const
{
  const output_data_t o = m_db->get_output_key(amount, index, true);
  key = o.pubkey;
  mask = o.commitment;
  const tx_out_index where = m_db->get_output_tx_and_index(amount, index);
  unlocked = is_tx_spendtime_unlocked(m_db->get_tx_unlock_time(where.first), m_hardfork->get_current_version());
}

bool Blockchain::scan_outputkeys_for_indexes(std::size_t, const txin_to_key& tx_in_to_key,
                                             const std::function<bool(std::uint64_t, const crypto::public_key&,
                                                                      const rct::key&)>& handle_output,
                                             const crypto::hash& tx_prefix_hash,
                                             std::uint64_t* pmax_related_block_height) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::scan_outputkeys_for_indexes");
  if (tx_in_to_key.key_offsets.empty())
    return false;
  const std::vector<std::uint64_t> absolute = relative_output_offsets_to_absolute(tx_in_to_key.key_offsets);
  const std::uint64_t amount = tx_in_to_key.amount;

  std::vector<output_data_t> outputs;
  bool found = false;
  const auto by_tx = m_scan_table.find(tx_prefix_hash);
  if (by_tx != m_scan_table.end())
  {
    const auto by_image = by_tx->second.find(tx_in_to_key.k_image);
    if (by_image != by_tx->second.end())
    {
      found = true;
      outputs = by_image->second;
    }
  }
  const auto fetch_from = [&](std::size_t first) {
    const std::vector<std::uint64_t> wanted(absolute.begin() + first, absolute.end());
    std::vector<output_data_t> more;
    try
    {
      m_db->get_output_key(orvik::span<const std::uint64_t>(&amount, 1), wanted, more, true);
    }
    catch (const std::exception&)
    {
      return false;
    }
    if (more.size() != wanted.size())
      return false;
    outputs.insert(outputs.end(), more.begin(), more.end());
    return true;
  };
  if (found)
  {
    if (!outputs.empty() && outputs.size() < absolute.size())
    {
      LOG_DEBUG_CAT(CHAIN_CAT, "Additional outputs needed: " << absolute.size() - outputs.size());
      if (!fetch_from(outputs.size()))
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Output does not exist! amount = " << amount);
        return false;
      }
    }
  }
  else if (!fetch_from(0))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Output does not exist! amount = " << amount);
    return false;
  }

  std::size_t n = 0;
  std::uint64_t newest_height = 0;
  for (const std::uint64_t index : absolute)
  {
    try
    {
      output_data_t member;
      if (n < outputs.size())
        member = outputs[n];
      else
        member = m_db->get_output_key(amount, index, true);
      if (!handle_output(member.unlock_time, member.pubkey, member.commitment))
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Failed to handle_output for output no = " << n << ", with absolute offset " << index);
        return false;
      }
      newest_height = member.height;
    }
    catch (const OUTPUT_DNE& e)
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Output does not exist: " << e.what());
      return false;
    }
    catch (const TX_DNE& e)
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Transaction does not exist: " << e.what());
      return false;
    }
    catch (const std::exception&)
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Output does not exist! amount = " << amount << ", absolute_offset = " << index);
      return false;
    }
    ++n;
  }
  // Only the newest member matters: it has the highest index.
  if (pmax_related_block_height && *pmax_related_block_height < newest_height)
    *pmax_related_block_height = newest_height;
  return true;
}

bool Blockchain::check_tx_input(std::size_t tx_version, const txin_to_key& txin, const crypto::hash& tx_prefix_hash,
                                const std::vector<crypto::signature>& sig, const rct::rctSig&,
                                std::vector<rct::ctkey>& output_keys, std::uint64_t* pmax_related_block_height,
                                std::uint8_t hf_version) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::check_tx_input");
  output_keys.clear();
  const auto handle_output = [&](std::uint64_t unlock_time, const crypto::public_key& key, const rct::key& mask) {
    if (!is_tx_spendtime_unlocked(unlock_time, hf_version))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "One of outputs for one of inputs has wrong tx.unlock_time = " << unlock_time);
      return false;
    }
    rct::ctkey member;
    std::memcpy(member.dest.bytes, &key, 32);
    member.mask = mask;
    output_keys.push_back(member);
    return true;
  };
  if (!scan_outputkeys_for_indexes(tx_version, txin, handle_output, tx_prefix_hash, pmax_related_block_height))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Failed to get output keys for tx with amount = " << print_money(txin.amount)
                  << " and count indexes " << txin.key_offsets.size());
    return false;
  }
  if (output_keys.size() != txin.key_offsets.size())
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Output keys for tx with amount = " << txin.amount << " and count indexes "
                  << txin.key_offsets.size() << " returned wrong keys count " << output_keys.size());
    return false;
  }
  if (tx_version == 1 && sig.size() != output_keys.size())
  {
    LOG_ERROR_CAT(CHAIN_CAT, "internal error: tx signatures count=" << sig.size()
                  << " mismatch with outputs keys count for inputs=" << output_keys.size());
    return false;
  }
  return true;
}

void Blockchain::check_ring_signature(const crypto::hash& tx_prefix_hash, const crypto::key_image& key_image,
                                      const std::vector<rct::ctkey>& pubkeys,
                                      const std::vector<crypto::signature>& sig, std::uint64_t& result) const
{
  std::vector<const crypto::public_key*> ring;
  ring.reserve(pubkeys.size());
  for (const auto& member : pubkeys)
    ring.push_back(reinterpret_cast<const crypto::public_key*>(&member.dest));
  result = crypto::check_ring_signature(tx_prefix_hash, key_image, ring.data(), ring.size(), sig.data()) ? 1 : 0;
}

// ---- the input check ----

// The fork's ring-size, version and input-order rules for a ring transaction (from fork
// 2 on); false with tvc's reason set.
bool Blockchain::check_ring_rules(const transaction& tx, std::uint8_t hf, tx_verification_context& tvc) const
{
  const auto id_text = [&] { return refusal_id_text(tx); };
  const std::size_t min_mixin = min_mixin_for(hf);
  std::size_t n_unmixable = 0, n_mixable = 0;
  std::size_t mixin = ~std::size_t(0), max_mixin = 0;
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<txin_to_key>(&in);
    if (!key_in)
      continue;
    const std::size_t ring_mixin = key_in->key_offsets.size() - 1;
    mixin = std::min(mixin, ring_mixin);
    max_mixin = std::max(max_mixin, ring_mixin);
    if (key_in->amount == 0)
    {
      ++n_mixable;
    }
    else
    {
      const std::uint64_t available = m_db->get_num_outputs(key_in->amount);
      LOG_DEBUG_CAT(CHAIN_CAT, "output size " << print_money(key_in->amount) << ": " << available << " available");
      if (available <= min_mixin)
        ++n_unmixable;
      else
        ++n_mixable;
    }
  }
  if (mixin == ~std::size_t(0))
    mixin = 0;
  LOG_DEBUG_CAT(CHAIN_CAT, "Mixin: " << mixin << "-" << max_mixin);

  if (hf >= 12 && mixin != max_mixin)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Tx " << id_text() << " has varying ring size (" << (mixin + 1) << "-"
                  << (max_mixin + 1) << "), it should be constant");
    tvc.m_bad_ring_size = true;
    return false;
  }

  if (mixin < min_mixin)
  {
    if (!(hf == 15 && mixin == 10))
    {
      if (n_unmixable == 0)
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Tx " << id_text() << " has too low ring size (" << (mixin + 1)
                      << "), and no unmixable inputs");
        tvc.m_bad_ring_size = true;
        return false;
      }
      if (n_mixable > 1)
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Tx " << id_text() << " has too low ring size (" << (mixin + 1)
                      << "), and more than one mixable input with unmixable inputs");
        tvc.m_bad_ring_size = true;
        return false;
      }
    }
  }
  else if ((hf > 15 && mixin > 15) || (hf == 15 && mixin != 10 && mixin != 15) ||
           (hf >= 10 && hf <= 14 && mixin > 10) || ((hf == 8 || hf == 9) && mixin != 10))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Tx " << id_text() << " has invalid ring size (" << (mixin + 1) << "), it should be "
                  << (min_mixin + 1));
    tvc.m_bad_ring_size = true;
    return false;
  }

  const std::size_t max_version = hf > 3 ? 2 : 1;
  if (tx.version > max_version)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "transaction version " << unsigned(tx.version) << " is higher than max accepted version "
                  << max_version);
    tvc.m_verification_failed = true;
    return false;
  }
  const std::size_t min_version = (hf > 5 && n_unmixable == 0) ? 2 : 1;
  if (tx.version < min_version)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "transaction version " << unsigned(tx.version) << " is lower than min accepted version "
                  << min_version);
    tvc.m_verification_failed = true;
    return false;
  }

  if (hf >= 7)
  {
    const crypto::key_image* last = nullptr;
    for (const auto& in : tx.vin)
    {
      const auto* key_in = std::get_if<txin_to_key>(&in);
      if (!key_in)
        continue;
      if (last && std::memcmp(&key_in->k_image, last, sizeof(*last)) >= 0)
      {
        LOG_ERROR_CAT(VERIFY_CAT, "transaction has unsorted inputs");
        tvc.m_verification_failed = true;
        return false;
      }
      last = &key_in->k_image;
    }
  }
  return true;
}

// The full RingCT signature of tx against the ring members read for its inputs: the
// expanded rings must match them member by member, then the signature must verify.
bool Blockchain::check_full_rct(transaction& tx, const crypto::hash& tx_prefix_hash,
                                const std::vector<std::vector<rct::ctkey>>& pubkeys) const
{
  if (!expand_transaction_2(tx, tx_prefix_hash, pubkeys))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Failed to expand rct signatures!");
    return false;
  }
  const rct::rctSig& rv = tx.rct_signatures;
  const rct::ctkeyM& mix_ring = rv.mixRing;
  for (std::size_t n = 0; n < tx.vin.size(); ++n)
  {
    if (pubkeys[n].size() != mix_ring.size())
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures: mismatched pubkeys/mixRing size");
      return false;
    }
    for (std::size_t m = 0; m < mix_ring.size(); ++m)
      if (mix_ring[m].size() != tx.vin.size())
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures: mismatched pubkeys/mixRing size");
        return false;
      }
  }
  for (std::size_t n = 0; n < tx.vin.size(); ++n)
    for (std::size_t m = 0; m < mix_ring.size(); ++m)
    {
      if (crypto_verify_32(pubkeys[n][m].dest.bytes, mix_ring[m][n].dest.bytes) != 0)
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures: mismatched pubkey at vin " << n << ", index " << m);
        return false;
      }
      if (crypto_verify_32(pubkeys[n][m].mask.bytes, mix_ring[m][n].mask.bytes) != 0)
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures: mismatched commitment at vin " << n
                      << ", index " << m);
        return false;
      }
    }
  if (rv.p.MGs.size() != 1)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures: Bad MGs size");
    return false;
  }
  if (rv.p.MGs[0].keyImages.size() != tx.vin.size())
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures: mismatched II/vin sizes");
    return false;
  }
  for (std::size_t n = 0; n < tx.vin.size(); ++n)
  {
    const auto& image = std::get<txin_to_key>(tx.vin[n]).k_image;
    if (std::memcmp(&image, &rv.p.MGs[0].keyImages[n], 32) != 0)
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures: mismatched II/vin sizes");
      return false;
    }
  }
  if (!rct::verRct(rv, false))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures!");
    return false;
  }
  return true;
}

bool Blockchain::check_tx_inputs(transaction& tx, tx_verification_context& tvc,
                                 std::uint64_t* pmax_used_block_height) const
{
  if (tvrl_staking::has_native_features(tx))
  {
    tvc.m_invalid_input = true;
    return false;
  }
  tools::LoggingPerformanceTimer timer("check_tx_inputs", "perf.blockchain", 1000000,
                                       tools::performance_timer_log_level);
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::check_tx_inputs");

  std::uint64_t local_max_height = 0;
  if (!pmax_used_block_height)
    pmax_used_block_height = &local_max_height;
  *pmax_used_block_height = 0;

  const crypto::hash tx_prefix_hash = get_transaction_prefix_hash(tx);
  const std::uint8_t hf = m_hardfork->get_current_version();
  const auto id_text = [&] { return refusal_id_text(tx); };

  if (hf >= 12 && tx.version > 1 && tx.vout.size() < 2)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "Tx " << id_text() << " has fewer than two outputs");
    tvc.m_too_few_outputs = true;
    return false;
  }

  if (hf >= 2 && !check_ring_rules(tx, hf, tvc))
    return false;

  std::vector<std::vector<rct::ctkey>> pubkeys(tx.vin.size());
  std::vector<std::uint64_t> results(tx.vin.size(), 0);
  tools::threadpool& tpool = tools::threadpool::getInstanceForCompute();
  tools::threadpool::waiter waiter(tpool);
  const std::uint32_t threads = tpool.get_max_concurrency();

  for (std::size_t sig_index = 0; sig_index < tx.vin.size(); ++sig_index)
  {
    const auto* key_in = std::get_if<txin_to_key>(&tx.vin[sig_index]);
    if (!key_in)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "wrong type id in tx input at Blockchain::check_tx_inputs");
      return false;
    }
    if (key_in->key_offsets.empty())
    {
      LOG_ERROR_CAT(CHAIN_CAT, "empty in_to_key.key_offsets in transaction with id " << id_text());
      return false;
    }
    if (have_tx_keyimg_as_spent(key_in->k_image))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Key image already spent in blockchain: " << input_hex(key_in->k_image));
      tvc.m_double_spend = true;
      return false;
    }
    std::vector<crypto::signature> sigs;
    if (tx.version == 1)
    {
      if (sig_index >= tx.signatures.size())
      {
        LOG_ERROR_CAT(CHAIN_CAT, "wrong transaction: not signature entry for input with index= " << sig_index);
        return false;
      }
      sigs = tx.signatures[sig_index];
    }
    if (!check_tx_input(tx.version, *key_in, tx_prefix_hash, sigs, tx.rct_signatures, pubkeys[sig_index],
                        pmax_used_block_height, hf))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ring signature for tx " << id_text() << "  vin key with k_image: "
                    << bracketed(key_in->k_image) << "  sig_index: " << sig_index);
      LOG_ERROR_CAT(VERIFY_CAT, "  *pmax_used_block_height: " << *pmax_used_block_height);
      return false;
    }
    if (tx.version == 1)
    {
      if (threads < 2)
      {
        check_ring_signature(tx_prefix_hash, key_in->k_image, pubkeys[sig_index], sigs, results[sig_index]);
        if (!results[sig_index])
        {
          LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ring signature for tx " << id_text()
                        << "  vin key with k_image: " << bracketed(key_in->k_image) << "  sig_index: " << sig_index);
          LOG_ERROR_CAT(VERIFY_CAT, "*pmax_used_block_height: " << *pmax_used_block_height);
          return false;
        }
      }
      else
      {
        const crypto::key_image image = key_in->k_image;
        const std::vector<rct::ctkey>* ring = &pubkeys[sig_index];
        const std::vector<crypto::signature>* tx_sigs = &tx.signatures[sig_index];
        std::uint64_t* result = &results[sig_index];
        tpool.submit(&waiter, [this, tx_prefix_hash, image, ring, tx_sigs, result] {
          check_ring_signature(tx_prefix_hash, image, *ring, *tx_sigs, *result);
        }, true);
      }
    }
  }
  if (tx.version == 1 && threads >= 2 && !waiter.wait())
    return false;

  if (hf >= 12 && *pmax_used_block_height + MIN_OUTPUT_AGE_BLOCKS > m_db->height())
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Transaction spends at least one output which is too young");
    return false;
  }

  const std::uint8_t rct_type = tx.rct_signatures.type;
  if (rct_type > rct::rct_type::bulletproof_plus)
    LOG_WARNING_CAT(CHAIN_CAT, "RCT cache is not caching new verification results. Please update RCT_CACHE_TYPE!");

  if (tx.version == 1)
  {
    if (threads < 2)
      return true;
    if (std::find(results.begin(), results.end(), 0) != results.end())
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ring signatures!");
      return false;
    }
    return true;
  }

  switch (rct_type)
  {
  case rct::rct_type::null:
    LOG_ERROR_CAT(VERIFY_CAT, "Null rct signature on non-coinbase tx");
    return false;
  case rct::rct_type::full:
    if (!check_full_rct(tx, tx_prefix_hash, pubkeys))
      return false;
    break;
  case rct::rct_type::simple:
  case rct::rct_type::bulletproof:
  case rct::rct_type::bulletproof2:
  case rct::rct_type::clsag:
  case rct::rct_type::bulletproof_plus:
    if (!ver_rct_non_semantics_simple_cached(tx, pubkeys, m_ringct_verified_cache, rct::rct_type::bulletproof_plus))
    {
      LOG_ERROR_CAT(VERIFY_CAT, "Failed to check ringct signatures!");
      return false;
    }
    break;
  default:
    LOG_ERROR_CAT(VERIFY_CAT, "Unsupported rct type: " << unsigned(rct_type));
    return false;
  }

  if (rct::is_rct_bulletproof(rct_type) && hf <= 7)
    for (const auto& proof : tx.rct_signatures.p.bulletproofs)
      if (proof.V.size() > 1)
      {
        LOG_ERROR_CAT(VERIFY_CAT, "Multi output bulletproofs are invalid before v8");
        return false;
      }
  return true;
}

bool Blockchain::check_tx_inputs(transaction& tx, std::uint64_t& max_used_block_height,
                                 crypto::hash& max_used_block_id, tx_verification_context& tvc,
                                 bool kept_by_block) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return check_tx_inputs_locked(tx, max_used_block_height, max_used_block_id, tvc, kept_by_block);
}

bool Blockchain::check_tx_inputs_locked(transaction& tx, std::uint64_t& max_used_block_height,
                                        crypto::hash& max_used_block_id, tx_verification_context& tvc,
                                        bool /* kept_by_block */) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::check_tx_inputs");

  if (tvrl_staking::has_native_features(tx))
  {
    const std::uint8_t hf = m_hardfork->get_current_version();
    if (!allows_tvrl_staking_pool(hf))
      return false;
    // A claim or deposit is judged on its signatures; a pruned copy has none to judge.
    if (tx.pruned)
      return false;
    tvrl_staking::chain_funding_view view(*m_db);
    const tvrl_staking::context context = view.candidate_context(m_network, hf);
    int status = 0;
    if (tx.version == 3)
    {
      const auto* lmdb = dynamic_cast<const DeradizeraRADI*>(m_db);
      // Stake locks live in the LMDB store's policy tables; another store has none.
      const tvrl_staking::stake_lookup lookup = [lmdb](const crypto::hash& txid, std::uint64_t output_index,
                                                       tvrl_staking::stake_record& record) {
        return lmdb && tvrl_staking::native_chain_writer::lookup_claim(*lmdb, txid, output_index, record);
      };
      tvrl_staking::claim_totals totals;
      status = tvrl_staking::validate_claim(tx, context, lookup, totals);
    }
    else
    {
      std::vector<tvrl_staking::lock_candidate> candidates;
      status =
        tvrl_staking::validate_funded_deposit(tx, context, tvrl_staking_reserve_locked(), view.ledger(), candidates);
    }
    if (status != 0)
      return false;
    max_used_block_height = view.height() - 1;
    max_used_block_id = view.tip();
    return true;
  }

  const std::uint64_t start = m_clock->steady_ns();
  const bool ok = check_tx_inputs(tx, tvc, &max_used_block_height);
  const std::uint64_t end = m_clock->steady_ns();
  if (m_show_time_stats)
  {
    std::size_t ring = 0;
    if (!tx.vin.empty())
      if (const auto* key_in = std::get_if<txin_to_key>(&tx.vin[0]))
        ring = key_in->key_offsets.size();
    const std::uint64_t blob_size = get_transaction_blob_size(tx);
    crypto::hash id{};
    get_transaction_hash(tx, id);
    LOG_INFO_CAT(CHAIN_CAT, "HASH: " << bracketed(id) << " I/M/O: " << tx.vin.size() << "/"
                 << ring << "/" << tx.vout.size() << " H: " << max_used_block_height
                 << " ms: " << (m_batch_scan_ms + end / 1000000 - start / 1000000) << " B: " << blob_size
                 << " W: " << get_transaction_weight(tx, blob_size));
  }
  if (!ok)
    return false;

  const std::uint64_t height = m_db->height();
  if (max_used_block_height < height)
  {
    max_used_block_id = m_db->get_block_hash_from_height(max_used_block_height);
    return true;
  }
  LOG_ERROR_CAT(VERIFY_CAT, "internal error: max used block index=" << max_used_block_height
                << " is not less then blockchain size = " << height);
  return false;
}

// ---- flushing transactions from the pool ----

bool Blockchain::flush_txes_from_pool(const std::vector<crypto::hash>& txids)
{
  tools::checked_lock_guard<std::recursive_mutex> pool_lock(m_tx_pool.pool_lock());
  return flush_txes_from_pool_locked(txids);
}

bool Blockchain::flush_txes_from_pool_locked(const std::vector<crypto::hash>& txids)
{
  bool ok = true;
  for (const crypto::hash& id : txids)
  {
    LOG_INFO_CAT(CHAIN_CAT, "Removing txid " << bracketed(id) << " from the pool");
    transaction tx;
    blobdata blob;
    std::size_t weight = 0;
    std::uint64_t fee = 0;
    bool relayed = false, do_not_relay = false, double_spend_seen = false, pruned = false;
    if (m_tx_pool.have_tx_locked(id, relay_category::all) &&
        !m_tx_pool.take_tx_locked(id, tx, blob, weight, fee, relayed, do_not_relay, double_spend_seen, pruned, false))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Failed to remove txid " << bracketed(id) << " from the pool");
      ok = false;
    }
  }
  return ok;
}

} // namespace zazorededa
