// Alternative blocks: a 40-byte header under the block hash, then either the block blob
// or the offline test payload (marker, version, length-framed block and transaction blobs).
#include "blockchain_db/lmdb/db_lmdb_records.h"

namespace zazorededa {

using namespace lmdb_records;

namespace {

const char offline_payload_marker[8] = {0, 'T', 'V', 'R', 'L', 'A', 'L', 'T'};
constexpr unsigned char offline_payload_version = 1;

bool is_offline_payload(blobdata_ref payload)
{
  return payload.size() > 8 && std::memcmp(payload.data(), offline_payload_marker, 8) == 0 &&
         static_cast<unsigned char>(payload[8]) == offline_payload_version;
}

[[noreturn]] void bad_payload() { throw DB_ERROR("Invalid offline TVRL alternative block payload"); }

} // namespace

blobdata_ref read_tvrl_test_alt_field(blobdata_ref& rest)
{
  std::uint64_t length = 0;
  std::size_t used = 0;
  for (;;)
  {
    if (used >= rest.size())
      bad_payload();
    const unsigned char byte = static_cast<unsigned char>(rest[used]);
    if (used > 0 && byte == 0)
      bad_payload();
    // The tenth byte may only carry the 64th bit, and nothing may follow it.
    if (used == 9 && byte > 1)
      bad_payload();
    length |= std::uint64_t(byte & 0x7f) << (7 * used);
    ++used;
    if (!(byte & 0x80))
      break;
  }
  if (length == 0 || length > rest.size() - used)
    bad_payload();
  blobdata_ref field = rest.substr(used, std::size_t(length));
  rest.remove_prefix(used + std::size_t(length));
  return field;
}

void DeradizeraRADI::add_alt_block(const crypto::hash& blkid, const alt_block_data_t& data, const blobdata_ref& blob)
{
  RECORDS_TRACE("add_alt_block");
  check_open();
  MDB_cursor* cur = write_cursor(cursor_alt_blocks);
  std::string value(sizeof(data) + blob.size(), '\0');
  std::memcpy(&value[0], &data, sizeof(data));
  if (!blob.empty())
    std::memcpy(&value[sizeof(data)], blob.data(), blob.size());
  crypto::hash key_hash = blkid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v = {value.size(), &value[0]};
  int res = mdb_cursor_put(cur, &k, &v, MDB_NOOVERWRITE);
  if (res == MDB_KEYEXIST)
    throw1(DB_ERROR("Attempting to add alternate block that's already in the db"));
  if (res)
    throw1(DB_ERROR(with_lmdb("Error adding alternate block to db transaction: ", res).c_str()));
}

std::uint64_t DeradizeraRADI::get_alt_block_count()
{
  LOG_TRACE_CAT(RECORDS_CAT, "DeradizeraRADI:: " << "get_alt_block_count");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_alt_blocks);
  (void)cur;
  MDB_stat st;
  int res = mdb_stat(rtxn, m_alt_blocks, &st);
  if (res == MDB_NOTFOUND)
    return 0;
  if (res)
    throw0(DB_ERROR(with_lmdb("Failed to query m_alt_blocks: ", res).c_str()));
  return st.ms_entries;
}

bool DeradizeraRADI::get_alt_block_record(const crypto::hash& blkid, alt_block_data_t* data, blobdata* blob,
                                          std::vector<blobdata>* txs) const
{
  RECORDS_TRACE("get_alt_block_record");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_alt_blocks);
  crypto::hash key_hash = blkid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    return false;
  if (res)
    throw0(DB_ERROR(with_lmdb("Error attempting to retrieve alternate block " + orvik::to_hex::bytes_of(blkid) + " from the db: ", res).c_str()));
  if (v.mv_size < sizeof(alt_block_data_t))
    throw0(DB_ERROR("Record size is less than expected"));
  if (data)
    std::memcpy(data, v.mv_data, sizeof(alt_block_data_t));
  if (!blob && !txs)
    return true;
  blobdata_ref payload(static_cast<const char*>(v.mv_data) + sizeof(alt_block_data_t),
                       v.mv_size - sizeof(alt_block_data_t));
  if (is_offline_payload(payload))
  {
    blobdata_ref rest = payload.substr(9);
    blobdata_ref block_blob = read_tvrl_test_alt_field(rest);
    if (blob)
      blob->assign(block_blob.data(), block_blob.size());
    if (txs)
      while (!rest.empty())
      {
        blobdata_ref field = read_tvrl_test_alt_field(rest);
        txs->emplace_back(field.data(), field.size());
      }
    return true;
  }
  if (blob)
    blob->assign(payload.data(), payload.size());
  return txs == nullptr;
}

