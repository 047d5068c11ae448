// Key arithmetic, hashing and commitments over rct::key.
//
// A key is read as a little-endian scalar modulo l or as an encoded Ed25519 point.
// Points are decoded with one fixed failure: a key that is not a point encoding makes the
// operation log a warning under "ringct" and throw
// std::runtime_error("ge_frombytes_vartime failed at <line>"), each check site naming its
// own line, before anything is written to the out-parameter. Out-parameters may be the
// same object as an input.
//
// Scalars are taken as given (callers pass reduced ones); only the base-point
// multiplication reduces its scalar itself. The double and triple multi-scalar forms are
// variable time and meant for public scalars; the base-point, variable-base and H
// multiplications are constant time in their scalar.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "crypto/crypto-ops.h"
#include "crypto/crypto_types.h"
#include "ringct/rctTypes.h"

// Reduces the 32-byte little-endian value at in modulo l into out; in is left unchanged
// and may be the same buffer as out.
void sc_reduce32copy(unsigned char* out, const unsigned char* in);

namespace rct {

// The identity point (also the scalar one) and the group order l, as keys.
key identity();
key curveOrder();

// Conversions between the crypto types and keys: the same 32 bytes.
key pk2rct(const crypto::public_key& pk);
crypto::public_key rct2pk(const key& k);
crypto::secret_key rct2sk(const key& k);
key to_key(const crypto::secret_key& sk);
key to_key(const crypto::key_image& ki);
key to_key(const crypto::key_derivation& kd);
key to_key(const crypto::hash& h);
crypto::key_image to_key_image(const key& k);

// Random scalars in [1, l) and key pairs (secret first).
void skGen(key& sk);
key skGen();
void skpkGen(key& sk, key& pk);
std::pair<key, key> skpkGen();
key pkGen();
// REQUIRES: rows >= 1 ("0 keys requested" otherwise).
keyV skvGen(std::size_t rows);

// (a mod l)·G.
void scalarmultBase(key& aG, const key& a);
key scalarmultBase(const key& a);
// a·P.
void scalarmultKey(key& aP, const key& P, const key& a);
key scalarmultKey(const key& P, const key& a);
// 8·P, encoded or left in extended form.
key scalarmult8(const key& P);
void scalarmult8(ge_p3& res, const key& P);
// a·H with the pre-decoded H.
key scalarmultH(const key& a);

// A + B.
void addKeys(key& AB, const key& A, const key& B);
key addKeys(const key& A, const key& B);
// Sum in index order, encoded once; the empty sum is the identity.
key addKeys(const keyV& A);
// The same sum, re-encoded after every term.
void sumKeys(key& res, const keyV& A);
// (a mod l)·G + B.
void addKeys1(key& aGB, const key& a, const key& B);
// a·G + b·B (variable time).
void addKeys2(key& aGbB, const key& a, const key& b, const key& B);
// A − B.
void subKeys(key& AB, const key& A, const key& B);

// Table of the odd multiples P, 3P, ..., 15P of B for the multi-scalar forms below.
// Those forms trust their tables: each must come from precomp of a valid point.
void precomp(ge_dsm_table rv, const key& B);
// a·A + b·B (variable time).
void addKeys3(key& aAbB, const key& a, const key& A, const key& b, const ge_dsm_table B);
void addKeys3(key& aAbB, const key& a, const ge_dsm_table A, const key& b, const ge_dsm_table B);
// a·G + b·B + c·C and a·A + b·B + c·C (variable time).
void addKeys_aGbBcC(key& aGbBcC, const key& a, const key& b, const ge_dsm_table B, const key& c,
                    const ge_dsm_table C);
void addKeys_aAbBcC(key& aAbBcC, const key& a, const ge_dsm_table A, const key& b, const ge_dsm_table B,
                    const key& c, const ge_dsm_table C);

// Keccak-256, and Hs: Keccak-256 reduced modulo l.
void cn_fast_hash(key& hash, const void* data, std::size_t len);
void hash_to_scalar(key& hash, const void* data, std::size_t len);
void cn_fast_hash(key& hash, const key& in);
key cn_fast_hash(const key& in);
void hash_to_scalar(key& hash, const key& in);
key hash_to_scalar(const key& in);
// Exactly 128 bytes.
key cn_fast_hash128(const void* in);
key hash_to_scalar128(const void* in);
// Keys concatenated in index order; the empty vector hashes zero bytes.
key cn_fast_hash(const keyV& keys);
key hash_to_scalar(const keyV& keys);
// Each ctkey as dest then mask.
key cn_fast_hash(const ctkeyV& PC);
key hash_to_scalar(const ctkeyV& PC);
// A block of exactly 64 consecutive keys.
key cn_fast_hash(const key64 keys);
key hash_to_scalar(const key64 keys);
// Keccak of the key mapped onto the curve, times the cofactor.
void hash_to_p3(ge_p3& hash8_p3, const key& k);

// Decodes data into P and tells whether P lies in the prime-order subgroup; false when
// the bytes do not decode (P is then undefined).
bool toPointCheckOrder(ge_p3* P, const unsigned char* data);
bool isInMainSubgroup(const key& a);
// ok[i] = isInMainSubgroup(keys[i]) for i < count, several keys at once where the
// processor allows. Public keys only: variable time.
void areInMainSubgroup(const key* keys, std::size_t count, std::uint8_t* ok);
// All 32 bytes compared, no early exit.
bool equalKeys(const key& a, const key& b);
// cols vectors of rows zero keys.
keyM keyMInit(std::size_t rows, std::size_t cols);

// Commitments: a·G + amount·H. genC and commit multiply in constant time (the mask and the
// amount are secrets); the result equals addKeys2(C, a, d2h(amount), H).
void genC(key& C, const key& a, qvx_amount amount);
key commit(qvx_amount amount, const key& mask);
// G + amount·H, the commitment with mask 1; round amounts come from a table, the rest
// from zero_commit_from_table.
key zeroCommit(qvx_amount amount);
// The same point always computed, the table bypassed (the table's own check).
key zeroCommitComputed(qvx_amount amount);
// The same point from multiples of H built once (sixteen additions, no doublings); the
// table is read whole at each step whatever the amount.
key zero_commit_from_table(qvx_amount amount);
// zeroCommit for an amount that is public anyway (the chain's cleartext outputs): the
// time depends on the amount, so never for a secret one.
key zero_commit_public(qvx_amount amount);
// zero_commit_public of each amount; the points' encodings share one field inversion, and a
// point may be made from that of the next lower amount in the list.
keyV zero_commits_public(const std::vector<qvx_amount>& amounts);
// The blinding mask of an output of the compact types, from its amount key.
key genCommitmentMask(const key& amount_key);
// Hidden amount records. Compact (types 4 to 6): the mask is cleared on encoding and
// recomputed on decoding, bytes 0 to 7 of the amount are XORed with a key stream, bytes
// 8 to 31 pass through. Older form (types 1 to 3): both fields shifted modulo l.
void ecdhEncode(ecdhTuple& unmasked, const key& sharedSec, bool v2);
void ecdhDecode(ecdhTuple& masked, const key& sharedSec, bool v2);
// A random secret ctkey and its public ctkey committing to amount (or to the point bH).
std::pair<ctkey, ctkey> ctskpkGen(qvx_amount amount);
std::pair<ctkey, ctkey> ctskpkGen(const key& bH);
// A random value in [0, upperlimit). REQUIRES: upperlimit >= 1 (throws otherwise).
qvx_amount randQvxAmount(qvx_amount upperlimit);

} // namespace rct
