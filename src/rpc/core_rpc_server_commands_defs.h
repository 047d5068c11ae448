// Request and response records of the daemon commands the wallet sends.
//
// Each record binds its fields to one portable-storage section in both
// directions. Every field has an initialiser, and `request`/`response` wrap
// the records in struct_init, so a record always starts value-initialised. On reading, a missing key
// leaves the initial value and an optional field takes its default; on
// writing, an optional field equal to its default is left out. A value that
// does not fit its field fails the whole read (the guarded load() logs
// "Exception on unserializing: " and returns false).
//
// Requests of paid commands start with rpc_signed_request_base ("client");
// their replies with rpc_access_response_base. Unpaid commands answer with
// rpc_status_response_base only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "crypto/crypto_types.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/daemon_reply_entries.h"

// Reads or writes the fields of a base record before the record's own.
#define RPC_STORAGE_BASE(base_type) base_type::serialize_map<is_store>(this_ref, stg, hparent);

namespace zazorededa
{
inline constexpr const char CORE_RPC_STATUS_OK[] = "OK";
inline constexpr const char CORE_RPC_STATUS_BUSY[] = "BUSY";
inline constexpr const char CORE_RPC_STATUS_PAYMENT_REQUIRED[] = "PAYMENT REQUIRED";

struct rpc_signed_request_base
{
  std::string client;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(client)
  STORAGE_MAP_END()
};

struct rpc_status_response_base
{
  std::string status;
  bool untrusted = false;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(status)
    STORAGE_FIELD(untrusted)
  STORAGE_MAP_END()
};

struct rpc_access_response_base : rpc_status_response_base
{
  std::uint64_t credits = 0;
  std::string top_hash;

  STORAGE_MAP_BEGIN()
    RPC_STORAGE_BASE(rpc_status_response_base)
    STORAGE_FIELD(credits)
    STORAGE_FIELD(top_hash)
  STORAGE_MAP_END()
};

// ------------------------------------------------------------ daemon information
struct COMMAND_RPC_GET_INFO
{
  struct request_t : rpc_signed_request_base
  {
    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::uint64_t height = 0;
    std::uint64_t target_height = 0;
    std::uint64_t difficulty = 0;
    std::string wide_difficulty;
    std::uint64_t difficulty_top64 = 0;
    std::uint64_t target = 0;
    std::uint64_t tx_count = 0;
    std::uint64_t tx_pool_size = 0;
    std::uint64_t alt_blocks_count = 0;
    std::uint64_t outgoing_connections_count = 0;
    std::uint64_t incoming_connections_count = 0;
    std::uint64_t rpc_connections_count = 0;
    std::uint64_t white_peerlist_size = 0;
    std::uint64_t grey_peerlist_size = 0;
    bool mainnet = false;
    bool testnet = false;
    bool stagenet = false;
    std::string nettype;
    std::string top_block_hash;
    std::uint64_t cumulative_difficulty = 0;
    std::string wide_cumulative_difficulty;
    std::uint64_t cumulative_difficulty_top64 = 0;
    std::uint64_t block_size_limit = 0;
    std::uint64_t block_weight_limit = 0;
    std::uint64_t block_size_median = 0;
    std::uint64_t block_weight_median = 0;
    std::uint64_t adjusted_time = 0;
    std::uint64_t start_time = 0;
    std::uint64_t free_space = 0;
    bool offline = false;
    std::string bootstrap_daemon_address;
    std::uint64_t height_without_bootstrap = 0;
    bool was_bootstrap_ever_used = false;
    std::uint64_t database_size = 0;
    bool update_available = false;
    bool busy_syncing = false;
    std::string version;
    bool synchronized = false;
    bool restricted = false;
    std::uint32_t tvrl_policy_accounting_version = 0;
    std::uint64_t tvrl_original_mined_atomic = 0;
    std::uint64_t tvrl_staking_issued_atomic = 0;
    std::uint64_t tvrl_staking_reserved_atomic = 0;
    std::uint64_t tvrl_safety_issued_atomic = 0;
    bool tvrl_staking_active = false;

