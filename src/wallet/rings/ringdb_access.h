// The wallet engine's side of the ring database, as free functions the engine forwards
// to: opening and moving the database, the cached ring key, and ring and known-spent
// operations that answer false instead of throwing. A shared store that is missing,
// full or damaged must never stop a wallet, so every failure below is an answer.
//
// Two orders of work, kept because callers can tell them apart: add_rings and get_ring
// (cache forms) fill the key cache even when no database is open; remove_rings,
// set_ring, set_rings and unset_ring look for a database first and derive nothing
// without one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto_types.h"

namespace zazorededa {
struct transaction_prefix;
}

namespace tools {
// The store itself (wallet/rings/ringdb.h) stays out of the engine's header: it pulls LMDB in.
class ringdb;

namespace ringdb_access {

using output = std::pair<std::uint64_t, std::uint64_t>;
// A key image with its ring (relative offsets in a transfer record, absolute when read).
using keyed_ring = std::pair<crypto::key_image, std::vector<std::uint64_t>>;
// Derives the ring key from the account's secret keys (the engine's device call).
using key_derivation = std::function<void(crypto::chacha_key& key)>;

// Closes db, then opens directory for the chain named genesis_hex (64 lowercase hex
// digits). An empty directory leaves none open and answers true; a failed open is logged
// ("Failed to initialize ringdb: ") and answers false with none open.
bool set_ring_database(std::unique_ptr<ringdb>& db, const std::string& directory, const std::string& genesis_hex);
// The same with the chain's name worked out only when a directory is given; an exception
// from chain_name counts as a failed open.
bool set_ring_database(std::unique_ptr<ringdb>& db, const std::string& directory,
                       const std::function<std::string()>& chain_name);

// The engine's ring key: derived on first use, then the same key for the engine's life,
// also after a password change. Page-locked; wiped when the cache dies.
class key_cache
{
public:
  // A copy of the key; derives it on the first call ("caching ringdb key"). An exception
  // of derive passes on and leaves the cache empty.
  crypto::chacha_key get(const key_derivation& derive);
  bool has_key() const { return m_has_key; }

private:
  crypto::chacha_key m_key;
  bool m_has_key = false;
};

// Keyed forms: false with no database (db null) or when it fails.
bool add_rings(ringdb* db, const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx);
bool get_ring(ringdb* db, const crypto::chacha_key& key, const crypto::key_image& key_image,
              std::vector<std::uint64_t>& ring);
bool get_rings(ringdb* db, const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images,
               std::vector<std::vector<std::uint64_t>>& rings);

// Cache forms.
bool add_rings(ringdb* db, key_cache& cache, const key_derivation& derive, const zazorededa::transaction_prefix& tx);
bool get_ring(ringdb* db, key_cache& cache, const key_derivation& derive, const crypto::key_image& key_image,
              std::vector<std::uint64_t>& ring);
bool remove_rings(ringdb* db, key_cache& cache, const key_derivation& derive,
                  const zazorededa::transaction_prefix& tx);
bool set_ring(ringdb* db, key_cache& cache, const key_derivation& derive, const crypto::key_image& key_image,
              const std::vector<std::uint64_t>& ring, bool relative);
bool set_rings(ringdb* db, key_cache& cache, const key_derivation& derive, const std::vector<keyed_ring>& rings,
               bool relative);
bool unset_ring(ringdb* db, key_cache& cache, const key_derivation& derive,
                const std::vector<crypto::key_image>& key_images);

// Known-spent outputs: false with no database or when it fails.
bool blackball_output(ringdb* db, const output& out);
// add false: the list replaces every mark (true only when clearing and marking both
// succeed); add true: the list is marked beside the others.
bool set_blackballed_outputs(ringdb* db, const std::vector<output>& outputs, bool add);
bool unblackball_output(ringdb* db, const output& out);
// False also when unmarked.
bool is_output_blackballed(ringdb* db, const output& out);

// Appends the rings of one transfer record (relative offsets, input order) in absolute
// form; out is never cleared.
void append_absolute_rings(const std::vector<keyed_ring>& recorded, std::vector<keyed_ring>& out);

} // namespace ringdb_access
} // namespace tools
