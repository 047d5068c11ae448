#include "zazorededa_basic/zazorededa_format_utils.h"

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <typeinfo>
#include <vector>

#include "crypto/keccak_lanes.h"
#include "device/device.hpp"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/transaction_hash_parts.h"
#include "zazorededa_basic/tx_checks.h"

namespace zazorededa {

namespace {

std::atomic<std::uint64_t> tx_hashes_calculated_count{0};
std::atomic<std::uint64_t> tx_hashes_cached_count{0};
std::atomic<std::uint64_t> block_hashes_calculated_count{0};
std::atomic<std::uint64_t> block_hashes_cached_count{0};

// The block at this height may carry a recorded id. Both values are all zero on this
// chain, so the rule never changes an id here.
constexpr std::uint64_t OVERRIDE_HEIGHT = 202612;
constexpr const char OVERRIDE_BLOB_HASH[] = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char OVERRIDE_BLOCK_ID[] = "0000000000000000000000000000000000000000000000000000000000000000";

void write_varint(std::string& out, std::uint64_t v)
{
  while (v > 0x7f)
  {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

// A commitment that is not a point makes the expansion throw; a blob from outside is
// then simply refused like any other malformed one.
bool expand_or_refuse(transaction& tx, bool base_only)
{
  try
  {
    return expand_transaction_1(tx, base_only);
  }
  catch (const std::runtime_error&)
  {
    return false;
  }
}

} // namespace

std::string short_hash_str(const crypto::hash& h)
{
  const std::string full = orvik::to_hex::bytes_of(h);
  return full.substr(0, 8) + "...." + full.substr(full.size() - 8);
}

bool is_coinbase(const transaction& tx)
{
  return tx.vin.size() == 1 && std::holds_alternative<txin_gen>(tx.vin[0]);
}

blobdata t_serializable_object_to_blob(const transaction& tx)
{
  blobdata b;
  t_serializable_object_to_blob(tx, b);
  return b;
}

bool tx_to_blob(const transaction& tx, blobdata& blob) { return t_serializable_object_to_blob(tx, blob); }
blobdata tx_to_blob(const transaction& tx)
{
  blobdata b;
  tx_to_blob(tx, b);
  return b;
}
bool block_to_blob(const block& b, blobdata& blob) { return t_serializable_object_to_blob(b, blob); }
blobdata block_to_blob(const block& b)
{
  blobdata out;
  block_to_blob(b, out);
  return out;
}

bool is_v1_tx(blobdata_ref blob)
{
  binary_archive<false> ar(blob.data(), blob.size());
  std::uint64_t version = 0;
  ar.serialize_uvarint(version);
  if (!ar.good())
    throw std::runtime_error("Internal error getting transaction version");
  return version <= 1;
}

crypto::hash get_blob_hash(blobdata_ref blob) { return crypto::cn_fast_hash(blob.data(), blob.size()); }

bool get_object_hash(const blobdata& blob, crypto::hash& out)
{
  std::string framed;
  write_varint(framed, blob.size());
  framed += blob;
  out = crypto::cn_fast_hash(framed.data(), framed.size());
  return true;
}

void get_transaction_prefix_hash(const transaction_prefix& prefix, crypto::hash& out, hw::device& hwdev)
{
  hwdev.get_transaction_prefix_hash(prefix, out);
}

crypto::hash get_transaction_prefix_hash(const transaction_prefix& prefix, hw::device& hwdev)
{
  crypto::hash h{};
  get_transaction_prefix_hash(prefix, h, hwdev);
  return h;
}

namespace {
// Transactions without signatures (coinbase) have no prunable bytes: their hash is one
// constant, taken once.
crypto::hash prunable_bytes_hash(const char* data, std::size_t size)
{
  static const crypto::hash empty_hash = crypto::cn_fast_hash("", 0);
  return size == 0 ? empty_hash : crypto::cn_fast_hash(data, size);
}
} // namespace

bool calculate_transaction_prunable_hash(const transaction& tx, const blobdata_ref* blob, crypto::hash& out)
{
  if (tx.version == 1)
    return false;
  const std::uint32_t u = tx.unprunable_size;
  if (blob && u != 0)
  {
    if (u > blob->size())
    {
      LOG_ERROR_CAT("cn", "Inconsistent transaction unprunable and blob sizes");
      return false;
    }
    out = prunable_bytes_hash(blob->data() + u, blob->size() - u);
    return true;
  }
  std::string bytes;
  binary_archive<true> ar(bytes);
  const rct::rctSig& rv = tx.rct_signatures;
  if (!const_cast<rct::rctSigPrunable&>(rv.p).serialize_rctsig_prunable(ar, rv.type, tx.vin.size(), tx.vout.size(),
                                                                         rct_mixin(tx)) ||
      !ar.good())
  {
    LOG_ERROR_CAT("cn", "Failed to serialize rct signatures prunable");
    return false;
  }
  out = prunable_bytes_hash(bytes.data(), bytes.size());
  return true;
}

crypto::hash get_transaction_prunable_hash(const transaction& tx, const blobdata_ref* blob)
{
  if (tx.cached_prunable_hash_valid)
  {
    ++tx_hashes_cached_count;
    return tx.cached_prunable_hash;
  }
  ++tx_hashes_calculated_count;
  crypto::hash h{};
  if (!calculate_transaction_prunable_hash(tx, blob, h))
  {
    LOG_ERROR_CAT("cn", "Failed to calculate tx prunable hash");
    throw std::runtime_error("Failed to calculate tx prunable hash");
  }
  tx.cached_prunable_hash = h;
  tx.cached_prunable_hash_valid = true;
  return h;
}

namespace {

// The id over the transaction's serialised bytes, with the prunable hash met on the way.
bool id_of_written(const transaction& tx, blobdata_ref blob, crypto::hash& id, transaction_hash_parts* parts_out)
{
  if (tx.version == 1)
  {
    id = crypto::cn_fast_hash(blob.data(), blob.size());
    return true;
  }
  crypto::hash parts[3] = {};
  const std::size_t p = tx.prefix_size, u = tx.unprunable_size;
  if (!(p <= u && u <= blob.size()))
  {
    LOG_ERROR_CAT("cn", "Inconsistent transaction prefix, unprunable and blob sizes");
    return false;
  }
  // The blob starts with the prefix just as the prefix alone serialises: no second pass.
  parts[0] = crypto::cn_fast_hash(blob.data(), p);
  parts[1] = crypto::cn_fast_hash(blob.data() + p, u - p);
  if (tx.rct_signatures.type != rct::rct_type::null)
  {
    if (!calculate_transaction_prunable_hash(tx, &blob, parts[2]))
    {
      LOG_ERROR_CAT("cn", "Failed to get tx prunable hash");
      return false;
    }
  }
  id = crypto::cn_fast_hash(parts, sizeof(parts));
  if (parts_out)
  {
    parts_out->has_prunable_hash = tx.rct_signatures.type != rct::rct_type::null;
    parts_out->prunable_hash = parts[2];
  }
  return true;
}

void report_blob_size(const transaction& tx, std::size_t size, std::size_t* blob_size)
{
  if (!blob_size)
    return;
  if (tx.version == 1)
  {
    *blob_size = size;
    return;
  }
  if (!tx.cached_blob_size_valid)
  {
    tx.cached_blob_size = size;
    tx.cached_blob_size_valid = true;
  }
  *blob_size = tx.cached_blob_size;
}

// The bytes a transaction's id is taken over: the caller's expected blob when the
// transaction serialises to exactly it (matched in place), else a blob of its own, kept
// in parts.blob.
bool bytes_for_id(const transaction& tx, transaction_hash_parts& parts, blobdata_ref& bytes)
{
  if (tx.pruned)
  {
    LOG_ERROR_CAT("cn", "Cannot calculate the hash of a pruned transaction");
    return false;
  }
  if (!parts.expected_blob.empty() && parts.match_unprunable_only &&
      (tx.version == 1 || (!tx.vin.empty() && tx.rct_signatures.type != rct::rct_type::null)))
  {
    // Sizes recorded as the whole writer records them; what follows the unprunable part
    // (ring signatures, or the RingCT prunable part) is taken as is.
    const blobdata_ref expected = parts.expected_blob;
    binary_archive<true> ar(expected.data(), expected.size());
    transaction& t = const_cast<transaction&>(tx);
    if (do_serialize(ar, static_cast<transaction_prefix&>(t)) && ar.good())
    {
      const std::size_t prefix = ar.position();
      if (t.version == 1 || (t.rct_signatures.serialize_rctsig_base(ar, t.vin.size(), t.vout.size()) && ar.good()))
      {
        tx.prefix_size = static_cast<std::uint32_t>(prefix);
        tx.unprunable_size = static_cast<std::uint32_t>(ar.position());
        parts.blob_is_expected = true;
        parts.prunable_unmatched = true;
        bytes = expected;
        return true;
      }
    }
  }
  else if (!parts.expected_blob.empty())
  {
    const blobdata_ref expected = parts.expected_blob;
    binary_archive<true> ar(expected.data(), expected.size());
    if (do_serialize(ar, const_cast<transaction&>(tx)) && ar.good() && ar.position() == expected.size())
    {
      parts.blob_is_expected = true;
      bytes = expected;
      return true;
    }
  }
  blobdata blob;
  // Room for the whole blob up front: a transaction written piece by piece would
  // otherwise regrow the buffer several times.
  blob.reserve(tx.cached_blob_size_valid && tx.cached_blob_size <= (1u << 20) ? std::size_t(tx.cached_blob_size)
                                                                              : std::size_t(2048));
  if (!tx_to_blob(tx, blob))
  {
    // An id over a partly written blob would name a transaction that does not exist.
    LOG_ERROR_CAT("cn", "Failed to serialize transaction");
    return false;
  }
  parts.blob = std::move(blob);
  bytes = parts.blob;
  return true;
}

// The id, and on request the serialised blob and the prunable hash met on the way.
bool transaction_hash_with_parts(const transaction& tx, crypto::hash& id, std::size_t* blob_size,
                                 transaction_hash_parts* parts_out)
{
  transaction_hash_parts own;
  transaction_hash_parts& parts = parts_out ? *parts_out : own;
  blobdata_ref bytes;
  if (!bytes_for_id(tx, parts, bytes) || !id_of_written(tx, bytes, id, parts_out))
    return false;
  report_blob_size(tx, bytes.size(), blob_size);
  return true;
}

} // namespace

bool calculate_transaction_hash(const transaction& tx, crypto::hash& id, std::size_t* blob_size)
{
  return transaction_hash_with_parts(tx, id, blob_size, nullptr);
}

bool calculate_transaction_hash(const transaction& tx, crypto::hash& id, transaction_hash_parts& parts)
{
  const blobdata_ref expected = parts.expected_blob;
  const bool unprunable_only = parts.match_unprunable_only;
  parts = transaction_hash_parts{};
  parts.expected_blob = expected;
  parts.match_unprunable_only = unprunable_only;
  return transaction_hash_with_parts(tx, id, nullptr, &parts);
}

std::size_t calculate_transaction_hashes(std::size_t count, const transaction* const* txs, crypto::hash* ids,
                                         transaction_hash_parts* parts)
{
  // Per transaction the messages its id is made of: version 1 its whole blob; version 2
  // its prefix, its signature base and, when signed, its prunable bytes. first[i] is the
  // first of them, or none when the id was taken on its own.
  constexpr std::size_t taken_alone = ~std::size_t(0);
  std::vector<const std::uint8_t*> data;
  std::vector<std::size_t> sizes, first(count);
  data.reserve(3 * count);
  sizes.reserve(3 * count);
  const auto add = [&](const char* p, std::size_t n) {
    data.push_back(reinterpret_cast<const std::uint8_t*>(p));
    sizes.push_back(n);
  };
  std::size_t done = 0;
  for (; done < count; ++done)
  {
    const transaction& tx = *txs[done];
    const blobdata_ref expected = parts[done].expected_blob;
    const bool unprunable_only = parts[done].match_unprunable_only;
    parts[done] = transaction_hash_parts{};
    parts[done].expected_blob = expected;
    parts[done].match_unprunable_only = unprunable_only;
    blobdata_ref bytes;
    if (!bytes_for_id(tx, parts[done], bytes))
      break;
    first[done] = data.size();
    if (tx.version == 1)
    {
      add(bytes.data(), bytes.size());
      continue;
    }
    const std::size_t p = tx.prefix_size, u = tx.unprunable_size;
    if (!(p <= u && u <= bytes.size()) || (u == 0 && tx.rct_signatures.type != rct::rct_type::null))
    {
      // Sizes that do not split the blob: the one-at-a-time path decides (and logs).
      first[done] = taken_alone;
      if (!id_of_written(tx, bytes, ids[done], &parts[done]))
        break;
      continue;
    }
    add(bytes.data(), p);
    add(bytes.data() + p, u - p);
    if (tx.rct_signatures.type != rct::rct_type::null)
      add(bytes.data() + u, bytes.size() - u);
  }

  std::vector<std::uint8_t> digests(32 * data.size());
  keccak256_lanes(data.data(), sizes.data(), data.size(), digests.data());

  // The version 2 ids: Keccak of the three part hashes, also taken together.
  std::vector<std::uint8_t> joined;
  std::vector<std::size_t> joined_of;
  joined.reserve(96 * done);
  for (std::size_t i = 0; i < done; ++i)
  {
    const transaction& tx = *txs[i];
    if (first[i] == taken_alone)
      continue;
    const std::uint8_t* d = digests.data() + 32 * first[i];
    if (tx.version == 1)
    {
      std::memcpy(ids[i].data, d, 32);
      continue;
    }
    const bool signed_tx = tx.rct_signatures.type != rct::rct_type::null;
    joined.insert(joined.end(), d, d + 64);
    joined.insert(joined.end(), 32, 0);
    if (signed_tx)
    {
      std::memcpy(joined.data() + joined.size() - 32, d + 64, 32);
      std::memcpy(parts[i].prunable_hash.data, d + 64, 32);
    }
    parts[i].has_prunable_hash = signed_tx;
    joined_of.push_back(i);
  }
  std::vector<const std::uint8_t*> joined_data(joined_of.size());
  std::vector<std::size_t> joined_sizes(joined_of.size(), 96);
  std::vector<std::uint8_t> joined_ids(32 * joined_of.size());
  for (std::size_t k = 0; k < joined_of.size(); ++k)
    joined_data[k] = joined.data() + 96 * k;
  keccak256_lanes(joined_data.data(), joined_sizes.data(), joined_of.size(), joined_ids.data());
  for (std::size_t k = 0; k < joined_of.size(); ++k)
    std::memcpy(ids[joined_of[k]].data, joined_ids.data() + 32 * k, 32);
  return done;
}

bool get_transaction_hash(const transaction& tx, crypto::hash& id, std::size_t* blob_size)
{
  if (tx.cached_hash_valid)
  {
    id = tx.cached_hash;
    if (blob_size)
      *blob_size = get_transaction_blob_size(tx);
    ++tx_hashes_cached_count;
    return true;
  }
  ++tx_hashes_calculated_count;
  std::size_t size = 0;
  if (!calculate_transaction_hash(tx, id, blob_size ? &size : nullptr))
    return false;
  tx.cached_hash = id;
  tx.cached_hash_valid = true;
  if (blob_size)
  {
    tx.cached_blob_size = size;
    tx.cached_blob_size_valid = true;
    *blob_size = size;
  }
  return true;
}

bool get_transaction_hash(const transaction& tx, crypto::hash& id) { return get_transaction_hash(tx, id, nullptr); }
bool get_transaction_hash(const transaction& tx, crypto::hash& id, std::size_t& blob_size)
{
  return get_transaction_hash(tx, id, &blob_size);
}

crypto::hash get_transaction_hash(const transaction& tx)
{
  crypto::hash h{};
  if (!get_transaction_hash(tx, h, nullptr))
  {
    LOG_ERROR_CAT("cn", "Failed to calculate transaction hash");
    throw std::runtime_error("Failed to calculate transaction hash");
  }
  return h;
}

std::uint64_t get_transaction_blob_size(const transaction& tx)
{
  if (!tx.cached_blob_size_valid)
  {
    blobdata blob;
    tx_to_blob(tx, blob);
    tx.cached_blob_size = blob.size();
    tx.cached_blob_size_valid = true;
  }
  return tx.cached_blob_size;
}

void get_hash_stats(std::uint64_t& tx_calculated, std::uint64_t& tx_cached, std::uint64_t& block_calculated,
                    std::uint64_t& block_cached)
{
  tx_calculated = tx_hashes_calculated_count;
  tx_cached = tx_hashes_cached_count;
  block_calculated = block_hashes_calculated_count;
  block_cached = block_hashes_cached_count;
}

bool get_tx_tree_hash(const std::vector<crypto::hash>& hashes, crypto::hash& root)
{
  crypto::tree_hash(hashes.data(), hashes.size(), root);
  return true;
}

crypto::hash get_tx_tree_hash(const std::vector<crypto::hash>& hashes)
{
  crypto::hash root{};
  get_tx_tree_hash(hashes, root);
  return root;
}

crypto::hash get_tx_tree_hash(const block& b)
{
  std::vector<crypto::hash> ids;
  ids.reserve(b.tx_hashes.size() + 1);
  crypto::hash miner{};
  std::size_t size = 0;
  if (!get_transaction_hash(b.miner_tx, miner, &size))
  {
    LOG_ERROR_CAT("cn", "Failed to calculate transaction hash");
    throw std::runtime_error("Failed to calculate transaction hash");
  }
  ids.push_back(miner);
  ids.insert(ids.end(), b.tx_hashes.begin(), b.tx_hashes.end());
  return get_tx_tree_hash(ids);
}

blobdata get_block_hashing_blob(const block& b)
{
  blobdata blob;
  t_serializable_object_to_blob(static_cast<const block_header&>(b), blob);
  const crypto::hash root = get_tx_tree_hash(b);
  blob.append(root.data, sizeof(root.data));
  write_varint(blob, b.tx_hashes.size() + 1);
  return blob;
}

bool calculate_block_hash(const block& b, crypto::hash& id, const blobdata_ref* blob)
{
  blobdata own;
  blobdata_ref whole;
  if (blob)
    whole = *blob;
  else
  {
    block_to_blob(b, own);
    whole = own;
  }
  get_object_hash(get_block_hashing_blob(b), id);
  const bool plain_miner = b.miner_tx.vin.size() == 1 && std::holds_alternative<txin_gen>(b.miner_tx.vin[0]) &&
                           std::get<txin_gen>(b.miner_tx.vin[0]).height != OVERRIDE_HEIGHT;
  if (plain_miner)
    return true;
  if (orvik::to_hex::bytes_of(get_blob_hash(whole)) == OVERRIDE_BLOB_HASH)
  {
    orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(id.data), sizeof(id.data)),
                               OVERRIDE_BLOCK_ID);
    return true;
  }
  if (orvik::to_hex::bytes_of(id) == OVERRIDE_BLOCK_ID)
  {
    LOG_ERROR_CAT("cn", "Block with block id for 202612 but incorrect block blob hash found!");
    id = crypto::hash{};
    return false;
  }
  return true;
}

bool get_block_hash(const block& b, crypto::hash& id)
{
  if (b.cached_hash_valid)
  {
    id = b.cached_hash;
    ++block_hashes_cached_count;
    return true;
  }
  ++block_hashes_calculated_count;
  if (!calculate_block_hash(b, id))
    return false;
  b.cached_hash = id;
  b.cached_hash_valid = true;
  return true;
}

crypto::hash get_block_hash(const block& b)
{
  crypto::hash h{};
  get_block_hash(b, h);
  return h;
}

std::uint64_t get_block_height(const block& b)
{
  if (b.miner_tx.vin.size() != 1)
  {
    LOG_ERROR_CAT("cn", "wrong miner tx in block: <" << orvik::to_hex::bytes_of(get_block_hash(b)) << ">, b.miner_tx.vin.size() != 1");
    return 0;
  }
  const txin_v& in = b.miner_tx.vin[0];
  if (!std::holds_alternative<txin_gen>(in))
  {
    const char* name = std::visit([](const auto& v) { return typeid(v).name(); }, in);
    LOG_ERROR_CAT("cn", "wrong variant type: " << name << ", expected " << typeid(txin_gen).name());
    return 0;
  }
  return std::get<txin_gen>(in).height;
}

bool operator==(const transaction& a, const transaction& b) { return get_transaction_hash(a) == get_transaction_hash(b); }
bool operator==(const block& a, const block& b) { return get_block_hash(a) == get_block_hash(b); }

namespace {

bool parse_whole_tx(blobdata_ref blob, transaction& tx, bool fill_commitments)
{
  binary_archive<false> ar(blob.data(), blob.size());
  if (!do_serialize(ar, tx) || !ar.good() || ar.bytes_left() != 0)
  {
    LOG_ERROR_CAT("cn", "Failed to parse transaction from blob");
    return false;
  }
  if (fill_commitments ? !expand_or_refuse(tx, false) : !expand_transaction_1_for_storage(tx))
  {
    LOG_ERROR_CAT("cn", "Failed to expand transaction data");
    return false;
  }
  tx.forget_cached_hashes();
  tx.cached_blob_size = blob.size();
  tx.cached_blob_size_valid = true;
  return true;
}

} // namespace

bool parse_and_validate_tx_from_blob(blobdata_ref blob, transaction& tx) { return parse_whole_tx(blob, tx, true); }

bool parse_tx_from_blob_for_storage(blobdata_ref blob, transaction& tx) { return parse_whole_tx(blob, tx, false); }

bool parse_and_validate_tx_from_blob(blobdata_ref blob, transaction& tx, crypto::hash& id)
{
  return parse_and_validate_tx_from_blob(blob, tx) && get_transaction_hash(tx, id);
}

bool parse_and_validate_tx_from_blob(blobdata_ref blob, transaction& tx, crypto::hash& id, crypto::hash& prefix_hash)
{
  if (!parse_and_validate_tx_from_blob(blob, tx, id))
    return false;
  // A prefix that was just read is always one that can be written again.
  get_transaction_prefix_hash(tx, prefix_hash);
  return true;
}

bool parse_and_validate_tx_prefix_from_blob(blobdata_ref blob, transaction_prefix& prefix)
{
  binary_archive<false> ar(blob.data(), blob.size());
  if (!do_serialize(ar, prefix) || !ar.good())
  {
    LOG_ERROR_CAT("cn", "Failed to parse transaction prefix from blob");
    return false;
  }
  return true;
}

bool parse_and_validate_tx_base_from_blob(blobdata_ref blob, transaction& tx)
{
  binary_archive<false> ar(blob.data(), blob.size());
  bool ok = do_serialize(ar, static_cast<transaction_prefix&>(tx)) && ar.good();
  if (ok && tx.version != 1 && !tx.vin.empty())
    ok = tx.rct_signatures.serialize_rctsig_base(ar, tx.vin.size(), tx.vout.size()) && ar.good();
  if (!ok)
  {
    LOG_ERROR_CAT("cn", "Failed to parse transaction from blob");
    return false;
  }
  tx.pruned = true;
  if (!expand_or_refuse(tx, true))
  {
    LOG_ERROR_CAT("cn", "Failed to expand transaction data");
    return false;
  }
  tx.forget_cached_hashes();
  return true;
}

bool get_pruned_transaction_hash(const transaction& tx, const crypto::hash& prunable_hash, crypto::hash& id)
{
  if (tx.version < 2)
  {
    LOG_ERROR_CAT("cn", "Hash for pruned v1 tx cannot be calculated");
    return false;
  }
  crypto::hash parts[3] = {};
  if (!get_transaction_prefix_hash(tx, parts[0]))
  {
    LOG_ERROR_CAT("cn", "Failed to serialize transaction prefix");
    return false;
  }
  std::string base;
  binary_archive<true> ar(base);
  // Without inputs a transaction carries no base at all, and its full id hashes no bytes
  // for it; the pruned id must be the same.
  if (!tx.vin.empty() &&
      (!const_cast<rct::rctSig&>(tx.rct_signatures).serialize_rctsig_base(ar, tx.vin.size(), tx.vout.size()) ||
       !ar.good()))
  {
    LOG_ERROR_CAT("cn", "Failed to serialize rct signatures base");
    return false;
  }
  parts[1] = crypto::cn_fast_hash(base.data(), base.size());
  parts[2] = tx.rct_signatures.type == 0 ? crypto::hash{} : prunable_hash;
  id = crypto::cn_fast_hash(parts, sizeof(parts));
  tx.cached_hash = id;
  tx.cached_hash_valid = true;
  return true;
}

bool parse_and_validate_block_from_blob(blobdata_ref blob, block& b, crypto::hash* id)
{
  b.forget_cached_hashes();
  binary_archive<false> ar(blob.data(), blob.size());
  if (!do_serialize(ar, b) || !ar.good() || ar.bytes_left() != 0)
  {
    LOG_ERROR_CAT("cn", "Failed to parse block from blob");
    return false;
  }
  b.forget_cached_hashes();
  b.miner_tx.forget_cached_hashes();
  if (id)
  {
    ++block_hashes_calculated_count;
    // A refused id is reported, never cached as if it were the block's.
    if (!calculate_block_hash(b, *id, &blob))
      return false;
    b.cached_hash = *id;
    b.cached_hash_valid = true;
  }
  return true;
}

} // namespace zazorededa

bool parse_hash256(std::string_view text, crypto::hash& hash)
{
  std::string bytes;
  if (!orvik::from_hex::to_string(bytes, text) || bytes.size() != sizeof(hash))
  {
    LOG_ERROR_CAT("cn", "invalid hash format: " << text);
    return false;
  }
  std::memcpy(hash.data, bytes.data(), sizeof(hash));
  return true;
}
