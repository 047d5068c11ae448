// Block records: append and removal of a block's own records, lookups by height and
// hash, chain-wide block queries, hard-fork version records, the block-size property
// and the one-time key-image repair.
#include <sstream>

#include "blockchain_db/lmdb/db_lmdb_records.h"
#include "zazorededa_basic/tvrl_policy_counters.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

using namespace lmdb_records;

namespace {

void big_endian_height(std::uint64_t height, unsigned char out[8])
{
  for (int i = 7; i >= 0; --i)
  {
    out[i] = static_cast<unsigned char>(height & 0xff);
    height >>= 8;
  }
}

const char max_block_size_key_text[] = "max_block_size";
const char pruning_seed_key_text[] = "pruning_seed";

} // namespace

MDB_txn* DeradizeraRADI::owned_write_txn() const
{
  if (!m_write_txn || !m_write_txn->m_txn || m_write_owner != std::this_thread::get_id())
    throw0(DB_ERROR("Attempted a write without a write transaction of this thread"));
  return m_write_txn->m_txn;
}

MDB_cursor* DeradizeraRADI::write_cursor(int slot)
{
  MDB_txn* txn = owned_write_txn();
  return read_cursor(&m_write_cursors, true, slot, txn);
}

void DeradizeraRADI::put_emission_snapshot(std::uint64_t height, const crypto::hash& blk_hash,
                                           const crypto::hash& prev_id, std::uint64_t coins_generated)
{
  tvrl_policy::snapshot row;
  if (!tvrl_policy::legacy_original_mined(coins_generated, row.counters.original_mined))
    throw tvrl_policy::storage_error("Invalid legacy emission total");
  std::memcpy(row.block_id.data(), blk_hash.data, 32);
  std::memcpy(row.prev_id.data(), prev_id.data, 32);
  m_tvrl_policy.put(owned_write_txn(), height, row);
}

// ---- append and removal ----

void DeradizeraRADI::add_block(const block& blk, std::size_t block_weight, std::uint64_t long_term_block_weight,
                               const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated,
                               std::uint64_t num_rct_outs, const crypto::hash& blk_hash)
{
  RECORDS_TRACE("add_block");
  if (blk.major_version > 16)
    throw0(DB_ERROR("TVRL v1.2 active consensus integration is not complete"));
  add_block_metadata(blk, block_weight, long_term_block_weight, cumulative_difficulty, coins_generated, num_rct_outs,
                     blk_hash, false);
}

