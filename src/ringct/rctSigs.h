// RingCT signers and verifiers: CLSAG and MLSAG ring signatures, Borromean range
// proofs, the message they all sign, full (type 1) and simple (types 2 to 6) signature
// generation, whole-signature verification and amount decoding.
//
// Failure forms: signers and decoders log under "ringct" and throw std::runtime_error
// with the logged text; verifiers log and return false and never throw. Every secret
// step of a ring signer (nonces, key images, challenges, final responses) goes through
// the given device; the nonces are wiped on every exit, also by an exception.
//
// The Borromean prover branches on the bits of the amount it proves: it serves the two
// oldest signature types only and is not constant time.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "orvik/span.h"
#include "ringct/rctTypes.h"

namespace hw {
class device;
}

namespace rct {

// CLSAG over P (keys) and Cd = Cn - Co (commitment keys); p and z are the secrets of
// P[l] and Cd[l]. Cn are the commitments as on the chain, Co the pseudo output.
clsag CLSAG_Gen(const key& message, const keyV& P, const key& p, const keyV& Cd, const key& z, const keyV& Cn,
                const key& Co, unsigned int l, hw::device& hwdev);
clsag CLSAG_Gen(const key& message, const keyV& P, const key& p, const keyV& Cd, const key& z, const keyV& Cn,
                const key& Co, unsigned int l);
// inSk: dest = one-time secret key, mask = commitment mask; a: the pseudo output's mask.
clsag proveRctCLSAGSimple(const key& message, const ctkeyV& pubs, const ctkey& inSk, const key& a, const key& Co,
                          unsigned int index, hw::device& hwdev);
// sig.I must hold the input's key image.
bool verRctCLSAGSimple(const key& message, const clsag& sig, const ctkeyV& pubs, const key& Co);

// The one message every ring signature of a transaction signs.
key get_pre_mlsag_hash(const rctSig& rv, hw::device& hwdev);

// MLSAG over pk[column][row]; the first dsRows rows carry key images.
mgSig MLSAG_Gen(const key& message, const keyM& pk, const keyV& xx, unsigned int index, std::size_t dsRows,
                hw::device& hwdev);
bool MLSAG_Ver(const key& message, const keyM& pk, const mgSig& sig, std::size_t dsRows);
// Full form: pubs[member][input]; the last row balances inputs against outputs and fee.
mgSig proveRctMG(const key& message, const ctkeyM& pubs, const ctkeyV& inSk, const ctkeyV& outSk,
                 const ctkeyV& outPk, unsigned int index, const key& txnFeeKey, hw::device& hwdev);
mgSig proveRctMGSimple(const key& message, const ctkeyV& pubs, const ctkey& inSk, const key& a, const key& Co,
                       unsigned int index, hw::device& hwdev);
bool verRctMG(const mgSig& mg, const ctkeyM& pubs, const ctkeyV& outPk, const key& txnFeeKey, const key& message);
bool verRctMGSimple(const key& message, const mgSig& mg, const ctkeyV& pubs, const key& Co);

// Borromean range proofs. proveRange writes Cout = mask·G + amount·H and its mask.
rangeSig proveRange(key& Cout, key& mask, const qvx_amount& amount);
// indices[i] is 0 when x[i] is the secret of P1[i], 1 when it is that of P2[i];
// any other value is refused before anything is written.
boroSig genBorromean(const key64 x, const key64 P1, const key64 P2, const bits indices);
bool verifyBorromean(const boroSig& bb, const key64 P1, const key64 P2);
bool verRange(const key& C, const rangeSig& as);

// Full (type 1) signature of a single input.
rctSig genRct(const key& message, const ctkeyV& inSk, const keyV& destinations,
              const std::vector<qvx_amount>& amounts, const ctkeyM& mixRing, const keyV& amount_keys,
              unsigned int index, ctkeyV& outSk, const RCTConfig& rct_config, hw::device& hwdev);
// The same over a ring of random decoys around the inputs' own pairs.
rctSig genRct(const key& message, const ctkeyV& inSk, const ctkeyV& inPk, const keyV& destinations,
              const std::vector<qvx_amount>& amounts, const keyV& amount_keys, int mixin,
              const RCTConfig& rct_config, hw::device& hwdev);

// Random rings for tests and the overload above. The real position is drawn from
// 0 to mixin; mixin must be at least 1.
void getKeyFromBlockchain(ctkey& a, std::size_t reference_index);
std::pair<ctkeyM, std::uint64_t> populateFromBlockchain(ctkeyV inPk, int mixin);
// pubs must already hold at least mixin + 1 entries.
std::uint64_t populateFromBlockchainSimple(ctkeyV& pubs, const ctkey& inPk, int mixin);

// Range-proof adapters. The masks come from the amount keys through the device, so a
// receiver can recompute them; C gets the proof's commitments (one eighth of the output
// commitments).
Bulletproof proveRangeBulletproof(keyV& C, keyV& masks, const std::vector<std::uint64_t>& amounts,
                                  orvik::span<const key> sk, hw::device& hwdev);
BulletproofPlus proveRangeBulletproofPlus(keyV& C, keyV& masks, const std::vector<std::uint64_t>& amounts,
                                          orvik::span<const key> sk, hw::device& hwdev);
// Never throw: a proof that cannot even be decoded is simply invalid.
bool verBulletproof(const Bulletproof& proof);
bool verBulletproof(const std::vector<const Bulletproof*>& proofs);
bool verBulletproofPlus(const BulletproofPlus& proof);
bool verBulletproofPlus(const std::vector<const BulletproofPlus*>& proofs);

// Simple (types 2 to 6) signature: one ring signature per input, pseudo outputs that
// balance the inputs against the outputs and the fee. outSk[i].mask gets output i's mask.
rctSig genRctSimple(const key& message, const ctkeyV& inSk, const keyV& destinations,
                    const std::vector<qvx_amount>& inamounts, const std::vector<qvx_amount>& outamounts,
                    qvx_amount txnFee, const ctkeyM& mixRing, const keyV& amount_keys,
                    const std::vector<unsigned int>& index, ctkeyV& outSk, const RCTConfig& rct_config,
                    hw::device& hwdev);
// Flagged outputs get the mask 1, so anyone knowing the amount can recompute the commitment.
rctSig genRctSimpleWithPublicOutputs(const key& message, const ctkeyV& inSk, const keyV& destinations,
                                     const std::vector<qvx_amount>& inamounts,
                                     const std::vector<qvx_amount>& outamounts, qvx_amount txnFee,
                                     const ctkeyM& mixRing, const keyV& amount_keys,
                                     const std::vector<unsigned int>& index, ctkeyV& outSk,
                                     const RCTConfig& rct_config, hw::device& hwdev,
                                     const std::vector<bool>& public_outputs);
// The common generator behind both; public_outputs may be null.
rctSig genRctSimpleImpl(const key& message, const ctkeyV& inSk, const keyV& destinations,
                        const std::vector<qvx_amount>& inamounts, const std::vector<qvx_amount>& outamounts,
                        qvx_amount txnFee, const ctkeyM& mixRing, const keyV& amount_keys,
                        const std::vector<unsigned int>& index, ctkeyV& outSk, const RCTConfig& rct_config,
                        hw::device& hwdev, const std::vector<bool>* public_outputs);
// The same over rings of mixin random decoys around the inputs' own pairs.
rctSig genRctSimple(const key& message, const ctkeyV& inSk, const ctkeyV& inPk, const keyV& destinations,
                    const std::vector<qvx_amount>& inamounts, const std::vector<qvx_amount>& outamounts,
                    const keyV& amount_keys, qvx_amount txnFee, unsigned int mixin,
                    const RCTConfig& rct_config, hw::device& hwdev);

// Verification. All answer with a bool and never throw. The semantic half needs only the
// signature; the other half needs mixRing filled from the chain.
bool verRct(const rctSig& rv, bool semantics);
bool verRctSemanticsSimple(const std::vector<const rctSig*>& rvv);
bool verRctSemanticsSimple(const rctSig& rv);
bool verRctNonSemanticsSimple(const rctSig& rv);

// Amount and mask of output i, proven against its commitment before they are returned.
// A signature of the wrong family logs and yields 0 without throwing.
qvx_amount decodeRct(const rctSig& rv, const key& sk, unsigned int i, key& mask, hw::device& hwdev);
qvx_amount decodeRct(const rctSig& rv, const key& sk, unsigned int i, hw::device& hwdev);
qvx_amount decodeRctSimple(const rctSig& rv, const key& sk, unsigned int i, key& mask, hw::device& hwdev);
qvx_amount decodeRctSimple(const rctSig& rv, const key& sk, unsigned int i, hw::device& hwdev);
// Whether the signature's amounts travel in the short form (8 bytes, mask from the key).
bool compact_amounts(const rctSig& rv);
// C[i] as genC(C[i], masks[i], amounts[i]) for i < n, the commitments of several decoded
// outputs; on the x86-64 fast path sixteen at a time share one field inversion.
void genC_together(key* C, const key* masks, const qvx_amount* amounts, std::size_t n);

} // namespace rct
