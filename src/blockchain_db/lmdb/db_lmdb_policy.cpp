// Policy tables: encoding of snapshots and locks, the per-block update with its undo
// journal, and the rollback of the top block.
#include "blockchain_db/lmdb/db_lmdb_policy.h"

#include <cstring>
#include <string>

namespace zazorededa::tvrl_policy {

namespace {

void put_be64(std::uint64_t v, std::uint8_t* out)
{
  for (int i = 7; i >= 0; --i)
  {
    out[i] = static_cast<std::uint8_t>(v & 0xff);
    v >>= 8;
  }
}

std::uint64_t get_be64(const std::uint8_t* p)
{
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i)
    v = (v << 8) | p[i];
  return v;
}

std::array<std::uint8_t, 8> height_key(std::uint64_t height)
{
  std::array<std::uint8_t, 8> k{};
  put_be64(height, k.data());
  return k;
}

MDB_val val_of(const void* data, std::size_t size) { return MDB_val{size, const_cast<void*>(data)}; }

bool lock_consistent(const stored_lock& lock)
{
  std::uint64_t reward = 0, unlock = 0;
  return tvrl_staking::stake_reward(lock.principal, lock.term_days, reward) && reward == lock.reward &&
         tvrl_staking::stake_unlock_time(lock.start_time, lock.term_days, unlock) && unlock == lock.unlock_time;
}

// Closes a cursor on every way out.
struct cursor_closer
{
  MDB_cursor* cursor = nullptr;
  ~cursor_closer()
  {
    if (cursor)
      mdb_cursor_close(cursor);
  }
};

} // namespace

void db_check(int result, const char* text)
{
  if (result != 0)
    throw storage_error(std::string(text) + ": " + mdb_strerror(result));
}

std::vector<std::uint8_t> encode(const stored_lock& lock)
{
  if (!lock_consistent(lock))
    throw storage_error("Invalid stored staking lock");
  std::vector<std::uint8_t> v(LOCK_VALUE_SIZE, 0);
  v[0] = 1;
  put_be64(lock.principal, &v[1]);
  put_be64(lock.reward, &v[9]);
  put_be64(lock.height, &v[17]);
  put_be64(lock.start_time, &v[25]);
  put_be64(lock.unlock_time, &v[33]);
  put_be64(lock.term_days, &v[41]);
  std::memcpy(&v[49], &lock.owner, 32);
  v[81] = lock.settled ? 1 : 0;
  return v;
}

stored_lock decode_lock(const MDB_val& value)
{
  if (value.mv_size != LOCK_VALUE_SIZE)
    throw storage_error("Invalid staking lock size");
  const auto* p = static_cast<const std::uint8_t*>(value.mv_data);
  if (p[0] != 1)
    throw storage_error("Unsupported staking lock version");
  const std::uint64_t term = get_be64(p + 41);
  if (term > 365)
    throw storage_error("Invalid staking term");
  if (p[81] > 1)
    throw storage_error("Invalid settlement flag");
  stored_lock lock;
  lock.principal = get_be64(p + 1);
  lock.reward = get_be64(p + 9);
  lock.height = get_be64(p + 17);
  lock.start_time = get_be64(p + 25);
  lock.unlock_time = get_be64(p + 33);
  lock.term_days = static_cast<std::uint32_t>(term);
  std::memcpy(&lock.owner, p + 49, 32);
  lock.settled = p[81] == 1;
  encode(lock);
  return lock;
}

std::vector<std::uint8_t> encode_snapshot(const snapshot& s)
{
  std::vector<std::uint8_t> v(SNAPSHOT_VALUE_SIZE, 0);
  v[0] = 1;
  std::memcpy(&v[1], s.block_id.data(), 32);
  std::memcpy(&v[33], s.prev_id.data(), 32);
  put_be64(s.counters.original_mined, &v[65]);
  put_be64(s.counters.staking_issued, &v[73]);
  put_be64(s.counters.staking_reserved, &v[81]);
  put_be64(s.counters.safety_issued, &v[89]);
  return v;
}

snapshot decode_snapshot(const MDB_val& value)
{
  if (value.mv_size != SNAPSHOT_VALUE_SIZE)
    throw storage_error("Invalid emission snapshot size");
  const auto* p = static_cast<const std::uint8_t*>(value.mv_data);
  if (p[0] != 1)
    throw storage_error("Unsupported emission snapshot version");
  snapshot s;
  std::memcpy(s.block_id.data(), p + 1, 32);
  std::memcpy(s.prev_id.data(), p + 33, 32);
  s.counters.original_mined = get_be64(p + 65);
  s.counters.staking_issued = get_be64(p + 73);
  s.counters.staking_reserved = get_be64(p + 81);
  s.counters.safety_issued = get_be64(p + 89);
  if (!counters_valid(s.counters))
    throw storage_error("Invalid stored emission counters");
  return s;
}

// ---- the store ----

