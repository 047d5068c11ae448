#include "ringct/rctSigs.h"
#include "ringct/rct_sigs_internal.h"

#include <sodium.h>

#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/scope_timing.h"
#include "crypto/crypto-ops.h"
#include "crypto/fast_scan.h"
#include "device/device.hpp"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/scope_leave_handler.h"
#include "ringct/rctOps.h"
#include "ringct/rct_encoding.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace rct {

namespace {

using sigs_detail::CAT;
using sigs_detail::fail;

key difference(const key& A, const key& B)
{
  key out;
  subKeys(out, A, B);
  return out;
}

key base_double_mul(const key& a, const key& b, const key& B)
{
  key out;
  addKeys2(out, a, b, B);
  return out;
}

key double_mul_tabled(const key& a, const key& A, const key& b, const ge_dsm_table Bt)
{
  key out;
  addKeys3(out, a, A, b, Bt);
  return out;
}

key triple_mul_base(const key& a, const key& b, const ge_dsm_table Bt, const key& c, const ge_dsm_table Ct)
{
  key out;
  addKeys_aGbBcC(out, a, b, Bt, c, Ct);
  return out;
}

key triple_mul(const key& a, const ge_dsm_table At, const key& b, const ge_dsm_table Bt, const key& c,
               const ge_dsm_table Ct)
{
  key out;
  addKeys_aAbBcC(out, a, At, b, Bt, c, Ct);
  return out;
}

key hash_point_key(const key& k)
{
  ge_p3 p;
  hash_to_p3(p, k);
  key out;
  ge_p3_tobytes(out.bytes, &p);
  return out;
}

key scalar_hash(const void* data, std::size_t n)
{
  key h;
  hash_to_scalar(h, data, n);
  return h;
}

key scalar_mul(const key& a, const key& b)
{
  key r;
  sc_mul(r.bytes, a.bytes, b.bytes);
  return r;
}

// x·G + a·H in fixed time: both scalars are secrets of the wallet.
key secret_commitment(const key& x, const key& a)
{
  // Every real amount fits 64 bits, which the table of multiples of H covers; the branch
  // tells only that a malformed record carries more.
  unsigned char high = 0;
  for (std::size_t k = 8; k < sizeof(a.bytes); ++k)
    high |= a.bytes[k];
  if (high == 0)
  {
    key out;
    genC(out, x, h2d(a));
    return out;
  }
  ge_p3 xG, aH;
  ge_scalarmult_base(&xG, x.bytes);
  ge_scalarmult_p3(&aH, a.bytes, &ge_p3_H);
  ge_cached c;
  ge_p3_to_cached(&c, &aH);
  ge_p1p1 s;
  ge_add(&s, &xG, &c);
  ge_p2 r;
  ge_p1p1_to_p2(&r, &s);
  key out;
  ge_tobytes(out.bytes, &r);
  return out;
}

key domain_tag(const char* tag)
{
  key k{};
  std::memcpy(k.bytes, tag, std::strlen(tag));
  return k;
}

bool is_zero(const key& k)
{
  static const key zero{};
  return crypto_verify_32(k.bytes, zero.bytes) == 0;
}

using timer = tools::LoggingPerformanceTimer;

} // namespace

// ---------------------------------------------------------------------------------- CLSAG

