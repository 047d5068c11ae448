#include "wallet/multisig/multisig_records.h"

#include <algorithm>
#include <cstring>

#include "crypto/crypto.h"
#include "ringct/rct_encoding.h"
#include "serialization/serialization.h"

static_assert(sizeof(tools::multisig_info::LR) == 64, "nonce pair is two packed keys");

namespace rct
{
template <bool W>
bool do_serialize(binary_archive<W>& ar, multisig_out& v)
{
  // The mu values go with the challenges one for one, or are absent.
  if constexpr (W)
    if (!v.mu_values.empty() && v.mu_values.size() != v.challenges.size())
      return false;
  TAVREL_FIELD(ar, v.challenges);
  TAVREL_FIELD(ar, v.mu_values);
  return v.mu_values.empty() || v.mu_values.size() == v.challenges.size();
}

template bool do_serialize(binary_archive<true>&, multisig_out&);
template bool do_serialize(binary_archive<false>&, multisig_out&);
} // namespace rct

namespace tools
{
template <bool W>
bool do_serialize(binary_archive<W>& ar, multisig_info::LR& v)
{
  ar.serialize_blob(&v, sizeof(v));
  return ar.good();
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, multisig_info& v)
{
  TAVREL_FIELD(ar, v.m_signer);
  TAVREL_FIELD(ar, v.m_LR);
  TAVREL_FIELD(ar, v.m_partial_key_images);
  return true;
}

template <bool W>
bool multisig_sig::do_serialize_object(binary_archive<W>& ar)
{
  multisig_sig& v = *this;
  std::uint32_t version = 1;
  ar.serialize_varint(version);
  if (!ar.good())
    return false;
  if (version == 0)
  {
    ar.mark_failed();
    return false;
  }
  TAVREL_FIELD(ar, v.rct_signatures);
  TAVREL_FIELD(ar, v.ignore);
  TAVREL_FIELD(ar, v.used_L);
  TAVREL_FIELD(ar, v.signing_keys);
  TAVREL_FIELD(ar, v.multisig_output);
  TAVREL_FIELD(ar, v.total_alpha_G);
  TAVREL_FIELD(ar, v.total_alpha_H);
  TAVREL_FIELD(ar, v.c_0);
  TAVREL_FIELD(ar, v.s);
  return true;
}

template bool do_serialize(binary_archive<true>&, multisig_info::LR&);
template bool do_serialize(binary_archive<false>&, multisig_info::LR&);
template bool do_serialize(binary_archive<true>&, multisig_info&);
template bool do_serialize(binary_archive<false>&, multisig_info&);
template bool multisig_sig::do_serialize_object(binary_archive<true>&);
template bool multisig_sig::do_serialize_object(binary_archive<false>&);

bool multisig_key_share_count(std::uint32_t threshold, std::uint32_t total, std::uint64_t& count)
{
  if (threshold < 1 || total < threshold || threshold > 16)
    return false;
  // C(total - threshold + i, i) for i = 1 .. threshold - 1; every step divides exactly.
  unsigned __int128 c = 1;
  const std::uint64_t base = static_cast<std::uint64_t>(total) - threshold;
  for (std::uint64_t i = 1; i < threshold; ++i)
  {
    c = c * (base + i) / i;
    if (c > UINT64_MAX)
      return false;
  }
  count = static_cast<std::uint64_t>(c);
  return true;
}

namespace
{
std::uint32_t read_u32_le(const char* p)
{
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
         static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

template <typename T>
void read_key(const char*& p, T& key)
{
  std::memcpy(static_cast<void*>(&key), p, 32);
  p += 32;
}
} // namespace

std::string read_multisig_restore_blob(const orvik::wipeable_string& blob, multisig_restore_data& out)
{
  if (blob.size() < 32)
    return "multisig_data.size() < 32";
  const char* p = blob.data();
  out.threshold = read_u32_le(p);
  out.total = read_u32_le(p + 4);
  if (out.threshold < 1)
    return "threshold < 1";
  if (out.total < out.threshold)
    return "total < threshold";
  if (out.threshold > 16)
    return "threshold > 16";
  const char* const length_condition = "multisig_data.size() != 8 + 32 * (4 + n_multisig_keys + total)";
  std::uint64_t n_multisig_keys = 0;
  if (!multisig_key_share_count(out.threshold, out.total, n_multisig_keys))
    return length_condition;
  // A huge share count must not wrap round to a length that matches.
  const unsigned __int128 expected =
    8 + static_cast<unsigned __int128>(32) * (4 + static_cast<unsigned __int128>(n_multisig_keys) + out.total);
  if (expected != blob.size())
    return length_condition;

  p += 8;
  read_key(p, out.spend_secret_key);
  read_key(p, out.spend_public_key);
  read_key(p, out.view_secret_key);
  read_key(p, out.view_public_key);
  out.multisig_keys.assign(static_cast<std::size_t>(n_multisig_keys), crypto::secret_key());
  for (crypto::secret_key& k : out.multisig_keys)
    read_key(p, k);
  out.signers.assign(out.total, crypto::public_key{});
  for (crypto::public_key& k : out.signers)
    read_key(p, k);

  crypto::public_key calculated_view_public_key;
  if (!crypto::secret_key_to_public_key(out.view_secret_key, calculated_view_public_key))
    return "!crypto::secret_key_to_public_key(view_secret_key, calculated_view_public_key)";
  if (out.view_public_key != calculated_view_public_key)
    return "view_public_key != calculated_view_public_key";
  crypto::public_key local_signer;
  if (!crypto::secret_key_to_public_key(out.spend_secret_key, local_signer))
    return "!crypto::secret_key_to_public_key(spend_secret_key, local_signer)";
  if (std::find(out.signers.begin(), out.signers.end(), local_signer) == out.signers.end())
    return "std::find(multisig_signers.begin(), multisig_signers.end(), local_signer) == multisig_signers.end()";
  return std::string();
}
} // namespace tools
