// The engine's multisig state as the message store sees it, and the multisig counts the
// engine works with.
#include <cstdint>
#include <cstring>
#include <iostream>
#include <stdexcept>

#include "common/base58.h"
#include "crypto/crypto-ops.h"
#include "crypto/passphrase_key.h"
#include "multisig/multisig.h"
#include "multisig/multisig_rounds.h"
#include "orvik/hex.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "wallet/cosign/multisig_refusal.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/multisig/multisig_records.h"
#include "wallet/engine/vivero2.h"
#include "wallet/message_store/message_store.h"

namespace tools
{
namespace
{
rct::key image_key(const crypto::key_image& ki)
{
  rct::key k;
  std::memcpy(k.bytes, &ki, sizeof(k.bytes));
  return k;
}

const rct::key& zero_key()
{
  static const rct::key zero{};
  return zero;
}
// Secret keys each signer holds after an M-of-N set-up: (N - 1 choose M - 1).
std::uint64_t num_priv_multisig_keys_post_setup(std::uint32_t threshold, std::uint32_t total)
{
  WALLET_THROW_IF(threshold < 1 || total < threshold || threshold > 16, error::wallet_internal_error,
                  "Invalid arguments to num_priv_multisig_keys_post_setup");
  std::uint64_t count = 0;
  // With N near 2^32 the count outgrows 64 bits; no wallet can hold that many keys.
  WALLET_THROW_IF(!multisig_key_share_count(threshold, total, count), error::wallet_internal_error,
                  "Number of multisig keys does not fit 64 bits");
  return count;
}
} // namespace

std::uint64_t vivero2::multisig_keys_per_signer(std::uint32_t threshold, std::uint32_t total)
{
  return num_priv_multisig_keys_post_setup(threshold, total);
}

bool vivero2::multisig(bool* ready, std::uint32_t* threshold, std::uint32_t* total) const
{
  if (!m_multisig)
    return false;
  const std::uint32_t signers = static_cast<std::uint32_t>(m_multisig_signers.size());
  if (threshold)
    *threshold = m_multisig_threshold;
  if (total)
    *total = signers;
  if (ready)
  {
    // A record whose threshold exceeds its signer list never counts as set up.
    // Until the main rounds are done the group key is the identity: never ready then.
    const bool has_group_key = !(m_account.get_keys().m_account_address.m_spend_public_key == rct::rct2pk(rct::identity()));
    *ready = has_group_key && m_multisig_threshold >= 1 && signers >= m_multisig_threshold &&
             m_multisig_rounds_passed == multisig::multisig_setup_rounds_required(signers, m_multisig_threshold);
  }
  return true;
}

mms::multisig_wallet_state vivero2::get_multisig_wallet_state() const
{
  mms::multisig_wallet_state state;
  state.nettype = m_nettype;
  state.multisig = multisig(&state.multisig_is_ready, nullptr, nullptr);
  state.has_multisig_partial_key_images = has_multisig_partial_key_images();
  state.multisig_rounds_passed = m_multisig_rounds_passed;
  state.num_transfer_details = m_transfers.size();
  if (state.multisig)
  {
    // The store is keyed to the signer's own wallet from before the conversion.
    WALLET_THROW_IF(!m_original_keys_available, error::wallet_internal_error,
                    "MMS use not possible because own original Pellar address not available");
    state.address = m_original_address;
    state.view_secret_key = m_original_view_secret_key;
  }
  else
  {
    state.address = m_account.get_keys().m_account_address;
    state.view_secret_key = m_account.get_keys().m_view_secret_key;
  }
  state.mms_file = m_mms_file;
  return state;
}

crypto::public_key vivero2::get_multisig_signer_public_key() const
{
  if (!m_multisig)
    refuse_multisig("Wallet is not multisig");
  crypto::public_key signer;
  if (!crypto::secret_key_to_public_key(m_account.get_keys().m_spend_secret_key, signer))
    refuse_multisig("Failed to generate signer public key");
  return signer;
}

crypto::public_key vivero2::get_multisig_signing_public_key(const crypto::secret_key& msk) const
{
  if (!m_multisig)
    refuse_multisig("Wallet is not multisig");
  crypto::public_key pkey;
  if (!crypto::secret_key_to_public_key(msk, pkey))
    refuse_multisig("Failed to derive public key");
  return pkey;
}

crypto::public_key vivero2::get_multisig_signing_public_key(std::size_t idx) const
{
  if (!m_multisig)
    refuse_multisig("Wallet is not multisig");
  const auto& shares = m_account.get_keys().m_multisig_keys;
  if (idx >= shares.size())
    refuse_multisig("Multisig signing key index out of range");
  return get_multisig_signing_public_key(shares[idx]);
}

std::string vivero2::sign_multisig_participant(const std::string& data) const
{
  if (!m_multisig)
    refuse_multisig("Wallet is not multisig");
  crypto::hash hash;
  crypto::cn_fast_hash(data.data(), data.size(), hash);
  const crypto::public_key signer = get_multisig_signer_public_key();
  crypto::signature signature;
  crypto::generate_signature(hash, signer, m_account.get_keys().m_spend_secret_key, signature);
  return MULTISIG_SIGNATURE_MAGIC +
         tools::base58::encode(std::string(reinterpret_cast<const char*>(&signature), sizeof(signature)));
}

bool vivero2::get_multisig_seed(orvik::wipeable_string& seed, const orvik::wipeable_string& passphrase) const
{
  bool ready = false;
  std::uint32_t threshold = 0, total = 0;
  if (!multisig(&ready, &threshold, &total))
  {
    std::cout << "This is not a multisig wallet" << std::endl;
    return false;
  }
  if (!ready)
  {
    std::cout << "This multisig wallet is not yet finalized" << std::endl;
    return false;
  }
  const zazorededa::account_keys& keys = m_account.get_keys();
  WALLET_THROW_IF(keys.m_multisig_keys.size() != num_priv_multisig_keys_post_setup(threshold, total),
                  error::wallet_internal_error, "Unexpected number of private multisig keys");

  orvik::wipeable_string data;
  const auto put = [&data](const void* p, std::size_t n) { data.append(static_cast<const char*>(p), n); };
  const auto put_u32 = [&put](std::uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    put(b, sizeof(b));
  };
  put_u32(threshold);
  put_u32(total);
  put(&keys.m_spend_secret_key, sizeof(crypto::secret_key));
  put(&keys.m_account_address.m_spend_public_key, sizeof(crypto::public_key));
  put(&keys.m_view_secret_key, sizeof(crypto::secret_key));
  put(&keys.m_account_address.m_view_public_key, sizeof(crypto::public_key));
  for (const crypto::secret_key& share : keys.m_multisig_keys)
    put(&share, sizeof(crypto::secret_key));
  for (const crypto::public_key& signer : m_multisig_signers)
    put(&signer, sizeof(crypto::public_key));

  if (!passphrase.empty())
  {
    const crypto::secret_key key = zazorededa::passphrase_to_key(passphrase);
    data = encrypt(data, key, true);
  }
  seed = orvik::to_hex::wipeable_string(
    {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
  return true;
}

rct::multisig_kLRki vivero2::get_multisig_kLRki(std::size_t n, const rct::key& k) const
{
  if (n >= m_transfers.size())
    refuse_multisig("Bad m_transfers index");
  rct::multisig_kLRki kLRki;
  kLRki.k = k;
  try
  {
    crypto::public_key L, R;
    multisig::generate_multisig_LR(m_transfers[n].get_public_key(), rct::rct2sk(k), L, R);
    kLRki.L = rct::pk2rct(L);
    kLRki.R = rct::pk2rct(R);
    kLRki.ki = image_key(m_transfers[n].m_key_image);
  }
  catch (...)
  {
    memwipe(&kLRki.k, sizeof(kLRki.k));
    throw;
  }
  return kLRki;
}

rct::multisig_kLRki vivero2::get_multisig_composite_kLRki(std::size_t n,
                                                          const std::unordered_set<crypto::public_key>& ignore,
                                                          std::unordered_set<rct::key>& used_L,
                                                          std::unordered_set<rct::key>& new_used_L) const
{
  if (n >= m_transfers.size())
    refuse_multisig("Bad transfer index");
  const transfer_details& td = m_transfers[n];
  rct::key own = rct::skGen();
  rct::multisig_kLRki kLRki = get_multisig_kLRki(n, own);
  memwipe(&own, sizeof(own));
  std::size_t contributors = 1;
  for (const multisig_info& m : td.m_multisig_info)
  {
    if (ignore.find(m.m_signer) != ignore.end())
      continue;
    for (const multisig_info::LR& lr : m.m_LR)
    {
      if (used_L.find(lr.m_L) != used_L.end())
        continue;
      used_L.insert(lr.m_L);
      new_used_L.insert(lr.m_L);
      rct::addKeys(kLRki.L, kLRki.L, lr.m_L);
      rct::addKeys(kLRki.R, kLRki.R, lr.m_R);
      ++contributors;
      break;
    }
  }
  if (contributors < m_multisig_threshold)
  {
    memwipe(&kLRki.k, sizeof(kLRki.k));
    refuse_multisig("LR not found for enough participants");
  }
  return kLRki;
}

void vivero2::get_multisig_k(std::size_t n, const std::unordered_set<rct::key>& used_L, rct::key& k)
{
  if (!m_multisig)
    refuse_multisig("Wallet is not multisig");
  if (n >= m_transfers.size())
    refuse_multisig("idx out of range");
  for (rct::key& nonce : m_transfers[n].m_multisig_k)
  {
    if (nonce == zero_key())
      continue;
    if (used_L.find(rct::scalarmultBase(nonce)) == used_L.end())
      continue;
    k = nonce;
    memwipe(&nonce, sizeof(nonce));
    return;
  }
  WALLET_THROW(error::multisig_export_needed);
}
} // namespace tools
