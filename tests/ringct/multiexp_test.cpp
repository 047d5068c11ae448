// Multi-exponentiation against the naive libsodium sum (one noclamp multiplication per
// term, then point additions), on subgroup points.
#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_capture.h"
#include "rct_oracle.h"
#include "ringct/multiexp.h"
#include "ringct/rctOps.h"
#include "test_paths.h"

using namespace rct;
using rct_test::hex;

namespace {

// Zero terms dropped, scalars reduced: what libsodium accepts.
key naive_sum(const std::vector<key>& scalars, const std::vector<key>& points)
{
  key acc = I;
  bool have = false;
  for (std::size_t i = 0; i < scalars.size(); ++i)
  {
    unsigned char wide[64] = {0};
    std::memcpy(wide, scalars[i].bytes, 32);
    key s;
    crypto_core_ed25519_scalar_reduce(s.bytes, wide);
    if (sodium_is_zero(s.bytes, 32))
      continue;
    key term;
    if (crypto_scalarmult_ed25519_noclamp(term.bytes, s.bytes, points[i].bytes) != 0)
      throw std::runtime_error("libsodium refused a term");
    if (!have)
    {
      acc = term;
      have = true;
    }
    else if (crypto_core_ed25519_add(acc.bytes, acc.bytes, term.bytes) != 0)
      throw std::runtime_error("libsodium refused a sum");
  }
  return acc;
}

struct terms
{
  std::vector<key> scalars, points;
  std::vector<MultiexpData> data;
};

// full_width: scalars of 256 random bits, else reduced ones.
terms random_terms(std::size_t n, bool full_width)
{
  terms t;
  for (std::size_t i = 0; i < n; ++i)
  {
    const key s = full_width ? rct_test::random_bytes() : rct_test::random_scalar();
    const key p = rct_test::random_point();
    t.scalars.push_back(s);
    t.points.push_back(p);
    t.data.emplace_back(s, p);
  }
  return t;
}

key scalar_of(std::uint64_t v) { return d2h(v); }

template <typename F>
std::string thrown_text(F f)
{
  try
  {
    f();
  }
  catch (const std::runtime_error& e)
  {
    return e.what();
  }
  return "(nothing thrown)";
}

const std::size_t SIZES[] = {0, 1, 2, 95, 96, 232, 233, 2048};

} // namespace

TEST(Multiexp, StrausMatchesNaiveSum)
{
  for (const std::size_t n : SIZES)
  {
    const terms t = random_terms(n, true);
    const key want = naive_sum(t.scalars, t.points);
    const auto table = straus_init_cache(t.data);
    for (const std::size_t step : {std::size_t(0), std::size_t(1), std::size_t(192), n})
    {
      if (n == 2048 && step == 1)
        continue; // same path as step 2048 band by band; too slow under sanitizers
      EXPECT_EQ(hex(straus(t.data, nullptr, step)), hex(want)) << n << " step " << step;
      EXPECT_EQ(hex(straus(t.data, table, step)), hex(want)) << n << " step " << step << " table";
    }
  }
}

TEST(Multiexp, PippengerMatchesNaiveSum)
{
  for (const std::size_t n : SIZES)
  {
    const terms t = random_terms(n, true);
    const key want = naive_sum(t.scalars, t.points);
    const auto table = pippenger_init_cache(t.data);
    for (std::size_t c = 0; c <= 9; ++c)
    {
      if (n == 2048 && c == 1)
        continue;
      EXPECT_EQ(hex(pippenger(t.data, nullptr, 0, c)), hex(want)) << n << " c " << c;
      EXPECT_EQ(hex(pippenger(t.data, table, 0, c)), hex(want)) << n << " c " << c << " table";
      if (n > 1)
      {
        // A partial cache size: the rest comes from a table built for the call.
        EXPECT_EQ(hex(pippenger(t.data, table, n / 2, c)), hex(want)) << n << " c " << c << " half";
      }
    }
  }
}

