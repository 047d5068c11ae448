// The batch derivation against the one-at-a-time operations, byte for byte: random keys,
// keys with a torsion part, the small-order points, the encodings the decoder refuses,
// and every group size from 1 to past two full batches. Random prime-order keys are also
// checked against libsodium. Every kernel this processor runs is checked on its own, and
// through the group call with that kernel chosen, not only the one the dispatch picks.
#include <gtest/gtest.h>

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "batch_kernels_here.h"
#include "crypto/batch_scan.h"
#include "crypto/crypto.h"
#include "crypto/crypto-ops.h"
#include "crypto/curve_backend.h"
#include "crypto/ed25519_x64.h"
#include "crypto/fast_scan.h"
#include "oracle.h"
#include "scan_key_rng.h"
#include "torsion_points.h"

namespace {

using crypto::crypto_ops;

std::string hex_batch(const void* p, std::size_t n) { return crypto_test::to_hex(p, n); }

crypto::public_key key_from_hex_batch(const std::string& h)
{
  const std::vector<unsigned char> b = crypto_test::from_hex(h);
  crypto::public_key k;
  std::memcpy(&k, b.data(), sizeof(k));
  return k;
}

std::size_t case_count_batch()
{
  const char* env = std::getenv("TAVREL_FAST_PATH_CASES");
  return env ? std::strtoull(env, nullptr, 10) : 2000;
}

unsigned char* ubytes(void* p) { return static_cast<unsigned char*>(p); }

class rng_batch : public crypto_test::scan_key_rng
{
public:
  using scan_key_rng::scan_key_rng;

  crypto::public_key prime_order_key()
  {
    crypto::public_key k;
    EXPECT_TRUE(crypto_ops::secret_key_to_public_key(secret(), k));
    return k;
  }

