// Output records (global ids to their transaction, amount indices to the output key)
// and the set of spent key images.
#include "blockchain_db/lmdb/db_lmdb_records.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/tx_checks.h"

namespace zazorededa {

using namespace lmdb_records;

namespace {
constexpr std::uint64_t no_ordinary_index = ~std::uint64_t(0);

output_data_t output_from_record(const MDB_val& v, std::uint64_t amount, bool with_commitment)
{
  output_data_t out{};
  if (v.mv_size < (amount == 0 ? sizeof(amount_output_record) : plain_amount_record_size))
    throw0(DB_ERROR("Stored record is shorter than its layout"));
  if (amount == 0)
  {
    std::memcpy(&out, static_cast<const char*>(v.mv_data) + 16, sizeof(out));
    return out;
  }
  std::memcpy(&out, static_cast<const char*>(v.mv_data) + 16, plain_amount_record_size - 16);
  if (with_commitment)
    out.commitment = rct::zero_commit_public(amount);
  return out;
}
} // namespace

// ---- outputs ----

std::uint64_t DeradizeraRADI::add_output(const crypto::hash& tx_hash, const tx_out& output, std::uint64_t local_index,
                                         std::uint64_t unlock_time, const rct::key* commitment)
{
  RECORDS_TRACE("add_output");
  check_open();
  const std::uint64_t h = height();
  const std::uint64_t global_index = num_outputs();
  MDB_cursor* cur_txs = write_cursor(cursor_output_txs);
  MDB_cursor* cur_amounts = write_cursor(cursor_output_amounts);

  crypto::public_key key;
  if (!get_output_public_key(output, key))
    throw0(DB_ERROR("Could not get an output public key from a tx output."));
  if (output.amount == 0 && !commitment)
    throw0(DB_ERROR("RCT output without commitment"));

  MDB_val zk = zerokval;
  output_tx_record ot{global_index, tx_hash, local_index};
  MDB_val otv = {sizeof(ot), &ot};
  int res = mdb_cursor_put(cur_txs, &zk, &otv, MDB_APPENDDUP);
  if (res)
    throw0(DB_ERROR(with_lmdb("Failed to add output tx hash to db transaction: ", res).c_str()));
  // The record just appended is the last one: the next output takes the following index.
  m_write_counts.output_count = global_index + 1;
  m_write_counts.output_count_known = true;

  std::uint64_t amount = output.amount;
  MDB_val amount_key = {sizeof(amount), &amount};
  MDB_val existing;
  std::uint64_t amount_index = 0;
  res = mdb_cursor_get(cur_amounts, &amount_key, &existing, MDB_SET);
  if (res == 0)
  {
    size_t count;
    if ((res = mdb_cursor_count(cur_amounts, &count)))
      throw0(DB_ERROR(with_lmdb("Failed to get number of outputs for amount: ", res).c_str()));
    amount_index = count;
  }
  else if (res != MDB_NOTFOUND)
    throw0(DB_ERROR(with_lmdb("Failed to get output amount in db transaction: ", res).c_str()));

  amount_output_record rec{};
  rec.amount_index = amount_index;
  rec.output_id = global_index;
  rec.data.pubkey = key;
  rec.data.unlock_time = unlock_time;
  rec.data.height = h;
  std::size_t size = plain_amount_record_size;
  if (amount == 0)
  {
    rec.data.commitment = *commitment;
    size = sizeof(rec);
  }
  MDB_val rv = {size, &rec};
  amount_key = {sizeof(amount), &amount};
  if ((res = mdb_cursor_put(cur_amounts, &amount_key, &rv, MDB_APPENDDUP)))
    throw0(DB_ERROR(with_lmdb("Failed to add output pubkey to db transaction: ", res).c_str()));
  return amount_index;
}

void DeradizeraRADI::remove_output(std::uint64_t amount, const std::uint64_t& out_index)
{
  RECORDS_TRACE("remove_output");
  check_open();
  MDB_cursor* cur_amounts = write_cursor(cursor_output_amounts);
  MDB_cursor* cur_txs = write_cursor(cursor_output_txs);
  m_write_counts.output_count_known = false;
  std::uint64_t key_amount = amount;
  std::uint64_t index = out_index;
  MDB_val k = {sizeof(key_amount), &key_amount};
  MDB_val v = {sizeof(index), &index};
  int res = mdb_cursor_get(cur_amounts, &k, &v, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
    throw1(OUTPUT_DNE("Attempting to get an output index by amount and amount index, but amount not found"));
  if (res)
    throw0(DB_ERROR(with_lmdb("DB error attempting to get an output", res).c_str()));
  std::uint64_t global_index = read_field<std::uint64_t>(v, 8);

  MDB_val zk = zerokval;
  MDB_val gv = {sizeof(global_index), &global_index};
  res = mdb_cursor_get(cur_txs, &zk, &gv, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
    throw0(DB_ERROR("Unexpected: global output index not found in m_output_txs"));
  if (res)
    throw1(DB_ERROR(with_lmdb("Error adding removal of output tx to db transaction", res).c_str()));
  if ((res = mdb_cursor_del(cur_txs, 0)))
    throw0(DB_ERROR(with_lmdb("Error deleting output index " + std::to_string(out_index) + ": ", res).c_str()));
  if ((res = mdb_cursor_del(cur_amounts, 0)))
    throw0(DB_ERROR(with_lmdb("Error deleting amount for output index " + std::to_string(out_index) + ": ", res).c_str()));
}

void DeradizeraRADI::remove_tx_outputs(std::uint64_t tx_id, const transaction& tx)
{
  RECORDS_TRACE("remove_tx_outputs");
  const std::vector<std::vector<std::uint64_t>> lists = get_tx_amount_output_indices(tx_id, 1);
  const std::vector<std::uint64_t> indices = lists.empty() ? std::vector<std::uint64_t>() : lists.front();
  if (indices.size() != tx.vout.size())
    throw0(DB_ERROR("Transaction output index count mismatch"));
  const bool miner_v2 = tx.version >= 2 && tx.vin.size() == 1 && std::holds_alternative<txin_gen>(tx.vin[0]);
  const bool all_under_zero = miner_v2 || tx.version == 3;
  for (std::size_t i = tx.vout.size(); i-- > 0;)
  {
    const tx_out& out = tx.vout[i];
    if (std::holds_alternative<txout_to_stake>(out.target))
    {
      if (indices[i] != no_ordinary_index)
        throw0(DB_ERROR("Stake anchor unexpectedly has an ordinary output index"));
      continue;
    }
    if (indices[i] == no_ordinary_index)
      throw0(DB_ERROR("Missing ordinary transaction output index"));
    remove_output(all_under_zero ? 0 : out.amount, indices[i]);
  }
}

std::vector<std::vector<std::uint64_t>> DeradizeraRADI::get_tx_amount_output_indices(std::uint64_t tx_id,
                                                                                     std::size_t n_txes) const
{
  RECORDS_TRACE("get_tx_amount_output_indices");
  check_open();
  std::vector<std::vector<std::uint64_t>> out;
  if (n_txes == 0)
    return out;
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_tx_outputs);
  out.reserve(n_txes);
  std::uint64_t key_id = tx_id;
  MDB_val k = {sizeof(key_id), &key_id};
  MDB_val v;
  for (std::size_t n = 0; n < n_txes; ++n)
  {
    int res = mdb_cursor_get(cur, &k, &v, n == 0 ? MDB_SET : MDB_NEXT);
    if (res == MDB_NOTFOUND)
    {
      LOG_WARNING_CAT(RECORDS_CAT, "WARNING: Unexpected: tx has no amount indices stored in tx_outputs, but it should "
                                   "have an empty entry even if it's a tx without outputs");
      // An empty list keeps the answer aligned with the ids asked for.
      out.emplace_back();
      continue;
    }
    if (res)
      throw0(DB_ERROR(with_lmdb("DB error attempting to get data for tx_outputs[tx_index]", res).c_str()));
    std::vector<std::uint64_t> list(v.mv_size / sizeof(std::uint64_t));
    if (!list.empty())
      std::memcpy(list.data(), v.mv_data, list.size() * sizeof(std::uint64_t));
    out.push_back(std::move(list));
  }
  return out;
}

output_data_t DeradizeraRADI::get_output_key(const std::uint64_t& amount, const std::uint64_t& index,
                                             bool include_commitment) const
{
  RECORDS_TRACE("get_output_key");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);
  std::uint64_t key_amount = amount;
  std::uint64_t key_index = index;
  MDB_val k = {sizeof(key_amount), &key_amount};
  MDB_val v = {sizeof(key_index), &key_index};
  int res = mdb_cursor_get(cur, &k, &v, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
    throw1(OUTPUT_DNE(("Attempting to get output pubkey by index, but key does not exist: amount " +
                       std::to_string(amount) + ", index " + std::to_string(index))
                          .c_str()));
  if (res)
    throw0(DB_ERROR("Error attempting to retrieve an output pubkey from the db"));
  return output_from_record(v, amount, include_commitment);
}

void DeradizeraRADI::get_output_key(const orvik::span<const std::uint64_t>& amounts,
                                    const std::vector<std::uint64_t>& offsets, std::vector<output_data_t>& outputs,
                                    bool allow_partial) const
{
  if (amounts.size() != 1 && amounts.size() != offsets.size())
    throw0(DB_ERROR("Invalid sizes of amounts and offsets"));
  RECORDS_TRACE("get_output_key");
  check_open();
  const std::uint64_t start = steady_ms_now();
  outputs.clear();
  outputs.reserve(offsets.size());
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);
  for (std::size_t i = 0; i < offsets.size(); ++i)
  {
    std::uint64_t amount = amounts.size() == 1 ? amounts[0] : amounts[i];
    std::uint64_t index = offsets[i];
    MDB_val k = {sizeof(amount), &amount};
    MDB_val v = {sizeof(index), &index};
    int res = mdb_cursor_get(cur, &k, &v, MDB_GET_BOTH);
    if (res == MDB_NOTFOUND)
    {
      if (allow_partial)
      {
        LOG_DEBUG_CAT(RECORDS_CAT, "Partial result: " << outputs.size() << "/" << offsets.size());
        break;
      }
      throw1(OUTPUT_DNE(("Attempting to get output pubkey by global index (amount " + std::to_string(amount) +
                         ", index " + std::to_string(offsets[i]) + ", count " +
                         std::to_string(get_num_outputs(amount)) + "), but key does not exist (current height " +
                         std::to_string(height()) + ")")
                            .c_str()));
    }
    if (res)
      throw0(DB_ERROR(with_lmdb("Error attempting to retrieve an output pubkey from the db", res).c_str()));
    outputs.push_back(output_from_record(v, amount, true));
  }
  LOG_TRACE_CAT(RECORDS_CAT, "db3: " << (steady_ms_now() - start));
}

void DeradizeraRADI::get_output_tx_and_index(const std::uint64_t& amount, const std::vector<std::uint64_t>& offsets,
                                             std::vector<tx_out_index>& indices) const
{
  RECORDS_TRACE("get_output_tx_and_index");
  check_open();
  indices.clear();
  std::vector<std::uint64_t> global;
  global.reserve(offsets.size());
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);
  for (std::uint64_t offset : offsets)
  {
    std::uint64_t key_amount = amount;
    MDB_val k = {sizeof(key_amount), &key_amount};
    MDB_val v = {sizeof(offset), &offset};
    int res = mdb_cursor_get(cur, &k, &v, MDB_GET_BOTH);
    if (res == MDB_NOTFOUND)
      throw1(OUTPUT_DNE("Attempting to get output by index, but key does not exist"));
    if (res)
      throw0(DB_ERROR(with_lmdb("Error attempting to retrieve an output from the db", res).c_str()));
    global.push_back(read_field<std::uint64_t>(v, 8));
  }
  if (!global.empty())
  {
    const std::uint64_t start = steady_ms_now();
    get_output_tx_and_index_from_global(global, indices);
    LOG_TRACE_CAT(RECORDS_CAT, "db3: " << (steady_ms_now() - start));
  }
}

