// Reads over runs of consecutive blocks, the block-information field readers that take a
// page of records at a time, and the in-place rewrite of cumulative difficulties.
#include "blockchain_db/lmdb/db_lmdb_records.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

using namespace lmdb_records;

bool DeradizeraRADI::for_blocks_range(const std::uint64_t& h1, const std::uint64_t& h2,
                                      std::function<bool(std::uint64_t, const crypto::hash&, const block&)> f) const
{
  RECORDS_TRACE("for_blocks_range");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_blocks);
  std::uint64_t start = h1;
  MDB_val k = {sizeof(start), &start};
  MDB_val v;
  MDB_cursor_op op = h1 ? MDB_SET : MDB_FIRST;
  for (;;)
  {
    int res = mdb_cursor_get(cur, &k, &v, op);
    op = MDB_NEXT;
    if (res == MDB_NOTFOUND)
      return true;
    if (res)
      throw0(DB_ERROR("Failed to enumerate blocks"));
    const std::uint64_t height = read_field<std::uint64_t>(k, 0);
    block b;
    if (!parse_and_validate_block_from_blob(blobdata_ref(static_cast<const char*>(v.mv_data), v.mv_size), b))
      throw0(DB_ERROR("Failed to parse block from blob retrieved from the db"));
    crypto::hash hash;
    if (!get_block_hash(b, hash))
      throw0(DB_ERROR("Failed to get block hash from blob retrieved from the db"));
    if (!f(height, hash, b))
      return false;
    if (height >= h2)
      return true;
  }
}

std::vector<std::uint64_t> DeradizeraRADI::get_block_info_64bit_fields(std::uint64_t start_height, std::size_t count,
                                                                        std::ptrdiff_t offset) const
{
  RECORDS_TRACE("get_block_info_64bit_fields");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_block_info);
  const std::uint64_t chain_height = height();
  if (start_height >= chain_height)
    throw0(DB_ERROR(("Height " + std::to_string(start_height) + " not in blockchain").c_str()));

  std::vector<std::uint64_t> out;
  out.reserve(count);
  std::uint64_t range_begin = 0, range_end = 0;
  MDB_val zk = zerokval;
  MDB_val v{0, nullptr};
  for (std::uint64_t h = start_height; out.size() < count && h < chain_height; ++h)
  {
    if (h < range_begin || h >= range_end)
    {
      int res;
      if (range_end == 0)
      {
        std::uint64_t wanted = h;
        v = MDB_val{sizeof(wanted), &wanted};
        res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
        range_begin = h;
        range_end = h + 1;
      }
      else
      {
        res = mdb_cursor_get(cur, &zk, &v, MDB_NEXT_MULTIPLE);
        if (res == 0 && v.mv_size >= sizeof(block_info_record))
        {
          range_begin = read_field<std::uint64_t>(v, 0);
          range_end = range_begin + v.mv_size / sizeof(block_info_record);
        }
        else
          range_begin = range_end = 0;
        if (h < range_begin || h >= range_end)
          throw0(DB_ERROR(("Height " + std::to_string(h) + " not included in multiple record range: " +
                           std::to_string(range_begin) + "-" + std::to_string(range_end))
                              .c_str()));
      }
      if (res)
        throw0(DB_ERROR(with_lmdb("Error attempting to retrieve block_info from the db: ", res).c_str()));
      if (v.mv_size < (range_end - range_begin) * sizeof(block_info_record))
        throw0(DB_ERROR("Invalid block_info record size"));
    }
    out.push_back(read_field<std::uint64_t>(v, (h - range_begin) * sizeof(block_info_record) + offset));
  }
  return out;
}

std::vector<std::uint64_t> DeradizeraRADI::get_block_weights(std::uint64_t start_height, std::size_t count) const
{
  return get_block_info_64bit_fields(start_height, count, offsetof(block_info_record, block_weight));
}

std::vector<std::uint64_t> DeradizeraRADI::get_long_term_block_weights(std::uint64_t start_height,
                                                                        std::size_t count) const
{
  return get_block_info_64bit_fields(start_height, count, offsetof(block_info_record, long_term_weight));
}

