#pragma once
// What this processor has, asked of the compiler's probe rather than of the code under
// test: a case may skip only for a feature the processor lacks.

namespace processor_features {

// AVX2, which ChaCha's eight-block form needs.
inline bool has_avx2()
{
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

// BMI1, which the ANDN form of the Keccak permutation needs.
inline bool has_bmi1()
{
#if defined(__x86_64__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("bmi") != 0;
#else
  return false;
#endif
}

} // namespace processor_features
