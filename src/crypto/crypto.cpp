#include "crypto/crypto.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "crypto/crypto-ops.h"
#include "crypto/curve_backend.h"
#include "crypto/fast_scan.h"
#include "orvik/memwipe.h"

namespace crypto {

const secret_key null_skey{};

namespace {

// Domain separator of version-2 transaction proofs, shared by every wallet.
constexpr char HASH_KEY_TXPROOF_V2[] = "TXPROOF_V2";

const unsigned char infinity_encoding[32] = {1};

// Programming errors in the ring signer: one line, then stop at once.
[[noreturn]] void local_abort(const char* msg)
{
  std::fputs(msg, stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  _exit(1);
}

// 7 bits per byte, least significant group first; returns the byte count (1..10).
std::size_t write_varint(unsigned char* out, std::uint64_t v)
{
  std::size_t n = 0;
  while (v >= 0x80) {
    out[n++] = static_cast<unsigned char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out[n++] = static_cast<unsigned char>(v);
  return n;
}

const unsigned char* u8(const void* p) { return static_cast<const unsigned char*>(p); }
unsigned char* u8(void* p) { return static_cast<unsigned char*>(p); }

// Nonce scalar, wiped when it leaves scope.
struct nonce
{
  ec_scalar k;
  nonce() { random32_unbiased(u8(&k)); }
  ~nonce() { memwipe(&k, sizeof(k)); }
  nonce(const nonce&) = delete;
  nonce& operator=(const nonce&) = delete;
};

bool decode(ge_p3& out, const void* bytes) { return ge_frombytes_vartime(&out, u8(bytes)) == 0; }

bool scalars_equal(const ec_scalar& a, const ec_scalar& b)
{
  ec_scalar d;
  sc_sub(u8(&d), u8(&a), u8(&b));
  return !sc_isnonzero(u8(&d));
}

// a·A + b·B of public scalars and points, encoded. The encoding of a curve point always
// decodes again, so the products need no round trip of their own before the sum.
void sum_of_products_to_bytes(void* out, const ec_scalar& a, const ge_p3& A, const ec_scalar& b, const ge_p3& B)
{
  ge_dsm_table B_table;
  ge_dsm_precomp(B_table, &B);
  ge_p2 sum;
  ge_double_scalarmult_precomp_vartime(&sum, u8(&a), &A, u8(&b), B_table);
  ge_tobytes(u8(out), &sum);
}

#pragma pack(push, 1)
struct s_comm
{
  hash h;
  public_key key;
  ec_point comm;
};

struct s_comm_2
{
  hash msg;
  ec_point D;
  ec_point X;
  ec_point Y;
  hash sep;
  public_key R;
  public_key A;
  public_key B;
};

struct rs_comm_ab
{
  ec_point a;
  ec_point b;
};
#pragma pack(pop)
static_assert(sizeof(s_comm_2) == 256, "transaction proof transcript");

enum class tx_proof_version { v1, v2 };

void make_tx_proof(tx_proof_version version, const hash& prefix_hash, const public_key& R, const public_key& A,
                   const std::optional<public_key>& B, const public_key& D, const secret_key& r, signature& sig)
{
  ge_p3 R_p3, A_p3, B_p3, D_p3;
  if (!decode(R_p3, &R))
    throw std::runtime_error("tx pubkey is invalid");
  if (!decode(A_p3, &A))
    throw std::runtime_error("recipient view pubkey is invalid");
  if (B && !decode(B_p3, &*B))
    throw std::runtime_error("recipient spend pubkey is invalid");
  if (!decode(D_p3, &D))
    throw std::runtime_error("key derivation is invalid");

  nonce k;
  s_comm_2 buf;
  buf.msg = prefix_hash;
  buf.D = D;
  if (B) {
    ge_p2 X;
    ge_scalarmult(&X, u8(&k.k), &B_p3);
    ge_tobytes(u8(&buf.X), &X);
  } else {
    ge_p3 X;
    ge_scalarmult_base(&X, u8(&k.k));
    ge_p3_tobytes(u8(&buf.X), &X);
  }
  ge_p2 Y;
  ge_scalarmult(&Y, u8(&k.k), &A_p3);
  ge_tobytes(u8(&buf.Y), &Y);
  cn_fast_hash(HASH_KEY_TXPROOF_V2, sizeof(HASH_KEY_TXPROOF_V2) - 1, buf.sep);
  buf.R = R;
  buf.A = A;
  buf.B = B ? *B : null_pkey;

  hash_to_scalar(&buf, version == tx_proof_version::v2 ? sizeof(buf) : 128, sig.c);
  sc_mulsub(u8(&sig.r), u8(&sig.c), u8(&r), u8(&k.k));
}

// point (+ or -) scalar*G; used for output keys, which are public.
bool shift_by_scalar_base(const public_key& point, const ec_scalar& scalar,
                          void (*combine)(ge_p1p1*, const ge_p3*, const ge_cached*), public_key& out)
{
  ge_p3 point1, point2;
  ge_cached point3;
  ge_p1p1 point4;
  ge_p2 point5;
  if (!decode(point1, &point))
    return false;
  ge_scalarmult_base(&point2, u8(&scalar));
  ge_p3_to_cached(&point3, &point2);
  combine(&point4, &point1, &point3);
  ge_p1p1_to_p2(&point5, &point4);
  ge_tobytes(u8(&out), &point5);
  return true;
}

} // namespace

bool equal_in_constant_time(const void* a, const void* b, std::size_t n)
{
  const unsigned char* x = u8(a);
  const unsigned char* y = u8(b);
  unsigned char acc = 0;
  for (std::size_t i = 0; i < n; ++i)
    acc |= static_cast<unsigned char>(x[i] ^ y[i]);
  return acc == 0;
}

bool operator==(const public_key_memsafe& a, const public_key_memsafe& b)
{
  return equal_in_constant_time(&a, &b, sizeof(public_key));
}

void hash_to_scalar(const void* data, std::size_t length, ec_scalar& res)
{
  ::cn_fast_hash(data, length, res.data);
  sc_reduce32(u8(&res));
}

void hash_to_ec(const curve_backend& backend, const public_key& key, ge_p3& res)
{
  hash h;
  ge_p2 point;
  ge_p1p1 point2;
  cn_fast_hash(&key, sizeof(key), h);
  backend.ge_fromfe_frombytes_vartime(&point, u8(&h));
  backend.ge_mul8(&point2, &point);
  backend.ge_p1p1_to_p3(&res, &point2);
}

void hash_to_ec(const public_key& key, ge_p3& res) { hash_to_ec(*curve_backend_active(), key, res); }

secret_key crypto_ops::generate_keys(public_key& pub, secret_key& sec, const secret_key& recovery_key, bool recover)
{
  secret_key rng;
  if (recover)
    rng = recovery_key;
  else
    random32_unbiased(u8(&rng));
  sec = rng;
  sc_reduce32(u8(&sec));
  ge_p3 point;
  ge_scalarmult_base(&point, u8(&sec));
  ge_p3_tobytes(u8(&pub), &point);
  return rng;
}

bool crypto_ops::check_key(const public_key& key)
{
  ge_p3 point;
  return decode(point, &key);
}

bool crypto_ops::secret_key_to_public_key(const secret_key& sec, public_key& pub)
{
  if (sc_check(u8(&sec)) != 0)
    return false;
  if (fast_scalarmult_base(sec, pub))
    return true;
  ge_p3 point;
  ge_scalarmult_base(&point, u8(&sec));
  ge_p3_tobytes(u8(&pub), &point);
  return true;
}

bool crypto_ops::generate_key_derivation(const public_key& key1, const secret_key& key2, key_derivation& derivation)
{
  ge_p3 point;
  ge_p2 point2;
  ge_p1p1 point3;
  if (!decode(point, &key1))
    return false;
  ge_scalarmult(&point2, u8(&key2), &point);
  ge_mul8(&point3, &point2);
  ge_p1p1_to_p2(&point2, &point3);
  ge_tobytes(u8(&derivation), &point2);
  return true;
}

void crypto_ops::derivation_to_scalar(const key_derivation& derivation, std::size_t output_index, ec_scalar& res)
{
  unsigned char buf[32 + 10];
  std::memcpy(buf, &derivation, 32);
  const std::size_t n = write_varint(buf + 32, output_index);
  hash_to_scalar(buf, 32 + n, res);
}

bool crypto_ops::derive_public_key(const key_derivation& derivation, std::size_t output_index, const public_key& base,
                                   public_key& derived_key)
{
  ec_scalar scalar;
  derivation_to_scalar(derivation, output_index, scalar);
  const bool ok = shift_by_scalar_base(base, scalar, ge_add, derived_key);
  memwipe(&scalar, sizeof(scalar));  // the output's key offset: as secret as the view key
  return ok;
}

void crypto_ops::derive_secret_key(const key_derivation& derivation, std::size_t output_index, const secret_key& base,
                                   secret_key& derived_key)
{
  ec_scalar scalar;
  derivation_to_scalar(derivation, output_index, scalar);
  sc_add(u8(&derived_key), u8(&base), u8(&scalar));
  memwipe(&scalar, sizeof(scalar));
}

bool crypto_ops::derive_subaddress_public_key(const public_key& out_key, const key_derivation& derivation,
                                              std::size_t output_index, public_key& derived_key)
{
  ec_scalar scalar;
  derivation_to_scalar(derivation, output_index, scalar);
  const bool ok = shift_by_scalar_base(out_key, scalar, ge_sub, derived_key);
  memwipe(&scalar, sizeof(scalar));
  return ok;
}

void crypto_ops::derive_view_tag(const key_derivation& derivation, std::size_t output_index, view_tag& vt)
{
  static const char salt[8] = {'v', 'i', 'e', 'w', '_', 't', 'a', 'g'};
  unsigned char buf[8 + 32 + 10];
  std::memcpy(buf, salt, 8);
  std::memcpy(buf + 8, &derivation, 32);
  const std::size_t n = write_varint(buf + 40, output_index);
  hash h;
  cn_fast_hash(buf, 40 + n, h);
  vt.data = h.data[0];
}

void crypto_ops::generate_key_image(const public_key& pub, const secret_key& sec, key_image& image)
{
  if (fast_generate_key_image(pub, sec, image))
    return;
  ge_p3 point;
  ge_p2 point2;
  hash_to_ec(pub, point);
  ge_scalarmult(&point2, u8(&sec), &point);
  ge_tobytes(u8(&image), &point2);
}

void public_keys_and_key_images(const secret_key* secs, const public_key* out_keys, std::size_t count,
                                public_key* pubs, key_image* images, bool* ok)
{
  // A group with an unreduced secret takes the one-at-a-time code, which skips that one.
  bool all_reduced = true;
  for (std::size_t i = 0; i < count; ++i)
  {
    ok[i] = sc_check(u8(&secs[i])) == 0;
    all_reduced = all_reduced && ok[i];
  }
  if (all_reduced && fast_public_keys_and_key_images(secs, out_keys, count, pubs, images))
    return;
  for (std::size_t i = 0; i < count; ++i)
  {
    if (!ok[i])
      continue;
    crypto_ops::secret_key_to_public_key(secs[i], pubs[i]);
    crypto_ops::generate_key_image(out_keys[i], secs[i], images[i]);
  }
}

void crypto_ops::generate_signature(const hash& prefix_hash, const public_key& pub, const secret_key& sec,
                                    signature& sig)
{
  s_comm buf;
  buf.h = prefix_hash;
  buf.key = pub;
  for (;;) {
    nonce k;
    ge_p3 K;
    ge_scalarmult_base(&K, u8(&k.k));
    ge_p3_tobytes(u8(&buf.comm), &K);
    hash_to_scalar(&buf, sizeof(buf), sig.c);
    if (!sc_isnonzero(u8(&sig.c)))
      continue;
    sc_mulsub(u8(&sig.r), u8(&sig.c), u8(&sec), u8(&k.k));
    if (!sc_isnonzero(u8(&sig.r)))
      continue;
    return;
  }
}

bool crypto_ops::check_signature(const hash& prefix_hash, const public_key& pub, const signature& sig)
{
  ge_p3 P;
  ge_p2 K;
  s_comm buf;
  if (!decode(P, &pub))
    return false;
  if (sc_check(u8(&sig.c)) != 0 || sc_check(u8(&sig.r)) != 0 || !sc_isnonzero(u8(&sig.c)))
    return false;
  ge_double_scalarmult_base_vartime(&K, u8(&sig.c), &P, u8(&sig.r));
  ge_tobytes(u8(&buf.comm), &K);
  if (std::memcmp(&buf.comm, infinity_encoding, 32) == 0)
    return false;
  buf.h = prefix_hash;
  buf.key = pub;
  ec_scalar c;
  hash_to_scalar(&buf, sizeof(buf), c);
  return scalars_equal(c, sig.c);
}

void crypto_ops::generate_tx_proof(const hash& prefix_hash, const public_key& R, const public_key& A,
                                   const std::optional<public_key>& B, const public_key& D, const secret_key& r,
                                   signature& sig)
{
  make_tx_proof(tx_proof_version::v2, prefix_hash, R, A, B, D, r, sig);
}

void crypto_ops::generate_tx_proof_v1(const hash& prefix_hash, const public_key& R, const public_key& A,
                                      const std::optional<public_key>& B, const public_key& D, const secret_key& r,
                                      signature& sig)
{
  make_tx_proof(tx_proof_version::v1, prefix_hash, R, A, B, D, r, sig);
}

bool crypto_ops::check_tx_proof(const hash& prefix_hash, const public_key& R, const public_key& A,
                                const std::optional<public_key>& B, const public_key& D, const signature& sig,
                                int version)
{
  ge_p3 R_p3, A_p3, B_p3, D_p3;
  if (!decode(R_p3, &R) || !decode(A_p3, &A) || (B && !decode(B_p3, &*B)) || !decode(D_p3, &D))
    return false;
  if (sc_check(u8(&sig.c)) != 0 || sc_check(u8(&sig.r)) != 0)
    return false;

  // Everything here is public: products in variable time, two at once.
  s_comm_2 buf;
  if (B) {
    sum_of_products_to_bytes(&buf.X, sig.c, R_p3, sig.r, B_p3);
  } else {
    ge_p2 X;
    ge_double_scalarmult_base_vartime(&X, u8(&sig.c), &R_p3, u8(&sig.r));
    ge_tobytes(u8(&buf.X), &X);
  }
  sum_of_products_to_bytes(&buf.Y, sig.c, D_p3, sig.r, A_p3);

  buf.msg = prefix_hash;
  buf.D = D;
  cn_fast_hash(HASH_KEY_TXPROOF_V2, sizeof(HASH_KEY_TXPROOF_V2) - 1, buf.sep);
  buf.R = R;
  buf.A = A;
  buf.B = B ? *B : null_pkey;

  ec_scalar c;
  if (version == 1)
    hash_to_scalar(&buf, 128, c);
  else if (version == 2)
    hash_to_scalar(&buf, sizeof(buf), c);
  else
    return false;
  return scalars_equal(c, sig.c);
}

namespace {

// Hash input of a ring signature: prefix hash, then (a_i, b_i) per member.
struct rs_comm
{
  unsigned char* data = nullptr;
  std::size_t size = 0;
  explicit rs_comm(std::size_t members)
  {
    if (members > (SIZE_MAX - 32) / sizeof(rs_comm_ab))
      return;
    size = 32 + members * sizeof(rs_comm_ab);
    data = static_cast<unsigned char*>(std::malloc(size));
  }
  ~rs_comm() { std::free(data); }
  rs_comm(const rs_comm&) = delete;
  rs_comm& operator=(const rs_comm&) = delete;
  rs_comm_ab* ab() { return reinterpret_cast<rs_comm_ab*>(data + 32); }
};

} // namespace

void crypto_ops::generate_ring_signature(const hash& prefix_hash, const key_image& image,
                                         const public_key* const* pubs, std::size_t pubs_count,
                                         const secret_key& sec, std::size_t sec_index, signature* sig)
{
  // An index outside the ring would write past the caller's signature array.
  if (sec_index >= pubs_count)
    local_abort("invalid ring index");
  rs_comm buf(pubs_count);
  if (!buf.data)
    local_abort("malloc failure");
  ge_p3 image_unp;
  ge_dsm_table image_pre;
  if (!decode(image_unp, &image))
    local_abort("invalid key image");
  ge_dsm_precomp(image_pre, &image_unp);

  ec_scalar sum, k;
  sc_0(u8(&sum));
  std::memcpy(buf.data, &prefix_hash, 32);
  rs_comm_ab* ab = buf.ab();
  for (std::size_t i = 0; i < pubs_count; ++i) {
    ge_p2 tmp2;
    ge_p3 tmp3;
    if (i == sec_index) {
      random32_unbiased(u8(&k));
      ge_scalarmult_base(&tmp3, u8(&k));
      ge_p3_tobytes(u8(&ab[i].a), &tmp3);
      hash_to_ec(*pubs[i], tmp3);
      ge_scalarmult(&tmp2, u8(&k), &tmp3);
      ge_tobytes(u8(&ab[i].b), &tmp2);
    } else {
      random32_unbiased(u8(&sig[i].c));
      random32_unbiased(u8(&sig[i].r));
      if (!decode(tmp3, pubs[i])) {
        memwipe(&k, sizeof(k));
        local_abort("invalid pubkey");
      }
      ge_double_scalarmult_base_vartime(&tmp2, u8(&sig[i].c), &tmp3, u8(&sig[i].r));
      ge_tobytes(u8(&ab[i].a), &tmp2);
      hash_to_ec(*pubs[i], tmp3);
      ge_double_scalarmult_precomp_vartime(&tmp2, u8(&sig[i].r), &tmp3, u8(&sig[i].c), image_pre);
      ge_tobytes(u8(&ab[i].b), &tmp2);
      sc_add(u8(&sum), u8(&sum), u8(&sig[i].c));
    }
  }
  ec_scalar h;
  hash_to_scalar(buf.data, buf.size, h);
  sc_sub(u8(&sig[sec_index].c), u8(&h), u8(&sum));
  sc_mulsub(u8(&sig[sec_index].r), u8(&sig[sec_index].c), u8(&sec), u8(&k));
  memwipe(&k, sizeof(k));
}

bool crypto_ops::check_ring_signature(const hash& prefix_hash, const key_image& image, const public_key* const* pubs,
                                      std::size_t pubs_count, const signature* sig)
{
  rs_comm buf(pubs_count);
  if (!buf.data)
    return false;
  ge_p3 image_unp;
  ge_dsm_table image_pre;
  if (!decode(image_unp, &image))
    return false;
  ge_dsm_precomp(image_pre, &image_unp);

  ec_scalar sum;
  sc_0(u8(&sum));
  std::memcpy(buf.data, &prefix_hash, 32);
  rs_comm_ab* ab = buf.ab();
  for (std::size_t i = 0; i < pubs_count; ++i) {
    ge_p2 tmp2;
    ge_p3 tmp3;
    if (sc_check(u8(&sig[i].c)) != 0 || sc_check(u8(&sig[i].r)) != 0)
      return false;
    if (!decode(tmp3, pubs[i]))
      return false;
    ge_double_scalarmult_base_vartime(&tmp2, u8(&sig[i].c), &tmp3, u8(&sig[i].r));
    ge_tobytes(u8(&ab[i].a), &tmp2);
    hash_to_ec(*pubs[i], tmp3);
    ge_double_scalarmult_precomp_vartime(&tmp2, u8(&sig[i].r), &tmp3, u8(&sig[i].c), image_pre);
    ge_tobytes(u8(&ab[i].b), &tmp2);
    sc_add(u8(&sum), u8(&sum), u8(&sig[i].c));
  }
  ec_scalar h;
  hash_to_scalar(buf.data, buf.size, h);
  sc_sub(u8(&h), u8(&h), u8(&sum));
  return !sc_isnonzero(u8(&h));
}

} // namespace crypto
