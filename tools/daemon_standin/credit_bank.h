// Paid calls on the stand-in: a credit balance per client key, what each
// path or method costs, the block hashing blob handed out for credit mining,
// and the check of every nonce a client submits.
//
// A client is known by the public key of a verified "client" text; its
// balance starts at the configured amount. A submitted nonce is written into
// bytes 39 to 42 of the blob (little-endian) and hashed with the proof-of-work
// hash of the blob's major version (its first byte): RandomX under the seed
// hash from 12 on, CryptoNight variant major - 6 for 7 to 11 with the height,
// variant 0 below; it earns credits only when that hash meets the difficulty.
// Refusals carry the daemon's JSON-RPC codes: -15 "Invalid client",
// -16 "Payment too low" (the hash misses the difficulty), -17 "Duplicate payment",
// -18 "Stale payment" (a cookie of another blob).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>

#include "crypto/crypto_types.h"

namespace daemon_standin {

struct credit_settings
{
  std::uint64_t diff = 0;
  std::uint64_t credits_per_hash = 0;          // announced in "rpc_access_info"
  boost::optional<std::uint64_t> credits_paid; // what an accepted nonce really earns; default: as announced
  std::uint32_t cookie = 0;
  std::uint64_t height = 0;
  std::uint64_t seed_height = 0;
  crypto::hash seed_hash{};
  crypto::hash next_seed_hash{};
  std::string hashing_blob; // bytes, at least 43
  std::string top_hash;     // text
  std::uint64_t initial_balance = 0;
  std::map<std::string, std::uint64_t> costs; // by path or JSON-RPC method
};

struct submitted_nonce
{
  std::uint32_t nonce = 0;
  std::uint32_t cookie = 0;
  crypto::hash hash{};
  std::int64_t code = 0; // 0: credited
};

class credit_bank
{
public:
  using clock = std::function<std::uint64_t()>; // microseconds since the epoch

  credit_bank(credit_settings settings, clock now);

  // False with the reason when a blob cannot carry a nonce.
  static bool usable_blob(const std::string& blob, std::string& error);

  // The key of a valid, current "client" text.
  boost::optional<crypto::public_key> verify_client(const std::string& client) const;

  std::uint64_t cost_of(const std::string& route) const;
  std::uint64_t balance(const crypto::public_key& who);
  // Takes amount off the balance; false (and nothing taken) when it is short.
  bool charge(const crypto::public_key& who, std::uint64_t amount);

  // Judges one nonce; 0 when it was credited, else the JSON-RPC code.
  std::int64_t submit(const crypto::public_key& who, std::uint32_t nonce, std::uint32_t cookie);

  credit_settings settings() const;
  // A new blob (and cookie) forgets the nonces seen on the old one.
  void set_blob(std::string blob, std::uint32_t cookie, std::string top_hash);
  void set_top_hash(std::string top_hash);

  std::vector<submitted_nonce> submissions() const;

  // The proof-of-work hash of blob with nonce at bytes 39 to 42; false when hashing failed.
  static bool hash_with_nonce(const std::string& blob, std::uint32_t nonce, const crypto::hash& seed,
                              std::uint64_t height, crypto::hash& out);

private:
  mutable std::mutex m_lock;
  credit_settings m_settings;
  clock m_now;
  std::map<crypto::public_key, std::uint64_t> m_balances;
  std::set<std::uint32_t> m_seen;
  std::vector<submitted_nonce> m_submissions;
};

} // namespace daemon_standin