TEST(Multiexp, BosCosterMatchesNaiveSum)
{
  for (const std::size_t n : SIZES)
  {
    const terms t = random_terms(n, false);
    const key want = naive_sum(t.scalars, t.points);
    if (n >= 1)
    {
      EXPECT_EQ(hex(bos_coster_heap_conv_robust(t.data)), hex(want)) << n;
    }
    if (n >= 2)
    {
      EXPECT_EQ(hex(bos_coster_heap_conv(t.data)), hex(want)) << n;
    }
  }
}

TEST(Multiexp, PippengerWidthAtEveryEdge)
{
  const std::pair<std::size_t, std::size_t> table[] = {
    {0, 2},   {13, 2},  {14, 3},  {29, 3},   {30, 4},   {83, 4},   {84, 5},    {185, 5},
    {186, 6}, {465, 6}, {466, 7}, {1180, 7}, {1181, 8}, {2295, 8}, {2296, 9}, {100000, 9}};
  for (const auto& row : table)
    EXPECT_EQ(get_pippenger_c(row.first), row.second) << row.first;
}

TEST(Multiexp, EmptyAndZeroInputsGiveTheIdentity)
{
  const std::string identity = "01" + std::string(62, '0');
  const std::vector<MultiexpData> none;
  EXPECT_EQ(hex(straus(none)), identity);
  EXPECT_EQ(hex(pippenger(none)), identity);
  EXPECT_EQ(straus_init_cache(none)->size, 0u);
  EXPECT_EQ(pippenger_init_cache(none)->size, 0u);

  terms t = random_terms(20, false);
  for (auto& d : t.data)
    d.scalar = Z;
  EXPECT_EQ(hex(straus(t.data)), identity);
  EXPECT_EQ(hex(pippenger(t.data)), identity);
  EXPECT_EQ(hex(bos_coster_heap_conv_robust(t.data)), identity);
  EXPECT_EQ(hex(bos_coster_heap_conv(t.data)), identity);
}

TEST(Multiexp, OneAndTwoTimesAPoint)
{
  const key p = rct_test::random_point();
  const std::vector<MultiexpData> once = {MultiexpData(I, p)};
  EXPECT_EQ(hex(straus(once)), hex(p));
  EXPECT_EQ(hex(pippenger(once)), hex(p));
  key doubled;
  crypto_core_ed25519_add(doubled.bytes, p.bytes, p.bytes);
  const std::vector<MultiexpData> twice = {MultiexpData(scalar_of(2), p)};
  EXPECT_EQ(hex(straus(twice)), hex(doubled));
  EXPECT_EQ(hex(pippenger(twice)), hex(doubled));
  EXPECT_EQ(hex(bos_coster_heap_conv_robust(twice)), hex(doubled));
}

