// The chain store's batch path against LMDB's own cost for the same work: the store's
// LMDB calls while it adds 300 blocks in one batch are recorded once, then replayed
// straight on LMDB into a fresh folder. Before any timing the replay is checked to get
// the same result from every call and to leave the same database (mdb_dump of both).
// Closes with the processor-time ratio of store to LMDB, from the separate cases and
// from a case that runs the two by turns (the steadier figure on a busy machine).
//
// The program is linked with --wrap for the LMDB calls the store makes, so every call
// from the store passes through the recorder below; when not recording it only
// forwards, and the replay forwards through the same functions.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <lmdb.h>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "chain_store_bench_chain.h"
#include "ratio_reporter_base.h"

extern "C" {
int __real_mdb_env_create(MDB_env** env);
int __real_mdb_env_open(MDB_env* env, const char* path, unsigned int flags, mdb_mode_t mode);
int __real_mdb_env_set_mapsize(MDB_env* env, std::size_t size);
int __real_mdb_env_set_maxdbs(MDB_env* env, MDB_dbi dbs);
int __real_mdb_env_set_maxreaders(MDB_env* env, unsigned int readers);
int __real_mdb_env_set_flags(MDB_env* env, unsigned int flags, int onoff);
int __real_mdb_env_sync(MDB_env* env, int force);
void __real_mdb_env_close(MDB_env* env);
int __real_mdb_env_info(MDB_env* env, MDB_envinfo* info);
int __real_mdb_env_stat(MDB_env* env, MDB_stat* stat);
int __real_mdb_txn_begin(MDB_env* env, MDB_txn* parent, unsigned int flags, MDB_txn** txn);
int __real_mdb_txn_commit(MDB_txn* txn);
void __real_mdb_txn_abort(MDB_txn* txn);
void __real_mdb_txn_reset(MDB_txn* txn);
int __real_mdb_txn_renew(MDB_txn* txn);
int __real_mdb_dbi_open(MDB_txn* txn, const char* name, unsigned int flags, MDB_dbi* dbi);
int __real_mdb_set_compare(MDB_txn* txn, MDB_dbi dbi, MDB_cmp_func* cmp);
int __real_mdb_set_dupsort(MDB_txn* txn, MDB_dbi dbi, MDB_cmp_func* cmp);
int __real_mdb_stat(MDB_txn* txn, MDB_dbi dbi, MDB_stat* stat);
int __real_mdb_get(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* data);
int __real_mdb_put(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* data, unsigned int flags);
int __real_mdb_del(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* data);
int __real_mdb_cursor_open(MDB_txn* txn, MDB_dbi dbi, MDB_cursor** cursor);
void __real_mdb_cursor_close(MDB_cursor* cursor);
int __real_mdb_cursor_renew(MDB_txn* txn, MDB_cursor* cursor);
int __real_mdb_cursor_get(MDB_cursor* cursor, MDB_val* key, MDB_val* data, MDB_cursor_op op);
int __real_mdb_cursor_put(MDB_cursor* cursor, MDB_val* key, MDB_val* data, unsigned int flags);
int __real_mdb_cursor_del(MDB_cursor* cursor, unsigned int flags);
int __real_mdb_cursor_count(MDB_cursor* cursor, std::size_t* count);
int __real_mdb_drop(MDB_txn* txn, MDB_dbi dbi, int del);
}

