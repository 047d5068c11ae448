// Key arithmetic against libsodium on random inputs, the decoding failure, the subgroup
// check, and the hashed byte layouts against Cryptodome.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../crypto/torsion_points.h"
#include "log_capture.h"
#include "rct_oracle.h"
#include "ringct/rctOps.h"
#include "test_paths.h"

using rct_test::hex;
using rct_test::key_from_hex;
using rct_test::random_point;
using rct_test::random_scalar;

namespace {

const int ROUNDS = 24;

rct::key sodium_base(const rct::key& a)
{
  rct::key r;
  if (crypto_scalarmult_ed25519_base_noclamp(r.bytes, a.bytes) != 0)
    return rct::I;
  return r;
}

rct::key sodium_mul(const rct::key& a, const rct::key& P)
{
  rct::key r;
  if (crypto_scalarmult_ed25519_noclamp(r.bytes, a.bytes, P.bytes) != 0)
    return rct::I;
  return r;
}

rct::key sodium_add(const rct::key& A, const rct::key& B)
{
  rct::key r;
  EXPECT_EQ(0, crypto_core_ed25519_add(r.bytes, A.bytes, B.bytes));
  return r;
}

rct::key sodium_sub(const rct::key& A, const rct::key& B)
{
  rct::key r;
  EXPECT_EQ(0, crypto_core_ed25519_sub(r.bytes, A.bytes, B.bytes));
  return r;
}

// y = 2 has no x on the curve.
rct::key not_a_point()
{
  rct::key k{};
  k.bytes[0] = 2;
  return k;
}

std::string failure_text(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "";
}

class ringct_ops : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(ringct_ops, multiplications_match_libsodium)
{
  for (int i = 0; i < ROUNDS; ++i)
  {
    const rct::key a = random_scalar(), b = random_scalar(), c = random_scalar();
    const rct::key P = random_point();
    EXPECT_EQ(hex(sodium_base(a)), hex(rct::scalarmultBase(a)));
    EXPECT_EQ(hex(sodium_mul(a, P)), hex(rct::scalarmultKey(P, a)));
    rct::key eight{};
    eight.bytes[0] = 8;
    EXPECT_EQ(hex(sodium_mul(eight, P)), hex(rct::scalarmult8(P)));
    ge_p3 p3;
    rct::scalarmult8(p3, P);
    rct::key enc;
    ge_p3_tobytes(enc.bytes, &p3);
    EXPECT_EQ(hex(sodium_mul(eight, P)), hex(enc));
    EXPECT_EQ(hex(sodium_mul(a, rct::H)), hex(rct::scalarmultH(a)));

    // the multi-scalar forms, with their tables
    const rct::key A = random_point(), B = random_point(), C = random_point();
    rct::key r;
    rct::addKeys2(r, a, b, B);
    EXPECT_EQ(hex(sodium_add(sodium_base(a), sodium_mul(b, B))), hex(r));
    rct::addKeys1(r, a, B);
    EXPECT_EQ(hex(sodium_add(sodium_base(a), B)), hex(r));
    ge_dsm_table At, Bt, Ct;
    rct::precomp(At, A);
    rct::precomp(Bt, B);
    rct::precomp(Ct, C);
    const rct::key aAbB = sodium_add(sodium_mul(a, A), sodium_mul(b, B));
    rct::addKeys3(r, a, A, b, Bt);
    EXPECT_EQ(hex(aAbB), hex(r));
    rct::addKeys3(r, a, At, b, Bt);
    EXPECT_EQ(hex(aAbB), hex(r));
    rct::addKeys_aGbBcC(r, a, b, Bt, c, Ct);
    EXPECT_EQ(hex(sodium_add(sodium_add(sodium_base(a), sodium_mul(b, B)), sodium_mul(c, C))), hex(r));
    rct::addKeys_aAbBcC(r, a, At, b, Bt, c, Ct);
    EXPECT_EQ(hex(sodium_add(aAbB, sodium_mul(c, C))), hex(r));
  }
}

TEST_F(ringct_ops, additions_match_libsodium)
{
  for (int i = 0; i < ROUNDS; ++i)
  {
    const rct::key A = random_point(), B = random_point(), C = random_point();
    EXPECT_EQ(hex(sodium_add(A, B)), hex(rct::addKeys(A, B)));
    rct::key r;
    rct::subKeys(r, A, B);
    EXPECT_EQ(hex(sodium_sub(A, B)), hex(r));
    const rct::key sum = sodium_add(sodium_add(A, B), C);
    EXPECT_EQ(hex(sum), hex(rct::addKeys(rct::keyV{A, B, C})));
    rct::sumKeys(r, rct::keyV{A, B, C});
    EXPECT_EQ(hex(sum), hex(r));
  }
}

TEST_F(ringct_ops, additions_edge_cases)
{
  // empty sums are the identity; one canonical point sums to itself
  EXPECT_EQ(hex(rct::I), hex(rct::addKeys(rct::keyV{})));
  rct::key r = random_point();
  rct::sumKeys(r, rct::keyV{});
  EXPECT_EQ(hex(rct::I), hex(r));
  const rct::key P = random_point();
  EXPECT_EQ(hex(P), hex(rct::addKeys(rct::keyV{P})));
  rct::sumKeys(r, rct::keyV{P});
  EXPECT_EQ(hex(P), hex(r));

  // out-parameter the same object as an input
  const rct::key y = random_point();
  rct::key x = random_point();
  const rct::key x0 = x;
  rct::addKeys(x, x, y);
  EXPECT_EQ(hex(sodium_add(x0, y)), hex(x));
  x = x0;
  rct::subKeys(x, x, y);
  EXPECT_EQ(hex(sodium_sub(x0, y)), hex(x));
  rct::key z = random_scalar();
  const rct::key z0 = z;
  rct::scalarmultBase(z, z);
  EXPECT_EQ(hex(sodium_base(z0)), hex(z));
}

TEST_F(ringct_ops, base_multiplication_reduces_its_scalar)
{
  const rct::key l = rct::curveOrder();
  EXPECT_EQ(hex(rct::I), hex(rct::scalarmultBase(l)));
  for (int i = 0; i < ROUNDS; ++i)
  {
    const rct::key a = random_scalar();
    // a + l and a + 15·l stay below 2^256: the same point as a
    rct::key unreduced = a;
    unsigned carry = 0;
    for (int j = 0; j < 32; ++j)
    {
      const unsigned s = unreduced.bytes[j] + l.bytes[j] + carry;
      unreduced.bytes[j] = static_cast<unsigned char>(s);
      carry = s >> 8;
    }
    ASSERT_EQ(0u, carry);
    EXPECT_EQ(hex(rct::scalarmultBase(a)), hex(rct::scalarmultBase(unreduced)));
    rct::key all_ones;
    std::memset(all_ones.bytes, 0xff, 32);
    rct::key reduced;
    sc_reduce32copy(reduced.bytes, all_ones.bytes);
    EXPECT_EQ(hex(rct::scalarmultBase(reduced)), hex(rct::scalarmultBase(all_ones)));
  }
  // the copy leaves its input alone and may work in place
  rct::key in;
  std::memset(in.bytes, 0xff, 32);
  const rct::key before = in;
  rct::key out;
  sc_reduce32copy(out.bytes, in.bytes);
  EXPECT_EQ(hex(before), hex(in));
  EXPECT_EQ(0, sc_check(out.bytes));
  sc_reduce32copy(in.bytes, in.bytes);
  EXPECT_EQ(hex(out), hex(in));
}

TEST_F(ringct_ops, non_point_throws_with_its_check_line_and_writes_nothing)
{
  const rct::key bad = not_a_point();
  const rct::key good = random_point();
  const rct::key s = random_scalar();
  log_capture cap("ringct:WARNING");

  struct row
  {
    const char* what;
    std::function<void(rct::key&)> run;
  };
  ge_dsm_table t;
  const std::vector<row> rows = {
    {"scalarmultKey", [&](rct::key& out) { rct::scalarmultKey(out, bad, s); }},
    {"scalarmult8", [&](rct::key& out) { out = rct::scalarmult8(bad); }},
    {"scalarmult8 p3", [&](rct::key&) { ge_p3 p; rct::scalarmult8(p, bad); }},
    {"addKeys A", [&](rct::key& out) { rct::addKeys(out, bad, good); }},
    {"addKeys B", [&](rct::key& out) { rct::addKeys(out, good, bad); }},
    {"addKeys vector first", [&](rct::key& out) { out = rct::addKeys(rct::keyV{bad, good}); }},
    {"addKeys vector later", [&](rct::key& out) { out = rct::addKeys(rct::keyV{good, bad}); }},
    {"sumKeys", [&](rct::key& out) { rct::sumKeys(out, rct::keyV{good, bad}); }},
    {"addKeys1", [&](rct::key& out) { rct::addKeys1(out, s, bad); }},
    {"addKeys2", [&](rct::key& out) { rct::addKeys2(out, s, s, bad); }},
    {"subKeys A", [&](rct::key& out) { rct::subKeys(out, bad, good); }},
    {"subKeys B", [&](rct::key& out) { rct::subKeys(out, good, bad); }},
    {"precomp", [&](rct::key&) { rct::precomp(t, bad); }},
    {"addKeys3", [&](rct::key& out) { rct::precomp(t, good); rct::addKeys3(out, s, bad, s, t); }},
    {"ctskpkGen", [&](rct::key& out) { out = rct::ctskpkGen(bad).second.mask; }},
  };
  std::map<std::string, std::string> by_name;
  std::vector<std::string> source_lines;
  {
    std::ifstream src(test_paths::source("/src/ringct/rctOps.cpp"));
    for (std::string l; std::getline(src, l);)
      source_lines.push_back(l);
  }
  for (const row& r : rows)
  {
    rct::key out = good;
    const std::size_t warnings = cap.count("ringct|WARNING|ge_frombytes_vartime failed at ");
    const std::string text = failure_text([&] { r.run(out); });
    EXPECT_EQ(0u, text.rfind("ge_frombytes_vartime failed at ", 0)) << r.what << ": " << text;
    const std::string line = text.substr(std::string("ge_frombytes_vartime failed at ").size());
    EXPECT_FALSE(line.empty()) << r.what;
    EXPECT_EQ(std::string::npos, line.find_first_not_of("0123456789")) << r.what;
    // the number is the line of a decoding check in the source
    const std::size_t n = line.empty() ? 0 : std::stoul(line);
    ASSERT_LT(n - 1, source_lines.size()) << r.what;
    EXPECT_NE(std::string::npos, source_lines[n - 1].find("RCT_CHECK_POINT(ge_frombytes_vartime(")) << r.what;
    EXPECT_EQ(hex(good), hex(out)) << r.what << " wrote its out-parameter";
    EXPECT_EQ(warnings + 1, cap.count("ringct|WARNING|ge_frombytes_vartime failed at ")) << r.what;
    EXPECT_GE(cap.count("ringct|WARNING|" + text), 1u) << r.what;
    by_name[r.what] = text;
  }
  // A and B are checked at different sites, B first
  EXPECT_NE(by_name["addKeys A"], by_name["addKeys B"]);
  EXPECT_EQ(by_name["addKeys B"], failure_text([&] { rct::key o; rct::addKeys(o, bad, bad); }));
  EXPECT_NE(by_name["subKeys A"], by_name["subKeys B"]);
  EXPECT_EQ(by_name["subKeys B"], failure_text([&] { rct::key o; rct::subKeys(o, bad, bad); }));
}

TEST_F(ringct_ops, subgroup_check)
{
  EXPECT_TRUE(rct::isInMainSubgroup(rct::I));
  EXPECT_TRUE(rct::isInMainSubgroup(rct::G));
  EXPECT_TRUE(rct::isInMainSubgroup(rct::H));
  EXPECT_FALSE(rct::isInMainSubgroup(not_a_point()));
  rct::key y_is_p{}; // y = p: not canonical
  std::memset(y_is_p.bytes, 0xff, 32);
  y_is_p.bytes[0] = 0xed;
  y_is_p.bytes[31] = 0x7f;
  EXPECT_FALSE(rct::isInMainSubgroup(y_is_p));
  for (int k = 1; k < 8; ++k)
  {
    const rct::key T = key_from_hex(crypto_test::TORSION[k]);
    EXPECT_FALSE(rct::isInMainSubgroup(T)) << k;
    const rct::key P = random_point();
    EXPECT_FALSE(rct::isInMainSubgroup(rct::addKeys(P, T))) << k;
    // the cofactor clears every torsion part
    EXPECT_EQ(hex(rct::I), hex(rct::scalarmult8(T))) << k;
  }
  for (int i = 0; i < 8; ++i)
  {
    const rct::key P = random_point();
    ge_p3 p3;
    EXPECT_TRUE(rct::toPointCheckOrder(&p3, P.bytes));
    rct::key enc;
    ge_p3_tobytes(enc.bytes, &p3);
    EXPECT_EQ(hex(P), hex(enc));
    // l·P is the identity exactly in the subgroup
    EXPECT_EQ(hex(rct::identity()), hex(rct::scalarmultKey(P, rct::curveOrder())));
  }
}

// libsodium's validity check is the subgroup check, except that it also refuses the
// identity (small order there) and non-canonical encodings.
TEST_F(ringct_ops, subgroup_check_matches_libsodium)
{
  int points = 0;
  for (int i = 0; i < 400; ++i)
  {
    rct::key k = rct_test::random_bytes();
    if (i % 4 == 1)
      k = rct::addKeys(random_point(), key_from_hex(crypto_test::TORSION[1 + i % 7]));
    else if (i % 4 == 2)
      k = random_point();
    ge_p3 p;
    if (ge_frombytes_vartime(&p, k.bytes) != 0)
    {
      EXPECT_FALSE(rct::isInMainSubgroup(k));
      continue;
    }
    ++points;
    EXPECT_EQ(crypto_core_ed25519_is_valid_point(k.bytes) == 1, rct::isInMainSubgroup(k)) << hex(k);
    // with l as the scalar, the identity comes out exactly for the subgroup
    EXPECT_EQ(rct::isInMainSubgroup(k), rct::scalarmultKey(k, rct::curveOrder()) == rct::I) << hex(k);
  }
  EXPECT_GT(points, 200);
}

TEST_F(ringct_ops, random_keys)
{
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i)
  {
    const rct::key k = rct::skGen();
    EXPECT_EQ(0, sc_check(k.bytes));
    EXPECT_NE(0, sc_isnonzero(k.bytes));
    seen.insert(hex(k));
  }
  EXPECT_EQ(200u, seen.size());
  const auto kp = rct::skpkGen();
  EXPECT_EQ(hex(sodium_base(kp.first)), hex(kp.second));
  rct::key sk, pk;
  rct::skpkGen(sk, pk);
  EXPECT_EQ(hex(sodium_base(sk)), hex(pk));
  EXPECT_TRUE(rct::isInMainSubgroup(rct::pkGen()));

