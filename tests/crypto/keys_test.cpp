#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <functional>

#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "oracle.h"

using namespace crypto_test;
using crypto::crypto_ops;

namespace {

crypto::secret_key random_secret()
{
  crypto::secret_key s;
  crypto::random32_unbiased(reinterpret_cast<unsigned char*>(&s));
  return s;
}

crypto::public_key public_of(const crypto::secret_key& s)
{
  crypto::public_key p;
  EXPECT_TRUE(crypto_ops::secret_key_to_public_key(s, p));
  return p;
}

crypto::public_key sodium_base(const crypto::ec_scalar& s)
{
  crypto::public_key p{};
  unsigned char one[32] = {1};
  if (crypto_scalarmult_ed25519_base_noclamp(reinterpret_cast<unsigned char*>(&p),
                                              reinterpret_cast<const unsigned char*>(&s)) != 0)
    std::memcpy(&p, one, 32);
  return p;
}

const std::string kNeutral = "01" + std::string(62, '0');

} // namespace

TEST(keys, generate_keys_random_and_recovered)
{
  for (int i = 0; i < 20; ++i) {
    crypto::public_key pub;
    crypto::secret_key sec;
    const crypto::secret_key raw = crypto_ops::generate_keys(pub, sec);
    EXPECT_EQ(0, sc_check(reinterpret_cast<const unsigned char*>(&sec)));
    EXPECT_TRUE(sc_isnonzero(reinterpret_cast<const unsigned char*>(&sec)));
    EXPECT_EQ(hex_of(raw), hex_of(sec));
    EXPECT_EQ(pub, sodium_base(sec));
  }
  // recovery key l + 5: secret 5, public 5 G, the unreduced key comes back
  const auto l_plus_5 =
    pod_from_hex<crypto::ec_scalar>("f2d3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  crypto::secret_key rec;
  static_cast<crypto::ec_scalar&>(rec) = l_plus_5;
  crypto::public_key pub;
  crypto::secret_key sec;
  const crypto::secret_key back = crypto_ops::generate_keys(pub, sec, rec, true);
  EXPECT_EQ(hex_of(back), hex_of(l_plus_5));
  EXPECT_EQ(hex_of(sec), "05" + std::string(62, '0'));
  crypto::ec_scalar five{};
  five.data[0] = 5;
  EXPECT_EQ(pub, sodium_base(five));
}

TEST(keys, secret_key_to_public_key_refuses_unreduced)
{
  crypto::secret_key s;
  static_cast<crypto::ec_scalar&>(s) =
    pod_from_hex<crypto::ec_scalar>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  crypto::public_key p = crypto::null_pkey;
  p.data[0] = 42;
  const crypto::public_key before = p;
  EXPECT_FALSE(crypto_ops::secret_key_to_public_key(s, p));
  EXPECT_EQ(p, before);
  EXPECT_TRUE(crypto_ops::secret_key_to_public_key(crypto::null_skey, p));
  EXPECT_EQ(hex_of(p), kNeutral);
}

TEST(keys, check_key_and_small_order_derivation)
{
  const auto neutral = pod_from_hex<crypto::public_key>(kNeutral);
  // a point of order 8 (from the python model in ops_test)
  const auto lines = run_python(R"(
from ed25519_model import *
s = sqrt_mod((1 + d) % p)
for sign in (1, -1):
    y = sqrt_mod(((-1 + sign * s) * inv(d)) % p)
    if y is not None:
        P = decode(y.to_bytes(32, 'little'))
        if P and mul(4, P) != IDENTITY:
            print(encode(P).hex()); break
)");
  ASSERT_EQ(lines.size(), 1u);
  const auto order8 = pod_from_hex<crypto::public_key>(lines[0]);
  const auto bad = pod_from_hex<crypto::public_key>("02" + std::string(62, '0'));
  EXPECT_TRUE(crypto_ops::check_key(neutral));
  EXPECT_TRUE(crypto_ops::check_key(order8));
  EXPECT_FALSE(crypto_ops::check_key(bad));
  const crypto::secret_key a = random_secret();
  crypto::key_derivation d;
  EXPECT_TRUE(crypto_ops::generate_key_derivation(order8, a, d));
  EXPECT_EQ(hex_of(d), kNeutral);
  EXPECT_TRUE(crypto_ops::generate_key_derivation(neutral, a, d));
  EXPECT_EQ(hex_of(d), kNeutral);
  const crypto::key_derivation untouched = d;
  EXPECT_FALSE(crypto_ops::generate_key_derivation(bad, a, d));
  EXPECT_EQ(d, untouched);
  crypto::public_key out;
  EXPECT_FALSE(crypto_ops::derive_public_key(d, 0, bad, out));
  EXPECT_FALSE(crypto_ops::derive_subaddress_public_key(bad, d, 0, out));
}

TEST(keys, varint_layout_of_the_derivation_scalar)
{
  crypto::key_derivation d;
  crypto::generate_random_bytes_thread_safe(sizeof(d), reinterpret_cast<uint8_t*>(&d));
  struct { std::uint64_t index; std::string varint; } cases[] = {
    {0, "00"}, {127, "7f"}, {128, "8001"}, {300, "ac02"}, {16383, "ff7f"}, {16384, "808001"},
    {~std::uint64_t(0), "ffffffffffffffffff01"}};
  for (const auto& c : cases) {
    std::vector<unsigned char> buf(reinterpret_cast<unsigned char*>(&d), reinterpret_cast<unsigned char*>(&d) + 32);
    const auto v = from_hex(c.varint);
    buf.insert(buf.end(), v.begin(), v.end());
    crypto::ec_scalar expect, got;
    crypto::hash_to_scalar(buf.data(), buf.size(), expect);
    crypto_ops::derivation_to_scalar(d, c.index, got);
    EXPECT_EQ(got, expect) << c.index;
  }
}

TEST(keys, view_tag_hashes_the_salted_buffer)
{
  crypto::key_derivation d;
  crypto::generate_random_bytes_thread_safe(sizeof(d), reinterpret_cast<uint8_t*>(&d));
  const auto lines = run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import varint
d = bytes.fromhex(sys.stdin.readline().strip())
for i in (0, 1, 127, 128, 300, 2**64 - 1):
    buf = b'view_tag' + d + varint(i)
    print(len(buf), keccak.new(digest_bits=256, data=buf).hexdigest()[:2])
)", hex_of(d) + "\n");
  const std::uint64_t idx[] = {0, 1, 127, 128, 300, ~std::uint64_t(0)};
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].substr(0, 2), "41");
  for (int i = 0; i < 6; ++i) {
    crypto::view_tag vt;
    crypto_ops::derive_view_tag(d, idx[i], vt);
    EXPECT_EQ(hex_of(vt), lines[i].substr(lines[i].size() - 2)) << idx[i];
  }
}