namespace {

enum class call_kind
{
  env_create, env_open, env_set_mapsize, env_set_maxdbs, env_set_maxreaders, env_set_flags, env_sync,
  env_close, env_info, env_stat, txn_begin, txn_commit, txn_abort, txn_reset, txn_renew, dbi_open,
  set_compare, set_dupsort, stat, get, put, del, cursor_open, cursor_close, cursor_renew, cursor_get,
  cursor_put, cursor_del, cursor_count, drop
};

// One call with its inputs copied; handles are numbered in order of creation.
struct recorded_call
{
  call_kind kind;
  int txn = -1;     // txn handle number (parent for txn_begin)
  int made = -1;    // handle number the call creates
  int cursor = -1;
  unsigned dbi = 0;
  unsigned flags = 0;
  int op = 0;
  std::uint64_t number = 0;  // map size, dbi count, readers
  bool has_key = false, has_data = false;
  std::string key, data, name;
  MDB_cmp_func* cmp = nullptr;
  int result = 0;
};

struct recorder
{
  bool on = false;
  std::vector<recorded_call> calls;
  std::map<const void*, int> handles;
  int next_handle = 0;

  int handle_of(const void* p)
  {
    auto it = handles.find(p);
    return it == handles.end() ? -1 : it->second;
  }
  int make(const void* p)
  {
    handles[p] = next_handle;
    return next_handle++;
  }
  recorded_call& add(call_kind k)
  {
    calls.emplace_back();
    calls.back().kind = k;
    return calls.back();
  }
};

recorder g_rec;

std::string bytes_of(const MDB_val* v)
{
  return v && v->mv_data ? std::string(static_cast<const char*>(v->mv_data), v->mv_size) : std::string();
}

// Cursor operations that read the key or the data the caller passes in.
bool op_reads_key(int op)
{
  return op == MDB_SET || op == MDB_SET_KEY || op == MDB_SET_RANGE || op == MDB_GET_BOTH || op == MDB_GET_BOTH_RANGE;
}
bool op_reads_data(int op) { return op == MDB_GET_BOTH || op == MDB_GET_BOTH_RANGE; }

} // namespace

