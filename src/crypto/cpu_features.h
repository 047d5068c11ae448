/* What the processor runs, asked once for every choice of code path in the process.
 *
 * TAVREL_CPU_CEILING may lower what is reported, never raise it, so that one host also runs
 * the code paths of lesser hosts: "native" (or unset/empty) reports the processor as it is,
 * "avx512" drops IFMA, "avx2" drops every AVX-512 unit and "portable" reports nothing (the
 * portable code everywhere). Any other value stops the process at start with one line on
 * standard error and exit status 2. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum cpu_feature {
  CPU_FEATURE_AES = 1u << 0,
  CPU_FEATURE_BMI1 = 1u << 1,
  CPU_FEATURE_BMI2 = 1u << 2,
  CPU_FEATURE_ADX = 1u << 3,
  CPU_FEATURE_AVX2 = 1u << 4,
  CPU_FEATURE_AVX512F = 1u << 5,
  CPU_FEATURE_AVX512VL = 1u << 6,
  CPU_FEATURE_AVX512IFMA = 1u << 7,
  CPU_FEATURE_SSSE3 = 1u << 8,
  CPU_FEATURE_ALL = (1u << 9) - 1
};

#define CPU_CEILING_VARIABLE "TAVREL_CPU_CEILING"

/* The features the process may use: the processor's, under the ceiling. */
unsigned cpu_features_here(void);

/* Whether every feature in mask may be used. */
int cpu_features_have(unsigned mask);

/* The processor's own features (with the state the operating system saves), no ceiling. */
unsigned cpu_features_of_processor(void);

/* The features a ceiling value lets through; 0 and *allowed untouched for an unknown value.
 * NULL and "" are no ceiling. */
int cpu_ceiling_parse(const char *value, unsigned *allowed);

/* processor under the ceiling value; an unknown value writes one line to standard error
 * and ends the process with status 2. */
unsigned cpu_features_lowered(unsigned processor, const char *ceiling);

#ifdef __cplusplus
}
#endif
