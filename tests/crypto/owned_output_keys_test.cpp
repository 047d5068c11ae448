// The key image and the public key of a one-time secret, which every owned output needs:
// the fast path against the portable code and against libsodium's multiplications.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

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

// Public keys and key images together, in groups across the fast path's chunk of eight,
// with the pairs one at a time (checked above against libsodium) as reference.
TEST_F(owned_output_keys, keys_and_images_together_match_one_at_a_time)
{
  crypto_test::scan_key_rng r(0x70e7);
  for (bool fast : {true, false})
    for (std::size_t count : {std::size_t(1), std::size_t(2), std::size_t(8), std::size_t(9), std::size_t(19)})
    {
      std::vector<crypto::secret_key> secs(count);
      std::vector<crypto::public_key> out_keys(count), pubs(count);
      std::vector<crypto::key_image> images(count);
      for (std::size_t i = 0; i < count; ++i)
      {
        secs[i] = i < 4 && count == 19 ? edge_scalar(int(i)) : r.secret();
        // Mostly the key the secret gives, as for an owned output; sometimes another one.
        if (i % 3 == 2)
          r.fill(&out_keys[i], sizeof(out_keys[i]));
        else
          out_keys[i] = public_key_on(false, secs[i]);
      }
      bool ok[19];
      crypto::set_fast_path_enabled(fast);
      crypto::public_keys_and_key_images(secs.data(), out_keys.data(), count, pubs.data(), images.data(), ok);
      crypto::set_fast_path_enabled(true);
      for (std::size_t i = 0; i < count; ++i)
      {
        ASSERT_TRUE(ok[i]);
        EXPECT_EQ(crypto_test::hex_of(pubs[i]), crypto_test::hex_of(public_key_on(false, secs[i]))) << fast << count << i;
        EXPECT_EQ(crypto_test::hex_of(images[i]), crypto_test::hex_of(key_image_on(false, out_keys[i], secs[i])))
          << fast << count << i;
      }
    }
}

// An unreduced secret is refused and its outputs left alone; the others still come out.
TEST_F(owned_output_keys, keys_and_images_together_refuse_an_unreduced_secret)
{
  crypto_test::scan_key_rng r(0x0bad);
  for (bool fast : {true, false})
  {
    std::vector<crypto::secret_key> secs(3);
    secs[0] = r.secret();
    std::memset(reinterpret_cast<unsigned char*>(&secs[1]), 0xff, 32);
    reinterpret_cast<unsigned char*>(&secs[1])[31] = 0x7f;
    secs[2] = r.secret();
    std::vector<crypto::public_key> out_keys(3), pubs(3);
    std::vector<crypto::key_image> images(3);
    for (std::size_t i = 0; i < 3; ++i)
      r.fill(&out_keys[i], sizeof(out_keys[i]));
    std::memset(pubs.data(), 0x5a, 3 * sizeof(crypto::public_key));
    std::memset(images.data(), 0x5a, 3 * sizeof(crypto::key_image));
    bool ok[3];
    crypto::set_fast_path_enabled(fast);
    crypto::public_keys_and_key_images(secs.data(), out_keys.data(), 3, pubs.data(), images.data(), ok);
    crypto::set_fast_path_enabled(true);
    EXPECT_TRUE(ok[0]);
    EXPECT_FALSE(ok[1]);
    EXPECT_TRUE(ok[2]);
    const std::string untouched = "5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a5a";
    EXPECT_EQ(crypto_test::hex_of(pubs[1]), untouched);
    EXPECT_EQ(crypto_test::hex_of(images[1]), untouched);
    for (std::size_t i : {std::size_t(0), std::size_t(2)})
    {
      EXPECT_EQ(crypto_test::hex_of(pubs[i]), crypto_test::hex_of(public_key_on(false, secs[i])));
      EXPECT_EQ(crypto_test::hex_of(images[i]), crypto_test::hex_of(key_image_on(false, out_keys[i], secs[i])));
    }
  }
}

