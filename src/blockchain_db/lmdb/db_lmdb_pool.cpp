// Pool transaction records: the 192-byte metadata record and the blob, both under the
// transaction hash, and the relay-category filter of their readers.
#include "blockchain_db/lmdb/db_lmdb_records.h"

namespace zazorededa {

using namespace lmdb_records;

namespace {

// A shorter value would make the copy run past the stored bytes.
const txpool_tx_meta_t& meta_of(const MDB_val& v)
{
  if (v.mv_size < sizeof(txpool_tx_meta_t))
    throw0(DB_ERROR("Invalid txpool tx metadata record size"));
  return *static_cast<const txpool_tx_meta_t*>(v.mv_data);
}

txpool_tx_meta_t copy_meta(const MDB_val& v)
{
  txpool_tx_meta_t m;
  std::memcpy(&m, &meta_of(v), sizeof(m));
  return m;
}

bool in_category(const MDB_val& v, relay_category category)
{
  return matches_category(copy_meta(v).get_relay_method(), category);
}

} // namespace

void DeradizeraRADI::add_txpool_tx(const crypto::hash& txid, const blobdata_ref& blob, const txpool_tx_meta_t& meta)
{
  RECORDS_TRACE("add_txpool_tx");
  check_open();
  MDB_cursor* cur_meta = write_cursor(cursor_txpool_meta);
  MDB_cursor* cur_blob = write_cursor(cursor_txpool_blob);

  crypto::hash key_hash = txid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v = {sizeof(meta), const_cast<txpool_tx_meta_t*>(&meta)};
  int res = mdb_cursor_put(cur_meta, &k, &v, MDB_NOOVERWRITE);
  if (res == MDB_KEYEXIST)
    throw1(DB_ERROR("Attempting to add txpool tx metadata that's already in the db"));
  if (res)
    throw1(DB_ERROR(with_lmdb("Error adding txpool tx metadata to db transaction: ", res).c_str()));

  MDB_val bv = {blob.size(), const_cast<char*>(blob.data())};
  res = mdb_cursor_put(cur_blob, &k, &bv, MDB_NOOVERWRITE);
  if (res == MDB_KEYEXIST)
    throw1(DB_ERROR("Attempting to add txpool tx blob that's already in the db"));
  if (res)
    throw1(DB_ERROR(with_lmdb("Error adding txpool tx blob to db transaction: ", res).c_str()));
}

void DeradizeraRADI::update_txpool_tx(const crypto::hash& txid, const txpool_tx_meta_t& meta)
{
  RECORDS_TRACE("update_txpool_tx");
  check_open();
  MDB_cursor* cur_meta = write_cursor(cursor_txpool_meta);
  (void)write_cursor(cursor_txpool_blob);

  crypto::hash key_hash = txid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v;
  int res = mdb_cursor_get(cur_meta, &k, &v, MDB_SET);
  if (res)
    throw1(DB_ERROR(with_lmdb("Error finding txpool tx meta to update: ", res).c_str()));
  if ((res = mdb_cursor_del(cur_meta, 0)))
    throw1(DB_ERROR(with_lmdb("Error adding removal of txpool tx metadata to db transaction: ", res).c_str()));
  v = MDB_val{sizeof(meta), const_cast<txpool_tx_meta_t*>(&meta)};
  if ((res = mdb_cursor_put(cur_meta, &k, &v, 0)))
    throw1(DB_ERROR(with_lmdb("Error adding txpool tx metadata to db transaction: ", res).c_str()));
}

void DeradizeraRADI::remove_txpool_tx(const crypto::hash& txid)
{
  RECORDS_TRACE("remove_txpool_tx");
  check_open();
  MDB_cursor* cur_meta = write_cursor(cursor_txpool_meta);
  MDB_cursor* cur_blob = write_cursor(cursor_txpool_blob);

  crypto::hash key_hash = txid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v;
  int res = mdb_cursor_get(cur_meta, &k, &v, MDB_SET);
  if (res == 0)
  {
    if ((res = mdb_cursor_del(cur_meta, 0)))
      throw1(DB_ERROR(with_lmdb("Error adding removal of txpool tx metadata to db transaction: ", res).c_str()));
  }
  else if (res != MDB_NOTFOUND)
    throw1(DB_ERROR(with_lmdb("Error finding txpool tx meta to remove: ", res).c_str()));

  res = mdb_cursor_get(cur_blob, &k, &v, MDB_SET);
  if (res == 0)
  {
    if ((res = mdb_cursor_del(cur_blob, 0)))
      throw1(DB_ERROR(with_lmdb("Error adding removal of txpool tx blob to db transaction: ", res).c_str()));
  }
  else if (res != MDB_NOTFOUND)
    throw1(DB_ERROR(with_lmdb("Error finding txpool tx blob to remove: ", res).c_str()));
}

std::uint64_t DeradizeraRADI::get_txpool_tx_count(relay_category category) const
{
  RECORDS_TRACE("get_txpool_tx_count");
  check_open();
  RECORDS_READ_TXN();
  if (category == relay_category::all)
  {
    MDB_stat st;
    if (int res = mdb_stat(rtxn, m_txpool_meta, &st))
      throw0(DB_ERROR(with_lmdb("Failed to query m_txpool_meta: ", res).c_str()));
    return st.ms_entries;
  }
  RECORDS_READ_CURSOR(cur_meta, cursor_txpool_meta);
  RECORDS_READ_CURSOR(cur_blob, cursor_txpool_blob);
  (void)cur_blob;
  std::uint64_t count = 0;
  MDB_val k, v;
  MDB_cursor_op op = MDB_FIRST;
  for (;;)
  {
    int res = mdb_cursor_get(cur_meta, &k, &v, op);
    op = MDB_NEXT;
    if (res == MDB_NOTFOUND)
      break;
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to enumerate txpool tx metadata: ", res).c_str()));
    if (in_category(v, category))
      ++count;
  }
  return count;
}

bool DeradizeraRADI::get_txpool_tx_meta(const crypto::hash& txid, txpool_tx_meta_t& meta) const
{
  RECORDS_TRACE("get_txpool_tx_meta");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_txpool_meta);
  crypto::hash key_hash = txid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    return false;
  if (res)
    throw1(DB_ERROR(with_lmdb("Error finding txpool tx meta: ", res).c_str()));
  meta = copy_meta(v);
  return true;
}

