// Counts the calls that the checks under test make into the RingCT verifiers. The link
// step routes those calls through wrappers (the linker's --wrap, or the suite's own
// definitions over shared libraries), which pass them on to the real verifiers unless a
// test fixes the answer.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include "ringct/rctTypes.h"

namespace rct_verify_counter {

enum class answer : int
{
  real = -1,
  no = 0,
  yes = 1,
};

struct counts
{
  std::atomic<int> full{0};          // verRct(rv, semantics)
  std::atomic<int> full_semantics{0}; // of those, with semantics true
  std::atomic<int> simple{0};        // verRctSemanticsSimple(rv)
  std::atomic<int> batch{0};         // verRctSemanticsSimple(list)
  std::atomic<int> non_semantic{0};  // verRctNonSemanticsSimple(rv)
  std::mutex lock;
  std::vector<std::vector<const rct::rctSig*>> batches;

  std::atomic<answer> semantics_answer{answer::real};
  std::atomic<answer> non_semantic_answer{answer::real};
};

counts& get();
// Zero counters, forget batches, real answers.
void reset();

} // namespace rct_verify_counter