  const rct::keyV v = rct::skvGen(5);
  ASSERT_EQ(5u, v.size());
  EXPECT_NE(hex(v[0]), hex(v[1]));
  ASSERT_EQ(1u, rct::skvGen(1).size());
  EXPECT_NE(0, sc_isnonzero(rct::skvGen(1)[0].bytes));
  log_capture cap("ringct:ERROR");
  EXPECT_EQ("0 keys requested", failure_text([] { rct::skvGen(0); }));
  EXPECT_EQ(1u, cap.count("ringct|ERROR|0 keys requested"));
}

TEST_F(ringct_ops, equality_matrix_and_constants)
{
  rct::key a = random_scalar();
  rct::key b = a;
  EXPECT_TRUE(rct::equalKeys(a, b));
  b.bytes[31] ^= 1;
  EXPECT_FALSE(rct::equalKeys(a, b));
  b = a;
  b.bytes[0] ^= 0x80;
  EXPECT_FALSE(rct::equalKeys(a, b));

  const rct::keyM m = rct::keyMInit(3, 2);
  ASSERT_EQ(2u, m.size());
  for (const auto& col : m)
  {
    ASSERT_EQ(3u, col.size());
    for (const auto& k : col)
      EXPECT_EQ(hex(rct::Z), hex(k));
  }
  const rct::keyM e = rct::keyMInit(0, 2);
  ASSERT_EQ(2u, e.size());
  EXPECT_TRUE(e[0].empty() && e[1].empty());

  EXPECT_EQ("0100000000000000000000000000000000000000000000000000000000000000", hex(rct::identity()));
  EXPECT_EQ("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010", hex(rct::curveOrder()));
  EXPECT_EQ("5866666666666666666666666666666666666666666666666666666666666666", hex(rct::G));
  EXPECT_EQ("8b655970153799af2aeadc9ff1add0ea6c7251d54154cfa92c173a0dd39c1f94", hex(rct::H));
  EXPECT_EQ(hex(sodium_base(rct::I)), hex(rct::G));
  // 8·(1/8) = 1 modulo l
  rct::key one;
  crypto_core_ed25519_scalar_mul(one.bytes, rct::EIGHT.bytes, rct::INV_EIGHT.bytes);
  EXPECT_EQ(hex(rct::I), hex(one));
}

