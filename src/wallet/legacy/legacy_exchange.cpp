// Exchange-file payloads in the portable Boost archive of older wallet versions.
#include "wallet/legacy/legacy_exchange.h"

#include <stdexcept>

#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_records_internal.h"
#include "wallet/legacy/legacy_values.h"

namespace tools
{
namespace legacy
{
namespace
{
void read_destinations(legacy_archive& ar, std::vector<zazorededa::tx_destination_entry>& v)
{
  read_record_vector(ar, "vector<tx_destination_entry>", v, read_destination);
}

// A linked list of indices, the form of the oldest records; copied in order.
void read_index_list(legacy_archive& ar, std::vector<std::uint64_t>& v)
{
  v.clear();
  std::uint64_t count = ar.read_collection_count(ar.min_integer_bytes(8));
  ar.read_item_version_of_records();
  while (count-- > 0)
    v.push_back(ar.read_u64());
}

void read_rct_config(legacy_archive& ar, rct::RCTConfig& v)
{
  if (!begin(ar, "rct::RCTConfig"))
    return;
  v.range_proof_kind = ar.read_i32();
  v.bulletproof_version = ar.read_i32();
}

void read_secret_keys(legacy_archive& ar, std::vector<crypto::secret_key>& v)
{
  read_record_vector(ar, "vector<crypto::secret_key>", v, read_secret_key);
}

void read_key_vector(legacy_archive& ar, rct::keyV& v) { read_record_vector(ar, "vector<rct::key>", v, read_rct_key); }

template <class S, class F>
void read_set(legacy_archive& ar, const char* key, S& out, F read_one)
{
  read_unordered(ar, key, out, [&](legacy_archive& a, S& c) {
    typename S::value_type item{};
    read_one(a, item);
    c.insert(item);
  });
}

void read_public_key_set(legacy_archive& ar, std::unordered_set<crypto::public_key>& v)
{
  read_set(ar, "unordered_set<crypto::public_key>", v, read_public_key);
}

void read_transfers(legacy_archive& ar, std::vector<transfer_details>& v)
{
  read_record_vector(ar, "vector<transfer_details>", v, read_transfer);
}

void read_pending_list(legacy_archive& ar, std::vector<pending_tx>& v)
{
  read_record_vector(ar, "vector<pending_tx>", v, read_pending_tx);
}

void read_output_entry(legacy_archive& ar, zazorededa::tx_source_entry::output_entry& v)
{
  if (!begin(ar, "pair<u64,rct::ctkey>"))
    return;
  v.first = ar.read_u64();
  read_ctkey(ar, v.second);
}

void read_reserve_entry(legacy_archive& ar, reserve_proof_entry& v)
{
  if (!begin(ar, "reserve_proof_entry"))
    return;
  read_hash(ar, v.txid);
  v.index_in_tx = ar.read_u64();
  read_public_key(ar, v.shared_secret);
  read_key_image(ar, v.key_image);
  read_signature(ar, v.shared_secret_signature);
  read_signature(ar, v.key_image_signature);
}

legacy_archive open(const std::string& bytes) { return legacy_archive(bytes.data(), bytes.size(), archive_kind::portable); }
} // namespace

void read_source(legacy_archive& ar, zazorededa::tx_source_entry& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "tx_source_entry", version))
    return;
  read_record_vector(ar, "vector<pair<u64,rct::ctkey>>", v.outputs, read_output_entry);
  v.real_output = ar.read_u64();
  read_public_key(ar, v.real_output_tx_key);
  v.real_output_in_tx_index = ar.read_u64();
  v.amount = ar.read_u64();
  v.is_rct = ar.read_bool();
  read_rct_key(ar, v.mask);
  if (version < 1)
    return;
  read_multisig_kLRki(ar, v.multisig_data);
  read_record_vector(ar, "vector<crypto::public_key>", v.real_output_additional_tx_keys, read_public_key);
}

void read_construction_data(legacy_archive& ar, tx_construction_data& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "tx_construction_data", version))
    return;
  read_record_vector(ar, "vector<tx_source_entry>", v.sources, read_source);
  read_destination(ar, v.change_dts);
  read_destinations(ar, v.splitted_dsts);
  if (version <= 1)
    read_index_list(ar, v.selected_transfers);
  read_plain_vector(ar, v.extra);
  v.unlock_time = ar.read_u64();
  v.use_rct = ar.read_bool();
  read_destinations(ar, v.destinations);
  if (version == 0)
  {
    v.subaddr_account = 0;
    return;
  }
  v.subaddr_account = ar.read_u32();
  read_plain_u32_set(ar, v.subaddr_indices);
  if (version == 1)
  {
    v.rct_config = {rct::range_proof_kinds::borromean, 0};
    return;
  }
  read_plain_vector(ar, v.selected_transfers);
  if (version == 2)
  {
    v.rct_config = {rct::range_proof_kinds::borromean, 0};
    return;
  }
  if (version == 3)
  {
    const bool padded = ar.read_bool();
    v.rct_config = {padded ? rct::range_proof_kinds::padded_bulletproof : rct::range_proof_kinds::borromean, 0};
    return;
  }
  read_rct_config(ar, v.rct_config);
}

