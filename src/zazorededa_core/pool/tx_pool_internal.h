// Helpers shared by the pool's units; not part of its interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "blockchain_db/txpool_record.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

class Blockchain;

namespace tx_pool_detail {

// "<" + lower-case hex + ">", the form of ids and key images in the pool's log lines.
std::string hex_id(const void* data, std::size_t size);

template <typename T> std::string hex_of(const T& v) { return hex_id(&v, sizeof(v)); }

// Fee per byte of weight; a weight of 0 counts the whole fee.
inline double fee_per_byte_of(std::uint64_t fee, std::uint64_t weight)
{
  return weight ? double(fee) / double(weight) : double(fee);
}

// The type name of an input's alternative, for the pool's log lines.
const char* input_kind_name(const txin_v& in);

// Which stored transactions a query covers.
inline relay_category relay_category_for(bool include_private)
{
  return include_private ? relay_category::all : relay_category::public_txs;
}

// Reads a stored transaction: the prefix and base only when the pool kept it pruned.
bool parse_pool_blob(const txpool_tx_meta_t& meta, blobdata_ref blob, transaction& tx);

// Seconds since a receive time; a receive time after now (the clock was set back)
// counts as just received, so no such transaction looks ancient.
inline std::uint64_t age_since(std::uint64_t now, std::uint64_t receive_time)
{
  return now > receive_time ? now - receive_time : 0;
}

// Takes the manager's chain lock after the pool lock, waiting the process-wide test
// delay first; releases it when the scope ends.
class SCOPED_CAPABILITY chain_lock
{
public:
  explicit chain_lock(Blockchain& chain) ACQUIRE(chain.chain_lock_ref());
  ~chain_lock() RELEASE();
  chain_lock(const chain_lock&) = delete;
  chain_lock& operator=(const chain_lock&) = delete;

private:
  Blockchain& m_chain;
};

} // namespace tx_pool_detail
} // namespace zazorededa