void policy_store::open_tables(MDB_txn* txn, bool read_only)
{
  m_open = false;
  const unsigned flags = read_only ? 0 : MDB_CREATE;
  const int res = mdb_dbi_open(txn, "tvrl_policy_states_v1", flags, &m_states);
  if (res == MDB_NOTFOUND && read_only)
    return;
  db_check(res, "Open TVRL emission snapshots");
  db_check(mdb_dbi_open(txn, "tvrl_policy_locks_v1", flags, &m_locks), "Open TVRL locks");
  db_check(mdb_dbi_open(txn, "tvrl_policy_undo_v1", flags, &m_undo), "Open TVRL undo");
  m_open = true;
}

void policy_store::empty_tables(MDB_txn* txn) const
{
  if (!m_open)
    return;
  db_check(mdb_drop(txn, m_states, 0), "Reset TVRL policy table");
  db_check(mdb_drop(txn, m_locks, 0), "Reset TVRL policy table");
  db_check(mdb_drop(txn, m_undo, 0), "Reset TVRL policy table");
}

void policy_store::put(MDB_txn* txn, std::uint64_t height, const snapshot& s) const
{
  if (!m_open)
    throw storage_error("TVRL policy tables are not open");
  if (!counters_valid(s.counters))
    throw storage_error("Invalid emission counters");
  const auto key = height_key(height);
  const auto value = encode_snapshot(s);
  MDB_val k = val_of(key.data(), key.size());
  MDB_val v = val_of(value.data(), value.size());
  db_check(mdb_put(txn, m_states, &k, &v, 0), "Write TVRL emission snapshot");
}

bool policy_store::read_snapshot(MDB_txn* txn, std::uint64_t height, snapshot& out) const
{
  if (!m_open)
    return false;
  const auto key = height_key(height);
  MDB_val k = val_of(key.data(), key.size());
  MDB_val v{};
  const int res = mdb_get(txn, m_states, &k, &v);
  if (res == MDB_NOTFOUND)
    return false;
  db_check(res, "Read TVRL emission snapshot");
  out = decode_snapshot(v);
  return true;
}

bool policy_store::read_lock(MDB_txn* txn, const tvrl_staking::stake_outpoint& key, stored_lock& out) const
{
  if (!m_open)
    return false;
  MDB_val k = val_of(key.data(), key.size());
  MDB_val v{};
  const int res = mdb_get(txn, m_locks, &k, &v);
  if (res == MDB_NOTFOUND)
    return false;
  db_check(res, "Read TVRL staking lock");
  out = decode_lock(v);
  return true;
}

void policy_store::rollback_in_transaction(MDB_txn* txn, std::uint64_t height,
                                           const std::array<std::uint8_t, 32>& block_id) const
{
  if (!m_open)
    throw storage_error("TVRL policy tables are not open");
  const auto hkey = height_key(height);

  cursor_closer states;
  db_check(mdb_cursor_open(txn, m_states, &states.cursor), "Open snapshot cursor");
  MDB_val k{}, v{};
  db_check(mdb_cursor_get(states.cursor, &k, &v, MDB_LAST), "Find last snapshot");
  if (k.mv_size != hkey.size() || std::memcmp(k.mv_data, hkey.data(), hkey.size()) != 0)
    throw storage_error("TVRL rollback is not the current policy tip");
  if (decode_snapshot(v).block_id != block_id)
    throw storage_error("TVRL rollback is not the current policy tip");

  cursor_closer undo;
  db_check(mdb_cursor_open(txn, m_undo, &undo.cursor), "Open undo cursor");
  MDB_val uk = val_of(hkey.data(), hkey.size());
  MDB_val uv{};
  int res = mdb_cursor_get(undo.cursor, &uk, &uv, MDB_SET_RANGE);
  while (res == 0 && uk.mv_size >= 8 && std::memcmp(uk.mv_data, hkey.data(), 8) == 0)
  {
    if (uk.mv_size != UNDO_KEY_SIZE || uv.mv_size == 0)
      throw storage_error("Invalid TVRL undo entry");
    const auto* key_bytes = static_cast<const std::uint8_t*>(uk.mv_data);
    const auto* value_bytes = static_cast<const std::uint8_t*>(uv.mv_data);
    MDB_val lock_key = val_of(key_bytes + 8, 40);
    if (value_bytes[0] == 0)
    {
      if (uv.mv_size != 1)
        throw storage_error("Invalid TVRL undo value");
      const int del = mdb_del(txn, m_locks, &lock_key, nullptr);
      if (del != MDB_NOTFOUND)
        db_check(del, "Undo new TVRL lock");
    }
    else if (value_bytes[0] == 1)
    {
      if (uv.mv_size != 1 + LOCK_VALUE_SIZE)
        throw storage_error("Invalid TVRL undo value");
      MDB_val old = val_of(value_bytes + 1, LOCK_VALUE_SIZE);
      const auto restored = encode(decode_lock(old));
      MDB_val rv = val_of(restored.data(), restored.size());
      db_check(mdb_put(txn, m_locks, &lock_key, &rv, 0), "Restore TVRL lock");
    }
    else
      throw storage_error("Invalid TVRL undo value");
    db_check(mdb_cursor_del(undo.cursor, 0), "Remove TVRL undo entry");
    res = mdb_cursor_get(undo.cursor, &uk, &uv, MDB_NEXT);
  }
  if (res != 0 && res != MDB_NOTFOUND)
    db_check(res, "Read TVRL undo entries");

  MDB_val sk = val_of(hkey.data(), hkey.size());
  const int del = mdb_del(txn, m_states, &sk, nullptr);
  if (del != MDB_NOTFOUND)
    db_check(del, "Remove TVRL emission snapshot");
}

