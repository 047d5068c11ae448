#pragma once
// What this processor has, asked of the compiler's probe or of the kernel rather than of
// the code under test: a case may skip only for a feature the processor lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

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
  for (const char* flag : needed)
  {
    kernel = kernel && flags.find(std::string(" ") + flag + " ") != std::string::npos;
    names += std::string(names.empty() ? "" : ", ") + flag;
  }
  EXPECT_EQ(code_probe, kernel) << "the code's probe and the kernel's flags (" << names << ") disagree";
  return !kernel;
}

} // namespace processor_features
