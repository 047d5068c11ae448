// RingCT records: 32-byte keys used as scalars or points, their containers, and the
// plain records of a RingCT signature. No behaviour of their own: encodings live with
// the transaction format, arithmetic in rctOps, proofs with the range-proof code.
// Copying copies every member deeply; nothing else happens on copy, move or destruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

template <bool W> class binary_archive;

template <bool W>
class binary_archive;

namespace rct {

struct key
{
  unsigned char bytes[32];
  unsigned char& operator[](int i) { return bytes[i]; }
  unsigned char operator[](int i) const { return bytes[i]; }
  // Every byte is compared, with no early exit: keys are often secrets.
  bool operator==(const key& k) const;
  bool operator!=(const key& k) const { return !(*this == k); }
};
using keyV = std::vector<key>;
using keyM = std::vector<keyV>;

// Public form: dest is the one-time output key, mask its commitment.
// Secret form: dest is the output's secret key, mask its blinding mask.
struct ctkey
{
  key dest;
  key mask;
};
using ctkeyV = std::vector<ctkey>;
using ctkeyM = std::vector<ctkeyV>;

using qvx_amount = std::uint64_t;

// Multisig signing nonce k, its two images L and R, and the key image ki.
struct multisig_kLRki
{
  key k;
  key L;
  key R;
  key ki;
};
using key64 = key[64];

// Hidden amount of one output.
struct ecdhTuple
{
  key mask;
  key amount;
};

// Borromean signature over 64 key pairs.
struct boroSig
{
  key64 responses0;
  key64 responses1;
  key challenge;
};

// Borromean range proof of one amount: the signature and the 64 bit commitments.
struct rangeSig
{
  boroSig asig;
  key64 Ci;
};

// MLSAG: responses, closing challenge, and the key images of the linkable rows
// (memory only, never encoded).
struct mgSig
{
  keyM ss;
  key cc;
  keyV keyImages;
};

// CLSAG: one response per ring member, the first challenge, the key image of the real
// member (memory only; the verifier copies it from the input) and the auxiliary
// commitment image, stored times 1/8.
struct clsag
{
  keyV s;
  key c1;
  key I;
  key D;
};

// Aggregate Bulletproof. V holds the commitments times 1/8; L and R are the
// inner-product rounds, 6 + log2(padded amount count) of each.
struct Bulletproof
{
  keyV V;
  key A, S, T1, T2;
  key taux, mu;
  keyV L, R;
  key a, b, t;

  // Object encoding (rct_encoding.h): V is not written and a reader leaves it empty.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);
};

// Aggregate Bulletproof+; V, L and R follow the same rules as above.
struct BulletproofPlus
{
  keyV V;
  key A, A1, B;
  key r1, s1, d1;
  keyV L, R;

  // Object encoding (rct_encoding.h), V left out as above.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

  BulletproofPlus() = default;
  BulletproofPlus(const keyV& V_, const key& A_, const key& A1_, const key& B_, const key& r1_,
                  const key& s1_, const key& d1_, const keyV& L_, const keyV& R_)
    : V(V_), A(A_), A1(A1_), B(B_), r1(r1_), s1(s1_), d1(d1_), L(L_), R(R_)
  {
  }
};

// Signature type codes, as rctSigBase::type holds them.
namespace rct_type
{
enum : std::uint8_t
{
  null = 0,
  full = 1,
  simple = 2,
  bulletproof = 3,
  bulletproof2 = 4,
  clsag = 5,
  bulletproof_plus = 6,
};
}

// Values of RCTConfig::range_proof_kind.
namespace range_proof_kinds
{
enum : std::int32_t
{
  borromean = 0,
  bulletproof = 1,
  multi_output_bulletproof = 2,
  padded_bulletproof = 3,
};
}

struct RCTConfig
{
  std::int32_t range_proof_kind = range_proof_kinds::borromean;
  std::int32_t bulletproof_version = 0;
};

// Unprunable part. message and mixRing are rebuilt by whoever signs or verifies and are
// never encoded; pseudoOuts is used here only by type 2.
struct rctSigBase
{
  std::uint8_t type = rct_type::null;
  key message{};
  ctkeyM mixRing;
  keyV pseudoOuts;
  std::vector<ecdhTuple> ecdhInfo;
  ctkeyV outPk;
  qvx_amount txnFee = 0;

