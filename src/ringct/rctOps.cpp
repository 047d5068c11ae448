#include "ringct/rctOps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <sodium.h>

#include "crypto/fast_scan.h"
#include "crypto/hash.h"
#include "crypto/random_scalar.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rct_tables.h"

// Each check site names its own line, so a failure tells which decoding refused.
#define RCT_CHECK_POINT(decoded)                                                               \
  do {                                                                                         \
    if (!(decoded))                                                                            \
    {                                                                                          \
      const std::string text = "ge_frombytes_vartime failed at " + std::to_string(__LINE__); \
      LOG_WARNING_CAT("ringct", text);                                                         \
      throw std::runtime_error(text);                                                          \
    }                                                                                          \
  } while (0)

namespace {

const char* const LOG_CAT = "ringct";

// The group order l, little-endian.
constexpr rct::key CURVE_ORDER = {{0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                   0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10}};

[[noreturn]] void fail(const std::string& text)
{
  LOG_ERROR_CAT(LOG_CAT, text);
  throw std::runtime_error(text);
}

// Wipes a secret temporary on every exit.
struct wiped_key
{
  rct::key k;
  ~wiped_key() { memwipe(&k, sizeof(k)); }
};

void encode_p3(rct::key& out, const ge_p3& P) { ge_p3_tobytes(out.bytes, &P); }

void encode_p1p1(rct::key& out, const ge_p1p1& P)
{
  ge_p3 r;
  ge_p1p1_to_p3(&r, &P);
  ge_p3_tobytes(out.bytes, &r);
}

// Keccak-256 of "amount" followed by the amount key; bytes 0 to 7 mask the amount.
void xor_amount(rct::key& amount, const rct::key& amount_key)
{
  unsigned char data[6 + 32];
  std::memcpy(data, "amount", 6);
  std::memcpy(data + 6, amount_key.bytes, 32);
  wiped_key h;
  ::cn_fast_hash(data, sizeof(data), reinterpret_cast<char*>(h.k.bytes));
  for (int i = 0; i < 8; ++i)
    amount.bytes[i] ^= h.k.bytes[i];
  memwipe(data, sizeof(data));
}

} // namespace

void sc_reduce32copy(unsigned char* out, const unsigned char* in)
{
  unsigned char tmp[32];
  std::memcpy(tmp, in, 32);
  sc_reduce32(tmp);
  std::memcpy(out, tmp, 32);
  memwipe(tmp, sizeof(tmp));
}

