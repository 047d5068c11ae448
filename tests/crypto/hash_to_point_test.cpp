#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "crypto/curve_backend.h"
#include "oracle.h"

using namespace crypto_test;

namespace {

std::string map_hex(const unsigned char* s)
{
  ge_p2 r;
  unsigned char out[32];
  ge_fromfe_frombytes_vartime(&r, s);
  ge_tobytes(out, &r);
  return to_hex(out, 32);
}

std::string hp_hex(const crypto::public_key& k)
{
  ge_p3 p;
  unsigned char out[32];
  crypto::hash_to_ec(k, p);
  ge_p3_tobytes(out, &p);
  return to_hex(out, 32);
}

} // namespace

TEST(hash_to_point, chain_from_the_base_point)
{
  const auto G = pod_from_hex<crypto::public_key>("5866666666666666666666666666666666666666666666666666666666666666");
  const crypto::hash h = crypto::cn_fast_hash(&G, sizeof(G));
  EXPECT_EQ(hex_of(h), "1e609dc09abbd7bca35029ffbf164d05496b441a97d9f13020d869762acd0ee1");
  EXPECT_EQ(map_hex(reinterpret_cast<const unsigned char*>(h.data)),
            "ecf514c541cbc1f22807a123a00e58681c03c029dbc041c40c16125ddf9d4d55");
  EXPECT_EQ(hp_hex(G), "d6329b5b1f7c0805b5c345f4957554002a2f557845f64d7645dae0e051a6498a");
}

TEST(hash_to_point, zero_maps_to_the_point_of_order_two)
{
  const unsigned char zero[32] = {};
  EXPECT_EQ(map_hex(zero), "ec" + std::string(60, 'f') + "7f");
  ge_p2 r;
  ge_p1p1 t;
  unsigned char out[32];
  ge_fromfe_frombytes_vartime(&r, zero);
  ge_mul8(&t, &r);
  ge_p1p1_to_p2(&r, &t);
  ge_tobytes(out, &r);
  EXPECT_EQ(to_hex(out, 32), "01" + std::string(62, '0'));
}

TEST(hash_to_point, congruent_inputs_and_the_top_bit)
{
  // s and s + p map alike; setting bit 255 adds 19 and maps elsewhere
  unsigned char s[32] = {5}, sp[32], top[32];
  const auto p = pod_from_hex<crypto::hash>("ed" + std::string(60, 'f') + "7f");
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    const unsigned v = s[i] + static_cast<unsigned char>(p.data[i]) + carry;
    sp[i] = static_cast<unsigned char>(v);
    carry = v >> 8;
  }
  EXPECT_EQ(map_hex(s), map_hex(sp));
  std::memcpy(top, s, 32);
  top[31] |= 0x80;
  EXPECT_NE(map_hex(s), map_hex(top));
  unsigned char plus19[32] = {5 + 19};
  EXPECT_EQ(map_hex(top), map_hex(plus19));
}

TEST(hash_to_point, random_inputs_match_the_python_model_on_every_branch)
{
  std::mt19937_64 rng(99);
  std::string input;
  std::vector<std::array<unsigned char, 32>> inputs(1200);
  for (auto& in : inputs) {
    for (auto& b : in)
      b = static_cast<unsigned char>(rng());
    input += to_hex(in.data(), 32) + "\n";
  }
  const auto lines = run_python(R"(
from ed25519_model import *
for line in sys.stdin:
    P, branch = hash_map(bytes.fromhex(line.strip()))
    assert on_curve(P)
    print(encode(P).hex(), branch)
)", input);
  ASSERT_EQ(lines.size(), inputs.size());
  int branches[4] = {};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const std::string got = map_hex(inputs[i].data());
    EXPECT_EQ(got, lines[i].substr(0, 64));
    ++branches[std::stoi(lines[i].substr(65))];
    // the result is a point: it decodes
    ge_p3 p;
    const auto enc = from_hex(got);
    EXPECT_EQ(0, ge_frombytes_vartime(&p, enc.data()));
  }
  for (int b : branches)
    EXPECT_GT(b, 200) << "each branch occurs about a quarter of the time";
}

// Hp over each group backend the processor runs, encoded by that backend: the model's
// 8 * map(Keccak(key)), the same backend by backend.
TEST(hash_to_point, every_backend_matches_the_python_model)
{
  std::vector<const curve_backend*> backends{&curve_backend_51};
#if defined(TAVREL_HAVE_ED25519_X64)
  if (curve_backend_x64_usable())
    backends.push_back(&curve_backend_x64);
#endif
  std::mt19937_64 rng(4242);
  std::vector<crypto::public_key> keys(200);
  keys[0] = pod_from_hex<crypto::public_key>("5866666666666666666666666666666666666666666666666666666666666666");
  std::string input;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0)
      for (auto& b : keys[i].data)
        b = static_cast<char>(rng());
    input += hex_of(keys[i]) + "\n";
  }
  const auto lines = run_python(R"(
from Cryptodome.Hash import keccak
from ed25519_model import *
for line in sys.stdin:
    Q, _ = hash_map(keccak.new(digest_bits=256, data=bytes.fromhex(line.strip())).digest())
    print(encode(mul(8, Q)).hex())
)", input);
  ASSERT_EQ(lines.size(), keys.size());
  EXPECT_EQ(lines[0], "d6329b5b1f7c0805b5c345f4957554002a2f557845f64d7645dae0e051a6498a");
  for (const curve_backend* b : backends)
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ge_p3 p;
      unsigned char out[32];
      crypto::hash_to_ec(*b, keys[i], p);
      b->ge_p3_tobytes(out, &p);
      ASSERT_EQ(to_hex(out, 32), lines[i]) << b->name << " " << hex_of(keys[i]);
    }
}
