// The wallet's own records in the legacy archives, with the defaults and conversions of
// the older record versions.
#include <cstring>
#include <limits>

#include "orvik/log.h"
#include "wallet/errors/wallet_log_category.h"
#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_records_internal.h"
#include "wallet/legacy/legacy_values.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace legacy
{
namespace
{
constexpr std::uint64_t ALL_ONES = std::numeric_limits<std::uint64_t>::max();

void read_lr(legacy_archive& ar, multisig_info::LR& v)
{
  if (!begin(ar, "multisig_info::LR"))
    return;
  read_rct_key(ar, v.m_L);
  read_rct_key(ar, v.m_R);
}

void read_use(legacy_archive& ar, std::pair<std::uint64_t, crypto::hash>& v)
{
  if (!begin(ar, "pair<u64,crypto::hash>"))
    return;
  v.first = ar.read_u64();
  read_hash(ar, v.second);
}

void read_ring(legacy_archive& ar, std::pair<crypto::key_image, std::vector<std::uint64_t>>& v)
{
  if (!begin(ar, "pair<crypto::key_image,vector<u64>>"))
    return;
  read_key_image(ar, v.first);
  read_plain_vector(ar, v.second);
}

void read_rings(legacy_archive& ar, std::vector<std::pair<crypto::key_image, std::vector<std::uint64_t>>>& v)
{
  read_record_vector(ar, "vector<pair<crypto::key_image,vector<u64>>>", v, read_ring);
}

void read_destination_records(legacy_archive& ar, std::vector<zazorededa::tx_destination_entry>& v)
{
  read_record_vector(ar, "vector<tx_destination_entry>", v, read_destination);
}

// The amount of the output the record names. The older records take their defaults
// from it; an index past the outputs is refused rather than read beyond them.
std::uint64_t named_output_amount(const transfer_details& td)
{
  const std::vector<zazorededa::tx_out> vout = td.m_tx.outputs();
  if (td.m_internal_output_index >= vout.size())
    throw legacy_archive_error(legacy_archive_error::malformed_data, "owned output names no output of its transaction");
  return vout[static_cast<std::size_t>(td.m_internal_output_index)].amount;
}

// The fields an older version did not store get the values that version meant; m_uses
// keeps what the reader left. Versions 5 and 12 end their records without these.
void initialize_transfer_details(transfer_details& v, std::uint32_t version)
{
  if (version < 1)
  {
    v.m_mask = rct::key{};
    v.m_mask.bytes[0] = 1;
    v.m_amount = named_output_amount(v);
  }
  if (version < 2)
    v.m_spent_height = 0;
  if (version < 4)
    v.m_rct = named_output_amount(v) == 0;
  if (version < 6)
    v.m_key_image_known = true;
  if (version < 7)
    v.m_pk_index = 0;
  if (version < 8)
    v.m_subaddr_index = {0, 0};
  if (version < 9)
  {
    v.m_key_image_partial = false;
    v.m_multisig_k.clear();
    v.m_multisig_info.clear();
  }
  if (version < 10)
    v.m_key_image_request = false;
  if (version < 12)
    v.m_frozen = false;
}
} // namespace

void read_destination(legacy_archive& ar, zazorededa::tx_destination_entry& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "tx_destination_entry", version))
    return;
  v.amount = ar.read_u64();
  read_account_address(ar, v.addr);
  if (version < 1)
    return;
  v.is_subaddress = ar.read_bool();
  if (version < 2)
  {
    v.is_integrated = false;
    return;
  }
  v.address_text = ar.read_string();
  v.is_integrated = ar.read_bool();
}

void read_multisig_info(legacy_archive& ar, multisig_info& v)
{
  if (!begin(ar, "multisig_info"))
    return;
  read_public_key(ar, v.m_signer);
  read_record_vector(ar, "vector<multisig_info::LR>", v.m_LR, read_lr);
  read_record_vector(ar, "vector<crypto::key_image>", v.m_partial_key_images, read_key_image);
}

