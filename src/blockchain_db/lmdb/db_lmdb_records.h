// Shared pieces of the record operations: on-disk record layouts, the zero key of the
// duplicate tables, logging throws, and the read set-up every lookup starts with.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "orvik/log.h"

#define RECORDS_CAT "blockchain.db.lmdb"
#define RECORDS_TRACE(name) LOG_TRACE_CAT(RECORDS_CAT, "DeradizeraRADI::" << name)

namespace zazorededa {
namespace lmdb_records {

#pragma pack(push, 1)
struct block_info_record
{
  std::uint64_t height;
  std::uint64_t timestamp;
  std::uint64_t already_generated_coins;
  std::uint64_t block_weight;
  std::uint64_t cumulative_difficulty_low;
  std::uint64_t cumulative_difficulty_high;
  crypto::hash block_hash;
  std::uint64_t cumulative_rct_outputs;
  std::uint64_t long_term_weight;
};
static_assert(sizeof(block_info_record) == 96, "block_info_record layout");

struct block_height_record
{
  crypto::hash block_hash;
  std::uint64_t height;
};
static_assert(sizeof(block_height_record) == 40, "block_height_record layout");

struct tx_index_record
{
  crypto::hash tx_hash;
  tx_data_t data;
};
static_assert(sizeof(tx_index_record) == 56, "tx_index_record layout");

struct output_tx_record
{
  std::uint64_t output_id;
  crypto::hash tx_hash;
  std::uint64_t local_index;
};
static_assert(sizeof(output_tx_record) == 48, "output_tx_record layout");

// Under amount 0 the record carries the commitment too (96 bytes), else 64 bytes.
struct amount_output_record
{
  std::uint64_t amount_index;
  std::uint64_t output_id;
  output_data_t data;
};
static_assert(sizeof(amount_output_record) == 96, "amount_output_record layout");
constexpr std::size_t plain_amount_record_size = 64;
#pragma pack(pop)

// The single key of the duplicate tables. LMDB wants a writable pointer.
inline std::uint64_t zerokey = 0;
inline const MDB_val zerokval{sizeof(zerokey), &zerokey};

template <typename T> [[noreturn]] void throw0(const T& e)
{
  LOG_WARNING_CAT(RECORDS_CAT, e.what());
  throw e;
}
template <typename T> [[noreturn]] void throw1(const T& e)
{
  LOG_INFO_CAT(RECORDS_CAT, e.what());
  throw e;
}

inline std::uint64_t steady_ms_now()
{
  return std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
}

// Statistics counters are shared by reading threads: add without tearing or losing sums.
inline void add_elapsed(const std::uint64_t& counter, std::uint64_t ms)
{
  __atomic_fetch_add(const_cast<std::uint64_t*>(&counter), ms, __ATOMIC_RELAXED);
}

// Finds the record of hash h in a table whose records sit under the zero key and start with
// their hash (tx_indices, block_heights); on success found is the record.
inline int find_by_hash(MDB_cursor* cur, const crypto::hash& h, MDB_val& found)
{
  MDB_val zk = zerokval;
  crypto::hash key = h;
  found = MDB_val{sizeof(key), &key};
  return mdb_cursor_get(cur, &zk, &found, MDB_GET_BOTH);
}

inline std::string with_lmdb(const std::string& prefix, int code) { return prefix + mdb_strerror(code); }


// The store file comes from disk: a record too short for its layout is refused, not overread.
template <typename T> T read_field(const MDB_val& v, std::size_t offset)
{
  if (v.mv_size < offset + sizeof(T))
    throw0(DB_ERROR("Stored record is shorter than its layout"));
  T out;
  std::memcpy(&out, static_cast<const char*>(v.mv_data) + offset, sizeof(out));
  return out;
}

} // namespace lmdb_records
} // namespace zazorededa

// Read set-up: the thread's read transaction (or its own write transaction), released at
// scope end when this call began it.
#define RECORDS_READ_TXN()                                        \
  ::zazorededa::mdb_txn_safe records_read_holder(!reads_in_own_write_txn()); \
  MDB_txn* rtxn = nullptr;                                        \
  ::zazorededa::mdb_txn_cursors* rcurs = nullptr;                 \
  if (block_rtxn_start(&rtxn, &rcurs))                            \
    records_read_holder.m_thread_info = m_thread_reads.get();     \
  else                                                            \
    records_read_holder.uncheck()

#define RECORDS_READ_CURSOR(var, slot) MDB_cursor* var = read_cursor(rcurs, rcurs == &m_write_cursors, slot, rtxn)
