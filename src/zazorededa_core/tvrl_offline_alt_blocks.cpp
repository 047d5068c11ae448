#include "zazorededa_core/tvrl_offline_alt_blocks.h"

#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

bool decode_tvrl_test_alt_transactions(const block& b, std::vector<blobdata>& tx_blobs, pool_supplement& supplement)
{
  if (tx_blobs.size() != b.tx_hashes.size())
    return false;
  for (std::size_t i = 0; i < tx_blobs.size(); ++i)
  {
    if (tx_blobs[i].size() > get_max_tx_size())
      return false;
    transaction tx;
    crypto::hash id;
    if (!parse_and_validate_tx_from_blob(tx_blobs[i], tx, id) || tx.pruned)
      return false;
    if (id != b.tx_hashes[i])
      return false;
    if (!supplement.txs_by_id.emplace(id, std::make_pair(std::move(tx), std::move(tx_blobs[i]))).second)
      return false;
  }
  return true;
}

} // namespace zazorededa
