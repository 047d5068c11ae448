// Decrypted wallet cache bodies from outside (a damaged or crafted cache file): the
// record reader, and when it accepts, a write that must read again and, for records
// whose containers hold at most one entry each, write the same bytes a second time.
// Nothing may crash or allocate beyond what the input can justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "serialization/serialization.h"
#include "wallet/files/wallet_cache_record.h"

namespace
{
bool at_most_one_entry(const tools::wallet_cache_record& r)
{
  return r.m_key_images.size() <= 1 && r.m_unconfirmed_txs.size() <= 1 && r.m_payments.size() <= 1 &&
         r.m_tx_keys.size() <= 1 && r.m_confirmed_txs.size() <= 1 && r.m_tx_notes.size() <= 1 &&
         r.m_unconfirmed_payments.size() <= 1 && r.m_pub_keys.size() <= 1 && r.m_scanned_pool_txs[0].size() <= 1 &&
         r.m_scanned_pool_txs[1].size() <= 1 && r.m_subaddresses.size() <= 1 && r.m_additional_tx_keys.size() <= 1 &&
         r.m_attributes.size() <= 1 && r.m_tx_device_aux.size() <= 1 && r.m_cold_key_images.size() <= 1 &&
         r.m_background_sync_data.txs.size() <= 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  tools::wallet_cache_record r;
  if (!tools::parse_wallet_cache(data, size, r))
    return 0;
  std::string again;
  if (!tools::dump_wallet_cache(r, again))
    std::abort();
  tools::wallet_cache_record back;
  if (!tools::parse_wallet_cache(again, back))
    std::abort();
  // The input itself need not come back: older versions, any bool byte and repeated
  // keys are all taken. Our own output must, where iteration order cannot differ.
  std::string twice;
  if (!tools::dump_wallet_cache(back, twice))
    std::abort();
  if (at_most_one_entry(r) && twice != again)
    std::abort();
  return 0;
}
