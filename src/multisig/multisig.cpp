#include "multisig/multisig.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include <sodium/utils.h>

#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/ownership.h"

namespace multisig
{
namespace
{
constexpr const char* LOG_CAT = "multisig";

// Eight tag bytes, the rest of the 32-byte tag field is zero.
constexpr char BLINDING_TAG[] = "Multisig";

[[noreturn]] void fail(const char* text)
{
  LOG_ERROR_CAT(LOG_CAT, text);
  throw std::runtime_error(text);
}
} // namespace

crypto::secret_key get_multisig_blinded_secret_key(const crypto::secret_key& key)
{
  if (sodium_is_zero(reinterpret_cast<const unsigned char*>(&key), sizeof(key)))
    fail("Unexpected null secret key (danger!).");

  unsigned char buffer[64] = {};
  static_assert(sizeof(crypto::secret_key) == 32, "the key fills the first half");
  std::memcpy(buffer, key.data, 32);
  std::memcpy(buffer + 32, BLINDING_TAG, sizeof(BLINDING_TAG) - 1);

  rct::key digest;
  rct::hash_to_scalar(digest, buffer, sizeof(buffer));
  memwipe(buffer, 32);

  crypto::secret_key result;
  std::memcpy(result.data, digest.bytes, sizeof(digest.bytes));
  memwipe(digest.bytes, sizeof(digest.bytes));
  return result;
}

bool generate_multisig_key_image(const zazorededa::account_keys& keys, std::size_t multisig_key_index,
                                 const crypto::public_key& out_key, crypto::key_image& ki)
{
  if (multisig_key_index >= keys.m_multisig_keys.size())
    return false;
  crypto::crypto_ops::generate_key_image(out_key, keys.m_multisig_keys[multisig_key_index], ki);
  return true;
}

void generate_multisig_LR(const crypto::public_key pkey, const crypto::secret_key& k, crypto::public_key& L,
                          crypto::public_key& R)
{
  rct::key scalar = rct::to_key(k);
  L = rct::rct2pk(rct::scalarmultBase(scalar));
  memwipe(scalar.bytes, sizeof(scalar.bytes));
  crypto::key_image image;
  crypto::crypto_ops::generate_key_image(pkey, k, image);
  std::memcpy(&R, &image, sizeof(R));
}

bool generate_multisig_composite_key_image(
  const zazorededa::account_keys& keys,
  const std::unordered_map<crypto::public_key, zazorededa::subaddress_index>& subaddresses,
  const crypto::public_key& out_key, const crypto::public_key& tx_public_key,
  const std::vector<crypto::public_key>& additional_tx_public_keys, std::size_t real_output_index,
  const std::vector<crypto::key_image>& pkis, crypto::key_image& ki)
{
  // The one-time secret lives in a locked, self-wiping key for the whole call.
  zazorededa::keypair in_ephemeral{};
  const zazorededa::subaddress_table table(subaddresses.begin(), subaddresses.end());
  if (!zazorededa::generate_key_image_helper(keys, table, out_key, tx_public_key, additional_tx_public_keys,
                                             real_output_index, in_ephemeral, ki, keys.get_device()))
    return false;

  // The helper already counted every own share; their partial images add nothing more.
  std::unordered_set<crypto::key_image> used;
  for (std::size_t m = 0; m < keys.m_multisig_keys.size(); ++m)
  {
    crypto::key_image own;
    if (!generate_multisig_key_image(keys, m, out_key, own))
      return false;
    used.insert(own);
  }

  for (const crypto::key_image& pki : pkis)
  {
    if (!used.insert(pki).second)
      continue;
    ki = rct::to_key_image(rct::addKeys(rct::to_key(ki), rct::to_key(pki)));
  }
  return true;
}
} // namespace multisig
