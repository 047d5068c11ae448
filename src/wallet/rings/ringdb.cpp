// The ring database over LMDB: ring records, known-spent outputs and map growth.
#define WALLET_THROW_CATEGORY "wallet.ringdb"

#include "wallet/rings/ringdb.h"

#include <errno.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <variant>

#include "common/system.h"
#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/scope_leave_handler.h"
#include "wallet/rings/ringdb_records.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_checks.h"

#define RINGDB_CAT "wallet.ringdb"

namespace tools {

std::string get_varint_data(const std::uint64_t& v)
{
  std::string out;
  std::uint64_t rest = v;
  while (rest >= 0x80)
  {
    out.push_back(static_cast<char>((rest & 0x7f) | 0x80));
    rest >>= 7;
  }
  out.push_back(static_cast<char>(rest));
  return out;
}

namespace {

// Wipes a string holding deciphered or about-to-be-enciphered bytes, however the scope ends.
class wipe_at_exit
{
public:
  explicit wipe_at_exit(std::string& s) : m_s(s) {}
  ~wipe_at_exit()
  {
    if (!m_s.empty())
      memwipe(&m_s[0], m_s.size());
  }
  wipe_at_exit(const wipe_at_exit&) = delete;
  wipe_at_exit& operator=(const wipe_at_exit&) = delete;

private:
  std::string& m_s;
};

// ---------------------------------------------------------------- test seams

std::mutex g_free_space_mutex;
ringdb_testing::free_space_query g_free_space_query;
std::atomic<int> g_puts_before_failure{-1};
std::atomic<int> g_put_failure_code{0};
std::atomic<bool> g_fail_next_commit{false};
std::atomic<int> g_commit_failure_code{0};

std::uint64_t free_space(const std::string& directory)
{
  ringdb_testing::free_space_query query;
  {
    std::lock_guard<std::mutex> lock(g_free_space_mutex);
    query = g_free_space_query;
  }
  if (query)
    return query(directory);
  return std::filesystem::space(directory).available;
}

// True (with the code to report) when the seam stands in for this put.
bool injected_put_failure(int& code)
{
  int n = g_puts_before_failure.load();
  while (n >= 0)
  {
    if (g_puts_before_failure.compare_exchange_weak(n, n - 1))
    {
      if (n != 0)
        return false;
      code = g_put_failure_code.load();
      return true;
    }
  }
  return false;
}

int put(MDB_txn* txn, MDB_dbi dbi, MDB_val* key, MDB_val* data, unsigned flags)
{
  int code = 0;
  if (injected_put_failure(code))
    return code;
  return mdb_put(txn, dbi, key, data, flags);
}

int cursor_put(MDB_cursor* cursor, MDB_val* key, MDB_val* data, unsigned flags)
{
  int code = 0;
  if (injected_put_failure(code))
    return code;
  return mdb_cursor_put(cursor, key, data, flags);
}

// LMDB frees the transaction whatever the commit's outcome, so the caller's abort guard
// must be disarmed before the result is looked at.
int commit(MDB_txn* txn, bool& tx_active)
{
  tx_active = false;
  if (g_fail_next_commit.exchange(false))
  {
    mdb_txn_abort(txn);
    return g_commit_failure_code.load();
  }
  return mdb_txn_commit(txn);
}

// ---------------------------------------------------------------- helpers

std::string get_rings_filename(const std::filesystem::path& path)
{
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    return path.string();
  return path.parent_path().string();
}

// Grows the map ahead of a transaction so that at least `needed` bytes (100 MiB at
// least) are free in it; 0 when done, else an LMDB or system error code.
int resize_env(MDB_env* env, const char* db_path, std::size_t needed)
{
  MDB_envinfo mei;
  MDB_stat mst;
  int ret = mdb_env_info(env, &mei);
  if (ret)
    return ret;
  ret = mdb_env_stat(env, &mst);
  if (ret)
    return ret;
  const std::uint64_t extra = std::max<std::uint64_t>(needed, 100ull * 1024 * 1024);
  const std::uint64_t used = std::uint64_t(mst.ms_psize) * mei.me_last_pgno;
  if (used + extra <= mei.me_mapsize)
    // Also takes up a size that another process sharing the directory set.
    return mdb_env_set_mapsize(env, mei.me_mapsize);
  try
  {
    const std::uint64_t available = free_space(db_path);
    if (available < extra)
    {
      LOG_ERROR_CAT(RINGDB_CAT, "!! WARNING: Insufficient free space to extend database !!: " << (available >> 20)
                                                                                              << " MB available");
      return ENOSPC;
    }
  }
  catch (const std::exception&)
  {
    LOG_WARNING_CAT(RINGDB_CAT, "Unable to query free disk space.");
  }
  return mdb_env_set_mapsize(env, mei.me_mapsize + extra);
}

std::string lmdb_text(int code)
{
  return mdb_strerror(code);
}

void store_relative_ring(MDB_txn* txn, MDB_dbi dbi, const crypto::key_image& key_image,
                         const std::vector<std::uint64_t>& relative, const crypto::chacha_key& key)
{
  std::string key_bytes = ringdb_records::encrypt(key_image, key);
  // Room for the longest varints up front: growing would leave unwiped copies behind.
  std::string plaintext;
  wipe_at_exit wipe_plaintext(plaintext);
  plaintext.reserve(10 * (relative.size() + 1));
  plaintext = get_varint_data(ringdb_records::ring_marker);
  for (const std::uint64_t offset : relative)
    plaintext += get_varint_data(offset);
  std::string value = ringdb_records::encrypt(plaintext, key_image, key, ringdb_records::ring_value_tag);
  MDB_val k{key_bytes.size(), &key_bytes[0]};
  MDB_val v{value.size(), &value[0]};
  const int dbr = put(txn, dbi, &k, &v, 0);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                  "Failed to set ring for key image in LMDB table: " + lmdb_text(dbr));
}

std::string join_numbers(const std::vector<std::uint64_t>& values)
{
  std::ostringstream ss;
  for (std::size_t i = 0; i < values.size(); ++i)
    ss << (i ? " " : "") << values[i];
  return ss.str();
}

crypto::chacha_iv make_iv(const crypto::key_image& key_image, const crypto::chacha_key& key, std::uint8_t tag)
{
  unsigned char input[32 + 32 + sizeof(config::HASH_KEY_RINGDB) + 1];
  std::memcpy(input, &key_image, 32);
  std::memcpy(input + 32, key.data(), 32);
  std::memcpy(input + 64, config::HASH_KEY_RINGDB, sizeof(config::HASH_KEY_RINGDB));
  std::size_t size = 64 + sizeof(config::HASH_KEY_RINGDB);
  if (tag)
    input[size++] = tag;
  crypto::hash h;
  crypto::cn_fast_hash(input, size, h);
  crypto::chacha_iv iv;
  std::memcpy(iv.data, h.data, sizeof(iv.data));
  memwipe(input, sizeof(input));
  memwipe(&h, sizeof(h));
  return iv;
}

// One varint at pos: the bytes it took, or -1 when malformed. A text ending inside a
// varint gives the bits read so far.
int read_varint(const std::string& s, std::size_t pos, std::uint64_t& v)
{
  v = 0;
  int count = 0;
  unsigned shift = 0;
  while (pos < s.size())
  {
    const auto b = static_cast<std::uint8_t>(s[pos++]);
    ++count;
    if (count > 1 && b == 0)
      return -1;
    if (count == 10 && b != 0x01)
      return -1;
    v |= std::uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80))
      break;
    shift += 7;
  }
  return count;
}

} // namespace

