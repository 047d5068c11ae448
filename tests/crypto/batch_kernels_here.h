// The batch kernels of the table that this processor runs, for the suites that check each.
#pragma once

#include <cstddef>
#include <vector>

#include "crypto/batch_scan.h"
#include "processor_features.h"

namespace crypto_test {

inline std::vector<const crypto::batch_scan_kernel*> batch_kernels_here()
{
  std::size_t n = 0;
  const crypto::batch_scan_kernel* table = crypto::batch_scan_kernels(&n);
  std::vector<const crypto::batch_scan_kernel*> here;
  for (std::size_t i = 0; i < n; ++i)
    if (table[i].supported())
      here.push_back(&table[i]);
  return here;
}

// Whether no kernel runs here; then the probe's answer is checked against the kernel's
// flags under the ceiling (every kernel needs AVX2 at least).
inline bool no_batch_kernel_here()
{
  if (!batch_kernels_here().empty())
    return false;
  (void)processor_features::lacks(false, {"avx2"});
  return true;
}

} // namespace crypto_test