std::vector<std::uint64_t> DeradizeraRADI::get_block_cumulative_rct_outputs(const std::vector<std::uint64_t>& heights) const
{
  RECORDS_TRACE("get_block_cumulative_rct_outputs");
  check_open();
  std::vector<std::uint64_t> out;
  if (heights.empty())
    return out;
  out.reserve(heights.size());
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_block_info);
  MDB_stat st;
  if (int res = mdb_stat(rtxn, m_blocks, &st))
    throw0(DB_ERROR(with_lmdb("Failed to query m_blocks: ", res).c_str()));
  for (std::uint64_t h : heights)
    if (h >= st.ms_entries)
      throw0(BLOCK_DNE(("Attempt to get rct distribution from height " + std::to_string(h) +
                        " failed -- block size not in db")
                           .c_str()));

  std::uint64_t prev = heights.front();
  std::uint64_t range_begin = 0, range_end = 0;
  MDB_val zk = zerokval;
  MDB_val v{0, nullptr};
  for (std::uint64_t h : heights)
  {
    if (h < range_begin || h >= range_end)
    {
      int res;
      if (range_end != 0 && h == prev + 1)
      {
        res = mdb_cursor_get(cur, &zk, &v, MDB_NEXT_MULTIPLE);
        if (res == 0 && v.mv_size >= sizeof(block_info_record))
        {
          range_begin = read_field<std::uint64_t>(v, 0);
          range_end = range_begin + v.mv_size / sizeof(block_info_record);
        }
        else
          range_begin = range_end = 0;
        if (h < range_begin || h >= range_end)
          throw0(DB_ERROR(("Height " + std::to_string(h) + " not included in multuple record range: " +
                           std::to_string(range_begin) + "-" + std::to_string(range_end))
                              .c_str()));
      }
      else
      {
        std::uint64_t wanted = h;
        v = MDB_val{sizeof(wanted), &wanted};
        res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
        range_begin = h;
        range_end = h + 1;
      }
      if (res)
        throw0(DB_ERROR(with_lmdb("Error attempting to retrieve rct distribution from the db: ", res).c_str()));
      if (v.mv_size < (range_end - range_begin) * sizeof(block_info_record))
        throw0(DB_ERROR("Invalid block_info record size"));
    }
    out.push_back(read_field<std::uint64_t>(v, (h - range_begin) * sizeof(block_info_record) +
                                                   offsetof(block_info_record, cumulative_rct_outputs)));
    prev = h;
  }
  return out;
}

std::vector<crypto::hash> DeradizeraRADI::get_hashes_range(std::uint64_t h1, std::uint64_t h2) const
{
  RECORDS_TRACE("get_hashes_range");
  check_open();
  std::vector<crypto::hash> out;
  for (std::uint64_t h = h1; h <= h2; ++h)
  {
    out.push_back(get_block_hash_from_height(h));
    if (h == ~std::uint64_t(0))
      break;
  }
  return out;
}

std::vector<block> DeradizeraRADI::get_blocks_range(std::uint64_t h1, std::uint64_t h2) const
{
  RECORDS_TRACE("get_blocks_range");
  check_open();
  std::vector<block> out;
  for (std::uint64_t h = h1; h <= h2; ++h)
  {
    out.push_back(get_block_from_height(h));
    if (h == ~std::uint64_t(0))
      break;
  }
  return out;
}