TEST(Multiexp, CacheAndArgumentErrors)
{
  log_capture cap("multiexp:ERROR,default:ERROR");
  const terms t = random_terms(233, false);
  const std::vector<MultiexpData> first232(t.data.begin(), t.data.begin() + 232);
  const auto straus232 = straus_init_cache(first232);
  EXPECT_EQ(straus_get_cache_size(straus232), 232u * 2400u);
  EXPECT_EQ(thrown_text([&] { straus(t.data, straus232); }), "Cache is too small");
  // A table for more points serves a shorter input with its first columns.
  const std::vector<MultiexpData> first10(t.data.begin(), t.data.begin() + 10);
  EXPECT_EQ(hex(straus(first10, straus232)), hex(naive_sum({t.scalars.begin(), t.scalars.begin() + 10},
                                                            {t.points.begin(), t.points.begin() + 10})));

  EXPECT_EQ(thrown_text([&] { straus_init_cache(first10, 11); }), "Bad cache base data");
  EXPECT_EQ(straus_init_cache(first10, 0)->size, 10u);
  EXPECT_EQ(pippenger_init_cache(first10, 10, 0)->size, 0u);
  EXPECT_EQ(thrown_text([&] { pippenger_init_cache(first10, 11, 0); }), "Bad cache base data");
  EXPECT_EQ(thrown_text([&] { pippenger_init_cache(first10, 2, 9); }), "Bad cache base data");
  const auto pip10 = pippenger_init_cache(first10);
  EXPECT_EQ(pippenger_get_cache_size(pip10), 1600u);
  EXPECT_EQ(thrown_text([&] { pippenger(first10, pip10, 11); }), "Cache is too small");
  EXPECT_EQ(thrown_text([&] { pippenger(first10, nullptr, 0, 10); }), "c is too large");
  EXPECT_TRUE(cap.has("multiexp|ERROR|Cache is too small"));
  EXPECT_TRUE(cap.has("multiexp|ERROR|c is too large"));
  EXPECT_TRUE(cap.has("multiexp|ERROR|Bad cache base data"));

  key not_a_point = rct_test::random_point();
  // y = p (2^255 - 19) does not decode.
  std::memset(not_a_point.bytes, 0xff, 32);
  not_a_point.bytes[0] = 0xed;
  not_a_point.bytes[31] = 0x7f;
  EXPECT_EQ(thrown_text([&] { MultiexpData(I, not_a_point); }), "ge_frombytes_vartime failed");
  EXPECT_TRUE(cap.has("default|ERROR|ge_frombytes_vartime failed"));

  EXPECT_EQ(thrown_text([&] { bos_coster_heap_conv({}); }), "Not enough points");
  EXPECT_EQ(thrown_text([&] { bos_coster_heap_conv({first10[0]}); }), "Not enough points");
  EXPECT_EQ(thrown_text([&] { bos_coster_heap_conv_robust({}); }), "Not enough points");
  EXPECT_TRUE(cap.has("multiexp|ERROR|Not enough points"));
}

TEST(Multiexp, PlainBosCosterDropsZeroScalars)
{
  // Left in the heap, a zero scalar would be subtracted from forever.
  const key p1 = rct_test::random_point(), p2 = rct_test::random_point();
  const key x = rct_test::random_scalar();
  const std::vector<MultiexpData> one_left = {MultiexpData(x, p1), MultiexpData(Z, p2)};
  EXPECT_EQ(hex(bos_coster_heap_conv(one_left)), hex(naive_sum({x, Z}, {p1, p2})));
  const std::vector<MultiexpData> none_left = {MultiexpData(Z, p1), MultiexpData(Z, p2)};
  EXPECT_EQ(hex(bos_coster_heap_conv(none_left)), hex(I));
  const key y = rct_test::random_scalar();
  const std::vector<MultiexpData> mixed = {MultiexpData(x, p1), MultiexpData(Z, p1), MultiexpData(y, p2)};
  EXPECT_EQ(hex(bos_coster_heap_conv(mixed)), hex(naive_sum({x, y}, {p1, p2})));
}

TEST(Multiexp, BosCosterEdgeCases)
{
  const key p1 = rct_test::random_point(), p2 = rct_test::random_point();
  const key s = rct_test::random_scalar();
  // Equal scalars: s·(P1 + P2).
  const std::vector<MultiexpData> equal = {MultiexpData(s, p1), MultiexpData(s, p2)};
  EXPECT_EQ(hex(bos_coster_heap_conv(equal)), hex(naive_sum({s, s}, {p1, p2})));
  EXPECT_EQ(hex(bos_coster_heap_conv_robust(equal)), hex(naive_sum({s, s}, {p1, p2})));
  // One large and one small scalar: halvings, not 2^200 subtractions.
  key big = Z;
  big.bytes[25] = 1;
  const std::vector<MultiexpData> lopsided = {MultiexpData(big, p1), MultiexpData(I, p2)};
  EXPECT_EQ(hex(bos_coster_heap_conv_robust(lopsided)), hex(naive_sum({big, I}, {p1, p2})));
  // Neutral points are dropped by the robust form.
  const std::vector<MultiexpData> with_identity = {MultiexpData(s, I), MultiexpData(s, p2)};
  EXPECT_EQ(hex(bos_coster_heap_conv_robust(with_identity)), hex(naive_sum({s}, {p2})));
  // The caller's vector is left alone.
  std::vector<MultiexpData> mine = {MultiexpData(s, p1), MultiexpData(I, p2)};
  bos_coster_heap_conv_robust(mine);
  EXPECT_EQ(hex(mine[0].scalar), hex(s));
}