tx_out_index DeradizeraRADI::get_output_tx_and_index(const std::uint64_t& amount, const std::uint64_t& index) const
{
  RECORDS_TRACE("get_output_tx_and_index");
  std::vector<tx_out_index> indices;
  get_output_tx_and_index(amount, std::vector<std::uint64_t>{index}, indices);
  if (indices.empty())
    throw1(OUTPUT_DNE("Attempting to get an output index by amount and amount index, but amount not found"));
  return indices.front();
}

void DeradizeraRADI::get_output_tx_and_index_from_global(const std::vector<std::uint64_t>& global_indices,
                                                         std::vector<tx_out_index>& tx_out_indices) const
{
  RECORDS_TRACE("get_output_tx_and_index_from_global");
  check_open();
  tx_out_indices.clear();
  tx_out_indices.reserve(global_indices.size());
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_txs);
  for (std::uint64_t id : global_indices)
  {
    MDB_val zk = zerokval;
    MDB_val v = {sizeof(id), &id};
    int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
    if (res == MDB_NOTFOUND)
      throw1(OUTPUT_DNE("output with given index not in db"));
    if (res)
      throw0(DB_ERROR("DB error attempting to fetch output tx hash"));
    tx_out_indices.emplace_back(read_field<crypto::hash>(v, 8), read_field<std::uint64_t>(v, 40));
  }
}

