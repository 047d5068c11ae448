#include "ringct/bulletproofs.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "common/scope_timing.h"
#include "orvik/log.h"
#include "ringct/bulletproofs_internal.h"
#include "ringct/multiexp.h"
#include "ringct/range_proof_generators.h"
#include "ringct/rctOps.h"

namespace config {
// Domain string of the proof generators (hashed without a terminator).
constexpr const char HASH_KEY_BULLETPROOF_EXPONENT[] = "bulletproof";
} // namespace config

namespace rct {

namespace {

constexpr const char* LOG_CAT_BP = "bulletproofs";
constexpr std::size_t maxN = 64;
constexpr std::size_t maxM = 16;
constexpr std::size_t GENERATOR_PAIRS = maxN * maxM;
// The most leading generator terms a cached Straus run takes.
constexpr std::size_t STRAUS_CACHED_TERMS = 232;
// Without tables, Straus is faster up to this many terms.
constexpr std::size_t STRAUS_MAX_UNCACHED = 95;

constexpr key TWO = {{0x02}};
constexpr key MINUS_ONE = {{0xec, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}};

[[noreturn]] void fail(const std::string& msg)
{
  LOG_ERROR_CAT(LOG_CAT_BP, msg);
  throw std::runtime_error(msg);
}

#define BP_CHECK(cond, msg) \
  do                        \
  {                         \
    if (!(cond))            \
      fail(msg);            \
  } while (0)

// Verifier refusals: logged, then false.
#define BP_REFUSE(cond, msg)         \
  do                                 \
  {                                  \
    if (!(cond))                     \
    {                                \
      LOG_ERROR_CAT(LOG_CAT_BP, msg); \
      return false;                  \
    }                                \
  } while (0)

bool is_zero(const key& k) { return crypto_verify_32(k.bytes, Z.bytes) == 0; }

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
std::mutex init_mutex;
std::atomic<bool> init_done{false};
ge_p3 H_p3;

keyV vector_scalar(orvik::span<const key> a, const key& x)
{
  keyV res(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    sc_mul(res[i].bytes, a[i].bytes, x.bytes);
  return res;
}

// x^(l-2) by 4-bit windows over the fixed exponent; 0 stays 0.
key invert(const key& x)
{
  // l - 2, little-endian.
  static constexpr unsigned char L_MINUS_2[32] = {0xeb, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                  0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};
  key powers[16];
  powers[0] = I;
  powers[1] = x;
  for (int i = 2; i < 16; ++i)
    powers[i] = sc_times(powers[i - 1], x);
  key acc = I;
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

keyV vector_powers(const key& x, std::size_t n)
{
  keyV res(n);
  if (n == 0)
    return res;
  res[0] = I;
  if (n == 1)
    return res;
  res[1] = x;
  for (std::size_t i = 2; i < n; ++i)
    res[i] = sc_times(res[i - 1], x);
  return res;
}

keyV vector_add(const keyV& a, const keyV& b)
{
  BP_CHECK(a.size() == b.size(), "Incompatible sizes of a and b");
  keyV res(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    sc_add(res[i].bytes, a[i].bytes, b[i].bytes);
  return res;
}

keyV hadamard(const keyV& a, const keyV& b)
{
  BP_CHECK(a.size() == b.size(), "Incompatible sizes of a and b");
  keyV res(a.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    sc_mul(res[i].bytes, a[i].bytes, b[i].bytes);
  return res;
}

key inner_product(orvik::span<const key> a, orvik::span<const key> b)
{
  BP_CHECK(a.size() == b.size(), "Incompatible sizes of a and b");
  key res = Z;
  for (std::size_t i = 0; i < a.size(); ++i)
    sc_muladd(res.bytes, a[i].bytes, b[i].bytes, res.bytes);
  return res;
}

orvik::span<const key> view(const keyV& a) { return orvik::span<const key>(a.data(), a.size()); }

key inner_product(const keyV& a, const keyV& b) { return inner_product(view(a), view(b)); }

orvik::span<const key> slice(const keyV& a, std::size_t start, std::size_t stop)
{
  BP_CHECK(start < a.size(), "Invalid start index");
  BP_CHECK(stop <= a.size(), "Invalid stop index");
  BP_CHECK(start < stop, "Invalid start/stop indices");
  return orvik::span<const key>(&a[start], stop - start);
}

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
  data += config::HASH_KEY_BULLETPROOF_EXPONENT;
  append_varint(data, idx);
  key hashed;
  cn_fast_hash(hashed, data.data(), data.size());
  ge_p3 p;
  hash_to_p3(p, hashed);
  key out;
  ge_p3_tobytes(out.bytes, &p);
  BP_CHECK(!(out == I), "Exponent is point at infinity");
  return out;
}

using bulletproof_internals::generator_set;

generator_set make_generator_set(bool derive)
{
  generator_set set;
  const char* failure = generator_pairs(bulletproof_generator_text, GENERATOR_PAIRS,
                                        derive ? +[](std::size_t idx) { return get_exponent(H, idx); } : nullptr,
                                        set.Hi, set.Gi);
  BP_CHECK(!failure, failure ? failure : "");
  const std::vector<MultiexpData> data = generator_terms(set.Gi, set.Hi);
  set.straus = straus_init_cache(data, STRAUS_CACHED_TERMS);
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
  straus_HiGi_cache = std::move(set.straus);
  pippenger_HiGi_cache = std::move(set.pippenger);
  BP_CHECK(ge_frombytes_vartime(&H_p3, H.bytes) == 0, "ge_frombytes_vartime failed");

  if (orvik::log::allowed(orvik::log::level_info, LOG_CAT_BP))
  {
    const std::size_t straus_size = straus_get_cache_size(straus_HiGi_cache);
    const std::size_t pippenger_size = pippenger_get_cache_size(pippenger_HiGi_cache);
    LOG_INFO_CAT(LOG_CAT_BP, "Hi_p3/Gi_p3 cache size: " << (sizeof(Hi_p3) + sizeof(Gi_p3)) / 1024 << " kB");
    LOG_INFO_CAT(LOG_CAT_BP, "Straus cache size: " << straus_size / 1024 << " kB");
    LOG_INFO_CAT(LOG_CAT_BP, "Pippenger cache size: " << pippenger_size / 1024 << " kB");
    LOG_INFO_CAT(LOG_CAT_BP, "Total cache size: " << (straus_size + pippenger_size) / 1024 << "kB");
  }
  init_done.store(true, std::memory_order_release);
}

// g: how many leading terms are the generator list's, in table order.
key multiexp(const std::vector<MultiexpData>& terms, std::size_t g)
{
  if (g > 0)
  {
    if (g <= STRAUS_CACHED_TERMS && g == terms.size())
      return straus(terms, straus_HiGi_cache, 0);
    return pippenger(terms, pippenger_HiGi_cache, g, get_pippenger_c(terms.size()));
  }
  if (terms.size() <= STRAUS_MAX_UNCACHED)
    return straus(terms, nullptr, 0);
  return pippenger(terms, nullptr, 0, get_pippenger_c(terms.size()));
}

key vector_exponent(const keyV& a, const keyV& b)
{
  BP_CHECK(a.size() == b.size(), "Incompatible sizes of a and b");
  BP_CHECK(a.size() <= GENERATOR_PAIRS, "Incompatible sizes of a and maxN");
  std::vector<MultiexpData> terms;
  terms.reserve(a.size() * 2);
  for (std::size_t i = 0; i < a.size(); ++i)
  {
    terms.emplace_back(a[i], Gi_p3[i]);
    terms.emplace_back(b[i], Hi_p3[i]);
  }
  return multiexp(terms, terms.size());
}

key cross_vector_exponent8(std::size_t size, const std::vector<ge_p3>& A, std::size_t iA,
                           const std::vector<ge_p3>& B, std::size_t iB, const keyV& a, std::size_t ia,
                           const keyV& b, std::size_t ib, const keyV* scale, const key* extra)
{
  BP_CHECK(size + iA <= A.size(), "Incompatible size for A");
  BP_CHECK(size + iB <= B.size(), "Incompatible size for B");
  BP_CHECK(size + ia <= a.size(), "Incompatible size for a");
  BP_CHECK(size + ib <= b.size(), "Incompatible size for b");
  BP_CHECK(size <= GENERATOR_PAIRS, "size is too large");
  BP_CHECK(!scale || size == scale->size() / 2, "Incompatible size for scale");
  std::vector<MultiexpData> terms;
  terms.reserve(size * 2 + 1);
  for (std::size_t i = 0; i < size; ++i)
  {
    terms.emplace_back(sc_times(a[ia + i], INV_EIGHT), A[iA + i]);
    key sb = sc_times(b[ib + i], INV_EIGHT);
    if (scale)
      sb = sc_times(sb, (*scale)[iB + i]);
    terms.emplace_back(sb, B[iB + i]);
  }
  terms.emplace_back(extra ? sc_times(*extra, INV_EIGHT) : Z, H_p3);
  return multiexp(terms, 0);
}

void hadamard_fold(std::vector<ge_p3>& v, const keyV* scale, const key& a, const key& b)
{
  BP_CHECK((v.size() & 1) == 0, "Vector size should be even");
  const std::size_t n = v.size() / 2;
  for (std::size_t i = 0; i < n; ++i)
  {
    ge_dsm_table c0, c1;
    ge_dsm_precomp(c0, &v[i]);
    ge_dsm_precomp(c1, &v[n + i]);
    const key sa = scale ? sc_times(a, (*scale)[i]) : a;
    const key sb = scale ? sc_times(b, (*scale)[n + i]) : b;
    ge_double_scalarmult_precomp_vartime2_p3(&v[i], sa.bytes, c0, sb.bytes, c1);
  }
  v.resize(n);
}

struct static_vectors
{
  keyV oneN, twoN;
  key ip12;
  static_vectors() : oneN(maxN, I), twoN(vector_powers(TWO, maxN)), ip12(inner_product(oneN, twoN)) {}
};

// Built by the first proof, not before main: a program that proves nothing never pays.
const static_vectors& statics()
{
  static const static_vectors s;
  return s;
}

key hash_cat(std::initializer_list<key> keys) { return hash_to_scalar(keyV(keys)); }

// Smallest power of two M with M >= m, and its log2.
void pad_count(std::size_t m, std::size_t& M, std::size_t& logM)
{
  M = 1;
  logM = 0;
  while (M < m)
  {
    M <<= 1;
    ++logM;
  }
}

bool below_2_64(const key& k)
{
  for (int i = 8; i < 32; ++i)
  {
    if (k.bytes[i])
      return false;
  }
  return true;
}

// The amounts' commitments, each gamma*G + v*H, stored times 1/8.
keyV commitments_of(const keyV& sv, const keyV& gamma)
{
  const std::size_t m = sv.size();
  keyV V(m);
  for (std::size_t j = 0; j < m; ++j)
  {
    const key g8 = sc_times(gamma[j], INV_EIGHT);
    const key v8 = sc_times(sv[j], INV_EIGHT);
    addKeys2(V[j], g8, v8, H);
  }
  return V;
}

// The amounts' bits over M padded slots of N: aL the bits, aR the bits less one, and
// both times 1/8 for the commitment to them.
void bit_vectors_of(const keyV& sv, std::size_t M, std::size_t N, keyV& aL, keyV& aR, keyV& aL8, keyV& aR8)
{
  const std::size_t m = sv.size();
  key minus_inv_eight;
  sc_sub(minus_inv_eight.bytes, Z.bytes, INV_EIGHT.bytes);
  for (std::size_t j = 0; j < M; ++j)
  {
    for (std::size_t k = 0; k < N; ++k)
    {
      const std::size_t i = j * N + k;
      if (j < m && (sv[j].bytes[k / 8] >> (k % 8)) & 1)
      {
        aL[i] = I;
        aL8[i] = INV_EIGHT;
        aR[i] = aR8[i] = Z;
      }
      else
      {
        aL[i] = aL8[i] = Z;
        aR[i] = MINUS_ONE;
        aR8[i] = minus_inv_eight;
      }
    }
  }
}

// l0 = aL - z and r0 = (aR + z) * y^i + z^(j+2) * 2^k, the constant terms of l(x) and r(x).
void constant_terms_of(const keyV& aL, const keyV& aR, const key& z, const keyV& zpow, const keyV& yp, std::size_t M,
                       std::size_t N, keyV& l0, keyV& r0)
{
  const std::size_t MN = M * N;
  const keyV& twoN = statics().twoN;
  for (std::size_t i = 0; i < MN; ++i)
    sc_sub(l0[i].bytes, aL[i].bytes, z.bytes);
  for (std::size_t j = 0; j < M; ++j)
  {
    for (std::size_t k = 0; k < N; ++k)
    {
      const std::size_t i = j * N + k;
      BP_CHECK(j + 2 < zpow.size(), "invalid zpow index");
      BP_CHECK(k < twoN.size(), "invalid twoN index");
      // ((aR + z) * y^i) + z^(j+2) * 2^k
      key t;
      sc_add(t.bytes, aR[i].bytes, z.bytes);
      sc_mul(t.bytes, t.bytes, yp[i].bytes);
      sc_muladd(r0[i].bytes, zpow[j + 2].bytes, twoN[k].bytes, t.bytes);
    }
  }
}

// The inner-product argument over l and r, its rounds' challenges chained through c.
// False when a challenge is zero: the proof starts again.
bool inner_product_argument(std::size_t MN, std::size_t rounds, const key& y, const key& x_ip, key& c, keyV&& l,
                            keyV&& r, keyV& L, keyV& R, keyV& aprime, keyV& bprime)
{
  const key yinv = invert(y);
  keyV yi(MN);
  yi[0] = I;
  yi[1] = yinv;
  for (std::size_t i = 2; i < MN; ++i)
    yi[i] = sc_times(yi[i - 1], yinv);

  std::vector<ge_p3> Gprime(Gi_p3, Gi_p3 + MN), Hprime(Hi_p3, Hi_p3 + MN);
  aprime = std::move(l);
  bprime = std::move(r);
  const keyV* scale = &yi;
  keyV w(rounds);
  std::size_t n = MN;
  std::size_t round = 0;
  while (n > 1)
  {
    n /= 2;
    const key cL = inner_product(slice(aprime, 0, n), slice(bprime, n, 2 * n));
    const key cR = inner_product(slice(aprime, n, 2 * n), slice(bprime, 0, n));
    const key cLx = sc_times(cL, x_ip), cRx = sc_times(cR, x_ip);
    L[round] = cross_vector_exponent8(n, Gprime, n, Hprime, 0, aprime, 0, bprime, n, scale, &cLx);
    R[round] = cross_vector_exponent8(n, Gprime, 0, Hprime, n, aprime, n, bprime, 0, scale, &cRx);
    w[round] = hash_cat({c, L[round], R[round]});
    if (is_zero(w[round]))
    {
      LOG_INFO_CAT(LOG_CAT_BP, "w[round] is 0, trying again");
      return false;
    }
    c = w[round];
    const key winv = invert(w[round]);
    if (n > 1)
    {
      hadamard_fold(Gprime, nullptr, winv, w[round]);
      hadamard_fold(Hprime, scale, w[round], winv);
    }
    aprime = vector_add(vector_scalar(slice(aprime, 0, n), w[round]), vector_scalar(slice(aprime, n, 2 * n), winv));
    bprime = vector_add(vector_scalar(slice(bprime, 0, n), winv), vector_scalar(slice(bprime, n, 2 * n), w[round]));
    scale = nullptr;
    ++round;
  }
  return true;
}

} // namespace

Bulletproof bulletproof_PROVE(const keyV& sv, const keyV& gamma)
{
  BP_CHECK(sv.size() == gamma.size(), "Incompatible sizes of sv and gamma");
  BP_CHECK(!sv.empty(), "sv is empty");
  // An amount at or above 2^64 would only make a proof that no verifier accepts.
  for (const key& s : sv)
    BP_CHECK(sc_check(s.bytes) == 0 && below_2_64(s), "Invalid sv input");
  for (const key& g : gamma)
    BP_CHECK(sc_check(g.bytes) == 0, "Invalid gamma input");

  init_exponents();
  tools::LoggingPerformanceTimer timer("PROVE", "perf.bulletproofs", 1000000, tools::performance_timer_log_level);

  const std::size_t m = sv.size();
  std::size_t M, logM;
  pad_count(m, M, logM);
  BP_CHECK(M <= maxM, "sv/gamma are too large");
  const std::size_t logN = 6;
  const std::size_t N = std::size_t(1) << logN;
  const std::size_t MN = M * N;

  keyV V = commitments_of(sv, gamma);

  keyV aL(MN), aR(MN), aL8(MN), aR8(MN);
  bit_vectors_of(sv, M, N, aL, aR, aL8, aR8);

  for (;;)
  {
    key c = hash_to_scalar(V);

    const key alpha = skGen();
    key A;
    {
      const key ve = vector_exponent(aL8, aR8);
      addKeys(A, ve, scalarmultBase(sc_times(alpha, INV_EIGHT)));
    }

    const keyV sL = skvGen(MN), sR = skvGen(MN);
    const key rho = skGen();
    key S;
    {
      key ve = vector_exponent(sL, sR);
      addKeys(ve, ve, scalarmultBase(rho));
      S = scalarmultKey(ve, INV_EIGHT);
    }

    const key y = hash_cat({c, A, S});
    if (is_zero(y))
    {
      LOG_INFO_CAT(LOG_CAT_BP, "y is 0, trying again");
      continue;
    }
    c = y;
    const key z = hash_to_scalar(y);
    if (is_zero(z))
    {
      LOG_INFO_CAT(LOG_CAT_BP, "z is 0, trying again");
      continue;
    }
    c = z;

    const keyV zpow = vector_powers(z, M + 2);
    const keyV yp = vector_powers(y, MN);

    keyV l0(MN), r0(MN);
    constant_terms_of(aL, aR, z, zpow, yp, M, N, l0, r0);
    const keyV& l1 = sL;
    const keyV r1 = hadamard(yp, sR);

    const key t1 = sc_plus(inner_product(l0, r1), inner_product(l1, r0));
    const key t2 = inner_product(l1, r1);

    const key tau1 = skGen(), tau2 = skGen();
    key T1, T2;
    addKeys2(T1, sc_times(tau1, INV_EIGHT), sc_times(t1, INV_EIGHT), H);
    addKeys2(T2, sc_times(tau2, INV_EIGHT), sc_times(t2, INV_EIGHT), H);

    const key x = hash_cat({c, z, T1, T2});
    if (is_zero(x))
    {
      LOG_INFO_CAT(LOG_CAT_BP, "x is 0, trying again");
      continue;
    }
    c = x;

    key taux = sc_plus(sc_times(tau1, x), sc_times(tau2, sc_times(x, x)));
    for (std::size_t j = 0; j < m; ++j)
    {
      BP_CHECK(j + 2 < zpow.size(), "invalid zpow index");
      sc_muladd(taux.bytes, zpow[j + 2].bytes, gamma[j].bytes, taux.bytes);
    }
    key mu;
    sc_muladd(mu.bytes, x.bytes, rho.bytes, alpha.bytes);

    keyV l = vector_add(l0, vector_scalar(view(l1), x));
    keyV r = vector_add(r0, vector_scalar(view(r1), x));
    const key t = inner_product(l, r);

    const key x_ip = hash_cat({c, x, taux, mu, t});
    if (is_zero(x_ip))
    {
      LOG_INFO_CAT(LOG_CAT_BP, "x_ip is 0, trying again");
      continue;
    }
    c = x_ip;

    keyV L(logM + logN), R(logM + logN), aprime, bprime;
    if (!inner_product_argument(MN, logM + logN, y, x_ip, c, std::move(l), std::move(r), L, R, aprime, bprime))
      continue;

    Bulletproof proof;
    proof.V = std::move(V);
    proof.A = A;
    proof.S = S;
    proof.T1 = T1;
    proof.T2 = T2;
    proof.taux = taux;
    proof.mu = mu;
    proof.L = std::move(L);
    proof.R = std::move(R);
    proof.a = aprime[0];
    proof.b = bprime[0];
    proof.t = t;
    return proof;
  }
}

Bulletproof bulletproof_PROVE(const std::vector<std::uint64_t>& v, const keyV& gamma)
{
  BP_CHECK(v.size() == gamma.size(), "Incompatible sizes of v and gamma");
  keyV sv(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
    sv[i] = d2h(v[i]);
  return bulletproof_PROVE(sv, gamma);
}

Bulletproof bulletproof_PROVE(const key& sv, const key& gamma) { return bulletproof_PROVE(keyV{sv}, keyV{gamma}); }

Bulletproof bulletproof_PROVE(std::uint64_t v, const key& gamma)
{
  return bulletproof_PROVE(std::vector<std::uint64_t>{v}, keyV{gamma});
}

namespace {

struct proof_data_t
{
  key x, y, z, x_ip;
  keyV w;
  std::size_t logM, inv_offset;
};

std::size_t log2_padded(std::size_t m)
{
  if (m <= 1)
    return 0;
  if (m == 2)
    return 1;
  if (m <= 4)
    return 2;
  if (m <= 8)
    return 3;
  if (m <= 16)
    return 4;
  return 5;
}

// All entries at once with a single inversion; every entry is non-zero.
keyV invert_all(const keyV& e)
{
  keyV prefix(e.size());
  key acc = I;
  for (std::size_t k = 0; k < e.size(); ++k)
  {
    prefix[k] = acc;
    acc = sc_times(acc, e[k]);
  }
  key inv = invert(acc);
  keyV out(e.size());
  for (std::size_t k = e.size(); k-- > 0;)
  {
    out[k] = sc_times(inv, prefix[k]);
    inv = sc_times(inv, e[k]);
  }
  return out;
}

} // namespace

bool bulletproof_VERIFY(const std::vector<const Bulletproof*>& proofs)
{
  init_exponents();
  const std::size_t logN = 6;
  const std::size_t N = std::size_t(1) << logN;
  const keyV& twoN = statics().twoN;
  const key& ip12 = statics().ip12;

  std::vector<proof_data_t> pd;
  pd.reserve(proofs.size());
  keyV to_invert;
  std::size_t max_length = 0;
  for (const Bulletproof* pp : proofs)
  {
    const Bulletproof& p = *pp;
    BP_REFUSE(sc_check(p.taux.bytes) == 0, "Input scalar not in range");
    BP_REFUSE(sc_check(p.mu.bytes) == 0, "Input scalar not in range");
    BP_REFUSE(sc_check(p.a.bytes) == 0, "Input scalar not in range");
    BP_REFUSE(sc_check(p.b.bytes) == 0, "Input scalar not in range");
    BP_REFUSE(sc_check(p.t.bytes) == 0, "Input scalar not in range");
    BP_REFUSE(!p.V.empty(), "V does not have at least one element");
    BP_REFUSE(p.L.size() == p.R.size(), "Mismatched L and R sizes");
    BP_REFUSE(!p.L.empty(), "Empty proof");

    proof_data_t d;
    key c = hash_to_scalar(p.V);
    d.y = hash_cat({c, p.A, p.S});
    BP_REFUSE(!is_zero(d.y), "y == 0");
    c = d.y;
    d.z = hash_to_scalar(d.y);
    BP_REFUSE(!is_zero(d.z), "z == 0");
    c = d.z;
    d.x = hash_cat({c, d.z, p.T1, p.T2});
    BP_REFUSE(!is_zero(d.x), "x == 0");
    c = d.x;
    d.x_ip = hash_cat({c, d.x, p.taux, p.mu, p.t});
    BP_REFUSE(!is_zero(d.x_ip), "x_ip == 0");
    c = d.x_ip;

    d.logM = log2_padded(p.V.size());
    const std::size_t rounds = d.logM + logN;
    BP_REFUSE(p.L.size() == rounds, "Proof is not the expected size");
    max_length = std::max(max_length, p.L.size());

    d.w.resize(rounds);
    for (std::size_t k = 0; k < rounds; ++k)
    {
      d.w[k] = hash_cat({c, p.L[k], p.R[k]});
      BP_REFUSE(!is_zero(d.w[k]), "w[i] == 0");
      c = d.w[k];
    }
    d.inv_offset = to_invert.size();
    for (const key& wk : d.w)
      to_invert.push_back(wk);
    to_invert.push_back(d.y);
    pd.push_back(std::move(d));
  }
  BP_REFUSE(max_length <= 10, "At least one proof is too large");
  const std::size_t maxMN = std::size_t(1) << max_length;

  const keyV inverses = invert_all(to_invert);

  std::size_t total_terms = 2 * maxMN + 2;
  for (const Bulletproof* pp : proofs)
    total_terms += pp->V.size() + 4 + 2 * pp->L.size();
  std::vector<MultiexpData> terms;
  terms.reserve(total_terms);
  terms.resize(2 * maxMN);
  keyV g_scalars(maxMN, Z), h_scalars(maxMN, Z);
  key tau_sum = Z, mu_sum = Z, eps_sum = Z, ip_sum = Z;

  for (std::size_t pi = 0; pi < proofs.size(); ++pi)
  {
    const Bulletproof& p = *proofs[pi];
    const proof_data_t& d = pd[pi];
    BP_REFUSE(p.L.size() == 6 + d.logM, "Proof is not the expected size");
    const std::size_t M = std::size_t(1) << d.logM;
    const std::size_t MN = M * N;
    const key wy = skGen(), wz = skGen();

    std::vector<ge_p3> V8(p.V.size()), L8(p.L.size()), R8(p.R.size());
    for (std::size_t j = 0; j < p.V.size(); ++j)
      scalarmult8(V8[j], p.V[j]);
    for (std::size_t k = 0; k < p.L.size(); ++k)
    {
      scalarmult8(L8[k], p.L[k]);
      scalarmult8(R8[k], p.R[k]);
    }
    ge_p3 T1_8, T2_8, S8, A8;
    scalarmult8(T1_8, p.T1);
    scalarmult8(T2_8, p.T2);
    scalarmult8(S8, p.S);
    scalarmult8(A8, p.A);

    sc_muladd(tau_sum.bytes, p.taux.bytes, wy.bytes, tau_sum.bytes);

    const keyV zpow = vector_powers(d.z, M + 3);
    // Sum of y^i for i < MN as (1 + y)(1 + y^2)(1 + y^4)...
    key ysum = I;
    {
      key ypow = d.y;
      for (std::size_t f = 0; (std::size_t(1) << f) < MN; ++f)
      {
        ysum = sc_times(ysum, sc_plus(I, ypow));
        ypow = sc_times(ypow, ypow);
      }
    }
    BP_REFUSE(2 < zpow.size(), "invalid zpow index");
    key kappa = sc_minus(Z, sc_times(zpow[2], ysum));
    for (std::size_t j = 3; j <= M + 2; ++j)
    {
      BP_REFUSE(j < zpow.size(), "invalid zpow index");
      sc_mulsub(kappa.bytes, zpow[j].bytes, ip12.bytes, kappa.bytes);
    }
    key delta;
    sc_muladd(delta.bytes, d.z.bytes, ysum.bytes, kappa.bytes);
    sc_muladd(eps_sum.bytes, wy.bytes, sc_minus(p.t, delta).bytes, eps_sum.bytes);

    for (std::size_t j = 0; j < p.V.size(); ++j)
      terms.emplace_back(sc_times(zpow[j + 2], wy), V8[j]);
    terms.emplace_back(sc_times(d.x, wy), T1_8);
    terms.emplace_back(sc_times(sc_times(d.x, d.x), wy), T2_8);
    terms.emplace_back(wz, A8);
    terms.emplace_back(sc_times(d.x, wz), S8);

    const std::size_t rounds = 6 + d.logM;
    BP_REFUSE(rounds > 0, "Zero rounds");
    const key* winv = &inverses[d.inv_offset];
    const key& yinv = inverses[d.inv_offset + rounds];

    keyV q(MN);
    q[0] = winv[0];
    q[1] = d.w[0];
    for (std::size_t k = 1; k < rounds; ++k)
    {
      for (std::size_t u = (std::size_t(1) << k); u-- > 0;)
      {
        q[2 * u + 1] = sc_times(q[u], d.w[k]);
        q[2 * u] = sc_times(q[u], winv[k]);
      }
    }

    key ypow = I, yinvpow = I;
    for (std::size_t i = 0; i < MN; ++i)
    {
      key g;
      sc_muladd(g.bytes, p.a.bytes, q[i].bytes, d.z.bytes);
      BP_REFUSE(2 + i / N < zpow.size(), "invalid zpow index");
      BP_REFUSE(i % N < twoN.size(), "invalid twoN index");
      key h = sc_times(p.b, q[MN - 1 - i]);
      sc_mulsub(h.bytes, d.z.bytes, ypow.bytes, h.bytes);
      sc_mulsub(h.bytes, zpow[2 + i / N].bytes, twoN[i % N].bytes, h.bytes);
      h = sc_times(h, yinvpow);
      sc_mulsub(g_scalars[i].bytes, wz.bytes, g.bytes, g_scalars[i].bytes);
      sc_mulsub(h_scalars[i].bytes, wz.bytes, h.bytes, h_scalars[i].bytes);
      ypow = sc_times(ypow, d.y);
      yinvpow = sc_times(yinvpow, yinv);
    }

    sc_muladd(mu_sum.bytes, p.mu.bytes, wz.bytes, mu_sum.bytes);

    for (std::size_t k = 0; k < rounds; ++k)
    {
      terms.emplace_back(sc_times(sc_times(d.w[k], d.w[k]), wz), L8[k]);
      terms.emplace_back(sc_times(sc_times(winv[k], winv[k]), wz), R8[k]);
    }

    key tab;
    sc_mulsub(tab.bytes, p.a.bytes, p.b.bytes, p.t.bytes);
    sc_muladd(ip_sum.bytes, sc_times(wz, d.x_ip).bytes, tab.bytes, ip_sum.bytes);
  }

  ge_p3 G_p3;
  ge_frombytes_vartime(&G_p3, G.bytes);
  terms.emplace_back(sc_minus(sc_minus(Z, tau_sum), mu_sum), G_p3);
  terms.emplace_back(sc_minus(ip_sum, eps_sum), H_p3);
  for (std::size_t i = 0; i < maxMN; ++i)
  {
    terms[2 * i] = MultiexpData(g_scalars[i], Gi_p3[i]);
    terms[2 * i + 1] = MultiexpData(h_scalars[i], Hi_p3[i]);
  }

  if (!(multiexp(terms, 2 * maxMN) == I))
  {
    LOG_ERROR_CAT(LOG_CAT_BP, "Verification failure");
    return false;
  }
  return true;
}

bool bulletproof_VERIFY(const std::vector<Bulletproof>& proofs)
{
  std::vector<const Bulletproof*> ptrs;
  ptrs.reserve(proofs.size());
  for (const Bulletproof& p : proofs)
    ptrs.push_back(&p);
  return bulletproof_VERIFY(ptrs);
}

bool bulletproof_VERIFY(const Bulletproof& proof) { return bulletproof_VERIFY(std::vector<const Bulletproof*>{&proof}); }

namespace bulletproof_internals {

keyV vector_scalar(orvik::span<const key> a, const key& x) { return rct::vector_scalar(a, x); }
key invert(const key& x) { return rct::invert(x); }
keyV vector_powers(const key& x, std::size_t n) { return rct::vector_powers(x, n); }
keyV vector_add(const keyV& a, const keyV& b) { return rct::vector_add(a, b); }
keyV hadamard(const keyV& a, const keyV& b) { return rct::hadamard(a, b); }
key inner_product(orvik::span<const key> a, orvik::span<const key> b) { return rct::inner_product(a, b); }
orvik::span<const key> slice(const keyV& a, std::size_t start, std::size_t stop) { return rct::slice(a, start, stop); }
key get_exponent(const key& base, std::size_t idx) { return rct::get_exponent(base, idx); }
void init_exponents() { rct::init_exponents(); }
generator_set make_generator_set(bool derive) { return rct::make_generator_set(derive); }
key multiexp(const std::vector<MultiexpData>& terms, std::size_t g) { return rct::multiexp(terms, g); }
key vector_exponent(const keyV& a, const keyV& b) { return rct::vector_exponent(a, b); }
key cross_vector_exponent8(std::size_t size, const std::vector<ge_p3>& A, std::size_t iA,
                           const std::vector<ge_p3>& B, std::size_t iB, const keyV& a, std::size_t ia,
                           const keyV& b, std::size_t ib, const keyV* scale, const key* extra)
{
  return rct::cross_vector_exponent8(size, A, iA, B, iB, a, ia, b, ib, scale, extra);
}
void hadamard_fold(std::vector<ge_p3>& v, const keyV* scale, const key& a, const key& b)
{
  rct::hadamard_fold(v, scale, a, b);
}
const keyV& oneN() { return statics().oneN; }
const keyV& twoN() { return statics().twoN; }
const key& ip12() { return statics().ip12; }
const ge_p3& Gi(std::size_t i) { return Gi_p3[i]; }
const ge_p3& Hi(std::size_t i) { return Hi_p3[i]; }
std::shared_ptr<straus_cached_data> straus_cache() { return straus_HiGi_cache; }
std::shared_ptr<pippenger_cached_data> pippenger_cache() { return pippenger_HiGi_cache; }

} // namespace bulletproof_internals

} // namespace rct
