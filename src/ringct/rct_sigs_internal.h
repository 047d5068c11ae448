// Helpers shared by the signature units; not part of the library's interface.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "orvik/log.h"
#include "ringct/rctTypes.h"

namespace hw {
class device;
}

namespace rct {
namespace sigs_detail {

inline constexpr const char* CAT = "ringct";

// Logs the reason and throws it: a malformed input to a signing or checking call.
[[noreturn]] inline void fail(const std::string& text)
{
  LOG_ERROR_CAT(CAT, text);
  throw std::runtime_error(text);
}

// The ring's keys P, its commitments Cn as on the chain and Cd = Cn - Co.
void split_ring(const ctkeyV& pubs, const key& Co, keyV& P, keyV& Cd, keyV& Cn);

// A CLSAG signature in two steps, so that a transaction's inputs can be signed side by side
// with the same bytes as one after another: clsag_draw makes every draw of the signature
// (the nonce a, through the device, then the responses of the members not spent, in the
// order the ring is walked) and clsag_complete the rest, drawing nothing. The caller keeps
// a wiped; P_l is the spent member's key, n the ring size.
struct clsag_draws
{
  clsag sig; // I and the drawn responses
  key D;     // z times the key image base, before the factor 1/8
  key aG;
  key aH;
};
clsag_draws clsag_draw(std::size_t n, const key& P_l, const key& p, const key& z, unsigned int l, key& a,
                       hw::device& hwdev);
clsag clsag_complete(const key& message, const keyV& P, const key& p, const keyV& Cd, const key& z, const keyV& Cn,
                     const key& Co, unsigned int l, clsag_draws&& drawn, const key& a, hw::device& hwdev);

} // namespace sigs_detail
} // namespace rct
