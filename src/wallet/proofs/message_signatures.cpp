// Message signatures: proof of control of an address over any message, by its spend or
// view key. Texts are a header and the base58 of one 64-byte signature; "SigV2" signs a
// hash bound to the address's keys and the key kind, older "SigV1" texts signed the
// message's hash alone.
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/base58.h"
#include "crypto/crypto-ops.h"
#include "crypto/keccak.h"
#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "wallet/proofs/message_hash.h"

namespace tools
{
namespace msgsig
{
constexpr std::size_t header_size = 5;

bool decode_signature(const std::string& text, crypto::signature& sig)
{
  std::string bytes;
  if (!tools::base58::decode(text, bytes) || bytes.size() != sizeof(sig))
    return false;
  std::memcpy(&sig, bytes.data(), sizeof(sig));
  return true;
}
} // namespace msgsig

crypto::hash get_message_hash(const std::string& message, const crypto::public_key& spend_public_key,
                              const crypto::public_key& view_public_key, std::uint8_t mode)
{
  keccak_stream ctx;
  keccak_init(&ctx);
  keccak_update(&ctx, reinterpret_cast<const std::uint8_t*>(config::HASH_KEY_MESSAGE_SIGNING),
                sizeof(config::HASH_KEY_MESSAGE_SIGNING));
  keccak_update(&ctx, reinterpret_cast<const std::uint8_t*>(&spend_public_key), sizeof(spend_public_key));
  keccak_update(&ctx, reinterpret_cast<const std::uint8_t*>(&view_public_key), sizeof(view_public_key));
  keccak_update(&ctx, &mode, 1);
  std::uint8_t length[10];
  std::size_t n = 0;
  std::uint64_t size = message.size();
  while (size >= 0x80)
  {
    length[n++] = static_cast<std::uint8_t>((size & 0x7f) | 0x80);
    size >>= 7;
  }
  length[n++] = static_cast<std::uint8_t>(size);
  keccak_update(&ctx, length, n);
  keccak_update(&ctx, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  crypto::hash h;
  keccak_finish(&ctx, reinterpret_cast<std::uint8_t*>(&h));
  return h;
}

std::string vivero2::sign(const std::string& message, message_signature_type_t type,
                          zazorededa::subaddress_index index) const
{
  const zazorededa::account_keys& keys = m_account.get_keys();
  crypto::secret_key secret;
  crypto::public_key public_key;
  crypto::hash hash;
  if (index.is_zero())
  {
    switch (type)
    {
    case sign_with_spend_key:
      secret = keys.m_spend_secret_key;
      public_key = keys.m_account_address.m_spend_public_key;
      break;
    case sign_with_view_key:
      secret = keys.m_view_secret_key;
      public_key = keys.m_account_address.m_view_public_key;
      break;
    default:
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Invalid signature type requested");
      throw std::runtime_error("Invalid signature type requested");
    }
    hash = get_message_hash(message, keys.m_account_address.m_spend_public_key,
                            keys.m_account_address.m_view_public_key, static_cast<std::uint8_t>(type));
  }
  else
  {
    hw::device& hwdev = m_account.get_device();
    const crypto::secret_key m = hwdev.get_subaddress_secret_key(keys.m_view_secret_key, index);
    crypto::secret_key spend_secret;
    sc_add(reinterpret_cast<unsigned char*>(&spend_secret),
           reinterpret_cast<const unsigned char*>(&keys.m_spend_secret_key),
           reinterpret_cast<const unsigned char*>(&m));
    crypto::secret_key view_secret;
    sc_mul(reinterpret_cast<unsigned char*>(&view_secret),
           reinterpret_cast<const unsigned char*>(&keys.m_view_secret_key),
           reinterpret_cast<const unsigned char*>(&spend_secret));
    crypto::public_key spend_public, view_public;
    crypto::secret_key_to_public_key(spend_secret, spend_public);
    crypto::secret_key_to_public_key(view_secret, view_public);
    switch (type)
    {
    case sign_with_spend_key:
      secret = spend_secret;
      break;
    case sign_with_view_key:
      secret = view_secret;
      break;
    default:
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Invalid signature type requested");
      throw std::runtime_error("Invalid signature type requested");
    }
    crypto::secret_key_to_public_key(secret, public_key);
    hash = get_message_hash(message, spend_public, view_public, static_cast<std::uint8_t>(type));
  }
  crypto::signature signature;
  crypto::generate_signature(hash, public_key, secret, signature);
  return std::string("SigV2") +
         tools::base58::encode(std::string(reinterpret_cast<const char*>(&signature), sizeof(signature)));
}

vivero2::message_signature_result_t vivero2::verify(const std::string& message,
                                                    const zazorededa::account_public_address& address,
                                                    const std::string& signature) const
{
  const bool v1 = signature.size() >= msgsig::header_size && signature.compare(0, msgsig::header_size, "SigV1") == 0;
  const bool v2 = signature.size() >= msgsig::header_size && signature.compare(0, msgsig::header_size, "SigV2") == 0;
  if (!v1 && !v2)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Signature header check error");
    return {};
  }
  crypto::signature sig;
  if (!msgsig::decode_signature(signature.substr(msgsig::header_size), sig))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Signature decoding error");
    return {};
  }
  const std::uint32_t version = v1 ? 1 : 2;
  crypto::hash hash;
  if (v1)
    crypto::cn_fast_hash(message.data(), message.size(), hash);
  else
    hash = get_message_hash(message, address.m_spend_public_key, address.m_view_public_key, sign_with_spend_key);
  if (crypto::check_signature(hash, address.m_spend_public_key, sig))
    return {true, version, v1, sign_with_spend_key};
  if (v2)
    hash = get_message_hash(message, address.m_spend_public_key, address.m_view_public_key, sign_with_view_key);
  if (crypto::check_signature(hash, address.m_view_public_key, sig))
    return {true, version, v1, sign_with_view_key};
  return {};
}

bool vivero2::verify_with_public_key(const std::string& message, const crypto::public_key& public_key,
                                     const std::string& signature) const
{
  if (signature.size() < MULTISIG_SIGNATURE_MAGIC.size() ||
      signature.compare(0, MULTISIG_SIGNATURE_MAGIC.size(), MULTISIG_SIGNATURE_MAGIC) != 0)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Signature header check error");
    return false;
  }
  crypto::hash hash;
  crypto::cn_fast_hash(message.data(), message.size(), hash);
  crypto::signature sig;
  if (!msgsig::decode_signature(signature.substr(MULTISIG_SIGNATURE_MAGIC.size()), sig))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Signature decoding error");
    return false;
  }
  return crypto::check_signature(hash, public_key, sig);
}
} // namespace tools