namespace sigs_detail {

void split_ring(const ctkeyV& pubs, const key& Co, keyV& P, keyV& Cd, keyV& Cn)
{
  P.reserve(pubs.size());
  Cd.reserve(pubs.size());
  Cn.reserve(pubs.size());
  for (const ctkey& k : pubs)
  {
    P.push_back(k.dest);
    Cn.push_back(k.mask);
    Cd.push_back(difference(k.mask, Co));
  }
}

clsag_draws clsag_draw(std::size_t n, const key& P_l, const key& p, const key& z, unsigned int l, key& a,
                       hw::device& hwdev)
{
  if (l >= n)
    fail("Signing index out of range!");
  clsag_draws d;
  const key H = hash_point_key(P_l);
  hwdev.clsag_prepare(p, z, d.sig.I, d.D, H, a, d.aG, d.aH);
  // The responses of the members not spent, in the order the ring is walked.
  d.sig.s = keyV(n, Z);
  for (std::size_t i = (l + 1) % n; i != l; i = (i + 1) % n)
    d.sig.s[i] = skGen();
  return d;
}

clsag clsag_complete(const key& message, const keyV& P, const key& p, const keyV& Cd, const key& z, const keyV& Cn,
                     const key& Co, unsigned int l, clsag_draws&& drawn, const key& a, hw::device& hwdev)
{
  const std::size_t n = P.size();
  if (Cd.size() != n || Cn.size() != n || drawn.sig.s.size() != n)
    fail("Signing and commitment key vector sizes must match!");
  if (l >= n)
    fail("Signing index out of range!");
  clsag sig = std::move(drawn.sig);
  const key& D = drawn.D;
  const key& aG = drawn.aG;
  const key& aH = drawn.aH;

  ge_dsm_table I_table, D_table;
  precomp(I_table, sig.I);
  precomp(D_table, D);
  sig.D = scalarmultKey(D, INV_EIGHT);

  // Aggregation hashes bind every public input of the signature.
  keyV agg_P(2 * n + 4), agg_C(2 * n + 4);
  agg_P[0] = domain_tag("CLSAG_agg_0");
  agg_C[0] = domain_tag("CLSAG_agg_1");
  for (std::size_t i = 0; i < n; ++i)
  {
    agg_P[i + 1] = agg_C[i + 1] = P[i];
    agg_P[n + i + 1] = agg_C[n + i + 1] = Cn[i];
  }
  agg_P[2 * n + 1] = agg_C[2 * n + 1] = sig.I;
  agg_P[2 * n + 2] = agg_C[2 * n + 2] = sig.D;
  agg_P[2 * n + 3] = agg_C[2 * n + 3] = Co;
  const key mu_P = hash_to_scalar(agg_P);
  const key mu_C = hash_to_scalar(agg_C);

  keyV round(2 * n + 5);
  round[0] = domain_tag("CLSAG_round");
  for (std::size_t i = 0; i < n; ++i)
  {
    round[i + 1] = P[i];
    round[n + i + 1] = Cn[i];
  }
  round[2 * n + 1] = Co;
  round[2 * n + 2] = message;
  round[2 * n + 3] = aG;
  round[2 * n + 4] = aH;
  key c;
  hwdev.clsag_hash(round, c);

  std::size_t i = (l + 1) % n;
  if (i == 0)
    sig.c1 = c;
  while (i != l)
  {
    const key u = scalar_mul(mu_P, c);
    const key v = scalar_mul(mu_C, c);

    ge_dsm_table P_table, C_table, H_table;
    precomp(P_table, P[i]);
    precomp(C_table, Cd[i]);
    const key L = triple_mul_base(sig.s[i], u, P_table, v, C_table);

    ge_p3 Hi;
    hash_to_p3(Hi, P[i]);
    ge_dsm_precomp(H_table, &Hi);
    const key R = triple_mul(sig.s[i], H_table, u, I_table, v, D_table);

    round[2 * n + 3] = L;
    round[2 * n + 4] = R;
    key next;
    hwdev.clsag_hash(round, next);
    c = next;

    i = (i + 1) % n;
    if (i == 0)
      sig.c1 = c;
  }

  hwdev.clsag_sign(c, a, p, z, mu_P, mu_C, sig.s[l]);
  return sig;
}

} // namespace sigs_detail

clsag CLSAG_Gen(const key& message, const keyV& P, const key& p, const keyV& Cd, const key& z, const keyV& Cn,
                const key& Co, unsigned int l, hw::device& hwdev)
{
  const std::size_t n = P.size();
  if (Cd.size() != n || Cn.size() != n)
    fail("Signing and commitment key vector sizes must match!");
  if (l >= n)
    fail("Signing index out of range!");
  // The nonce lives in its own buffer so that the guard wipes the one copy there is.
  keyV nonce(1, Z);
  key& a = nonce[0];
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(nonce.data(), sizeof(key)); });
  sigs_detail::clsag_draws drawn = sigs_detail::clsag_draw(n, P[l], p, z, l, a, hwdev);
  return sigs_detail::clsag_complete(message, P, p, Cd, z, Cn, Co, l, std::move(drawn), a, hwdev);
}

clsag CLSAG_Gen(const key& message, const keyV& P, const key& p, const keyV& Cd, const key& z, const keyV& Cn,
                const key& Co, unsigned int l)
{
  return CLSAG_Gen(message, P, p, Cd, z, Cn, Co, l, hw::get_device("default"));
}

clsag proveRctCLSAGSimple(const key& message, const ctkeyV& pubs, const ctkey& inSk, const key& a, const key& Co,
                          unsigned int index, hw::device& hwdev)
{
  if (pubs.empty())
    fail("Empty pubs");
  keyV P, Cd, Cn;
  sigs_detail::split_ring(pubs, Co, P, Cd, Cn);

  keyV sk(2, Z);
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(sk.data(), sk.size() * sizeof(key)); });
  sk[0] = inSk.dest;
  sc_sub(sk[1].bytes, inSk.mask.bytes, a.bytes);
  return CLSAG_Gen(message, P, sk[0], Cd, sk[1], Cn, Co, index, hwdev);
}

