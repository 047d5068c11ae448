#include "ringct/rctOps.h"

#include <stdexcept>
#include <string>

#include "crypto/crypto-ops.h"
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

} // namespace rct