bool DeradizeraRADI::txpool_has_tx(const crypto::hash& txid, relay_category category) const
{
  RECORDS_TRACE("txpool_has_tx");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_txpool_meta);
  crypto::hash key_hash = txid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    return false;
  if (res)
    throw1(DB_ERROR(with_lmdb("Error finding txpool tx meta: ", res).c_str()));
  if (category == relay_category::all)
    return true;
  return in_category(v, category);
}

bool DeradizeraRADI::get_txpool_tx_blob(const crypto::hash& txid, blobdata& bd, relay_category category) const
{
  RECORDS_TRACE("get_txpool_tx_blob");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur_blob, cursor_txpool_blob);
  crypto::hash key_hash = txid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v;
  if (category != relay_category::all)
  {
    RECORDS_READ_CURSOR(cur_meta, cursor_txpool_meta);
    int res = mdb_cursor_get(cur_meta, &k, &v, MDB_SET);
    if (res == MDB_NOTFOUND)
      return false;
    if (res)
      throw1(DB_ERROR(with_lmdb("Error finding txpool tx meta: ", res).c_str()));
    if (!in_category(v, category))
      return false;
  }
  int res = mdb_cursor_get(cur_blob, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    return false;
  if (res)
    throw1(DB_ERROR(with_lmdb("Error finding txpool tx blob: ", res).c_str()));
  bd.assign(static_cast<const char*>(v.mv_data), v.mv_size);
  return true;
}

blobdata DeradizeraRADI::get_txpool_tx_blob(const crypto::hash& txid, relay_category category) const
{
  blobdata bd;
  if (!get_txpool_tx_blob(txid, bd, category))
    throw1(DB_ERROR("Tx not found in txpool: "));
  return bd;
}

bool DeradizeraRADI::for_all_txpool_txes(
    std::function<bool(const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*)> f, bool include_blob,
    relay_category category) const
{
  RECORDS_TRACE("for_all_txpool_txes");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur_meta, cursor_txpool_meta);
  RECORDS_READ_CURSOR(cur_blob, cursor_txpool_blob);
  MDB_val k, v;
  MDB_cursor_op op = MDB_FIRST;
  for (;;)
  {
    int res = mdb_cursor_get(cur_meta, &k, &v, op);
    op = MDB_NEXT;
    if (res == MDB_NOTFOUND)
      return true;
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to enumerate txpool tx metadata: ", res).c_str()));
    if (k.mv_size != sizeof(crypto::hash))
      throw0(DB_ERROR("Invalid txpool tx metadata key size"));
    crypto::hash txid;
    std::memcpy(&txid, k.mv_data, sizeof(txid));
    const txpool_tx_meta_t meta = copy_meta(v);
    if (!matches_category(meta.get_relay_method(), category))
      continue;
    blobdata_ref bd;
    if (include_blob)
    {
      MDB_val bk = k;
      MDB_val bv;
      res = mdb_cursor_get(cur_blob, &bk, &bv, MDB_SET);
      if (res == MDB_NOTFOUND)
        throw0(DB_ERROR("Failed to find txpool tx blob to match metadata"));
      if (res)
        throw0(DB_ERROR(with_lmdb("Failed to enumerate txpool tx blob: ", res).c_str()));
      bd = blobdata_ref(static_cast<const char*>(bv.mv_data), bv.mv_size);
    }
    if (!f(txid, meta, &bd))
      return false;
  }
}

} // namespace zazorededa