void DeradizeraRADI::add_block_metadata(const block& blk, std::size_t block_weight,
                                        std::uint64_t long_term_block_weight,
                                        const difficulty_type& cumulative_difficulty, std::uint64_t coins_generated,
                                        std::uint64_t num_rct_outs, const crypto::hash& blk_hash, bool native)
{
  check_open();
  const std::uint64_t h = height();
  MDB_val zk = zerokval;

  MDB_cursor* cur_heights = write_cursor(cursor_block_heights);
  block_height_record bh{blk_hash, h};
  MDB_val val_h = {sizeof(bh), &bh};
  int res = mdb_cursor_get(cur_heights, &zk, &val_h, MDB_GET_BOTH);
  if (res == 0)
    throw1(BLOCK_EXISTS("Attempting to add block that's already in the db"));
  // Only a clear "not there" lets the append go on; a read error could hide a duplicate.
  if (res != MDB_NOTFOUND)
    throw0(DB_ERROR(with_lmdb("Failed to check whether the block is already in the db: ", res).c_str()));

  if (h > 0)
  {
    crypto::hash parent = blk.prev_id;
    MDB_val parent_key = {sizeof(parent), &parent};
    res = mdb_cursor_get(cur_heights, &zk, &parent_key, MDB_GET_BOTH);
    if (res)
    {
      LOG_TRACE_CAT(RECORDS_CAT, "m_height: " << h);
      LOG_TRACE_CAT(RECORDS_CAT, "parent_key: " << blk.prev_id);
      throw0(DB_ERROR(with_lmdb("Failed to get top block hash to check for new block's parent: ", res).c_str()));
    }
    if (read_field<std::uint64_t>(parent_key, 32) != h - 1)
      throw0(BLOCK_PARENT_DNE("Top block is not new block's parent"));
  }

  MDB_cursor* cur_blocks = write_cursor(cursor_blocks);
  MDB_cursor* cur_info = write_cursor(cursor_block_info);

  std::uint64_t key_h = h;
  MDB_val key = {sizeof(key_h), &key_h};
  blobdata own_blob;
  const blobdata* blob = built_block_blob(blk);
  if (!blob)
  {
    own_blob = block_to_blob(blk);
    blob = &own_blob;
  }
  MDB_val blob_val = {blob->size(), const_cast<char*>(blob->data())};
  if ((res = mdb_cursor_put(cur_blocks, &key, &blob_val, MDB_APPEND)))
    throw0(DB_ERROR(with_lmdb("Failed to add block blob to db transaction: ", res).c_str()));
  if (!m_reindexing)
  {
    m_write_counts.height = h + 1;
    m_write_counts.height_known = true;
  }

  block_info_record bi{};
  bi.height = h;
  bi.timestamp = blk.timestamp;
  bi.already_generated_coins = coins_generated;
  bi.block_weight = block_weight;
  bi.cumulative_difficulty_low = static_cast<std::uint64_t>(cumulative_difficulty);
  bi.cumulative_difficulty_high = static_cast<std::uint64_t>(cumulative_difficulty >> 64);
  bi.block_hash = blk_hash;
  bi.cumulative_rct_outputs = num_rct_outs;
  bi.long_term_weight = long_term_block_weight;
  if (blk.major_version > 3)
  {
    std::uint64_t prev_height = h - 1;
    MDB_val prev = {sizeof(prev_height), &prev_height};
    res = mdb_cursor_get(cur_info, &zk, &prev, MDB_GET_BOTH);
    if (res)
      throw1(BLOCK_DNE(with_lmdb("Failed to get block info: ", res).c_str()));
    bi.cumulative_rct_outputs += read_field<std::uint64_t>(prev, 80);
  }
  MDB_val info_val = {sizeof(bi), &bi};
  if ((res = mdb_cursor_put(cur_info, &zk, &info_val, MDB_APPENDDUP)))
    throw0(DB_ERROR(with_lmdb("Failed to add block info to db transaction: ", res).c_str()));

  val_h = {sizeof(bh), &bh};
  if ((res = mdb_cursor_put(cur_heights, &zk, &val_h, 0)))
    throw0(DB_ERROR(with_lmdb("Failed to add block height by hash to db transaction: ", res).c_str()));

  if (!native)
  {
    try
    {
      put_emission_snapshot(h, blk_hash, blk.prev_id, coins_generated);
    }
    catch (const tvrl_policy::storage_error& e)
    {
      throw0(DB_ERROR(e.what()));
    }
  }

  m_recent_weight_sum += block_weight;
  m_recent_block_count += 1;
}

