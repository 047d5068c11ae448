// Field, group and scalar arithmetic against libsodium, OpenSSL's SHA-512 and python
// integers (RFC 8032 reference arithmetic).
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto-ops.h"
#include "crypto/curve_backend.h"
#include "crypto/hash.h"
#include "oracle.h"

using namespace crypto_test;

namespace {

using bytes32 = std::array<unsigned char, 32>;

struct sodium_env : ::testing::Environment
{
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new sodium_env);

bytes32 random_scalar()
{
  bytes32 s;
  crypto_core_ed25519_scalar_random(s.data());
  return s;
}

bytes32 random_point()
{
  bytes32 p;
  crypto_core_ed25519_random(p.data());
  return p;
}

bytes32 enc(const ge_p3& p)
{
  bytes32 b;
  ge_p3_tobytes(b.data(), &p);
  return b;
}

bytes32 enc(const ge_p2& p)
{
  bytes32 b;
  ge_tobytes(b.data(), &p);
  return b;
}

ge_p3 dec(const bytes32& b)
{
  ge_p3 p;
  EXPECT_EQ(0, ge_frombytes_vartime(&p, b.data()));
  return p;
}

bytes32 sodium_mul(const bytes32& n, const bytes32& p)
{
  bytes32 q{};
  if (crypto_scalarmult_ed25519_noclamp(q.data(), n.data(), p.data()) != 0)
    q = bytes32{1};
  return q;
}

bytes32 sodium_base(const bytes32& n)
{
  bytes32 q{};
  if (crypto_scalarmult_ed25519_base_noclamp(q.data(), n.data()) != 0)
    q = bytes32{1};
  return q;
}

bytes32 sodium_add(const bytes32& a, const bytes32& b)
{
  bytes32 q;
  EXPECT_EQ(0, crypto_core_ed25519_add(q.data(), a.data(), b.data()));
  return q;
}

bytes32 from_hex32(const std::string& h)
{
  return pod_from_hex<bytes32>(h);
}

const int kRounds = 700;

} // namespace

TEST(ops_sodium, scalarmult_base_and_variable)
{
  for (int i = 0; i < kRounds; ++i) {
    const bytes32 a = random_scalar(), P = random_point();
    ge_p3 r3;
    ge_scalarmult_base(&r3, a.data());
    ASSERT_EQ(enc(r3), sodium_base(a));
    ge_p3 Pp = dec(P);
    ge_p2 r2;
    ge_scalarmult(&r2, a.data(), &Pp);
    ASSERT_EQ(enc(r2), sodium_mul(a, P));
    ge_scalarmult_p3(&r3, a.data(), &Pp);
    ASSERT_EQ(enc(r3), sodium_mul(a, P));
  }
}

TEST(ops_sodium, add_sub_and_validity)
{
  for (int i = 0; i < kRounds; ++i) {
    const bytes32 P = random_point(), Q = random_point();
    ASSERT_EQ(1, crypto_core_ed25519_is_valid_point(P.data()));
    ge_p3 Pp = dec(P), Qp = dec(Q);
    ASSERT_EQ(enc(Pp), P);
    ge_cached qc;
    ge_p1p1 r;
    ge_p2 r2;
    ge_p3_to_cached(&qc, &Qp);
    ge_add(&r, &Pp, &qc);
    ge_p1p1_to_p2(&r2, &r);
    ASSERT_EQ(enc(r2), sodium_add(P, Q));
    ge_sub(&r, &Pp, &qc);
    ge_p1p1_to_p2(&r2, &r);
    bytes32 diff;
    ASSERT_EQ(0, crypto_core_ed25519_sub(diff.data(), P.data(), Q.data()));
    ASSERT_EQ(enc(r2), diff);
    ge_p3_dbl(&r, &Pp);
    ge_p1p1_to_p2(&r2, &r);
    ASSERT_EQ(enc(r2), sodium_add(P, P));
  }
}