// ---------------------------------------------------------------- stored records

namespace ringdb_records {

std::string encrypt(const std::string& plaintext, const crypto::key_image& key_image, const crypto::chacha_key& key,
                    std::uint8_t tag)
{
  const crypto::chacha_iv iv = make_iv(key_image, key, tag);
  std::string out(sizeof(iv) + plaintext.size(), '\0');
  std::memcpy(&out[0], iv.data, sizeof(iv));
  crypto::chacha20(plaintext.data(), plaintext.size(), key, iv, &out[sizeof(iv)]);
  return out;
}

std::string encrypt(const crypto::key_image& key_image, const crypto::chacha_key& key)
{
  return encrypt(std::string(reinterpret_cast<const char*>(&key_image), sizeof(key_image)), key_image, key, 0);
}

std::string decrypt(const std::string& ciphertext, const crypto::key_image& key_image, const crypto::chacha_key& key,
                    std::uint8_t tag)
{
  const crypto::chacha_iv iv = make_iv(key_image, key, tag);
  WALLET_THROW_IF(ciphertext.size() < sizeof(iv), tools::error::wallet_internal_error, "Bad ciphertext text");
  std::string plaintext(ciphertext.size() - sizeof(iv), '\0');
  crypto::chacha20(ciphertext.data() + sizeof(iv), ciphertext.size() - sizeof(iv), key, iv, &plaintext[0]);
  return plaintext;
}

std::vector<std::uint64_t> decompress_ring(const std::string& plaintext, std::uint64_t marker, bool* marker_seen)
{
  if (marker_seen)
    *marker_seen = false;
  std::vector<std::uint64_t> ring;
  std::size_t pos = 0;
  while (pos < plaintext.size())
  {
    std::uint64_t v = 0;
    const int read = read_varint(plaintext, pos, v);
    WALLET_THROW_IF(read <= 0 || read > 256, tools::error::wallet_internal_error, "Internal error decompressing ring");
    pos += static_cast<std::size_t>(read);
    if (marker)
    {
      if (v != marker)
        return {};
      marker = 0;
      if (marker_seen)
        *marker_seen = true;
      continue;
    }
    ring.push_back(v);
  }
  return ring;
}

std::vector<std::uint64_t> read_ring_value(const std::string& value, const crypto::key_image& key_image,
                                           const crypto::chacha_key& key)
{
  std::vector<std::uint64_t> ring;
  bool marker_seen = false;
  try
  {
    std::string plaintext = decrypt(value, key_image, key, ring_value_tag);
    wipe_at_exit wipe_plaintext(plaintext);
    ring = decompress_ring(plaintext, ring_marker, &marker_seen);
  }
  catch (const std::exception&)
  {
    ring.clear();
    marker_seen = false;
  }
  if (!ring.empty() || marker_seen)
    return ring;
  std::string plaintext = decrypt(value, key_image, key, 0);
  wipe_at_exit wipe_plaintext(plaintext);
  return decompress_ring(plaintext, 0);
}

namespace {
std::uint32_t le_word(const MDB_val* v, unsigned word)
{
  const auto* p = static_cast<const std::uint8_t*>(v->mv_data);
  std::uint32_t out = 0;
  for (unsigned i = 0; i < 4; ++i)
  {
    const std::size_t offset = word * 4 + i;
    if (offset < v->mv_size)
      out |= std::uint32_t(p[offset]) << (8 * i);
  }
  return out;
}
} // namespace

int compare_hash32(const MDB_val* a, const MDB_val* b)
{
  for (unsigned word = 8; word-- > 0;)
  {
    const std::uint32_t x = le_word(a, word);
    const std::uint32_t y = le_word(b, word);
    if (x != y)
      return x < y ? -1 : 1;
  }
  return 0;
}

int compare_uint64(const MDB_val* a, const MDB_val* b)
{
  std::uint64_t x = 0, y = 0;
  std::memcpy(&x, a->mv_data, std::min<std::size_t>(a->mv_size, sizeof(x)));
  std::memcpy(&y, b->mv_data, std::min<std::size_t>(b->mv_size, sizeof(y)));
  return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace ringdb_records

// ---------------------------------------------------------------- test seams

namespace ringdb_testing {

free_space_query set_free_space_query(free_space_query query)
{
  std::lock_guard<std::mutex> lock(g_free_space_mutex);
  std::swap(g_free_space_query, query);
  return query;
}

void fail_put_after(int puts_before, int code)
{
  g_put_failure_code = code;
  g_puts_before_failure = puts_before < 0 ? -1 : puts_before;
}

void fail_next_commit(int code)
{
  g_commit_failure_code = code;
  g_fail_next_commit = true;
}

} // namespace ringdb_testing

// ---------------------------------------------------------------- the database

namespace {
// Begins the operation's write transaction; the caller arms its abort guard at once.
MDB_txn* begin_write(MDB_env* env)
{
  MDB_txn* txn = nullptr;
  const int dbr = mdb_txn_begin(env, nullptr, 0, &txn);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to create LMDB transaction: " + lmdb_text(dbr));
  return txn;
}

auto abort_guard(MDB_txn*& txn, bool& tx_active)
{
  return orvik::misc_utils::create_scope_leave_handler([&txn, &tx_active]() {
    if (tx_active)
      mdb_txn_abort(txn);
  });
}
} // namespace

ringdb::ringdb(std::string filename_, const std::string& genesis)
  : filename(std::move(filename_)), env(nullptr), dbi_rings(0), dbi_blackballs(0)
{
  try
  {
    tools::create_directories_if_necessary(filename);

    int dbr = mdb_env_create(&env);
    if (dbr)
      env = nullptr;
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to create LDMB environment: " + lmdb_text(dbr));
    dbr = mdb_env_set_maxdbs(env, 2);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to set max env dbs: " + lmdb_text(dbr));
    const std::string actual_filename = get_rings_filename(filename);
    dbr = mdb_env_open(env, actual_filename.c_str(), 0, 0664);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                    "Failed to open rings database file '" + filename + "': " + lmdb_text(dbr));

    bool tx_active = false;
    MDB_txn* txn = begin_write(env);
    const auto guard = abort_guard(txn, tx_active);
    tx_active = true;

    dbr = mdb_dbi_open(txn, ("rings-" + genesis).c_str(), MDB_CREATE, &dbi_rings);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to open LMDB dbi: " + lmdb_text(dbr));
    dbr = mdb_set_compare(txn, dbi_rings, ringdb_records::compare_hash32);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to open LMDB dbi: " + lmdb_text(dbr));

    dbr = mdb_dbi_open(txn, ("blackballs2-" + genesis).c_str(), MDB_CREATE | MDB_INTEGERKEY | MDB_DUPSORT | MDB_DUPFIXED,
                       &dbi_blackballs);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to open LMDB dbi: " + lmdb_text(dbr));
    dbr = mdb_set_dupsort(txn, dbi_blackballs, ringdb_records::compare_uint64);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to open LMDB dbi: " + lmdb_text(dbr));

    dbr = commit(txn, tx_active);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                    "Failed to commit txn creating/opening database: " + lmdb_text(dbr));
  }
  catch (...)
  {
    // The destructor does not run for a half-built object: release the environment here.
    if (env)
      mdb_env_close(env);
    env = nullptr;
    throw;
  }
}