bool DeradizeraRADI::get_alt_block(const crypto::hash& blkid, alt_block_data_t* data, blobdata* blob)
{
  return get_alt_block_record(blkid, data, blob, nullptr);
}

bool DeradizeraRADI::for_all_alt_blocks(
    std::function<bool(const crypto::hash&, const alt_block_data_t&, const blobdata_ref*)> f, bool include_blob) const
{
  RECORDS_TRACE("for_all_alt_blocks");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_alt_blocks);
  MDB_val k, v;
  MDB_cursor_op op = MDB_FIRST;
  for (;;)
  {
    int res = mdb_cursor_get(cur, &k, &v, op);
    op = MDB_NEXT;
    if (res == MDB_NOTFOUND)
      return true;
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to enumerate alt blocks: ", res).c_str()));
    if (k.mv_size != sizeof(crypto::hash) || v.mv_size < sizeof(alt_block_data_t))
      throw0(DB_ERROR("Invalid alt_blocks key or record size"));
    crypto::hash blkid;
    std::memcpy(&blkid, k.mv_data, sizeof(blkid));
    alt_block_data_t data;
    std::memcpy(&data, v.mv_data, sizeof(data));
    blobdata_ref blob;
    if (include_blob)
    {
      blob = blobdata_ref(static_cast<const char*>(v.mv_data) + sizeof(alt_block_data_t),
                          v.mv_size - sizeof(alt_block_data_t));
      if (is_offline_payload(blob))
      {
        blobdata_ref rest = blob.substr(9);
        blob = read_tvrl_test_alt_field(rest);
      }
    }
    if (!f(blkid, data, &blob))
      return false;
  }
}

void DeradizeraRADI::remove_alt_block(const crypto::hash& blkid)
{
  RECORDS_TRACE("remove_alt_block");
  check_open();
  MDB_cursor* cur = write_cursor(cursor_alt_blocks);
  crypto::hash key_hash = blkid;
  MDB_val k = {sizeof(key_hash), &key_hash};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res)
    throw0(DB_ERROR(with_lmdb("Error locating alternate block " + orvik::to_hex::bytes_of(blkid) + " in the db: ", res).c_str()));
  if ((res = mdb_cursor_del(cur, 0)))
    throw0(DB_ERROR(with_lmdb("Error deleting alternate block " + orvik::to_hex::bytes_of(blkid) + " from the db: ", res).c_str()));
}

void DeradizeraRADI::drop_alt_blocks()
{
  RECORDS_TRACE("drop_alt_blocks");
  check_open();
  mdb_txn_safe own_txn;
  MDB_txn* txn;
  const bool in_batch = m_batch_running && m_write_txn && m_write_txn->m_txn;
  if (in_batch)
  {
    check_batch_owned();
    own_txn.uncheck();
    txn = m_write_txn->m_txn;
  }
  else
  {
    int res = mdb_txn_begin(m_environment, nullptr, 0, own_txn);
    if (res == MDB_MAP_RESIZED)
    {
      lmdb_resized(m_environment, 1);
      res = mdb_txn_begin(m_environment, nullptr, 0, own_txn);
    }
    if (res)
      throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db in drop_alt_blocks: ", res).c_str()));
    txn = own_txn;
  }
  if (int res = mdb_drop(txn, m_alt_blocks, 0))
    throw1(DB_ERROR(with_lmdb("Error dropping alternative blocks: ", res).c_str()));
  if (!in_batch)
    own_txn.commit();
}

} // namespace zazorededa