tx_out_index DeradizeraRADI::get_output_tx_and_index_from_global(const std::uint64_t& index) const
{
  RECORDS_TRACE("get_output_tx_and_index_from_global");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_txs);
  std::uint64_t id = index;
  MDB_val zk = zerokval;
  MDB_val v = {sizeof(id), &id};
  int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
    throw1(OUTPUT_DNE("output with given index not in db"));
  if (res)
    throw0(DB_ERROR("DB error attempting to fetch output tx hash"));
  return tx_out_index(read_field<crypto::hash>(v, 8), read_field<std::uint64_t>(v, 40));
}

std::uint64_t DeradizeraRADI::get_num_outputs(const std::uint64_t& amount) const
{
  RECORDS_TRACE("get_num_outputs");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);
  std::uint64_t key_amount = amount;
  MDB_val k = {sizeof(key_amount), &key_amount};
  MDB_val v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    return 0;
  size_t count = 0;
  if (res == 0)
    res = mdb_cursor_count(cur, &count);
  if (res)
    throw0(DB_ERROR("DB error attempting to get number of outputs of an amount"));
  return count;
}

std::uint64_t DeradizeraRADI::num_outputs() const
{
  RECORDS_TRACE("num_outputs");
  check_open();
  write_txn_counts* counts = own_write_counts();
  if (counts && counts->output_count_known)
    return counts->output_count;
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_txs);
  MDB_val k, v;
  int res = mdb_cursor_get(cur, &k, &v, MDB_LAST);
  std::uint64_t count = 0;
  if (res == 0)
    count = read_field<std::uint64_t>(v, 0) + 1;
  else if (res != MDB_NOTFOUND)
    throw0(DB_ERROR(with_lmdb("Failed to query m_output_txs: ", res).c_str()));
  if (counts)
  {
    counts->output_count = count;
    counts->output_count_known = true;
  }
  return count;
}

