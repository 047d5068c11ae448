// Transaction records: the hash index, the pruned and prunable blob parts, the prunable
// hash and tip, the per-transaction amount output indices, and the block pop wrapper.

#include "blockchain_db/lmdb/db_lmdb_records.h"
#include "serialization/binary_archive.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

using namespace lmdb_records;

std::uint64_t DeradizeraRADI::add_transaction_data(const crypto::hash& blk_hash, const tx_with_blob_ref& txp,
                                                   const crypto::hash& tx_hash, const crypto::hash& tx_prunable_hash)
{
  (void)blk_hash;
  RECORDS_TRACE("add_transaction_data");
  check_open();
  const std::uint64_t h = height();
  const std::uint64_t tx_id = get_tx_count();

  MDB_cursor* cur_pruned = write_cursor(cursor_txs_pruned);
  MDB_cursor* cur_prunable = write_cursor(cursor_txs_prunable);
  MDB_cursor* cur_prunable_hash = write_cursor(cursor_txs_prunable_hash);
  MDB_cursor* cur_tip = write_cursor(cursor_txs_prunable_tip);
  MDB_cursor* cur_indices = write_cursor(cursor_tx_indices);
  MDB_val found;
  int res = find_by_hash(cur_indices, tx_hash, found);
  if (res == 0)
    throw1(TX_EXISTS(("Attempting to add transaction that's already in the db (tx id " +
                      std::to_string(read_field<std::uint64_t>(found, 32)) + ")")
                         .c_str()));
  if (res != MDB_NOTFOUND)
    throw1(DB_ERROR(with_lmdb("Error checking if tx index exists for tx hash " + orvik::to_hex::bytes_of(tx_hash) + ": ", res).c_str()));

  const transaction& tx = txp.first;
  const blobdata_ref blob = txp.second;
  tx_index_record ti{tx_hash, {tx_id, tx.unlock_time, h}};
  MDB_val ti_val = {sizeof(ti), &ti};
  MDB_val zk = zerokval;
  if ((res = mdb_cursor_put(cur_indices, &zk, &ti_val, 0)))
    throw0(DB_ERROR(with_lmdb("Failed to add tx data to db transaction: ", res).c_str()));

  std::uint64_t unprunable = tx.unprunable_size;
  if (unprunable == 0)
  {
    std::string base;
    binary_archive<true> ar(base);
    if (!tx.serialize_base(ar))
      throw0(DB_ERROR("Failed to serialize pruned tx"));
    unprunable = static_cast<std::uint32_t>(base.size());
  }
  if (unprunable > blob.size())
    throw0(DB_ERROR("pruned tx size is larger than tx size"));

  std::uint64_t key_id = tx_id;
  MDB_val key = {sizeof(key_id), &key_id};
  MDB_val pruned_val = {unprunable, const_cast<char*>(blob.data())};
  if ((res = mdb_cursor_put(cur_pruned, &key, &pruned_val, MDB_APPEND)))
    throw0(DB_ERROR(with_lmdb("Failed to add pruned tx blob to db transaction: ", res).c_str()));
  m_write_counts.tx_count = tx_id + 1;
  m_write_counts.tx_count_known = true;
  MDB_val prunable_val = {blob.size() - unprunable, const_cast<char*>(blob.data()) + unprunable};
  if ((res = mdb_cursor_put(cur_prunable, &key, &prunable_val, MDB_APPEND)))
    throw0(DB_ERROR(with_lmdb("Failed to add prunable tx blob to db transaction: ", res).c_str()));

  if (get_blockchain_pruning_seed() != 0)
  {
    std::uint64_t tip_height = h;
    MDB_val tip = {sizeof(tip_height), &tip_height};
    if ((res = mdb_cursor_put(cur_tip, &key, &tip, 0)))
      throw0(DB_ERROR(with_lmdb("Failed to add prunable tx id to db transaction: ", res).c_str()));
  }

  if (tx.version > 1)
  {
    crypto::hash ph = tx_prunable_hash;
    MDB_val phv = {sizeof(ph), &ph};
    if ((res = mdb_cursor_put(cur_prunable_hash, &key, &phv, MDB_APPEND)))
      throw0(DB_ERROR(with_lmdb("Failed to add prunable tx prunable hash to db transaction: ", res).c_str()));
  }
  return tx_id;
}

