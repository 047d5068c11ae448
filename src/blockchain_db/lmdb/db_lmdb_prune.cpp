// Dropping the prunable transaction data that a node's stripe does not keep, revisiting
// transactions that left the tip window, and checking stored data against the seed.
#include <sstream>

#include "blockchain_db/lmdb/db_lmdb_records.h"
#include "common/pruning.h"
#include "orvik/string_tools.h"

namespace zazorededa {

using namespace lmdb_records;

namespace {

constexpr std::uint64_t prune_tip_blocks = 5500;
constexpr std::uint64_t deletions_per_commit = 4096;
constexpr std::uint32_t prune_log_stripes = 3;
constexpr std::uint32_t largest_stripe = 8;

char pruning_seed_key[] = "pruning_seed";

std::string heights(std::uint64_t h, std::uint64_t chain_height)
{
  return std::to_string(h) + "/" + std::to_string(chain_height);
}

std::uint64_t used_pages(const MDB_stat& st) { return st.ms_branch_pages + st.ms_leaf_pages + st.ms_overflow_pages; }

struct prune_cursors
{
  MDB_cursor* pruned = nullptr;
  MDB_cursor* prunable = nullptr;
  MDB_cursor* tip = nullptr;
  MDB_cursor* indices = nullptr;
  void close()
  {
    for (MDB_cursor** c : {&pruned, &prunable, &tip, &indices})
      if (*c)
      {
        mdb_cursor_close(*c);
        *c = nullptr;
      }
  }
  ~prune_cursors() { close(); }
};

void open_prune_cursor(MDB_txn* txn, MDB_dbi dbi, MDB_cursor*& c, const char* message)
{
  if (int res = mdb_cursor_open(txn, dbi, &c))
  {
    c = nullptr;
    throw0(DB_ERROR(with_lmdb(message, res).c_str()));
  }
}

} // namespace

bool DeradizeraRADI::prune_worker(int mode, std::uint32_t pruning_seed)
{
  RECORDS_TRACE("prune_worker");
  const std::uint32_t log_stripes_arg = (pruning_seed >> 7) & 7;
  if (log_stripes_arg != 0 && log_stripes_arg != prune_log_stripes)
    throw0(DB_ERROR("Pruning seed not in range"));
  if (pruning_seed != 0)
    pruning_seed = (pruning_seed & 0x7f) + 1;
  if (pruning_seed > largest_stripe)
    throw0(DB_ERROR("Pruning seed not in range"));
  check_open();

  const bool prune_mode = mode == prune_mode_prune;
  const bool check_mode = mode == prune_mode_check;
  const std::uint64_t t_start = steady_ms_now();

  mdb_txn_safe txn;
  if (int res = mdb_txn_begin(m_environment, nullptr, 0, txn))
    throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db: ", res).c_str()));

  MDB_stat st;
  if (int res = mdb_stat(txn, m_txs_prunable, &st))
    throw0(DB_ERROR(with_lmdb("Failed to query m_txs_prunable: ", res).c_str()));
  const std::uint64_t pages0 = used_pages(st);
  const std::uint64_t page_size = st.ms_psize;

  MDB_val seed_key = {sizeof(pruning_seed_key), pruning_seed_key};
  MDB_val seed_val;
  bool full_walk = true;
  std::uint32_t seed = 0;
  int res = mdb_get(txn, m_properties, &seed_key, &seed_val);
  if (res == MDB_NOTFOUND)
  {
    if (!prune_mode)
    {
      txn.abort();
      LOG_DEBUG_CAT(RECORDS_CAT, "Pruning not enabled, nothing to do");
      return true;
    }
    const std::uint32_t stripe = pruning_seed ? pruning_seed : tools::get_random_stripe();
    seed = tools::make_pruning_seed(stripe, prune_log_stripes);
    seed_val = MDB_val{sizeof(seed), &seed};
    if (mdb_put(txn, m_properties, &seed_key, &seed_val, 0))
      throw0(DB_ERROR("Failed to save pruning seed"));
  }
  else if (res)
    throw0(DB_ERROR(with_lmdb("Failed to retrieve or create pruning seed: ", res).c_str()));
  else
  {
    if (seed_val.mv_size != sizeof(std::uint32_t))
      throw0(DB_ERROR("Failed to retrieve or create pruning seed: unexpected value size"));
    const std::uint32_t stored = read_field<std::uint32_t>(seed_val, 0);
    const std::uint32_t stored_stripe = stored ? (stored & 0x7f) + 1 : 0;
    const std::uint32_t stored_log_stripes = (stored >> 7) & 7;
    if (pruning_seed == 0)
      pruning_seed = stored_stripe;
    if (stored_stripe != pruning_seed)
      throw0(DB_ERROR("Blockchain already pruned with different seed"));
    if (stored_log_stripes != prune_log_stripes)
      throw0(DB_ERROR("Blockchain already pruned with different base"));
    seed = tools::make_pruning_seed(pruning_seed, prune_log_stripes);
    full_walk = mode != prune_mode_update;
  }

  LOG_INFO_CAT(RECORDS_CAT, (check_mode ? "Checking blockchain pruning..." : "Pruning blockchain..."));

  prune_cursors c;
  auto open_cursors = [&]() {
    open_prune_cursor(txn, m_txs_pruned, c.pruned, "Failed to open a cursor for txs_pruned: ");
    open_prune_cursor(txn, m_txs_prunable, c.prunable, "Failed to open a cursor for txs_prunable: ");
    open_prune_cursor(txn, m_txs_prunable_tip, c.tip, "Failed to open a cursor for txs_prunable_tip: ");
  };
  open_cursors();
  const std::uint64_t chain_height = height();

  std::uint64_t n_total = 0, n_prunable = 0, n_pruned = 0, bytes_pruned = 0, since_commit = 0;
  std::uint64_t mismatches = 0;

  auto checkpoint = [&]() {
    LOG_DEBUG_CAT(RECORDS_CAT, "Committing txn at checkpoint...");
    c.close();
    txn.commit();
    if (int r = mdb_txn_begin(m_environment, nullptr, 0, txn))
      throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db: ", r).c_str()));
    open_cursors();
    since_commit = 0;
  };

  // Deletes the prunable record the prunable cursor stands on.
  auto delete_prunable = [&](std::uint64_t h, const MDB_val& k, const MDB_val& v) {
    LOG_DEBUG_CAT(RECORDS_CAT, "Pruning at height " << heights(h, chain_height));
    ++n_pruned;
    bytes_pruned += k.mv_size + v.mv_size;
    if (int r = mdb_cursor_del(c.prunable, 0))
      throw0(DB_ERROR(with_lmdb("Failed to delete transaction prunable data: ", r).c_str()));
    ++since_commit;
  };

  if (!full_walk)
  {
    MDB_cursor_op op = MDB_FIRST;
    for (;;)
    {
      MDB_val k, v;
      int r = mdb_cursor_get(c.tip, &k, &v, op);
      op = MDB_NEXT;
      if (r == MDB_NOTFOUND)
        break;
      if (r)
        throw0(DB_ERROR(with_lmdb("Failed to enumerate transactions: ", r).c_str()));
      const std::uint64_t h = read_field<std::uint64_t>(v, 0);
      if (h + prune_tip_blocks >= chain_height)
        continue;
      ++n_total;
      std::uint64_t tx_id = read_field<std::uint64_t>(k, 0);
      MDB_val id_key = {sizeof(tx_id), &tx_id};
      if (!tools::has_unpruned_block(h, chain_height, seed) && !is_v1_tx(c.pruned, &id_key))
      {
        ++n_prunable;
        MDB_val pk = id_key, pv;
        r = mdb_cursor_get(c.prunable, &pk, &pv, MDB_SET);
        if (r == 0)
          delete_prunable(h, pk, pv);
        else if (r == MDB_NOTFOUND)
          LOG_DEBUG_CAT(RECORDS_CAT, "Already pruned at height " << heights(h, chain_height));
        else
          throw0(DB_ERROR(with_lmdb("Failed to find transaction prunable data: ", r).c_str()));
      }
      if ((r = mdb_cursor_del(c.tip, 0)))
        throw0(DB_ERROR(with_lmdb("Failed to delete transaction tip data: ", r).c_str()));
      if (since_commit >= deletions_per_commit)
      {
        checkpoint();
        op = MDB_FIRST;
      }
    }
  }
  else
  {
    open_prune_cursor(txn, m_tx_indices, c.indices, "Failed to open a cursor for tx_indices: ");
    MDB_cursor_op op = MDB_FIRST;
    for (;;)
    {
      MDB_val k, v;
      int r = mdb_cursor_get(c.indices, &k, &v, op);
      op = MDB_NEXT;
      if (r == MDB_NOTFOUND)
        break;
      if (r)
        throw0(DB_ERROR(with_lmdb("Failed to enumerate transactions: ", r).c_str()));
      if (v.mv_size < sizeof(tx_index_record))
        throw0(DB_ERROR("Invalid tx_indices record size"));
      ++n_total;
      tx_index_record ti;
      std::memcpy(&ti, v.mv_data, sizeof(ti));
      const std::uint64_t h = ti.data.block_id;
      std::uint64_t tx_id = ti.data.tx_id;
      MDB_val id_key = {sizeof(tx_id), &tx_id};

      if (h + prune_tip_blocks >= chain_height)
      {
        MDB_val tk = id_key, tv = {sizeof(std::uint64_t), const_cast<std::uint64_t*>(&ti.data.block_id)};
        if (check_mode)
        {
          r = mdb_cursor_get(c.tip, &tk, &tv, MDB_SET);
          if (r == MDB_NOTFOUND)
          {
            ++mismatches;
            LOG_ERROR_CAT(RECORDS_CAT, "Transaction not found in prunable tip table for height "
                                           << heights(h, chain_height) << ", seed " << orvik::string_tools::to_string_hex(seed));
          }
        }
        else
          r = mdb_cursor_put(c.tip, &tk, &tv, 0);
        if (r && r != MDB_NOTFOUND)
          throw0(DB_ERROR(with_lmdb("Error looking for transaction prunable data: ", r).c_str()));
      }

      MDB_val pk = id_key, pv;
      if (tools::has_unpruned_block(h, chain_height, seed) || is_v1_tx(c.pruned, &id_key))
      {
        if (check_mode)
        {
          r = mdb_cursor_get(c.prunable, &pk, &pv, MDB_SET);
          if (r == MDB_NOTFOUND)
          {
            ++mismatches;
            LOG_ERROR_CAT(RECORDS_CAT, "Prunable data not found for unpruned height "
                                           << heights(h, chain_height) << ", seed " << orvik::string_tools::to_string_hex(seed));
          }
          else if (r)
            throw0(DB_ERROR(with_lmdb("Error looking for transaction prunable data: ", r).c_str()));
        }
      }
      else
      {
        r = mdb_cursor_get(c.prunable, &pk, &pv, MDB_SET);
        if (r && r != MDB_NOTFOUND)
          throw0(DB_ERROR(with_lmdb("Error looking for transaction prunable data: ", r).c_str()));
        if (check_mode)
        {
          if (r == 0)
          {
            ++mismatches;
            LOG_ERROR_CAT(RECORDS_CAT, "Prunable data found for pruned height "
                                           << heights(h, chain_height) << ", seed " << orvik::string_tools::to_string_hex(seed));
          }
        }
        else
        {
          ++n_prunable;
          if (r == 0)
            delete_prunable(h, pk, pv);
          else
            LOG_DEBUG_CAT(RECORDS_CAT, "Already pruned at height " << heights(h, chain_height));
        }
      }

      if (!check_mode && since_commit >= deletions_per_commit)
      {
        checkpoint();
        open_prune_cursor(txn, m_tx_indices, c.indices, "Failed to open a cursor for tx_indices: ");
        MDB_val zk = zerokval;
        MDB_val back = {sizeof(ti), &ti};
        if ((r = mdb_cursor_get(c.indices, &zk, &back, MDB_GET_BOTH)))
          throw0(DB_ERROR(with_lmdb("Failed to restore cursor for tx_indices: ", r).c_str()));
      }
    }
  }

  if ((res = mdb_stat(txn, m_txs_prunable, &st)))
    throw0(DB_ERROR(with_lmdb("Failed to query m_txs_prunable: ", res).c_str()));
  const std::int64_t pages_freed = std::int64_t(pages0) - std::int64_t(used_pages(st));
  c.close();
  txn.commit();
  const std::uint64_t t_end = steady_ms_now();
  LOG_INFO_CAT(RECORDS_CAT, (check_mode ? "Checked" : "Pruned")
                                << " blockchain in " << t_end - t_start << " ms: " << (bytes_pruned / 1048576.0f)
                                << " MB (" << (float(pages_freed * std::int64_t(page_size)) / 1048576.0f) << " MB) pruned in "
                                << n_pruned << " records (" << pages_freed << "/" << pages0 << " " << page_size
                                << " byte pages), " << n_prunable << "/" << n_total << " pruned records");
  // A check that found stored data disagreeing with the seed is no success.
  return mismatches == 0;
}

bool DeradizeraRADI::prune_blockchain(std::uint32_t pruning_seed) { return prune_worker(prune_mode_prune, pruning_seed); }

bool DeradizeraRADI::update_pruning() { return prune_worker(prune_mode_update, 0); }

bool DeradizeraRADI::check_pruning() { return prune_worker(prune_mode_check, 0); }

} // namespace zazorededa
