#include "crypto/passphrase_key.h"

#include "crypto/crypto-ops.h"
#include "crypto/slow-hash.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"

namespace zazorededa {

namespace {

crypto::secret_key offset(const crypto::secret_key &key, const orvik::wipeable_string &passphrase, bool add)
{
  orvik::mlocked<tools::scrubbed<crypto::ec_scalar>> h;
  cn_slow_hash(passphrase.data(), passphrase.size(), h.data, 0, 0, 0);
  crypto::secret_key out;
  auto *o = reinterpret_cast<unsigned char *>(out.data);
  const auto *k = reinterpret_cast<const unsigned char *>(key.data);
  const auto *hb = reinterpret_cast<const unsigned char *>(h.data);
  if (add)
    sc_add(o, k, hb);
  else
    sc_sub(o, k, hb);
  return out;
}

} // namespace

crypto::secret_key encrypt_key(crypto::secret_key key, const orvik::wipeable_string &passphrase)
{
  return offset(key, passphrase, true);
}

crypto::secret_key decrypt_key(crypto::secret_key key, const orvik::wipeable_string &passphrase)
{
  return offset(key, passphrase, false);
}

crypto::secret_key passphrase_to_key(const orvik::wipeable_string &passphrase)
{
  crypto::secret_key key;
  cn_slow_hash(passphrase.data(), passphrase.size(), key.data, 0, 0, 0);
  sc_reduce32(reinterpret_cast<unsigned char *>(key.data));
  return key;
}

} // namespace zazorededa