void DeradizeraRADI::remove_transaction_data(const crypto::hash& tx_hash, const transaction& tx)
{
  RECORDS_TRACE("remove_transaction_data");
  check_open();
  MDB_cursor* cur_indices = write_cursor(cursor_tx_indices);
  MDB_cursor* cur_pruned = write_cursor(cursor_txs_pruned);
  MDB_cursor* cur_prunable = write_cursor(cursor_txs_prunable);
  MDB_cursor* cur_prunable_hash = write_cursor(cursor_txs_prunable_hash);
  MDB_cursor* cur_tip = write_cursor(cursor_txs_prunable_tip);
  MDB_cursor* cur_outputs = write_cursor(cursor_tx_outputs);
  m_write_counts.tx_count_known = false;
  MDB_val found;
  if (find_by_hash(cur_indices, tx_hash, found))
    throw1(TX_DNE("Attempting to remove transaction that isn't in the db"));
  std::uint64_t tx_id = read_field<std::uint64_t>(found, 32);
  MDB_val key = {sizeof(tx_id), &tx_id};
  MDB_val v;

  int res = mdb_cursor_get(cur_pruned, &key, &v, MDB_SET);
  if (res)
    throw1(DB_ERROR(with_lmdb("Failed to locate pruned tx for removal: ", res).c_str()));
  if ((res = mdb_cursor_del(cur_pruned, 0)))
    throw1(DB_ERROR(with_lmdb("Failed to add removal of pruned tx to db transaction: ", res).c_str()));

  res = mdb_cursor_get(cur_prunable, &key, &v, MDB_SET);
  if (res == 0)
  {
    if ((res = mdb_cursor_del(cur_prunable, 0)))
      throw1(DB_ERROR(with_lmdb("Failed to add removal of prunable tx to db transaction: ", res).c_str()));
  }
  else if (res != MDB_NOTFOUND)
    throw1(DB_ERROR(with_lmdb("Failed to locate prunable tx for removal: ", res).c_str()));

  res = mdb_cursor_get(cur_tip, &key, &v, MDB_SET);
  if (res == 0)
  {
    if ((res = mdb_cursor_del(cur_tip, 0)))
      throw1(DB_ERROR(with_lmdb("Error adding removal of tx id to db transaction", res).c_str()));
  }
  else if (res != MDB_NOTFOUND)
    throw1(DB_ERROR(with_lmdb("Failed to locate tx id for removal: ", res).c_str()));

  if (tx.version > 1)
  {
    if ((res = mdb_cursor_get(cur_prunable_hash, &key, &v, MDB_SET)))
      throw1(DB_ERROR(with_lmdb("Failed to locate prunable hash tx for removal: ", res).c_str()));
    if ((res = mdb_cursor_del(cur_prunable_hash, 0)))
      throw1(DB_ERROR(with_lmdb("Failed to add removal of prunable hash tx to db transaction: ", res).c_str()));
  }

  remove_tx_outputs(tx_id, tx);

  res = mdb_cursor_get(cur_outputs, &key, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    LOG_INFO_CAT(RECORDS_CAT, "tx has no outputs to remove: " << tx_hash);
  else if (res)
    throw1(DB_ERROR(with_lmdb("Failed to locate tx outputs for removal: ", res).c_str()));
  else if ((res = mdb_cursor_del(cur_outputs, 0)))
    throw1(DB_ERROR(with_lmdb("Failed to add removal of tx outputs to db transaction: ", res).c_str()));

  if (mdb_cursor_del(cur_indices, 0))
    throw1(DB_ERROR("Failed to add removal of tx index to db transaction"));
}

bool DeradizeraRADI::tx_exists(const crypto::hash& h) const
{
  RECORDS_TRACE("tx_exists");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_tx_indices);
  const std::uint64_t start = steady_ms_now();
  MDB_val v;
  int res = find_by_hash(cur, h, v);
  if (res == 0)
  {
    add_elapsed(time_tx_exists, steady_ms_now() - start);
    return true;
  }
  if (res == MDB_NOTFOUND)
  {
    add_elapsed(time_tx_exists, steady_ms_now() - start);
    LOG_TRACE_CAT(RECORDS_CAT, "transaction with hash " << orvik::to_hex::bytes_of(h) << " not found in db");
    return false;
  }
  throw0(DB_ERROR(with_lmdb("DB error attempting to fetch transaction index from hash " + orvik::to_hex::bytes_of(h) + ": ", res).c_str()));
}