ringdb::~ringdb()
{
  close();
}

void ringdb::close()
{
  if (env)
  {
    mdb_dbi_close(env, dbi_rings);
    mdb_dbi_close(env, dbi_blackballs);
    mdb_env_close(env);
    env = nullptr;
  }
}

bool ringdb::add_rings(const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx)
{
  bool tx_active = false;
  int dbr = resize_env(env, filename.c_str(), tx.vin.size() * 1056);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to set env map size");
  MDB_txn* txn = begin_write(env);
  const auto guard = abort_guard(txn, tx_active);
  tx_active = true;

  for (const zazorededa::txin_v& in : tx.vin)
  {
    const auto* txin = std::get_if<zazorededa::txin_to_key>(&in);
    if (!txin || txin->key_offsets.size() == 1)
      continue;
    store_relative_ring(txn, dbi_rings, txin->k_image, txin->key_offsets, key);
  }

  dbr = commit(txn, tx_active);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                  "Failed to commit txn adding ring to database: " + lmdb_text(dbr));
  return true;
}

bool ringdb::remove_rings(const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images)
{
  bool tx_active = false;
  int dbr = resize_env(env, filename.c_str(), 0);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to set env map size");
  MDB_txn* txn = begin_write(env);
  const auto guard = abort_guard(txn, tx_active);
  tx_active = true;

  for (const crypto::key_image& key_image : key_images)
  {
    std::string key_bytes = ringdb_records::encrypt(key_image, key);
    MDB_val k{key_bytes.size(), &key_bytes[0]};
    MDB_val data{0, nullptr};
    dbr = mdb_get(txn, dbi_rings, &k, &data);
    WALLET_THROW_IF(dbr && dbr != MDB_NOTFOUND, tools::error::wallet_internal_error,
                    "Failed to look for key image in LMDB table: " + lmdb_text(dbr));
    if (dbr == MDB_NOTFOUND)
      continue;
    WALLET_THROW_IF(data.mv_size <= 0, tools::error::wallet_internal_error, "Invalid ring data size");
    LOG_DEBUG_CAT(RINGDB_CAT, "Removing ring data for key image " << key_image);
    dbr = mdb_del(txn, dbi_rings, &k, nullptr);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to remove ring to database: " + lmdb_text(dbr));
  }

  dbr = commit(txn, tx_active);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                  "Failed to commit txn removing ring to database: " + lmdb_text(dbr));
  return true;
}