// Points off the prime-order subgroup and scalars with bit 255 set, which libsodium will
// not take: the integer model gives the sum (no reduction of the scalars).
TEST(Multiexp, TorsionPointsAndFullWidthScalarsMatchTheModel)
{
  const auto lines = rct_test::run_model(R"(
import os
import bp_model
from ed25519_model import IDENTITY, add, decode, encode, l, mul
terms = []
while len(terms) < 40:
    P = decode(os.urandom(32))
    if P is None or mul(l, P) == IDENTITY:
        continue
    s = int.from_bytes(os.urandom(32), "little") | (1 << 255) if len(terms) % 3 != 2 else int.from_bytes(os.urandom(2), "little")
    terms.append((s, P))
for n in (1, 5, 40):
    sub = terms[:n]
    print("case", n, encode(bp_model.multiexp(sub)).hex())
    for s, P in sub:
        print("term", s.to_bytes(32, "little").hex(), encode(P).hex())
)");
  std::vector<MultiexpData> data;
  std::string want;
  std::size_t cases = 0;
  auto check = [&] {
    if (want.empty())
      return;
    ++cases;
    EXPECT_EQ(hex(straus(data)), want) << data.size();
    EXPECT_EQ(hex(straus(data, straus_init_cache(data), 2)), want) << data.size();
    for (std::size_t c = 1; c <= 9; ++c)
    {
      EXPECT_EQ(hex(pippenger(data, nullptr, 0, c)), want) << data.size() << " c " << c;
      EXPECT_EQ(hex(pippenger(data, pippenger_init_cache(data), 0, c)), want) << data.size() << " c " << c;
    }
  };
  for (const auto& line : lines)
  {
    std::istringstream ss(line);
    std::string kind, a, b;
    ss >> kind >> a >> b;
    if (kind == "case")
    {
      check();
      data.clear();
      want = b;
    }
    else if (kind == "term")
      data.emplace_back(rct_test::key_from_hex(a), rct_test::key_from_hex(b));
  }
  check();
  EXPECT_EQ(cases, 3u);
}