void DeradizeraRADI::remove_block()
{
  RECORDS_TRACE("remove_block");
  check_open();
  const std::uint64_t h = height();
  if (h == 0)
    throw0(BLOCK_DNE("Attempting to remove block from an empty blockchain"));

  // Leaves the write cursor of "blocks" on the top record, which is deleted below.
  const std::uint8_t version = get_top_block().major_version;

  MDB_cursor* cur_info = write_cursor(cursor_block_info);
  MDB_cursor* cur_heights = write_cursor(cursor_block_heights);
  MDB_cursor* cur_blocks = write_cursor(cursor_blocks);
  m_write_counts.height_known = false;
  MDB_val zk = zerokval;

  std::uint64_t top = h - 1;
  MDB_val info_key = {sizeof(top), &top};
  int res = mdb_cursor_get(cur_info, &zk, &info_key, MDB_GET_BOTH);
  if (res)
    throw1(BLOCK_DNE(with_lmdb("Attempting to remove block that's not in the db: ", res).c_str()));
  const crypto::hash blk_hash = read_field<crypto::hash>(info_key, 48);

  block_height_record bh{blk_hash, 0};
  MDB_val hv = {sizeof(bh), &bh};
  if ((res = mdb_cursor_get(cur_heights, &zk, &hv, MDB_GET_BOTH)))
    throw1(DB_ERROR(with_lmdb("Failed to locate block height by hash for removal: ", res).c_str()));
  if ((res = mdb_cursor_del(cur_heights, 0)))
    throw1(DB_ERROR(with_lmdb("Failed to add removal of block height by hash to db transaction: ", res).c_str()));
  if ((res = mdb_cursor_del(cur_blocks, 0)))
    throw1(DB_ERROR(with_lmdb("Failed to add removal of block to db transaction: ", res).c_str()));
  if ((res = mdb_cursor_del(cur_info, 0)))
    throw1(DB_ERROR(with_lmdb("Failed to add removal of block info to db transaction: ", res).c_str()));

  try
  {
    if (version > 16)
    {
      // Fork-native blocks undo their lock changes from the journal as well.
      std::array<std::uint8_t, 32> id{};
      std::memcpy(id.data(), blk_hash.data, 32);
      m_tvrl_policy.rollback_in_transaction(owned_write_txn(), top, id);
      // The block's fork-version row goes with it, or it would stay above the new top.
      if (get_hard_fork_version(top) != version)
        throw DB_ERROR("Inconsistent native hard fork metadata during undo");
      MDB_val hf_key = {sizeof(top), &top};
      if ((res = mdb_del(owned_write_txn(), m_hf_versions, &hf_key, nullptr)))
        throw DB_ERROR(with_lmdb("Failed to undo native hard fork metadata", res).c_str());
    }
    else if (m_tvrl_policy.is_open())
    {
      unsigned char key_bytes[8];
      big_endian_height(top, key_bytes);
      MDB_val k = {sizeof(key_bytes), key_bytes};
      res = mdb_del(owned_write_txn(), m_tvrl_policy.m_states, &k, nullptr);
      if (res && res != MDB_NOTFOUND)
        tvrl_policy::db_check(res, "Remove TVRL emission snapshot");
    }
  }
  catch (const tvrl_policy::storage_error& e)
  {
    throw0(DB_ERROR(e.what()));
  }
}

block DeradizeraRADI::get_top_block() const
{
  RECORDS_TRACE("get_top_block");
  check_open();
  const std::uint64_t h = height();
  if (h > 0)
    return get_block_from_height(h - 1);
  return block();
}

// ---- lookups by height and hash ----

blobdata DeradizeraRADI::get_block_blob_from_height(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_blob_from_height");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_blocks);
  MDB_val k = {sizeof(height), &height};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    throw0(BLOCK_DNE(("Attempt to get block from height " + std::to_string(height) + " failed -- block not in db").c_str()));
  if (res)
    throw0(DB_ERROR("Error attempting to retrieve a block from the db"));
  return blobdata(static_cast<const char*>(v.mv_data), v.mv_size);
}

namespace {
// Messages of one block-information lookup.
struct info_lookup_texts
{
  const char* what;          // "timestamp", "block size", ...
  const char* missing;       // tail of the not-found text
  const char* error;         // other failures
  bool error_with_lmdb_text;
};
} // namespace

#define BLOCK_INFO_LOOKUP(height, texts, out_val)                                                                   \
  RECORDS_READ_TXN();                                                                                              \
  RECORDS_READ_CURSOR(cur, cursor_block_info);                                                                     \
  std::uint64_t lookup_height = height;                                                                            \
  MDB_val zk = zerokval;                                                                                     \
  MDB_val out_val = {sizeof(lookup_height), &lookup_height};                                                       \
  {                                                                                                                \
    int res = mdb_cursor_get(cur, &zk, &out_val, MDB_GET_BOTH);                                                    \
    if (res == MDB_NOTFOUND)                                                                                       \
      throw0(BLOCK_DNE((std::string("Attempt to get ") + texts.what + " from height " + std::to_string(height) +   \
                        " failed -- " + texts.missing)                                                             \
                           .c_str()));                                                                             \
    if (res)                                                                                                       \
      throw0(DB_ERROR((texts.error_with_lmdb_text ? with_lmdb(texts.error, res) : std::string(texts.error)).c_str())); \
  }

std::uint64_t DeradizeraRADI::get_block_timestamp(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_timestamp");
  check_open();
  static const info_lookup_texts texts{"timestamp", "timestamp not in db", "Error attempting to retrieve a timestamp from the db", false};
  BLOCK_INFO_LOOKUP(height, texts, v);
  return read_field<std::uint64_t>(v, 8);
}

