// Request and response records of a light-wallet server's JSON messages.
//
// They carry no daemon bases: no "client", no "untrusted", no credits. Hashes,
// keys and key images stay hex text here; the client checks and decodes them.
// Every request carries the secret view key as hex text, so it may travel
// only over TLS or to a loopback server. "/submit_raw_tx" lives with the
// daemon records (COMMAND_RPC_SUBMIT_RAW_TX).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"

namespace tools
{
struct COMMAND_RPC_LOGIN
{
  struct request_t
  {
    std::string address;
    std::string view_key;
    bool create_account = false;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(address)
      STORAGE_FIELD(view_key)
      STORAGE_FIELD(create_account)
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::string status;
    std::string reason;
    bool new_address = false;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(status)
      STORAGE_FIELD(reason)
      STORAGE_FIELD(new_address)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_IMPORT_WALLET_REQUEST
{
  struct request_t
  {
    std::string address;
    std::string view_key;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(address)
      STORAGE_FIELD(view_key)
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::string payment_id;
    std::uint64_t import_fee = 0;
    bool new_request = false;
    bool request_fulfilled = false;
    std::string payment_address;
    std::string status;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(payment_id)
      STORAGE_FIELD(import_fee)
      STORAGE_FIELD(new_request)
      STORAGE_FIELD(request_fulfilled)
      STORAGE_FIELD(payment_address)
      STORAGE_FIELD(status)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_ADDRESS_INFO
{
  struct request_t
  {
    std::string address;
    std::string view_key;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(address)
      STORAGE_FIELD(view_key)
    STORAGE_MAP_END()
  };

  struct spent_output
  {
    std::uint64_t amount = 0;
    std::string key_image;
    std::string tx_pub_key;
    std::uint64_t out_index = 0;
    std::uint32_t mixin = 0;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amount)
      STORAGE_FIELD(key_image)
      STORAGE_FIELD(tx_pub_key)
      STORAGE_FIELD(out_index)
      STORAGE_FIELD(mixin)
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::uint64_t locked_funds = 0;
    std::uint64_t total_received = 0;
    std::uint64_t total_sent = 0;
    std::uint64_t scanned_height = 0;
    std::uint64_t scanned_block_height = 0;
    std::uint64_t start_height = 0;
    std::uint64_t transaction_height = 0;
    std::uint64_t blockchain_height = 0;
    std::vector<spent_output> spent_outputs;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(locked_funds)
      STORAGE_FIELD(total_received)
      STORAGE_FIELD(total_sent)
      STORAGE_FIELD(scanned_height)
      STORAGE_FIELD(scanned_block_height)
      STORAGE_FIELD(start_height)
      STORAGE_FIELD(transaction_height)
      STORAGE_FIELD(blockchain_height)
      STORAGE_FIELD(spent_outputs)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_ADDRESS_TXS
{
  struct request_t
  {
    std::string address;
    std::string view_key;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(address)
      STORAGE_FIELD(view_key)
    STORAGE_MAP_END()
  };

  // The same fields as COMMAND_RPC_GET_ADDRESS_INFO::spent_output, a type of its own.
  struct spent_output
  {
    std::uint64_t amount = 0;
    std::string key_image;
    std::string tx_pub_key;
    std::uint64_t out_index = 0;
    std::uint32_t mixin = 0;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amount)
      STORAGE_FIELD(key_image)
      STORAGE_FIELD(tx_pub_key)
      STORAGE_FIELD(out_index)
      STORAGE_FIELD(mixin)
    STORAGE_MAP_END()
  };

  struct transaction
  {
    std::uint64_t id = 0;
    std::string hash;
    std::uint64_t timestamp = 0;
    std::uint64_t total_received = 0;
    std::uint64_t total_sent = 0;
    std::uint64_t unlock_time = 0;
    std::uint64_t height = 0;
    std::vector<spent_output> spent_outputs;
    std::string payment_id;
    bool coinbase = false;
    bool mempool = false;
    std::uint32_t mixin = 0;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(id)
      STORAGE_FIELD(hash)
      STORAGE_FIELD(timestamp)
      STORAGE_FIELD(total_received)
      STORAGE_FIELD(total_sent)
      STORAGE_FIELD(unlock_time)
      STORAGE_FIELD(height)
      STORAGE_FIELD(spent_outputs)
      STORAGE_FIELD(payment_id)
      STORAGE_FIELD(coinbase)
      STORAGE_FIELD(mempool)
      STORAGE_FIELD(mixin)
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::uint64_t total_received = 0;
    std::uint64_t total_received_unlocked = 0;
    std::uint64_t scanned_height = 0;
    std::vector<transaction> transactions;
    std::uint64_t blockchain_height = 0;
    std::uint64_t scanned_block_height = 0;
    std::string status;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(total_received)
      STORAGE_FIELD(total_received_unlocked)
      STORAGE_FIELD(scanned_height)
      STORAGE_FIELD(transactions)
      STORAGE_FIELD(blockchain_height)
      STORAGE_FIELD(scanned_block_height)
      STORAGE_FIELD(status)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_UNSPENT_OUTS
{
  struct request_t
  {
    std::string amount;
    std::string address;
    std::string view_key;
    std::uint64_t mixin = 0;
    bool use_dust = false;
    std::string dust_threshold;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amount)
      STORAGE_FIELD(address)
      STORAGE_FIELD(view_key)
      STORAGE_FIELD(mixin)
      STORAGE_FIELD(use_dust)
      STORAGE_FIELD(dust_threshold)
    STORAGE_MAP_END()
  };

  struct output
  {
    std::uint64_t amount = 0;
    std::string public_key;
    std::uint64_t index = 0;
    std::uint64_t global_index = 0;
    std::string rct;
    std::string tx_hash;
    std::string tx_pub_key;
    std::string tx_prefix_hash;
    std::vector<std::string> spend_key_images;
    std::uint64_t timestamp = 0;
    std::uint64_t height = 0;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amount)
      STORAGE_FIELD(public_key)
      STORAGE_FIELD(index)
      STORAGE_FIELD(global_index)
      STORAGE_FIELD(rct)
      STORAGE_FIELD(tx_hash)
      STORAGE_FIELD(tx_pub_key)
      STORAGE_FIELD(tx_prefix_hash)
      STORAGE_FIELD(spend_key_images)
      STORAGE_FIELD(timestamp)
      STORAGE_FIELD(height)
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::uint64_t amount = 0;
    std::vector<output> outputs;
    std::uint64_t per_kb_fee = 0;
    std::string status;
    std::string reason;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amount)
      STORAGE_FIELD(outputs)
      STORAGE_FIELD(per_kb_fee)
      STORAGE_FIELD(status)
      STORAGE_FIELD(reason)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};

struct COMMAND_RPC_GET_RANDOM_OUTS
{
  struct request_t
  {
    std::vector<std::string> amounts;
    std::uint32_t count = 0;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amounts)
      STORAGE_FIELD(count)
    STORAGE_MAP_END()
  };

  struct output
  {
    std::string public_key;
    std::uint64_t global_index = 0;
    std::string rct;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(public_key)
      STORAGE_FIELD(global_index)
      STORAGE_FIELD(rct)
    STORAGE_MAP_END()
  };

  struct amount_out
  {
    std::uint64_t amount = 0;
    std::vector<output> outputs;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amount)
      STORAGE_FIELD(outputs)
    STORAGE_MAP_END()
  };

  struct response_t
  {
    std::vector<amount_out> amount_outs;
    std::string Error;

    STORAGE_MAP_BEGIN_CATEGORY("wallet.mms")
      STORAGE_FIELD(amount_outs)
      STORAGE_FIELD(Error)
    STORAGE_MAP_END()
  };

  using request = orvik::misc_utils::struct_init<request_t>;
  using response = orvik::misc_utils::struct_init<response_t>;
};
} // namespace tools
