// Key operations of the coin: key pairs, derivations, one-time keys, view tags, key
// images, plain signatures, transaction proofs and classic ring signatures.
//
// Checks return false on any invalid input and never throw; only the two generate_tx_proof
// forms throw (std::runtime_error on an invalid point). Secret scalars only go through
// constant-time multiplications; nonces are wiped after use. Every operation may run on
// any thread. Each line below says what an operation refuses and what it then writes;
// "constant time" is in its secret inputs only, public points are decoded in variable time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>

#include "crypto/crypto-ops.h"
#include "crypto/crypto_types.h"
#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/random_scalar.h"
#include "orvik/hex.h"
#include "orvik/span.h"

struct curve_backend;

namespace crypto {

// 32 zero bytes, page-locked, alive from static initialisation to exit.
extern const secret_key null_skey;

// Whether the n bytes at a and b are equal, in time that depends on n alone.
bool equal_in_constant_time(const void* a, const void* b, std::size_t n);

// A public key in locked, wiped memory, compared in constant time.
using public_key_memsafe = orvik::mlocked<tools::scrubbed<public_key>>;

bool operator==(const public_key_memsafe& a, const public_key_memsafe& b);
inline bool operator!=(const public_key_memsafe& a, const public_key_memsafe& b) { return !(a == b); }

// Hs: Keccak-256 reduced modulo l.
void hash_to_scalar(const void* data, std::size_t length, ec_scalar& res);

// Hp: 8 times the curve map of Keccak-256 of the key, in the prime-order subgroup.
void hash_to_ec(const public_key& key, ge_p3& res);
// The same over a given group backend (crypto/curve_backend.h): res is in its limbs, for
// that backend's operations only.
void hash_to_ec(const curve_backend& backend, const public_key& key, ge_p3& res);

class crypto_ops
{
public:
  crypto_ops() = delete;

  // Returns the value taken before reduction (a random scalar, or the recovery key); sec is
  // that value reduced, pub = sec G. Refuses nothing; constant time in the key.
  static secret_key generate_keys(public_key& pub, secret_key& sec, const secret_key& recovery_key = secret_key(),
                                  bool recover = false);
  // Whether the 32 bytes decode as a curve point (any point: no subgroup check).
  static bool check_key(const public_key& key);
  // pub = sec G; refuses an unreduced secret with false, pub then untouched. Constant time.
  static bool secret_key_to_public_key(const secret_key& sec, public_key& pub);
  // derivation = 8 key2 key1; refuses a key1 that does not decode with false, derivation
  // then untouched. key2 is not checked. Constant time in key2.
  static bool generate_key_derivation(const public_key& key1, const secret_key& key2, key_derivation& derivation);
  // res = Hs(derivation || varint(output_index)). Refuses nothing; constant time in the derivation.
  static void derivation_to_scalar(const key_derivation& derivation, std::size_t output_index, ec_scalar& res);
  // derived_key = base + Hs(derivation, index) G; refuses a base that does not decode with
  // false, derived_key then untouched. Constant time in the derivation.
  static bool derive_public_key(const key_derivation& derivation, std::size_t output_index, const public_key& base,
                                public_key& derived_key);
  // derived_key = base + Hs(derivation, index) mod l. Refuses nothing (base is not
  // checked); constant time.
  static void derive_secret_key(const key_derivation& derivation, std::size_t output_index, const secret_key& base,
                                secret_key& derived_key);
  // derived_key = out_key - Hs(derivation, index) G, the spend key a received output was
  // sent to; refuses an out_key that does not decode with false, derived_key then untouched.
  // Constant time in the derivation.
  static bool derive_subaddress_public_key(const public_key& out_key, const key_derivation& derivation,
                                           std::size_t output_index, public_key& derived_key);
  // vt = first byte of Keccak("view_tag" || derivation || varint(output_index)). Refuses
  // nothing; constant time in the derivation.
  static void derive_view_tag(const key_derivation& derivation, std::size_t output_index, view_tag& vt);
  // image = sec Hp(pub). Refuses nothing: neither key is checked, and any pub maps to a
  // point. Constant time in sec.
  static void generate_key_image(const public_key& pub, const secret_key& sec, key_image& image);