TEST(ops_sodium, madd_msub_with_base_table)
{
  // odd_base[j] = (2j + 1) G
  const ge_affine_precomp* odd_base = curve_backend_active()->odd_base;
  for (int j = 0; j < 8; ++j) {
    bytes32 k{};
    k[0] = static_cast<unsigned char>(2 * j + 1);
    const bytes32 P = random_point();
    ge_p3 Pp = dec(P);
    ge_p1p1 r;
    ge_p2 r2;
    ge_madd(&r, &Pp, &odd_base[j]);
    ge_p1p1_to_p2(&r2, &r);
    EXPECT_EQ(enc(r2), sodium_add(P, sodium_base(k)));
    ge_msub(&r, &Pp, &odd_base[j]);
    ge_p1p1_to_p2(&r2, &r);
    bytes32 diff;
    ASSERT_EQ(0, crypto_core_ed25519_sub(diff.data(), P.data(), sodium_base(k).data()));
    EXPECT_EQ(enc(r2), diff);
  }
}

TEST(ops_sodium, double_and_triple_multiplications)
{
  for (int i = 0; i < kRounds / 3; ++i) {
    const bytes32 a = random_scalar(), b = random_scalar(), c = random_scalar();
    const bytes32 A = random_point(), B = random_point(), C = random_point();
    ge_p3 Ap = dec(A), Bp = dec(B), Cp = dec(C);
    ge_dsm_table At, Bt, Ct;
    ge_dsm_precomp(At, &Ap);
    ge_dsm_precomp(Bt, &Bp);
    ge_dsm_precomp(Ct, &Cp);
    const bytes32 aA_bG = sodium_add(sodium_mul(a, A), sodium_base(b));
    const bytes32 aA_bB = sodium_add(sodium_mul(a, A), sodium_mul(b, B));
    ge_p2 r2;
    ge_p3 r3;
    ge_double_scalarmult_base_vartime(&r2, a.data(), &Ap, b.data());
    ASSERT_EQ(enc(r2), aA_bG);
    ge_double_scalarmult_base_vartime_p3(&r3, a.data(), &Ap, b.data());
    ASSERT_EQ(enc(r3), aA_bG);
    ge_double_scalarmult_precomp_vartime(&r2, a.data(), &Ap, b.data(), Bt);
    ASSERT_EQ(enc(r2), aA_bB);
    ge_double_scalarmult_precomp_vartime2(&r2, a.data(), At, b.data(), Bt);
    ASSERT_EQ(enc(r2), aA_bB);
    ge_double_scalarmult_precomp_vartime2_p3(&r3, a.data(), At, b.data(), Bt);
    ASSERT_EQ(enc(r3), aA_bB);
    ge_triple_scalarmult_base_vartime(&r2, a.data(), b.data(), Bt, c.data(), Ct);
    ASSERT_EQ(enc(r2), sodium_add(sodium_add(sodium_base(a), sodium_mul(b, B)), sodium_mul(c, C)));
    ge_triple_scalarmult_precomp_vartime(&r2, a.data(), At, b.data(), Bt, c.data(), Ct);
    ASSERT_EQ(enc(r2), sodium_add(aA_bB, sodium_mul(c, C)));
  }
}

