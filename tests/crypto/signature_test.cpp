#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "oracle.h"

using namespace crypto_test;
using crypto::crypto_ops;

namespace {

struct keypair
{
  crypto::public_key pub;
  crypto::secret_key sec;
  keypair() { crypto_ops::generate_keys(pub, sec); }
};

crypto::hash random_hash()
{
  crypto::hash h;
  crypto::generate_random_bytes_thread_safe(sizeof(h), reinterpret_cast<uint8_t*>(&h));
  return h;
}

template <typename T>
T flip(T v, std::size_t byte, unsigned char mask = 1)
{
  reinterpret_cast<unsigned char*>(&v)[byte] ^= mask;
  return v;
}

// v + l as 32 bytes (v canonical, so no overflow past 2^256)
crypto::ec_scalar plus_l(const crypto::ec_scalar& v)
{
  static const unsigned char l[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                      0xa2, 0xde, 0xf9, 0xde, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0, 0x10};
  crypto::ec_scalar out;
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned s = static_cast<unsigned char>(v.data[i]) + l[i] + carry;
    out.data[i] = static_cast<char>(s);
    carry = s >> 8;
  }
  return out;
}

const crypto::public_key kInvalidPoint = pod_from_hex<crypto::public_key>("02" + std::string(62, '0'));

} // namespace

TEST(signature, round_trip_and_tampering)
{
  for (int i = 0; i < 10; ++i) {
    keypair k, other;
    const crypto::hash h = random_hash();
    crypto::signature sig;
    crypto_ops::generate_signature(h, k.pub, k.sec, sig);
    ASSERT_TRUE(crypto_ops::check_signature(h, k.pub, sig));
    EXPECT_FALSE(crypto_ops::check_signature(flip(h, i), k.pub, sig));
    EXPECT_FALSE(crypto_ops::check_signature(h, other.pub, sig));
    EXPECT_FALSE(crypto_ops::check_signature(h, k.pub, flip(sig, i)));
    EXPECT_FALSE(crypto_ops::check_signature(h, k.pub, flip(sig, 32 + i)));
    EXPECT_FALSE(crypto_ops::check_signature(h, kInvalidPoint, sig));
    // non-canonical c or r (the same values plus l) are refused
    crypto::signature s2 = sig;
    s2.r = plus_l(sig.r);
    EXPECT_FALSE(crypto_ops::check_signature(h, k.pub, s2));
    s2 = sig;
    s2.c = plus_l(sig.c);
    EXPECT_FALSE(crypto_ops::check_signature(h, k.pub, s2));
  }
}

TEST(signature, zero_challenge_and_neutral_commitment_are_refused)
{
  keypair k;
  const crypto::hash h = random_hash();
  crypto::signature sig{};
  crypto::random32_unbiased(reinterpret_cast<unsigned char*>(&sig.r));
  EXPECT_FALSE(crypto_ops::check_signature(h, k.pub, sig));
  // c P + r G = 0 with r = -c x
  crypto::random32_unbiased(reinterpret_cast<unsigned char*>(&sig.c));
  const crypto::ec_scalar zero{};
  sc_mulsub(reinterpret_cast<unsigned char*>(&sig.r), reinterpret_cast<unsigned char*>(&sig.c),
            reinterpret_cast<const unsigned char*>(&k.sec), reinterpret_cast<const unsigned char*>(&zero));
  EXPECT_FALSE(crypto_ops::check_signature(h, k.pub, sig));
}

