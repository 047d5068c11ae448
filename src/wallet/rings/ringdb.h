// The ring database: one LMDB environment in a directory shared by every wallet of a
// machine, with two tables per chain ("rings-<chain>" and "blackballs2-<chain>").
//
// Rings are stored per key image, encrypted under a 32-byte key that each wallet derives
// from its own secret keys: both the table key and the value depend on it, so wallets
// sharing the directory can neither read nor find each other's records. The known-spent
// outputs are plain (amount, index) pairs visible to every wallet of the chain.
//
// Every operation is one write transaction: a batch lands whole or not at all. Failures
// throw tools::error::wallet_internal_error; nothing returns false for a storage failure.
// The map is grown ahead of each transaction (at least 100 MiB of room), so a batch does
// not run into a full map halfway.
//
// REQUIRES: calls come one at a time (no lock of its own); other processes sharing the
// directory are coordinated by LMDB.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <lmdb.h>

#include "crypto/chacha.h"
#include "crypto/crypto_types.h"

namespace zazorededa {
struct transaction_prefix;
}

namespace config {
// Salt of the ring records' IVs. Stored rings can only be found again with the same
// bytes: never change them.
constexpr unsigned char HASH_KEY_RINGDB[8] = {'r', 'i', 'n', 'g', 's', '-', 'd', 'b'};
} // namespace config

namespace tools {

// Unsigned LEB128: 7 bits per byte, least significant group first, the top bit set on
// every byte but the last (1 to 10 bytes).
std::string get_varint_data(const std::uint64_t& v);

class ringdb
{
public:
  // Operation codes of blackball_worker.
  enum
  {
    BLACKBALL_BLACKBALL = 0,
    BLACKBALL_UNBLACKBALL = 1,
    BLACKBALL_QUERY = 2,
    BLACKBALL_CLEAR = 3
  };

  // Creates the directory when needed and opens (creating them) both tables of the
  // chain named by genesis (the wallet passes the genesis id in lowercase hex).
  ringdb(std::string filename, const std::string& genesis);
  ~ringdb();
  ringdb(const ringdb&) = delete;
  ringdb& operator=(const ringdb&) = delete;

  // Idempotent. No ring operation may follow.
  void close();

  // Rings of every key input with other than exactly one member, as the transaction holds
  // them (relative offsets).
  bool add_rings(const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx);
  // Missing records are skipped.
  bool remove_rings(const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images);
  bool remove_rings(const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx);
  // Absolute rings, one per key image in order; false at the first key image without a
  // record, with the rings before it left in outs.
  bool get_rings(const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images,
                 std::vector<std::vector<std::uint64_t>>& outs);
  // outs is left untouched on false.
  bool get_ring(const crypto::chacha_key& key, const crypto::key_image& key_image, std::vector<std::uint64_t>& outs);
  // relative false: absolute indices, sorted and converted before storing.
  bool set_rings(const crypto::chacha_key& key,
                 const std::vector<std::pair<crypto::key_image, std::vector<std::uint64_t>>>& rings, bool relative);
  bool set_ring(const crypto::chacha_key& key, const crypto::key_image& key_image,
                const std::vector<std::uint64_t>& outs, bool relative);

  // Known-spent outputs, each (amount, global index of that amount).
  bool blackball_worker(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& outputs, int op);
  bool blackball(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& outputs);
  bool blackball(const std::pair<std::uint64_t, std::uint64_t>& output);
  bool unblackball(const std::pair<std::uint64_t, std::uint64_t>& output);
  bool blackballed(const std::pair<std::uint64_t, std::uint64_t>& output);
  bool clear_blackballs();

private:
  std::string filename;
  MDB_env* env;
  MDB_dbi dbi_rings;
  MDB_dbi dbi_blackballs;
};

// Test seams. Not for production callers.
namespace ringdb_testing {
// Bytes available to this process on the file system holding a directory; throws when
// it cannot tell. Returns the previous query; an empty function restores the real one.
using free_space_query = std::function<std::uint64_t(const std::string& directory)>;
free_space_query set_free_space_query(free_space_query query);
// Makes the put that follows `puts_before` successful ones (of either table) fail with
// `code` instead of writing; a negative count disarms it.
void fail_put_after(int puts_before, int code);
// Makes the next commit fail with `code`; the transaction is dropped as a failed commit
// drops it.
void fail_next_commit(int code);
} // namespace ringdb_testing

} // namespace tools
