// Point encodings and scalars from outside, through both field backends and the previous
// ten-limb code: decoding must accept and refuse alike, and every result must be the same
// bytes. Input: 32 bytes of point encoding, then 32 bytes of scalar (shorter inputs are
// padded with zeros).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/crypto-ops.h"
#include "crypto/curve_backend.h"
#include "reference_field25.h"

namespace {

void same(const unsigned char* a, const unsigned char* b)
{
  if (std::memcmp(a, b, 32) != 0)
    std::abort();
}

void check(const curve_backend* B, const unsigned char* point, const unsigned char* scalar)
{
  unsigned char x[32], y[32];
  ge_p3 P;
  ref25_ge_p3 R;
  const int r = B->ge_frombytes_vartime(&P, point);
  if (r != ref25_ge_frombytes_vartime(&R, point))
    std::abort();
  if (r == 0) {
    B->ge_p3_tobytes(x, &P);
    ref25_ge_p3_tobytes(y, &R);
    same(x, y);
    ge_p2 q;
    ref25_ge_p2 rq;
    B->ge_scalarmult(&q, scalar, &P);
    ref25_ge_scalarmult(&rq, scalar, &R);
    B->ge_tobytes(x, &q);
    ref25_ge_tobytes(y, &rq);
    same(x, y);
    B->ge_double_scalarmult_base_vartime(&q, scalar, &P, point);
    ref25_ge_double_scalarmult_base_vartime(&rq, scalar, &R, point);
    B->ge_tobytes(x, &q);
    ref25_ge_tobytes(y, &rq);
    same(x, y);
  }
  ge_p2 h;
  ref25_ge_p2 rh;
  B->ge_fromfe_frombytes_vartime(&h, point);
  ref25_ge_fromfe_frombytes_vartime(&rh, point);
  B->ge_tobytes(x, &h);
  ref25_ge_tobytes(y, &rh);
  same(x, y);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  unsigned char in[64] = {0};
  std::memcpy(in, data, size < 64 ? size : 64);
  unsigned char point[32], scalar[32];
  std::memcpy(point, in, 32);
  std::memcpy(scalar, in + 32, 32);
  unsigned char wide[64], x[32], y[32];
  std::memcpy(wide, in, 64);
  // scalar arithmetic on the raw bytes first: any 256-bit input is allowed there
  sc_mulsub(x, point, scalar, in + 16);
  ref25_sc_mulsub(y, point, scalar, in + 16);
  same(x, y);
  sc_sub(x, point, scalar);
  ref25_sc_sub(y, point, scalar);
  same(x, y);
  unsigned char w2[64];
  std::memcpy(w2, wide, 64);
  sc_reduce(wide);
  ref25_sc_reduce(w2);
  same(wide, w2);
  scalar[31] &= 0x7f; // multiplications take scalars below 2^255
  check(&curve_backend_51, point, scalar);
#if defined(TAVREL_HAVE_ED25519_X64)
  if (curve_backend_x64_usable())
    check(&curve_backend_x64, point, scalar);
#endif
  return 0;
}