bool verRctCLSAGSimple(const key& message, const clsag& sig, const ctkeyV& pubs, const key& Co)
{
  timer t("verRctCLSAGSimple", "perf.ringct", 1000000, tools::performance_timer_log_level);
  try
  {
    const std::size_t n = pubs.size();
    auto refuse = [](const char* text) {
      LOG_ERROR_CAT(CAT, text);
      return false;
    };
    if (n < 1)
      return refuse("Empty pubs");
    if (sig.s.size() != n)
      return refuse("Signature scalar vector is the wrong size!");
    for (const key& s : sig.s)
      if (sc_check(s.bytes) != 0)
        return refuse("Bad signature scalar!");
    if (sc_check(sig.c1.bytes) != 0)
      return refuse("Bad signature commitment!");
    if (sig.I == I)
      return refuse("Bad key image!");

    ge_p3 Co_p3;
    if (ge_frombytes_vartime(&Co_p3, Co.bytes) != 0)
      return refuse("point conv failed");
    ge_cached Co_cached;
    ge_p3_to_cached(&Co_cached, &Co_p3);

    const key D8 = scalarmult8(sig.D);
    if (D8 == I)
      return refuse("Bad auxiliary key image!");

    ge_dsm_table I_table, D_table;
    precomp(I_table, sig.I);
    precomp(D_table, D8);

    keyV agg_P(2 * n + 4), agg_C(2 * n + 4);
    agg_P[0] = domain_tag("CLSAG_agg_0");
    agg_C[0] = domain_tag("CLSAG_agg_1");
    for (std::size_t i = 0; i < n; ++i)
    {
      agg_P[i + 1] = agg_C[i + 1] = pubs[i].dest;
      agg_P[n + i + 1] = agg_C[n + i + 1] = pubs[i].mask;
    }
    agg_P[2 * n + 1] = agg_C[2 * n + 1] = sig.I;
    agg_P[2 * n + 2] = agg_C[2 * n + 2] = sig.D;
    agg_P[2 * n + 3] = agg_C[2 * n + 3] = Co;
    const key mu_P = hash_to_scalar(agg_P);
    const key mu_C = hash_to_scalar(agg_C);

    keyV round(2 * n + 5);
    round[0] = domain_tag("CLSAG_round");
    for (std::size_t i = 0; i < n; ++i)
    {
      round[i + 1] = pubs[i].dest;
      round[n + i + 1] = pubs[i].mask;
    }
    round[2 * n + 1] = Co;
    round[2 * n + 2] = message;

    key c = sig.c1;
    for (std::size_t i = 0; i < n; ++i)
    {
      const key u = scalar_mul(mu_P, c);
      const key v = scalar_mul(mu_C, c);

      ge_p3 Ci;
      if (ge_frombytes_vartime(&Ci, pubs[i].mask.bytes) != 0)
        return refuse("point conv failed");
      ge_p1p1 diff;
      ge_sub(&diff, &Ci, &Co_cached);
      ge_p3 Cd;
      ge_p1p1_to_p3(&Cd, &diff);

      ge_dsm_table P_table, C_table, H_table;
      precomp(P_table, pubs[i].dest);
      ge_dsm_precomp(C_table, &Cd);
      const key L = triple_mul_base(sig.s[i], u, P_table, v, C_table);

      ge_p3 Hi;
      hash_to_p3(Hi, pubs[i].dest);
      ge_dsm_precomp(H_table, &Hi);
      const key R = triple_mul(sig.s[i], H_table, u, I_table, v, D_table);

      round[2 * n + 3] = L;
      round[2 * n + 4] = R;
      c = hash_to_scalar(round);
      if (is_zero(c))
        return refuse("Bad signature hash");
    }
    key diff;
    sc_sub(diff.bytes, c.bytes, sig.c1.bytes);
    return sc_isnonzero(diff.bytes) == 0;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CAT, "verRctCLSAGSimple: " << e.what());
    return false;
  }
  catch (...)
  {
    return false;
  }
}

// -------------------------------------------------------------------------------- message

key get_pre_mlsag_hash(const rctSig& rv, hw::device& hwdev)
{
  if (rv.mixRing.empty())
    fail("Empty mixRing");
  const std::size_t inputs = is_rct_simple(rv.type) ? rv.mixRing.size() : rv.mixRing[0].size();
  const std::size_t outputs = rv.ecdhInfo.size();

  std::ostringstream ss;
  binary_archive<true> ar(ss);
  if (!const_cast<rctSig&>(rv).serialize_rctsig_base(ar, inputs, outputs) || !ar.good())
    fail("Failed to serialize rctSigBase");
  const std::string blob = ss.str();

  keyV hashes;
  hashes.reserve(3);
  hashes.push_back(rv.message);
  const crypto::hash h = zazorededa::get_blob_hash(blob);
  key hk;
  std::memcpy(hk.bytes, &h, 32);
  hashes.push_back(hk);

  keyV kv;
  if (rv.type == rct_type::bulletproof_plus)
  {
    for (const BulletproofPlus& p : rv.p.bulletproofs_plus)
    {
      for (const key* k : {&p.A, &p.A1, &p.B, &p.r1, &p.s1, &p.d1})
        kv.push_back(*k);
      kv.insert(kv.end(), p.L.begin(), p.L.end());
      kv.insert(kv.end(), p.R.begin(), p.R.end());
    }
  }
  else if (is_rct_bulletproof(rv.type))
  {
    for (const Bulletproof& p : rv.p.bulletproofs)
    {
      for (const key* k : {&p.A, &p.S, &p.T1, &p.T2, &p.taux, &p.mu})
        kv.push_back(*k);
      kv.insert(kv.end(), p.L.begin(), p.L.end());
      kv.insert(kv.end(), p.R.begin(), p.R.end());
      kv.push_back(p.a);
      kv.push_back(p.b);
      kv.push_back(p.t);
    }
  }
  else
  {
    for (const rangeSig& r : rv.p.rangeSigs)
    {
      kv.insert(kv.end(), std::begin(r.asig.responses0), std::end(r.asig.responses0));
      kv.insert(kv.end(), std::begin(r.asig.responses1), std::end(r.asig.responses1));
      kv.push_back(r.asig.challenge);
      kv.insert(kv.end(), std::begin(r.Ci), std::end(r.Ci));
    }
  }
  hashes.push_back(cn_fast_hash(kv));

  key prehash;
  hwdev.mlsag_prehash(blob, inputs, outputs, hashes, rv.outPk, prehash);
  return prehash;
}