extern "C" {
int __wrap_mdb_env_create(MDB_env** env)
{
  const int r = __real_mdb_env_create(env);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_create); c.result = r; }
  return r;
}
int __wrap_mdb_env_open(MDB_env* env, const char* path, unsigned int flags, mdb_mode_t mode)
{
  const int r = __real_mdb_env_open(env, path, flags, mode);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_open); c.flags = flags; c.number = mode; c.result = r; }
  return r;
}
int __wrap_mdb_env_set_mapsize(MDB_env* env, std::size_t size)
{
  const int r = __real_mdb_env_set_mapsize(env, size);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_set_mapsize); c.number = size; c.result = r; }
  return r;
}
int __wrap_mdb_env_set_maxdbs(MDB_env* env, MDB_dbi dbs)
{
  const int r = __real_mdb_env_set_maxdbs(env, dbs);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_set_maxdbs); c.number = dbs; c.result = r; }
  return r;
}
int __wrap_mdb_env_set_maxreaders(MDB_env* env, unsigned int readers)
{
  const int r = __real_mdb_env_set_maxreaders(env, readers);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_set_maxreaders); c.number = readers; c.result = r; }
  return r;
}
int __wrap_mdb_env_set_flags(MDB_env* env, unsigned int flags, int onoff)
{
  const int r = __real_mdb_env_set_flags(env, flags, onoff);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_set_flags); c.flags = flags; c.number = unsigned(onoff); c.result = r; }
  return r;
}
int __wrap_mdb_env_sync(MDB_env* env, int force)
{
  const int r = __real_mdb_env_sync(env, force);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_sync); c.number = unsigned(force); c.result = r; }
  return r;
}
void __wrap_mdb_env_close(MDB_env* env)
{
  __real_mdb_env_close(env);
  if (g_rec.on) g_rec.add(call_kind::env_close);
}
int __wrap_mdb_env_info(MDB_env* env, MDB_envinfo* info)
{
  const int r = __real_mdb_env_info(env, info);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_info); c.result = r; }
  return r;
}
int __wrap_mdb_env_stat(MDB_env* env, MDB_stat* stat)
{
  const int r = __real_mdb_env_stat(env, stat);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::env_stat); c.result = r; }
  return r;
}
int __wrap_mdb_txn_begin(MDB_env* env, MDB_txn* parent, unsigned int flags, MDB_txn** txn)
{
  const int r = __real_mdb_txn_begin(env, parent, flags, txn);
  if (g_rec.on)
  {
    auto& c = g_rec.add(call_kind::txn_begin);
    c.txn = parent ? g_rec.handle_of(parent) : -1;
    c.flags = flags;
    c.result = r;
    if (r == 0)
      c.made = g_rec.make(*txn);
  }
  return r;
}
int __wrap_mdb_txn_commit(MDB_txn* txn)
{
  const int h = g_rec.on ? g_rec.handle_of(txn) : -1;
  const int r = __real_mdb_txn_commit(txn);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::txn_commit); c.txn = h; c.result = r; }
  return r;
}
void __wrap_mdb_txn_abort(MDB_txn* txn)
{
  const int h = g_rec.on ? g_rec.handle_of(txn) : -1;
  __real_mdb_txn_abort(txn);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::txn_abort); c.txn = h; }
}
void __wrap_mdb_txn_reset(MDB_txn* txn)
{
  __real_mdb_txn_reset(txn);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::txn_reset); c.txn = g_rec.handle_of(txn); }
}
int __wrap_mdb_txn_renew(MDB_txn* txn)
{
  const int r = __real_mdb_txn_renew(txn);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::txn_renew); c.txn = g_rec.handle_of(txn); c.result = r; }
  return r;
}
int __wrap_mdb_dbi_open(MDB_txn* txn, const char* name, unsigned int flags, MDB_dbi* dbi)
{
  const int r = __real_mdb_dbi_open(txn, name, flags, dbi);
  if (g_rec.on)
  {
    auto& c = g_rec.add(call_kind::dbi_open);
    c.txn = g_rec.handle_of(txn);
    c.flags = flags;
    c.has_key = name != nullptr;
    c.name = name ? name : "";
    c.dbi = r == 0 ? *dbi : 0;
    c.result = r;
  }
  return r;
}
int __wrap_mdb_set_compare(MDB_txn* txn, MDB_dbi dbi, MDB_cmp_func* cmp)
{
  const int r = __real_mdb_set_compare(txn, dbi, cmp);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::set_compare); c.txn = g_rec.handle_of(txn); c.dbi = dbi; c.cmp = cmp; c.result = r; }
  return r;
}
int __wrap_mdb_set_dupsort(MDB_txn* txn, MDB_dbi dbi, MDB_cmp_func* cmp)
{
  const int r = __real_mdb_set_dupsort(txn, dbi, cmp);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::set_dupsort); c.txn = g_rec.handle_of(txn); c.dbi = dbi; c.cmp = cmp; c.result = r; }
  return r;
}
int __wrap_mdb_stat(MDB_txn* txn, MDB_dbi dbi, MDB_stat* stat)
{
  const int r = __real_mdb_stat(txn, dbi, stat);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::stat); c.txn = g_rec.handle_of(txn); c.dbi = dbi; c.result = r; }
  return r;
}
int __wrap_mdb_get(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* data)
{
  recorded_call* c = nullptr;
  if (g_rec.on)
  {
    c = &g_rec.add(call_kind::get);
    c->txn = g_rec.handle_of(txn);
    c->dbi = dbi;
    c->key = bytes_of(key);
  }
  const int r = __real_mdb_get(txn, dbi, key, data);
  if (c) c->result = r;
  return r;
}
int __wrap_mdb_put(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* data, unsigned int flags)
{
  recorded_call* c = nullptr;
  if (g_rec.on)
  {
    c = &g_rec.add(call_kind::put);
    c->txn = g_rec.handle_of(txn);
    c->dbi = dbi;
    c->flags = flags;
    c->key = bytes_of(key);
    c->data = bytes_of(data);
  }
  const int r = __real_mdb_put(txn, dbi, key, data, flags);
  if (c) c->result = r;
  return r;
}
int __wrap_mdb_del(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* data)
{
  recorded_call* c = nullptr;
  if (g_rec.on)
  {
    c = &g_rec.add(call_kind::del);
    c->txn = g_rec.handle_of(txn);
    c->dbi = dbi;
    c->key = bytes_of(key);
    c->has_data = data != nullptr;
    c->data = bytes_of(data);
  }
  const int r = __real_mdb_del(txn, dbi, key, data);
  if (c) c->result = r;
  return r;
}
int __wrap_mdb_cursor_open(MDB_txn* txn, MDB_dbi dbi, MDB_cursor** cursor)
{
  const int r = __real_mdb_cursor_open(txn, dbi, cursor);
  if (g_rec.on)
  {
    auto& c = g_rec.add(call_kind::cursor_open);
    c.txn = g_rec.handle_of(txn);
    c.dbi = dbi;
    c.result = r;
    if (r == 0)
      c.made = g_rec.make(*cursor);
  }
  return r;
}
void __wrap_mdb_cursor_close(MDB_cursor* cursor)
{
  const int h = g_rec.on ? g_rec.handle_of(cursor) : -1;
  __real_mdb_cursor_close(cursor);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::cursor_close); c.cursor = h; }
}
int __wrap_mdb_cursor_renew(MDB_txn* txn, MDB_cursor* cursor)
{
  const int r = __real_mdb_cursor_renew(txn, cursor);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::cursor_renew); c.txn = g_rec.handle_of(txn); c.cursor = g_rec.handle_of(cursor); c.result = r; }
  return r;
}
int __wrap_mdb_cursor_get(MDB_cursor* cursor, MDB_val* key, MDB_val* data, MDB_cursor_op op)
{
  recorded_call* c = nullptr;
  if (g_rec.on)
  {
    c = &g_rec.add(call_kind::cursor_get);
    c->cursor = g_rec.handle_of(cursor);
    c->op = op;
    if (op_reads_key(op))
      c->key = bytes_of(key);
    if (op_reads_data(op))
      c->data = bytes_of(data);
  }
  const int r = __real_mdb_cursor_get(cursor, key, data, op);
  if (c) c->result = r;
  return r;
}
int __wrap_mdb_cursor_put(MDB_cursor* cursor, MDB_val* key, MDB_val* data, unsigned int flags)
{
  recorded_call* c = nullptr;
  if (g_rec.on)
  {
    c = &g_rec.add(call_kind::cursor_put);
    c->cursor = g_rec.handle_of(cursor);
    c->flags = flags;
    c->key = bytes_of(key);
    c->data = bytes_of(data);
  }
  const int r = __real_mdb_cursor_put(cursor, key, data, flags);
  if (c) c->result = r;
  return r;
}
int __wrap_mdb_cursor_del(MDB_cursor* cursor, unsigned int flags)
{
  const int r = __real_mdb_cursor_del(cursor, flags);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::cursor_del); c.cursor = g_rec.handle_of(cursor); c.flags = flags; c.result = r; }
  return r;
}
int __wrap_mdb_drop(MDB_txn* txn, MDB_dbi dbi, int del)
{
  const int r = __real_mdb_drop(txn, dbi, del);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::drop); c.txn = g_rec.handle_of(txn); c.dbi = dbi; c.number = unsigned(del); c.result = r; }
  return r;
}
int __wrap_mdb_cursor_count(MDB_cursor* cursor, std::size_t* count)
{
  const int r = __real_mdb_cursor_count(cursor, count);
  if (g_rec.on) { auto& c = g_rec.add(call_kind::cursor_count); c.cursor = g_rec.handle_of(cursor); c.result = r; }
  return r;
}
}

