// Transaction and block readers under arbitrary input. Whatever parses must write,
// and its bytes must parse back to the same bytes (a varint cut short by the end of
// the input is accepted, so the first write may differ from the input).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zazorededa_basic/zazorededa_format_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string blob(reinterpret_cast<const char*>(data), size);

  zazorededa::transaction tx;
  if (zazorededa::parse_and_validate_tx_from_blob(blob, tx))
  {
    const std::string again = zazorededa::tx_to_blob(tx);
    zazorededa::transaction tx2;
    if (!zazorededa::parse_and_validate_tx_from_blob(again, tx2) || zazorededa::tx_to_blob(tx2) != again)
      std::abort();
    crypto::hash id;
    zazorededa::get_transaction_hash(tx, id);
  }
  zazorededa::transaction_prefix prefix;
  zazorededa::parse_and_validate_tx_prefix_from_blob(blob, prefix);

  zazorededa::block b;
  crypto::hash id;
  if (zazorededa::parse_and_validate_block_from_blob(blob, b, &id))
  {
    const std::string again = zazorededa::block_to_blob(b);
    zazorededa::block b2;
    if (!zazorededa::parse_and_validate_block_from_blob(again, b2) || zazorededa::block_to_blob(b2) != again)
      std::abort();
  }
  return 0;
}
