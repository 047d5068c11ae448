// Ed25519 operations of output scanning, written for 64-bit x86: field elements in
// four 64-bit limbs multiplied with MULX/ADCX/ADOX, and a 48 KiB table of base-point
// multiples. The processor must have BMI2 and ADX: check ed25519_x64_supported()
// before calling any entry point (the dispatch in crypto/fast_scan.h does).
//
// Results equal those of the portable key operations byte for byte, and a point
// encoding is accepted exactly when the portable decoder accepts it (canonical y below
// p; x = 0 only with a clear sign bit). Scalars are taken as the 256-bit little-endian
// numbers their bytes spell; REQUIRES: below 2^255 (last byte at most 127), as every
// reduced scalar is. Secret scalars only meet constant-time table selection.
//
// The entry points exist only where TAVREL_HAVE_ED25519_X64 is defined (x86-64 builds).
// Return value: 0 on success, -1 when the input point does not decode; on -1 the output
// is not written. Output first; every argument is a 32-byte array; the output may alias
// an input. No state: safe on any number of threads.
#pragma once

#if defined(TAVREL_HAVE_ED25519_X64)
#include <cstddef>
#include <cstdint>

namespace crypto {
// True when this processor runs the instructions the entry points use.
bool ed25519_x64_supported();
} // namespace crypto

extern "C" {

// out = 8 * (a * R): the key derivation of transaction public key R and view secret a.
int pellar_crypto_amd64_64_24k_generate_key_derivation(unsigned char* out, const unsigned char* tx_pub,
                                                       const unsigned char* secret);

// out = P - s * G: the spend key that output key P implies for derivation scalar s.
int pellar_crypto_amd64_64_24k_generate_subaddress_public_key(unsigned char* out, const unsigned char* out_pub,
                                                              const unsigned char* scalar);

// out = a * P, without the cofactor.
int pellar_crypto_amd64_64_24k_ge25519_scalarmult(unsigned char* out, const unsigned char* pub,
                                                  const unsigned char* scalar);

// out = a * Q for a point Q given in extended coordinates (X, Y, Z, T with T = XY/Z),
// each coordinate as four 64-bit words holding any value below 2^256 congruent to it:
// the form of the x86-64 group backend (crypto/curve_backend.h). Q is trusted to be on
// the curve; nothing is decoded, so nothing is refused.
void ed25519_x64_scalarmult_extended(unsigned char* out, const std::uint64_t (*q)[4], const unsigned char* scalar);

// Most pairs ed25519_x64_public_keys_and_images takes in one call.
constexpr std::size_t ED25519_X64_KEY_PAIRS_MAX = 8;

// For i < count: pubs[i] = s_i * G and images[i] = s_i * Q_i, with s_i = scalars[i] and
// Q_i = points[i] in the form ed25519_x64_scalarmult_extended takes (trusted, not
// decoded): the public key and key image of one-time secrets, all 2 * count encodings
// made with one field inversion. REQUIRES: 1 <= count <= ED25519_X64_KEY_PAIRS_MAX.
void ed25519_x64_public_keys_and_images(unsigned char (*pubs)[32], unsigned char (*images)[32],
                                        const std::uint64_t (*points)[4][4], const unsigned char (*scalars)[32],
                                        std::size_t count);

// out = s * G with the fixed-base table.
void ed25519_x64_scalarmult_base(unsigned char* out, const unsigned char* scalar);

// The multiples 1..8 of 16^k * H for k = 0..16, for commitments to 64-bit amounts: each
// entry as four field elements (Y-X, Y+X, 2Z, 2dT) of four words.
struct ed25519_x64_amount_table
{
  std::uint64_t rows[17][8][4][4];
};

// Fills table from the encoded point h; false, table untouched, when h does not decode.
bool ed25519_x64_amount_table_make(ed25519_x64_amount_table* table, const unsigned char* h);

// Most commitments ed25519_x64_commitments makes in one call.
constexpr std::size_t ED25519_X64_COMMITMENTS_MAX = 16;

// For i < count: out[i] = masks[i] * G + amounts[i] * H, H the point of table, all count
// encodings made with one field inversion. Constant time in masks and amounts.
// REQUIRES: 1 <= count <= ED25519_X64_COMMITMENTS_MAX.
void ed25519_x64_commitments(unsigned char (*out)[32], const unsigned char (*masks)[32],
                             const std::uint64_t* amounts, std::size_t count,
                             const ed25519_x64_amount_table* table);

// out = s * G in extended coordinates, in the form ed25519_x64_scalarmult_extended takes.
void ed25519_x64_scalarmult_base_extended(std::uint64_t (*out)[4], const unsigned char* scalar);

} // extern "C"
#endif