TEST(ops_sodium, scalar_ring_operations)
{
  for (int i = 0; i < kRounds; ++i) {
    const bytes32 a = random_scalar(), b = random_scalar(), c = random_scalar();
    bytes32 ours, theirs, t;
    sc_add(ours.data(), a.data(), b.data());
    crypto_core_ed25519_scalar_add(theirs.data(), a.data(), b.data());
    ASSERT_EQ(ours, theirs);
    sc_sub(ours.data(), a.data(), b.data());
    crypto_core_ed25519_scalar_sub(theirs.data(), a.data(), b.data());
    ASSERT_EQ(ours, theirs);
    sc_mul(ours.data(), a.data(), b.data());
    crypto_core_ed25519_scalar_mul(theirs.data(), a.data(), b.data());
    ASSERT_EQ(ours, theirs);
    sc_muladd(ours.data(), a.data(), b.data(), c.data());
    crypto_core_ed25519_scalar_add(t.data(), theirs.data(), c.data());
    ASSERT_EQ(ours, t);
    sc_mulsub(ours.data(), a.data(), b.data(), c.data());
    crypto_core_ed25519_scalar_sub(t.data(), c.data(), theirs.data());
    ASSERT_EQ(ours, t);
    // a * a^-1 = 1
    bytes32 inv, one{1};
    ASSERT_EQ(0, crypto_core_ed25519_scalar_invert(inv.data(), a.data()));
    sc_mul(ours.data(), a.data(), inv.data());
    ASSERT_EQ(ours, one);
    // 64-byte and 32-byte reductions of arbitrary values
    unsigned char wide[64], w2[64];
    randombytes_buf(wide, sizeof(wide));
    std::memcpy(w2, wide, 64);
    sc_reduce(w2);
    crypto_core_ed25519_scalar_reduce(theirs.data(), wide);
    ASSERT_EQ(0, std::memcmp(w2, theirs.data(), 32));
    ASSERT_EQ(0, std::memcmp(w2 + 32, wide + 32, 32)) << "upper half must be left alone";
    std::memset(wide + 32, 0, 32);
    std::memcpy(w2, wide, 32);
    sc_reduce32(w2);
    crypto_core_ed25519_scalar_reduce(theirs.data(), wide);
    ASSERT_EQ(0, std::memcmp(w2, theirs.data(), 32));
    ASSERT_EQ(0, sc_check(w2));
  }
}

TEST(ops_python, scalar_operations_on_unreduced_inputs)
{
  // python integers, inputs drawn over the whole 256-bit range plus the edges
  const auto lines = run_python(R"(
import random
l = 2**252 + 27742317777372353535851937790883648493
rnd = random.Random(7)
edge = [0, 1, l - 1, l, l + 1, 2**255, 2**256 - 1, 15 * l, 2**253, 2**252]
def h(v): return (v % 2**256).to_bytes(32, 'little').hex()
vals = edge + [rnd.getrandbits(256) for _ in range(400)]
for i in range(len(vals)):
    a, b, c = vals[i], vals[(i * 7 + 3) % len(vals)], vals[(i * 13 + 5) % len(vals)]
    print(h(a), h(b), h(c), h(a % l), h((a + b) % l), h((a - b) % l), h(a * b % l), h((a * b + c) % l), h((c - a * b) % l), 0 if a < l else -1)
)");
  ASSERT_GT(lines.size(), 400u);
  for (const auto& line : lines) {
    std::istringstream ss(line);
    std::string f[9];
    int check;
    for (auto& x : f)
      ss >> x;
    ss >> check;
    const bytes32 a = from_hex32(f[0]), b = from_hex32(f[1]), c = from_hex32(f[2]);
    bytes32 r = a;
    sc_reduce32(r.data());
    EXPECT_EQ(hex_of(r), f[3]);
    sc_add(r.data(), a.data(), b.data());
    EXPECT_EQ(hex_of(r), f[4]);
    sc_sub(r.data(), a.data(), b.data());
    EXPECT_EQ(hex_of(r), f[5]);
    sc_mul(r.data(), a.data(), b.data());
    EXPECT_EQ(hex_of(r), f[6]);
    sc_muladd(r.data(), a.data(), b.data(), c.data());
    EXPECT_EQ(hex_of(r), f[7]);
    sc_mulsub(r.data(), a.data(), b.data(), c.data());
    EXPECT_EQ(hex_of(r), f[8]);
    EXPECT_EQ(sc_check(a.data()), check) << f[0];
    // outputs may alias inputs
    r = a;
    sc_add(r.data(), r.data(), r.data());
    bytes32 r2;
    sc_add(r2.data(), a.data(), a.data());
    EXPECT_EQ(r, r2);
  }
}