// ---- one block's update ----

policy_store::update::update(const policy_store& store, MDB_txn* outer, std::uint64_t height,
                             std::array<std::uint8_t, 32> block_id, std::array<std::uint8_t, 32> prev_id,
                             counters parent_counters, transaction_mode mode)
  : m_store(store), m_height(height), m_owns_txn(mode == child_transaction)
{
  m_snapshot.block_id = block_id;
  m_snapshot.prev_id = prev_id;
  m_snapshot.counters = parent_counters;
  if (!store.m_open)
    throw storage_error("TVRL policy tables are not open");
  if (!counters_valid(parent_counters))
    throw storage_error("Invalid initial policy counters");
  if (!outer)
    throw storage_error("Missing outer chain transaction");
  if (mode == caller_transaction)
    m_txn = outer;
  else
    db_check(mdb_txn_begin(mdb_txn_env(outer), outer, 0, &m_txn), "Begin TVRL policy child transaction");

  try
  {
    snapshot existing;
    if (store.read_snapshot(m_txn, height, existing))
      throw storage_error("Duplicate policy block height");
    snapshot parent;
    if (height > 0 && store.read_snapshot(m_txn, height - 1, parent))
    {
      const counters& p = parent.counters;
      const counters& c = parent_counters;
      if (parent.block_id != prev_id || p.original_mined != c.original_mined || p.staking_issued != c.staking_issued ||
          p.staking_reserved != c.staking_reserved || p.safety_issued != c.safety_issued)
        throw storage_error("Policy parent state mismatch");
      return;
    }
    // Only the mined emission carries over from a chain without snapshots.
    if (parent_counters.staking_issued != 0 || parent_counters.staking_reserved != 0 ||
        parent_counters.safety_issued != 0)
      throw storage_error("Cannot seed non-legacy policy counters");
  }
  catch (...)
  {
    abort_owned();
    throw;
  }
}

policy_store::update::~update() { abort_owned(); }

void policy_store::update::abort_owned()
{
  if (m_owns_txn && m_txn)
    mdb_txn_abort(m_txn);
  m_txn = nullptr;
}

void policy_store::update::require_live() const
{
  if (!m_txn || m_closed)
    throw storage_error("Cannot use completed or rejected TVRL policy block");
}

void policy_store::update::put_lock(const tvrl_staking::stake_outpoint& key, const stored_lock& lock)
{
  require_live();
  const auto value = encode(lock);
  MDB_val k = val_of(key.data(), key.size());
  MDB_val v = val_of(value.data(), value.size());
  db_check(mdb_put(m_txn, m_store.m_locks, &k, &v, 0), "Write TVRL staking lock");
}

void policy_store::update::remember(const tvrl_staking::stake_outpoint& key)
{
  require_live();
  std::array<std::uint8_t, UNDO_KEY_SIZE> undo_key{};
  put_be64(m_height, undo_key.data());
  std::memcpy(undo_key.data() + 8, key.data(), key.size());
  std::vector<std::uint8_t> value(1, 0);
  stored_lock before;
  if (m_store.read_lock(m_txn, key, before))
  {
    value[0] = 1;
    const auto old = encode(before);
    value.insert(value.end(), old.begin(), old.end());
  }
  MDB_val k = val_of(undo_key.data(), undo_key.size());
  MDB_val v = val_of(value.data(), value.size());
  const int res = mdb_put(m_txn, m_store.m_undo, &k, &v, MDB_NOOVERWRITE);
  if (res != MDB_KEYEXIST)
    db_check(res, "Journal TVRL lock");
}

bool policy_store::update::read_lock(const tvrl_staking::stake_outpoint& key, stored_lock& out) const
{
  require_live();
  return m_store.read_lock(m_txn, key, out);
}

void policy_store::update::complete()
{
  require_live();
  m_store.put(m_txn, m_height, m_snapshot);
  MDB_txn* txn = m_txn;
  m_txn = nullptr;
  m_closed = true;
  if (m_owns_txn)
    db_check(mdb_txn_commit(txn), "Merge TVRL policy child transaction");
}

} // namespace zazorededa::tvrl_policy
