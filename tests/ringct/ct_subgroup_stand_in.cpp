// The harnesses that link the RingCT sources without the scanning unit: the batched
// subgroup check takes public keys only and never runs there, and the real one would
// bring in the batch kernels. An archive member, so a harness that has the real one
// never takes this.
#include <cstddef>
#include <cstdlib>

#include "crypto/fast_scan.h"

void crypto::points_in_main_subgroup(const unsigned char (*)[32], std::size_t, unsigned char*) { std::abort(); }