    // Read as "/get_info" by the wallet engine and the shell ("net.http"), and as the
    // JSON-RPC "get_info" by the cache of daemon answers, which logs under its own.
    static const char* json_rpc_reading_category() noexcept { return "serialization"; }

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(height)
      STORAGE_FIELD(target_height)
      STORAGE_FIELD(difficulty)
      STORAGE_FIELD(wide_difficulty)
      STORAGE_FIELD(difficulty_top64)
      STORAGE_FIELD(target)
      STORAGE_FIELD(tx_count)
      STORAGE_FIELD(tx_pool_size)
      STORAGE_FIELD(alt_blocks_count)
      STORAGE_FIELD(outgoing_connections_count)
      STORAGE_FIELD(incoming_connections_count)
      STORAGE_FIELD(rpc_connections_count)
      STORAGE_FIELD(white_peerlist_size)
      STORAGE_FIELD(grey_peerlist_size)
      STORAGE_FIELD(mainnet)
      STORAGE_FIELD(testnet)
      STORAGE_FIELD(stagenet)
      STORAGE_FIELD(nettype)
      STORAGE_FIELD(top_block_hash)
      STORAGE_FIELD(cumulative_difficulty)
      STORAGE_FIELD(wide_cumulative_difficulty)
      STORAGE_FIELD(cumulative_difficulty_top64)
      STORAGE_FIELD(block_size_limit)
      STORAGE_FIELD_OPT(block_weight_limit, 0)
      STORAGE_FIELD(block_size_median)
      STORAGE_FIELD_OPT(block_weight_median, 0)
      STORAGE_FIELD(adjusted_time)
      STORAGE_FIELD(start_time)
      STORAGE_FIELD(free_space)
      STORAGE_FIELD(offline)
      STORAGE_FIELD(bootstrap_daemon_address)
      STORAGE_FIELD(height_without_bootstrap)
      STORAGE_FIELD(was_bootstrap_ever_used)
      STORAGE_FIELD(database_size)
      STORAGE_FIELD(update_available)
      STORAGE_FIELD(busy_syncing)
      STORAGE_FIELD(version)
      STORAGE_FIELD(synchronized)
      STORAGE_FIELD(restricted)
      STORAGE_FIELD_OPT(tvrl_policy_accounting_version, 0)
      STORAGE_FIELD_OPT(tvrl_original_mined_atomic, 0)
      STORAGE_FIELD_OPT(tvrl_staking_issued_atomic, 0)
      STORAGE_FIELD_OPT(tvrl_staking_reserved_atomic, 0)
      STORAGE_FIELD_OPT(tvrl_safety_issued_atomic, 0)
      STORAGE_FIELD_OPT(tvrl_staking_active, false)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_VERSION
{
  struct request_t
  {
    STORAGE_MAP_BEGIN()
    STORAGE_MAP_END()
  };

  struct hf_entry
  {
    std::uint8_t hf_version = 0;
    std::uint64_t height = 0;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(hf_version)
      STORAGE_FIELD(height)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_status_response_base
  {
    std::uint32_t version = 0;
    bool release = false;
    std::uint64_t current_height = 0;
    std::uint64_t target_height = 0;
    std::vector<hf_entry> hard_forks;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_status_response_base)
      STORAGE_FIELD(version)
      STORAGE_FIELD(release)
      STORAGE_FIELD_OPT(current_height, 0)
      STORAGE_FIELD_OPT(target_height, 0)
      STORAGE_FIELD(hard_forks)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// ------------------------------------------------------------ block download
struct COMMAND_RPC_GET_BLOCKS_FAST
{
  // What a reply shall carry ("requested_info").
  enum info_wanted : std::uint8_t
  {
    blocks_only = 0,
    blocks_and_pool = 1,
    pool_only = 2,
  };

  // Which pool lists follow in a reply ("pool_info_extent"); any value other
  // than 0 and 1 is a whole-pool answer.
  enum pool_extent : std::uint8_t
  {
    pool_extent_none = 0,
    pool_extent_incremental = 1,
    pool_extent_full = 2,
  };

  struct request_t : rpc_signed_request_base
  {
    std::uint8_t requested_info = 0;
    std::list<crypto::hash> block_ids;
    std::uint64_t start_height = 0;
    bool prune = false;
    bool no_miner_tx = false;
    std::uint64_t pool_info_since = 0;
    std::uint64_t max_block_count = 0;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD_OPT(requested_info, 0)
      STORAGE_FIELD_PACKED(block_ids)
      STORAGE_FIELD(start_height)
      STORAGE_FIELD(prune)
      STORAGE_FIELD_OPT(no_miner_tx, false)
      STORAGE_FIELD_OPT(pool_info_since, 0)
      STORAGE_FIELD_OPT(max_block_count, 0)
    STORAGE_MAP_END()
  };

  struct tx_output_indices
  {
    std::vector<std::uint64_t> indices;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(indices)
    STORAGE_MAP_END()
  };

  struct block_output_indices
  {
    std::vector<tx_output_indices> indices;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(indices)
    STORAGE_MAP_END()
  };

  struct pool_tx_info
  {
    crypto::hash tx_hash{};
    std::string tx_blob;
    bool double_spend_seen = false;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD_BLOB(tx_hash)
      STORAGE_FIELD(tx_blob)
      STORAGE_FIELD(double_spend_seen)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<block_complete_entry> blocks;
    std::uint64_t start_height = 0;
    std::uint64_t current_height = 0;
    std::vector<block_output_indices> output_indices;
    std::uint64_t daemon_time = 0;
    std::uint8_t pool_info_extent = 0;
    std::vector<pool_tx_info> added_pool_txs;
    std::vector<crypto::hash> remaining_added_pool_txids;
    std::vector<crypto::hash> removed_pool_txids;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(blocks)
      STORAGE_FIELD(start_height)
      STORAGE_FIELD(current_height)
      STORAGE_FIELD(output_indices)
      STORAGE_FIELD_OPT(daemon_time, 0)
      STORAGE_FIELD_OPT(pool_info_extent, 0)
      // The pool lists mean something only under the extent that names them.
      if (this_ref.pool_info_extent != pool_extent_none)
      {
        STORAGE_FIELD(added_pool_txs)
        STORAGE_FIELD_PACKED(remaining_added_pool_txids)
        if (this_ref.pool_info_extent == pool_extent_incremental)
        {
          STORAGE_FIELD_PACKED(removed_pool_txids)
        }
      }
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_HASHES_FAST
{
  struct request_t : rpc_signed_request_base
  {
    std::list<crypto::hash> block_ids;
    std::uint64_t start_height = 0;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD_PACKED(block_ids)
      STORAGE_FIELD(start_height)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<crypto::hash> m_block_ids;
    std::uint64_t start_height = 0;
    std::uint64_t current_height = 0;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD_PACKED(m_block_ids)
      STORAGE_FIELD(start_height)
      STORAGE_FIELD(current_height)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_BLOCKS_BY_HEIGHT
{
  struct request_t : rpc_signed_request_base
  {
    std::vector<std::uint64_t> heights;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(heights)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<block_complete_entry> blocks;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(blocks)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// ------------------------------------------------------------ transactions and key images
struct COMMAND_RPC_GET_TRANSACTIONS
{
  struct request_t : rpc_signed_request_base
  {
    std::vector<std::string> txs_hashes;
    bool decode_as_json = false;
    bool prune = false;
    bool split = false;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(txs_hashes)
      STORAGE_FIELD(decode_as_json)
      STORAGE_FIELD_OPT(prune, false)
      STORAGE_FIELD_OPT(split, false)
    STORAGE_MAP_END()
  };

  struct entry
  {
    std::string tx_hash;
    std::string as_hex;
    std::string pruned_as_hex;
    std::string prunable_as_hex;
    std::string prunable_hash;
    std::string as_json;
    bool in_pool = false;
    bool double_spend_seen = false;
    std::uint64_t block_height = 0;
    std::uint64_t confirmations = 0;
    std::uint64_t block_timestamp = 0;
    std::uint64_t received_timestamp = 0;
    std::vector<std::uint64_t> output_indices;
    bool relayed = false;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(tx_hash)
      STORAGE_FIELD(as_hex)
      STORAGE_FIELD(pruned_as_hex)
      STORAGE_FIELD(prunable_as_hex)
      STORAGE_FIELD(prunable_hash)
      STORAGE_FIELD(as_json)
      STORAGE_FIELD(in_pool)
      STORAGE_FIELD(double_spend_seen)
      // A pool transaction has no block; a mined one has no receive time.
      if (this_ref.in_pool)
      {
        STORAGE_FIELD(relayed)
        STORAGE_FIELD(received_timestamp)
      }
      else
      {
        STORAGE_FIELD(block_height)
        STORAGE_FIELD(confirmations)
        STORAGE_FIELD(block_timestamp)
        STORAGE_FIELD(output_indices)
      }
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<std::string> txs_as_hex;
    std::vector<std::string> txs_as_json;
    std::vector<entry> txs;
    std::vector<std::string> missed_tx;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(txs_as_hex)
      STORAGE_FIELD(txs_as_json)
      STORAGE_FIELD(txs)
      STORAGE_FIELD(missed_tx)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_IS_KEY_IMAGE_SPENT
{
  struct request_t : rpc_signed_request_base
  {
    std::vector<std::string> key_images;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(key_images)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<std::int32_t> spent_status;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(spent_status)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_TRANSACTION_POOL_HASHES_BIN
{
  struct request_t : rpc_signed_request_base
  {
    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<crypto::hash> tx_hashes;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD_PACKED(tx_hashes)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_SEND_RAW_TX
{
  struct request_t : rpc_signed_request_base
  {
    std::string tx_as_hex;
    bool do_not_relay = false;
    bool do_sanity_checks = true;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(tx_as_hex)
      STORAGE_FIELD_OPT(do_not_relay, false)
      STORAGE_FIELD_OPT(do_sanity_checks, true)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::string reason;
    bool not_relayed = false;
    bool low_mixin = false;
    bool double_spend = false;
    bool invalid_input = false;
    bool invalid_output = false;
    bool too_big = false;
    bool overspend = false;
    bool fee_too_low = false;
    bool too_few_outputs = false;
    bool sanity_check_failed = false;
    bool tx_extra_too_big = false;
    bool nonzero_unlock_time = false;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(reason)
      STORAGE_FIELD(not_relayed)
      STORAGE_FIELD(low_mixin)
      STORAGE_FIELD(double_spend)
      STORAGE_FIELD(invalid_input)
      STORAGE_FIELD(invalid_output)
      STORAGE_FIELD(too_big)
      STORAGE_FIELD(overspend)
      STORAGE_FIELD(fee_too_low)
      STORAGE_FIELD(too_few_outputs)
      STORAGE_FIELD(sanity_check_failed)
      STORAGE_FIELD(tx_extra_too_big)
      STORAGE_FIELD(nonzero_unlock_time)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// Submission to a light-wallet server, in place of "/sendrawtransaction". Like
// the other light-wallet records it has no base: no "client", no credits.
struct COMMAND_RPC_SUBMIT_RAW_TX
{
  struct request_t
  {
    std::string address;
    std::string view_key;
    std::string tx;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(address)
      STORAGE_FIELD(view_key)
      STORAGE_FIELD(tx)
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::string status;
    std::string error;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      STORAGE_FIELD(status)
      STORAGE_FIELD(error)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// ------------------------------------------------------------ output selection
struct get_outputs_out
{
  std::uint64_t amount = 0;
  std::uint64_t index = 0;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(amount)
    STORAGE_FIELD(index)
  STORAGE_MAP_END()
};

struct COMMAND_RPC_GET_OUTPUTS_BIN
{
  struct request_t : rpc_signed_request_base
  {
    std::vector<get_outputs_out> outputs;
    bool get_txid = true;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(outputs)
      STORAGE_FIELD_OPT(get_txid, true)
    STORAGE_MAP_END()
  };

  struct outkey
  {
    crypto::public_key key{};
    rct::key mask{};
    bool unlocked = false;
    std::uint64_t height = 0;
    crypto::hash txid{};

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD_BLOB(key)
      STORAGE_FIELD_BLOB(mask)
      STORAGE_FIELD(unlocked)
      STORAGE_FIELD(height)
      STORAGE_FIELD_BLOB(txid)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<outkey> outs;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(outs)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_OUTPUT_DISTRIBUTION
{
  struct request_t : rpc_signed_request_base
  {
    std::vector<std::uint64_t> amounts;
    std::uint64_t from_height = 0;
    std::uint64_t to_height = 0;
    bool cumulative = false;
    bool binary = true;
    bool compress = false;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(amounts)
      STORAGE_FIELD_OPT(from_height, 0)
      STORAGE_FIELD_OPT(to_height, 0)
      STORAGE_FIELD_OPT(cumulative, false)
      STORAGE_FIELD_OPT(binary, true)
      STORAGE_FIELD_OPT(compress, false)
    STORAGE_MAP_END()
  };

  // One amount group; the entry's own flags choose how its counts travel.
  using distribution = output_distribution_entry;

  struct response_t : rpc_access_response_base
  {
    std::vector<distribution> distributions;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(distributions)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_OUTPUT_HISTOGRAM
{
  struct request_t : rpc_signed_request_base
  {
    std::vector<std::uint64_t> amounts;
    std::uint64_t min_count = 0;
    std::uint64_t max_count = 0;
    bool unlocked = false;
    std::uint64_t recent_cutoff = 0;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(amounts)
      STORAGE_FIELD(min_count)
      STORAGE_FIELD(max_count)
      STORAGE_FIELD(unlocked)
      STORAGE_FIELD(recent_cutoff)
    STORAGE_MAP_END()
  };

  struct entry
  {
    std::uint64_t amount = 0;
    std::uint64_t total_instances = 0;
    std::uint64_t unlocked_instances = 0;
    std::uint64_t recent_instances = 0;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(amount)
      STORAGE_FIELD(total_instances)
      STORAGE_FIELD(unlocked_instances)
      STORAGE_FIELD(recent_instances)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<entry> histogram;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(histogram)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// ------------------------------------------------------------ block headers
struct block_header_response
{
  std::uint8_t major_version = 0;
  std::uint8_t minor_version = 0;
  std::uint64_t timestamp = 0;
  std::string prev_hash;
  std::uint32_t nonce = 0;
  bool orphan_status = false;
  std::uint64_t height = 0;
  std::uint64_t depth = 0;
  std::string hash;
  std::uint64_t difficulty = 0;
  std::string wide_difficulty;
  std::uint64_t difficulty_top64 = 0;
  std::uint64_t cumulative_difficulty = 0;
  std::string wide_cumulative_difficulty;
  std::uint64_t cumulative_difficulty_top64 = 0;
  std::uint64_t reward = 0;
  std::uint64_t block_size = 0;
  std::uint64_t block_weight = 0;
  std::uint64_t num_txes = 0;
  std::string pow_hash;
  std::uint64_t long_term_weight = 0;
  std::string miner_tx_hash;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(major_version)
    STORAGE_FIELD(minor_version)
    STORAGE_FIELD(timestamp)
    STORAGE_FIELD(prev_hash)
    STORAGE_FIELD(nonce)
    STORAGE_FIELD(orphan_status)
    STORAGE_FIELD(height)
    STORAGE_FIELD(depth)
    STORAGE_FIELD(hash)
    STORAGE_FIELD(difficulty)
    STORAGE_FIELD(wide_difficulty)
    STORAGE_FIELD(difficulty_top64)
    STORAGE_FIELD(cumulative_difficulty)
    STORAGE_FIELD(wide_cumulative_difficulty)
    STORAGE_FIELD(cumulative_difficulty_top64)
    STORAGE_FIELD(reward)
    STORAGE_FIELD(block_size)
    STORAGE_FIELD(block_weight)
    STORAGE_FIELD(num_txes)
    STORAGE_FIELD(pow_hash)
    STORAGE_FIELD(long_term_weight)
    STORAGE_FIELD(miner_tx_hash)
  STORAGE_MAP_END()
};

struct COMMAND_RPC_GET_BLOCK_HEADER_BY_HEIGHT
{
  struct request_t : rpc_signed_request_base
  {
    std::uint64_t height = 0;
    bool fill_pow_hash = false;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(height)
      STORAGE_FIELD_OPT(fill_pow_hash, false)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    block_header_response block_header;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(block_header)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_BLOCK_HEADERS_RANGE
{
  struct request_t : rpc_signed_request_base
  {
    std::uint64_t start_height = 0;
    std::uint64_t end_height = 0;
    bool fill_pow_hash = false;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(start_height)
      STORAGE_FIELD(end_height)
      STORAGE_FIELD_OPT(fill_pow_hash, false)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<block_header_response> headers;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(headers)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// ------------------------------------------------------------ chain state and fees
struct COMMAND_RPC_HARD_FORK_INFO
{
  struct request_t : rpc_signed_request_base
  {
    std::uint8_t version = 0;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(version)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::uint8_t version = 0;
    bool enabled = false;
    std::uint32_t window = 0;
    std::uint32_t votes = 0;
    std::uint32_t threshold = 0;
    std::uint8_t voting = 0;
    std::uint32_t state = 0;
    std::uint64_t earliest_height = 0;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(version)
      STORAGE_FIELD(enabled)
      STORAGE_FIELD(window)
      STORAGE_FIELD(votes)
      STORAGE_FIELD(threshold)
      STORAGE_FIELD(voting)
      STORAGE_FIELD(state)
      STORAGE_FIELD(earliest_height)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// One pool transaction of a backlog: three little-endian 64-bit words.
#pragma pack(push, 1)
struct tx_backlog_entry
{
  std::uint64_t weight;
  std::uint64_t fee;
  std::uint64_t time_in_pool;
};
#pragma pack(pop)
static_assert(sizeof(tx_backlog_entry) == 24, "backlog entries travel as 24 bytes");

struct COMMAND_RPC_GET_TRANSACTION_POOL_BACKLOG
{
  struct request_t : rpc_signed_request_base
  {
    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::vector<tx_backlog_entry> backlog;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD_PACKED(backlog)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_BASE_FEE_ESTIMATE
{
  struct request_t : rpc_signed_request_base
  {
    std::uint64_t grace_blocks = 0;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(grace_blocks)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::uint64_t fee = 0;
    std::uint64_t quantization_mask = 1;
    std::vector<std::uint64_t> fees;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(fee)
      STORAGE_FIELD_OPT(quantization_mask, 1)
      STORAGE_FIELD(fees)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// ------------------------------------------------------------ RPC access
struct COMMAND_RPC_ACCESS_INFO
{
  struct request_t : rpc_signed_request_base
  {
    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    std::string hashing_blob;
    std::uint64_t seed_height = 0;
    std::string seed_hash;
    std::string next_seed_hash;
    std::uint32_t cookie = 0;
    std::uint64_t diff = 0;
    std::uint64_t credits_per_hash_found = 0;
    std::uint64_t height = 0;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_access_response_base)
      STORAGE_FIELD(hashing_blob)
      STORAGE_FIELD(seed_height)
      STORAGE_FIELD(seed_hash)
      STORAGE_FIELD(next_seed_hash)
      STORAGE_FIELD(cookie)
      STORAGE_FIELD(diff)
      STORAGE_FIELD(credits_per_hash_found)
      STORAGE_FIELD(height)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_ACCESS_SUBMIT_NONCE
{
  struct request_t : rpc_signed_request_base
  {
    std::uint32_t nonce = 0;
    std::uint32_t cookie = 0;

    STORAGE_MAP_BEGIN()
      RPC_STORAGE_BASE(rpc_signed_request_base)
      STORAGE_FIELD(nonce)
      STORAGE_FIELD(cookie)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_access_response_base
  {
    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_access_response_base)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// ------------------------------------------------------------ mining and public nodes
struct COMMAND_RPC_START_MINING
{
  struct request_t
  {
    std::string miner_address;
    std::uint64_t threads_count = 0;
    bool do_background_mining = false;
    bool ignore_battery = false;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(miner_address)
      STORAGE_FIELD(threads_count)
      STORAGE_FIELD(do_background_mining)
      STORAGE_FIELD(ignore_battery)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_status_response_base
  {
    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_status_response_base)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_STOP_MINING
{
  struct request_t
  {
    STORAGE_MAP_BEGIN()
    STORAGE_MAP_END()
  };

  struct response_t : rpc_status_response_base
  {
    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_status_response_base)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

// "/save_bc": nothing asked, only the status answered.
struct COMMAND_RPC_SAVE_BC
{
  struct request_t
  {
    STORAGE_MAP_BEGIN()
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::string status;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(status)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_MINING_STATUS
{
  struct request_t
  {
    STORAGE_MAP_BEGIN()
    STORAGE_MAP_END()
  };

  struct response_t : rpc_status_response_base
  {
    bool active = false;
    std::uint64_t speed = 0;
    std::uint32_t threads_count = 0;
    std::string address;
    std::string pow_algorithm;
    bool is_background_mining_enabled = false;
    std::uint8_t bg_idle_threshold = 0;
    std::uint8_t bg_min_idle_seconds = 0;
    bool bg_ignore_battery = false;
    std::uint8_t bg_target = 0;
    std::uint32_t block_target = 0;
    std::uint64_t block_reward = 0;
    std::uint64_t difficulty = 0;
    std::string wide_difficulty;
    std::uint64_t difficulty_top64 = 0;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_status_response_base)
      STORAGE_FIELD(active)
      STORAGE_FIELD(speed)
      STORAGE_FIELD(threads_count)
      STORAGE_FIELD(address)
      STORAGE_FIELD(pow_algorithm)
      STORAGE_FIELD(is_background_mining_enabled)
      STORAGE_FIELD(bg_idle_threshold)
      STORAGE_FIELD(bg_min_idle_seconds)
      STORAGE_FIELD(bg_ignore_battery)
      STORAGE_FIELD(bg_target)
      STORAGE_FIELD(block_target)
      STORAGE_FIELD(block_reward)
      STORAGE_FIELD(difficulty)
      STORAGE_FIELD(wide_difficulty)
      STORAGE_FIELD(difficulty_top64)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct public_node
{
  std::string host;
  std::uint64_t last_seen = 0;
  std::uint16_t rpc_port = 0;
  std::uint32_t rpc_credits_per_hash = 0;

  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(host)
    STORAGE_FIELD(last_seen)
    STORAGE_FIELD(rpc_port)
    STORAGE_FIELD(rpc_credits_per_hash)
  STORAGE_MAP_END()
};

struct COMMAND_RPC_GET_PUBLIC_NODES
{
  struct request_t
  {
    bool gray = false;
    bool white = true;
    bool include_blocked = false;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD_OPT(gray, false)
      STORAGE_FIELD_OPT(white, true)
      STORAGE_FIELD_OPT(include_blocked, false)
    STORAGE_MAP_END()
  };

  struct response_t : rpc_status_response_base
  {
    std::vector<public_node> gray;
    std::vector<public_node> white;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      RPC_STORAGE_BASE(rpc_status_response_base)
      STORAGE_FIELD(gray)
      STORAGE_FIELD(white)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};
} // namespace zazorededa