// ---------------------------------------------------------------------------------- MLSAG

mgSig MLSAG_Gen(const key& message, const keyM& pk, const keyV& xx, unsigned int index, std::size_t dsRows,
                hw::device& hwdev)
{
  mgSig rv;
  const std::size_t cols = pk.size();
  if (cols < 2)
    fail("Error! What is c if cols = 1!");
  if (index >= cols)
    fail("Index out of range");
  const std::size_t rows = pk[0].size();
  if (rows < 1)
    fail("Empty pk");
  for (const keyV& col : pk)
    if (col.size() != rows)
      fail("pk is not rectangular");
  if (xx.size() != rows)
    fail("Bad xx size");
  if (dsRows > rows)
    fail("Bad dsRows size");

  rv.keyImages = keyV(dsRows, Z);
  keyV alpha(rows, Z);
  auto wipe = orvik::misc_utils::create_scope_leave_handler(
    [&] { memwipe(alpha.data(), alpha.size() * sizeof(key)); });
  keyV aG(rows, Z);
  rv.ss = keyM(cols, aG);
  keyV aH(dsRows);
  keyV list(1 + 3 * dsRows + 2 * (rows - dsRows));
  std::vector<ge_cached> tables(8 * dsRows);
  auto table = [&](std::size_t j) { return &tables[8 * j]; };

  list[0] = message;
  for (std::size_t j = 0; j < dsRows; ++j)
  {
    list[3 * j + 1] = pk[index][j];
    const key Hi = hash_point_key(pk[index][j]);
    hwdev.mlsag_prepare(Hi, xx[j], alpha[j], aG[j], aH[j], rv.keyImages[j]);
    list[3 * j + 2] = aG[j];
    list[3 * j + 3] = aH[j];
    precomp(table(j), rv.keyImages[j]);
  }
  for (std::size_t j = dsRows, k = 0; j < rows; ++j, ++k)
  {
    skpkGen(alpha[j], aG[j]);
    list[3 * dsRows + 2 * k + 1] = pk[index][j];
    list[3 * dsRows + 2 * k + 2] = aG[j];
  }

  key c_old, c;
  hwdev.mlsag_hash(list, c_old);
  std::size_t i = (index + 1) % cols;
  if (i == 0)
    rv.cc = c_old;
  while (i != index)
  {
    for (key& s : rv.ss[i])
      s = skGen();
    for (std::size_t j = 0; j < dsRows; ++j)
    {
      const key L = base_double_mul(rv.ss[i][j], c_old, pk[i][j]);
      const key Hi = hash_point_key(pk[i][j]);
      const key R = double_mul_tabled(rv.ss[i][j], Hi, c_old, table(j));
      list[3 * j + 1] = pk[i][j];
      list[3 * j + 2] = L;
      list[3 * j + 3] = R;
    }
    for (std::size_t j = dsRows, k = 0; j < rows; ++j, ++k)
    {
      list[3 * dsRows + 2 * k + 1] = pk[i][j];
      list[3 * dsRows + 2 * k + 2] = base_double_mul(rv.ss[i][j], c_old, pk[i][j]);
    }
    hwdev.mlsag_hash(list, c);
    c_old = c;
    i = (i + 1) % cols;
    if (i == 0)
      rv.cc = c_old;
  }
  hwdev.mlsag_sign(c, xx, alpha, rows, dsRows, rv.ss[index]);
  return rv;
}

