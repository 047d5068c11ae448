// The checks of a block's miner transaction, and the way transactions taken out of the
// pool for a block that failed go back in.
#include <numeric>

#include "common/median.h"
#include "orvik/log.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

#define CHAIN_CAT "blockchain"
#define VERIFY_CAT "verify"

namespace zazorededa {

namespace {
// Mined coins stay locked for this many blocks.
constexpr std::uint64_t MINED_MONEY_UNLOCK_WINDOW = 60;
// From this fork version miner transactions are version 2 or above without RingCT signatures.
constexpr std::uint8_t MINER_TX_V2_ONLY_VERSION = 12;
// The only fork version whose miner outputs must be decomposed amounts.
constexpr std::uint8_t DECOMPOSED_MINER_OUTPUTS_VERSION = 3;
// Fork versions in which a miner may claim less than the full reward.
constexpr std::uint8_t PARTIAL_REWARD_FIRST_VERSION = 2;
constexpr std::uint8_t PARTIAL_REWARD_LAST_VERSION = 12;
// From this version the reward median is the manager's block weight median.
constexpr std::uint8_t REWARD_MEDIAN_FROM_MEMBER_VERSION = 12;
// Before that, the median over this many recent blocks.
constexpr std::size_t REWARD_MEDIAN_WINDOW = 100;
} // namespace

bool Blockchain::prevalidate_miner_transaction(const block& b, std::uint64_t height, std::uint8_t hf_version)
{
  const transaction& tx = b.miner_tx;
  // Two or more inputs are as wrong as none and share its message.
  if (tx.vin.size() != 1)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "coinbase transaction in the block has no inputs");
    return false;
  }
  const txin_gen* gen = std::get_if<txin_gen>(&tx.vin[0]);
  if (gen == nullptr)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "coinbase transaction in the block has the wrong type");
    return false;
  }
  if (hf_version >= MINER_TX_V2_ONLY_VERSION)
  {
    if (tx.version <= 1)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Invalid coinbase transaction version");
      return false;
    }
    if (tx.rct_signatures.type != rct::rct_type::null)
    {
      LOG_ERROR_CAT(CHAIN_CAT, "RingCT signatures not allowed in coinbase transactions");
      return false;
    }
  }
  if (gen->height != height)
  {
    LOG_WARNING_CAT(CHAIN_CAT, "The miner transaction in block has invalid height: " << gen->height
                                                                                      << ", expected: " << height);
    return false;
  }
  // The hash is costly; the stream expression runs only when the level is on.
  LOG_DEBUG_CAT(CHAIN_CAT, "Miner tx hash: " << get_transaction_hash(tx));
  const std::uint64_t expected_unlock = height + MINED_MONEY_UNLOCK_WINDOW;
  if (tx.unlock_time != expected_unlock)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "coinbase transaction transaction has the wrong unlock time=" << tx.unlock_time
                                                                                            << ", expected "
                                                                                            << expected_unlock);
    return false;
  }
  if (!check_outs_overflow(tx))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "miner transaction has money overflow in block " << get_block_hash(b));
    return false;
  }
  if (!check_output_types(tx, hf_version))
  {
    LOG_ERROR_CAT(CHAIN_CAT, "miner transaction has invalid output type(s) in block " << get_block_hash(b));
    return false;
  }
  return true;
}

bool Blockchain::validate_miner_transaction(const block& b, std::size_t cumulative_block_weight, std::uint64_t fee,
                                            std::uint64_t& base_reward, std::uint64_t already_generated_coins,
                                            bool& partial_block_reward, std::uint8_t version)
{
  // Prevalidation already refused a sum that wraps.
  std::uint64_t money_in_use = 0;
  for (const auto& out : b.miner_tx.vout)
    money_in_use += out.amount;
  partial_block_reward = false;

  if (version == DECOMPOSED_MINER_OUTPUTS_VERSION)
  {
    for (const auto& out : b.miner_tx.vout)
    {
      if (!is_valid_decomposed_amount(out.amount))
      {
        LOG_ERROR_CAT(VERIFY_CAT, "miner tx output " << print_money(out.amount)
                                                     << " is not a valid decomposed amount");
        return false;
      }
    }
  }

  std::uint64_t median_weight = 0;
  if (version >= REWARD_MEDIAN_FROM_MEMBER_VERSION)
  {
    median_weight = m_block_weight_median;
  }
  else
  {
    std::vector<std::uint64_t> last_weights;
    get_last_n_blocks_weights(last_weights, REWARD_MEDIAN_WINDOW);
    median_weight = orvik::misc_utils::median(last_weights);
  }

  if (!get_block_reward(median_weight, cumulative_block_weight, already_generated_coins, base_reward, version))
  {
    LOG_ERROR_CAT(VERIFY_CAT, "block weight " << cumulative_block_weight
                                              << " is bigger than allowed for this blockchain");
    return false;
  }
  // Summed in 128 bits: a block's fee total is outside input and must not wrap the sum.
  const unsigned __int128 reward_and_fee = static_cast<unsigned __int128>(base_reward) + fee;
  if (reward_and_fee < money_in_use)
  {
    LOG_ERROR_CAT(VERIFY_CAT, "coinbase transaction spend too much money ("
                                << print_money(money_in_use) << "). Block reward is " << print_money(reward_and_fee)
                                << "(" << print_money(base_reward) << "+" << print_money(fee)
                                << "), cumulative_block_weight " << cumulative_block_weight);
    return false;
  }

  if (version < PARTIAL_REWARD_FIRST_VERSION || version > PARTIAL_REWARD_LAST_VERSION)
  {
    if (reward_and_fee != money_in_use)
    {
      LOG_DEBUG_CAT(CHAIN_CAT, "coinbase transaction doesn't use full amount of block reward:  spent: "
                                 << money_in_use << ",  block reward " << static_cast<std::uint64_t>(reward_and_fee)
                                 << "(" << base_reward << "+" << fee << ")");
      return false;
    }
    return true;
  }

  if (money_in_use < fee || money_in_use - fee > base_reward)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "base reward calculation bug");
    return false;
  }
  if (money_in_use != reward_and_fee)
    partial_block_reward = true;
  // Coins the miner did not claim are not counted as generated.
  base_reward = money_in_use - fee;
  return true;
}

void Blockchain::return_taken_txs_to_pool(std::vector<std::pair<transaction, blobdata>>& txs,
                                          const std::vector<taken_tx_meta>& txs_meta, std::uint8_t hf_version)
{
  if (txs.size() != txs_meta.size())
  {
    LOG_ERROR_CAT(CHAIN_CAT, "BUG: txs_meta and txs not matching size!!!");
    return;
  }
  for (std::size_t i = 0; i < txs.size(); ++i)
  {
    if (!txs_meta[i].taken_from_pool)
      continue;
    tx_verification_context tvc{};
    if (!m_tx_pool.add_tx(txs[i].first, txs_meta[i].id, txs[i].second, txs_meta[i].weight, tvc,
                          relay_method::in_block, true, hf_version, hf_version))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Failed to return taken transaction with hash: " << txs_meta[i].id
                                                                                << " to tx_pool");
    }
  }
}

} // namespace zazorededa
