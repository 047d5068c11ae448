// Transaction and block readers under arbitrary input. Whatever parses must write,
// and its bytes must parse back to the same bytes (the first write may differ from the
// input: any non-zero byte reads as true, for one). RingCT
// transactions must also agree with themselves: the base-only parse plus the prunable
// hash gives the full id, and the weight is defined.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "orvik/hex.h"
#include "ringct/rct_encoding.h"
#include "zazorededa_basic/record_serialization.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

void check_rct_views(const std::string& blob, const zazorededa::transaction& tx)
{
  crypto::hash id;
  if (!zazorededa::get_transaction_hash(tx, id))
    std::abort();
  if (tx.version < 2)
    return;
  zazorededa::transaction base;
  if (!zazorededa::parse_and_validate_tx_base_from_blob(blob, base))
    std::abort();
  crypto::hash prunable{}, pruned_id;
  if (tx.rct_signatures.type != 0 && !tx.vin.empty())
  {
    const zazorededa::blobdata_ref ref(blob);
    crypto::hash again;
    if (!zazorededa::calculate_transaction_prunable_hash(tx, &ref, prunable) ||
        !zazorededa::calculate_transaction_prunable_hash(tx, nullptr, again) || again != prunable)
      std::abort();
  }
  if (!zazorededa::get_pruned_transaction_hash(base, prunable, pruned_id) || pruned_id != id)
    std::abort();
  try
  {
    zazorededa::get_transaction_weight(tx);
  }
  catch (const std::runtime_error&)
  {
    // More outputs than one proof can cover: a refusal, not a fault.
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string blob(reinterpret_cast<const char*>(data), size);

  zazorededa::transaction tx;
  crypto::hash tx_id, prefix_hash;
  const bool whole = zazorededa::parse_and_validate_tx_from_blob(blob, tx, tx_id, prefix_hash);
  // The storage form refuses exactly what the whole parse refuses and reads the same record.
  zazorededa::transaction stored;
  if (zazorededa::parse_tx_from_blob_for_storage(blob, stored) != whole ||
      (whole && (zazorededa::tx_to_blob(stored) != zazorededa::tx_to_blob(tx) ||
                 zazorededa::get_transaction_hash(stored) != tx_id)))
    std::abort();
  if (whole)
  {
    if (prefix_hash != zazorededa::get_transaction_prefix_hash(tx) || tx_id != zazorededa::get_transaction_hash(tx))
      std::abort();
    const std::string again = zazorededa::tx_to_blob(tx);
    zazorededa::transaction tx2;
    if (!zazorededa::parse_and_validate_tx_from_blob(again, tx2) || zazorededa::tx_to_blob(tx2) != again)
      std::abort();
    check_rct_views(again, tx2);
  }
  zazorededa::transaction_prefix prefix;
  zazorededa::parse_and_validate_tx_prefix_from_blob(blob, prefix);
  zazorededa::transaction base;
  zazorededa::parse_and_validate_tx_base_from_blob(blob, base);

  zazorededa::block b;
  crypto::hash id;
  if (zazorededa::parse_and_validate_block_from_blob(blob, b, &id))
  {
    const std::string again = zazorededa::block_to_blob(b);
    zazorededa::block b2;
    if (!zazorededa::parse_and_validate_block_from_blob(again, b2) || zazorededa::block_to_blob(b2) != again)
      std::abort();
  }

  // Wallet-file forms of the RingCT records.
  rct::rctSig rv;
  if (serialization::parse_binary(blob, rv))
  {
    std::string again;
    rct::rctSig rv2;
    if (!serialization::dump_binary(rv, again) || !serialization::parse_binary(again, rv2))
      std::abort();
  }
  zazorededa::tx_source_entry source;
  serialization::parse_binary(blob, source);
  serialization::serializable_unordered_multimap<crypto::hash, std::string> by_hash;
  if (serialization::parse_binary(blob, by_hash))
  {
    std::string again;
    decltype(by_hash) back;
    if (!serialization::dump_binary(by_hash, again) || !serialization::parse_binary(again, back) || back != by_hash)
      std::abort();
  }

  // Hash text typed by a user or sent by a daemon.
  crypto::hash h;
  if (parse_hash256(blob, h))
  {
    std::string lower = blob;
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (orvik::to_hex::string(orvik::as_byte_span(h)) != lower)
      std::abort();
  }
  return 0;
}