bool DeradizeraRADI::tx_exists(const crypto::hash& h, std::uint64_t& tx_id) const
{
  RECORDS_TRACE("tx_exists");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_tx_indices);
  const std::uint64_t start = steady_ms_now();
  MDB_val v;
  int res = find_by_hash(cur, h, v);
  add_elapsed(time_tx_exists, steady_ms_now() - start);
  if (res == MDB_NOTFOUND)
  {
    LOG_TRACE_CAT(RECORDS_CAT, "transaction with hash " << orvik::to_hex::bytes_of(h) << " not found in db");
    return false;
  }
  if (res)
    throw0(DB_ERROR(with_lmdb("DB error attempting to fetch transaction from hash", res).c_str()));
  tx_id = read_field<std::uint64_t>(v, 32);
  return true;
}

std::uint64_t DeradizeraRADI::get_tx_unlock_time(const crypto::hash& h) const
{
  RECORDS_TRACE("get_tx_unlock_time");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_tx_indices);
  MDB_val v;
  int res = find_by_hash(cur, h, v);
  if (res == MDB_NOTFOUND)
    throw1(TX_DNE(with_lmdb("tx data with hash " + orvik::to_hex::bytes_of(h) + " not found in db: ", res).c_str()));
  if (res)
    throw0(DB_ERROR(with_lmdb("DB error attempting to fetch tx data from hash: ", res).c_str()));
  return read_field<std::uint64_t>(v, 40);
}

std::uint64_t DeradizeraRADI::get_tx_block_height(const crypto::hash& h) const
{
  RECORDS_TRACE("get_tx_block_height");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_tx_indices);
  MDB_val v;
  int res = find_by_hash(cur, h, v);
  if (res == MDB_NOTFOUND)
    throw1(TX_DNE(("tx_data_t with hash " + orvik::to_hex::bytes_of(h) + " not found in db").c_str()));
  if (res)
    throw0(DB_ERROR(with_lmdb("DB error attempting to fetch tx height from hash", res).c_str()));
  return read_field<std::uint64_t>(v, 48);
}

// The blob readers share one shape: the id from the hash index, then the id-keyed tables.
bool DeradizeraRADI::read_tx_parts(const crypto::hash& h, int first_slot, int second_slot, const char* message,
                                   blobdata& out) const
{
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur_indices, cursor_tx_indices);
  MDB_val v;
  int res = find_by_hash(cur_indices, h, v);
  if (res == MDB_NOTFOUND)
    return false;
  if (res)
    throw0(DB_ERROR(with_lmdb(message, res).c_str()));
  std::uint64_t tx_id = read_field<std::uint64_t>(v, 32);
  MDB_val id_key = {sizeof(tx_id), &tx_id};
  MDB_cursor* first = read_cursor(rcurs, rcurs == &m_write_cursors, first_slot, rtxn);
  MDB_val part1;
  res = mdb_cursor_get(first, &id_key, &part1, MDB_SET);
  if (res == MDB_NOTFOUND)
    return false;
  if (res)
    throw0(DB_ERROR(with_lmdb(message, res).c_str()));
  MDB_val part2 = {0, nullptr};
  if (second_slot >= 0)
  {
    MDB_cursor* second = read_cursor(rcurs, rcurs == &m_write_cursors, second_slot, rtxn);
    id_key = {sizeof(tx_id), &tx_id};
    res = mdb_cursor_get(second, &id_key, &part2, MDB_SET);
    if (res == MDB_NOTFOUND)
      return false;
    if (res)
      throw0(DB_ERROR(with_lmdb(message, res).c_str()));
  }
  out.assign(static_cast<const char*>(part1.mv_data), part1.mv_size);
  if (part2.mv_size)
    out.append(static_cast<const char*>(part2.mv_data), part2.mv_size);
  return true;
}