  // A signature of prefix_hash under pub; pub is not checked against sec (a wrong one gives
  // a signature that does not verify). Refuses nothing; constant time in sec and the nonce.
  static void generate_signature(const hash& prefix_hash, const public_key& pub, const secret_key& sec,
                                 signature& sig);
  // True for a valid signature; false when pub does not decode, c or r is unreduced, c is
  // zero, or the commitment is the neutral point. No secrets.
  static bool check_signature(const hash& prefix_hash, const public_key& pub, const signature& sig);

  // REQUIRES: R = r G (or r B when B is given) and D = r A. Refuses a point that does not
  // decode with std::runtime_error, sig then untouched. Constant time in r and the nonce.
  static void generate_tx_proof(const hash& prefix_hash, const public_key& R, const public_key& A,
                                const std::optional<public_key>& B, const public_key& D, const secret_key& r,
                                signature& sig);
  // The same proof over the first 128 bytes of the transcript (the older form); same
  // REQUIRES line, refusals and timing.
  static void generate_tx_proof_v1(const hash& prefix_hash, const public_key& R, const public_key& A,
                                   const std::optional<public_key>& B, const public_key& D, const secret_key& r,
                                   signature& sig);
  // True for a valid proof of that version (1 or 2, else false); false when a point does
  // not decode, c or r is unreduced, or a product fails to re-decode. No secrets.
  static bool check_tx_proof(const hash& prefix_hash, const public_key& R, const public_key& A,
                             const std::optional<public_key>& B, const public_key& D, const signature& sig,
                             int version);