TEST(keys, output_keys_match_the_python_model)
{
  // D = 8 a R, s = Hs(D || varint(i)), P = s G + B, subaddress key = P - s G
  const crypto::secret_key a = random_secret(), b = random_secret(), r = random_secret();
  const crypto::public_key R = public_of(r), B = public_of(b);
  const auto lines = run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import *
a, R, B = [bytes.fromhex(x) for x in sys.stdin.readline().split()]
D = encode(mul(8 * int.from_bytes(a, 'little'), decode(R)))
print(D.hex())
for i in (0, 127, 128, 300):
    s = int.from_bytes(keccak.new(digest_bits=256, data=D + varint(i)).digest(), 'little') % l
    print(encode(add(mul(s, G), decode(B))).hex(), s.to_bytes(32, 'little').hex())
)", hex_of(a) + " " + hex_of(R) + " " + hex_of(B) + "\n");
  ASSERT_EQ(lines.size(), 5u);
  crypto::key_derivation D;
  ASSERT_TRUE(crypto_ops::generate_key_derivation(R, a, D));
  EXPECT_EQ(hex_of(D), lines[0]);
  // the recipient's view of the same derivation: 8 r A with A = a G
  crypto::key_derivation D2;
  ASSERT_TRUE(crypto_ops::generate_key_derivation(public_of(a), r, D2));
  EXPECT_EQ(D, D2);
  const std::size_t idx[] = {0, 127, 128, 300};
  for (int k = 0; k < 4; ++k) {
    crypto::public_key P, back;
    ASSERT_TRUE(crypto_ops::derive_public_key(D, idx[k], B, P));
    EXPECT_EQ(hex_of(P), lines[k + 1].substr(0, 64)) << idx[k];
    crypto::ec_scalar s;
    crypto_ops::derivation_to_scalar(D, idx[k], s);
    EXPECT_EQ(hex_of(s), lines[k + 1].substr(65));
    ASSERT_TRUE(crypto_ops::derive_subaddress_public_key(P, D, idx[k], back));
    EXPECT_EQ(back, B);
    crypto::secret_key x;
    crypto_ops::derive_secret_key(D, idx[k], b, x);
    EXPECT_EQ(public_of(x), P);
  }
}

