#include "zazorededa_core/tx_utils.h"

#include <cstring>
#include <vector>

#include "crypto/rx-slow-hash.h"
#include "device/device.hpp"
#include "orvik/log.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/pow_hash.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

namespace {

constexpr const char* LOG_CATEGORY = "serialization";
constexpr std::uint64_t COINBASE_UNLOCK_WINDOW = 60;
constexpr std::uint64_t EARLY_REWARD_CLAMP = 10000;
constexpr std::uint8_t FIRST_TAGGED_OUTPUT_VERSION = 15;
constexpr std::uint8_t FIRST_V2_COINBASE_VERSION = 4;

// Decimal chunks of total, lowest first; chunks whose running sum stays within the dust
// threshold are gathered into one amount, emitted before the first larger chunk.
std::vector<std::uint64_t> split_into_digit_chunks(std::uint64_t total, std::uint64_t dust_threshold)
{
  std::vector<std::uint64_t> amounts;
  std::uint64_t dust = 0;
  bool dust_emitted = false;
  std::uint64_t order = 1;
  while (total != 0)
  {
    const std::uint64_t chunk = (total % 10) * order;
    total /= 10;
    if (total != 0)
      order *= 10; // never past 10^19, the last digit's place
    if (dust + chunk <= dust_threshold)
    {
      dust += chunk;
      continue;
    }
    if (!dust_emitted && dust != 0)
    {
      amounts.push_back(dust);
      dust_emitted = true;
    }
    if (chunk != 0)
      amounts.push_back(chunk);
  }
  if (!dust_emitted && dust != 0)
    amounts.push_back(dust);
  return amounts;
}

} // namespace

