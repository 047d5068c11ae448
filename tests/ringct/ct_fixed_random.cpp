// The key-arithmetic harness draws nothing, so it links no random generator.
#include <cstring>

#include "crypto/random_scalar.h"

namespace crypto {
// Never called by the harness; a fixed nonzero scalar keeps a mistaken call visible.
void random32_unbiased(unsigned char* bytes)
{
  std::memset(bytes, 0, 32);
  bytes[0] = 1;
}
} // namespace crypto