bool DeradizeraRADI::get_tx_blob(const crypto::hash& h, blobdata& bd) const
{
  RECORDS_TRACE("get_tx_blob");
  return read_tx_parts(h, cursor_txs_pruned, cursor_txs_prunable, "DB error attempting to fetch tx from hash", bd);
}

bool DeradizeraRADI::get_pruned_tx_blob(const crypto::hash& h, blobdata& bd) const
{
  RECORDS_TRACE("get_pruned_tx_blob");
  return read_tx_parts(h, cursor_txs_pruned, -1, "DB error attempting to fetch tx from hash", bd);
}

bool DeradizeraRADI::get_prunable_tx_blob(const crypto::hash& h, blobdata& bd) const
{
  RECORDS_TRACE("get_prunable_tx_blob");
  return read_tx_parts(h, cursor_txs_prunable, -1, "DB error attempting to fetch tx from hash", bd);
}

bool DeradizeraRADI::get_prunable_tx_hash(const crypto::hash& tx_hash, crypto::hash& prunable_hash) const
{
  RECORDS_TRACE("get_prunable_tx_hash");
  blobdata bytes;
  if (!read_tx_parts(tx_hash, cursor_txs_prunable_hash, -1, "DB error attempting to fetch tx prunable hash from tx hash",
                     bytes))
    return false;
  if (bytes.size() != sizeof(prunable_hash))
    throw0(DB_ERROR("DB error attempting to fetch tx prunable hash from tx hash"));
  std::memcpy(prunable_hash.data, bytes.data(), sizeof(prunable_hash));
  return true;
}

bool DeradizeraRADI::get_pruned_tx_blobs_from(const crypto::hash& h, std::size_t count, std::vector<blobdata>& bd) const
{
  RECORDS_TRACE("get_pruned_tx_blobs_from");
  check_open();
  if (count == 0)
    return true;
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur_indices, cursor_tx_indices);
  RECORDS_READ_CURSOR(cur_pruned, cursor_txs_pruned);
  bd.reserve(bd.size() + count);
  MDB_val v;
  int res = find_by_hash(cur_indices, h, v);
  if (res == MDB_NOTFOUND)
    return false;
  if (res)
    throw0(DB_ERROR(with_lmdb("DB error attempting to fetch tx from hash", res).c_str()));
  std::uint64_t tx_id = read_field<std::uint64_t>(v, 32);
  MDB_val k = {sizeof(tx_id), &tx_id};
  for (std::size_t n = 0; n < count; ++n)
  {
    MDB_val pv;
    res = mdb_cursor_get(cur_pruned, &k, &pv, n == 0 ? MDB_SET : MDB_NEXT);
    if (res == MDB_NOTFOUND)
      return false;
    if (res)
      throw0(DB_ERROR(with_lmdb("DB error attempting to fetch tx blob", res).c_str()));
    bd.emplace_back(static_cast<const char*>(pv.mv_data), pv.mv_size);
  }
  return true;
}