bool construct_miner_tx(std::size_t height, std::size_t median_weight, std::uint64_t already_generated_coins,
                        std::size_t current_block_weight, std::uint64_t fee,
                        const account_public_address& miner_address, transaction& tx, const blobdata& extra_nonce,
                        std::size_t max_outs, std::uint8_t hard_fork_version, const crypto::secret_key* tx_key_override,
                        const tvrl_policy::counters* policy_counters)
{
  tx.vin.clear();
  tx.vout.clear();
  tx.extra.clear();

  // Page-locked and wiped when it leaves scope, on every path.
  crypto::secret_key tx_secret;
  crypto::public_key tx_public;
  if (tx_key_override)
  {
    tx_secret = *tx_key_override;
    if (!crypto::crypto_ops::secret_key_to_public_key(tx_secret, tx_public))
    {
      LOG_ERROR_CAT(LOG_CATEGORY, "Invalid transaction secret key override");
      return false;
    }
  }
  else
  {
    hw::get_device("default").generate_keys(tx_public, tx_secret, crypto::secret_key(), false);
  }

  add_tx_pub_key_to_extra(tx, tx_public);
  if (!extra_nonce.empty() && !add_extra_nonce_to_tx_extra(tx.extra, extra_nonce))
    return false;
  {
    std::vector<std::uint8_t> sorted;
    if (!sort_tx_extra(tx.extra, sorted, false))
      return false;
    tx.extra = std::move(sorted);
  }

  std::uint64_t reward = 0;
  if (!get_block_reward(median_weight, current_block_weight, already_generated_coins, reward, hard_fork_version,
                        policy_counters))
  {
    LOG_WARNING_CAT(LOG_CATEGORY, "Block is too big");
    return false;
  }
  std::uint64_t total = reward + fee;
  if (total < reward)
  {
    LOG_ERROR_CAT(LOG_CATEGORY, "Coinbase reward plus fees overflows");
    return false;
  }

  std::uint64_t dust_threshold = 0;
  if (hard_fork_version == 2 || hard_fork_version == 3)
    total -= total % EARLY_REWARD_CLAMP;
  else if (hard_fork_version < 2)
    dust_threshold = config::DEFAULT_DUST_THRESHOLD;

  std::vector<std::uint64_t> amounts = split_into_digit_chunks(total, dust_threshold);

  if (max_outs == 0)
  {
    LOG_ERROR_CAT(LOG_CATEGORY, "max_out must be non-zero");
    return false;
  }
  if (height == 0 || hard_fork_version >= FIRST_V2_COINBASE_VERSION)
  {
    while (amounts.size() > max_outs)
    {
      amounts[1] += amounts[0];
      amounts.erase(amounts.begin());
    }
  }
  else if (amounts.size() > max_outs)
  {
    LOG_ERROR_CAT(LOG_CATEGORY, "max_out exceeded");
    return false;
  }

  const bool use_view_tags = hard_fork_version >= FIRST_TAGGED_OUTPUT_VERSION;
  std::uint64_t paid = 0;
  for (std::size_t i = 0; i < amounts.size(); ++i)
  {
    crypto::key_derivation derivation;
    if (!crypto::crypto_ops::generate_key_derivation(miner_address.m_view_public_key, tx_secret, derivation))
    {
      LOG_ERROR_CAT(LOG_CATEGORY, "while creating outs: failed to generate_key_derivation("
                                    << miner_address.m_view_public_key << ")");
      return false;
    }
    crypto::public_key output_key;
    if (!crypto::crypto_ops::derive_public_key(derivation, i, miner_address.m_spend_public_key, output_key))
    {
      LOG_ERROR_CAT(LOG_CATEGORY, "while creating outs: failed to derive_public_key("
                                    << i << ", " << miner_address.m_spend_public_key << ")");
      return false;
    }
    paid += amounts[i];
    crypto::view_tag view_tag{};
    if (use_view_tags)
      crypto::crypto_ops::derive_view_tag(derivation, i, view_tag);
    tx_out out;
    set_tx_out(amounts[i], output_key, use_view_tags, view_tag, out);
    tx.vout.push_back(out);
  }

  if (paid != total)
  {
    LOG_ERROR_CAT(LOG_CATEGORY, "Failed to construct miner tx, summary_amounts = "
                                  << paid << " not equal block_reward = " << total);
    return false;
  }

  tx.version = hard_fork_version >= FIRST_V2_COINBASE_VERSION ? 2 : 1;
  tx.unlock_time = height + COINBASE_UNLOCK_WINDOW;
  tx.vin.push_back(txin_gen{height});
  tx.forget_cached_hashes();
  return true;
}

bool get_block_longhash(const Blockchain* pbc, const blobdata& bd, crypto::hash& res, std::uint64_t height,
                        int major_version, const crypto::hash* seed_hash, int /*miners*/)
{
  crypto::hash seed{};
  // The seed matters for RandomX only; only then is the chain asked.
  if (major_version > 11 && pbc)
    seed = seed_hash ? *seed_hash : pbc->get_pending_block_id_by_height(rx_seedheight(height));
  return pow_hash_of_blob(bd, res, height, major_version, seed);
}

bool get_block_longhash(const Blockchain* pbc, const block& b, crypto::hash& res, std::uint64_t height,
                        const crypto::hash* seed_hash, int miners)
{
  return get_block_longhash(pbc, get_block_hashing_blob(b), res, height, b.major_version, seed_hash, miners);
}

crypto::hash get_block_longhash(const Blockchain* pbc, const block& b, std::uint64_t height,
                                const crypto::hash* seed_hash, int miners)
{
  crypto::hash h{};
  get_block_longhash(pbc, b, h, height, seed_hash, miners);
  return h;
}

void get_altblock_longhash(const block& b, crypto::hash& res, const crypto::hash& seed_hash)
{
  const blobdata blob = get_block_hashing_blob(b);
  if (!rx_slow_hash(seed_hash.data, blob.data(), blob.size(), res.data))
    std::memset(res.data, 0xff, sizeof(res.data));
}

} // namespace zazorededa
