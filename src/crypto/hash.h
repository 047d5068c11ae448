// The general-purpose hash (Keccak-256) and the tree hash of a list of hashes.
#pragma once

#include <cstddef>
#include <ostream>

#include "crypto/crypto_types.h"
#include "crypto/keccak.h"
#include "orvik/hex.h"
#include "orvik/span.h"

extern "C" {
// Keccak-256 of length bytes into 32 bytes at hash; no allocation.
void cn_fast_hash(const void* data, std::size_t length, char* hash);

// Largest power of two strictly below count for count >= 3; 1 for count <= 2.
std::size_t tree_hash_cnt(std::size_t count);
// REQUIRES: count >= 1.
void tree_hash(const char (*hashes)[32], std::size_t count, char* root_hash);
int tree_path(std::size_t count, std::size_t idx, std::uint32_t* path);
int tree_branch(const char (*hashes)[32], std::size_t count, const char* hash, char (*branch)[32],
                std::size_t* depth, std::uint32_t* path);
int tree_branch_hash(const char* hash, const char (*branch)[32], std::size_t depth, std::uint32_t path,
                     char* root_hash);
int is_branch_in_tree(const char* hash, const char* root, const char (*branch)[32], std::size_t depth,
                      std::uint32_t path);
}

namespace crypto {

constexpr std::size_t HASH_SIZE = sizeof(hash);

inline void cn_fast_hash(const void* data, std::size_t length, hash& out)
{
  ::cn_fast_hash(data, length, out.data);
}

inline hash cn_fast_hash(const void* data, std::size_t length)
{
  hash h;
  ::cn_fast_hash(data, length, h.data);
  return h;
}

inline void tree_hash(const hash* hashes, std::size_t count, hash& root)
{
  ::tree_hash(reinterpret_cast<const char (*)[32]>(hashes), count, root.data);
}

// Log form: lower-case hex between "<" and ">".
inline std::ostream& operator<<(std::ostream& o, const hash& v)
{
  orvik::to_hex::formatted(o, orvik::as_byte_span(v));
  return o;
}
inline std::ostream& operator<<(std::ostream& o, const hash8& v)
{
  orvik::to_hex::formatted(o, orvik::as_byte_span(v));
  return o;
}

} // namespace crypto