// The models add their products up through libsodium and fall back to the integer
// arithmetic for whatever libsodium refuses; both must agree on every kind of point and
// scalar, and the integer products must agree with plain affine double-and-add.
TEST(Multiexp, ModelSodiumPathMatchesTheIntegerArithmetic)
{
  const auto lines = rct_test::run_model(R"(
import random
import ed25519_model as m
import ed25519_sodium as sodium
from ed25519_model import IDENTITY, decode, encode, l, p

# The arithmetic as it was: affine additions, least significant bit first.
def plain_mul(k, P):
    R = IDENTITY
    while k > 0:
        if k & 1:
            R = m.add(R, P)
        P = m.add(P, P)
        k >>= 1
    return R

rnd = random.Random(39)
def curve_point():
    while True:
        P = decode(rnd.getrandbits(256).to_bytes(32, "little"))
        if P is not None:
            return P

# All eight points of small order: the multiples of l·P for a P whose torsion part has order 8.
while True:
    T = m.mul(l, curve_point())
    if m.mul(4, T) != IDENTITY:
        break
small = [m.mul(k, T) for k in range(8)]
assert len({encode(S) for S in small}) == 8 and small[0] == IDENTITY
subgroup = [m.mul(8, curve_point()) for _ in range(3)] + [m.G]
torsion = [curve_point() for _ in range(3)]
points = small + subgroup + torsion
scalars = [0, 1, 2, 8, l - 1, l, l + 1, 2 * l, 8 * l + 3, 1 << 252, (1 << 255) - 1, 1 << 255, (1 << 256) - 1, -1,
           rnd.getrandbits(256), rnd.randrange(l)]
checked = 0
def same(what, got, want):
    global checked
    checked += 1
    if got != want:
        print("bad", what, got.hex(), want.hex())

for i, P in enumerate(points):
    for k in scalars:
        want = encode(m.mul(k, P))
        same("product %d %x" % (i, k % (1 << 256)), sodium.mul(k, encode(P)), want)
        if i in (0, 1, 4, 2, 8, 11, 12):
            same("integer product %d %x" % (i, k % (1 << 256)), want, encode(plain_mul(k, P)))
for i, P in enumerate(points):
    for j, Q in enumerate(points + [m.neg(P)]):
        same("sum %d %d" % (i, j), sodium.add(encode(P), encode(Q)), encode(m.add(P, Q)))
for n in (0, 1, 2, 7, 20):
    terms = [(rnd.choice(scalars + [rnd.getrandbits(256)]), rnd.choice(points)) for _ in range(n)]
    want = IDENTITY
    for k, P in terms:
        want = m.add(want, m.mul(k, P))
    same("sum of %d products" % n, sodium.multi_mul((k, encode(P)) for k, P in terms), encode(want))
    # The same terms and their negations sum to the neutral point.
    both = terms + [((l - k) % l, P) for k, P in terms if P in subgroup]
    want = IDENTITY
    for k, P in both:
        want = m.add(want, m.mul(k, P))
    same("cancelling sum of %d products" % len(both), sodium.multi_mul((k, encode(P)) for k, P in both), encode(want))

# Encodings the strict decoding refuses are refused by every sodium entry point.
refused = [((p + k) | (s << 255)).to_bytes(32, "little") for k in range(19) for s in (0, 1)]
refused += [(1 | (1 << 255)).to_bytes(32, "little"), ((p - 1) | (1 << 255)).to_bytes(32, "little")]
while len(refused) < 48:
    b = rnd.getrandbits(256).to_bytes(32, "little")
    if decode(b) is None:
        refused.append(b)
G = encode(m.G)
for b in refused:
    calls = [lambda: sodium.mul(5, b), lambda: sodium.mul(0, b), lambda: sodium.mul(l, b),
             lambda: sodium.add(b, G), lambda: sodium.add(G, b)]
    for call in calls:
        checked += 1
        try:
            print("bad accepted", b.hex(), call().hex())
        except ValueError:
            pass
    checked += 1
    if decode(b) is not None:
        print("bad decoded", b.hex())
print("checked", checked)
)");
  ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? std::string() : lines.front());
  EXPECT_EQ(lines[0], "checked 890");
}

// Second opinion: sums computed with @noble/curves (tests/data/ringct/multiexp.txt).
TEST(Multiexp, NobleVectors)
{
  std::ifstream in(test_paths::test_data() + "/ringct/multiexp.txt");
  std::vector<MultiexpData> data;
  std::string want;
  std::size_t cases = 0;
  auto check = [&] {
    if (want.empty())
      return;
    ++cases;
    EXPECT_EQ(hex(straus(data)), want) << data.size();
    EXPECT_EQ(hex(straus(data, straus_init_cache(data), 5)), want) << data.size();
    EXPECT_EQ(hex(pippenger(data)), want) << data.size();
    EXPECT_EQ(hex(pippenger(data, pippenger_init_cache(data), data.size() / 2, 4)), want) << data.size();
    EXPECT_EQ(hex(bos_coster_heap_conv_robust(data)), want) << data.size();
    if (data.size() >= 2)
    {
      EXPECT_EQ(hex(bos_coster_heap_conv(data)), want) << data.size();
    }
  };
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream ss(line);
    std::string kind, a, b;
    ss >> kind >> a >> b;
    if (kind == "case")
    {
      check();
      data.clear();
      want = b;
    }
    else if (kind == "term")
      data.emplace_back(rct_test::key_from_hex(a), rct_test::key_from_hex(b));
  }
  check();
  EXPECT_EQ(cases, 6u);
}
