// Readers of the records that older wallet versions stored in Boost archives (see
// legacy_archive.h): RingCT signatures, transactions, the wallet's own records and the
// whole wallet cache. Each reads its fields in its fixed order into the in-memory
// records the current readers fill, and throws on the first failure (legacy_archive_error
// for malformed archive data, std::runtime_error for what the records themselves
// refuse). Read only: nothing writes these layouts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "crypto/chacha.h"

#include "ringct/rctTypes.h"
#include "wallet/legacy/legacy_archive.h"
#include "wallet/multisig/multisig_records.h"
#include "wallet/files/wallet_cache_record.h"
#include "wallet/files/wallet_records.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"

namespace tools
{
namespace legacy
{
// Plain pieces.
void read_hash(legacy_archive& ar, crypto::hash& v);
void read_public_key(legacy_archive& ar, crypto::public_key& v);
void read_key_image(legacy_archive& ar, crypto::key_image& v);
void read_signature(legacy_archive& ar, crypto::signature& v);
void read_secret_key(legacy_archive& ar, crypto::secret_key& v);
void read_subaddress_index(legacy_archive& ar, zazorededa::subaddress_index& v);
void read_account_address(legacy_archive& ar, zazorededa::account_public_address& v);

// RingCT records.
void read_rct_key(legacy_archive& ar, rct::key& v);
void read_rct_sig_base(legacy_archive& ar, rct::rctSigBase& v);
// Reads the prunable part that follows a base part of the given type.
void read_rct_sig_prunable(legacy_archive& ar, rct::rctSigPrunable& v);
void read_rct_sig(legacy_archive& ar, rct::rctSig& v);
void read_ctkey(legacy_archive& ar, rct::ctkey& v);
void read_multisig_kLRki(legacy_archive& ar, rct::multisig_kLRki& v);
void read_multisig_out(legacy_archive& ar, rct::multisig_out& v);

// Transactions.
void read_transaction(legacy_archive& ar, zazorededa::transaction& v);
void read_transaction_prefix(legacy_archive& ar, zazorededa::transaction_prefix& v);

// Records shared with the exchange payloads.
void read_destination(legacy_archive& ar, zazorededa::tx_destination_entry& v);
void read_multisig_info(legacy_archive& ar, multisig_info& v);

// The wallet cache: the wallet object's class record, then the members its stored
// version holds. Members the version does not hold are left as they are.
void read_wallet_cache(legacy_archive& ar, wallet_cache_record& v);
// A whole cache in the given archive kind; throws on any failure.
void load_wallet_cache(const std::string& bytes, archive_kind kind, wallet_cache_record& v);

// The older cache forms, tried in turn once the current layout has failed: file_bytes is
// the cache file's whole content, envelope its parsed envelope when it parsed (else
// null). Encrypted forms first: the portable kind under the cache key, under the
// secret-keys key (null when there is none) with ChaCha20, then ChaCha8; then the native
// kind of that last text, after copy_unportable has run. Then the unencrypted forms:
// portable, and native after copy_unportable again. Each form reads into a fresh record,
// so a form that fails half way leaves nothing behind. Returns when one form reads;
// otherwise throws the last reader's exception.
void load_older_cache_forms(const std::string& file_bytes, const cache_file_data* envelope,
                            const crypto::chacha_key& cache_key, const crypto::chacha_key* secret_keys_key,
                            const std::function<void()>& copy_unportable, wallet_cache_record& record);
} // namespace legacy
} // namespace tools