bool DeradizeraRADI::for_all_outputs(std::function<bool(std::uint64_t, const crypto::hash&, std::uint64_t, std::size_t)> f) const
{
  RECORDS_TRACE("for_all_outputs");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);
  MDB_val k, v;
  MDB_cursor_op op = MDB_FIRST;
  while (true)
  {
    int res = mdb_cursor_get(cur, &k, &v, op);
    op = MDB_NEXT;
    if (res == MDB_NOTFOUND)
      return true;
    if (res)
      throw0(DB_ERROR("Failed to enumerate outputs"));
    const std::uint64_t amount = read_field<std::uint64_t>(k, 0);
    const std::uint64_t id = read_field<std::uint64_t>(v, 8);
    const std::uint64_t h = read_field<std::uint64_t>(v, 56);
    const tx_out_index toi = get_output_tx_and_index_from_global(id);
    if (!f(amount, toi.first, h, toi.second))
      return false;
  }
}

bool DeradizeraRADI::for_all_outputs(std::uint64_t amount, const std::function<bool(std::uint64_t height)>& f) const
{
  RECORDS_TRACE("for_all_outputs");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_output_amounts);
  std::uint64_t key_amount = amount;
  MDB_val k = {sizeof(key_amount), &key_amount};
  MDB_val v;
  MDB_cursor_op op = MDB_SET;
  while (true)
  {
    int res = mdb_cursor_get(cur, &k, &v, op);
    op = MDB_NEXT_DUP;
    if (res == MDB_NOTFOUND)
      return true;
    if (res)
      throw0(DB_ERROR("Failed to enumerate outputs"));
    if (read_field<std::uint64_t>(k, 0) != amount)
    {
      LOG_ERROR_CAT(RECORDS_CAT, "Amount is not the expected amount");
      return false;
    }
    if (!f(read_field<std::uint64_t>(v, 56)))
      return false;
  }
}

