// The fields of an offline alternative block's stored payload, as another writer of the
// store file could leave them, and the transactions decoded from them for a branch switch.
// A field list either refuses or is the canonical framing of what it read; the decode
// accepts exactly the lists of whole, unpruned transactions named by the block in order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tvrl_offline_alt_blocks.h"

using namespace zazorededa;

namespace
{
std::string frame(const std::vector<blobdata>& fields)
{
  std::string out;
  for (const auto& f : fields)
  {
    std::uint64_t n = f.size();
    while (n >= 0x80)
    {
      out.push_back(static_cast<char>((n & 0x7f) | 0x80));
      n >>= 7;
    }
    out.push_back(static_cast<char>(n));
    out += f;
  }
  return out;
}

// What the decode must answer for these blobs under a block naming `ids`.
bool expected_decode(const std::vector<blobdata>& blobs, const std::vector<crypto::hash>& ids)
{
  if (blobs.size() != ids.size())
    return false;
  std::set<crypto::hash> seen;
  for (std::size_t i = 0; i < blobs.size(); ++i)
  {
    transaction tx;
    crypto::hash id;
    if (blobs[i].size() > get_max_tx_size() || !parse_and_validate_tx_from_blob(blobs[i], tx, id) || tx.pruned ||
        id != ids[i] || !seen.insert(id).second)
      return false;
  }
  return true;
}

void check_decode(const block& b, const std::vector<blobdata>& blobs)
{
  std::vector<blobdata> moved = blobs;
  pool_supplement supplement;
  const bool ok = decode_tvrl_test_alt_transactions(b, moved, supplement);
  if (ok != expected_decode(blobs, b.tx_hashes))
    std::abort();
  if (ok)
  {
    if (supplement.txs_by_id.size() != blobs.size())
      std::abort();
    for (std::size_t i = 0; i < blobs.size(); ++i)
    {
      const auto it = supplement.txs_by_id.find(b.tx_hashes[i]);
      if (it == supplement.txs_by_id.end() || it->second.second != blobs[i])
        std::abort();
    }
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string input(reinterpret_cast<const char*>(data), size);
  blobdata_ref rest(input);
  std::vector<blobdata> fields;
  try
  {
    while (!rest.empty())
    {
      const blobdata_ref field = read_tvrl_test_alt_field(rest);
      fields.emplace_back(field.data(), field.size());
    }
  }
  catch (const DB_ERROR&)
  {
    return 0;
  }
  if (frame(fields) != input)
    std::abort();
  if (fields.empty())
    return 0;

  // The stored form: the block blob first, then its transactions.
  std::vector<blobdata> txs(fields.begin() + 1, fields.end());
  block b;
  if (parse_and_validate_block_from_blob(fields[0], b))
    check_decode(b, txs);

  // A block naming whatever the fields parse to, so that accepted lists are reached too.
  block named;
  for (const auto& f : fields)
  {
    transaction tx;
    crypto::hash id;
    named.tx_hashes.push_back(parse_and_validate_tx_from_blob(f, tx, id) ? id : crypto::hash{});
  }
  check_decode(named, fields);
  return 0;
}