void read_transfer(legacy_archive& ar, transfer_details& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "transfer_details", version))
    return;
  v.m_block_height = ar.read_u64();
  v.m_global_output_index = ar.read_u64();
  v.m_internal_output_index = ar.read_u64();
  if (version < 3)
  {
    zazorededa::transaction tx;
    read_transaction(ar, tx);
    v.m_tx = static_cast<const zazorededa::transaction_prefix&>(tx);
    if (!zazorededa::get_transaction_hash(tx, v.m_txid))
      throw legacy_archive_error(legacy_archive_error::malformed_data, "failed to get transaction hash");
  }
  else
  {
    zazorededa::transaction_prefix prefix;
    read_transaction_prefix(ar, prefix);
    v.m_tx = prefix;
  }
  v.m_spent = ar.read_bool();
  read_key_image(ar, v.m_key_image);
  if (version >= 1)
  {
    read_rct_key(ar, v.m_mask);
    v.m_amount = ar.read_u64();
  }
  if (version >= 2)
    v.m_spent_height = ar.read_u64();
  if (version >= 3)
    read_hash(ar, v.m_txid);
  if (version >= 4)
    v.m_rct = ar.read_bool();
  if (version == 5)
  {
    ar.read_byte();
    v.m_key_image_known = true;
    return;
  }
  if (version >= 6)
    v.m_key_image_known = ar.read_bool();
  if (version >= 7)
    v.m_pk_index = ar.read_u64();
  if (version >= 8)
    read_subaddress_index(ar, v.m_subaddr_index);
  if (version >= 9)
  {
    read_record_vector(ar, "vector<multisig_info>", v.m_multisig_info, read_multisig_info);
    read_record_vector(ar, "vector<rct::key>", v.m_multisig_k, read_rct_key);
    v.m_key_image_partial = ar.read_bool();
  }
  if (version >= 10)
    v.m_key_image_request = ar.read_bool();
  if (version >= 11)
    read_record_vector(ar, "vector<pair<u64,crypto::hash>>", v.m_uses, read_use);
  if (version >= 12)
  {
    v.m_frozen = ar.read_bool();
    return;
  }
  initialize_transfer_details(v, version);
}

void read_unconfirmed_transfer(legacy_archive& ar, unconfirmed_transfer_details& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "unconfirmed_transfer_details", version))
    return;
  v.m_change = ar.read_u64();
  v.m_sent_time = ar.read_u64();
  if (version < 5)
  {
    zazorededa::transaction tx;
    read_transaction(ar, tx);
    v.m_tx = static_cast<const zazorededa::transaction_prefix&>(tx);
  }
  else
    read_transaction_prefix(ar, v.m_tx);
  if (version < 1)
    return;
  read_destination_records(ar, v.m_dests);
  read_hash(ar, v.m_payment_id);
  if (version < 2)
    return;
  v.m_state = static_cast<unconfirmed_transfer_details::state_t>(ar.read_i32());
  if (version < 3)
    return;
  v.m_timestamp = ar.read_u64();
  if (version < 4)
    return;
  v.m_amount_in = ar.read_u64();
  v.m_amount_out = ar.read_u64();
  if (version <= 5 && v.m_change != ALL_ONES)
    v.m_amount_out += v.m_change;
  if (version <= 6)
  {
    v.m_subaddr_account = 0;
    return;
  }
  v.m_subaddr_account = ar.read_u32();
  read_plain_u32_set(ar, v.m_subaddr_indices);
  if (version < 8)
    return;
  read_rings(ar, v.m_rings);
}

void read_confirmed_transfer(legacy_archive& ar, confirmed_transfer_details& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "confirmed_transfer_details", version))
    return;
  v.m_amount_in = ar.read_u64();
  v.m_amount_out = ar.read_u64();
  v.m_change = ar.read_u64();
  v.m_block_height = ar.read_u64();
  if (version < 1)
    return;
  read_destination_records(ar, v.m_dests);
  read_hash(ar, v.m_payment_id);
  if (version < 2)
    return;
  v.m_timestamp = ar.read_u64();
  if (version == 2)
  {
    const std::uint64_t sum = v.m_amount_out + v.m_change;
    if (v.m_change != ALL_ONES && v.m_amount_in > sum)
      v.m_amount_out = sum;
  }
  if (version <= 3)
  {
    v.m_unlock_time = 0;
    return;
  }
  v.m_unlock_time = ar.read_u64();
  if (version == 4)
  {
    v.m_subaddr_account = 0;
    return;
  }
  v.m_subaddr_account = ar.read_u32();
  read_plain_u32_set(ar, v.m_subaddr_indices);
  if (version < 6)
    return;
  read_rings(ar, v.m_rings);
}