  // REQUIRES: pubs_count >= 1, sec_index < pubs_count, pubs[sec_index] = sec G and
  // image = sec Hp(pubs[sec_index]). Invalid points, and an index outside the ring, end
  // the process. Constant time in sec and the nonce.
  static void generate_ring_signature(const hash& prefix_hash, const key_image& image,
                                      const public_key* const* pubs, std::size_t pubs_count, const secret_key& sec,
                                      std::size_t sec_index, signature* sig);
  // True for a valid ring signature; false when the image or a ring key does not decode, a
  // c or r is unreduced, or the hash buffer cannot be had. The image's subgroup is not
  // checked. No secrets.
  static bool check_ring_signature(const hash& prefix_hash, const key_image& image, const public_key* const* pubs,
                                   std::size_t pubs_count, const signature* sig);
};

// For i < count: ok[i] = crypto_ops::secret_key_to_public_key(secs[i], pubs[i]) and, where
// ok[i], images[i] = secs[i] * hash_to_ec(out_keys[i]): the key image
// crypto_ops::generate_key_image(pubs[i], secs[i]) gives when pubs[i] == out_keys[i], the
// case an owned output's caller checks for. Where not ok[i], pubs[i] and images[i] are
// untouched. On the fast path the encodings share field inversions.
void public_keys_and_key_images(const secret_key* secs, const public_key* out_keys, std::size_t count,
                                public_key* pubs, key_image* images, bool* ok);

// Free-function forms of the operations above.
inline secret_key generate_keys(public_key& pub, secret_key& sec, const secret_key& recovery_key = secret_key(),
                                bool recover = false)
{
  return crypto_ops::generate_keys(pub, sec, recovery_key, recover);
}
inline bool check_key(const public_key& key) { return crypto_ops::check_key(key); }
inline bool secret_key_to_public_key(const secret_key& sec, public_key& pub)
{
  return crypto_ops::secret_key_to_public_key(sec, pub);
}
inline bool generate_key_derivation(const public_key& key1, const secret_key& key2, key_derivation& derivation)
{
  return crypto_ops::generate_key_derivation(key1, key2, derivation);
}
inline void derivation_to_scalar(const key_derivation& derivation, std::size_t output_index, ec_scalar& res)
{
  crypto_ops::derivation_to_scalar(derivation, output_index, res);
}
inline bool derive_public_key(const key_derivation& derivation, std::size_t output_index, const public_key& base,
                              public_key& derived_key)
{
  return crypto_ops::derive_public_key(derivation, output_index, base, derived_key);
}
inline void derive_secret_key(const key_derivation& derivation, std::size_t output_index, const secret_key& base,
                              secret_key& derived_key)
{
  crypto_ops::derive_secret_key(derivation, output_index, base, derived_key);
}
inline bool derive_subaddress_public_key(const public_key& out_key, const key_derivation& derivation,
                                         std::size_t output_index, public_key& derived_key)
{
  return crypto_ops::derive_subaddress_public_key(out_key, derivation, output_index, derived_key);
}
inline void derive_view_tag(const key_derivation& derivation, std::size_t output_index, view_tag& vt)
{
  crypto_ops::derive_view_tag(derivation, output_index, vt);
}
inline void generate_key_image(const public_key& pub, const secret_key& sec, key_image& image)
{
  crypto_ops::generate_key_image(pub, sec, image);
}
inline void generate_signature(const hash& prefix_hash, const public_key& pub, const secret_key& sec, signature& sig)
{
  crypto_ops::generate_signature(prefix_hash, pub, sec, sig);
}
inline bool check_signature(const hash& prefix_hash, const public_key& pub, const signature& sig)
{
  return crypto_ops::check_signature(prefix_hash, pub, sig);
}
inline void generate_tx_proof(const hash& prefix_hash, const public_key& R, const public_key& A,
                              const std::optional<public_key>& B, const public_key& D, const secret_key& r,
                              signature& sig)
{
  crypto_ops::generate_tx_proof(prefix_hash, R, A, B, D, r, sig);
}
inline bool check_tx_proof(const hash& prefix_hash, const public_key& R, const public_key& A,
                           const std::optional<public_key>& B, const public_key& D, const signature& sig, int version)
{
  return crypto_ops::check_tx_proof(prefix_hash, R, A, B, D, sig, version);
}
inline void generate_ring_signature(const hash& prefix_hash, const key_image& image, const public_key* const* pubs,
                                    std::size_t pubs_count, const secret_key& sec, std::size_t sec_index,
                                    signature* sig)
{
  crypto_ops::generate_ring_signature(prefix_hash, image, pubs, pubs_count, sec, sec_index, sig);
}
inline bool check_ring_signature(const hash& prefix_hash, const key_image& image, const public_key* const* pubs,
                                 std::size_t pubs_count, const signature* sig)
{
  return crypto_ops::check_ring_signature(prefix_hash, image, pubs, pubs_count, sig);
}

// Log forms: lower-case hex between "<" and ">". Secret keys have none on purpose.
inline std::ostream& operator<<(std::ostream& o, const public_key& v)
{
  orvik::to_hex::formatted(o, orvik::as_byte_span(v));
  return o;
}
inline std::ostream& operator<<(std::ostream& o, const key_derivation& v)
{
  orvik::to_hex::formatted(o, orvik::as_byte_span(v));
  return o;
}
inline std::ostream& operator<<(std::ostream& o, const key_image& v)
{
  orvik::to_hex::formatted(o, orvik::as_byte_span(v));
  return o;
}
inline std::ostream& operator<<(std::ostream& o, const signature& v)
{
  orvik::to_hex::formatted(o, orvik::as_byte_span(v));
  return o;
}

} // namespace crypto

namespace std {
template <> struct hash<crypto::public_key_memsafe>
{
  std::size_t operator()(const crypto::public_key_memsafe& k) const noexcept
  {
    return crypto::bytes_hasher<crypto::public_key>()(k);
  }
};
} // namespace std