void DeradizeraRADI::prune_outputs(std::uint64_t amount)
{
  RECORDS_TRACE("prune_outputs");
  check_open();
  MDB_cursor* cur_amounts = write_cursor(cursor_output_amounts);
  MDB_cursor* cur_txs = write_cursor(cursor_output_txs);
  m_write_counts.output_count_known = false;
  LOG_INFO_CAT(RECORDS_CAT, "Pruning outputs for amount " << amount);
  std::uint64_t key_amount = amount;
  MDB_val k = {sizeof(key_amount), &key_amount};
  MDB_val v;
  int res = mdb_cursor_get(cur_amounts, &k, &v, MDB_SET);
  if (res == MDB_NOTFOUND)
    return;
  if (res)
    throw0(DB_ERROR(with_lmdb("Error looking up outputs: ", res).c_str()));
  size_t count = 0;
  if ((res = mdb_cursor_count(cur_amounts, &count)))
    throw0(DB_ERROR(with_lmdb("Error counting outputs: ", res).c_str()));
  LOG_INFO_CAT(RECORDS_CAT, count << " outputs found");
  std::vector<std::uint64_t> ids;
  ids.reserve(count);
  while (true)
  {
    const std::uint64_t id = read_field<std::uint64_t>(v, 8);
    ids.push_back(id);
    LOG_DEBUG_CAT(RECORDS_CAT, "output id " << id);
    res = mdb_cursor_get(cur_amounts, &k, &v, MDB_NEXT_DUP);
    if (res == MDB_NOTFOUND)
      break;
    if (res)
      throw0(DB_ERROR(with_lmdb("Error counting outputs: ", res).c_str()));
  }
  if (ids.size() != count)
    throw0(DB_ERROR("Unexpected number of outputs"));
  if ((res = mdb_cursor_del(cur_amounts, MDB_NODUPDATA)))
    throw0(DB_ERROR(with_lmdb("Error deleting outputs: ", res).c_str()));
  for (std::uint64_t id : ids)
  {
    MDB_val zk = zerokval;
    MDB_val iv = {sizeof(id), &id};
    if ((res = mdb_cursor_get(cur_txs, &zk, &iv, MDB_GET_BOTH)))
      throw0(DB_ERROR(with_lmdb("Error looking up output: ", res).c_str()));
    if ((res = mdb_cursor_del(cur_txs, 0)))
      throw0(DB_ERROR(with_lmdb("Error deleting output: ", res).c_str()));
  }
}

// ---- key images ----

bool DeradizeraRADI::has_key_image(const crypto::key_image& img) const
{
  RECORDS_TRACE("has_key_image");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_spent_keys);
  MDB_val zk = zerokval;
  crypto::key_image key = img;
  MDB_val v = {sizeof(key), &key};
  int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
  if (res == 0)
    return true;
  if (res == MDB_NOTFOUND)
    return false;
  // "Not spent" on a read error would let a double spend through.
  throw0(DB_ERROR(with_lmdb("Error looking up spent key image: ", res).c_str()));
}

void DeradizeraRADI::add_spent_key(const crypto::key_image& k_image)
{
  RECORDS_TRACE("add_spent_key");
  check_open();
  MDB_cursor* cur = write_cursor(cursor_spent_keys);
  MDB_val zk = zerokval;
  crypto::key_image key = k_image;
  MDB_val v = {sizeof(key), &key};
  int res = mdb_cursor_put(cur, &zk, &v, MDB_NODUPDATA);
  if (res == MDB_KEYEXIST)
    throw1(KEY_IMAGE_EXISTS("Attempting to add spent key image that's already in the db"));
  if (res)
    throw1(DB_ERROR(with_lmdb("Error adding spent key image to db transaction: ", res).c_str()));
}

void DeradizeraRADI::remove_spent_key(const crypto::key_image& k_image)
{
  RECORDS_TRACE("remove_spent_key");
  check_open();
  MDB_cursor* cur = write_cursor(cursor_spent_keys);
  MDB_val zk = zerokval;
  crypto::key_image key = k_image;
  MDB_val v = {sizeof(key), &key};
  int res = mdb_cursor_get(cur, &zk, &v, MDB_GET_BOTH);
  if (res == MDB_NOTFOUND)
    return;
  if (res)
    throw1(DB_ERROR(with_lmdb("Error finding spent key to remove", res).c_str()));
  if ((res = mdb_cursor_del(cur, 0)))
    throw1(DB_ERROR(with_lmdb("Error adding removal of key image to db transaction", res).c_str()));
}

bool DeradizeraRADI::for_all_key_images(std::function<bool(const crypto::key_image&)> f) const
{
  RECORDS_TRACE("for_all_key_images");
  check_open();
  RECORDS_READ_TXN();
  RECORDS_READ_CURSOR(cur, cursor_spent_keys);
  MDB_val k, v;
  MDB_cursor_op op = MDB_FIRST;
  while (true)
  {
    int res = mdb_cursor_get(cur, &k, &v, op);
    op = MDB_NEXT;
    if (res == MDB_NOTFOUND)
      return true;
    if (res)
      throw0(DB_ERROR("Failed to enumerate key images"));
    if (!f(read_field<crypto::key_image>(v, 0)))
      return false;
  }
}

} // namespace zazorededa