TEST(ops_table, scalar_edge_cases)
{
  const std::string L = "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
  const std::string Lm1 = "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
  const std::string Lp1 = "eed3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010";
  const std::string zero(64, '0');
  const std::string one = "01" + std::string(62, '0');
  const std::string p255 = std::string(62, '0') + "80";
  const std::string max(64, 'f');
  const std::string l15 = "e36a67728bce13298f30828c0ba41039010000000000000000000000000000f0";

  struct { std::string s; int check; } checks[] = {
    {Lm1, 0}, {L, -1}, {Lp1, -1}, {p255, -1}, {max, -1}, {zero, 0}, {one, 0}};
  for (const auto& c : checks)
    EXPECT_EQ(sc_check(from_hex32(c.s).data()), c.check) << c.s;

  auto reduce = [](const std::string& h) {
    bytes32 v = from_hex32(h);
    sc_reduce32(v.data());
    return hex_of(v);
  };
  EXPECT_EQ(reduce(L), zero);
  EXPECT_EQ(reduce(l15), zero);
  // (2^256 - 1) mod l, from python: hex(((2**256 - 1) % l).to_bytes(32, 'little'))
  const auto py = run_python(R"(
l = 2**252 + 27742317777372353535851937790883648493
print(((2**256 - 1) % l).to_bytes(32, 'little').hex())
print(((2**257 - 2) % l).to_bytes(32, 'little').hex())
)");
  EXPECT_EQ(reduce(max), py.at(0));

  bytes32 r;
  sc_add(r.data(), from_hex32(Lm1).data(), from_hex32(one).data());
  EXPECT_EQ(hex_of(r), zero);
  sc_add(r.data(), from_hex32(max).data(), from_hex32(max).data());
  EXPECT_EQ(hex_of(r), py.at(1));
  EXPECT_EQ(0, sc_check(r.data()));
  sc_sub(r.data(), from_hex32(zero).data(), from_hex32(one).data());
  EXPECT_EQ(hex_of(r), Lm1);
  for (const auto& a : {L, max, one, l15}) {
    sc_sub(r.data(), from_hex32(a).data(), from_hex32(a).data());
    EXPECT_EQ(hex_of(r), zero);
  }
  EXPECT_EQ(0, sc_isnonzero(from_hex32(zero).data()));
  EXPECT_EQ(1, sc_isnonzero(from_hex32(L).data()));
  EXPECT_EQ(1, sc_isnonzero(from_hex32(p255).data()));
  r = from_hex32(max);
  sc_0(r.data());
  EXPECT_EQ(hex_of(r), zero);
}

TEST(ops_rfc8032, public_keys_from_secret_scalars)
{
  // RFC 8032 section 7.1, tests 1 to 3 and the 1023-byte test.
  const std::pair<std::string, std::string> vectors[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"},
    {"f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
     "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e"}};
  for (const auto& v : vectors) {
    const bytes32 seed = from_hex32(v.first);
    unsigned char h[64];
    crypto_hash_sha512(h, seed.data(), seed.size());
    h[0] &= 248;
    h[31] &= 127;
    h[31] |= 64;
    ge_p3 A;
    ge_scalarmult_base(&A, h);
    EXPECT_EQ(hex_of(enc(A)), v.second);
    unsigned char pk[32], sk[64];
    crypto_sign_seed_keypair(pk, sk, seed.data());
    EXPECT_EQ(to_hex(pk, 32), v.second);
  }
}

TEST(ops_decode, edge_table)
{
  const std::string ff30(60, 'f');
  struct { std::string enc; bool ok; const char* what; } cases[] = {
    {"01" + std::string(62, '0'), true, "neutral point"},
    {std::string(64, '0'), true, "y = 0, order 4"},
    {std::string(62, '0') + "80", true, "y = 0 with the sign bit, order 4"},
    {"ec" + ff30 + "7f", true, "y = p - 1, order 2"},
    {"ec" + ff30 + "ff", false, "y = p - 1 with the sign bit: x = 0"},
    {"ed" + ff30 + "7f", false, "y = p"},
    {"ed" + ff30 + "ff", false, "y = p, sign bit"},
    {"ee" + ff30 + "7f", false, "y = p + 1"},
    {"ee" + ff30 + "ff", false, "y = p + 1, sign bit"},
    {"ff" + ff30 + "7f", false, "y = 2^255 - 1"},
    {"ff" + ff30 + "ff", false, "y = 2^255 - 1, sign bit"},
    {"01" + std::string(60, '0') + "80", false, "y = 1 with the sign bit: x = 0"},
    {"02" + std::string(62, '0'), false, "y = 2 is not on the curve"},
    {"5866666666666666666666666666666666666666666666666666666666666666", true, "base point"},
  };
  for (const auto& c : cases) {
    const bytes32 b = from_hex32(c.enc);
    ge_p3 p;
    const int r = ge_frombytes_vartime(&p, b.data());
    EXPECT_EQ(r, c.ok ? 0 : -1) << c.what;
    if (c.ok)
    {
      EXPECT_EQ(enc(p), b) << c.what;
    }
  }
}

