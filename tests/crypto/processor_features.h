#pragma once
// What this processor has, asked of the compiler's probe or of the kernel rather than of
// the code under test, under the ceiling the run was given (TAVREL_CPU_CEILING): a case
// may skip only for a feature the processor lacks or the ceiling takes away.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "crypto/cpu_features.h"

namespace processor_features {

// What the ceiling of this run lets through (every feature when none is set).
inline unsigned ceiling_allows()
{
  unsigned allowed = 0;
  const char* value = std::getenv(CPU_CEILING_VARIABLE);
  if (!cpu_ceiling_parse(value, &allowed))
    ADD_FAILURE() << CPU_CEILING_VARIABLE << "=" << value << " is not a ceiling";
  return allowed;
}

// The feature a kernel flag names; 0 for a flag the ceiling does not cover.
inline unsigned feature_of_flag(const char* flag)
{
  static const struct
  {
    const char* flag;
    unsigned feature;
  } table[] = {{"aes", CPU_FEATURE_AES},         {"bmi1", CPU_FEATURE_BMI1},         {"bmi2", CPU_FEATURE_BMI2},
               {"adx", CPU_FEATURE_ADX},         {"avx2", CPU_FEATURE_AVX2},         {"avx512f", CPU_FEATURE_AVX512F},
               {"avx512vl", CPU_FEATURE_AVX512VL}, {"avx512ifma", CPU_FEATURE_AVX512IFMA}, {"ssse3", CPU_FEATURE_SSSE3}};
  for (const auto& e : table)
    if (std::strcmp(e.flag, flag) == 0)
      return e.feature;
  return 0;
}

inline bool compiler_says(const char* flag)
{
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (std::strcmp(flag, "avx2") == 0)
    return __builtin_cpu_supports("avx2") != 0;
  if (std::strcmp(flag, "bmi1") == 0)
    return __builtin_cpu_supports("bmi") != 0;
#endif
  (void)flag;
  return false;
}

// AVX2, which ChaCha's eight-block form needs.
inline bool has_avx2() { return compiler_says("avx2") && (ceiling_allows() & CPU_FEATURE_AVX2) != 0; }

// BMI1, which the ANDN form of the Keccak permutation needs.
inline bool has_bmi1() { return compiler_says("bmi1") && (ceiling_allows() & CPU_FEATURE_BMI1) != 0; }

// The "flags" line the kernel reports for the first processor, padded with a space at
// each end; empty when /proc/cpuinfo has none.
inline std::string kernel_flags()
{
  std::string flags;
  if (std::FILE* f = std::fopen("/proc/cpuinfo", "r"))
  {
    char line[8192];
    while (flags.empty() && std::fgets(line, sizeof(line), f))
      if (std::strncmp(line, "flags", 5) == 0)
        flags = line;
    std::fclose(f);
  }
  if (flags.empty())
    return flags;
  const std::size_t colon = flags.find(':');
  flags = " " + flags.substr(colon == std::string::npos ? 0 : colon + 1);
  for (char& c : flags)
    if (c == '\n' || c == '\t')
      c = ' ';
  return flags + " ";
}

// Whether a case that needs every one of these kernel flags must skip here. The code's own
// probe must answer as the kernel does: where they disagree, or the kernel reports no
// flags, the case fails (and skips only where the kernel says a flag is missing).
inline bool lacks(bool code_probe, std::initializer_list<const char*> needed)
{
  const std::string flags = kernel_flags();
  if (flags.empty())
  {
    ADD_FAILURE() << "/proc/cpuinfo reports no flags: nothing to check the code's probe against";
    return true;
  }
  bool kernel = true;
  std::string names;
  const unsigned allowed = ceiling_allows();
  for (const char* flag : needed)
  {
    const unsigned feature = feature_of_flag(flag);
    EXPECT_NE(feature, 0u) << flag << " is not a feature the ceiling covers";
    kernel = kernel && flags.find(std::string(" ") + flag + " ") != std::string::npos && (allowed & feature) != 0;
    names += std::string(names.empty() ? "" : ", ") + flag;
  }
  EXPECT_EQ(code_probe, kernel) << "the code's probe and the kernel's flags (" << names << ", under the ceiling "
                                << (std::getenv(CPU_CEILING_VARIABLE) ? std::getenv(CPU_CEILING_VARIABLE) : "native")
                                << ") disagree";
  return !kernel;
}

} // namespace processor_features
