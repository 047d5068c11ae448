#include "ringct/rctOps.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "orvik/log.h"

// Each check site names its own line, so a failure tells which decoding refused.
#define RCT_CHECK_POINT(decoded)                                                        \
  do {                                                                                  \
    if (!(decoded))                                                                     \
    {                                                                                   \
      const std::string text = "ge_frombytes_vartime failed at " + std::to_string(__LINE__); \
      LOG_WARNING_CAT("ringct", text);                                                        \
      throw std::runtime_error(text);                                                   \
    }                                                                                   \
  } while (0)

namespace rct {

void scalarmultKey(key& aP, const key& P, const key& a)
{
  ge_p3 A;
  ge_p2 R;
  RCT_CHECK_POINT(ge_frombytes_vartime(&A, P.bytes) == 0);
  ge_scalarmult(&R, a.bytes, &A);
  ge_tobytes(aP.bytes, &R);
}

key scalarmultKey(const key& P, const key& a)
{
  key aP;
  scalarmultKey(aP, P, a);
  return aP;
}

key commit(qvx_amount amount, const key& mask)
{
  key a{};
  for (int i = 0; i < 8; ++i)
    a.bytes[i] = static_cast<unsigned char>(amount >> (8 * i));
  // Masks are secrets: fixed-time multiplications, not the faster double one.
  ge_p3 xG, aH;
  ge_scalarmult_base(&xG, mask.bytes);
  ge_scalarmult_p3(&aH, a.bytes, &ge_p3_H);
  ge_cached c;
  ge_p3_to_cached(&c, &aH);
  ge_p1p1 sum;
  ge_add(&sum, &xG, &c);
  ge_p2 R;
  ge_p1p1_to_p2(&R, &sum);
  key C;
  ge_tobytes(C.bytes, &R);
  return C;
}

key zeroCommit(qvx_amount amount) { return commit(amount, I); }

key hash_to_scalar(const key& k)
{
  crypto::ec_scalar s;
  crypto::hash_to_scalar(k.bytes, sizeof(k.bytes), s);
  key out;
  std::memcpy(out.bytes, &s, sizeof(out.bytes));
  return out;
}

} // namespace rct
