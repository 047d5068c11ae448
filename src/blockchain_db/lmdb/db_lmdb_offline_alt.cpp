// Offline alternative blocks: the record of an alternative block that carries the full
// blobs of its transactions, so that a later branch switch needs no pool.
#include "blockchain_db/lmdb/db_lmdb_records.h"

namespace zazorededa {

namespace {

const char tvrl_test_alt_magic[9] = {0, 'T', 'V', 'R', 'L', 'A', 'L', 'T', 1};

// The data model's unsigned varint: 7 bits per byte, least significant group first.
void append_length(std::string& out, std::uint64_t n)
{
  while (n >= 0x80)
  {
    out.push_back(static_cast<char>((n & 0x7f) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

} // namespace

void DeradizeraRADI::add_tvrl_test_alt_block(const crypto::hash& id, const alt_block_data_t& header,
                                             const blobdata_ref& block_blob, const std::vector<blobdata>& tx_blobs)
{
  std::string payload(tvrl_test_alt_magic, sizeof(tvrl_test_alt_magic));
  append_length(payload, block_blob.size());
  payload.append(block_blob.data(), block_blob.size());
  for (const auto& tx : tx_blobs)
  {
    append_length(payload, tx.size());
    payload += tx;
  }
  add_alt_block(id, header, payload);
}

bool DeradizeraRADI::get_tvrl_test_alt_transactions(const crypto::hash& id, std::vector<blobdata>& tx_blobs)
{
  tx_blobs.clear();
  return get_alt_block_record(id, nullptr, nullptr, &tx_blobs);
}

} // namespace zazorededa