bool MLSAG_Ver(const key& message, const keyM& pk, const mgSig& rv, std::size_t dsRows)
{
  auto refuse = [](const char* text) {
    LOG_ERROR_CAT(CAT, text);
    return false;
  };
  try
  {
    const std::size_t cols = pk.size();
    if (cols < 2)
      return refuse("Signature must contain more than one public key");
    const std::size_t rows = pk[0].size();
    if (rows < 1)
      return refuse("Bad total row number");
    for (const keyV& col : pk)
      if (col.size() != rows)
        return refuse("Bad public key matrix dimensions");
    if (rv.keyImages.size() != dsRows)
      return refuse("Wrong number of key images present");
    if (rv.ss.size() != cols)
      return refuse("Bad scalar matrix dimensions");
    for (const keyV& s : rv.ss)
      if (s.size() != rows)
        return refuse("Bad scalar matrix dimensions");
    if (dsRows > rows)
      return refuse("Non-double-spend rows cannot exceed total rows");
    for (const keyV& col : rv.ss)
      for (const key& s : col)
        if (sc_check(s.bytes) != 0)
          return refuse("Bad signature scalar");
    if (sc_check(rv.cc.bytes) != 0)
      return refuse("Bad initial signature hash");

    key c_old = rv.cc;
    std::vector<ge_cached> tables(8 * dsRows);
    for (std::size_t j = 0; j < dsRows; ++j)
    {
      if (crypto_verify_32(rv.keyImages[j].bytes, I.bytes) == 0)
        return refuse("Bad key image");
      precomp(&tables[8 * j], rv.keyImages[j]);
    }

    keyV list(1 + 3 * dsRows + 2 * (rows - dsRows));
    list[0] = message;
    for (std::size_t i = 0; i < cols; ++i)
    {
      for (std::size_t j = 0; j < dsRows; ++j)
      {
        const key L = base_double_mul(rv.ss[i][j], c_old, pk[i][j]);
        ge_p3 Hi;
        hash_to_p3(Hi, pk[i][j]);
        ge_p2 R2;
        ge_double_scalarmult_precomp_vartime(&R2, rv.ss[i][j].bytes, &Hi, c_old.bytes, &tables[8 * j]);
        key R;
        ge_tobytes(R.bytes, &R2);
        list[3 * j + 1] = pk[i][j];
        list[3 * j + 2] = L;
        list[3 * j + 3] = R;
      }
      for (std::size_t j = dsRows, k = 0; j < rows; ++j, ++k)
      {
        list[3 * dsRows + 2 * k + 1] = pk[i][j];
        list[3 * dsRows + 2 * k + 2] = base_double_mul(rv.ss[i][j], c_old, pk[i][j]);
      }
      const key c = hash_to_scalar(list);
      if (is_zero(c))
        return refuse("Bad signature hash");
      c_old = c;
    }
    key diff;
    sc_sub(diff.bytes, c_old.bytes, rv.cc.bytes);
    return sc_isnonzero(diff.bytes) == 0;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CAT, "MLSAG_Ver: " << e.what());
    return false;
  }
  catch (...)
  {
    return false;
  }
}

mgSig proveRctMG(const key& message, const ctkeyM& pubs, const ctkeyV& inSk, const ctkeyV& outSk,
                 const ctkeyV& outPk, unsigned int index, const key& txnFeeKey, hw::device& hwdev)
{
  const std::size_t cols = pubs.size();
  if (cols < 1)
    fail("Empty pubs");
  const std::size_t rows = pubs[0].size();
  if (rows < 1)
    fail("Empty pubs");
  for (const ctkeyV& col : pubs)
    if (col.size() != rows)
      fail("pubs is not rectangular");
  if (inSk.size() != rows)
    fail("Bad inSk size");
  if (outSk.size() != outPk.size())
    fail("Bad outSk/outPk size");

  keyV sk(rows + 1, Z);
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(sk.data(), sk.size() * sizeof(key)); });
  keyM M(cols, keyV(rows + 1, I));
  for (std::size_t i = 0; i < cols; ++i)
  {
    M[i][rows] = I;
    for (std::size_t j = 0; j < rows; ++j)
    {
      M[i][j] = pubs[i][j].dest;
      M[i][rows] = addKeys(M[i][rows], pubs[i][j].mask);
    }
  }
  sk[rows] = Z;
  for (std::size_t j = 0; j < rows; ++j)
  {
    sk[j] = inSk[j].dest;
    sc_add(sk[rows].bytes, sk[rows].bytes, inSk[j].mask.bytes);
  }
  for (std::size_t i = 0; i < cols; ++i)
  {
    for (const ctkey& o : outPk)
      M[i][rows] = difference(M[i][rows], o.mask);
    M[i][rows] = difference(M[i][rows], txnFeeKey);
  }
  for (const ctkey& o : outSk)
    sc_sub(sk[rows].bytes, sk[rows].bytes, o.mask.bytes);
  return MLSAG_Gen(message, M, sk, index, rows, hwdev);
}

mgSig proveRctMGSimple(const key& message, const ctkeyV& pubs, const ctkey& inSk, const key& a, const key& Co,
                       unsigned int index, hw::device& hwdev)
{
  const std::size_t cols = pubs.size();
  if (cols < 1)
    fail("Empty pubs");
  keyV sk(2, Z);
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(sk.data(), sk.size() * sizeof(key)); });
  keyM M(cols, keyV(2, Z));
  sk[0] = inSk.dest;
  sc_sub(sk[1].bytes, inSk.mask.bytes, a.bytes);
  for (std::size_t i = 0; i < cols; ++i)
  {
    M[i][0] = pubs[i].dest;
    M[i][1] = difference(pubs[i].mask, Co);
  }
  return MLSAG_Gen(message, M, sk, index, 1, hwdev);
}

