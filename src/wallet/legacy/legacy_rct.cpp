// Plain values and RingCT records of the legacy archives.
#include <cstring>

#include "orvik/memwipe.h"
#include "wallet/legacy/legacy_readers.h"
#include "wallet/legacy/legacy_values.h"

namespace tools
{
namespace legacy
{
void read_hash(legacy_archive& ar, crypto::hash& v) { read_fixed(ar, "crypto::hash", v.data, sizeof(v.data)); }
void read_public_key(legacy_archive& ar, crypto::public_key& v)
{
  read_fixed(ar, "crypto::public_key", v.data, sizeof(v.data));
}
void read_key_image(legacy_archive& ar, crypto::key_image& v)
{
  read_fixed(ar, "crypto::key_image", v.data, sizeof(v.data));
}
void read_signature(legacy_archive& ar, crypto::signature& v)
{
  static_assert(sizeof(crypto::signature) == 64, "one 64-byte array");
  read_fixed(ar, "crypto::signature", &v, sizeof(v));
}
void read_secret_key(legacy_archive& ar, crypto::secret_key& v)
{
  crypto::ec_scalar& scalar = v;
  read_fixed(ar, "crypto::secret_key", scalar.data, sizeof(scalar.data));
}
void read_subaddress_index(legacy_archive& ar, zazorededa::subaddress_index& v)
{
  if (!begin(ar, "subaddress_index"))
    return;
  v.major = ar.read_u32();
  v.minor = ar.read_u32();
}
void read_account_address(legacy_archive& ar, zazorededa::account_public_address& v)
{
  if (!begin(ar, "account_public_address"))
    return;
  read_public_key(ar, v.m_spend_public_key);
  read_public_key(ar, v.m_view_public_key);
}

void read_rct_key(legacy_archive& ar, rct::key& v) { read_fixed(ar, "rct::key", v.bytes, sizeof(v.bytes)); }

namespace
{
void read_rct_key_vector(legacy_archive& ar, rct::keyV& v) { read_record_vector(ar, "vector<rct::key>", v, read_rct_key); }

void read_key_matrix(legacy_archive& ar, rct::keyM& v)
{
  read_record_vector(ar, "vector<vector<rct::key>>", v, read_rct_key_vector);
}

// A C array of 64 keys: its count, then the keys; no class record of its own.
void read_key64(legacy_archive& ar, rct::key64& v)
{
  ar.read_fixed_array_count(64);
  for (auto& k : v)
    read_rct_key(ar, k);
}

void read_ecdh(legacy_archive& ar, rct::ecdhTuple& v)
{
  if (!begin(ar, "rct::ecdhTuple"))
    return;
  read_rct_key(ar, v.mask);
  read_rct_key(ar, v.amount);
}

void read_boro(legacy_archive& ar, rct::boroSig& v)
{
  if (!begin(ar, "rct::boroSig"))
    return;
  read_key64(ar, v.responses0);
  read_key64(ar, v.responses1);
  read_rct_key(ar, v.challenge);
}

void read_range_sig(legacy_archive& ar, rct::rangeSig& v)
{
  if (!begin(ar, "rct::rangeSig"))
    return;
  read_boro(ar, v.asig);
  read_key64(ar, v.Ci);
}

void read_mg(legacy_archive& ar, rct::mgSig& v)
{
  if (!begin(ar, "rct::mgSig"))
    return;
  read_key_matrix(ar, v.ss);
  read_rct_key(ar, v.cc);
}

void read_clsag(legacy_archive& ar, rct::clsag& v)
{
  if (!begin(ar, "rct::clsag"))
    return;
  read_rct_key_vector(ar, v.s);
  read_rct_key(ar, v.c1);
  read_rct_key(ar, v.D);
}

void require_same_rounds(const rct::keyV& L, const rct::keyV& R)
{
  if (L.size() != R.size())
    throw legacy_archive_error(legacy_archive_error::malformed_data, "range proof with unequal L and R");
}

void read_bulletproof(legacy_archive& ar, rct::Bulletproof& v)
{
  if (!begin(ar, "rct::Bulletproof"))
    return;
  read_rct_key_vector(ar, v.V);
  for (rct::key* k : {&v.A, &v.S, &v.T1, &v.T2, &v.taux, &v.mu})
    read_rct_key(ar, *k);
  read_rct_key_vector(ar, v.L);
  read_rct_key_vector(ar, v.R);
  require_same_rounds(v.L, v.R);
  for (rct::key* k : {&v.a, &v.b, &v.t})
    read_rct_key(ar, *k);
}

void read_bulletproof_plus(legacy_archive& ar, rct::BulletproofPlus& v)
{
  if (!begin(ar, "rct::BulletproofPlus"))
    return;
  read_rct_key_vector(ar, v.V);
  for (rct::key* k : {&v.A, &v.A1, &v.B, &v.r1, &v.s1, &v.d1})
    read_rct_key(ar, *k);
  read_rct_key_vector(ar, v.L);
  read_rct_key_vector(ar, v.R);
  require_same_rounds(v.L, v.R);
}

rct::key identity_point()
{
  rct::key k{};
  k.bytes[0] = 1;
  return k;
}

// The base members; false when the type is null and nothing follows.
bool read_base_members(legacy_archive& ar, rct::rctSigBase& v)
{
  v.type = ar.read_byte();
  if (v.type == rct::rct_type::null)
    return false;
  if (v.type > rct::rct_type::bulletproof_plus)
    throw legacy_archive_error(legacy_archive_error::malformed_data, "Unsupported rct type");
  if (v.type == rct::rct_type::simple)
    read_rct_key_vector(ar, v.pseudoOuts);
  read_record_vector(ar, "vector<rct::ecdhTuple>", v.ecdhInfo, read_ecdh);
  rct::keyV commitments;
  read_rct_key_vector(ar, commitments);
  v.outPk.resize(commitments.size());
  for (std::size_t i = 0; i < commitments.size(); ++i)
  {
    v.outPk[i].dest = identity_point();
    v.outPk[i].mask = commitments[i];
  }
  v.txnFee = ar.read_u64();
  return true;
}

// The prunable members up to the CLSAGs; the caller decides about pseudoOuts.
void read_prunable_members(legacy_archive& ar, rct::rctSigPrunable& v, std::uint32_t version)
{
  read_record_vector(ar, "vector<rct::rangeSig>", v.rangeSigs, read_range_sig);
  if (v.rangeSigs.empty())
  {
    read_record_vector(ar, "vector<rct::Bulletproof>", v.bulletproofs, read_bulletproof);
    if (version >= 2)
      read_record_vector(ar, "vector<rct::BulletproofPlus>", v.bulletproofs_plus, read_bulletproof_plus);
  }
  read_record_vector(ar, "vector<rct::mgSig>", v.MGs, read_mg);
  if (version >= 1)
    read_record_vector(ar, "vector<rct::clsag>", v.CLSAGs, read_clsag);
}
} // namespace

void read_rct_sig_base(legacy_archive& ar, rct::rctSigBase& v)
{
  if (!begin(ar, "rct::rctSigBase"))
    return;
  read_base_members(ar, v);
}

void read_rct_sig_prunable(legacy_archive& ar, rct::rctSigPrunable& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "rct::rctSigPrunable", version))
    return;
  read_prunable_members(ar, v, version);
  if (v.rangeSigs.empty())
    read_rct_key_vector(ar, v.pseudoOuts);
}