bool ringdb::remove_rings(const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx)
{
  std::vector<crypto::key_image> key_images;
  key_images.reserve(tx.vin.size());
  for (const zazorededa::txin_v& in : tx.vin)
  {
    const auto* txin = std::get_if<zazorededa::txin_to_key>(&in);
    if (!txin || txin->key_offsets.size() == 1)
      continue;
    key_images.push_back(txin->k_image);
  }
  return remove_rings(key, key_images);
}

bool ringdb::get_rings(const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images,
                       std::vector<std::vector<std::uint64_t>>& outs)
{
  outs.clear();
  outs.reserve(key_images.size());
  bool tx_active = false;
  int dbr = resize_env(env, filename.c_str(), 0);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to set env map size: " + lmdb_text(dbr));
  MDB_txn* txn = begin_write(env);
  const auto guard = abort_guard(txn, tx_active);
  tx_active = true;

  for (const crypto::key_image& key_image : key_images)
  {
    std::string key_bytes = ringdb_records::encrypt(key_image, key);
    MDB_val k{key_bytes.size(), &key_bytes[0]};
    MDB_val data{0, nullptr};
    dbr = mdb_get(txn, dbi_rings, &k, &data);
    if (dbr == MDB_NOTFOUND)
      return false;
    WALLET_THROW_IF(dbr && dbr != MDB_NOTFOUND, tools::error::wallet_internal_error,
                    "Failed to look for key image in LMDB table: " + lmdb_text(dbr));
    WALLET_THROW_IF(data.mv_size <= 0, tools::error::wallet_internal_error, "Invalid ring data size");

    const std::string value(static_cast<const char*>(data.mv_data), data.mv_size);
    const std::vector<std::uint64_t> relative = ringdb_records::read_ring_value(value, key_image, key);
    std::vector<std::uint64_t> absolute = zazorededa::relative_output_offsets_to_absolute(relative);
    LOG_DEBUG_CAT(RINGDB_CAT, "Found ring for key image " << key_image << ":");
    LOG_DEBUG_CAT(RINGDB_CAT, "Relative: " << join_numbers(relative));
    LOG_DEBUG_CAT(RINGDB_CAT, "Absolute: " << join_numbers(absolute));
    outs.push_back(std::move(absolute));
  }

  dbr = commit(txn, tx_active);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                  "Failed to commit txn getting ring from database: " + lmdb_text(dbr));
  return true;
}

