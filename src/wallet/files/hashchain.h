// The ids of the blocks the wallet has scanned, one per height, from the genesis block
// up. Old ids can be dropped from the front; the offset keeps heights absolute.
//
// Invariants: size() == offset() + number of held ids; the held id of height h is
// (*this)[h] for offset() <= h < size(). The genesis id is kept even when block 0 is no
// longer held.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <tuple>
#include <vector>

#include "crypto/crypto_types.h"
#include "serialization/serialization.h"

namespace tools
{
class hashchain
{
public:
  hashchain() : m_genesis(crypto::null_hash), m_offset(0) {}

  std::uint64_t size() const { return m_block_hashes.size() + m_offset; }
  std::uint64_t offset() const { return m_offset; }
  // The null hash while the chain is empty, whatever genesis id is stored.
  const crypto::hash& genesis() const;
  // The genesis id as stored, also for an empty chain.
  const crypto::hash& stored_genesis() const { return m_genesis; }
  bool empty() const { return m_block_hashes.empty() && m_offset == 0; }
  bool is_in_bounds(std::uint64_t height) const { return height >= m_offset && height < size(); }

  // REQUIRES: is_in_bounds(height).
  const crypto::hash& operator[](std::uint64_t height) const { return m_block_hashes[height - m_offset]; }
  crypto::hash& operator[](std::uint64_t height) { return m_block_hashes[height - m_offset]; }

  // On an empty chain the id also becomes the genesis id.
  void push_back(const crypto::hash& id);
  // Drops held ids from the front until the offset reaches height, always keeping one.
  void trim(std::uint64_t height);
  // Offset 0 and nothing held; the genesis id stays.
  void clear();
  // Keeps the held ids of the heights below height. REQUIRES: height >= offset().
  void crop(std::uint64_t height);
  // Puts the id of height offset() - 1 in front. REQUIRES: nothing held, offset() > 0.
  void refill(const crypto::hash& id);
  // Starts over from the given offset and genesis id, holding the given ids (imports).
  void reset(std::uint64_t offset, const crypto::hash& genesis, const std::vector<crypto::hash>& ids);

  // The held ids in height order.
  const std::deque<crypto::hash>& held() const { return m_block_hashes; }

  template <bool W>
  friend bool do_serialize(binary_archive<W>& ar, hashchain& chain);

private:
  crypto::hash m_genesis;
  std::uint64_t m_offset;
  std::deque<crypto::hash> m_block_hashes;
};

// Export form: offset, genesis id, held ids in order.
using exported_hashchain = std::tuple<std::uint64_t, crypto::hash, std::vector<crypto::hash>>;
exported_hashchain export_hashchain(const hashchain& chain);
// Rebuilds the chain exactly as exported (genesis checks are the caller's).
void import_hashchain(hashchain& chain, const exported_hashchain& bc);

// The height to trim to before a store: one below the lowest of the highest checkpoint
// and every owned output's block height; none when there is no checkpoint (height 0) or
// that height is not below the chain's size.
std::optional<std::uint64_t> hashchain_trim_height(std::uint64_t max_checkpoint_height,
                                                   const std::vector<std::uint64_t>& output_heights,
                                                   std::uint64_t chain_size);

// Version varint (written 0, any value read), offset, genesis id, then the held ids.
template <bool W>
bool do_serialize(binary_archive<W>& ar, hashchain& chain)
{
  std::uint64_t version = 0;
  ar.serialize_varint(version);
  if (!ar.good())
    return false;
  TAVREL_VARINT_FIELD(ar, chain.m_offset);
  TAVREL_FIELD(ar, chain.m_genesis);
  TAVREL_FIELD(ar, chain.m_block_hashes);
  return true;
}
} // namespace tools