void read_rct_sig(legacy_archive& ar, rct::rctSig& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "rct::rctSig", version))
    return;
  if (!read_base_members(ar, v))
    return;
  read_prunable_members(ar, v.p, version);
  if (v.type >= rct::rct_type::bulletproof && v.type <= rct::rct_type::bulletproof_plus)
    read_rct_key_vector(ar, v.p.pseudoOuts);
}

void read_ctkey(legacy_archive& ar, rct::ctkey& v)
{
  if (!begin(ar, "rct::ctkey"))
    return;
  read_rct_key(ar, v.dest);
  read_rct_key(ar, v.mask);
}

void read_multisig_kLRki(legacy_archive& ar, rct::multisig_kLRki& v)
{
  if (!begin(ar, "rct::multisig_kLRki"))
    return;
  read_rct_key(ar, v.k);
  read_rct_key(ar, v.L);
  read_rct_key(ar, v.R);
  read_rct_key(ar, v.ki);
}

void read_multisig_out(legacy_archive& ar, rct::multisig_out& v)
{
  std::uint32_t version = 0;
  if (!begin(ar, "rct::multisig_out", version))
    return;
  read_rct_key_vector(ar, v.challenges);
  v.mu_values.clear();
  if (version >= 1)
  {
    read_rct_key_vector(ar, v.mu_values);
    // Empty (MLSAG signing) or one per input, as the binary form accepts.
    if (!v.mu_values.empty() && v.mu_values.size() != v.challenges.size())
      throw legacy_archive_error(legacy_archive_error::malformed_data, "multisig output with unequal lists");
  }
}
} // namespace legacy
} // namespace tools
