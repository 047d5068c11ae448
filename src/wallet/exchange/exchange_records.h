// Records that wallets hand each other in exchange files: exported owned outputs,
// reserve proof entries, transaction construction data, built transactions and the
// three transaction sets (unsigned, signed, multisig). Plain values; the file framing
// around the payloads belongs to the flows that build, sign and prove.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crypto/crypto_types.h"
#include "ringct/rctTypes.h"
#include "wallet/multisig/multisig_records.h"
#include "wallet/files/wallet_records.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/tx_source_entry.h"

template <bool W>
class binary_archive;

namespace tools
{
// Compact form of one owned output, for a wallet holding the same keys.
struct exported_transfer_details
{
  // Bits of m_flags; the two top bits are written as 0 and ignored.
  enum : std::uint8_t
  {
    flag_spent = 0x01,
    flag_frozen = 0x02,
    flag_rct = 0x04,
    flag_key_image_known = 0x08,
    flag_key_image_request = 0x10,
    flag_key_image_partial = 0x20,
    flag_mask = 0x3f,
  };

  crypto::public_key m_pubkey{};
  std::uint64_t m_internal_output_index = 0;
  std::uint64_t m_global_output_index = 0;
  crypto::public_key m_tx_pubkey{};
  std::uint8_t m_flags = 0;
  std::uint64_t m_amount = 0;
  std::vector<crypto::public_key> m_additional_tx_keys;
  std::uint32_t m_subaddr_index_major = 0;
  std::uint32_t m_subaddr_index_minor = 0;

  bool spent() const { return m_flags & flag_spent; }
  bool frozen() const { return m_flags & flag_frozen; }
  bool rct() const { return m_flags & flag_rct; }
  bool key_image_known() const { return m_flags & flag_key_image_known; }
  bool key_image_request() const { return m_flags & flag_key_image_request; }
  bool key_image_partial() const { return m_flags & flag_key_image_partial; }
};

// The flags byte of an owned output's six states, low bit first.
std::uint8_t exported_flag_bits(const transfer_details& td);

// The exported form of an owned output: its keys from the stored transaction's extra
// field, its indices, amount, subaddress and states.
exported_transfer_details export_transfer(const transfer_details& td);

// (offset of the first record in the sender's list of owned outputs, the sender's number
// of owned outputs, the records).
using exported_outputs_t = std::tuple<std::uint64_t, std::uint64_t, std::vector<exported_transfer_details>>;
// (offset, offset plus the record count, full owned-output records): the oldest form.
using legacy_outputs_t = std::tuple<std::uint64_t, std::uint64_t, std::vector<transfer_details>>;

// One owned, unspent output in a reserve proof.
struct reserve_proof_entry
{
  crypto::hash txid{};
  std::uint64_t index_in_tx = 0;
  crypto::public_key shared_secret{};
  crypto::key_image key_image{};
  crypto::signature shared_secret_signature{};
  crypto::signature key_image_signature{};
};

struct reserve_proof_payload
{
  std::vector<reserve_proof_entry> proofs;
  std::unordered_map<crypto::public_key, crypto::signature> subaddr_spendkeys;
};

// What a signer needs to build and sign one transaction.
struct tx_construction_data
{
  // The record's binary form; false at the first failure.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

  std::vector<zazorededa::tx_source_entry> sources;
  zazorededa::tx_destination_entry change_dts;
  std::vector<zazorededa::tx_destination_entry> splitted_dsts;
  std::vector<std::uint64_t> selected_transfers;
  std::vector<std::uint8_t> extra;
  std::uint64_t unlock_time = 0;
  bool use_rct = false;
  rct::RCTConfig rct_config{};
  bool tagged_outputs = false;
  std::vector<zazorededa::tx_destination_entry> destinations;
  std::uint32_t subaddr_account = 0;
  std::set<std::uint32_t> subaddr_indices;
  // The flags byte as last written or read.
  std::uint8_t build_flags = 0;
};

// A built transaction with what the wallet needs to relay it, record it or have
// co-signers sign it. Both secret keys live in page-locked memory.
struct pending_tx
{
  // Out of line, so that a fresh record is made by a constructor rather than an aggregate
  // initialisation: in the latter GCC 12 sees the string of change_dts as maybe unset.
  pending_tx();

  zazorededa::transaction tx;
  std::uint64_t dust = 0;
  std::uint64_t fee = 0;
  bool dust_in_fee = false;
  zazorededa::tx_destination_entry change_dts;
  std::vector<std::uint64_t> selected_transfers;
  std::string key_image_list;
  crypto::secret_key tx_key{};
  std::vector<crypto::secret_key> additional_tx_keys;
  std::vector<zazorededa::tx_destination_entry> user_dests;
  tx_construction_data construction_data;
  std::vector<multisig_sig> multisig_sigs;
  crypto::secret_key multisig_tx_key_entropy{};
};

// View-only wallet to signing wallet.
struct unsigned_tx_set
{
  std::vector<tx_construction_data> construction_list;
  exported_outputs_t exported_outputs;
  legacy_outputs_t legacy_outputs;
};

// Signing wallet back to view-only wallet.
struct signed_tx_set
{
  std::vector<pending_tx> pending_txs;
  // The signer's key image of every owned output, indexed like its list of them.
  std::vector<crypto::key_image> all_key_images;
  // Key images of the signed transactions' own outputs, by output key.
  std::unordered_map<crypto::public_key, crypto::key_image> output_key_images;
};

// Between multisig co-signers.
struct multisig_tx_set
{
  std::vector<pending_tx> m_ptx;
  std::unordered_set<crypto::public_key> m_signers;
};

// Binary forms; false at the first failure.
template <bool W> bool do_serialize(binary_archive<W>& ar, exported_transfer_details& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, exported_outputs_t& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, legacy_outputs_t& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, reserve_proof_entry& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, reserve_proof_payload& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, tx_construction_data& v) { return v.do_serialize_object(ar); }
template <bool W> bool do_serialize(binary_archive<W>& ar, pending_tx& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, unsigned_tx_set& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, signed_tx_set& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, multisig_tx_set& v);

// Whole payloads. A reader succeeds only when the record reads and not one byte is left
// over or cut short; on failure the target is partly filled and must be dropped. A writer
// appends nothing on failure.
bool read_exchange_payload(const std::string& blob, exported_outputs_t& v);
bool read_exchange_payload(const std::string& blob, legacy_outputs_t& v);
bool read_exchange_payload(const std::string& blob, reserve_proof_payload& v);
bool read_exchange_payload(const std::string& blob, unsigned_tx_set& v);
bool read_exchange_payload(const std::string& blob, signed_tx_set& v);
bool read_exchange_payload(const std::string& blob, multisig_tx_set& v);
bool write_exchange_payload(const exported_outputs_t& v, std::string& blob);
bool write_exchange_payload(const legacy_outputs_t& v, std::string& blob);
bool write_exchange_payload(const reserve_proof_payload& v, std::string& blob);
bool write_exchange_payload(const unsigned_tx_set& v, std::string& blob);
bool write_exchange_payload(const signed_tx_set& v, std::string& blob);
bool write_exchange_payload(const multisig_tx_set& v, std::string& blob);
} // namespace tools
