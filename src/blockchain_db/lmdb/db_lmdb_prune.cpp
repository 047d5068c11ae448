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

void open_prune_cursor(MDB_txn* txn, MDB_dbi dbi, MDB_cursor*& c, const char* message)
{
  if (int res = mdb_cursor_open(txn, dbi, &c))
  {
    c = nullptr;
    throw0(DB_ERROR(with_lmdb(message, res).c_str()));
  }
}

} // namespace

// Outside the unnamed namespace: the pass state of a class member holds it.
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

// The pruning pass's state: its transaction, cursors and counts.
struct DeradizeraRADI::prune_walk
{
  explicit prune_walk(mdb_txn_safe& t) : txn(t) {}
  mdb_txn_safe& txn;
  prune_cursors c;
  std::uint64_t chain_height = 0;
  std::uint32_t seed = 0;
  bool check_mode = false;
  std::uint64_t n_total = 0, n_prunable = 0, n_pruned = 0, bytes_pruned = 0, since_commit = 0;
  std::uint64_t mismatches = 0;
};

// Opens the three cursors every pass walks with, in the pass's transaction.
void DeradizeraRADI::prune_open_cursors(prune_walk& w)
{
  open_prune_cursor(w.txn, m_txs_pruned, w.c.pruned, "Failed to open a cursor for txs_pruned: ");
  open_prune_cursor(w.txn, m_txs_prunable, w.c.prunable, "Failed to open a cursor for txs_prunable: ");
  open_prune_cursor(w.txn, m_txs_prunable_tip, w.c.tip, "Failed to open a cursor for txs_prunable_tip: ");
}

// Commits what the pass deleted so far and goes on in a new transaction with new cursors.
void DeradizeraRADI::prune_checkpoint(prune_walk& w)
{
  LOG_DEBUG_CAT(RECORDS_CAT, "Committing txn at checkpoint...");
  w.c.close();
  w.txn.commit();
  if (int r = mdb_txn_begin(m_environment, nullptr, 0, w.txn))
    throw0(DB_ERROR(with_lmdb("Failed to create a transaction for the db: ", r).c_str()));
  prune_open_cursors(w);
  w.since_commit = 0;
}

// Deletes the prunable record the prunable cursor stands on.
void DeradizeraRADI::prune_delete_record(prune_walk& w, std::uint64_t h, const MDB_val& k, const MDB_val& v)
{
  LOG_DEBUG_CAT(RECORDS_CAT, "Pruning at height " << heights(h, w.chain_height));
  ++w.n_pruned;
  w.bytes_pruned += k.mv_size + v.mv_size;
  if (int r = mdb_cursor_del(w.c.prunable, 0))
    throw0(DB_ERROR(with_lmdb("Failed to delete transaction prunable data: ", r).c_str()));
  ++w.since_commit;
}

// Reads the stored seed, or stores a new one when pruning starts; false when pruning is off
// and the mode does not start it (the transaction is then aborted). A full walk is needed
// unless an update of an already pruned store only revisits the tip table.
bool DeradizeraRADI::prune_settle_seed(mdb_txn_safe& txn, int mode, std::uint32_t& pruning_seed, std::uint32_t& seed,
                                       bool& full_walk)
{
  const bool prune_mode = mode == prune_mode_prune;
  full_walk = true;
  seed = 0;
  MDB_val seed_key = {sizeof(pruning_seed_key), pruning_seed_key};
  MDB_val seed_val;
  int res = mdb_get(txn, m_properties, &seed_key, &seed_val);
  if (res == MDB_NOTFOUND)
  {
    if (!prune_mode)
    {
      txn.abort();
      LOG_DEBUG_CAT(RECORDS_CAT, "Pruning not enabled, nothing to do");
      return false;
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
  return true;
}

// The update pass: prunes the transactions that left the tip window since the last pass.
void DeradizeraRADI::prune_tip_records(prune_walk& w)
{
  prune_cursors& c = w.c;
  const std::uint64_t chain_height = w.chain_height;
  const std::uint32_t seed = w.seed;
  std::uint64_t& n_total = w.n_total;
  std::uint64_t& n_prunable = w.n_prunable;
  std::uint64_t& since_commit = w.since_commit;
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
        prune_delete_record(w, h, pk, pv);
      else if (r == MDB_NOTFOUND)
        LOG_DEBUG_CAT(RECORDS_CAT, "Already pruned at height " << heights(h, chain_height));
      else
        throw0(DB_ERROR(with_lmdb("Failed to find transaction prunable data: ", r).c_str()));
    }
    if ((r = mdb_cursor_del(c.tip, 0)))
      throw0(DB_ERROR(with_lmdb("Failed to delete transaction tip data: ", r).c_str()));
    if (since_commit >= deletions_per_commit)
    {
      prune_checkpoint(w);
      op = MDB_FIRST;
    }
  }
}

