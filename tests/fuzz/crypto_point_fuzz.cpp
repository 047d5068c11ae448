// Point encodings from outside (keys, key images): an accepted encoding re-encodes to the
// same bytes, and the curve map takes any 32 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "crypto/crypto-ops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 32)
    return 0;
  ge_p3 p;
  unsigned char back[32];
  if (ge_frombytes_vartime(&p, data) == 0) {
    ge_p3_tobytes(back, &p);
    if (std::memcmp(back, data, 32) != 0)
      std::abort();
  }
  ge_p2 q;
  ge_fromfe_frombytes_vartime(&q, data);
  ge_tobytes(back, &q);
  if (ge_frombytes_vartime(&p, back) != 0)
    std::abort();
  return 0;
}
