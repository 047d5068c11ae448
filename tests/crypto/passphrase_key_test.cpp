// Passphrase offset of a secret key, checked with OpenSSL big-number arithmetic mod l.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <cstring>

#include "crypto/crypto-ops.h"
#include "crypto/passphrase_key.h"
#include "crypto/slow-hash.h"
#include "slow_hash_util.h"

using namespace slow_hash_test;

namespace {

BIGNUM *from_le(const void *p)
{
  unsigned char be[32];
  std::memcpy(be, p, 32);
  std::reverse(be, be + 32);
  return BN_bin2bn(be, 32, nullptr);
}

std::string le_hex(const BIGNUM *n)
{
  unsigned char be[32];
  BN_bn2binpad(n, be, 32);
  std::reverse(be, be + 32);
  return hex(be, 32);
}

std::string expected(const crypto::secret_key &k, const std::string &pass, bool add)
{
  char h[32];
  cn_slow_hash(pass.data(), pass.size(), h, 0, 0, 0);
  BN_CTX *ctx = BN_CTX_new();
  BIGNUM *l = nullptr;
  BN_dec2bn(&l, "7237005577332262213973186563042994240857116359379907606001950938285454250989");
  BIGNUM *a = from_le(k.data), *b = from_le(h), *r = BN_new();
  if (add)
    BN_mod_add(r, a, b, l, ctx);
  else
    BN_mod_sub(r, a, b, l, ctx);
  const std::string s = le_hex(r);
  BN_free(a), BN_free(b), BN_free(r), BN_free(l), BN_CTX_free(ctx);
  return s;
}

} // namespace

TEST(passphrase_key, offset_and_back)
{
  rng r(40);
  for (const std::string &pass : {std::string(), std::string("seed passphrase"), std::string(70, 'x')}) {
    crypto::secret_key k;
    r.fill(k.data, 32);
    sc_reduce32(reinterpret_cast<unsigned char *>(k.data));
    const orvik::wipeable_string wp(pass.data(), pass.size());
    const crypto::secret_key e = zazorededa::encrypt_key(k, wp);
    EXPECT_EQ(hex(e.data, 32), expected(k, pass, true)) << pass.size();
    const crypto::secret_key d = zazorededa::decrypt_key(e, wp);
    EXPECT_EQ(hex(d.data, 32), hex(k.data, 32));
    EXPECT_EQ(hex(zazorededa::decrypt_key(k, wp).data, 32), expected(k, pass, false));
  }
}
