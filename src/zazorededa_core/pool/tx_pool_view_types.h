// Records the pool's listings and RPC views fill: one per transaction, one per spent key
// image, and the pool statistics with their age histogram.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "crypto/crypto_types.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

// One pool transaction of the full listing; ids and blocks as lower-case hex.
struct tx_info
{
  std::string tx_id_hex;
  std::string tx_as_json;
  std::uint64_t blob_size = 0;
  std::uint64_t weight = 0;
  std::uint64_t fee = 0;
  std::string max_used_block_id_hex;
  std::uint64_t max_used_block_height = 0;
  bool kept_by_block = false;
  std::uint64_t last_failed_height = 0;
  std::string last_failed_id_hex;
  std::uint64_t receive_time = 0;
  bool relayed = false;
  std::uint64_t last_relayed_time = 0;
  bool do_not_relay = false;
  bool double_spend_seen = false;
  std::string blob;
};

// A key image spent in the pool and the listed transactions that spend it.
struct spent_key_image_info
{
  std::string key_image_hex;
  std::vector<std::string> tx_id_hexes;
};

struct txpool_histo
{
  std::uint32_t tx_count = 0;
  std::uint64_t weight_total = 0;
};

// Filled by adding to a zeroed record.
struct txpool_stats
{
  std::uint64_t weight_total = 0;
  std::uint32_t weight_min = 0;
  std::uint32_t weight_max = 0;
  std::uint32_t weight_median = 0;
  std::uint64_t fee_total = 0;
  std::uint64_t oldest = 0;
  std::uint32_t tx_count = 0;
  std::uint32_t failing_count = 0;
  std::uint32_t older_than_10m_count = 0;
  std::uint32_t not_relayed_count = 0;
  std::uint64_t histogram_98pc = 0;
  std::vector<txpool_histo> histogram;
  std::uint32_t double_spend_count = 0;
};

namespace rpc {

// One public pool transaction as the RPC layer receives it.
struct tx_in_pool
{
  transaction tx;
  crypto::hash tx_hash{};
  std::uint64_t blob_size = 0;
  std::uint64_t weight = 0;
  std::uint64_t fee = 0;
  crypto::hash max_used_block_hash{};
  std::uint64_t max_used_block_height = 0;
  bool kept_by_block = false;
  crypto::hash last_failed_block_hash{};
  std::uint64_t last_failed_block_height = 0;
  std::uint64_t receive_time = 0;
  std::uint64_t last_relayed_time = 0;
  bool relayed = false;
  bool do_not_relay = false;
  bool double_spend_seen = false;
};

using key_images_with_tx_hashes = std::unordered_map<crypto::key_image, std::vector<crypto::hash>>;

} // namespace rpc
} // namespace zazorededa