TEST(tx_proof, versions_and_base_key)
{
  keypair r, a, b;
  const crypto::hash h = random_hash();
  crypto::key_derivation d;
  // without B: R = r G, D = r A (plain multiplication, no cofactor)
  auto mul = [](const crypto::public_key& P, const crypto::secret_key& s) {
    ge_p3 p;
    ge_p2 q;
    crypto::public_key out;
    EXPECT_EQ(0, ge_frombytes_vartime(&p, reinterpret_cast<const unsigned char*>(&P)));
    ge_scalarmult(&q, reinterpret_cast<const unsigned char*>(&s), &p);
    ge_tobytes(reinterpret_cast<unsigned char*>(&out), &q);
    return out;
  };
  const crypto::public_key D = mul(a.pub, r.sec);
  (void)d;
  crypto::signature v2, v1;
  crypto_ops::generate_tx_proof(h, r.pub, a.pub, std::nullopt, D, r.sec, v2);
  crypto_ops::generate_tx_proof_v1(h, r.pub, a.pub, std::nullopt, D, r.sec, v1);
  EXPECT_TRUE(crypto_ops::check_tx_proof(h, r.pub, a.pub, std::nullopt, D, v2, 2));
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, r.pub, a.pub, std::nullopt, D, v2, 1));
  EXPECT_TRUE(crypto_ops::check_tx_proof(h, r.pub, a.pub, std::nullopt, D, v1, 1));
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, r.pub, a.pub, std::nullopt, D, v1, 2));
  for (int version : {0, 3, -1})
    EXPECT_FALSE(crypto_ops::check_tx_proof(h, r.pub, a.pub, std::nullopt, D, v2, version));
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, r.pub, a.pub, b.pub, D, v2, 2));
  EXPECT_FALSE(crypto_ops::check_tx_proof(flip(h, 3), r.pub, a.pub, std::nullopt, D, v2, 2));
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, r.pub, a.pub, std::nullopt, D, flip(v2, 40), 2));
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, r.pub, a.pub, std::nullopt, kInvalidPoint, v2, 2));

  // with B: R = r B
  const crypto::public_key RB = mul(b.pub, r.sec);
  crypto::signature wb;
  crypto_ops::generate_tx_proof(h, RB, a.pub, b.pub, D, r.sec, wb);
  EXPECT_TRUE(crypto_ops::check_tx_proof(h, RB, a.pub, b.pub, D, wb, 2));
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, RB, a.pub, std::nullopt, D, wb, 2));
  keypair other;
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, RB, a.pub, other.pub, D, wb, 2));
  EXPECT_FALSE(crypto_ops::check_tx_proof(h, RB, a.pub, kInvalidPoint, D, wb, 2));
}

TEST(tx_proof, generation_refuses_invalid_points)
{
  keypair r, a, b;
  const crypto::hash h = random_hash();
  crypto::signature sig{};
  const crypto::signature untouched = sig;
  struct { int which; const char* msg; } cases[] = {
    {0, "tx pubkey is invalid"}, {1, "recipient view pubkey is invalid"},
    {2, "recipient spend pubkey is invalid"}, {3, "key derivation is invalid"}};
  for (const auto& c : cases) {
    crypto::public_key R = r.pub, A = a.pub, B = b.pub, D = a.pub;
    (c.which == 0 ? R : c.which == 1 ? A : c.which == 2 ? B : D) = kInvalidPoint;
    try {
      crypto_ops::generate_tx_proof(h, R, A, B, D, r.sec, sig);
      ADD_FAILURE() << "no exception for " << c.msg;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.msg);
    }
    EXPECT_EQ(sig, untouched);
  }
}

// The check multiplies the points as they are, small-order parts included. With the point
// of order 2 added to R or D, the check finds X or Y off by c·T, which vanishes exactly
// when the challenge c is even; libsodium makes the sums.
TEST(tx_proof, a_point_of_order_two_counts_with_the_challenges_parity)
{
  const crypto::public_key order_two =
    pod_from_hex<crypto::public_key>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  auto plus_order_two = [&](const crypto::public_key& P) {
    crypto::public_key out;
    EXPECT_EQ(0, crypto_core_ed25519_add(reinterpret_cast<unsigned char*>(&out),
                                         reinterpret_cast<const unsigned char*>(&P),
                                         reinterpret_cast<const unsigned char*>(&order_two)));
    return out;
  };
  std::size_t even = 0, odd = 0;
  for (int round = 0; round < 24; ++round) {
    keypair r, a, b;
    const crypto::hash h = random_hash();
    crypto::public_key D;
    ASSERT_EQ(0, crypto_scalarmult_ed25519_noclamp(reinterpret_cast<unsigned char*>(&D),
                                                   reinterpret_cast<const unsigned char*>(&r.sec),
                                                   reinterpret_cast<const unsigned char*>(&a.pub)));
    crypto::public_key RB;
    ASSERT_EQ(0, crypto_scalarmult_ed25519_noclamp(reinterpret_cast<unsigned char*>(&RB),
                                                   reinterpret_cast<const unsigned char*>(&r.sec),
                                                   reinterpret_cast<const unsigned char*>(&b.pub)));
    struct shape { const char* name; crypto::public_key R, D; bool with_b; } shapes[] = {
      {"R + T", plus_order_two(r.pub), D, false},
      {"D + T", r.pub, plus_order_two(D), false},
      {"rB + T", plus_order_two(RB), D, true},
      {"both", plus_order_two(r.pub), plus_order_two(D), false},
    };
    for (const auto& c : shapes) {
      const std::optional<crypto::public_key> B = c.with_b ? std::optional<crypto::public_key>(b.pub) : std::nullopt;
      crypto::signature sig;
      crypto_ops::generate_tx_proof(h, c.R, a.pub, B, c.D, r.sec, sig);
      const bool c_even = (reinterpret_cast<const unsigned char*>(&sig.c)[0] & 1) == 0;
      (c_even ? even : odd) += 1;
      EXPECT_EQ(c_even, crypto_ops::check_tx_proof(h, c.R, a.pub, B, c.D, sig, 2)) << c.name << " " << round;
    }
  }
  // Both outcomes were seen (each has odds 2^-96 of missing).
  EXPECT_GT(even, 0u);
  EXPECT_GT(odd, 0u);
}