difficulty_type DeradizeraRADI::get_block_cumulative_difficulty(std::uint64_t height) const
{
  LOG_TRACE_CAT(RECORDS_CAT, "DeradizeraRADI::get_block_cumulative_difficulty  height: " << height);
  check_open();
  static const info_lookup_texts texts{"cumulative difficulty", "difficulty not in db",
                                       "Error attempting to retrieve a cumulative difficulty from the db", false};
  BLOCK_INFO_LOOKUP(height, texts, v);
  difficulty_type d = read_field<std::uint64_t>(v, 40);
  d <<= 64;
  d += read_field<std::uint64_t>(v, 32);
  return d;
}

std::uint64_t DeradizeraRADI::get_block_already_generated_coins(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_already_generated_coins");
  check_open();
  static const info_lookup_texts texts{"generated coins", "block size not in db",
                                       "Error attempting to retrieve a total generated coins from the db", false};
  BLOCK_INFO_LOOKUP(height, texts, v);
  return read_field<std::uint64_t>(v, 16);
}

std::uint64_t DeradizeraRADI::get_block_long_term_weight(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_long_term_weight");
  check_open();
  static const info_lookup_texts texts{"block long term weight", "block info not in db",
                                       "Error attempting to retrieve a long term block weight from the db", false};
  BLOCK_INFO_LOOKUP(height, texts, v);
  return read_field<std::uint64_t>(v, 88);
}

crypto::hash DeradizeraRADI::get_block_hash_from_height(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_hash_from_height");
  check_open();
  static const info_lookup_texts texts{"hash", "hash not in db", "Error attempting to retrieve a block hash from the db: ", true};
  BLOCK_INFO_LOOKUP(height, texts, v);
  return read_field<crypto::hash>(v, 48);
}

#undef BLOCK_INFO_LOOKUP

bool DeradizeraRADI::block_exists(const crypto::hash& h, std::uint64_t* height) const
{
  RECORDS_TRACE("block_exists");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_block_heights);
  MDB_val zk = zerokval;
  crypto::hash key = h;
  MDB_val v = {sizeof(key), &key};
  int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
  {
    LOG_TRACE_CAT(RECORDS_CAT, "Block with hash " << orvik::to_hex::bytes_of(h) << " not found in db");
    return false;
  }
  if (res)
    throw0(DB_ERROR(with_lmdb("DB error attempting to fetch block index from hash", res).c_str()));
  if (height)
    *height = read_field<std::uint64_t>(v, 32);
  return true;
}

std::uint64_t DeradizeraRADI::get_block_height(const crypto::hash& h) const
{
  RECORDS_TRACE("get_block_height");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_block_heights);
  MDB_val zk = zerokval;
  crypto::hash key = h;
  MDB_val v = {sizeof(key), &key};
  int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
    throw1(BLOCK_DNE("Attempted to retrieve non-existent block height"));
  if (res)
    throw0(DB_ERROR("Error attempting to retrieve a block height from the db"));
  return read_field<std::uint64_t>(v, 32);
}

// ---- chain-wide queries ----

std::uint64_t DeradizeraRADI::get_tx_count() const
{
  RECORDS_TRACE("get_tx_count");
  check_open();
  write_txn_counts* counts = own_write_counts();
  if (counts && counts->tx_count_known)
    return counts->tx_count;
  RECORDS_READ_TXN();
  MDB_stat st;
  if (int res = mdb_stat(rtxn, m_txs_pruned, &st))
    throw0(DB_ERROR(with_lmdb("Failed to query m_txs_pruned: ", res).c_str()));
  if (counts)
  {
    counts->tx_count = st.ms_entries;
    counts->tx_count_known = true;
  }
  return st.ms_entries;
}

crypto::hash DeradizeraRADI::top_block_hash(std::uint64_t* block_height) const
{
  RECORDS_TRACE("top_block_hash");
  check_open();
  const std::uint64_t m = height();
  if (block_height)
    *block_height = m - 1;
  if (m > 0)
    return get_block_hash_from_height(m - 1);
  return crypto::hash{};
}

std::uint64_t DeradizeraRADI::get_top_block_timestamp() const
{
  RECORDS_TRACE("get_top_block_timestamp");
  check_open();
  const std::uint64_t m = height();
  if (m == 0)
    return 0;
  return get_block_timestamp(m - 1);
}

blobdata DeradizeraRADI::get_block_blob(const crypto::hash& h) const
{
  RECORDS_TRACE("get_block_blob");
  check_open();
  return get_block_blob_from_height(get_block_height(h));
}