bool verRctMG(const mgSig& mg, const ctkeyM& pubs, const ctkeyV& outPk, const key& txnFeeKey, const key& message)
{
  timer t("verRctMG", "perf.ringct", 1000000, tools::performance_timer_log_level);
  auto refuse = [](const char* text) {
    LOG_ERROR_CAT(CAT, text);
    return false;
  };
  try
  {
    const std::size_t cols = pubs.size();
    if (cols < 1)
      return refuse("Empty pubs");
    const std::size_t rows = pubs[0].size();
    if (rows < 1)
      return refuse("Empty pubs");
    for (const ctkeyV& col : pubs)
      if (col.size() != rows)
        return refuse("pubs is not rectangular");

    keyM M(cols, keyV(rows + 1, I));
    for (std::size_t j = 0; j < rows; ++j)
      for (std::size_t i = 0; i < cols; ++i)
      {
        M[i][j] = pubs[i][j].dest;
        M[i][rows] = addKeys(M[i][rows], pubs[i][j].mask);
      }
    for (std::size_t i = 0; i < cols; ++i)
    {
      for (const ctkey& o : outPk)
        M[i][rows] = difference(M[i][rows], o.mask);
      M[i][rows] = difference(M[i][rows], txnFeeKey);
    }
    return MLSAG_Ver(message, M, mg, rows);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CAT, "verRctMG: " << e.what());
    return false;
  }
  catch (...)
  {
    return false;
  }
}

bool verRctMGSimple(const key& message, const mgSig& mg, const ctkeyV& pubs, const key& Co)
{
  try
  {
    timer t("verRctMGSimple", "perf.ringct", 1000000, tools::performance_timer_log_level);
    const std::size_t cols = pubs.size();
    if (cols < 1)
    {
      LOG_ERROR_CAT(CAT, "Empty pubs");
      return false;
    }
    keyM M(cols, keyV(2, Z));
    ge_p3 Cp;
    if (ge_frombytes_vartime(&Cp, Co.bytes) != 0)
    {
      LOG_ERROR_CAT("verify", "point conv failed");
      return false;
    }
    ge_cached Cc;
    ge_p3_to_cached(&Cc, &Cp);
    for (std::size_t i = 0; i < cols; ++i)
    {
      M[i][0] = pubs[i].dest;
      ge_p3 p;
      if (ge_frombytes_vartime(&p, pubs[i].mask.bytes) != 0)
      {
        LOG_ERROR_CAT("verify", "point conv failed");
        return false;
      }
      ge_p1p1 d;
      ge_sub(&d, &p, &Cc);
      ge_p3 d3;
      ge_p1p1_to_p3(&d3, &d);
      ge_p3_tobytes(M[i][1].bytes, &d3);
    }
    return MLSAG_Ver(message, M, mg, 1);
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CAT, "verRctMGSimple: " << e.what());
    return false;
  }
  catch (...)
  {
    return false;
  }
}

// ------------------------------------------------------------------------------ Borromean

namespace {

// The signature check over decoded points, which are trusted to be valid.
bool borromean_closes(const boroSig& bb, const ge_p3* P1, const ge_p3* P2)
{
  key64 Lv;
  for (int i = 0; i < 64; ++i)
  {
    ge_p2 t;
    key LL;
    ge_double_scalarmult_base_vartime(&t, bb.challenge.bytes, &P1[i], bb.responses0[i].bytes);
    ge_tobytes(LL.bytes, &t);
    const key c = scalar_hash(LL.bytes, 32);
    ge_double_scalarmult_base_vartime(&t, c.bytes, &P2[i], bb.responses1[i].bytes);
    ge_tobytes(Lv[i].bytes, &t);
  }
  return equalKeys(hash_to_scalar(Lv), bb.challenge);
}

} // namespace

boroSig genBorromean(const key64 x, const key64 P1, const key64 P2, const bits indices)
{
  for (int i = 0; i < 64; ++i)
    if (indices[i] > 1)
      fail("genBorromean: index must be 0 or 1");

  boroSig bb;
  key64 L[2];
  key64 alpha;
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(alpha, sizeof(alpha)); });
  for (int i = 0; i < 64; ++i)
  {
    const unsigned n = indices[i];
    alpha[i] = skGen();
    L[n][i] = scalarmultBase(alpha[i]);
    if (n == 0)
    {
      bb.responses1[i] = skGen();
      const key c = scalar_hash(L[0][i].bytes, 32);
      L[1][i] = base_double_mul(bb.responses1[i], c, P2[i]);
    }
  }
  bb.challenge = hash_to_scalar(L[1]);
  for (int j = 0; j < 64; ++j)
  {
    if (indices[j] == 0)
      sc_mulsub(bb.responses0[j].bytes, x[j].bytes, bb.challenge.bytes, alpha[j].bytes);
    else
    {
      bb.responses0[j] = skGen();
      const key LL = base_double_mul(bb.responses0[j], bb.challenge, P1[j]);
      const key cc = scalar_hash(LL.bytes, 32);
      sc_mulsub(bb.responses1[j].bytes, x[j].bytes, cc.bytes, alpha[j].bytes);
    }
  }
  return bb;
}

