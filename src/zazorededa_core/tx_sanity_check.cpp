#include "zazorededa_core/tx_sanity_check.h"

#include <variant>
#include <vector>

#include "common/median.h"
#include "orvik/log.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

#define SANITY_LOG_CAT "verify"

namespace zazorededa {

namespace {
// Below these the numbers say too little to judge.
constexpr std::size_t FEWEST_JUDGED_MEMBERS = 11;
constexpr std::uint64_t FEWEST_JUDGED_OUTPUTS = 10000;
} // namespace

bool tx_sanity_check(const std::set<std::uint64_t>& unique_indices, std::size_t n_indices,
                     std::uint64_t rct_outputs_available)
{
  if (n_indices < FEWEST_JUDGED_MEMBERS)
  {
    LOG_DEBUG_CAT(SANITY_LOG_CAT, "n_indices is only " << n_indices << ", not checking");
    return true;
  }
  if (rct_outputs_available < FEWEST_JUDGED_OUTPUTS)
    return true;

  if (unique_indices.size() < n_indices * 8 / 10)
  {
    LOG_ERROR_CAT(SANITY_LOG_CAT, "amount of unique indices is too low (amount of rct indices is "
                                    << unique_indices.size() << ", out of total " << n_indices << "indices.");
    return false;
  }

  std::vector<std::uint64_t> offsets(unique_indices.begin(), unique_indices.end());
  const std::uint64_t median = orvik::misc_utils::median(offsets);
  if (median < rct_outputs_available * 6 / 10)
  {
    LOG_ERROR_CAT(SANITY_LOG_CAT, "median offset index is too low (median is "
                                    << median << " out of total " << rct_outputs_available
                                    << "offsets). Transactions should contain a higher fraction of recent outputs.");
    return false;
  }
  return true;
}

bool tx_sanity_check(const blobdata& tx_blob, std::uint64_t rct_outputs_available)
{
  transaction tx;
  if (!parse_and_validate_tx_from_blob(tx_blob, tx))
  {
    LOG_ERROR_CAT(SANITY_LOG_CAT, "Failed to parse transaction");
    return false;
  }
  if (is_coinbase(tx))
  {
    LOG_ERROR_CAT(SANITY_LOG_CAT, "Transaction is coinbase");
    return false;
  }

  std::set<std::uint64_t> unique_indices;
  std::size_t n_indices = 0;
  for (const txin_v& in : tx.vin)
  {
    const txin_to_key* key_in = std::get_if<txin_to_key>(&in);
    // Pre-RingCT spends count among outputs of their own amount, not among RingCT ones.
    if (!key_in || key_in->amount != 0)
      continue;
    for (const std::uint64_t index : relative_output_offsets_to_absolute(key_in->key_offsets))
      unique_indices.insert(index);
    n_indices += key_in->key_offsets.size();
  }
  return tx_sanity_check(unique_indices, n_indices, rct_outputs_available);
}

} // namespace zazorededa
