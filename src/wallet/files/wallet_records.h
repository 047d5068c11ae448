// Records the wallet engine keeps about owned outputs, payments, transfers, address
// book rows and background synchronisation, and the containers it keeps them in. Plain
// values: copying copies deeply. Their binary forms (the wallet cache's entries) are the
// do_serialize overloads declared at the end, defined in wallet_records_binary.cpp.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "crypto/crypto.h"
#include "ringct/rctTypes.h"
#include "wallet/multisig/multisig_records.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"

namespace tools
{
// The prefix of the transaction an owned output came in, held as its binary form: a
// wallet keeps one per owned output, and decoded (rings, outputs, extra) it costs
// several times the bytes. Reads and stores back the bytes the decoded prefix gives.
class packed_tx_prefix
{
public:
  packed_tx_prefix();
  packed_tx_prefix(const zazorededa::transaction_prefix& tx) { *this = tx; }
  packed_tx_prefix& operator=(const zazorededa::transaction_prefix& tx);

  // The prefix decoded; callers of the decoded form take it through the conversion.
  zazorededa::transaction_prefix unpack() const;
  operator zazorededa::transaction_prefix() const { return unpack(); }
  // Changes the prefix through its decoded form.
  template <typename F> void edit(F&& change)
  {
    zazorededa::transaction_prefix tx = unpack();
    change(tx);
    *this = tx;
  }

  std::uint64_t unlock_time() const;
  std::vector<zazorededa::tx_out> outputs() const;
  std::size_t output_count() const;
  // The output at index, read alone; false when there is none.
  bool output(std::size_t index, zazorededa::tx_out& out) const;
  std::vector<std::uint8_t> extra() const;

  // The binary form is the prefix's own.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

private:
  // The prefix's binary form, and where its outputs and its extra begin in it.
  std::string m_bytes;
  std::uint32_t m_outputs_at = 0;
  std::uint32_t m_extra_at = 0;
  // A prefix with no binary form (a version the format refuses) is kept decoded, so
  // that storing it still fails as it would.
  std::shared_ptr<const zazorededa::transaction_prefix> m_unencodable;
};

// One owned output.
struct transfer_details
{
  // The record's binary form (no version); false at the first failure.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

  std::uint64_t m_block_height = 0;
  packed_tx_prefix m_tx;
  crypto::hash m_txid{};
  std::uint64_t m_internal_output_index = 0;
  std::uint64_t m_global_output_index = 0;
  bool m_spent = false;
  bool m_frozen = false;
  std::uint64_t m_spent_height = 0;
  crypto::key_image m_key_image{};
  rct::key m_mask{};
  std::uint64_t m_amount = 0;
  bool m_rct = false;
  bool m_key_image_known = false;
  bool m_key_image_request = false;
  std::uint64_t m_pk_index = 0;
  zazorededa::subaddress_index m_subaddr_index{0, 0};
  bool m_key_image_partial = false;
  std::vector<rct::key> m_multisig_k;
  std::vector<multisig_info> m_multisig_info;
  std::vector<std::pair<std::uint64_t, crypto::hash>> m_uses;

  bool is_rct() const { return m_rct; }
  std::uint64_t amount() const { return m_amount; }
  // The one-time key of the output in the stored prefix; throws
  // wallet_internal_error when the prefix cannot hold it.
  crypto::public_key get_public_key() const;
};

// An incoming payment.
struct payment_details
{
  // The record's binary form (versioned); false at the first failure.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