namespace rct {

key identity() { return I; }
key curveOrder() { return CURVE_ORDER; }

key pk2rct(const crypto::public_key& pk)
{
  key k;
  std::memcpy(k.bytes, &pk, 32);
  return k;
}

crypto::public_key rct2pk(const key& k)
{
  crypto::public_key pk;
  std::memcpy(&pk, k.bytes, 32);
  return pk;
}

crypto::secret_key rct2sk(const key& k)
{
  crypto::secret_key sk;
  std::memcpy(static_cast<crypto::ec_scalar*>(&sk)->data, k.bytes, 32);
  return sk;
}

key to_key(const crypto::secret_key& sk)
{
  key k;
  std::memcpy(k.bytes, &sk, 32);
  return k;
}

key to_key(const crypto::key_image& ki)
{
  key k;
  std::memcpy(k.bytes, &ki, 32);
  return k;
}

key to_key(const crypto::key_derivation& kd)
{
  key k;
  std::memcpy(k.bytes, &kd, 32);
  return k;
}

key to_key(const crypto::hash& h)
{
  key k;
  std::memcpy(k.bytes, &h, 32);
  return k;
}

crypto::key_image to_key_image(const key& k)
{
  crypto::key_image ki;
  std::memcpy(&ki, k.bytes, 32);
  return ki;
}

// ---- random keys ----

void skGen(key& sk) { crypto::random32_unbiased(sk.bytes); }

key skGen()
{
  key sk;
  skGen(sk);
  return sk;
}

void skpkGen(key& sk, key& pk)
{
  skGen(sk);
  scalarmultBase(pk, sk);
}

std::pair<key, key> skpkGen()
{
  std::pair<key, key> kp;
  skpkGen(kp.first, kp.second);
  return kp;
}

key pkGen()
{
  wiped_key sk;
  skGen(sk.k);
  return scalarmultBase(sk.k);
}

keyV skvGen(std::size_t rows)
{
  if (rows == 0)
    fail("0 keys requested");
  keyV rv(rows);
  for (key& k : rv)
    skGen(k);
  return rv;
}

// ---- multiplications ----

void scalarmultBase(key& aG, const key& a)
{
  wiped_key reduced;
  sc_reduce32copy(reduced.k.bytes, a.bytes);
  ge_p3 point;
  ge_scalarmult_base(&point, reduced.k.bytes);
  encode_p3(aG, point);
}

key scalarmultBase(const key& a)
{
  key aG;
  scalarmultBase(aG, a);
  return aG;
}

void scalarmultKey(key& aP, const key& P, const key& a)
{
  ge_p3 A;
  RCT_CHECK_POINT(ge_frombytes_vartime(&A, P.bytes) == 0);
  ge_p2 R;
  ge_scalarmult(&R, a.bytes, &A);
  ge_tobytes(aP.bytes, &R);
}

key scalarmultKey(const key& P, const key& a)
{
  key aP;
  scalarmultKey(aP, P, a);
  return aP;
}

key scalarmult8(const key& P)
{
  ge_p3 p3;
  RCT_CHECK_POINT(ge_frombytes_vartime(&p3, P.bytes) == 0);
  ge_p2 p2;
  ge_p3_to_p2(&p2, &p3);
  ge_p1p1 p1;
  ge_mul8(&p1, &p2);
  ge_p1p1_to_p2(&p2, &p1);
  key res;
  ge_tobytes(res.bytes, &p2);
  return res;
}

void scalarmult8(ge_p3& res, const key& P)
{
  ge_p3 p3;
  RCT_CHECK_POINT(ge_frombytes_vartime(&p3, P.bytes) == 0);
  ge_p2 p2;
  ge_p3_to_p2(&p2, &p3);
  ge_p1p1 p1;
  ge_mul8(&p1, &p2);
  ge_p1p1_to_p3(&res, &p1);
}

key scalarmultH(const key& a)
{
  ge_p2 R;
  ge_scalarmult(&R, a.bytes, &ge_p3_H);
  key aH;
  ge_tobytes(aH.bytes, &R);
  return aH;
}

// ---- additions ----

void addKeys(key& AB, const key& A, const key& B)
{
  ge_p3 B2, A2;
  RCT_CHECK_POINT(ge_frombytes_vartime(&B2, B.bytes) == 0);
  RCT_CHECK_POINT(ge_frombytes_vartime(&A2, A.bytes) == 0);
  ge_cached tmp2;
  ge_p3_to_cached(&tmp2, &B2);
  ge_p1p1 tmp3;
  ge_add(&tmp3, &A2, &tmp2);
  encode_p1p1(AB, tmp3);
}

key addKeys(const key& A, const key& B)
{
  key k;
  addKeys(k, A, B);
  return k;
}

key addKeys(const keyV& A)
{
  if (A.empty())
    return I;
  ge_p3 p3, tmp;
  RCT_CHECK_POINT(ge_frombytes_vartime(&p3, A[0].bytes) == 0);
  for (std::size_t i = 1; i < A.size(); ++i)
  {
    RCT_CHECK_POINT(ge_frombytes_vartime(&tmp, A[i].bytes) == 0);
    ge_cached p2;
    ge_p3_to_cached(&p2, &tmp);
    ge_p1p1 p1;
    ge_add(&p1, &p3, &p2);
    ge_p1p1_to_p3(&p3, &p1);
  }
  key res;
  encode_p3(res, p3);
  return res;
}

void sumKeys(key& res, const keyV& A)
{
  // The running sum stays local, so a failure part way leaves res as it was.
  key sum = I;
  for (const key& k : A)
    addKeys(sum, sum, k);
  res = sum;
}

void addKeys1(key& aGB, const key& a, const key& B)
{
  key aG = scalarmultBase(a);
  addKeys(aGB, aG, B);
}

void addKeys2(key& aGbB, const key& a, const key& b, const key& B)
{
  ge_p3 B2;
  RCT_CHECK_POINT(ge_frombytes_vartime(&B2, B.bytes) == 0);
  ge_p2 rv;
  ge_double_scalarmult_base_vartime(&rv, b.bytes, &B2, a.bytes);
  ge_tobytes(aGbB.bytes, &rv);
}

void subKeys(key& AB, const key& A, const key& B)
{
  ge_p3 B2, A2;
  RCT_CHECK_POINT(ge_frombytes_vartime(&B2, B.bytes) == 0);
  RCT_CHECK_POINT(ge_frombytes_vartime(&A2, A.bytes) == 0);
  ge_cached tmp2;
  ge_p3_to_cached(&tmp2, &B2);
  ge_p1p1 tmp3;
  ge_sub(&tmp3, &A2, &tmp2);
  encode_p1p1(AB, tmp3);
}

void precomp(ge_dsm_table rv, const key& B)
{
  ge_p3 B2;
  RCT_CHECK_POINT(ge_frombytes_vartime(&B2, B.bytes) == 0);
  ge_dsm_precomp(rv, &B2);
}

void addKeys3(key& aAbB, const key& a, const key& A, const key& b, const ge_dsm_table B)
{
  ge_p3 A2;
  RCT_CHECK_POINT(ge_frombytes_vartime(&A2, A.bytes) == 0);
  ge_p2 rv;
  ge_double_scalarmult_precomp_vartime(&rv, a.bytes, &A2, b.bytes, B);
  ge_tobytes(aAbB.bytes, &rv);
}

void addKeys3(key& aAbB, const key& a, const ge_dsm_table A, const key& b, const ge_dsm_table B)
{
  ge_p2 rv;
  ge_double_scalarmult_precomp_vartime2(&rv, a.bytes, A, b.bytes, B);
  ge_tobytes(aAbB.bytes, &rv);
}

void addKeys_aGbBcC(key& aGbBcC, const key& a, const key& b, const ge_dsm_table B, const key& c,
                    const ge_dsm_table C)
{
  ge_p2 rv;
  ge_triple_scalarmult_base_vartime(&rv, a.bytes, b.bytes, B, c.bytes, C);
  ge_tobytes(aGbBcC.bytes, &rv);
}

void addKeys_aAbBcC(key& aAbBcC, const key& a, const ge_dsm_table A, const key& b, const ge_dsm_table B,
                    const key& c, const ge_dsm_table C)
{
  ge_p2 rv;
  ge_triple_scalarmult_precomp_vartime(&rv, a.bytes, A, b.bytes, B, c.bytes, C);
  ge_tobytes(aAbBcC.bytes, &rv);
}

// ---- hashes ----

void cn_fast_hash(key& hash, const void* data, std::size_t len)
{
  ::cn_fast_hash(data, len, reinterpret_cast<char*>(hash.bytes));
}

void hash_to_scalar(key& hash, const void* data, std::size_t len)
{
  cn_fast_hash(hash, data, len);
  sc_reduce32(hash.bytes);
}

void cn_fast_hash(key& hash, const key& in) { cn_fast_hash(hash, in.bytes, sizeof(in.bytes)); }

key cn_fast_hash(const key& in)
{
  key h;
  cn_fast_hash(h, in);
  return h;
}

void hash_to_scalar(key& hash, const key& in) { hash_to_scalar(hash, in.bytes, sizeof(in.bytes)); }

key hash_to_scalar(const key& in)
{
  key h;
  hash_to_scalar(h, in);
  return h;
}

key cn_fast_hash128(const void* in)
{
  key h;
  cn_fast_hash(h, in, 128);
  return h;
}

key hash_to_scalar128(const void* in)
{
  key h;
  hash_to_scalar(h, in, 128);
  return h;
}

key cn_fast_hash(const keyV& keys)
{
  static_assert(sizeof(key) == 32, "keys are packed");
  key h;
  cn_fast_hash(h, keys.data(), keys.size() * sizeof(key));
  return h;
}

key hash_to_scalar(const keyV& keys)
{
  key h = cn_fast_hash(keys);
  sc_reduce32(h.bytes);
  return h;
}

key cn_fast_hash(const ctkeyV& PC)
{
  static_assert(sizeof(ctkey) == 64, "ctkeys are packed");
  key h;
  cn_fast_hash(h, PC.data(), PC.size() * sizeof(ctkey));
  return h;
}

key hash_to_scalar(const ctkeyV& PC)
{
  key h = cn_fast_hash(PC);
  sc_reduce32(h.bytes);
  return h;
}

key cn_fast_hash(const key64 keys)
{
  key h;
  cn_fast_hash(h, keys, 64 * sizeof(key));
  return h;
}

key hash_to_scalar(const key64 keys)
{
  key h = cn_fast_hash(keys);
  sc_reduce32(h.bytes);
  return h;
}

void hash_to_p3(ge_p3& hash8_p3, const key& k)
{
  key hash_key = cn_fast_hash(k);
  ge_p2 hash_p2;
  ge_fromfe_frombytes_vartime(&hash_p2, hash_key.bytes);
  ge_p1p1 hash8_p1p1;
  ge_mul8(&hash8_p1p1, &hash_p2);
  ge_p1p1_to_p3(&hash8_p3, &hash8_p1p1);
}

// ---- checks ----

bool toPointCheckOrder(ge_p3* P, const unsigned char* data)
{
  if (ge_frombytes_vartime(P, data) != 0)
    return false;
  ge_p2 R;
  // Point and order are public: the variable-time ladder gives the same [l]P, sooner.
  ge_double_scalarmult_base_vartime(&R, CURVE_ORDER.bytes, P, Z.bytes);
  key tmp;
  ge_tobytes(tmp.bytes, &R);
  return crypto_verify_32(tmp.bytes, I.bytes) == 0;
}

bool isInMainSubgroup(const key& a)
{
  ge_p3 p3;
  return toPointCheckOrder(&p3, a.bytes);
}

void areInMainSubgroup(const key* keys, std::size_t count, std::uint8_t* ok)
{
  static_assert(sizeof(key) == 32, "keys are plain 32-byte arrays");
  crypto::points_in_main_subgroup(reinterpret_cast<const unsigned char(*)[32]>(keys), count, ok);
}

bool equalKeys(const key& a, const key& b) { return crypto_verify_32(a.bytes, b.bytes) == 0; }

keyM keyMInit(std::size_t rows, std::size_t cols) { return keyM(cols, keyV(rows, Z)); }

// ---- commitments ----

key commit(qvx_amount amount, const key& mask)
{
  key c;
  genC(c, mask, amount);
  return c;
}

key zeroCommitComputed(qvx_amount amount)
{
  return addKeys(G, scalarmultH(d2h(amount)));
}

namespace {

// Row i holds j * 16^i * H for j = 0..15, so a 64-bit amount times H is one pick per
// row and sixteen additions, against a full variable-base multiplication.
struct amount_multiples_of_h
{
  ge_cached rows[16][16];
};

const amount_multiples_of_h& h_amount_table()
{
  static const amount_multiples_of_h table = [] {
    amount_multiples_of_h t;
    ge_p3 step = ge_p3_H;
    for (auto& row : t.rows)
    {
      ge_cached step_cached;
      ge_p3_to_cached(&step_cached, &step);
      ge_p3 acc = ge_p3_identity;
      for (auto& entry : row)
      {
        ge_p3_to_cached(&entry, &acc);
        ge_p1p1 sum;
        ge_add(&sum, &acc, &step_cached);
        ge_p1p1_to_p3(&acc, &sum);
      }
      step = acc;
    }
    return t;
  }();
  return table;
}

const ge_p3& g_point()
{
  static const ge_p3 p = [] {
    ge_p3 out;
    if (ge_frombytes_vartime(&out, G.bytes) != 0)
      fail("the base point does not decode");
    return out;
  }();
  return p;
}

// Every entry of the row is read, so the memory touched does not depend on the nibble.
// The pick masks the entries' words in place, which holds for either field backend's
// limbs and leaves the loop to the compiler, not to one indirect call per coordinate.
void pick_multiple(ge_cached& out, const ge_cached (&row)[16], unsigned nibble)
{
  static_assert(sizeof(ge_cached) % sizeof(std::uint64_t) == 0, "a cached point is whole words");
  constexpr std::size_t words = sizeof(ge_cached) / sizeof(std::uint64_t);
  std::uint64_t acc[words] = {};
  for (unsigned j = 0; j < 16; ++j)
  {
    const std::uint64_t take = 0 - static_cast<std::uint64_t>(((j ^ nibble) - 1u) >> 31);
    std::uint64_t entry[words];
    std::memcpy(entry, &row[j], sizeof(entry));
    for (std::size_t k = 0; k < words; ++k)
      acc[k] |= entry[k] & take;
  }
  std::memcpy(&out, acc, sizeof(acc));
  memwipe(acc, sizeof(acc));
}

// acc += amount·H, one pick per row: the time and the memory touched do not depend on
// the amount.
void add_amount_times_h(ge_p3& acc, qvx_amount amount)
{
  const amount_multiples_of_h& t = h_amount_table();
  ge_cached m;
  ge_p1p1 sum;
  for (unsigned i = 0; i < 16; ++i)
  {
    pick_multiple(m, t.rows[i], unsigned(amount >> (4 * i)) & 15u);
    ge_add(&sum, &acc, &m);
    ge_p1p1_to_p3(&acc, &sum);
  }
  memwipe(&m, sizeof(m));
  memwipe(&sum, sizeof(sum));
}

// The same sum when the amount is public (coinbase and other cleartext outputs): each
// multiple is read directly and zero digits add nothing, so the time follows the amount.
void add_public_amount_times_h(ge_p3& acc, qvx_amount amount)
{
  const amount_multiples_of_h& t = h_amount_table();
  ge_p1p1 sum;
  for (unsigned i = 0; amount != 0; ++i, amount >>= 4)
  {
    const unsigned nibble = unsigned(amount) & 15u;
    if (nibble == 0)
      continue;
    ge_add(&sum, &acc, &t.rows[i][nibble]);
    ge_p1p1_to_p3(&acc, &sum);
  }
}

// The additions add_public_amount_times_h makes for an amount.
unsigned nonzero_nibbles(qvx_amount amount)
{
  unsigned n = 0;
  for (; amount != 0; amount >>= 4)
    n += (amount & 15u) != 0;
  return n;
}

} // namespace

key zero_commit_from_table(qvx_amount amount)
{
  ge_p3 acc = g_point();
  add_amount_times_h(acc, amount);
  key out;
  ge_p3_tobytes(out.bytes, &acc);
  return out;
}

void genC(key& C, const key& a, qvx_amount amount)
{
  // Both terms are secret: a constant-time multiplication of G and the amount's multiples
  // of H read whole give the same point as the variable-time double multiplication.
  ge_p3 acc;
  ge_scalarmult_base(&acc, a.bytes);
  add_amount_times_h(acc, amount);
  ge_p3_tobytes(C.bytes, &acc);
  memwipe(&acc, sizeof(acc));
}


namespace {
// The committed commitment of a round amount, or null.
const key* round_amount_commitment(qvx_amount amount)
{
  const zero_commitment* begin = zero_commitments;
  const zero_commitment* end = zero_commitments + ZERO_COMMITMENT_ROWS;
  const zero_commitment* row =
    std::lower_bound(begin, end, amount, [](const zero_commitment& z, qvx_amount a) { return z.amount < a; });
  return row != end && row->amount == amount ? &row->commitment : nullptr;
}
} // namespace

key zeroCommit(qvx_amount amount)
{
  if (const key* c = round_amount_commitment(amount))
    return *c;
  return zero_commit_from_table(amount);
}

key zero_commit_public(qvx_amount amount)
{
  if (const key* c = round_amount_commitment(amount))
    return *c;
  ge_p3 acc = g_point();
  add_public_amount_times_h(acc, amount);
  key out;
  ge_p3_tobytes(out.bytes, &acc);
  return out;
}

keyV zero_commits_public(const std::vector<qvx_amount>& amounts)
{
  keyV out(amounts.size());
  struct field_element
  {
    fe v;
  };
  std::vector<std::size_t> where;
  for (std::size_t i = 0; i < amounts.size(); ++i)
  {
    if (const key* c = round_amount_commitment(amounts[i]))
      out[i] = *c;
    else
      where.push_back(i);
  }
  if (where.empty())
    return out;
  // In amount order each point is the one before it plus the difference times H where
  // that difference has fewer nonzero digits than the amount itself: a chain's coinbase
  // amounts lie close together.
  std::sort(where.begin(), where.end(), [&](std::size_t a, std::size_t b) { return amounts[a] < amounts[b]; });
  std::vector<ge_p3> points(where.size());
  for (std::size_t k = 0; k < where.size(); ++k)
  {
    const qvx_amount amount = amounts[where[k]];
    const qvx_amount step = k > 0 ? amount - amounts[where[k - 1]] : amount;
    if (k > 0 && nonzero_nibbles(step) < nonzero_nibbles(amount))
    {
      points[k] = points[k - 1];
      add_public_amount_times_h(points[k], step);
    }
    else
    {
      points[k] = g_point();
      add_public_amount_times_h(points[k], amount);
    }
  }
  // Z of a point from the complete addition formulas is never zero, so the running
  // product is invertible and unwinds into each point's own 1/Z.
  std::vector<field_element> running(points.size());
  fe_copy(running[0].v, points[0].Z);
  for (std::size_t i = 1; i < points.size(); ++i)
    fe_mul(running[i].v, running[i - 1].v, points[i].Z);
  fe inverse;
  fe_invert(inverse, running.back().v);
  for (std::size_t i = points.size(); i-- > 0;)
  {
    fe z_inverse;
    if (i > 0)
    {
      fe_mul(z_inverse, inverse, running[i - 1].v);
      fe_mul(inverse, inverse, points[i].Z);
    }
    else
      fe_copy(z_inverse, inverse);
    fe x, y;
    fe_mul(x, points[i].X, z_inverse);
    fe_mul(y, points[i].Y, z_inverse);
    unsigned char* bytes = out[where[i]].bytes;
    fe_tobytes(bytes, y);
    bytes[31] ^= static_cast<unsigned char>(fe_isnegative(x) << 7);
  }
  return out;
}

key genCommitmentMask(const key& amount_key)
{
  unsigned char data[15 + 32];
  std::memcpy(data, "commitment_mask", 15);
  std::memcpy(data + 15, amount_key.bytes, 32);
  key scalar;
  hash_to_scalar(scalar, data, sizeof(data));
  memwipe(data, sizeof(data));
  return scalar;
}

void ecdhEncode(ecdhTuple& unmasked, const key& sharedSec, bool v2)
{
  if (v2)
  {
    std::memset(unmasked.mask.bytes, 0, sizeof(unmasked.mask.bytes));
    xor_amount(unmasked.amount, sharedSec);
    return;
  }
  wiped_key s1, s2;
  hash_to_scalar(s1.k, sharedSec);
  hash_to_scalar(s2.k, s1.k);
  sc_add(unmasked.mask.bytes, unmasked.mask.bytes, s1.k.bytes);
  sc_add(unmasked.amount.bytes, unmasked.amount.bytes, s2.k.bytes);
}

void ecdhDecode(ecdhTuple& masked, const key& sharedSec, bool v2)
{
  if (v2)
  {
    masked.mask = genCommitmentMask(sharedSec);
    xor_amount(masked.amount, sharedSec);
    return;
  }
  wiped_key s1, s2;
  hash_to_scalar(s1.k, sharedSec);
  hash_to_scalar(s2.k, s1.k);
  sc_sub(masked.mask.bytes, masked.mask.bytes, s1.k.bytes);
  sc_sub(masked.amount.bytes, masked.amount.bytes, s2.k.bytes);
}

std::pair<ctkey, ctkey> ctskpkGen(qvx_amount amount)
{
  std::pair<ctkey, ctkey> kp;
  skpkGen(kp.first.dest, kp.second.dest);
  skpkGen(kp.first.mask, kp.second.mask);
  wiped_key am;
  d2h(am.k, amount);
  kp.second.mask = addKeys(kp.second.mask, scalarmultH(am.k));
  return kp;
}

std::pair<ctkey, ctkey> ctskpkGen(const key& bH)
{
  std::pair<ctkey, ctkey> kp;
  skpkGen(kp.first.dest, kp.second.dest);
  skpkGen(kp.first.mask, kp.second.mask);
  try
  {
    kp.second.mask = addKeys(kp.second.mask, bH);
  }
  catch (...)
  {
    // the fresh secrets never leave: wipe them before the failure does
    memwipe(&kp.first, sizeof(kp.first));
    throw;
  }
  return kp;
}

qvx_amount randQvxAmount(qvx_amount upperlimit)
{
  // A limit of 0 has no value below it; refuse rather than divide by zero.
  if (upperlimit == 0)
    fail("randQvxAmount: the upper limit must be at least 1");
  return h2d(skGen()) % upperlimit;
}

} // namespace rct
