// The constant-time harness links the RingCT sources alone: no log sink and no random
// generator (it draws nothing), so these stand in for them.
#include <cstring>
#include <string>

#include "crypto/random.h"
#include "orvik/log.h"

namespace orvik {
namespace log {
bool allowed(level, const char*) { return false; }
void write(level, const char*, const char*, int, const char*, const std::string&, bool) {}
void write(level, const char*, color, const char*, int, const char*, const std::string&, bool) {}
} // namespace log
} // namespace orvik

namespace crypto {
// Never called by the harness; a fixed nonzero scalar keeps a mistaken call visible.
void random32_unbiased(unsigned char* bytes)
{
  std::memset(bytes, 0, 32);
  bytes[0] = 1;
}
} // namespace crypto