block_header DeradizeraRADI::get_block_header(const crypto::hash& h) const
{
  RECORDS_TRACE("get_block_header");
  check_open();
  block b = get_block(h);
  return static_cast<const block_header&>(b);
}

difficulty_type DeradizeraRADI::get_block_difficulty(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_difficulty");
  check_open();
  const difficulty_type c = get_block_cumulative_difficulty(height);
  if (height == 0)
    return c;
  return c - get_block_cumulative_difficulty(height - 1);
}

std::uint32_t DeradizeraRADI::get_blockchain_pruning_seed() const
{
  RECORDS_TRACE("get_blockchain_pruning_seed");
  check_open();
  write_txn_counts* counts = own_write_counts();
  if (counts && counts->pruning_seed_known)
    return counts->pruning_seed;
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_properties);
  char key_text[sizeof(pruning_seed_key_text)];
  std::memcpy(key_text, pruning_seed_key_text, sizeof(key_text));
  MDB_val k = {sizeof(key_text), key_text};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  std::uint32_t seed = 0;
  if (res == 0)
  {
    if (v.mv_size != sizeof(std::uint32_t))
      throw0(DB_ERROR("Failed to retrieve or create pruning seed: unexpected value size"));
    seed = read_field<std::uint32_t>(v, 0);
  }
  else if (res != MDB_NOTFOUND)
    throw0(DB_ERROR(with_lmdb("Failed to retrieve pruning seed: ", res).c_str()));
  if (counts)
  {
    counts->pruning_seed = seed;
    counts->pruning_seed_known = true;
  }
  return seed;
}

// ---- hard-fork versions and the block-size property ----

void DeradizeraRADI::set_hard_fork_version(std::uint64_t height, std::uint8_t version)
{
  RECORDS_TRACE("set_hard_fork_version");
  check_open();
  mdb_txn_safe own_txn;
  MDB_txn* txn;
  const bool own = !(m_write_txn && m_write_txn->m_txn && m_write_owner == std::this_thread::get_id());
  if (own)
  {
    if (m_write_txn)
      throw0(DB_ERROR("Attempted to record a hard fork version while another thread writes"));
    int res = mdb_txn_begin(m_environment, nullptr, 0, own_txn);
    if (res == MDB_MAP_RESIZED)
    {
      lmdb_resized(m_environment, 1);
      res = mdb_txn_begin(m_environment, nullptr, 0, own_txn);
    }
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db in set_hard_fork_version: ", res).c_str()));
    txn = own_txn;
  }
  else
  {
    own_txn.uncheck();
    txn = m_write_txn->m_txn;
  }
  MDB_val k = {sizeof(height), &height};
  MDB_val v = {sizeof(version), &version};
  int res = mdb_put(txn, m_hf_versions, &k, &v, MDB_APPEND);
  if (res == MDB_KEYEXIST)
    res = mdb_put(txn, m_hf_versions, &k, &v, 0);
  if (res)
    throw1(DB_ERROR(with_lmdb("Error adding hard fork version to db transaction: ", res).c_str()));
  if (own)
    own_txn.commit();
}

std::uint8_t DeradizeraRADI::get_hard_fork_version(std::uint64_t height) const
{
  RECORDS_TRACE("get_hard_fork_version");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_hf_versions);
  MDB_val k = {sizeof(height), &height};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == 0 && v.mv_size < 1)
    res = MDB_CORRUPTED;
  if (res)
    throw0(DB_ERROR(("Error attempting to retrieve a hard fork version at height " + std::to_string(height) +
                     " from the db: " + mdb_strerror(res))
                        .c_str()));
  return static_cast<const std::uint8_t*>(v.mv_data)[0];
}

