#include "ringct/rct_encoding.h"

namespace rct {

template bool rctSigBase::serialize_rctsig_base(binary_archive<true>&, std::uint64_t, std::uint64_t);
template bool rctSigBase::serialize_rctsig_base(binary_archive<false>&, std::uint64_t, std::uint64_t);
template bool rctSigPrunable::serialize_rctsig_prunable(binary_archive<true>&, std::uint8_t, std::uint64_t,
                                                        std::uint64_t, std::uint64_t);
template bool rctSigPrunable::serialize_rctsig_prunable(binary_archive<false>&, std::uint8_t, std::uint64_t,
                                                        std::uint64_t, std::uint64_t);

} // namespace rct