// mask * G + amount * H by libsodium's multiplications; the zero products (which it
// refuses to return) are left out of the sum.
std::string commitment_by_sodium(const unsigned char* mask, std::uint64_t amount)
{
  static const unsigned char h[32] = {0x8b, 0x65, 0x59, 0x70, 0x15, 0x37, 0x99, 0xaf, 0x2a, 0xea, 0xdc,
                                      0x9f, 0xf1, 0xad, 0xd0, 0xea, 0x6c, 0x72, 0x51, 0xd5, 0x41, 0x54,
                                      0xcf, 0xa9, 0x2c, 0x17, 0x3a, 0x0d, 0xd3, 0x9c, 0x1f, 0x94};
  unsigned char a[32] = {}, mg[32], ah[32], sum[32];
  for (int k = 0; k < 8; ++k)
    a[k] = static_cast<unsigned char>(amount >> (8 * k));
  const bool have_mg = crypto_scalarmult_ed25519_base_noclamp(mg, mask) == 0;
  const bool have_ah = crypto_scalarmult_ed25519_noclamp(ah, a, h) == 0;
  if (have_mg && have_ah)
    crypto_core_ed25519_add(sum, mg, ah);
  else if (have_mg)
    std::memcpy(sum, mg, 32);
  else if (have_ah)
    std::memcpy(sum, ah, 32);
  else
  {
    std::memset(sum, 0, 32);
    sum[0] = 1;
  }
  return crypto_test::hex_of(sum);
}

// Amount commitments of owned outputs, many at once across the chunk of sixteen, against
// libsodium; amounts at the ends of every radix-16 digit's range.
TEST_F(owned_output_keys, commitments_together_match_sodium)
{
  crypto_test::scan_key_rng r(0xc0c0);
  const std::uint64_t edge_amounts[] = {0, 1, 8, 9, 15, 16, 0x8888888888888888ULL, 0x7777777777777777ULL,
                                        0xffffffffffffffffULL, 0xfffffffffffffff8ULL, 1000000000000ULL};
  for (std::size_t count : {std::size_t(1), std::size_t(3), std::size_t(16), std::size_t(17), std::size_t(40)})
  {
    std::vector<crypto::secret_key> masks(count);
    std::vector<std::uint64_t> amounts(count);
    for (std::size_t i = 0; i < count; ++i)
    {
      masks[i] = i == 1 ? edge_scalar(3) : i == 2 ? edge_scalar(0) : r.secret();
      std::uint64_t random_amount;
      r.fill(&random_amount, sizeof(random_amount));
      amounts[i] = i < sizeof(edge_amounts) / sizeof(edge_amounts[0]) ? edge_amounts[i] : random_amount;
    }
    std::vector<crypto::public_key> made(count);
    // Without BMI2 and ADX there is only the refusal below to check.
    if (!crypto::fast_path_supported())
      break;
    ASSERT_TRUE(crypto::fast_commitments(reinterpret_cast<const unsigned char(*)[32]>(masks.data()), amounts.data(),
                                         count, reinterpret_cast<unsigned char(*)[32]>(made.data())));
    for (std::size_t i = 0; i < count; ++i)
      EXPECT_EQ(crypto_test::hex_of(made[i]), commitment_by_sodium(raw(&masks[i]), amounts[i])) << count << " " << i;
  }
  // Off the fast path nothing is written and the caller makes them one at a time.
  crypto::set_fast_path_enabled(false);
  crypto::secret_key mask = r.secret();
  std::uint64_t amount = 5;
  crypto::public_key out;
  EXPECT_FALSE(crypto::fast_commitments(reinterpret_cast<const unsigned char(*)[32]>(&mask), &amount, 1,
                                        reinterpret_cast<unsigned char(*)[32]>(&out)));
}

} // namespace