namespace {

using chain_store_bench::three_hundred_blocks;

std::string fresh_folder() { return chain_store_bench::fresh_folder("tavrel-bench-replay"); }

// The recorded calls: the store's open, its batch of 300 blocks, its close.
struct recording
{
  std::vector<recorded_call> calls;
  std::size_t batch_first = 0, batch_end = 0;
  std::string folder;
};

void fail(const std::string& what)
{
  std::fprintf(stderr, "chain store replay bench: %s\n", what.c_str());
  std::exit(1);
}

const recording& the_recording()
{
  static const recording rec = [] {
    recording r;
    r.folder = fresh_folder();
    three_hundred_blocks();
    g_rec = recorder{};
    g_rec.on = true;
    zazorededa::DeradizeraRADI db(true);
    db.open(r.folder, zazorededa::STORE_OPEN_SAFE);
    r.batch_first = g_rec.calls.size();
    chain_store_bench::add_in_one_batch(db);
    r.batch_end = g_rec.calls.size();
    db.close();
    g_rec.on = false;
    r.calls = std::move(g_rec.calls);
    g_rec = recorder{};
    return r;
  }();
  return rec;
}

// Replays calls [first, end) on the replayer's handles.
struct replayer
{
  MDB_env* env = nullptr;
  std::vector<void*> handles;
  std::map<unsigned, MDB_dbi> dbis;
  bool check = false;

