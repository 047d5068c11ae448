// Key operations that output scanning runs for every transaction and output, with a
// run-time choice between the x86-64 fast path and the portable code, and for groups of
// transaction keys the batch derivation (crypto/batch_scan.h) where the processor has
// AVX-512 IFMA, AVX-512F or AVX2. All give the same bytes and refuse the same keys; the
// portable code runs wherever the fast path is not built in or the processor lacks its
// instructions.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/crypto_types.h"

namespace crypto {

// The fast path is built in and this processor can run it.
bool fast_path_supported();

// Whether the scan_ operations take the fast path at the moment.
bool fast_path_active();

// false sends every scan_ call to the portable code; true goes back to the fast path
// where it is supported. Process-wide; meant for tests and benchmarks.
void set_fast_path_enabled(bool enabled);

// A batch derivation kernel is built in and this processor can run it.
bool batch_path_supported();

// false makes scan_generate_key_derivations take one key at a time; true goes back to
// the batch path where it is supported and the fast path is on. Process-wide; meant for
// tests and benchmarks.
void set_batch_path_enabled(bool enabled);

// How many keys scan_generate_key_derivations derives at once at the moment: the lanes
// of the kernel in use on the batch path (8 or 4), 1 otherwise. Callers group their keys by it.
std::size_t scan_batch_width();

// Contract of crypto_ops::generate_key_derivation: derivation = 8 * (sec * key);
// false, with derivation untouched, when key does not decode.
bool scan_generate_key_derivation(const public_key& key, const secret_key& sec, key_derivation& derivation);

// For every i < count: ok[i] = scan_generate_key_derivation(keys[i], sec, derivations[i]),
// with the same bytes and refusals, the keys taken in groups of scan_batch_width().
void scan_generate_key_derivations(const public_key* keys, std::size_t count, const secret_key& sec,
                                   key_derivation* derivations, bool* ok);

// Contract of crypto_ops::derive_subaddress_public_key: derived_key = out_key -
// Hs(derivation || varint(output_index)) * G; false, untouched, when out_key does not decode.
bool scan_derive_subaddress_public_key(const public_key& out_key, const key_derivation& derivation,
                                       std::size_t output_index, public_key& derived_key);

// For every i < count: ok[i] = scan_derive_subaddress_public_key(out_keys[i], derivations[i],
// output_indexes[i], derived_keys[i]), with the same bytes and refusals, the keys taken in
// groups of scan_batch_width().
void scan_derive_subaddress_public_keys(const public_key* out_keys, const key_derivation* derivations,
                                        const std::size_t* output_indexes, std::size_t count, public_key* derived_keys,
                                        bool* ok);

// For i < count: ok[i] = 1 when keys[i] decodes (ge_frombytes_vartime) to a point P with
// l * P the identity, l the prime order (so the identity passes), else 0; groups of the
// batch kernel's lanes at once where it runs, the rest one at a time. For public keys
// only: variable time.
void points_in_main_subgroup(const unsigned char (*keys)[32], std::size_t count, unsigned char* ok);

// The key operations an owned output adds, on the fast path. Each gives the bytes of the
// portable operation it names and returns true; it returns false, writing nothing, when
// the fast path is off, and the caller runs the portable code. Constant time in the
// secret scalar, which must be below 2^255 as every reduced scalar is.

// image = sec * hash_to_ec(pub), as crypto_ops::generate_key_image.
bool fast_generate_key_image(const public_key& pub, const secret_key& sec, key_image& image);

// For i < count: pubs[i] = secs[i] * G and images[i] = secs[i] * hash_to_ec(out_keys[i]),
// the one-time public key of an owned output and, since it should be out_keys[i], its
// key image. Where the batch kernel runs, groups of its lanes are multiplied at once,
// each lane with its own secret; elsewhere up to eight pairs share one field inversion.
bool fast_public_keys_and_key_images(const secret_key* secs, const public_key* out_keys, std::size_t count,
                                     public_key* pubs, key_image* images);

// pub = sec * G, as crypto_ops::secret_key_to_public_key after its scalar check.
bool fast_scalarmult_base(const secret_key& sec, public_key& pub);

// For i < count: out[i] = masks[i] * G + amounts[i] * H, the amount commitments of owned
// outputs, up to sixteen of them sharing one field inversion; masks reduced.
bool fast_commitments(const unsigned char (*masks)[32], const std::uint64_t* amounts, std::size_t count,
                      unsigned char (*out)[32]);

} // namespace crypto