TEST(keys, key_image_matches_the_python_model)
{
  const crypto::secret_key x = random_secret();
  const crypto::public_key P = public_of(x);
  const auto lines = run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import *
x, P = [bytes.fromhex(v) for v in sys.stdin.readline().split()]
Q, _ = hash_map(keccak.new(digest_bits=256, data=P).digest())
print(encode(mul(8 * int.from_bytes(x, 'little'), Q)).hex())
)", hex_of(x) + " " + hex_of(P) + "\n");
  ASSERT_EQ(lines.size(), 1u);
  crypto::key_image I;
  crypto_ops::generate_key_image(P, x, I);
  EXPECT_EQ(hex_of(I), lines[0]);
}

TEST(keys, log_form_is_hex_in_angle_brackets)
{
  const auto k = pod_from_hex<crypto::public_key>("5866666666666666666666666666666666666666666666666666666666666666");
  std::ostringstream o;
  o << k << crypto::null_hash8;
  EXPECT_EQ(o.str(), "<5866666666666666666666666666666666666666666666666666666666666666><0000000000000000>");
}

// Every key operation that refuses a point leaves its output as the caller set it.
TEST(keys, refusals_leave_the_output_as_it_was)
{
  const char* const bad_points[] = {
    "0200000000000000000000000000000000000000000000000000000000000000",  // no point has this y
    "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",  // y above the field prime
  };
  const crypto::secret_key a = random_secret();
  crypto::key_derivation d;
  ASSERT_TRUE(crypto_ops::generate_key_derivation(public_of(random_secret()), a, d));
  crypto::public_key sentinel = crypto::null_pkey;
  std::memset(&sentinel, 0x5a, sizeof(sentinel));
  crypto::key_derivation sentinel_d;
  std::memcpy(&sentinel_d, &sentinel, sizeof(sentinel_d));

  for (const char* hex : bad_points) {
    const auto bad = pod_from_hex<crypto::public_key>(hex);
    ASSERT_FALSE(crypto_ops::check_key(bad)) << hex;
    struct row
    {
      const char* op;
      std::function<bool(crypto::public_key&)> call;
    };
    const row rows[] = {
      {"generate_key_derivation", [&](crypto::public_key& out) {
         crypto::key_derivation dd = sentinel_d;
         const bool ok = crypto_ops::generate_key_derivation(bad, a, dd);
         std::memcpy(&out, &dd, sizeof(out));
         return ok;
       }},
      {"derive_public_key", [&](crypto::public_key& out) { return crypto_ops::derive_public_key(d, 7, bad, out); }},
      {"derive_subaddress_public_key",
       [&](crypto::public_key& out) { return crypto_ops::derive_subaddress_public_key(bad, d, 7, out); }},
    };
    for (const row& r : rows) {
      crypto::public_key out = sentinel;
      EXPECT_FALSE(r.call(out)) << r.op << " on " << hex;
      EXPECT_EQ(out, sentinel) << r.op << " wrote its output on " << hex;
    }
  }
  // An unreduced secret: l itself.
  crypto::secret_key l;
  static_cast<crypto::ec_scalar&>(l) =
    pod_from_hex<crypto::ec_scalar>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  crypto::public_key out = sentinel;
  EXPECT_FALSE(crypto_ops::secret_key_to_public_key(l, out));
  EXPECT_EQ(out, sentinel);
}
