// The stored form of ring records and the table orderings, shared by the ring database
// and its tests and fuzz target.
//
// A record's key is encrypt(key image, key image, wallet key, 0): 8 IV bytes then 32
// enciphered bytes. Its value is encrypt(plaintext, key image, wallet key, ring_value_tag)
// with plaintext = varint(ring_marker) followed by one varint per relative offset. The IV
// is the first 8 bytes of Keccak-256(key image | wallet key | salt [| tag]), so the same
// key image under the same key always gives the same key bytes, which is how a record is
// found without decrypting anything. Values written before the marker existed carry an
// IV without the tag byte and the offsets alone; they are still read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <lmdb.h>

#include "crypto/chacha.h"
#include "crypto/crypto_types.h"

namespace tools {
namespace ringdb_records {

// Domain byte of record values; key IVs use none. Stored rings depend on it.
constexpr std::uint8_t ring_value_tag = 0x01;
// First varint of every current value ("tvrlring" read as a big-endian number, 63 bits:
// a first relative offset of an old value, a global output index, never gets there).
constexpr std::uint64_t ring_marker = 0x7476726c72696e67ull;

constexpr std::size_t record_key_size = 40;

std::string encrypt(const std::string& plaintext, const crypto::key_image& key_image, const crypto::chacha_key& key,
                    std::uint8_t tag);
// The 40-byte table key of a key image.
std::string encrypt(const crypto::key_image& key_image, const crypto::chacha_key& key);
// Throws wallet_internal_error "Bad ciphertext text" below 8 bytes. The stored IV is
// skipped, not checked: a wrong key or tag gives garbage, which the marker catches.
std::string decrypt(const std::string& ciphertext, const crypto::key_image& key_image, const crypto::chacha_key& key,
                    std::uint8_t tag);

// The varints of plaintext after the marker (0: none expected); empty when the first
// value is not the marker. marker_seen (when given) tells a matched marker with no
// members apart from a mismatch. Throws "Internal error decompressing ring" on a
// malformed varint.
std::vector<std::uint64_t> decompress_ring(const std::string& plaintext, std::uint64_t marker,
                                           bool* marker_seen = nullptr);

// The relative offsets held by a stored value: the current form, else the older form.
// A current value that holds the marker alone is an empty ring. Throws on a value the
// older form cannot parse either.
std::vector<std::uint64_t> read_ring_value(const std::string& value, const crypto::key_image& key_image,
                                           const crypto::chacha_key& key);

// Keys as 256-bit little-endian numbers over their first 32 bytes; bytes after those never
// count. Shorter keys (not ours) compare as if padded with zero bytes.
int compare_hash32(const MDB_val* a, const MDB_val* b);
// Native-order unsigned 64-bit values.
int compare_uint64(const MDB_val* a, const MDB_val* b);

} // namespace ringdb_records
} // namespace tools