bool verifyBorromean(const boroSig& bb, const key64 P1, const key64 P2)
{
  ge_p3 p1[64], p2[64];
  for (int i = 0; i < 64; ++i)
  {
    if (ge_frombytes_vartime(&p1[i], P1[i].bytes) != 0 || ge_frombytes_vartime(&p2[i], P2[i].bytes) != 0)
    {
      LOG_ERROR_CAT("verify", "point conv failed");
      return false;
    }
  }
  return borromean_closes(bb, p1, p2);
}

rangeSig proveRange(key& Cout, key& mask, const qvx_amount& amount)
{
  sc_0(mask.bytes);
  Cout = I;
  bits b;
  d2b(b, amount);
  rangeSig sig;
  key64 ai;
  key64 CiH;
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(ai, sizeof(ai)); });
    for (int i = 0; i < 64; ++i)
  {
    ai[i] = skGen();
    if (b[i] == 0)
      sig.Ci[i] = scalarmultBase(ai[i]);
    else
      sig.Ci[i] = addKeys(scalarmultBase(ai[i]), H2[i]);
    CiH[i] = difference(sig.Ci[i], H2[i]);
    sc_add(mask.bytes, mask.bytes, ai[i].bytes);
    Cout = addKeys(Cout, sig.Ci[i]);
  }
  sig.asig = genBorromean(ai, sig.Ci, CiH, b);
  return sig;
}

bool verRange(const key& C, const rangeSig& as)
{
  try
  {
    timer t("verRange", "perf.ringct", 1000000, tools::performance_timer_log_level);
        ge_p3 P1[64], P2[64];
    ge_p3 S = ge_p3_identity;
    for (int i = 0; i < 64; ++i)
    {
      ge_p3 h;
      if (ge_frombytes_vartime(&h, H2[i].bytes) != 0 || ge_frombytes_vartime(&P1[i], as.Ci[i].bytes) != 0)
      {
        LOG_ERROR_CAT("verify", "point conv failed");
        return false;
      }
      ge_cached hc;
      ge_p3_to_cached(&hc, &h);
      ge_p1p1 d;
      ge_sub(&d, &P1[i], &hc);
      ge_p1p1_to_p3(&P2[i], &d);
      ge_cached pc;
      ge_p3_to_cached(&pc, &P1[i]);
      ge_add(&d, &S, &pc);
      ge_p1p1_to_p3(&S, &d);
    }
    key sum;
    ge_p3_tobytes(sum.bytes, &S);
    if (!(sum == C))
      return false;
    return borromean_closes(as.asig, P1, P2);
  }
  catch (...)
  {
    return false;
  }
}

// --------------------------------------------------------------------------- full RingCT

rctSig genRct(const key& message, const ctkeyV& inSk, const keyV& destinations,
              const std::vector<qvx_amount>& amounts, const ctkeyM& mixRing, const keyV& amount_keys,
              unsigned int index, ctkeyV& outSk, const RCTConfig& rct_config, hw::device& hwdev)
{
  (void)rct_config;
  if (amounts.size() != destinations.size() && amounts.size() != destinations.size() + 1)
    fail("Different number of amounts/destinations");
  if (amount_keys.size() != destinations.size())
    fail("Different number of amount_keys/destinations");
  if (index >= mixRing.size())
    fail("Bad index into mixRing");
  for (const ctkeyV& member : mixRing)
    if (member.size() != inSk.size())
      fail("Bad mixRing size");
  if (inSk.size() > 1)
    fail("genRct is not suitable for 2+ rings");

  rctSig rv;
  rv.type = rct_type::full;
  rv.message = message;
  rv.outPk.resize(destinations.size());
  rv.p.rangeSigs.resize(destinations.size());
  rv.ecdhInfo.resize(destinations.size());
  outSk.resize(destinations.size());

  for (std::size_t i = 0; i < destinations.size(); ++i)
  {
    rv.outPk[i].dest = destinations[i];
    rv.p.rangeSigs[i] = proveRange(rv.outPk[i].mask, outSk[i].mask, amounts[i]);
    rv.ecdhInfo[i].mask = outSk[i].mask;
    rv.ecdhInfo[i].amount = d2h(amounts[i]);
    hwdev.ecdhEncode(rv.ecdhInfo[i], amount_keys[i], false);
  }

  rv.txnFee = amounts.size() > destinations.size() ? amounts[destinations.size()] : 0;
  const key txnFeeKey = scalarmultH(d2h(rv.txnFee));
  rv.mixRing = mixRing;
  const key m = get_pre_mlsag_hash(rv, hwdev);
  rv.p.MGs.push_back(proveRctMG(m, rv.mixRing, inSk, outSk, rv.outPk, index, txnFeeKey, hwdev));
  return rv;
}