  // Prime-order keys, keys with a torsion part, small-order points and random strings
  // (about half of which do not decode), mixed.
  crypto::public_key key()
  {
    const unsigned kind = m_gen() % 8;
    crypto::public_key k;
    if (kind < 3)
      return prime_order_key();
    if (kind < 5)
    {
      const crypto::public_key p = prime_order_key();
      const crypto::public_key t = key_from_hex_batch(crypto_test::TORSION[m_gen() % 8]);
      EXPECT_EQ(crypto_core_ed25519_add(ubytes(&k), ubytes(const_cast<crypto::public_key*>(&p)),
                                        ubytes(const_cast<crypto::public_key*>(&t))),
                0);
      return k;
    }
    if (kind == 5)
    {
      k = key_from_hex_batch(crypto_test::TORSION[m_gen() % 8]);
      if (m_gen() % 2)
        k.data[31] = static_cast<char>(k.data[31] ^ 0x80);
      return k;
    }
    fill(&k, sizeof(k));
    return k;
  }
};

// The encodings at the edges of the decoder: identity, x = 0 with the sign bit, every y
// from p up (with and without the sign bit), y = 2 (no x), and the small-order points.
std::vector<crypto::public_key> edge_keys_batch()
{
  std::vector<crypto::public_key> keys;
  for (const char* t : crypto_test::TORSION)
  {
    crypto::public_key k = key_from_hex_batch(t);
    keys.push_back(k);
    k.data[31] = static_cast<char>(k.data[31] ^ 0x80);
    keys.push_back(k);
  }
  for (int low = 0xed; low <= 0xff; ++low)
    for (int sign = 0; sign < 2; ++sign)
    {
      crypto::public_key k;
      std::memset(&k, 0xff, sizeof(k));
      k.data[0] = static_cast<char>(low);
      k.data[31] = static_cast<char>(sign ? 0xff : 0x7f);
      keys.push_back(k);
    }
  crypto::public_key two{};
  two.data[0] = 2;
  keys.push_back(two);
  crypto::public_key below_p;
  std::memset(&below_p, 0xff, sizeof(below_p));
  below_p.data[0] = static_cast<char>(0xec);
  below_p.data[31] = 0x7f;
  keys.push_back(below_p);
  return keys;
}

// Secrets at the edges: 0, 1, l - 1, the largest below 2^255.
std::vector<crypto::secret_key> edge_secrets_batch()
{
  std::vector<crypto::secret_key> s(4);
  std::memset(s[0].data, 0, 32);
  std::memset(s[1].data, 0, 32);
  s[1].data[0] = 1;
  const unsigned char l_minus_1[32] = {0xec, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                       0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                       0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  std::memcpy(s[2].data, l_minus_1, 32);
  std::memset(s[3].data, 0xff, 32);
  s[3].data[31] = 0x7f;
  return s;
}

using crypto_test::batch_kernels_here;

// The counts a kernel's lanes are tried with: 1 to 3, every fourth after, and the full
// register.
std::vector<std::size_t> lane_counts(std::size_t lanes)
{
  std::vector<std::size_t> counts;
  for (std::size_t count = 1; count < lanes; count += (count < 3 ? 1 : 4))
    counts.push_back(count);
  counts.push_back(lanes);
  return counts;
}

// libsodium's checks of one kernel: each lane must have had one, and at least as many as
// the loop gave lanes that libsodium can take (a prime-order point and a random secret,
// known before the kernel ran).
struct sodium_checks
{
  std::size_t wanted = 0, done = 0;
  std::vector<std::size_t> by_lane = std::vector<std::size_t>(crypto::BATCH_SCAN_MAX_LANES);

  void expect_enough(const crypto::batch_scan_kernel& k) const
  {
    EXPECT_GE(wanted, k.lanes) << k.name;
    EXPECT_GE(done, wanted) << k.name;
    for (std::size_t j = 0; j < k.lanes; ++j)
      EXPECT_GT(by_lane[j], 0u) << k.name << ": lane " << j << " never checked against libsodium";
  }
};

// The group call with the dispatch's own pick, then with each kernel chosen in turn.
template <typename F>
void for_each_batch_choice(F check)
{
  check();
  for (const crypto::batch_scan_kernel* k : batch_kernels_here())
  {
    SCOPED_TRACE(k->name);
    ASSERT_TRUE(crypto::use_batch_scan_kernel(k));
    check();
  }
  ASSERT_TRUE(crypto::use_batch_scan_kernel(nullptr));
}

class batch_scan : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
  void TearDown() override
  {
    crypto::set_fast_path_enabled(true);
    crypto::set_batch_path_enabled(true);
    crypto::use_batch_scan_kernel(nullptr);
  }
};

// The cases that call the kernels directly, once per kernel of the table: an instance skips
// only where the processor (under the run's ceiling) lacks what its kernel needs, so that each
// kernel's half of the case reaches ctest as its own.
class batch_kernel : public batch_scan, public ::testing::WithParamInterface<std::string>
{
protected:
  void SetUp() override
  {
    batch_scan::SetUp();
    for (const crypto::batch_scan_kernel* k : batch_kernels_here())
      if (GetParam() == k->name)
        kernel_ = k;
    const bool ifma = GetParam() == "ifma";
    const bool lacking = GetParam() == "avx2" ? processor_features::lacks(kernel_ != nullptr, {"avx2"})
                         : ifma ? processor_features::lacks(kernel_ != nullptr, {"avx512f", "avx512ifma"})
                                : processor_features::lacks(kernel_ != nullptr, {"avx512f"});
    if (lacking)
      GTEST_SKIP() << "no " << (GetParam() == "avx2" ? "AVX2" : ifma ? "AVX-512F and IFMA" : "AVX-512F")
                   << " here (processor or ceiling): the " << GetParam() << " kernel does not run";
    ASSERT_NE(kernel_, nullptr) << GetParam();
  }
  std::vector<const crypto::batch_scan_kernel*> this_kernel() const { return {kernel_}; }

private:
  const crypto::batch_scan_kernel* kernel_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(kernel, batch_kernel, ::testing::Values("avx2", "avx512", "ifma"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The portable one-at-a-time derivation of every key, computed once for all the calls
// checked against it; a refused key's slot keeps the filler bytes.
struct portable_results
{
  std::vector<crypto::key_derivation> d;
  std::vector<char> ok;
};

portable_results portable_of(const std::vector<crypto::public_key>& keys, const crypto::secret_key& sec)
{
  portable_results r;
  r.d.resize(keys.size());
  r.ok.resize(keys.size());
  std::memset(r.d.data(), 0x5a, keys.size() * sizeof(crypto::key_derivation));
  for (std::size_t i = 0; i < keys.size(); ++i)
    r.ok[i] = crypto_ops::generate_key_derivation(keys[i], sec, r.d[i]);
  return r;
}

// The group call against the portable results, key by key; a refused key keeps the bytes
// its slot held.
void expect_group_matches(const std::vector<crypto::public_key>& keys, const crypto::secret_key& sec,
                          const portable_results& want)
{
  const std::size_t n = keys.size();
  std::vector<crypto::key_derivation> got(n);
  std::memset(got.data(), 0x5a, n * sizeof(crypto::key_derivation));
  std::unique_ptr<bool[]> flags(new bool[n]);
  crypto::scan_generate_key_derivations(keys.data(), n, sec, got.data(), flags.get());
  for (std::size_t i = 0; i < n; ++i)
  {
    ASSERT_EQ(flags[i], want.ok[i] != 0) << i << " of " << n << ": " << hex_batch(&keys[i], 32);
    ASSERT_EQ(hex_batch(&got[i], 32), hex_batch(&want.d[i], 32)) << i << " of " << n << ": " << hex_batch(&keys[i], 32);
  }
}

// Each kernel this processor runs, called directly for every count; the lanes past the
// count are left alone. want() gives the reference bytes and refusal of a key.
template <typename Want>
void expect_kernels_match_with(const std::vector<crypto::public_key>& keys, const crypto::secret_key& sec,
                               Want want)
{
  for (const crypto::batch_scan_kernel* k : batch_kernels_here())
    for (std::size_t start = 0; start < keys.size(); start += k->lanes)
    {
      const std::size_t n = std::min(k->lanes, keys.size() - start);
      unsigned char out[crypto::BATCH_SCAN_MAX_LANES][32];
      unsigned char ok[crypto::BATCH_SCAN_MAX_LANES];
      std::memset(out, 0x5a, sizeof(out));
      std::memset(ok, 2, sizeof(ok));
      k->derive(out, ok, reinterpret_cast<const unsigned char(*)[32]>(&keys[start]), n,
                ubytes(const_cast<crypto::secret_key*>(&sec)));
      for (std::size_t j = 0; j < crypto::BATCH_SCAN_MAX_LANES; ++j)
      {
        if (j >= n)
        {
          ASSERT_EQ(ok[j], 2) << k->name << ": lane past the count written";
          unsigned char untouched[32];
          std::memset(untouched, 0x5a, sizeof(untouched));
          ASSERT_EQ(hex_batch(out[j], 32), hex_batch(untouched, 32)) << k->name << ": lane past the count written";
          continue;
        }
        crypto::key_derivation ref;
        std::memset(&ref, 0x5a, sizeof(ref));
        const bool want_ok = want(keys[start + j], ref);
        ASSERT_EQ(ok[j] != 0, want_ok) << k->name << ": " << hex_batch(&keys[start + j], 32);
        ASSERT_EQ(hex_batch(out[j], 32), hex_batch(&ref, 32)) << k->name << ": " << hex_batch(&keys[start + j], 32);
      }
    }
}

void expect_kernel_matches(const std::vector<crypto::public_key>& keys, const crypto::secret_key& sec,
                           const portable_results& want)
{
  expect_kernels_match_with(keys, sec, [&](const crypto::public_key& key, crypto::key_derivation& d) {
    const std::size_t i = static_cast<std::size_t>(&key - keys.data());
    if (want.ok[i])
      d = want.d[i];
    return want.ok[i] != 0;
  });
}

TEST_F(batch_scan, switches_select_the_width)
{
  // The dispatch's pick: the first kernel here that beats what would run instead.
  const crypto::batch_scan_kernel* pick = nullptr;
  for (const crypto::batch_scan_kernel* k : batch_kernels_here())
    if (!pick && (k->beats_fast_path || !crypto::fast_path_supported()))
      pick = k;
  EXPECT_EQ(crypto::batch_scan_best_kernel(), pick);
  EXPECT_EQ(crypto::batch_path_supported(), pick != nullptr);
  const std::size_t best = pick ? pick->lanes : 1u;
  EXPECT_EQ(crypto::scan_batch_width(), best);
  for (const crypto::batch_scan_kernel* k : batch_kernels_here())
  {
    ASSERT_TRUE(crypto::use_batch_scan_kernel(k));
    EXPECT_EQ(crypto::scan_batch_width(), k->lanes) << k->name;
  }
  ASSERT_TRUE(crypto::use_batch_scan_kernel(nullptr));
  EXPECT_EQ(crypto::scan_batch_width(), best);
  crypto::set_batch_path_enabled(false);
  EXPECT_EQ(crypto::scan_batch_width(), 1u);
  crypto::set_batch_path_enabled(true);
  crypto::set_fast_path_enabled(false);
  EXPECT_EQ(crypto::scan_batch_width(), 1u);
}

// The kernels this processor has (under the run's ceiling) are built in and offered: read
// from /proc/cpuinfo, apart from the code's own probe.
TEST_F(batch_scan, processor_kernels_are_built)
{
  std::vector<std::string> names;
  for (const crypto::batch_scan_kernel* k : batch_kernels_here())
    names.push_back(k->name);
  auto listed = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  (void)processor_features::lacks(listed("avx2"), {"avx2"});
  (void)processor_features::lacks(listed("avx512"), {"avx512f"});
  (void)processor_features::lacks(listed("ifma"), {"avx512f", "avx512ifma"});
}

TEST_F(batch_scan, edge_keys_in_every_lane)
{
  const std::vector<crypto::public_key> edges = edge_keys_batch();
  rng_batch rng(11);
  for (const crypto::secret_key& sec : edge_secrets_batch())
  {
    const portable_results want = portable_of(edges, sec);
    expect_kernel_matches(edges, sec, want);
    for_each_batch_choice([&] { expect_group_matches(edges, sec, want); });
  }
  // Each edge key beside valid keys, in each lane position.
  const crypto::secret_key sec = rng.secret();
  for (const crypto::public_key& e : edges)
    for (std::size_t lane = 0; lane < crypto::BATCH_SCAN_MAX_LANES; lane += 3)
    {
      std::vector<crypto::public_key> keys;
      for (std::size_t j = 0; j < crypto::BATCH_SCAN_MAX_LANES; ++j)
        keys.push_back(j == lane ? e : rng.prime_order_key());
      expect_kernel_matches(keys, sec, portable_of(keys, sec));
    }
}

// Each kernel's subgroup check against libsodium's, which also refuses the identity (as
// a point of small order; l times it is the identity here): the edge keys and mixed
// keys, every count up to the lanes, every lane.
TEST_P(batch_kernel, subgroup_lanes_against_libsodium)
{
  std::vector<crypto::public_key> keys = edge_keys_batch();
  rng_batch rng(17);
  for (int i = 0; i < 48; ++i)
    keys.push_back(rng.key());
  const crypto::public_key identity = key_from_hex_batch(crypto_test::TORSION[0]);
  std::vector<unsigned char> want(keys.size());
  std::size_t passing = 0;
  for (std::size_t i = 0; i < keys.size(); ++i)
  {
    want[i] = crypto_core_ed25519_is_valid_point(ubytes(&keys[i])) == 1 ||
              std::memcmp(&keys[i], &identity, sizeof(identity)) == 0;
    passing += want[i];
  }
  EXPECT_GE(passing, 10u);
  for (const crypto::batch_scan_kernel* k : this_kernel())
  {
    SCOPED_TRACE(k->name);
    ASSERT_NE(k->in_subgroup, nullptr);
    for (std::size_t count = 1; count <= k->lanes; ++count)
      for (std::size_t start = 0; start + count <= keys.size(); ++start)
      {
        unsigned char got[crypto::BATCH_SCAN_MAX_LANES];
        k->in_subgroup(got, reinterpret_cast<const unsigned char(*)[32]>(keys.data() + start), count);
        for (std::size_t j = 0; j < count; ++j)
          ASSERT_EQ(want[start + j], got[j]) << hex_batch(&keys[start + j], 32) << ", lane " << j << " of " << count;
      }
  }
}

TEST_F(batch_scan, every_group_size)
{
  rng_batch rng(12);
  for (std::size_t n = 1; n <= 2 * crypto::BATCH_SCAN_MAX_LANES + 3; ++n)
  {
    std::vector<crypto::public_key> keys;
    for (std::size_t i = 0; i < n; ++i)
      keys.push_back(rng.key());
    const crypto::secret_key sec = rng.secret();
    const portable_results want = portable_of(keys, sec);
    expect_kernel_matches(keys, sec, want);
    for_each_batch_choice([&] { expect_group_matches(keys, sec, want); });
  }
}

TEST_F(batch_scan, group_off_switches_match)
{
  rng_batch rng(13);
  std::vector<crypto::public_key> keys;
  for (std::size_t i = 0; i < 21; ++i)
    keys.push_back(rng.key());
  const crypto::secret_key sec = rng.secret();
  const portable_results want = portable_of(keys, sec);
  crypto::set_batch_path_enabled(false);
  expect_group_matches(keys, sec, want);
  crypto::set_batch_path_enabled(true);
  crypto::set_fast_path_enabled(false);
  expect_group_matches(keys, sec, want);
}

// Every kernel here and the group call against the one-at-a-time fast path (the other
// tests tie that and the batch to the portable code).
TEST_F(batch_scan, random_keys_against_one_at_a_time)
{
  rng_batch rng(14);
  const std::size_t cases = case_count_batch();
  std::vector<crypto::public_key> keys;
  std::vector<crypto::key_derivation> got;
  const std::size_t most = 4 * crypto::BATCH_SCAN_MAX_LANES;
  std::unique_ptr<bool[]> ok(new bool[most]);
  for (std::size_t done = 0; done < cases;)
  {
    const std::size_t n =
      std::min<std::size_t>(cases - done, 1 + static_cast<unsigned char>(rng.prime_order_key().data[0]) % most);
    keys.clear();
    for (std::size_t i = 0; i < n; ++i)
      keys.push_back(rng.key());
    const crypto::secret_key sec = rng.secret();
    auto one_at_a_time = [&](const crypto::public_key& key, crypto::key_derivation& d) {
      return crypto::scan_generate_key_derivation(key, sec, d);
    };
    expect_kernels_match_with(keys, sec, one_at_a_time);
    got.assign(n, crypto::key_derivation{});
    crypto::scan_generate_key_derivations(keys.data(), n, sec, got.data(), ok.get());
    for (std::size_t i = 0; i < n; ++i)
    {
      crypto::key_derivation one{};
      const bool one_ok = one_at_a_time(keys[i], one);
      ASSERT_EQ(ok[i], one_ok) << hex_batch(&keys[i], 32);
      ASSERT_EQ(hex_batch(&got[i], 32), hex_batch(&one, 32)) << hex_batch(&keys[i], 32);
    }
    done += n;
  }
}

#if defined(TAVREL_HAVE_ED25519_X64)
// A point in the words the multiplication takes, from the x86-64 backend.
struct lane_point
{
  std::uint64_t w[4][4];
};

lane_point lane_point_of(const ge_p3& p)
{
  lane_point r;
  for (int k = 0; k < 4; ++k)
  {
    r.w[0][k] = p.X[k];
    r.w[1][k] = p.Y[k];
    r.w[2][k] = p.Z[k];
    r.w[3][k] = p.T[k];
  }
  return r;
}

// The same coordinate plus p where that stays below 2^256: another value the
// multiplication must take as the same point.
void add_p_where_room(std::uint64_t w[4])
{
  const std::uint64_t p[4] = {0xffffffffffffffedULL, ~0ULL, ~0ULL, 0x7fffffffffffffffULL};
  unsigned __int128 c = 0;
  std::uint64_t s[4];
  for (int i = 0; i < 4; ++i)
  {
    c += static_cast<unsigned __int128>(w[i]) + p[i];
    s[i] = static_cast<std::uint64_t>(c);
    c >>= 64;
  }
  if (c == 0)
    std::memcpy(w, s, sizeof(s));
}

// Hashed output keys (as key images take them), the decodable edge keys (identity, the
// small-order points, torsion parts), the base point and coordinates given unreduced.
std::vector<lane_point> multiply_points(rng_batch& rng)
{
  std::vector<lane_point> pts;
  for (int i = 0; i < 40; ++i)
  {
    crypto::public_key key;
    rng.fill(&key, sizeof(key));
    ge_p3 p;
    crypto::hash_to_ec(curve_backend_x64, key, p);
    pts.push_back(lane_point_of(p));
  }
  std::vector<crypto::public_key> keys = edge_keys_batch();
  for (int i = 0; i < 24; ++i)
    keys.push_back(rng.key());
  for (const crypto::public_key& k : keys)
  {
    ge_p3 p;
    if (curve_backend_x64.ge_frombytes_vartime(&p, reinterpret_cast<const unsigned char*>(&k)) == 0)
      pts.push_back(lane_point_of(p));
  }
  for (std::size_t i = 0, n = pts.size(); i < n; i += 5)
  {
    lane_point q = pts[i];
    for (auto& c : q.w)
      add_p_where_room(c);
    pts.push_back(q);
  }
  return pts;
}

// One secret per lane, each lane against the one-at-a-time multiplication and, for the
// hashed points, libsodium's.
TEST_P(batch_kernel, multiply_lanes_against_one_at_a_time)
{
  rng_batch rng(16);
  const std::vector<lane_point> pts = multiply_points(rng);
  const std::vector<crypto::secret_key> edges = edge_secrets_batch();
  for (const crypto::batch_scan_kernel* k : this_kernel())
  {
    SCOPED_TRACE(k->name);
    ASSERT_NE(k->multiply, nullptr);
    sodium_checks sodium_checked;
    for (std::size_t start = 0; start < pts.size(); start += 3)
      for (std::size_t count : lane_counts(k->lanes))
      {
        std::uint64_t points[crypto::BATCH_SCAN_MAX_LANES][4][4];
        unsigned char secrets[crypto::BATCH_SCAN_MAX_LANES][32];
        std::size_t which[crypto::BATCH_SCAN_MAX_LANES];
        for (std::size_t j = 0; j < count; ++j)
        {
          which[j] = (start + j * 7) % pts.size();
          std::memcpy(points[j], pts[which[j]].w, sizeof(points[j]));
          const bool edge = (start + j) % 5 == 4;
          const crypto::secret_key s = edge ? edges[(start + j) % edges.size()] : rng.secret();
          std::memcpy(secrets[j], &s, 32);
          sodium_checked.wanted += !edge && which[j] < 40;
        }
        unsigned char out[crypto::BATCH_SCAN_MAX_LANES][32];
        std::memset(out, 0x5a, sizeof(out));
        k->multiply(out, points, secrets, count);
        for (std::size_t j = 0; j < crypto::BATCH_SCAN_MAX_LANES; ++j)
        {
          if (j >= count)
          {
            // Lanes past count are not written.
            for (unsigned char b : out[j])
              ASSERT_EQ(b, 0x5a);
            continue;
          }
          unsigned char want[32];
          ed25519_x64_scalarmult_extended(want, points[j], secrets[j]);
          ASSERT_EQ(hex_batch(out[j], 32), hex_batch(want, 32)) << which[j] << " " << hex_batch(secrets[j], 32);
          if (which[j] < 40)
          {
            // A prime-order point; libsodium gives no neutral element (secret 0).
            unsigned char enc[32], sodium[32];
            ge_p3 p{};
            std::memcpy(p.X, points[j][0], 32);
            std::memcpy(p.Y, points[j][1], 32);
            std::memcpy(p.Z, points[j][2], 32);
            std::memcpy(p.T, points[j][3], 32);
            curve_backend_x64.ge_p3_tobytes(enc, &p);
            if (crypto_scalarmult_ed25519_noclamp(sodium, secrets[j], enc) == 0)
            {
              ASSERT_EQ(hex_batch(out[j], 32), hex_batch(sodium, 32));
              ++sodium_checked.done;
              ++sodium_checked.by_lane[j];
            }
            else
              ASSERT_EQ(hex_batch(out[j], 32), "0100000000000000000000000000000000000000000000000000000000000000");
          }
        }
      }
    sodium_checked.expect_enough(*k);
  }
}
#endif

// secret * 8 * M(value) by the portable backend, one at a time: M, the times 8 and the
// multiplication as hash_to_ec and the key image make them.
std::string mapped_by_portable(const unsigned char* value, const unsigned char* secret)
{
  const curve_backend& b = curve_backend_51;
  ge_p2 m;
  ge_p1p1 m8;
  ge_p3 p;
  b.ge_fromfe_frombytes_vartime(&m, value);
  b.ge_mul8(&m8, &m);
  b.ge_p1p1_to_p3(&p, &m8);
  ge_p2 r;
  b.ge_scalarmult(&r, secret, &p);
  unsigned char out[32];
  b.ge_tobytes(out, &r);
  return hex_batch(out, 32);
}

// Key images from the hashed keys, the map to points in the lanes: every kernel against
// the portable map and multiplication, and libsodium where it multiplies, over values at
// and past p and 2^255 (the edge keys as values), and random values, which take every
// branch of the map.
TEST_P(batch_kernel, multiply_mapped_lanes_against_portable)
{
  rng_batch rng(20);
  std::vector<crypto::public_key> values = edge_keys_batch();
  for (int i = 0; i < 80; ++i)
  {
    crypto::public_key v;
    rng.fill(&v, sizeof(v));
    values.push_back(v);
  }
  const std::vector<crypto::secret_key> edges = edge_secrets_batch();
  const std::size_t edge_values = values.size() - 80;
  for (const crypto::batch_scan_kernel* k : this_kernel())
  {
    SCOPED_TRACE(k->name);
    ASSERT_NE(k->multiply_mapped, nullptr);
    sodium_checks sodium_checked;
    for (std::size_t start = 0; start < values.size(); start += 3)
      for (std::size_t count : lane_counts(k->lanes))
      {
        unsigned char in[crypto::BATCH_SCAN_MAX_LANES][32], secrets[crypto::BATCH_SCAN_MAX_LANES][32];
        for (std::size_t j = 0; j < count; ++j)
        {
          const std::size_t which = (start + j * 7) % values.size();
          std::memcpy(in[j], &values[which], 32);
          const bool edge = (start + j) % 5 == 4;
          const crypto::secret_key s = edge ? edges[(start + j) % edges.size()] : rng.secret();
          std::memcpy(secrets[j], &s, 32);
          // A random value maps to a point of order l once times 8, which libsodium takes.
          sodium_checked.wanted += !edge && which >= edge_values;
        }
        unsigned char out[crypto::BATCH_SCAN_MAX_LANES][32];
        std::memset(out, 0x5a, sizeof(out));
        k->multiply_mapped(out, in, secrets, count);
        for (std::size_t j = 0; j < crypto::BATCH_SCAN_MAX_LANES; ++j)
        {
          if (j >= count)
          {
            for (unsigned char b : out[j])
              ASSERT_EQ(b, 0x5a);
            continue;
          }
          ASSERT_EQ(hex_batch(out[j], 32), mapped_by_portable(in[j], secrets[j]))
            << hex_batch(in[j], 32) << " " << hex_batch(secrets[j], 32);
          static const unsigned char one[32] = {1};
          const std::string point = mapped_by_portable(in[j], one);
          const std::vector<unsigned char> enc = crypto_test::from_hex(point);
          unsigned char sodium[32];
          if (crypto_scalarmult_ed25519_noclamp(sodium, secrets[j], enc.data()) == 0)
          {
            ASSERT_EQ(hex_batch(out[j], 32), hex_batch(sodium, 32));
            ++sodium_checked.done;
            ++sodium_checked.by_lane[j];
          }
        }
      }
    sodium_checked.expect_enough(*k);
  }
}

TEST_F(batch_scan, prime_order_keys_against_libsodium)
{
  rng_batch rng(15);
  const std::size_t n = 3 * crypto::BATCH_SCAN_MAX_LANES + 5;
  std::vector<crypto::public_key> keys;
  for (std::size_t i = 0; i < n; ++i)
    keys.push_back(rng.prime_order_key());
  const crypto::secret_key sec = rng.secret();
  // 8 a mod l, then libsodium's multiplication without clamping.
  unsigned char eight[32] = {8}, a8[32];
  crypto_core_ed25519_scalar_mul(a8, eight, ubytes(const_cast<crypto::secret_key*>(&sec)));
  auto sodium = [&](const crypto::public_key& key, crypto::key_derivation& d) {
    return crypto_scalarmult_ed25519_noclamp(ubytes(&d), a8, ubytes(const_cast<crypto::public_key*>(&key))) == 0;
  };
  expect_kernels_match_with(keys, sec, sodium);
  for_each_batch_choice([&] {
    std::vector<crypto::key_derivation> got(n);
    std::unique_ptr<bool[]> ok(new bool[n]);
    crypto::scan_generate_key_derivations(keys.data(), n, sec, got.data(), ok.get());
    for (std::size_t i = 0; i < n; ++i)
    {
      crypto::key_derivation want;
      ASSERT_TRUE(sodium(keys[i], want));
      ASSERT_TRUE(ok[i]);
      ASSERT_EQ(hex_batch(&got[i], 32), hex_batch(&want, 32));
    }
  });
}

// s * G + a * H by libsodium (a = 0: s * G alone), the neutral element where it refuses.
std::string base_sum_by_sodium(const unsigned char* s, std::uint64_t a)
{
  static const std::string neutral = "0100000000000000000000000000000000000000000000000000000000000000";
  unsigned char sg[32], ah[32], h[32], factor[32] = {}, sum[32];
  if (crypto_scalarmult_ed25519_base_noclamp(sg, s) != 0)
    std::memcpy(sg, crypto_test::from_hex(neutral).data(), 32);
  for (int i = 0; i < 8; ++i)
    factor[i] = static_cast<unsigned char>(a >> (8 * i));
  ge_p3_tobytes(h, &ge_p3_H);
  if (crypto_scalarmult_ed25519_noclamp(ah, factor, h) != 0)
    std::memcpy(ah, crypto_test::from_hex(neutral).data(), 32);
  EXPECT_EQ(crypto_core_ed25519_add(sum, sg, ah), 0);
  return hex_batch(sum, 32);
}

// Secrets for the fixed-base multiplication: the edges, the top bits set and random ones.
std::vector<crypto::secret_key> base_secrets(rng_batch& rng)
{
  std::vector<crypto::secret_key> s = edge_secrets_batch();
  crypto::secret_key top{};
  top.data[31] = 0x70;
  s.push_back(top);
  crypto::secret_key eights;
  std::memset(eights.data, 0x88, sizeof(eights.data));
  eights.data[31] = 0x78;
  s.push_back(eights);
  for (int i = 0; i < 30; ++i)
    s.push_back(rng.secret());
  return s;
}

// Amounts at the ends of every radix-16 digit's range, and random ones.
std::vector<std::uint64_t> base_amounts(rng_batch& rng)
{
  std::vector<std::uint64_t> a = {0, 1, 8, 9, 15, 16, 0x8888888888888888ULL, 0x7777777777777777ULL,
                                  0xffffffffffffffffULL, 0xfffffffffffffff8ULL, 1000000000000ULL};
  for (int i = 0; i < 20; ++i)
  {
    std::uint64_t v;
    rng.fill(&v, sizeof(v));
    a.push_back(v);
  }
  return a;
}

// Each kernel's fixed-base multiplication, with and without the amount term, for every
// count up to its lanes, against libsodium; lanes past the count are left alone.
TEST_P(batch_kernel, multiply_base_lanes_against_libsodium)
{
  rng_batch rng(17);
  const std::vector<crypto::secret_key> secs = base_secrets(rng);
  const std::vector<std::uint64_t> amounts = base_amounts(rng);
  for (const crypto::batch_scan_kernel* k : this_kernel())
  {
    SCOPED_TRACE(k->name);
    ASSERT_NE(k->multiply_base, nullptr);
    const crypto::batch_scan_base_tables* tables = crypto::batch_scan_tables_of(*k);
    ASSERT_NE(tables, nullptr);
    for (int with_amounts = 0; with_amounts < 2; ++with_amounts)
      for (std::size_t start = 0; start < secs.size(); start += 5)
        for (std::size_t count = 1; count <= k->lanes; ++count)
        {
          unsigned char secrets[crypto::BATCH_SCAN_MAX_LANES][32];
          std::uint64_t a[crypto::BATCH_SCAN_MAX_LANES];
          for (std::size_t j = 0; j < count; ++j)
          {
            std::memcpy(secrets[j], &secs[(start + j) % secs.size()], 32);
            a[j] = amounts[(start + 3 * j + count) % amounts.size()];
          }
          unsigned char out[crypto::BATCH_SCAN_MAX_LANES][32];
          std::memset(out, 0x5a, sizeof(out));
          k->multiply_base(out, secrets, with_amounts ? a : nullptr, count, tables);
          for (std::size_t j = 0; j < crypto::BATCH_SCAN_MAX_LANES; ++j)
          {
            if (j >= count)
            {
              for (unsigned char b : out[j])
                ASSERT_EQ(b, 0x5a) << "lane past the count written";
              continue;
            }
            ASSERT_EQ(hex_batch(out[j], 32), base_sum_by_sodium(secrets[j], with_amounts ? a[j] : 0))
              << count << " " << hex_batch(secrets[j], 32) << " " << (with_amounts ? a[j] : 0);
          }
        }
  }
}

#if defined(TAVREL_HAVE_ED25519_X64)
// The owned outputs' group calls with each kernel chosen, for counts around the lanes:
// commitments and one-time public keys against libsodium, key images against the
// one-at-a-time fast path.
TEST_F(batch_scan, owned_output_groups_with_every_kernel)
{
  rng_batch rng(18);
  const std::vector<crypto::secret_key> edges = base_secrets(rng);
  const std::vector<std::uint64_t> edge_amounts = base_amounts(rng);
  if (processor_features::lacks(crypto::fast_path_supported(), {"bmi2", "adx"}))
    GTEST_SKIP() << "no BMI2 and ADX here: the one-at-a-time reference does not run";
  for (std::size_t count : {std::size_t(1), std::size_t(3), std::size_t(7), std::size_t(8), std::size_t(9),
                            std::size_t(17), std::size_t(40)})
  {
    std::vector<crypto::secret_key> secs(count);
    std::vector<std::uint64_t> amounts(count);
    std::vector<crypto::public_key> out_keys(count);
    for (std::size_t i = 0; i < count; ++i)
    {
      secs[i] = edges[(i * 5 + count) % edges.size()];
      amounts[i] = edge_amounts[(i * 3 + count) % edge_amounts.size()];
      rng.fill(&out_keys[i], 32);
    }
    for_each_batch_choice([&] {
      std::vector<crypto::public_key> made(count), pubs(count);
      std::vector<crypto::key_image> images(count);
      ASSERT_TRUE(crypto::fast_commitments(reinterpret_cast<const unsigned char(*)[32]>(secs.data()), amounts.data(),
                                           count, reinterpret_cast<unsigned char(*)[32]>(made.data())));
      ASSERT_TRUE(crypto::fast_public_keys_and_key_images(secs.data(), out_keys.data(), count, pubs.data(),
                                                          images.data()));
      for (std::size_t i = 0; i < count; ++i)
      {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(&secs[i]);
        ASSERT_EQ(hex_batch(&made[i], 32), base_sum_by_sodium(s, amounts[i])) << count << " " << i;
        ASSERT_EQ(hex_batch(&pubs[i], 32), base_sum_by_sodium(s, 0)) << count << " " << i;
        crypto::key_image one;
        ASSERT_TRUE(crypto::fast_generate_key_image(out_keys[i], secs[i], one));
        ASSERT_EQ(hex_batch(&images[i], 32), hex_batch(&one, 32)) << count << " " << i;
      }
    });
  }
}
#endif

// Subaddress spend keys of view-tag hits: each kernel directly and the group call with
// each kernel chosen, against the portable one-at-a-time derivation, byte for byte and
// refusal for refusal, over the edge keys and mixed keys, every count to past two batches.
TEST_F(batch_scan, subaddress_keys_against_portable)
{
  rng_batch rng(19);
  std::vector<crypto::public_key> keys = edge_keys_batch();
  for (int i = 0; i < 40; ++i)
    keys.push_back(rng.key());
  std::vector<crypto::key_derivation> derivations(keys.size());
  std::vector<std::size_t> indexes(keys.size());
  std::vector<crypto::public_key> want(keys.size());
  std::vector<char> want_ok(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
  {
    rng.fill(&derivations[i], 32);
    indexes[i] = i % 3 == 0 ? i * 1000003 : i;
    std::memset(&want[i], 0x5a, 32);
    want_ok[i] = crypto_ops::derive_subaddress_public_key(keys[i], derivations[i], indexes[i], want[i]);
  }
  std::size_t refused = 0;
  for (char k : want_ok)
    refused += k == 0;
  ASSERT_GT(refused, 10u);
  for (const crypto::batch_scan_kernel* k : batch_kernels_here())
  {
    SCOPED_TRACE(k->name);
    ASSERT_NE(k->subtract_base, nullptr);
    const crypto::batch_scan_base_tables* tables = crypto::batch_scan_tables_of(*k);
    ASSERT_NE(tables, nullptr);
    for (std::size_t start = 0; start < keys.size(); start += 3)
      for (std::size_t count = 1; count <= std::min(k->lanes, keys.size() - start); ++count)
      {
        crypto::ec_scalar s[crypto::BATCH_SCAN_MAX_LANES];
        for (std::size_t j = 0; j < count; ++j)
          crypto_ops::derivation_to_scalar(derivations[start + j], indexes[start + j], s[j]);
        unsigned char out[crypto::BATCH_SCAN_MAX_LANES][32];
        unsigned char ok[crypto::BATCH_SCAN_MAX_LANES];
        std::memset(out, 0x5a, sizeof(out));
        std::memset(ok, 2, sizeof(ok));
        k->subtract_base(out, ok, reinterpret_cast<const unsigned char(*)[32]>(&keys[start]),
                         reinterpret_cast<const unsigned char(*)[32]>(s), count, tables);
        for (std::size_t j = 0; j < crypto::BATCH_SCAN_MAX_LANES; ++j)
        {
          if (j >= count)
          {
            ASSERT_EQ(ok[j], 2) << "lane past the count written";
            for (unsigned char b : out[j])
              ASSERT_EQ(b, 0x5a) << "lane past the count written";
            continue;
          }
          ASSERT_EQ(ok[j] != 0, want_ok[start + j] != 0) << hex_batch(&keys[start + j], 32);
          ASSERT_EQ(hex_batch(out[j], 32), hex_batch(&want[start + j], 32)) << hex_batch(&keys[start + j], 32);
        }
      }
  }
  for (std::size_t n = 1; n <= 2 * crypto::BATCH_SCAN_MAX_LANES + 3; ++n)
    for_each_batch_choice([&] {
      const std::size_t start = (n * 7) % (keys.size() - n);
      std::vector<crypto::public_key> got(n);
      std::memset(got.data(), 0x5a, n * 32);
      std::unique_ptr<bool[]> ok(new bool[n]);
      crypto::scan_derive_subaddress_public_keys(&keys[start], &derivations[start], &indexes[start], n, got.data(),
                                                 ok.get());
      for (std::size_t i = 0; i < n; ++i)
      {
        ASSERT_EQ(ok[i], want_ok[start + i] != 0) << n << " " << i;
        ASSERT_EQ(hex_batch(&got[i], 32), hex_batch(&want[start + i], 32)) << n << " " << i;
      }
    });
}

} // namespace