TEST_F(ringct_ops, conversions_keep_the_bytes)
{
  const rct::key k = random_point();
  const crypto::public_key pk = rct::rct2pk(k);
  EXPECT_EQ(0, std::memcmp(&pk, k.bytes, 32));
  EXPECT_EQ(hex(k), hex(rct::pk2rct(pk)));
  const crypto::secret_key sk = rct::rct2sk(k);
  EXPECT_EQ(hex(k), hex(rct::to_key(sk)));
  const crypto::key_image ki = rct::to_key_image(k);
  EXPECT_EQ(hex(k), hex(rct::to_key(ki)));
}

// The hashed layouts, recomputed with Cryptodome from the raw bytes.
TEST_F(ringct_ops, hashes_match_cryptodome)
{
  rct::keyV keys;
  for (int i = 0; i < 3; ++i)
    keys.push_back(rct_test::random_bytes());
  rct::ctkeyV ct;
  for (int i = 0; i < 2; ++i)
    ct.push_back({rct_test::random_bytes(), rct_test::random_bytes()});
  unsigned char block128[128];
  randombytes_buf(block128, sizeof(block128));
  rct::key64 block64;
  for (auto& k : block64)
    k = rct_test::random_bytes();
  const rct::key one = rct_test::random_bytes();

  struct row
  {
    std::string data_hex;
    rct::key fast, scalar;
  };
  std::vector<row> rows;
  rows.push_back({"", rct::cn_fast_hash(rct::keyV{}), rct::hash_to_scalar(rct::keyV{})});
  rows.push_back({"", rct::cn_fast_hash(rct::ctkeyV{}), rct::hash_to_scalar(rct::ctkeyV{})});
  rows.push_back({hex(keys.data(), 96), rct::cn_fast_hash(keys), rct::hash_to_scalar(keys)});
  {
    std::string h;
    for (const auto& c : ct)
      h += hex(c.dest) + hex(c.mask);
    rows.push_back({h, rct::cn_fast_hash(ct), rct::hash_to_scalar(ct)});
  }
  rows.push_back({hex(block128, 128), rct::cn_fast_hash128(block128), rct::hash_to_scalar128(block128)});
  rows.push_back({hex(block64, sizeof(block64)), rct::cn_fast_hash(block64), rct::hash_to_scalar(block64)});
  rows.push_back({hex(one), rct::cn_fast_hash(one), rct::hash_to_scalar(one)});
  {
    rct::key f, s;
    rct::cn_fast_hash(f, block128, 77);
    rct::hash_to_scalar(s, block128, 77);
    rows.push_back({hex(block128, 77), f, s});
  }

  std::string script = "from rct_model import keccak256, hs\nfor h in [\n";
  for (const row& r : rows)
    script += "  '" + r.data_hex + "',\n";
  script += "]:\n  d = bytes.fromhex(h)\n  print(keccak256(d).hex(), hs(d).hex())\n";
  const auto lines = rct_test::run_model(script);
  ASSERT_EQ(rows.size(), lines.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
  {
    EXPECT_EQ(lines[i], hex(rows[i].fast) + " " + hex(rows[i].scalar)) << i;
    EXPECT_EQ(0, sc_check(rows[i].scalar.bytes));
  }
  // the empty vector hashes zero bytes
  EXPECT_EQ("c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470", hex(rct::cn_fast_hash(rct::keyV{})));
}

TEST_F(ringct_ops, hash_to_point_matches_model)
{
  std::vector<rct::key> in;
  for (int i = 0; i < 6; ++i)
    in.push_back(rct_test::random_bytes());
  std::string script = "from rct_model import hash_to_point\nfrom ed25519_model import encode\nfor h in [\n";
  for (const auto& k : in)
    script += "  '" + hex(k) + "',\n";
  script += "]:\n  print(encode(hash_to_point(bytes.fromhex(h))).hex())\n";
  const auto lines = rct_test::run_model(script);
  ASSERT_EQ(in.size(), lines.size());
  for (std::size_t i = 0; i < in.size(); ++i)
  {
    ge_p3 p3;
    rct::hash_to_p3(p3, in[i]);
    rct::key enc;
    ge_p3_tobytes(enc.bytes, &p3);
    EXPECT_EQ(lines[i], hex(enc));
    EXPECT_TRUE(rct::isInMainSubgroup(enc));
  }
}

} // namespace