  MDB_txn* txn(int h) const { return h < 0 ? nullptr : static_cast<MDB_txn*>(handles[std::size_t(h)]); }
  MDB_cursor* cursor(int h) const { return static_cast<MDB_cursor*>(handles[std::size_t(h)]); }
  MDB_dbi dbi(unsigned d) const
  {
    auto it = dbis.find(d);
    return it == dbis.end() ? d : it->second;
  }
  void keep(int made, void* p)
  {
    if (made < 0)
      return;
    if (handles.size() <= std::size_t(made))
      handles.resize(std::size_t(made) + 1);
    handles[std::size_t(made)] = p;
  }

  void run(const std::vector<recorded_call>& calls, std::size_t first, std::size_t end, const std::string& folder)
  {
    for (std::size_t i = first; i < end; ++i)
    {
      const recorded_call& c = calls[i];
      int r = 0;
      MDB_val k{c.key.size(), const_cast<char*>(c.key.data())};
      MDB_val d{c.data.size(), const_cast<char*>(c.data.data())};
      switch (c.kind)
      {
      case call_kind::env_create: r = __real_mdb_env_create(&env); break;
      case call_kind::env_open: r = __real_mdb_env_open(env, folder.c_str(), c.flags, mdb_mode_t(c.number)); break;
      case call_kind::env_set_mapsize: r = __real_mdb_env_set_mapsize(env, c.number); break;
      case call_kind::env_set_maxdbs: r = __real_mdb_env_set_maxdbs(env, MDB_dbi(c.number)); break;
      case call_kind::env_set_maxreaders: r = __real_mdb_env_set_maxreaders(env, unsigned(c.number)); break;
      case call_kind::env_set_flags: r = __real_mdb_env_set_flags(env, c.flags, int(c.number)); break;
      case call_kind::env_sync: r = __real_mdb_env_sync(env, int(c.number)); break;
      case call_kind::env_close: __real_mdb_env_close(env); env = nullptr; break;
      case call_kind::env_info: { MDB_envinfo info; r = __real_mdb_env_info(env, &info); break; }
      case call_kind::env_stat: { MDB_stat st; r = __real_mdb_env_stat(env, &st); break; }
      case call_kind::txn_begin:
      {
        MDB_txn* t = nullptr;
        r = __real_mdb_txn_begin(env, txn(c.txn), c.flags, &t);
        keep(c.made, t);
        break;
      }
      case call_kind::txn_commit: r = __real_mdb_txn_commit(txn(c.txn)); break;
      case call_kind::txn_abort: __real_mdb_txn_abort(txn(c.txn)); break;
      case call_kind::txn_reset: __real_mdb_txn_reset(txn(c.txn)); break;
      case call_kind::txn_renew: r = __real_mdb_txn_renew(txn(c.txn)); break;
      case call_kind::dbi_open:
      {
        MDB_dbi out = 0;
        r = __real_mdb_dbi_open(txn(c.txn), c.has_key ? c.name.c_str() : nullptr, c.flags, &out);
        if (r == 0)
          dbis[c.dbi] = out;
        break;
      }
      case call_kind::set_compare: r = __real_mdb_set_compare(txn(c.txn), dbi(c.dbi), c.cmp); break;
      case call_kind::set_dupsort: r = __real_mdb_set_dupsort(txn(c.txn), dbi(c.dbi), c.cmp); break;
      case call_kind::stat: { MDB_stat st; r = __real_mdb_stat(txn(c.txn), dbi(c.dbi), &st); break; }
      case call_kind::get: r = __real_mdb_get(txn(c.txn), dbi(c.dbi), &k, &d); break;
      case call_kind::put: r = __real_mdb_put(txn(c.txn), dbi(c.dbi), &k, &d, c.flags); break;
      case call_kind::del: r = __real_mdb_del(txn(c.txn), dbi(c.dbi), &k, c.has_data ? &d : nullptr); break;
      case call_kind::cursor_open:
      {
        MDB_cursor* cur = nullptr;
        r = __real_mdb_cursor_open(txn(c.txn), dbi(c.dbi), &cur);
        keep(c.made, cur);
        break;
      }
      case call_kind::cursor_close: __real_mdb_cursor_close(cursor(c.cursor)); break;
      case call_kind::cursor_renew: r = __real_mdb_cursor_renew(txn(c.txn), cursor(c.cursor)); break;
      case call_kind::cursor_get: r = __real_mdb_cursor_get(cursor(c.cursor), &k, &d, MDB_cursor_op(c.op)); break;
      case call_kind::cursor_put: r = __real_mdb_cursor_put(cursor(c.cursor), &k, &d, c.flags); break;
      case call_kind::cursor_del: r = __real_mdb_cursor_del(cursor(c.cursor), c.flags); break;
      case call_kind::drop: r = __real_mdb_drop(txn(c.txn), dbi(c.dbi), int(c.number)); break;
      case call_kind::cursor_count: { std::size_t n; r = __real_mdb_cursor_count(cursor(c.cursor), &n); break; }
      }
      if (check && r != c.result)
        fail("call " + std::to_string(i) + " of the replay gave " + std::to_string(r) + ", the store's " +
             std::to_string(c.result));
    }
  }
};

std::string dump_of(const std::string& folder)
{
  const std::string out_file = folder + ".dump";
  std::vector<std::string> args = {"mdb_dump", "-a", "-f", out_file, folder};
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(&a[0]);
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, "mdb_dump", nullptr, nullptr, argv.data(), environ) != 0)
    fail("mdb_dump cannot be started");
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("mdb_dump failed on " + folder);
  std::ifstream in(out_file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  boost::filesystem::remove(out_file);
  return ss.str();
}

