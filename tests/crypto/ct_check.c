/* Runs the secret-key operations with the secret bytes marked undefined, so that
 * valgrind's memcheck reports any branch or memory index that depends on them. Outputs
 * are marked defined again before they are used. */
#include <stdio.h>
#include <string.h>
#include <valgrind/memcheck.h>

#include "crypto/crypto-ops.h"
#include "crypto/curve_backend.h"
#include "crypto/keccak.h"

void cn_fast_hash(const void *data, size_t length, char *hash);

static void secret(void *p, size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
static void public_(void *p, size_t n) { VALGRIND_MAKE_MEM_DEFINED(p, n); }

int main(void)
{
  unsigned char x[32], k[32], c[32], out[32], pub[32], wide[64];
  ge_p3 P, R3;
  ge_p2 R2;
  ge_p1p1 t;
  unsigned acc = 0;

  /* a public point: 9 G */
  unsigned char nine[32] = {9};
  ge_scalarmult_base(&P, nine);
  ge_p3_tobytes(pub, &P);

  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 32; ++i) {
      x[i] = (unsigned char)(i * 37 + round * 11 + 1);
      k[i] = (unsigned char)(i * 91 + round * 5 + 3);
      c[i] = (unsigned char)(i * 13 + round);
    }
    x[31] &= 0x0f;
    k[31] &= 0x0f;
    secret(x, 32);
    secret(k, 32);

    /* public key, key derivation, key image: constant-time multiplications */
    ge_scalarmult_base(&R3, x);
    ge_p3_tobytes(out, &R3);
    public_(out, 32);
    acc += out[0];

    ge_scalarmult(&R2, x, &P);
    ge_mul8(&t, &R2);
    ge_p1p1_to_p2(&R2, &t);
    ge_tobytes(out, &R2);
    public_(out, 32);
    acc += out[0];

    ge_scalarmult_p3(&R3, x, &P);
    ge_p3_tobytes(out, &R3);
    public_(out, 32);
    acc += out[0];

    /* scalar arithmetic of signing and key derivation */
    sc_mulsub(out, c, x, k);
    public_(out, 32);
    acc += out[0];
    sc_muladd(out, c, x, k);
    sc_mul(out, x, k);
    sc_add(out, x, k);
    sc_sub(out, x, k);
    memcpy(out, x, 32);
    sc_reduce32(out);
    memcpy(wide, x, 32);
    memcpy(wide + 32, k, 32);
    sc_reduce(wide);
    acc += (unsigned)sc_check(x) & 1;
    acc += (unsigned)sc_isnonzero(x);
    public_(&acc, sizeof(acc));

    /* hashing of secret material (hash-to-scalar, Keccak) */
    cn_fast_hash(x, 32, (char *)out);
    sc_reduce32(out);
    public_(out, 32);
    acc += out[0];
  }
  printf("done %u on %s\n", acc & 1, curve_backend_active()->name);
  return 0;
}