bool DeradizeraRADI::for_all_transactions(std::function<bool(const crypto::hash&, const transaction&)> f,
                                          bool pruned) const
{
  RECORDS_TRACE("for_all_transactions");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur_pruned, cursor_txs_pruned);
  RECORDS_READ_CURSOR(cur_prunable, cursor_txs_prunable);
  RECORDS_READ_CURSOR(cur_indices, cursor_tx_indices);
  MDB_val k, v;
  MDB_cursor_op op = MDB_FIRST;
  while (true)
  {
    int res = mdb_cursor_get(cur_indices, &k, &v, op);
    op = MDB_NEXT;
    if (res == MDB_NOTFOUND)
      return true;
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to enumerate transactions: ", res).c_str()));
    const crypto::hash hash = read_field<crypto::hash>(v, 0);
    std::uint64_t tx_id = read_field<std::uint64_t>(v, 32);
    MDB_val id_key = {sizeof(tx_id), &tx_id};
    MDB_val pv;
    res = mdb_cursor_get(cur_pruned, &id_key, &pv, MDB_SET);
    // An indexed transaction without its pruned part is a damaged store, not the end of it.
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to enumerate transactions: ", res).c_str()));
    transaction tx;
    if (pruned)
    {
      if (!parse_and_validate_tx_base_from_blob(blobdata_ref(static_cast<const char*>(pv.mv_data), pv.mv_size), tx))
        throw0(DB_ERROR("Failed to parse tx from blob retrieved from the db"));
    }
    else
    {
      blobdata whole(static_cast<const char*>(pv.mv_data), pv.mv_size);
      id_key = {sizeof(tx_id), &tx_id};
      MDB_val rv;
      res = mdb_cursor_get(cur_prunable, &id_key, &rv, MDB_SET);
      if (res)
        throw0(DB_ERROR(with_lmdb("Failed to get prunable tx data the db: ", res).c_str()));
      whole.append(static_cast<const char*>(rv.mv_data), rv.mv_size);
      if (!parse_and_validate_tx_from_blob(whole, tx))
        throw0(DB_ERROR("Failed to parse tx from blob retrieved from the db"));
    }
    if (!f(hash, tx))
      return false;
  }
}

std::vector<transaction> DeradizeraRADI::get_tx_list(const std::vector<crypto::hash>& hlist) const
{
  RECORDS_TRACE("get_tx_list");
  check_open();
  std::vector<transaction> v;
  for (const auto& h : hlist)
    v.push_back(get_tx(h));
  return v;
}

void DeradizeraRADI::add_tx_amount_output_indices(std::uint64_t tx_id, const std::vector<std::uint64_t>& indices)
{
  RECORDS_TRACE("add_tx_amount_output_indices");
  check_open();
  MDB_cursor* cur = write_cursor(cursor_tx_outputs);
  MDB_val k = {sizeof(tx_id), &tx_id};
  MDB_val v = {indices.size() * sizeof(std::uint64_t), const_cast<std::uint64_t*>(indices.data())};
  if (int res = mdb_cursor_put(cur, &k, &v, MDB_APPEND))
    throw0(DB_ERROR(with_lmdb("Failed to add <tx hash, amount output index array> to db transaction: ", res).c_str()));
}

bool is_v1_tx(MDB_cursor* c_txs_pruned, MDB_val* tx_id)
{
  MDB_val v;
  int res = mdb_cursor_get(c_txs_pruned, tx_id, &v, MDB_SET);
  if (res)
    throw0(DB_ERROR(with_lmdb("Failed to find transaction pruned data: ", res).c_str()));
  if (v.mv_size == 0)
    throw0(DB_ERROR("Invalid transaction pruned data"));
  return is_v1_tx(blobdata_ref(static_cast<const char*>(v.mv_data), v.mv_size));
}

void DeradizeraRADI::pop_block(block& blk, std::vector<transaction>& txs)
{
  RECORDS_TRACE("pop_block");
  check_open();
  block_wtxn_start();
  try
  {
    blk.major_version = 0;
    BlockchainDB::pop_block(blk, txs);
    block_wtxn_stop();
  }
  catch (...)
  {
    // Part of the block may be gone in the batch already: it must never be committed.
    invalidate_batch();
    block_wtxn_abort();
    throw;
  }
}

} // namespace zazorededa