bool ringdb::get_ring(const crypto::chacha_key& key, const crypto::key_image& key_image,
                      std::vector<std::uint64_t>& outs)
{
  std::vector<std::vector<std::uint64_t>> rings;
  if (!get_rings(key, std::vector<crypto::key_image>(1, key_image), rings))
    return false;
  outs = std::move(rings.front());
  return true;
}

bool ringdb::set_rings(const crypto::chacha_key& key,
                       const std::vector<std::pair<crypto::key_image, std::vector<std::uint64_t>>>& rings,
                       bool relative)
{
  std::size_t members = 0;
  for (const auto& ring : rings)
    members += ring.second.size();
  bool tx_active = false;
  int dbr = resize_env(env, filename.c_str(), 64 * members);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to set env map size: " + lmdb_text(dbr));
  MDB_txn* txn = begin_write(env);
  const auto guard = abort_guard(txn, tx_active);
  tx_active = true;

  for (const auto& ring : rings)
  {
    if (relative)
      store_relative_ring(txn, dbi_rings, ring.first, ring.second, key);
    else
      store_relative_ring(txn, dbi_rings, ring.first, zazorededa::absolute_output_offsets_to_relative(ring.second),
                          key);
  }

  dbr = commit(txn, tx_active);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                  "Failed to commit txn setting ring to database: " + lmdb_text(dbr));
  return true;
}