  // Transaction form: the counts come from the transaction and are never written.
  // Defined in ringct/rct_encoding.h.
  template <bool W>
  bool serialize_rctsig_base(binary_archive<W>& ar, std::uint64_t inputs, std::uint64_t outputs);
};

struct rctSigPrunable
{
  std::vector<rangeSig> rangeSigs;
  std::vector<Bulletproof> bulletproofs;
  std::vector<BulletproofPlus> bulletproofs_plus;
  std::vector<mgSig> MGs;
  std::vector<clsag> CLSAGs;
  keyV pseudoOuts; // types 3 to 6

  // Transaction form; type is the base's type byte, mixin the ring size minus one.
  // Defined in ringct/rct_encoding.h.
  template <bool W>
  bool serialize_rctsig_prunable(binary_archive<W>& ar, std::uint8_t type, std::uint64_t inputs,
                                 std::uint64_t outputs, std::uint64_t mixin);
};

struct rctSig : public rctSigBase
{
  rctSigPrunable p;
};

// One bit per element, least significant first; each element is 0 or 1.
using bits = unsigned int[64];

// The scalar one (and the identity point), the scalar zero, the scalar 8 and 1/8 mod l.
inline constexpr key I = {{0x01}};
inline constexpr key Z = {{0x00}};
inline constexpr key EIGHT = {{0x08}};
inline constexpr key INV_EIGHT = {{0x79, 0x2f, 0xdc, 0xe2, 0x29, 0xe5, 0x06, 0x61, 0xd0, 0xda, 0x1c,
                                   0x7d, 0xb3, 0x9d, 0xd3, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06}};
// The base point G and the amount generator H (8 times the point that the Keccak-256 of
// G's encoding encodes), and 2^i·H for i = 0 to 63.
inline constexpr key G = {{0x58, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                           0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66,
                           0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66}};
inline constexpr key H = {{0x8b, 0x65, 0x59, 0x70, 0x15, 0x37, 0x99, 0xaf, 0x2a, 0xea, 0xdc,
                           0x9f, 0xf1, 0xad, 0xd0, 0xea, 0x6c, 0x72, 0x51, 0xd5, 0x41, 0x54,
                           0xcf, 0xa9, 0x2c, 0x17, 0x3a, 0x0d, 0xd3, 0x9c, 0x1f, 0x94}};
extern const key H2[64];

// Type predicates; any code outside 0 to 6 is none of these.
bool is_rct_simple(std::int32_t type);
bool is_rct_bulletproof(std::int32_t type);
bool is_rct_bulletproof_plus(std::int32_t type);
bool is_rct_borromean(std::int32_t type);
bool is_rct_clsag(std::int32_t type);

// Amounts, scalars and bit arrays. Only bytes 0 to 7 of a key carry an amount.
void d2h(key& k, qvx_amount v);
key d2h(qvx_amount v);
qvx_amount h2d(const key& k);
void d2b(bits b, qvx_amount v);
void h2b(bits b, const key& k);
void b2h(key& k, const bits b);
qvx_amount b2d(const bits b);

// Size rules of aggregate range proofs. 0 always means invalid (logged under "ringct").
// The amount count is the length of V, checked against the padded size L encodes;
// the capacity is that padded size. List forms sum over the proofs.
std::uint64_t n_bulletproof_amounts(const Bulletproof& proof);
std::uint64_t n_bulletproof_amounts(const std::vector<Bulletproof>& proofs);
std::uint64_t n_bulletproof_max_amounts(const Bulletproof& proof);
std::uint64_t n_bulletproof_max_amounts(const std::vector<Bulletproof>& proofs);
std::uint64_t n_bulletproof_plus_amounts(const BulletproofPlus& proof);
std::uint64_t n_bulletproof_plus_amounts(const std::vector<BulletproofPlus>& proofs);
std::uint64_t n_bulletproof_plus_max_amounts(const BulletproofPlus& proof);
std::uint64_t n_bulletproof_plus_max_amounts(const std::vector<BulletproofPlus>& proofs);

// Debug printers to standard output; nothing in the program calls them.
void dp(const key& k);
void dp(bool b);
void dp(const char* data, std::int32_t len);
void dp(const keyV& v);
void dp(const keyM& m);
void dp(qvx_amount v);
void dp(std::int32_t v);
void dp(const bits b);
void dp(const char* text);

} // namespace rct

namespace std {
// Keys are uniformly distributed already; their first 8 bytes (little-endian) are the hash.
template <>
struct hash<rct::key>
{
  std::size_t operator()(const rct::key& k) const noexcept
  {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
      v = (v << 8) | k.bytes[i];
    return static_cast<std::size_t>(v);
  }
};
} // namespace std
