#include "ringct/bulletproofs_plus.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "orvik/log.h"
#include "ringct/bulletproofs_plus_internal.h"
#include "ringct/multiexp.h"
#include "ringct/range_proof_generators.h"
#include "ringct/rctOps.h"

namespace config {
// Domain strings of the generators and of the transcript seed (hashed without a terminator).
constexpr const char HASH_KEY_BULLETPROOF_PLUS_EXPONENT[] = "bulletproof_plus";
constexpr const char HASH_KEY_BULLETPROOF_PLUS_TRANSCRIPT[] = "bulletproof_plus_transcript";
} // namespace config

namespace rct {

namespace {

constexpr const char* LOG_CAT_BPP = "bulletproof_plus";
constexpr std::size_t maxN = 64;
constexpr std::size_t logN = 6;
constexpr std::size_t maxM = 16;
constexpr std::size_t GENERATOR_PAIRS = maxN * maxM;
// The most leading generator terms a cached Straus run takes.
constexpr std::size_t STRAUS_CACHED_TERMS = 232;
// Without tables, Straus is faster up to this many terms.
constexpr std::size_t STRAUS_MAX_UNCACHED = 95;

constexpr key ZERO = {{0x00}};
constexpr key ONE = {{0x01}};
constexpr key TWO = {{0x02}};
constexpr key MINUS_ONE = {{0xec, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}};

[[noreturn]] void fail(const std::string& msg)
{
  LOG_ERROR_CAT(LOG_CAT_BPP, msg);
  throw std::runtime_error(msg);
}

#define BPP_CHECK(cond, msg) \
  do                         \
  {                          \
    if (!(cond))             \
      fail(msg);             \
  } while (0)

// Verifier refusals: logged, then false.
#define BPP_REFUSE(cond, msg)          \
  do                                   \
  {                                    \
    if (!(cond))                       \
    {                                  \
      LOG_ERROR_CAT(LOG_CAT_BPP, msg); \
      return false;                    \
    }                                  \
  } while (0)

bool is_zero(const key& k) { return crypto_verify_32(k.bytes, ZERO.bytes) == 0; }
bool is_identity(const key& k) { return crypto_verify_32(k.bytes, I.bytes) == 0; }

key sc_times(const key& a, const key& b)
{
  key r;
  sc_mul(r.bytes, a.bytes, b.bytes);
  return r;
}

key sc_plus(const key& a, const key& b)
{
  key r;
  sc_add(r.bytes, a.bytes, b.bytes);
  return r;
}

key sc_minus(const key& a, const key& b)
{
  key r;
  sc_sub(r.bytes, a.bytes, b.bytes);
  return r;
}

ge_p3 Hi_p3[GENERATOR_PAIRS];
ge_p3 Gi_p3[GENERATOR_PAIRS];
std::shared_ptr<straus_cached_data> straus_HiGi_cache;
std::shared_ptr<pippenger_cached_data> pippenger_HiGi_cache;
key TWO_SIXTY_FOUR_MINUS_ONE;
key initial_transcript;
std::mutex init_mutex;
std::once_flag straus_once;
std::atomic<bool> init_done{false};
std::atomic<std::size_t> builds{0};
ge_p3 G_p3, H_p3;

void append_varint(std::string& out, std::size_t v)
{
  while (v >= 0x80)
  {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

key get_exponent(const key& base, std::size_t idx)
{
  std::string data(reinterpret_cast<const char*>(base.bytes), 32);
  data += config::HASH_KEY_BULLETPROOF_PLUS_EXPONENT;
  append_varint(data, idx);
  key hashed;
  cn_fast_hash(hashed, data.data(), data.size());
  ge_p3 p;
  hash_to_p3(p, hashed);
  key out;
  ge_p3_tobytes(out.bytes, &p);
  BPP_CHECK(!is_identity(out), "Exponent is point at infinity");
  return out;
}

using bulletproof_plus_internals::generator_set;

generator_set make_generator_set(bool derive)
{
  generator_set set;
  const char* failure = generator_pairs(bulletproof_plus_generator_text, GENERATOR_PAIRS,
                                        derive ? +[](std::size_t idx) { return get_exponent(H, idx); } : nullptr,
                                        set.Hi, set.Gi);
  BPP_CHECK(!failure, failure ? failure : "");
  const std::vector<MultiexpData> data = generator_terms(set.Gi, set.Hi);
  set.pippenger = pippenger_init_cache(data, 0, 0);
  return set;
}

void init_exponents()
{
  std::lock_guard<std::mutex> lock(init_mutex);
  if (init_done.load(std::memory_order_acquire))
    return;
  generator_set set = make_generator_set(false);
  std::copy(set.Hi.begin(), set.Hi.end(), Hi_p3);
  std::copy(set.Gi.begin(), set.Gi.end(), Gi_p3);
  pippenger_HiGi_cache = std::move(set.pippenger);
  BPP_CHECK(ge_frombytes_vartime(&G_p3, G.bytes) == 0, "ge_frombytes_vartime failed");
  BPP_CHECK(ge_frombytes_vartime(&H_p3, H.bytes) == 0, "ge_frombytes_vartime failed");

  key t = TWO;
  for (int i = 0; i < 6; ++i)
    t = sc_times(t, t);
  TWO_SIXTY_FOUR_MINUS_ONE = sc_minus(t, ONE);

  key seed;
  cn_fast_hash(seed, config::HASH_KEY_BULLETPROOF_PLUS_TRANSCRIPT,
               sizeof(config::HASH_KEY_BULLETPROOF_PLUS_TRANSCRIPT) - 1);
  ge_p3 seed_p3;
  hash_to_p3(seed_p3, seed);
  ge_p3_tobytes(initial_transcript.bytes, &seed_p3);

  builds.fetch_add(1);
  init_done.store(true, std::memory_order_release);
}

// Only sums of at most STRAUS_CACHED_TERMS generator terms read it (proofs of one amount), so
// it is built when the first of those runs rather than with the generators.
const std::shared_ptr<straus_cached_data>& straus_table()
{
  std::call_once(straus_once, [] {
    std::vector<MultiexpData> data;
    data.reserve(STRAUS_CACHED_TERMS);
    for (std::size_t i = 0; data.size() < STRAUS_CACHED_TERMS; ++i)
    {
      data.emplace_back(ZERO, Gi_p3[i]);
      data.emplace_back(ZERO, Hi_p3[i]);
    }
    straus_HiGi_cache = straus_init_cache(data, STRAUS_CACHED_TERMS);
  });
  return straus_HiGi_cache;
}

// g: how many leading terms are the generator list's, in table order.
key multiexp(const std::vector<MultiexpData>& terms, std::size_t g)
{
  if (g > 0)
  {
    if (g <= STRAUS_CACHED_TERMS && g == terms.size())
      return straus(terms, straus_table(), 0);
    return pippenger(terms, pippenger_HiGi_cache, g, get_pippenger_c(terms.size()));
  }
  if (terms.size() <= STRAUS_MAX_UNCACHED)
    return straus(terms, nullptr, 0);
  return pippenger(terms, nullptr, 0, get_pippenger_c(terms.size()));
}

key vector_exponent(const keyV& a, const keyV& b)
{
  BPP_CHECK(a.size() == b.size(), "Incompatible sizes of a and b");
  BPP_CHECK(a.size() <= GENERATOR_PAIRS, "Incompatible sizes of a and maxN");
  std::vector<MultiexpData> terms;
  terms.reserve(a.size() * 2);
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    terms.emplace_back(a[i], Gi_p3[i]);
    terms.emplace_back(b[i], Hi_p3[i]);
  }
  return multiexp(terms, terms.size());
}

// One eighth of sum(y a_i G_i + b_i H_i) + c H + d G, the eighth folded into the scalars.
key compute_LR(std::size_t size, const key& y, const std::vector<ge_p3>& Gv, std::size_t g0,
               const std::vector<ge_p3>& Hv, std::size_t h0, const keyV& a, std::size_t a0, const keyV& b,
               std::size_t b0, const key& c, const key& d)
{
  BPP_CHECK(size + g0 <= Gv.size(), "Incompatible size for G");
  BPP_CHECK(size + h0 <= Hv.size(), "Incompatible size for H");
  BPP_CHECK(size + a0 <= a.size(), "Incompatible size for a");
  BPP_CHECK(size + b0 <= b.size(), "Incompatible size for b");
  BPP_CHECK(size <= GENERATOR_PAIRS, "size is too large");
  const key y8 = sc_times(y, INV_EIGHT);
  std::vector<MultiexpData> terms;
  terms.reserve(size * 2 + 2);
  for (std::size_t i = 0; i < size; ++i)
  {
    terms.emplace_back(sc_times(a[a0 + i], y8), Gv[g0 + i]);
    terms.emplace_back(sc_times(b[b0 + i], INV_EIGHT), Hv[h0 + i]);
  }
  terms.emplace_back(sc_times(c, INV_EIGHT), H_p3);
  terms.emplace_back(sc_times(d, INV_EIGHT), G_p3);
  return multiexp(terms, 0);
}

void hadamard_fold(std::vector<ge_p3>& v, const key& a, const key& b)
{
  BPP_CHECK((v.size() & 1) == 0, "Vector size should be even");
  const std::size_t n = v.size() / 2;
  for (std::size_t i = 0; i < n; ++i)
  {
    ge_dsm_table c0, c1;
    ge_dsm_precomp(c0, &v[i]);
    ge_dsm_precomp(c1, &v[n + i]);
    ge_double_scalarmult_precomp_vartime2_p3(&v[i], a.bytes, c0, b.bytes, c1);
  }
  v.resize(n);
}

keyV vector_scalar(orvik::span<const key> a, const key& x)
{
  keyV res(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    sc_mul(res[i].bytes, a[i].bytes, x.bytes);
  return res;
}

keyV vector_add(const keyV& a, const keyV& b)
{
  BPP_CHECK(a.size() == b.size(), "Incompatible sizes of a and b");
  keyV res(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    sc_add(res[i].bytes, a[i].bytes, b[i].bytes);
  return res;
}

orvik::span<const key> view(const keyV& a) { return orvik::span<const key>(a.data(), a.size()); }

// sum a_i b_i y^(i+1)
key weighted_inner_product(orvik::span<const key> a, orvik::span<const key> b, const key& y)
{
  BPP_CHECK(a.size() == b.size(), "Incompatible sizes of a and b");
  key r = ZERO, p = ONE;
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    const key t = sc_times(a[i], b[i]);
    p = sc_times(p, y);
    sc_muladd(r.bytes, t.bytes, p.bytes, r.bytes);
  }
  return r;
}

key weighted_inner_product(const keyV& a, orvik::span<const key> b, const key& y)
{
  return weighted_inner_product(view(a), b, y);
}

// x^(l-2) by 4-bit windows over the fixed exponent: the same squarings and
// multiplications for every x.
key invert(const key& x)
{
  BPP_CHECK(!is_zero(x), "Cannot invert zero!");
  // l - 2, little-endian.
  static constexpr unsigned char L_MINUS_2[32] = {0xeb, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                  0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  key powers[16];
  powers[0] = ONE;
  powers[1] = x;
  for (int i = 2; i < 16; ++i)
    powers[i] = sc_times(powers[i - 1], x);
  key acc = ONE;
  bool started = false;
  for (int byte = 31; byte >= 0; --byte)
  {
    for (int half = 1; half >= 0; --half)
    {
      const unsigned d = (L_MINUS_2[byte] >> (4 * half)) & 15;
      if (started)
      {
        for (int s = 0; s < 4; ++s)
          acc = sc_times(acc, acc);
      }
      if (d)
      {
        acc = started ? sc_times(acc, powers[d]) : powers[d];
        started = true;
      }
    }
  }
  return acc;
}

// Every entry inverted with one single inversion; a zero anywhere fails before any change.
keyV invert(keyV xs)
{
  const std::size_t n = xs.size();
  if (n == 0)
    return xs;
  keyV scratch;
  scratch.reserve(n);
  key acc = ONE;
  for (std::size_t i = 0; i < n; ++i)
  {
    BPP_CHECK(!is_zero(xs[i]), "Cannot invert zero!");
    scratch.push_back(acc);
    acc = i == 0 ? xs[0] : sc_times(acc, xs[i]);
  }
  acc = invert(acc);
  for (std::size_t i = n; i-- > 0;)
  {
    const key t = sc_times(acc, xs[i]);
    xs[i] = sc_times(acc, scratch[i]);
    acc = t;
  }
  return xs;
}

orvik::span<const key> slice(const keyV& a, std::size_t start, std::size_t stop)
{
  BPP_CHECK(start < a.size(), "Invalid start index");
  BPP_CHECK(stop <= a.size(), "Invalid stop index");
  BPP_CHECK(start < stop, "Invalid start/stop indices");
  return orvik::span<const key>(&a[start], stop - start);
}

// x^2 + x^4 + ... + x^n, n a power of two.
key sum_of_even_powers(const key& x, std::size_t n)
{
  BPP_CHECK((n & (n - 1)) == 0, "Need n to be a power of 2");
  BPP_CHECK(n != 0, "Need n > 0");
  key x1 = sc_times(x, x);
  key r = x1;
  while (n > 2)
  {
    sc_muladd(r.bytes, x1.bytes, r.bytes, r.bytes);
    x1 = sc_times(x1, x1);
    n /= 2;
  }
  return r;
}

// y + y^2 + ... + y^n, n >= 1.
key power_series_sum(const key& y, std::size_t n)
{
  key r = ONE, p = y;
  for (std::size_t i = 1; i <= n; ++i)
  {
    if (i > 1)
      p = sc_times(p, y);
    r = sc_plus(r, p);
  }
  return sc_minus(r, ONE);
}

key hash_cat(std::initializer_list<key> keys) { return hash_to_scalar(keyV(keys)); }

bool below_2_64(const key& k)
{
  for (int i = 8; i < 32; ++i)
  {
    if (k.bytes[i])
      return false;
  }
  return true;
}

} // namespace

BulletproofPlus bulletproof_plus_PROVE(const keyV& sv, const keyV& gamma)
{
  BPP_CHECK(sv.size() == gamma.size(), "Incompatible sizes of sv and gamma");
  BPP_CHECK(!sv.empty(), "sv is empty");
  // An amount at or above 2^64 would only make a proof that no verifier accepts.
  for (const key& s : sv)
    BPP_CHECK(sc_check(s.bytes) == 0 && below_2_64(s), "Invalid sv input");
  for (const key& g : gamma)
    BPP_CHECK(sc_check(g.bytes) == 0, "Invalid gamma input");

  init_exponents();

  const std::size_t n = sv.size();
  std::size_t M = 1, logM = 0;
  while (M < n && M <= maxM)
  {
    M <<= 1;
    ++logM;
  }
  BPP_CHECK(M <= maxM, "sv/gamma are too large");
  const std::size_t MN = M * maxN;
  const std::size_t rounds = logM + logN;

  keyV V(n);
  for (std::size_t j = 0; j < n; ++j)
    addKeys2(V[j], sc_times(gamma[j], INV_EIGHT), sc_times(sv[j], INV_EIGHT), H);

  keyV aL(MN), aR(MN), aL8(MN), aR8(MN);
  const key minus_inv_eight = sc_minus(ZERO, INV_EIGHT);
  for (std::size_t j = 0; j < M; ++j)
  {
    for (std::size_t i = 0; i < maxN; ++i)
    {
      const std::size_t k = j * maxN + i;
      if (j < n && ((sv[j].bytes[i / 8] >> (i % 8)) & 1))
      {
        aL[k] = ONE;
        aL8[k] = INV_EIGHT;
        aR[k] = aR8[k] = ZERO;
      }
      else
      {
        aL[k] = aL8[k] = ZERO;
        aR[k] = MINUS_ONE;
        aR8[k] = minus_inv_eight;
      }
    }
  }
  const key hashed_V = hash_to_scalar(V);

  for (;;)
  {
    key T = hash_cat({initial_transcript, hashed_V});

    const key alpha = skGen();
    key A;
    addKeys(A, vector_exponent(aL8, aR8), scalarmultBase(sc_times(alpha, INV_EIGHT)));

    const key y = hash_cat({T, A});
    if (is_zero(y))
    {
      LOG_INFO_CAT(LOG_CAT_BPP, "y is 0, trying again");
      continue;
    }
    T = y;
    const key z = hash_to_scalar(y);
    if (is_zero(z))
    {
      LOG_INFO_CAT(LOG_CAT_BPP, "z is 0, trying again");
      continue;
    }
    T = z;
    const key z2 = sc_times(z, z);

    // d[j*64 + i] = z^(2(j+1)) 2^i
    keyV d(MN);
    d[0] = z2;
    for (std::size_t i = 1; i < maxN; ++i)
      d[i] = sc_times(d[i - 1], TWO);
    for (std::size_t j = 1; j < M; ++j)
      for (std::size_t i = 0; i < maxN; ++i)
        d[j * maxN + i] = sc_times(d[(j - 1) * maxN + i], z2);

    keyV ypow(MN + 2);
    ypow[0] = ONE;
    for (std::size_t i = 1; i < MN + 2; ++i)
      ypow[i] = sc_times(ypow[i - 1], y);

    keyV aprime(MN), bprime(MN);
    for (std::size_t k = 0; k < MN; ++k)
    {
      aprime[k] = sc_minus(aL[k], z);
      sc_muladd(bprime[k].bytes, d[k].bytes, ypow[MN - k].bytes, sc_plus(aR[k], z).bytes);
    }

    key alpha1 = alpha;
    {
      key t = ONE;
      for (std::size_t j = 0; j < n; ++j)
      {
        t = sc_times(t, z2);
        sc_muladd(alpha1.bytes, sc_times(ypow[MN + 1], t).bytes, gamma[j].bytes, alpha1.bytes);
      }
    }

    const key yinv = invert(y);
    keyV yinvpow(MN);
    yinvpow[0] = ONE;
    for (std::size_t i = 1; i < MN; ++i)
      yinvpow[i] = sc_times(yinvpow[i - 1], yinv);

    std::vector<ge_p3> Gprime(Gi_p3, Gi_p3 + MN), Hprime(Hi_p3, Hi_p3 + MN);
    keyV L(rounds), R(rounds);
    std::size_t len = MN;
    std::size_t round = 0;
    bool retry = false;
    while (len > 1)
    {
      const std::size_t m = len / 2;
      const key cL = weighted_inner_product(slice(aprime, 0, m), slice(bprime, m, len), y);
      const key cR = weighted_inner_product(vector_scalar(slice(aprime, m, len), ypow[m]), slice(bprime, 0, m), y);
      const key dL = skGen();
      const key dR = skGen();
      L[round] = compute_LR(m, yinvpow[m], Gprime, m, Hprime, 0, aprime, 0, bprime, m, cL, dL);
      R[round] = compute_LR(m, ypow[m], Gprime, 0, Hprime, m, aprime, m, bprime, 0, cR, dR);
      const key c = hash_cat({T, L[round], R[round]});
      if (is_zero(c))
      {
        LOG_INFO_CAT(LOG_CAT_BPP, "challenge is 0, trying again");
        retry = true;
        break;
      }
      T = c;
      const key cinv = invert(c);
      hadamard_fold(Gprime, cinv, sc_times(yinvpow[m], c));
      hadamard_fold(Hprime, c, cinv);

      aprime = vector_add(vector_scalar(slice(aprime, 0, m), c),
                          vector_scalar(slice(aprime, m, len), sc_times(cinv, ypow[m])));
      bprime = vector_add(vector_scalar(slice(bprime, 0, m), cinv), vector_scalar(slice(bprime, m, len), c));

      const key c2 = sc_times(c, c), cinv2 = sc_times(cinv, cinv);
      sc_muladd(alpha1.bytes, dL.bytes, c2.bytes, alpha1.bytes);
      sc_muladd(alpha1.bytes, dR.bytes, cinv2.bytes, alpha1.bytes);
      len = m;
      ++round;
    }
    if (retry)
      continue;

    const key r = skGen(), s = skGen(), dprime = skGen(), eta = skGen();
    key A1;
    {
      key hs;
      sc_mul(hs.bytes, sc_times(r, y).bytes, bprime[0].bytes);
      sc_muladd(hs.bytes, sc_times(s, y).bytes, aprime[0].bytes, hs.bytes);
      std::vector<MultiexpData> terms;
      terms.reserve(4);
      terms.emplace_back(sc_times(r, INV_EIGHT), Gprime[0]);
      terms.emplace_back(sc_times(s, INV_EIGHT), Hprime[0]);
      terms.emplace_back(sc_times(dprime, INV_EIGHT), G_p3);
      terms.emplace_back(sc_times(hs, INV_EIGHT), H_p3);
      A1 = multiexp(terms, 0);
    }
    key B;
    addKeys2(B, sc_times(eta, INV_EIGHT), sc_times(sc_times(sc_times(r, y), s), INV_EIGHT), H);

    const key e = hash_cat({T, A1, B});
    if (is_zero(e))
    {
      LOG_INFO_CAT(LOG_CAT_BPP, "e is 0, trying again");
      continue;
    }
    const key e2 = sc_times(e, e);
    key r1, s1, d1;
    sc_muladd(r1.bytes, aprime[0].bytes, e.bytes, r.bytes);
    sc_muladd(s1.bytes, bprime[0].bytes, e.bytes, s.bytes);
    sc_muladd(d1.bytes, dprime.bytes, e.bytes, eta.bytes);
    sc_muladd(d1.bytes, alpha1.bytes, e2.bytes, d1.bytes);

    return BulletproofPlus(V, A, A1, B, r1, s1, d1, L, R);
  }
}

BulletproofPlus bulletproof_plus_PROVE(const key& sv, const key& gamma)
{
  return bulletproof_plus_PROVE(keyV{sv}, keyV{gamma});
}

BulletproofPlus bulletproof_plus_PROVE(const std::vector<std::uint64_t>& v, const keyV& gamma)
{
  BPP_CHECK(v.size() == gamma.size(), "Incompatible sizes of v and gamma");
  keyV sv(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    sv[i] = d2h(v[i]);
  return bulletproof_plus_PROVE(sv, gamma);
}

BulletproofPlus bulletproof_plus_PROVE(std::uint64_t v, const key& gamma)
{
  return bulletproof_plus_PROVE(std::vector<std::uint64_t>{v}, keyV{gamma});
}

namespace {

struct bp_plus_proof_data_t
{
  key y, z, e;
  keyV challenges;
  std::size_t padded_count_log;
  std::size_t inverse_offset;
};

} // namespace

bool bulletproof_plus_VERIFY(const std::vector<const BulletproofPlus*>& proofs)
{
  init_exponents();

  std::vector<bp_plus_proof_data_t> pd;
  pd.reserve(proofs.size());
  keyV to_invert;
  std::size_t max_length = 0, nV = 0, max_logM = 0;
  for (const BulletproofPlus* pp : proofs)
  {
    const BulletproofPlus& p = *pp;
    BPP_REFUSE(sc_check(p.r1.bytes) == 0, "Input scalar not in range");
    BPP_REFUSE(sc_check(p.s1.bytes) == 0, "Input scalar not in range");
    BPP_REFUSE(sc_check(p.d1.bytes) == 0, "Input scalar not in range");
    BPP_REFUSE(!p.V.empty(), "V does not have at least one element");
    BPP_REFUSE(p.L.size() == p.R.size(), "Mismatched L and R sizes");
    BPP_REFUSE(!p.L.empty(), "Empty proof");

    bp_plus_proof_data_t d;
    key T = hash_cat({initial_transcript, hash_to_scalar(p.V)});
    d.y = T = hash_cat({T, p.A});
    BPP_REFUSE(!is_zero(d.y), "y == 0");
    d.z = T = hash_to_scalar(d.y);
    BPP_REFUSE(!is_zero(d.z), "z == 0");

    d.padded_count_log = 0;
    while (d.padded_count_log < 5 && (std::size_t(1) << d.padded_count_log) < p.V.size())
      ++d.padded_count_log;
    const std::size_t rounds = logN + d.padded_count_log;
    BPP_REFUSE(p.L.size() == rounds, "Proof is not the expected size");

    d.challenges.resize(rounds);
    for (std::size_t k = 0; k < rounds; ++k)
    {
      d.challenges[k] = T = hash_cat({T, p.L[k], p.R[k]});
      BPP_REFUSE(!is_zero(d.challenges[k]), "challenges[j] == 0");
    }
    d.e = hash_cat({T, p.A1, p.B});
    BPP_REFUSE(!is_zero(d.e), "e == 0");

    d.inverse_offset = to_invert.size();
    to_invert.insert(to_invert.end(), d.challenges.begin(), d.challenges.end());
    to_invert.push_back(d.y);
    max_length = std::max(max_length, p.L.size());
    nV += p.V.size();
    max_logM = std::max(max_logM, d.padded_count_log);
    pd.push_back(std::move(d));
  }
  BPP_REFUSE(max_length <= 10, "At least one proof is too large");
  const std::size_t maxMN = std::size_t(1) << max_length;

  std::vector<MultiexpData> terms;
  terms.reserve(nV + (2 * (max_logM + logN) + 3) * proofs.size() + 2 * maxMN + 2);
  terms.resize(2 * maxMN);

  const keyV inverses = invert(std::move(to_invert));

  keyV g_scalars(maxMN, ZERO), h_scalars(maxMN, ZERO);
  key G_scalar = ZERO, H_scalar = ZERO;

  for (std::size_t pi = 0; pi < proofs.size(); ++pi)
  {
    const BulletproofPlus& p = *proofs[pi];
    const bp_plus_proof_data_t& d = pd[pi];
    const std::size_t M = std::size_t(1) << d.padded_count_log;
    const std::size_t MN = M * maxN;
    const std::size_t rounds = d.challenges.size();

    key w;
    do
      w = skGen();
    while (is_zero(w));

    std::vector<ge_p3> V8(p.V.size()), L8(rounds), R8(rounds);
    for (std::size_t j = 0; j < p.V.size(); ++j)
      scalarmult8(V8[j], p.V[j]);
    for (std::size_t k = 0; k < rounds; ++k)
      scalarmult8(L8[k], p.L[k]);
    for (std::size_t k = 0; k < rounds; ++k)
      scalarmult8(R8[k], p.R[k]);
    ge_p3 A1_8, B8, A8;
    scalarmult8(A1_8, p.A1);
    scalarmult8(B8, p.B);
    scalarmult8(A8, p.A);

    key yMN = d.y;
    for (std::size_t k = 0; k < d.padded_count_log + logN; ++k)
      yMN = sc_times(yMN, yMN);
    const key yMN1 = sc_times(yMN, d.y);
    const key e2 = sc_times(d.e, d.e);
    const key z2 = sc_times(d.z, d.z);
    const key minus_w = sc_minus(ZERO, w);

    {
      key t = sc_times(sc_times(sc_minus(ZERO, e2), yMN1), w);
      for (std::size_t j = 0; j < p.V.size(); ++j)
      {
        t = sc_times(t, z2);
        terms.emplace_back(t, V8[j]);
      }
    }
    terms.emplace_back(minus_w, B8);
    terms.emplace_back(sc_times(minus_w, d.e), A1_8);
    const key round_factor = sc_times(minus_w, e2);
    terms.emplace_back(round_factor, A8);

    sc_muladd(G_scalar.bytes, w.bytes, p.d1.bytes, G_scalar.bytes);

    keyV dv(MN);
    dv[0] = z2;
    for (std::size_t i = 1; i < maxN; ++i)
      dv[i] = sc_plus(dv[i - 1], dv[i - 1]);
    for (std::size_t j = 1; j < M; ++j)
      for (std::size_t i = 0; i < maxN; ++i)
        dv[j * maxN + i] = sc_times(dv[(j - 1) * maxN + i], z2);

    {
      const key S_d = sc_times(TWO_SIXTY_FOUR_MINUS_ONE, sum_of_even_powers(d.z, 2 * M));
      const key S_y = power_series_sum(d.y, MN);
      key inner = sc_times(sc_times(yMN1, d.z), S_d);
      sc_muladd(inner.bytes, sc_minus(z2, d.z).bytes, S_y.bytes, inner.bytes);
      key h = sc_times(e2, inner);
      sc_muladd(h.bytes, sc_times(p.r1, d.y).bytes, p.s1.bytes, h.bytes);
      sc_muladd(H_scalar.bytes, w.bytes, h.bytes, H_scalar.bytes);
    }

    const key* cinv = &inverses[d.inverse_offset];
    const key& yinv = inverses[d.inverse_offset + rounds];

    keyV P(MN);
    P[0] = cinv[0];
    P[1] = d.challenges[0];
    for (std::size_t k = 1; k < rounds; ++k)
    {
      const std::size_t top = (std::size_t(1) << (k + 1)) - 1;
      for (std::size_t s = top; s >= 1 && s <= top; s -= 2)
      {
        P[s] = sc_times(P[s / 2], d.challenges[k]);
        P[s - 1] = sc_times(P[s / 2], cinv[k]);
        if (s == 1)
          break;
      }
    }

    {
      key u = sc_times(sc_times(d.e, p.r1), w);
      key v = sc_times(sc_times(sc_minus(ZERO, e2), w), yMN);
      const key e2zw = sc_times(sc_times(e2, d.z), w);
      const key es1w = sc_times(sc_times(d.e, p.s1), w);
      for (std::size_t i = 0; i < MN; ++i)
      {
        key g = e2zw;
        sc_muladd(g.bytes, u.bytes, P[i].bytes, g.bytes);
        g_scalars[i] = sc_plus(g_scalars[i], g);

        key h = sc_minus(sc_times(es1w, P[MN - 1 - i]), e2zw);
        sc_muladd(h.bytes, v.bytes, dv[i].bytes, h.bytes);
        h_scalars[i] = sc_plus(h_scalars[i], h);

        u = sc_times(u, yinv);
        v = sc_times(v, yinv);
      }
    }

    for (std::size_t k = 0; k < rounds; ++k)
    {
      terms.emplace_back(sc_times(sc_times(d.challenges[k], d.challenges[k]), round_factor), L8[k]);
      terms.emplace_back(sc_times(sc_times(cinv[k], cinv[k]), round_factor), R8[k]);
    }
  }

  terms.emplace_back(G_scalar, G_p3);
  terms.emplace_back(H_scalar, H_p3);
  for (std::size_t i = 0; i < maxMN; ++i)
  {
    terms[2 * i] = MultiexpData(g_scalars[i], Gi_p3[i]);
    terms[2 * i + 1] = MultiexpData(h_scalars[i], Hi_p3[i]);
  }

  if (!is_identity(multiexp(terms, 2 * maxMN)))
  {
    LOG_ERROR_CAT(LOG_CAT_BPP, "Verification failure");
    return false;
  }
  return true;
}

bool bulletproof_plus_VERIFY(const std::vector<BulletproofPlus>& proofs)
{
  std::vector<const BulletproofPlus*> ptrs;
  ptrs.reserve(proofs.size());
  for (const BulletproofPlus& p : proofs)
    ptrs.push_back(&p);
  return bulletproof_plus_VERIFY(ptrs);
}

bool bulletproof_plus_VERIFY(const BulletproofPlus& proof)
{
  return bulletproof_plus_VERIFY(std::vector<const BulletproofPlus*>{&proof});
}

namespace bulletproof_plus_internals {

key get_exponent(const key& base, std::size_t idx) { return rct::get_exponent(base, idx); }
void init_exponents() { rct::init_exponents(); }
generator_set make_generator_set(bool derive) { return rct::make_generator_set(derive); }
key multiexp(const std::vector<MultiexpData>& terms, std::size_t g) { return rct::multiexp(terms, g); }
key vector_exponent(const keyV& a, const keyV& b) { return rct::vector_exponent(a, b); }
key compute_LR(std::size_t size, const key& y, const std::vector<ge_p3>& G, std::size_t g0,
               const std::vector<ge_p3>& H, std::size_t h0, const keyV& a, std::size_t a0, const keyV& b,
               std::size_t b0, const key& c, const key& d)
{
  return rct::compute_LR(size, y, G, g0, H, h0, a, a0, b, b0, c, d);
}
void hadamard_fold(std::vector<ge_p3>& v, const key& a, const key& b) { rct::hadamard_fold(v, a, b); }
keyV vector_scalar(orvik::span<const key> a, const key& x) { return rct::vector_scalar(a, x); }
keyV vector_add(const keyV& a, const keyV& b) { return rct::vector_add(a, b); }
key weighted_inner_product(orvik::span<const key> a, orvik::span<const key> b, const key& y)
{
  return rct::weighted_inner_product(a, b, y);
}
key weighted_inner_product(const keyV& a, orvik::span<const key> b, const key& y)
{
  return rct::weighted_inner_product(a, b, y);
}
key invert(const key& x) { return rct::invert(x); }
keyV invert(keyV xs) { return rct::invert(std::move(xs)); }
orvik::span<const key> slice(const keyV& a, std::size_t start, std::size_t stop) { return rct::slice(a, start, stop); }
key sum_of_even_powers(const key& x, std::size_t n) { return rct::sum_of_even_powers(x, n); }
key power_series_sum(const key& y, std::size_t n) { return rct::power_series_sum(y, n); }
const ge_p3& Gi(std::size_t i) { return Gi_p3[i]; }
const ge_p3& Hi(std::size_t i) { return Hi_p3[i]; }
std::shared_ptr<straus_cached_data> straus_cache() { return straus_table(); }
std::shared_ptr<pippenger_cached_data> pippenger_cache() { return pippenger_HiGi_cache; }
const key& two_sixty_four_minus_one() { return TWO_SIXTY_FOUR_MINUS_ONE; }
const key& initial_transcript() { return rct::initial_transcript; }
std::size_t table_builds() { return builds.load(); }

} // namespace bulletproof_plus_internals

} // namespace rct
