// The part of a cold-signing device that gives a transaction's secret keys again from
// what it left for the transaction when it signed it. A device that reports
// is_get_tx_key_supported() implements this beside hw::device_cold.
#pragma once

#include <string>
#include <vector>

#include "crypto/crypto.h"

namespace hw
{
// The device's record for one transaction: the transaction's prefix hash (32 raw bytes,
// empty until known) and the device's own data.
struct tx_key_record
{
  std::string tx_prefix_hash;
  std::string device_data;
};

class cold_tx_key_source
{
public:
  virtual ~cold_tx_key_source() = default;
  // Reads the record back from the aux text the device left.
  virtual void load_tx_key_record(tx_key_record& record, const std::string& aux) = 0;
  // The transaction secret key, then the additional ones; empty when the device has none.
  virtual void compute_tx_keys(std::vector<crypto::secret_key>& keys, const tx_key_record& record,
                               const crypto::secret_key& view_secret_key) = 0;
};
} // namespace hw