TEST(ops_python, decoding_matches_model_on_random_and_small_order_encodings)
{
  // The model decodes strictly (y < p, no x = 0 with the sign bit); it also lists the
  // eight points of small order.
  const auto lines = run_python(R"(
import random
from ed25519_model import *
rnd = random.Random(11)
encs = [rnd.getrandbits(256).to_bytes(32, 'little') for _ in range(3000)]
# near-p values of y with either sign
for k in range(40):
    for s in (0, 1):
        encs.append((p - 20 + k | (s << 255)).to_bytes(32, 'little'))
for e in encs:
    P = decode(e)
    print(e.hex(), '-' if P is None else encode(P).hex())
print('end')
)");
  std::size_t n = 0;
  for (const auto& line : lines) {
    if (line == "end")
      break;
    std::istringstream ss(line);
    std::string e, expect;
    ss >> e >> expect;
    const bytes32 b = from_hex32(e);
    ge_p3 p;
    const int r = ge_frombytes_vartime(&p, b.data());
    if (expect == "-") {
      EXPECT_EQ(r, -1) << e;
    } else {
      ASSERT_EQ(r, 0) << e;
      EXPECT_EQ(hex_of(enc(p)), expect) << e;
    }
    ++n;
  }
  EXPECT_GT(n, 3000u);
}

