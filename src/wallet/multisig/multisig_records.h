// Records that multisig co-signers exchange: one signer's nonce keys and key-image
// shares per owned output (multisig_info), and the state of one partial signing
// attempt (multisig_sig). Also the reader of a multisig wallet's restore blob.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "crypto/crypto_types.h"
#include "orvik/wipeable_string.h"
#include "ringct/rctTypes.h"

template <bool W>
class binary_archive;

namespace rct
{
// Challenges of a partial CLSAG signing, one per input, and the mu values: none, or one
// per input.
struct multisig_out
{
  keyV challenges;
  keyV mu_values;
};

template <bool W>
bool do_serialize(binary_archive<W>& ar, multisig_out& v);
} // namespace rct

namespace tools
{
struct multisig_info
{
  // A pair of nonce images, stored as 64 bytes.
  struct LR
  {
    rct::key m_L;
    rct::key m_R;
  };

  crypto::public_key m_signer{};                      // the signer that made the record
  std::vector<LR> m_LR;                               // its public nonce pairs for the output
  std::vector<crypto::key_image> m_partial_key_images; // one per key share, in share order
};

struct multisig_sig
{
  // The record's binary form (version 1 written, 0 refused); false at the first failure.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

  rct::rctSig rct_signatures;
  std::unordered_set<crypto::public_key> ignore;       // signers left out of this attempt
  std::unordered_set<rct::key> used_L;                 // nonce points L the attempt uses
  std::unordered_set<crypto::public_key> signing_keys; // key shares already applied, so none counts twice
  rct::multisig_out multisig_output;
  std::vector<rct::keyV> total_alpha_G;
  std::vector<rct::keyV> total_alpha_H;
  rct::keyV c_0;
  rct::keyV s;
};
} // namespace tools

// A nonce pair is written as its 64 bytes. Every unit that serializes one must see this, or its
// copy of the element serializer would differ from the library's (and call back into it).
namespace serialization
{
template <typename T>
struct is_blob_type;
template <>
struct is_blob_type<tools::multisig_info::LR> : std::true_type {};
} // namespace serialization

namespace tools
{
// Binary forms; false at the first failure. The signing record carries a version (1 is
// written, 0 is refused); the info record has none.
template <bool W>
bool do_serialize(binary_archive<W>& ar, multisig_info& v);
template <bool W>
bool do_serialize(binary_archive<W>& ar, multisig_info::LR& v);
template <bool W> bool do_serialize(binary_archive<W>& ar, multisig_sig& v) { return v.do_serialize_object(ar); }

// Secret keys each signer holds after an M-of-N set-up: (N - 1 choose M - 1). false when
// the arguments are out of range (M < 1, N < M, M > 16) or the count does not fit 64 bits.
bool multisig_key_share_count(std::uint32_t threshold, std::uint32_t total, std::uint64_t& count);

// A multisig wallet's restore data: threshold and total (u32 LE), this signer's spend
// secret key, the wallet's spend public key, view secret and public keys, the K key
// shares, then the N signer keys.
struct multisig_restore_data
{
  std::uint32_t threshold = 0;
  std::uint32_t total = 0;
  crypto::secret_key spend_secret_key;
  crypto::public_key spend_public_key{};
  crypto::secret_key view_secret_key;
  crypto::public_key view_public_key{};
  std::vector<crypto::secret_key> multisig_keys;
  std::vector<crypto::public_key> signers;
};

// Checks and splits a restore blob. Returns an empty string when the blob is sound;
// otherwise the condition that failed, which the caller logs and raises as an invalid
// multisig seed. out is filled only as far as the checks went.
std::string read_multisig_restore_blob(const orvik::wipeable_string& blob, multisig_restore_data& out);
} // namespace tools
