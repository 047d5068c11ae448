// Readers of the exchange-file payloads that older wallet versions wrote in the portable
// Boost archive: transaction sets, outputs exports, multisig information exports and
// reserve proofs. Each takes the whole (decrypted) payload text and fills the same
// in-memory records the current payload readers fill; each throws on the first failure.
// Whether to try them at all is the calling flow's choice.
#pragma once

#include <string>
#include <vector>

#include "wallet/exchange/exchange_records.h"
#include "wallet/legacy/legacy_archive.h"

namespace tools
{
namespace legacy
{
void read_legacy_payload(const std::string& bytes, unsigned_tx_set& v);
void read_legacy_payload(const std::string& bytes, signed_tx_set& v);
void read_legacy_payload(const std::string& bytes, multisig_tx_set& v);
void read_legacy_payload(const std::string& bytes, legacy_outputs_t& v);
void read_legacy_payload(const std::string& bytes, std::vector<multisig_info>& v);
void read_legacy_payload(const std::string& bytes, reserve_proof_payload& v);

// The records inside them, for readers of other files and for tests.
void read_construction_data(legacy_archive& ar, tx_construction_data& v);
void read_pending_tx(legacy_archive& ar, pending_tx& v);
void read_source(legacy_archive& ar, zazorededa::tx_source_entry& v);
void read_multisig_sig(legacy_archive& ar, multisig_sig& v);
} // namespace legacy
} // namespace tools