void read_payment(legacy_archive& ar, payment_details& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "payment_details", version))
    return;
  read_hash(ar, v.m_tx_hash);
  v.m_amount = ar.read_u64();
  v.m_block_height = ar.read_u64();
  v.m_unlock_time = ar.read_u64();
  if (version < 1)
    return;
  v.m_timestamp = ar.read_u64();
  if (version == 1)
  {
    v.m_coinbase = false;
    v.m_subaddr_index = {0, 0};
    return;
  }
  read_subaddress_index(ar, v.m_subaddr_index);
  if (version == 2)
  {
    v.m_coinbase = false;
    v.m_fee = 0;
    return;
  }
  v.m_fee = ar.read_u64();
  if (version == 3)
  {
    v.m_coinbase = false;
    return;
  }
  v.m_coinbase = ar.read_bool();
  if (version < 5)
    return;
  read_plain_vector(ar, v.m_amounts);
}

void read_pool_payment(legacy_archive& ar, pool_payment_details& v)
{
  if (!begin(ar, "pool_payment_details"))
    return;
  read_payment(ar, v.m_pd);
  v.m_double_spend_seen = ar.read_bool();
}

void read_address_book_row(legacy_archive& ar, address_book_row& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "address_book_row", version))
    return;
  read_account_address(ar, v.m_address);
  if (version <= 17)
  {
    crypto::hash long_id{};
    read_hash(ar, long_id);
    bool non_zero = false, past_eighth = false;
    for (std::size_t i = 0; i < sizeof(long_id.data); ++i)
      if (long_id.data[i] != 0)
      {
        non_zero = true;
        if (i >= 8)
          past_eighth = true;
      }
    v.m_has_payment_id = non_zero;
    if (non_zero && past_eighth)
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Long payment ID ignored on address book load");
      v.m_payment_id = crypto::hash8{};
      v.m_has_payment_id = false;
    }
    else if (non_zero)
      std::memcpy(v.m_payment_id.data, long_id.data, sizeof(v.m_payment_id.data));
  }
  v.m_description = ar.read_string();
  if (version <= 16)
  {
    v.m_is_subaddress = false;
    return;
  }
  v.m_is_subaddress = ar.read_bool();
  if (version <= 17)
    return;
  v.m_has_payment_id = ar.read_bool();
  if (v.m_has_payment_id)
    read_fixed(ar, "crypto::hash8", v.m_payment_id.data, sizeof(v.m_payment_id.data));
}

void read_hashchain(legacy_archive& ar, hashchain& v)
{
  if (!begin(ar, "hashchain"))
    return;
  const std::uint64_t offset = ar.read_u64();
  crypto::hash genesis{};
  read_hash(ar, genesis);
  std::vector<crypto::hash> ids;
  if (begin(ar, "deque<crypto::hash>"))
  {
    std::uint64_t count = ar.read_collection_count(1);
    ar.read_item_version_of_records();
    while (count-- > 0)
    {
      ids.emplace_back();
      read_hash(ar, ids.back());
    }
  }
  v.reset(offset, genesis, ids);
}

void read_background_synced_tx(legacy_archive& ar, background_synced_tx_t& v)
{
  if (!begin(ar, "background_synced_tx_t"))
    return;
  v.sync_index = ar.read_u64();
  read_transaction(ar, v.tx);
  read_plain_vector(ar, v.output_indices);
  v.height = ar.read_u64();
  v.block_timestamp = ar.read_u64();
  v.double_spend_seen = ar.read_bool();
}

void read_background_sync_data(legacy_archive& ar, background_sync_data_t& v)
{
  if (!begin(ar, "background_sync_data_t"))
    return;
  v.first_refresh_done = ar.read_bool();
  v.start_height = ar.read_u64();
  read_unordered(ar, "unordered_map<crypto::hash,background_synced_tx_t>", v.txs, [](legacy_archive& a, auto& out) {
    crypto::hash id{};
    read_hash(a, id);
    background_synced_tx_t tx;
    read_background_synced_tx(a, tx);
    out.emplace(id, std::move(tx));
  });
  v.refresh_from_block_height = ar.read_u64();
  v.subaddress_lookahead_major = ar.read_u64();
  v.subaddress_lookahead_minor = ar.read_u64();
  v.refresh_type = static_cast<std::uint32_t>(ar.read_i32());
}
} // namespace legacy
} // namespace tools