// The full pass over every transaction: fills the tip table, and prunes or checks each
// transaction's prunable data against the seed.
void DeradizeraRADI::prune_all_records(prune_walk& w)
{
  mdb_txn_safe& txn = w.txn;
  prune_cursors& c = w.c;
  const std::uint64_t chain_height = w.chain_height;
  const std::uint32_t seed = w.seed;
  const bool check_mode = w.check_mode;
  std::uint64_t& n_total = w.n_total;
  std::uint64_t& n_prunable = w.n_prunable;
  std::uint64_t& mismatches = w.mismatches;
  std::uint64_t& since_commit = w.since_commit;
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
          prune_delete_record(w, h, pk, pv);
        else
          LOG_DEBUG_CAT(RECORDS_CAT, "Already pruned at height " << heights(h, chain_height));
      }
    }

    if (!check_mode && since_commit >= deletions_per_commit)
    {
      prune_checkpoint(w);
      open_prune_cursor(txn, m_tx_indices, c.indices, "Failed to open a cursor for tx_indices: ");
      MDB_val zk = zerokval;
      MDB_val back = {sizeof(ti), &ti};
      if ((r = mdb_cursor_get(c.indices, &zk, &back, MDB_GET_BOTH)))
        throw0(DB_ERROR(with_lmdb("Failed to restore cursor for tx_indices: ", r).c_str()));
    }
  }
}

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

  bool full_walk = true;
  std::uint32_t seed = 0;
  if (!prune_settle_seed(txn, mode, pruning_seed, seed, full_walk))
    return true;

  LOG_INFO_CAT(RECORDS_CAT, (check_mode ? "Checking blockchain pruning..." : "Pruning blockchain..."));

  prune_walk w(txn);
  w.seed = seed;
  w.check_mode = check_mode;
  prune_open_cursors(w);
  w.chain_height = height();

  if (!full_walk)
    prune_tip_records(w);
  else
    prune_all_records(w);

  if (int res = mdb_stat(txn, m_txs_prunable, &st))
    throw0(DB_ERROR(with_lmdb("Failed to query m_txs_prunable: ", res).c_str()));
  const std::int64_t pages_freed = std::int64_t(pages0) - std::int64_t(used_pages(st));
  w.c.close();
  txn.commit();
  const std::uint64_t t_end = steady_ms_now();
  LOG_INFO_CAT(RECORDS_CAT, (check_mode ? "Checked" : "Pruned")
                                << " blockchain in " << t_end - t_start << " ms: " << (w.bytes_pruned / 1048576.0f)
                                << " MB (" << (float(pages_freed * std::int64_t(page_size)) / 1048576.0f) << " MB) pruned in "
                                << w.n_pruned << " records (" << pages_freed << "/" << pages0 << " " << page_size
                                << " byte pages), " << w.n_prunable << "/" << w.n_total << " pruned records");
  // A check that found stored data disagreeing with the seed is no success.
  return w.mismatches == 0;
}

bool DeradizeraRADI::prune_blockchain(std::uint32_t pruning_seed) { return prune_worker(prune_mode_prune, pruning_seed); }

bool DeradizeraRADI::update_pruning() { return prune_worker(prune_mode_update, 0); }

bool DeradizeraRADI::check_pruning() { return prune_worker(prune_mode_check, 0); }

} // namespace zazorededa
