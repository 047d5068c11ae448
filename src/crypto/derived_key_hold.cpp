#include "crypto/derived_key_hold.h"

#include "crypto/crypto.h"

namespace crypto {

bool same_source(const chacha_key& a, const chacha_key& b) { return equal_in_constant_time(a.data(), b.data(), a.size()); }

} // namespace crypto
