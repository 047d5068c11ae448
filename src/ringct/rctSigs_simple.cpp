// Range-proof adapters, simple RingCT signature generation and signature verification.
#include <stdexcept>
#include <string>

#include "orvik/log.h"
#include "ringct/rctSigs.h"

namespace rct {

namespace {
const char* const CAT = "ringct";

bool not_built(const char* what)
{
  LOG_ERROR_CAT(CAT, what << " is not available yet");
  return false;
}
} // namespace

bool verBulletproof(const Bulletproof&) { return not_built("verBulletproof"); }
bool verBulletproof(const std::vector<const Bulletproof*>&) { return not_built("verBulletproof"); }
bool verBulletproofPlus(const BulletproofPlus&) { return not_built("verBulletproofPlus"); }
bool verBulletproofPlus(const std::vector<const BulletproofPlus*>&) { return not_built("verBulletproofPlus"); }
bool verRct(const rctSig&, bool) { return not_built("verRct"); }
bool verRctSemanticsSimple(const std::vector<const rctSig*>&) { return not_built("verRctSemanticsSimple"); }
bool verRctSemanticsSimple(const rctSig&) { return not_built("verRctSemanticsSimple"); }
bool verRctNonSemanticsSimple(const rctSig&) { return not_built("verRctNonSemanticsSimple"); }

} // namespace rct
