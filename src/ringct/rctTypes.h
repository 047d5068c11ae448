// RingCT records: 32-byte keys used as scalars or points, their containers, and the
// plain records of a RingCT signature. No behaviour of their own: encodings live with
// the transaction format, arithmetic in rctOps, proofs with the range-proof code.
// Copying copies every member deeply; nothing else happens on copy, move or destruction.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace rct {

struct key
{
  unsigned char bytes[32];
  unsigned char& operator[](int i) { return bytes[i]; }
  unsigned char operator[](int i) const { return bytes[i]; }
  bool operator==(const key& k) const { return std::memcmp(bytes, k.bytes, sizeof(bytes)) == 0; }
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
};

// Aggregate Bulletproof+; V, L and R follow the same rules as above.
struct BulletproofPlus
{
  keyV V;
  key A, A1, B;
  key r1, s1, d1;
  keyV L, R;

  BulletproofPlus() = default;
  BulletproofPlus(const keyV& V_, const key& A_, const key& A1_, const key& B_, const key& r1_,
                  const key& s1_, const key& d1_, const keyV& L_, const keyV& R_)
    : V(V_), A(A_), A1(A1_), B(B_), r1(r1_), s1(s1_), d1(d1_), L(L_), R(R_)
  {
  }
};

enum : std::uint8_t
{
  RCTTypeNull = 0,
  RCTTypeFull = 1,
  RCTTypeSimple = 2,
  RCTTypeBulletproof = 3,
  RCTTypeBulletproof2 = 4,
  RCTTypeCLSAG = 5,
  RCTTypeBulletproofPlus = 6,
};

enum RangeProofType : std::int32_t
{
  RangeProofBorromean = 0,
  RangeProofBulletproof = 1,
  RangeProofMultiOutputBulletproof = 2,
  RangeProofPaddedBulletproof = 3,
};

struct RCTConfig
{
  std::int32_t range_proof_kind = RangeProofBorromean;
  std::int32_t bulletproof_version = 0;
};

// Unprunable part. message and mixRing are rebuilt by whoever signs or verifies and are
// never encoded; pseudoOuts is used here only by type 2.
struct rctSigBase
{
  std::uint8_t type = RCTTypeNull;
  key message{};
  ctkeyM mixRing;
  keyV pseudoOuts;
  std::vector<ecdhTuple> ecdhInfo;
  ctkeyV outPk;
  qvx_amount txnFee = 0;
};

struct rctSigPrunable
{
  std::vector<rangeSig> rangeSigs;
  std::vector<Bulletproof> bulletproofs;
  std::vector<BulletproofPlus> bulletproofs_plus;
  std::vector<mgSig> MGs;
  std::vector<clsag> CLSAGs;
  keyV pseudoOuts; // types 3 to 6
};

struct rctSig : public rctSigBase
{
  rctSigPrunable p;
};

} // namespace rct