rctSig genRct(const key& message, const ctkeyV& inSk, const ctkeyV& inPk, const keyV& destinations,
              const std::vector<qvx_amount>& amounts, const keyV& amount_keys, int mixin,
              const RCTConfig& rct_config, hw::device& hwdev)
{
  const auto ring = populateFromBlockchain(inPk, mixin);
  ctkeyV outSk;
  auto wipe = orvik::misc_utils::create_scope_leave_handler(
    [&] { memwipe(outSk.data(), outSk.size() * sizeof(ctkey)); });
  return genRct(message, inSk, destinations, amounts, ring.first, amount_keys,
                static_cast<unsigned int>(ring.second), outSk, rct_config, hwdev);
}

void getKeyFromBlockchain(ctkey& a, std::size_t reference_index)
{
  (void)reference_index;
  a.mask = pkGen();
  a.dest = pkGen();
}

std::pair<ctkeyM, std::uint64_t> populateFromBlockchain(ctkeyV inPk, int mixin)
{
  if (mixin < 1)
    fail("mixin must be at least 1");
  const std::size_t rows = inPk.size();
  ctkeyM ring(static_cast<std::size_t>(mixin) + 1, inPk);
  // The real member may sit anywhere, the last position included.
  const std::uint64_t index = randQvxAmount(static_cast<qvx_amount>(mixin) + 1);
  for (std::size_t i = 0; i < ring.size(); ++i)
  {
    if (i == index)
      continue;
    for (std::size_t j = 0; j < rows; ++j)
      getKeyFromBlockchain(ring[i][j], 0);
  }
  return {ring, index};
}

std::uint64_t populateFromBlockchainSimple(ctkeyV& pubs, const ctkey& inPk, int mixin)
{
  if (mixin < 1)
    fail("mixin must be at least 1");
  if (pubs.size() < static_cast<std::size_t>(mixin) + 1)
    fail("ring is shorter than mixin + 1");
  const std::uint64_t index = randQvxAmount(static_cast<qvx_amount>(mixin) + 1);
  for (std::size_t i = 0; i <= static_cast<std::size_t>(mixin); ++i)
  {
    if (i == index)
      pubs[i] = inPk;
    else
      getKeyFromBlockchain(pubs[i], 0);
  }
  return index;
}

// ------------------------------------------------------------------------- amount decoding

namespace {

qvx_amount decode_output(const rctSig& rv, const key& sk, unsigned int i, key& mask, hw::device& hwdev,
                         bool compact)
{
  if (i >= rv.ecdhInfo.size())
    fail("Bad index");
  if (rv.outPk.size() != rv.ecdhInfo.size())
    fail("Mismatched sizes of rv.outPk and rv.ecdhInfo");

  ecdhTuple t = rv.ecdhInfo[i];
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(&t, sizeof(t)); });
  hwdev.ecdhDecode(t, sk, compact);
  mask = t.mask;
  if (sc_check(t.mask.bytes) != 0)
    fail("warning, bad ECDH mask");
  if (sc_check(t.amount.bytes) != 0)
    fail("warning, bad ECDH amount");
  if (!(secret_commitment(t.mask, t.amount) == rv.outPk[i].mask))
    fail("warning, amount decoded incorrectly, will be unable to spend");
  return h2d(t.amount);
}

} // namespace

bool compact_amounts(const rctSig& rv)
{
  return rv.type == rct_type::bulletproof2 || rv.type == rct_type::clsag || rv.type == rct_type::bulletproof_plus;
}

qvx_amount decodeRct(const rctSig& rv, const key& sk, unsigned int i, key& mask, hw::device& hwdev)
{
  if (rv.type != rct_type::full)
  {
    LOG_ERROR_CAT(CAT, "decodeRct called on non-full rctSig");
    return 0;
  }
  return decode_output(rv, sk, i, mask, hwdev, false);
}

qvx_amount decodeRct(const rctSig& rv, const key& sk, unsigned int i, hw::device& hwdev)
{
  key mask;
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(&mask, sizeof(mask)); });
  return decodeRct(rv, sk, i, mask, hwdev);
}

qvx_amount decodeRctSimple(const rctSig& rv, const key& sk, unsigned int i, key& mask, hw::device& hwdev)
{
  if (rv.type < rct_type::simple || rv.type > rct_type::bulletproof_plus)
  {
    LOG_ERROR_CAT(CAT, "decodeRct called on non simple rctSig");
    return 0;
  }
  return decode_output(rv, sk, i, mask, hwdev, compact_amounts(rv));
}

qvx_amount decodeRctSimple(const rctSig& rv, const key& sk, unsigned int i, hw::device& hwdev)
{
  key mask;
  auto wipe = orvik::misc_utils::create_scope_leave_handler([&] { memwipe(&mask, sizeof(mask)); });
  return decodeRctSimple(rv, sk, i, mask, hwdev);
}

void genC_together(key* C, const key* masks, const qvx_amount* amounts, std::size_t n)
{
  static_assert(sizeof(key) == 32, "keys are plain 32-byte arrays");
  if (n != 0 && crypto::fast_commitments(reinterpret_cast<const unsigned char(*)[32]>(masks), amounts, n,
                                         reinterpret_cast<unsigned char(*)[32]>(C)))
    return;
  for (std::size_t i = 0; i < n; ++i)
    genC(C[i], masks[i], amounts[i]);
}

} // namespace rct