void check_same_work()
{
  const recording& rec = the_recording();
  const std::string folder = fresh_folder();
  replayer rp;
  rp.check = true;
  rp.run(rec.calls, 0, rec.calls.size(), folder);
  const std::string a = dump_of(rec.folder), b = dump_of(folder);
  if (a.size() < 100000 || a != b)
  {
    std::ofstream(folder + ".store.dump") << a;
    std::ofstream(folder + ".replay.dump") << b;
    fail("the replay does not leave the store's database (dumps: " + folder + ".store.dump, .replay.dump)");
  }
  boost::filesystem::remove_all(folder);
  boost::filesystem::remove_all(rec.folder);
  std::fprintf(stderr, "replay checked: %zu calls in the batch, %zu in all, dumps of %zu bytes equal\n",
               rec.batch_end - rec.batch_first, rec.calls.size(), a.size());
}

const bool checked = (check_same_work(), true);

std::int64_t thread_cpu_ns()
{
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// One batch of the store on a fresh store: only the batch is timed (when state is given),
// and its processor time is returned.
std::int64_t store_batch_once(benchmark::State* state)
{
  const std::string folder = fresh_folder();
  auto db = std::make_unique<zazorededa::DeradizeraRADI>(true);
  db->open(folder, zazorededa::STORE_OPEN_SAFE);
  if (state)
    state->ResumeTiming();
  const std::int64_t start = thread_cpu_ns();
  chain_store_bench::add_in_one_batch(*db);
  const std::int64_t spent = thread_cpu_ns() - start;
  if (state)
    state->PauseTiming();
  db->close();
  db.reset();
  boost::filesystem::remove_all(folder);
  return spent;
}

// The same batch replayed straight on LMDB, timed the same way.
std::int64_t replay_batch_once(benchmark::State* state)
{
  const recording& rec = the_recording();
  const std::string folder = fresh_folder();
  replayer rp;
  rp.run(rec.calls, 0, rec.batch_first, folder);
  if (state)
    state->ResumeTiming();
  const std::int64_t start = thread_cpu_ns();
  rp.run(rec.calls, rec.batch_first, rec.batch_end, folder);
  const std::int64_t spent = thread_cpu_ns() - start;
  if (state)
    state->PauseTiming();
  rp.run(rec.calls, rec.batch_end, rec.calls.size(), folder);
  boost::filesystem::remove_all(folder);
  return spent;
}

void store_batch(benchmark::State& state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    store_batch_once(&state);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(three_hundred_blocks().size()));
}

