// A secret key offset by the slow hash of a passphrase, so a seed passphrase turns the
// stored spend key into the real one and back.
#pragma once

#include "crypto/crypto_types.h"
#include "orvik/wipeable_string.h"

namespace zazorededa {

// (key + h) mod l and (key - h) mod l, h the variant-0 slow hash of the passphrase's
// bytes (an empty passphrase still offsets by the hash of zero bytes).
crypto::secret_key encrypt_key(crypto::secret_key key, const orvik::wipeable_string &passphrase);
crypto::secret_key decrypt_key(crypto::secret_key key, const orvik::wipeable_string &passphrase);

// The variant-0 slow hash of the passphrase's bytes reduced to a scalar: the key a multisig
// seed is encrypted with.
crypto::secret_key passphrase_to_key(const orvik::wipeable_string &passphrase);

} // namespace zazorededa