bool DeradizeraRADI::get_blocks_from(std::uint64_t start_height, std::size_t min_block_count,
                                     std::size_t max_block_count, std::size_t max_tx_count, std::size_t max_size,
                                     std::vector<block_entry>& blocks, bool pruned, bool skip_coinbase,
                                     bool get_miner_tx_hash) const
{
  RECORDS_TRACE("get_blocks_from");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur_blocks, cursor_blocks);
  RECORDS_READ_CURSOR(cur_indices, cursor_tx_indices);
  RECORDS_READ_CURSOR(cur_pruned, cursor_txs_pruned);
  MDB_cursor* cur_prunable = pruned ? nullptr : read_cursor(rcurs, rcurs == &m_write_cursors, cursor_txs_prunable, rtxn);

  blocks.reserve(std::min<std::size_t>(max_block_count, 10000));
  const std::uint64_t chain_height = height();
  std::uint64_t size = 0;
  std::uint64_t num_txes = 0;
  std::uint64_t tx_id = ~std::uint64_t(0);
  MDB_val tx_key = {sizeof(tx_id), &tx_id};

  auto read_tx_part = [&](MDB_cursor* c, MDB_val& val, MDB_cursor_op op) {
    MDB_val k = tx_key;
    int res = mdb_cursor_get(c, &k, &val, op);
    if (res)
      throw0(DB_ERROR(with_lmdb("Error attempting to retrieve transaction data from the db: ", res).c_str()));
  };

  for (std::uint64_t h = start_height; h < chain_height; ++h)
  {
    if (blocks.size() >= max_block_count)
      break;
    if (size >= max_size && blocks.size() >= min_block_count)
      break;
    const MDB_cursor_op op = h == start_height ? MDB_SET : MDB_NEXT;
    std::uint64_t hkey = start_height;
    MDB_val k = {sizeof(hkey), &hkey};
    MDB_val v;
    int res = mdb_cursor_get(cur_blocks, &k, &v, op);
    if (res == MDB_NOTFOUND)
      throw0(BLOCK_DNE(("Attempt to get block from height " + std::to_string(h) + " failed -- block not in db").c_str()));
    if (res)
      throw0(DB_ERROR(with_lmdb("Error attempting to retrieve a block from the db", res).c_str()));

    blocks.emplace_back();
    block_entry& entry = blocks.back();
    entry.first.first.assign(static_cast<const char*>(v.mv_data), v.mv_size);
    size += v.mv_size;
    block b;
    if (!parse_and_validate_block_from_blob(entry.first.first, b))
      throw0(DB_ERROR("Invalid block"));
    entry.first.second = get_miner_tx_hash ? get_transaction_hash(b.miner_tx) : crypto::hash{};

    if (h == start_height)
    {
      crypto::hash miner_hash = get_transaction_hash(b.miner_tx);
      MDB_val zk = zerokval;
      MDB_val iv = {sizeof(miner_hash), &miner_hash};
      if ((res = mdb_cursor_get(cur_indices, &zk, &iv, MDB_GET_BOTH)))
        throw0(DB_ERROR(with_lmdb("Error attempting to retrieve block coinbase transaction from the db: ", res).c_str()));
      if (iv.mv_size < sizeof(tx_index_record))
        throw0(DB_ERROR("Invalid tx_indices record size"));
      tx_id = read_field<std::uint64_t>(iv, offsetof(tx_index_record, data));
    }

    MDB_val pv, qv;
    if (skip_coinbase)
    {
      read_tx_part(cur_pruned, pv, op);
      if (!pruned)
        read_tx_part(cur_prunable, qv, op);
    }

    entry.second.reserve(b.tx_hashes.size());
    num_txes += b.tx_hashes.size() + (skip_coinbase ? 0 : 1);
    for (const crypto::hash& th : b.tx_hashes)
    {
      read_tx_part(cur_pruned, pv, MDB_NEXT);
      blobdata blob(static_cast<const char*>(pv.mv_data), pv.mv_size);
      if (!pruned)
      {
        read_tx_part(cur_prunable, qv, MDB_NEXT);
        blob.append(static_cast<const char*>(qv.mv_data), qv.mv_size);
      }
      size += blob.size();
      entry.second.emplace_back(th, std::move(blob));
    }

    if (blocks.size() >= min_block_count && num_txes >= max_tx_count)
      break;
  }
  return true;
}

void DeradizeraRADI::correct_block_cumulative_difficulties(std::uint64_t start_height,
                                                           const std::vector<difficulty_type>& new_cumulative_difficulties)
{
  RECORDS_TRACE("correct_block_cumulative_difficulties");
  check_open();
  block_wtxn_start();
  MDB_cursor* cur;
  try
  {
    cur = write_cursor(cursor_block_info);
  }
  catch (...)
  {
    block_wtxn_abort();
    throw;
  }
  const std::uint64_t top = height();
  if (top != start_height + new_cumulative_difficulties.size())
  {
    block_wtxn_abort();
    throw0(DB_ERROR("Incorrect new_cumulative_difficulties size"));
  }
  try
  {
    MDB_val zk = zerokval;
    for (std::uint64_t h = start_height; h < top; ++h)
    {
      std::uint64_t wanted = h;
      MDB_val v = {sizeof(wanted), &wanted};
      int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
      if (res)
        throw1(BLOCK_DNE(with_lmdb("Failed to get block info: ", res).c_str()));
      if (v.mv_size != sizeof(block_info_record))
        throw0(DB_ERROR("Invalid block_info record size"));
      block_info_record bi;
      std::memcpy(&bi, v.mv_data, sizeof(bi));
      const difficulty_type& d = new_cumulative_difficulties[h - start_height];
      bi.cumulative_difficulty_low = static_cast<std::uint64_t>(d);
      bi.cumulative_difficulty_high = static_cast<std::uint64_t>(d >> 64);
      MDB_val nv = {sizeof(bi), &bi};
      if ((res = mdb_cursor_put(cur, &zk, &nv, MDB_CURRENT)))
        throw0(DB_ERROR(with_lmdb("Failed to overwrite block info to db transaction: ", res).c_str()));
    }
  }
  catch (...)
  {
    // Records already rewritten must not reach a commit of the batch.
    invalidate_batch();
    block_wtxn_abort();
    throw;
  }
  block_wtxn_stop();
}

} // namespace zazorededa