void lmdb_replay_batch(benchmark::State& state)
{
  for (auto _ : state)
  {
    state.PauseTiming();
    replay_batch_once(&state);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(three_hundred_blocks().size()));
}

// Store and replay by turns, so that both see the same load on a shared machine; the
// time shown includes the set-up of both, the counters only the batches.
void store_and_replay_by_turns(benchmark::State& state)
{
  std::int64_t store_ns = 0, replay_ns = 0;
  for (auto _ : state)
  {
    store_ns += store_batch_once(nullptr);
    replay_ns += replay_batch_once(nullptr);
  }
  using benchmark::Counter;
  state.counters["store_cpu_ms"] = Counter(double(store_ns) / 1e6, Counter::kAvgIterations);
  state.counters["lmdb_cpu_ms"] = Counter(double(replay_ns) / 1e6, Counter::kAvgIterations);
  state.counters["cpu_ratio"] = replay_ns > 0 ? double(store_ns) / double(replay_ns) : 0.0;
}

constexpr double cpu_ratio_goal = 3.0;

// Keeps the processor times of the run for the closing ratio lines.
class ratio_reporter : public bench_support::ratio_reporter_base
{
public:
  void print_ratios() const
  {
    const auto store = m_cpu.find("store_batch"), lmdb = m_cpu.find("lmdb_replay_batch");
    if (store != m_cpu.end() && lmdb != m_cpu.end() && lmdb->second > 0)
      std::printf("processor time store_batch / lmdb_replay_batch: %.2f (goal: at most %.1f)\n",
                  store->second / lmdb->second, cpu_ratio_goal);
    if (m_by_turns > 0)
      std::printf("processor time store / LMDB, by turns: %.2f (goal: at most %.1f)\n", m_by_turns, cpu_ratio_goal);
  }

private:
  void keep(const Run& r) override
  {
    m_cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
    const auto it = r.counters.find("cpu_ratio");
    if (it != r.counters.end())
      m_by_turns = it->second.value;
  }

  times m_cpu;
  double m_by_turns = 0;
};

} // namespace

BENCHMARK(store_batch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(lmdb_replay_batch)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(store_and_replay_by_turns)->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char** argv)
{
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