void DeradizeraRADI::drop_hard_fork_info()
{
  RECORDS_TRACE("drop_hard_fork_info");
  check_open();
  mdb_txn_safe own_txn;
  MDB_txn* txn;
  const bool own = !m_batch_running;
  if (own)
  {
    if (m_write_txn)
      throw0(DB_ERROR("Attempted to drop hard fork records while a write transaction is open"));
    int res = mdb_txn_begin(m_environment, nullptr, 0, own_txn);
    if (res == MDB_MAP_RESIZED)
    {
      lmdb_resized(m_environment, 1);
      res = mdb_txn_begin(m_environment, nullptr, 0, own_txn);
    }
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db in drop_hard_fork_info: ", res).c_str()));
    txn = own_txn;
  }
  else
  {
    own_txn.uncheck();
    txn = owned_write_txn();
  }
  // The legacy table may already be gone: a writable open deletes it.
  MDB_dbi legacy;
  if (mdb_dbi_open(txn, "hf_starting_heights", 0, &legacy) == 0)
    if (int res = mdb_drop(txn, legacy, 1))
      throw1(DB_ERROR(with_lmdb("Error dropping hard fork starting heights db: ", res).c_str()));
  if (int res = mdb_drop(txn, m_hf_versions, 1))
    throw1(DB_ERROR(with_lmdb("Error dropping hard fork versions db: ", res).c_str()));
  if (own)
    own_txn.commit();
}

void DeradizeraRADI::add_max_block_size(std::uint64_t sz)
{
  RECORDS_TRACE("add_max_block_size");
  check_open();
  MDB_cursor* cur = write_cursor(cursor_properties);
  char key_text[sizeof(max_block_size_key_text)];
  std::memcpy(key_text, max_block_size_key_text, sizeof(key_text));
  MDB_val k = {sizeof(key_text), key_text};
  MDB_val v;
  std::uint64_t max_size = 0;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == 0)
  {
    if (v.mv_size != sizeof(std::uint64_t))
      throw0(DB_ERROR("Failed to retrieve or create max block size: unexpected value size"));
    max_size = read_field<std::uint64_t>(v, 0);
  }
  else if (res != MDB_NOTFOUND)
    throw0(DB_ERROR(with_lmdb("Failed to retrieve max block size: ", res).c_str()));
  if (sz > max_size)
    max_size = sz;
  MDB_val nv = {sizeof(max_size), &max_size};
  k = {sizeof(key_text), key_text};
  if ((res = mdb_cursor_put(cur, &k, &nv, 0)))
    throw0(DB_ERROR(with_lmdb("Failed to set max_block_size: ", res).c_str()));
}

std::uint64_t DeradizeraRADI::get_max_block_size()
{
  RECORDS_TRACE("get_max_block_size");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_properties);
  char key_text[sizeof(max_block_size_key_text)];
  std::memcpy(key_text, max_block_size_key_text, sizeof(key_text));
  MDB_val k = {sizeof(key_text), key_text};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    return std::numeric_limits<std::uint64_t>::max();
  if (res)
    throw0(DB_ERROR(with_lmdb("Failed to retrieve max block size: ", res).c_str()));
  if (v.mv_size != sizeof(std::uint64_t))
    throw0(DB_ERROR("Failed to retrieve or create max block size: unexpected value size"));
  return read_field<std::uint64_t>(v, 0);
}

tvrl_policy::counters DeradizeraRADI::get_block_tvrl_policy_counters(std::uint64_t height) const
{
  RECORDS_TRACE("get_block_tvrl_policy_counters");
  check_open();
  RECORDS_READ_TXN();
  try
  {
    const crypto::hash blk_hash = get_block_hash_from_height(height);
    tvrl_policy::snapshot row;
    if (m_tvrl_policy.read_snapshot(rtxn, height, row) && std::memcmp(row.block_id.data(), blk_hash.data, 32) == 0)
      return row.counters;
    if (get_block_from_height(height).major_version > 16)
      throw tvrl_policy::storage_error("Missing or stale post-fork TVRL policy snapshot");
    tvrl_policy::counters c;
    if (!tvrl_policy::legacy_original_mined(get_block_already_generated_coins(height), c.original_mined))
      throw tvrl_policy::storage_error("Invalid legacy emission total");
    return c;
  }
  catch (const tvrl_policy::storage_error& e)
  {
    throw0(DB_ERROR(e.what()));
  }
}

void DeradizeraRADI::fixup()
{
  RECORDS_TRACE("fixup");
  BlockchainDB::fixup();
}

} // namespace zazorededa

namespace zazorededa {

bool DeradizeraRADI::get_tvrl_stake_lock(const std::array<std::uint8_t, 40>& key, tvrl_policy::stored_lock& out) const
{
  RECORDS_TRACE("get_tvrl_stake_lock");
  check_open();
  RECORDS_READ_TXN();
  return m_tvrl_policy.read_lock(rtxn, key, out);
}

} // namespace zazorededa