void read_multisig_sig(legacy_archive& ar, multisig_sig& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "multisig_sig", version))
    return;
  read_rct_sig(ar, v.rct_signatures);
  read_public_key_set(ar, v.ignore);
  read_set(ar, "unordered_set<rct::key>", v.used_L, read_rct_key);
  read_public_key_set(ar, v.signing_keys);
  read_multisig_out(ar, v.multisig_output);
  if (version < 1)
    return;
  read_record_vector(ar, "vector<vector<rct::key>>", v.total_alpha_G, read_key_vector);
  read_record_vector(ar, "vector<vector<rct::key>>", v.total_alpha_H, read_key_vector);
  read_key_vector(ar, v.c_0);
  read_key_vector(ar, v.s);
}

void read_pending_tx(legacy_archive& ar, pending_tx& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "pending_tx", version))
    return;
  read_transaction(ar, v.tx);
  v.dust = ar.read_u64();
  v.fee = ar.read_u64();
  v.dust_in_fee = ar.read_bool();
  read_destination(ar, v.change_dts);
  if (version <= 1)
    read_index_list(ar, v.selected_transfers);
  v.key_image_list = ar.read_string();
  read_secret_key(ar, v.tx_key);
  read_destinations(ar, v.user_dests);
  read_construction_data(ar, v.construction_data);
  if (version == 0)
    return;
  read_secret_keys(ar, v.additional_tx_keys);
  if (version == 1)
    return;
  read_plain_vector(ar, v.selected_transfers);
  if (version == 2)
    return;
  read_record_vector(ar, "vector<multisig_sig>", v.multisig_sigs, read_multisig_sig);
}

void read_legacy_payload(const std::string& bytes, unsigned_tx_set& v)
{
  legacy_archive ar = open(bytes);
  std::uint32_t version = 0;
  if (!begin(ar, "unsigned_tx_set", version))
    return;
  read_record_vector(ar, "vector<tx_construction_data>", v.construction_list, read_construction_data);
  if (version >= 1)
    throw std::runtime_error("Boost serialization not supported for newest unsigned_tx_set");
  std::uint64_t offset = 0;
  std::vector<transfer_details> transfers;
  if (begin(ar, "pair<u64,vector<transfer_details>>"))
  {
    offset = ar.read_u64();
    read_transfers(ar, transfers);
  }
  const std::uint64_t total = offset + transfers.size();
  v.legacy_outputs = legacy_outputs_t(offset, total, std::move(transfers));
}

void read_legacy_payload(const std::string& bytes, signed_tx_set& v)
{
  legacy_archive ar = open(bytes);
  std::uint32_t version = 0;
  if (!begin(ar, "signed_tx_set", version))
    return;
  read_pending_list(ar, v.pending_txs);
  read_record_vector(ar, "vector<crypto::key_image>", v.all_key_images, read_key_image);
  if (version < 1)
    return;
  read_unordered(ar, "unordered_map<crypto::public_key,crypto::key_image>", v.output_key_images,
                 [](legacy_archive& a, auto& c) {
                   crypto::public_key pk{};
                   read_public_key(a, pk);
                   crypto::key_image ki{};
                   read_key_image(a, ki);
                   c.emplace(pk, ki);
                 });
}

void read_legacy_payload(const std::string& bytes, multisig_tx_set& v)
{
  legacy_archive ar = open(bytes);
  if (!begin(ar, "multisig_tx_set"))
    return;
  read_pending_list(ar, v.m_ptx);
  read_public_key_set(ar, v.m_signers);
}

void read_legacy_payload(const std::string& bytes, legacy_outputs_t& v)
{
  legacy_archive ar = open(bytes);
  if (!begin(ar, "tuple<u64,u64,vector<transfer_details>>"))
    return;
  std::get<0>(v) = ar.read_u64();
  std::get<1>(v) = ar.read_u64();
  read_transfers(ar, std::get<2>(v));
}

void read_legacy_payload(const std::string& bytes, std::vector<multisig_info>& v)
{
  legacy_archive ar = open(bytes);
  read_record_vector(ar, "vector<multisig_info>", v, read_multisig_info);
}

void read_legacy_payload(const std::string& bytes, reserve_proof_payload& v)
{
  legacy_archive ar = open(bytes);
  read_record_vector(ar, "vector<reserve_proof_entry>", v.proofs, read_reserve_entry);
  read_unordered(ar, "unordered_map<crypto::public_key,crypto::signature>", v.subaddr_spendkeys,
                 [](legacy_archive& a, auto& c) {
                   crypto::public_key pk{};
                   read_public_key(a, pk);
                   crypto::signature sig{};
                   read_signature(a, sig);
                   c.emplace(pk, sig);
                 });
}
} // namespace legacy
} // namespace tools