  crypto::hash m_tx_hash{};
  std::uint64_t m_amount = 0;
  std::vector<std::uint64_t> m_amounts;
  std::uint64_t m_fee = 0;
  std::uint64_t m_block_height = 0;
  std::uint64_t m_unlock_time = 0;
  std::uint64_t m_timestamp = 0;
  bool m_coinbase = false;
  zazorededa::subaddress_index m_subaddr_index{0, 0};
};

// What a light-wallet server said about one of the account's transactions.
struct address_tx : payment_details
{
  bool m_mempool = false;
  bool m_incoming = false;
};

// Key images the wallet computed for its own outputs: transaction public key,
// then output index.
typedef std::unordered_map<crypto::public_key, std::map<std::uint64_t, crypto::key_image>> light_wallet_key_image_map;

// One ring member: global output index, one-time key, commitment.
typedef std::tuple<std::uint64_t, crypto::public_key, rct::key> ring_member_entry;

struct pool_payment_details
{
  payment_details m_pd;
  bool m_double_spend_seen = false;
};

// A sent transaction not yet mined.
struct unconfirmed_transfer_details
{
  enum state_t : std::uint32_t
  {
    pending = 0,
    pending_in_pool = 1,
    failed = 2
  };
  zazorededa::transaction_prefix m_tx;
  std::uint64_t m_amount_in = 0;
  std::uint64_t m_amount_out = 0;
  std::uint64_t m_change = 0;
  std::uint64_t m_sent_time = 0;
  std::vector<zazorededa::tx_destination_entry> m_dests;
  crypto::hash m_payment_id{};
  state_t m_state = pending;
  std::uint64_t m_timestamp = 0;
  std::uint32_t m_subaddr_account = 0;
  std::set<std::uint32_t> m_subaddr_indices;
  std::vector<std::pair<crypto::key_image, std::vector<std::uint64_t>>> m_rings;
};

// A sent transaction that is mined.
struct confirmed_transfer_details
{
  zazorededa::transaction_prefix m_tx;
  std::uint64_t m_amount_in = 0;
  std::uint64_t m_amount_out = 0;
  std::uint64_t m_change = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t m_block_height = 0;
  std::vector<zazorededa::tx_destination_entry> m_dests;
  crypto::hash m_payment_id{};
  std::uint64_t m_timestamp = 0;
  std::uint64_t m_unlock_time = 0;
  std::uint32_t m_subaddr_account = std::numeric_limits<std::uint32_t>::max();
  std::set<std::uint32_t> m_subaddr_indices;
  std::vector<std::pair<crypto::key_image, std::vector<std::uint64_t>>> m_rings;

  confirmed_transfer_details() = default;
  confirmed_transfer_details(const unconfirmed_transfer_details& utd, std::uint64_t height)
    : m_tx(utd.m_tx), m_amount_in(utd.m_amount_in), m_amount_out(utd.m_amount_out), m_change(utd.m_change),
      m_block_height(height), m_dests(utd.m_dests), m_payment_id(utd.m_payment_id),
      m_timestamp(utd.m_timestamp), m_unlock_time(utd.m_tx.unlock_time), m_subaddr_account(utd.m_subaddr_account),
      m_subaddr_indices(utd.m_subaddr_indices), m_rings(utd.m_rings)
  {
  }
};

// One address book entry.
struct address_book_row
{
  zazorededa::account_public_address m_address{};
  crypto::hash8 m_payment_id{};
  std::string m_description;
  bool m_is_subaddress = false;
  bool m_has_payment_id = false;
};

// A transaction collected while syncing in the background with the view key alone.
// Only the pruned form is kept: the prefix and, for RingCT, the base.
struct background_synced_tx_t
{
  std::uint64_t sync_index = 0;
  zazorededa::transaction tx;
  std::vector<std::uint64_t> output_indices;
  std::uint64_t height = 0;
  std::uint64_t block_timestamp = 0;
  bool double_spend_seen = false;
};

// State of background synchronisation; the last four are the wallet's settings when it
// started, which a later merge must cover.
struct background_sync_data_t
{
  // The record's binary form (versioned); false at the first failure.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

  bool first_refresh_done = false;
  std::uint64_t start_height = 0;
  std::unordered_map<crypto::hash, background_synced_tx_t> txs;
  std::uint64_t refresh_from_block_height = 0;
  std::uint64_t subaddress_lookahead_major = 0;
  std::uint64_t subaddress_lookahead_minor = 0;
  std::uint32_t refresh_type = 0;

  // The empty state: nothing synced, every number 0.
  void reset() { *this = background_sync_data_t(); }
};

using owned_output_list = std::vector<transfer_details>;
using payment_container = std::unordered_multimap<crypto::hash, payment_details>;
using pool_payment_container = std::unordered_multimap<crypto::hash, pool_payment_details>;

// Binary forms (no version: transfer_details; versioned: the others). Readers return
// false at the first failure and accept any version they do not know as the newest.
template <bool W> bool do_serialize(binary_archive<W>& ar, transfer_details& v) { return v.do_serialize_object(ar); }
template <bool W> bool do_serialize(binary_archive<W>& ar, payment_details& v) { return v.do_serialize_object(ar); }
template <bool W> bool do_serialize(binary_archive<W>& ar, pool_payment_details& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, unconfirmed_transfer_details& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, confirmed_transfer_details& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, address_book_row& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, background_synced_tx_t& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, background_sync_data_t& v) { return v.do_serialize_object(ar); }
} // namespace tools