TEST(ring_signature, round_trip_and_tamper_table)
{
  for (std::size_t n : {1, 2, 3, 5}) {
    for (std::size_t s = 0; s < n; ++s) {
      std::vector<keypair> keys(n);
      std::vector<const crypto::public_key*> ring;
      for (auto& k : keys)
        ring.push_back(&k.pub);
      crypto::key_image I;
      crypto_ops::generate_key_image(keys[s].pub, keys[s].sec, I);
      const crypto::hash h = random_hash();
      std::vector<crypto::signature> sig(n);
      crypto_ops::generate_ring_signature(h, I, ring.data(), n, keys[s].sec, s, sig.data());
      ASSERT_TRUE(crypto_ops::check_ring_signature(h, I, ring.data(), n, sig.data())) << n << " " << s;

      EXPECT_FALSE(crypto_ops::check_ring_signature(flip(h, 31), I, ring.data(), n, sig.data()));
      EXPECT_FALSE(crypto_ops::check_ring_signature(h, flip(I, 0), ring.data(), n, sig.data()));
      for (std::size_t i = 0; i < n; ++i) {
        const crypto::public_key saved = keys[i].pub;
        keys[i].pub = flip(saved, 5);
        EXPECT_FALSE(crypto_ops::check_ring_signature(h, I, ring.data(), n, sig.data()));
        keys[i].pub = saved;
        for (std::size_t byte : {0, 17, 32, 63}) {
          const crypto::signature e = sig[i];
          sig[i] = flip(e, byte);
          EXPECT_FALSE(crypto_ops::check_ring_signature(h, I, ring.data(), n, sig.data()));
          sig[i] = e;
        }
        const crypto::signature e = sig[i];
        sig[i].r = plus_l(e.r);
        EXPECT_FALSE(crypto_ops::check_ring_signature(h, I, ring.data(), n, sig.data()));
        sig[i] = e;
      }
      if (n > 1) {
        std::swap(ring[0], ring[1]);
        std::swap(sig[0], sig[1]);
        EXPECT_FALSE(crypto_ops::check_ring_signature(h, I, ring.data(), n, sig.data()));
      }
    }
  }
}

TEST(ring_signature_death, invalid_input_stops_the_signer)
{
  keypair a, b;
  crypto::key_image I;
  crypto_ops::generate_key_image(a.pub, a.sec, I);
  const crypto::hash h = random_hash();
  crypto::signature sig[2];
  const crypto::public_key* ring[2] = {&a.pub, &kInvalidPoint};
  EXPECT_EXIT(crypto_ops::generate_ring_signature(h, I, ring, 2, a.sec, 0, sig), ::testing::ExitedWithCode(1),
              "invalid pubkey");
  const crypto::key_image bad = pod_from_hex<crypto::key_image>("02" + std::string(62, '0'));
  ring[1] = &b.pub;
  EXPECT_EXIT(crypto_ops::generate_ring_signature(h, bad, ring, 2, a.sec, 0, sig), ::testing::ExitedWithCode(1),
              "invalid key image");
  EXPECT_EXIT(crypto_ops::generate_ring_signature(h, I, ring, 2, a.sec, 2, sig), ::testing::ExitedWithCode(1),
              "invalid ring index");
  EXPECT_FALSE(crypto_ops::check_ring_signature(h, bad, ring, 2, sig));
}