TEST(ops_group, cofactor_and_neutral_point)
{
  // The eight points of small order, from python: all T with 8T = 0.
  const auto small = run_python(R"(
from ed25519_model import *
# order-8 points P have 2P = (+-sqrt(-1), 0), so x^2 = -y^2 and d y^4 + 2 y^2 - 1 = 0
pts = set()
def sqrt(v):
    r = pow(v, (p + 3) // 8, p)
    if (r * r - v) % p: r = r * sqrtm1 % p
    return r if (r * r - v) % p == 0 else None
s = sqrt((1 + d) % p)
for sign in (1, -1):
    y2 = ((-1 + sign * s) * inv(d)) % p
    y = sqrt(y2)
    if y is None: continue
    for yy in (y, p - y):
        for bit in (0, 1):
            P = decode((yy | (bit << 255)).to_bytes(32, 'little'))
            if P and mul(8, P) == IDENTITY and mul(4, P) != IDENTITY:
                pts.add(encode(P))
for e in sorted(pts): print(e.hex())
)");
  ASSERT_EQ(small.size(), 4u) << "four points of order 8";
  std::vector<std::string> all = small;
  all.push_back("01" + std::string(62, '0'));
  all.push_back(std::string(64, '0'));
  all.push_back(std::string(62, '0') + "80");
  all.push_back("ec" + std::string(60, 'f') + "7f");
  const bytes32 neutral = bytes32{1};
  for (const auto& h : all) {
    ge_p3 p = dec(from_hex32(h));
    ge_p2 p2;
    ge_p1p1 r;
    ge_p3_to_p2(&p2, &p);
    ge_mul8(&r, &p2);
    ge_p1p1_to_p2(&p2, &r);
    EXPECT_EQ(enc(p2), neutral) << h;
  }
  const bytes32 eight{8};
  for (int i = 0; i < 50; ++i) {
    const bytes32 P = random_point();
    ge_p3 p = dec(P);
    ge_p2 p2;
    ge_p1p1 r;
    ge_p3_to_p2(&p2, &p);
    ge_mul8(&r, &p2);
    ge_p1p1_to_p2(&p2, &r);
    EXPECT_EQ(enc(p2), sodium_mul(eight, P));
  }

  const bytes32 zero{};
  ge_p3 G = dec(from_hex32("5866666666666666666666666666666666666666666666666666666666666666"));
  ge_p2 r2;
  ge_p3 r3;
  ge_double_scalarmult_base_vartime(&r2, zero.data(), &G, zero.data());
  EXPECT_EQ(enc(r2), neutral);
  ge_double_scalarmult_base_vartime_p3(&r3, zero.data(), &G, zero.data());
  EXPECT_EQ(1, ge_p3_is_point_at_infinity_vartime(&r3));
  ge_dsm_table t;
  ge_dsm_precomp(t, &G);
  ge_double_scalarmult_precomp_vartime2_p3(&r3, zero.data(), t, zero.data(), t);
  EXPECT_EQ(1, ge_p3_is_point_at_infinity_vartime(&r3));

  EXPECT_EQ(1, ge_p3_is_point_at_infinity_vartime(&ge_p3_identity));
  ge_p3 scaled = ge_p3_identity;
  fe lambda;
  fe_frombytes(lambda, from_hex32("39300000a602000009000000010000000000000000000000000000000000004d").data());
  fe_mul(scaled.X, scaled.X, lambda);
  fe_mul(scaled.Y, scaled.Y, lambda);
  fe_mul(scaled.Z, scaled.Z, lambda);
  fe_mul(scaled.T, scaled.T, lambda);
  EXPECT_EQ(1, ge_p3_is_point_at_infinity_vartime(&scaled));
  ge_p3 order2 = dec(from_hex32("ec" + std::string(60, 'f') + "7f"));
  EXPECT_EQ(0, ge_p3_is_point_at_infinity_vartime(&order2));
  EXPECT_EQ(0, ge_p3_is_point_at_infinity_vartime(&G));
}

TEST(ops_group, second_generator_H)
{
  EXPECT_EQ(hex_of(enc(ge_p3_H)), "8b655970153799af2aeadc9ff1add0ea6c7251d54154cfa92c173a0dd39c1f94");
  // H = 8 * decode(Keccak-256(G)), recomputed with the group operations
  const bytes32 G = from_hex32("5866666666666666666666666666666666666666666666666666666666666666");
  crypto::hash h = crypto::cn_fast_hash(G.data(), G.size());
  ge_p3 p;
  ASSERT_EQ(0, ge_frombytes_vartime(&p, reinterpret_cast<const unsigned char*>(h.data)));
  ge_p2 p2;
  ge_p1p1 r;
  ge_p3_to_p2(&p2, &p);
  ge_mul8(&r, &p2);
  ge_p1p1_to_p2(&p2, &r);
  EXPECT_EQ(enc(p2), enc(ge_p3_H));
}

TEST(ops_field, canonical_bytes_and_inverse)
{
  // fe_tobytes reduces every representation; fe_invert gives the inverse.
  std::mt19937_64 rng(5);
  for (int i = 0; i < 2000; ++i) {
    unsigned char s[32];
    for (auto& c : s)
      c = static_cast<unsigned char>(rng());
    fe f, inv, prod;
    fe_frombytes(f, s);
    fe_invert(inv, f);
    fe_mul(prod, f, inv);
    unsigned char out[32];
    fe_tobytes(out, prod);
    bytes32 one{1};
    if (fe_isnonzero(f))
    {
      ASSERT_EQ(0, std::memcmp(out, one.data(), 32));
    }
    fe_tobytes(out, f);
    ASSERT_LT(out[31], 0x80);
  }
  // p itself, p + 1 and 2^255 - 1 as limbs reduce to 0, 1 and 18
  for (auto pr : {std::make_pair(std::string("ed") + std::string(60, 'f') + "7f", 0),
                  std::make_pair(std::string("ee") + std::string(60, 'f') + "7f", 1),
                  std::make_pair(std::string("ff") + std::string(60, 'f') + "7f", 18)}) {
    fe f;
    fe_frombytes(f, from_hex32(pr.first).data());
    unsigned char out[32];
    fe_tobytes(out, f);
    bytes32 expect{static_cast<unsigned char>(pr.second)};
    EXPECT_EQ(0, std::memcmp(out, expect.data(), 32)) << pr.first;
  }
}
