/* Preloaded into a test (LD_PRELOAD) to make LMDB lookups and deletes fail on demand in
 * one named table, the way a damaged page or an I/O error would. Read at each call, so
 * a test steers it with setenv:
 *   TAVREL_LMDB_FAIL_GET_BOTH  "<table>" or "<table>:<value size>": an MDB_GET_BOTH
 *                              cursor lookup in that table (with a value of that size)
 *                              answers EIO instead of looking.
 *   TAVREL_LMDB_FAIL_DEL       "<table>": mdb_del in that table answers EIO.
 * Tables are known by the names they were opened with, per environment. Built without
 * sanitizers; under ASan the test sets verify_asan_link_order=0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <lmdb.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

/* Tests look this up to be sure the shim is really in the process. */
int tavrel_lmdb_shim_loaded = 1;

#define MAX_TABLES 512
#define MAX_NAME 64

struct opened_table
{
  MDB_env *env;
  MDB_dbi dbi;
  char name[MAX_NAME];
};

static struct opened_table tables[MAX_TABLES];
static int table_count;
static pthread_mutex_t tables_lock = PTHREAD_MUTEX_INITIALIZER;

static void remember(MDB_env *env, MDB_dbi dbi, const char *name)
{
  pthread_mutex_lock(&tables_lock);
  int at = 0;
  while (at < table_count && !(tables[at].env == env && tables[at].dbi == dbi))
    ++at;
  if (at < MAX_TABLES)
  {
    tables[at].env = env;
    tables[at].dbi = dbi;
    strncpy(tables[at].name, name, MAX_NAME - 1);
    tables[at].name[MAX_NAME - 1] = '\0';
    if (at == table_count)
      ++table_count;
  }
  pthread_mutex_unlock(&tables_lock);
}

/* Whether (env, dbi) was opened under the first name_len bytes of name. */
static int is_table(MDB_env *env, MDB_dbi dbi, const char *name, size_t name_len)
{
  int found = 0;
  pthread_mutex_lock(&tables_lock);
  for (int i = 0; i < table_count && !found; ++i)
    found = tables[i].env == env && tables[i].dbi == dbi && strlen(tables[i].name) == name_len &&
            strncmp(tables[i].name, name, name_len) == 0;
  pthread_mutex_unlock(&tables_lock);
  return found;
}

int mdb_dbi_open(MDB_txn *txn, const char *name, unsigned int flags, MDB_dbi *dbi)
{
  static int (*real)(MDB_txn *, const char *, unsigned int, MDB_dbi *);
  if (!real)
    real = (int (*)(MDB_txn *, const char *, unsigned int, MDB_dbi *))dlsym(RTLD_NEXT, "mdb_dbi_open");
  if (!real)
    return ENOSYS;
  const int res = real(txn, name, flags, dbi);
  if (res == 0 && name)
    remember(mdb_txn_env(txn), *dbi, name);
  return res;
}

int mdb_cursor_get(MDB_cursor *cursor, MDB_val *key, MDB_val *data, MDB_cursor_op op)
{
  static int (*real)(MDB_cursor *, MDB_val *, MDB_val *, MDB_cursor_op);
  if (!real)
    real = (int (*)(MDB_cursor *, MDB_val *, MDB_val *, MDB_cursor_op))dlsym(RTLD_NEXT, "mdb_cursor_get");
  if (!real)
    return ENOSYS;
  const char *rule = getenv("TAVREL_LMDB_FAIL_GET_BOTH");
  if (op == MDB_GET_BOTH && rule && *rule)
  {
    const char *colon = strchr(rule, ':');
    const size_t name_len = colon ? (size_t)(colon - rule) : strlen(rule);
    const int size_matches = !colon || (data && data->mv_size == (size_t)strtoul(colon + 1, NULL, 10));
    if (size_matches && is_table(mdb_txn_env(mdb_cursor_txn(cursor)), mdb_cursor_dbi(cursor), rule, name_len))
      return EIO;
  }
  return real(cursor, key, data, op);
}

int mdb_del(MDB_txn *txn, MDB_dbi dbi, MDB_val *key, MDB_val *data)
{
  static int (*real)(MDB_txn *, MDB_dbi, MDB_val *, MDB_val *);
  if (!real)
    real = (int (*)(MDB_txn *, MDB_dbi, MDB_val *, MDB_val *))dlsym(RTLD_NEXT, "mdb_del");
  if (!real)
    return ENOSYS;
  const char *rule = getenv("TAVREL_LMDB_FAIL_DEL");
  if (rule && *rule && is_table(mdb_txn_env(txn), dbi, rule, strlen(rule)))
    return EIO;
  return real(txn, dbi, key, data);
}
