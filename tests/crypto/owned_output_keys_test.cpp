// The key image and the public key of a one-time secret, which every owned output needs:
// the fast path against the portable code and against libsodium's multiplications.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>

#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "crypto/fast_scan.h"
#include "oracle.h"
#include "scan_key_rng.h"

namespace {

using crypto::crypto_ops;

const unsigned char* raw(const void* p) { return static_cast<const unsigned char*>(p); }

class owned_output_keys : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
  void TearDown() override { crypto::set_fast_path_enabled(true); }
};

crypto::key_image key_image_on(bool fast, const crypto::public_key& pub, const crypto::secret_key& sec)
{
  crypto::set_fast_path_enabled(fast);
  crypto::key_image ki;
  std::memset(&ki, 0x5a, sizeof(ki));
  crypto_ops::generate_key_image(pub, sec, ki);
  crypto::set_fast_path_enabled(true);
  return ki;
}

crypto::public_key public_key_on(bool fast, const crypto::secret_key& sec)
{
  crypto::set_fast_path_enabled(fast);
  crypto::public_key pub;
  std::memset(&pub, 0x5a, sizeof(pub));
  EXPECT_TRUE(crypto_ops::secret_key_to_public_key(sec, pub));
  crypto::set_fast_path_enabled(true);
  return pub;
}

// Scalars at the ends of the range: 0 (the image a view-only wallet records), 1, 2 and
// the group order minus one.
crypto::secret_key edge_scalar(int which)
{
  crypto::secret_key s;
  unsigned char* b = reinterpret_cast<unsigned char*>(&s);
  std::memset(b, 0, sizeof(s));
  if (which == 3)
  {
    static const unsigned char order_minus_one[32] = {
      0xec, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
    std::memcpy(b, order_minus_one, 32);
  }
  else
    b[0] = static_cast<unsigned char>(which);
  return s;
}

// Random 32-byte strings as output keys (hashing to the curve takes any), random reduced
// scalars: the same image on both paths, and the one libsodium gets by multiplying the
// hashed point.
TEST_F(owned_output_keys, key_image_matches_portable_and_sodium)
{
  crypto_test::scan_key_rng r(0x1ce);
  for (int i = 0; i < 300; ++i)
  {
    crypto::public_key pub;
    r.fill(&pub, sizeof(pub));
    const crypto::secret_key sec = r.secret();
    const crypto::key_image portable = key_image_on(false, pub, sec);
    ASSERT_EQ(crypto_test::hex_of(key_image_on(true, pub, sec)), crypto_test::hex_of(portable)) << crypto_test::hex_of(pub);

    ge_p3 hp;
    crypto::hash_to_ec(pub, hp);
    unsigned char hp_bytes[32], want[32];
    ge_p3_tobytes(hp_bytes, &hp);
    ASSERT_EQ(crypto_scalarmult_ed25519_noclamp(want, raw(&sec), hp_bytes), 0);
    ASSERT_EQ(0, std::memcmp(want, &portable, 32)) << crypto_test::hex_of(pub);
  }
}

TEST_F(owned_output_keys, key_image_of_edge_scalars_matches_portable)
{
  crypto_test::scan_key_rng r(0xed9e);
  for (int which = 0; which < 4; ++which)
    for (int i = 0; i < 4; ++i)
    {
      crypto::public_key pub;
      r.fill(&pub, sizeof(pub));
      const crypto::secret_key sec = edge_scalar(which);
      EXPECT_EQ(crypto_test::hex_of(key_image_on(true, pub, sec)), crypto_test::hex_of(key_image_on(false, pub, sec)))
        << which << " " << crypto_test::hex_of(pub);
    }
  // Zero times any point is the neutral element.
  crypto::public_key pub;
  r.fill(&pub, sizeof(pub));
  EXPECT_EQ(crypto_test::hex_of(key_image_on(true, pub, edge_scalar(0))),
            "0100000000000000000000000000000000000000000000000000000000000000");
}

TEST_F(owned_output_keys, public_key_matches_portable_and_sodium)
{
  crypto_test::scan_key_rng r(0xb45e);
  for (int i = 0; i < 500; ++i)
  {
    const crypto::secret_key sec = i < 4 ? edge_scalar(i) : r.secret();
    const crypto::public_key portable = public_key_on(false, sec);
    ASSERT_EQ(crypto_test::hex_of(public_key_on(true, sec)), crypto_test::hex_of(portable)) << crypto_test::hex_of(sec);
    unsigned char want[32];
    if (i == 0)
      continue;  // libsodium refuses to give the neutral element
    ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(want, raw(&sec)), 0);
    ASSERT_EQ(0, std::memcmp(want, &portable, 32)) << crypto_test::hex_of(sec);
  }
  // An unreduced scalar is refused on both paths, the key left alone.
  crypto::secret_key big;
  std::memset(reinterpret_cast<unsigned char*>(&big), 0xff, sizeof(big));
  reinterpret_cast<unsigned char*>(&big)[31] = 0x7f;
  for (bool fast : {true, false})
  {
    crypto::set_fast_path_enabled(fast);
    crypto::public_key pub;
    std::memset(&pub, 0x5a, sizeof(pub));
    EXPECT_FALSE(crypto_ops::secret_key_to_public_key(big, pub));
    crypto::public_key untouched;
    std::memset(&untouched, 0x5a, sizeof(untouched));
    EXPECT_EQ(crypto_test::hex_of(pub), crypto_test::hex_of(untouched));
  }
}

} // namespace