bool ringdb::set_ring(const crypto::chacha_key& key, const crypto::key_image& key_image,
                      const std::vector<std::uint64_t>& outs, bool relative)
{
  return set_rings(key, {std::make_pair(key_image, outs)}, relative);
}

// ---------------------------------------------------------------- known-spent outputs

bool ringdb::blackball_worker(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& outputs, int op)
{
  WALLET_THROW_IF(outputs.size() > 1 && op == BLACKBALL_QUERY, tools::error::wallet_internal_error,
                  "Blackball query only makes sense for a single output");

  bool tx_active = false;
  int dbr = resize_env(env, filename.c_str(), 64 * outputs.size());
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to set env map size: " + lmdb_text(dbr));
  MDB_txn* txn = begin_write(env);
  const auto guard = abort_guard(txn, tx_active);
  tx_active = true;

  MDB_cursor* cursor = nullptr;
  dbr = mdb_cursor_open(txn, dbi_blackballs, &cursor);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                  "Failed to create cursor for blackballs table: " + lmdb_text(dbr));

  bool ret = true;
  for (const auto& output : outputs)
  {
    std::uint64_t amount = output.first;
    std::uint64_t index = output.second;
    MDB_val key{sizeof(amount), &amount};
    MDB_val data{sizeof(index), &index};
    switch (op)
    {
    case BLACKBALL_BLACKBALL:
      LOG_DEBUG_CAT(RINGDB_CAT, "Marking output " << output.first << "/" << output.second << " as spent");
      dbr = cursor_put(cursor, &key, &data, MDB_NODUPDATA);
      if (dbr == MDB_KEYEXIST)
        dbr = 0;
      break;
    case BLACKBALL_UNBLACKBALL:
      LOG_DEBUG_CAT(RINGDB_CAT, "Marking output " << output.first << "/" << output.second << " as unspent");
      dbr = mdb_cursor_get(cursor, &key, &data, MDB_GET_BOTH);
      if (dbr == 0)
        dbr = mdb_cursor_del(cursor, 0);
      break;
    case BLACKBALL_QUERY:
      dbr = mdb_cursor_get(cursor, &key, &data, MDB_GET_BOTH);
      WALLET_THROW_IF(dbr && dbr != MDB_NOTFOUND, tools::error::wallet_internal_error,
                      "Failed to lookup in blackballs table: " + lmdb_text(dbr));
      ret = dbr != MDB_NOTFOUND;
      dbr = 0;
      break;
    case BLACKBALL_CLEAR:
      break;
    default:
      WALLET_THROW(tools::error::wallet_internal_error, "Invalid blackball op");
    }
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to query blackballs table: " + lmdb_text(dbr));
  }

  mdb_cursor_close(cursor);
  if (op == BLACKBALL_CLEAR)
  {
    dbr = mdb_drop(txn, dbi_blackballs, 0);
    WALLET_THROW_IF(dbr, tools::error::wallet_internal_error, "Failed to clear blackballs table: " + lmdb_text(dbr));
  }

  dbr = commit(txn, tx_active);
  WALLET_THROW_IF(dbr, tools::error::wallet_internal_error,
                  "Failed to commit txn blackballing output to database: " + lmdb_text(dbr));
  return ret;
}

bool ringdb::blackball(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& outputs)
{
  return blackball_worker(outputs, BLACKBALL_BLACKBALL);
}

bool ringdb::blackball(const std::pair<std::uint64_t, std::uint64_t>& output)
{
  return blackball_worker(std::vector<std::pair<std::uint64_t, std::uint64_t>>(1, output), BLACKBALL_BLACKBALL);
}

bool ringdb::unblackball(const std::pair<std::uint64_t, std::uint64_t>& output)
{
  return blackball_worker(std::vector<std::pair<std::uint64_t, std::uint64_t>>(1, output), BLACKBALL_UNBLACKBALL);
}

bool ringdb::blackballed(const std::pair<std::uint64_t, std::uint64_t>& output)
{
  return blackball_worker(std::vector<std::pair<std::uint64_t, std::uint64_t>>(1, output), BLACKBALL_QUERY);
}

bool ringdb::clear_blackballs()
{
  return blackball_worker(std::vector<std::pair<std::uint64_t, std::uint64_t>>(), BLACKBALL_CLEAR);
}

} // namespace tools
