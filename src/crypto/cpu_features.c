#include "crypto/cpu_features.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

unsigned cpu_features_of_processor(void)
{
  unsigned r = 0;
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d))
    return 0;
  if (c & (1u << 9))
    r |= CPU_FEATURE_SSSE3;
  if (c & (1u << 25))
    r |= CPU_FEATURE_AES;
  /* AVX2 needs the YMM state saved, AVX-512 also the opmask and both upper ZMM halves. */
  int ymm_state = 0, zmm_state = 0;
  const unsigned osxsave = 1u << 27, avx = 1u << 28;
  if ((c & osxsave) && (c & avx)) {
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    ymm_state = (lo & 0x06u) == 0x06u;
    zmm_state = (lo & 0xe6u) == 0xe6u;
  }
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
    return r;
  if (b & (1u << 3))
    r |= CPU_FEATURE_BMI1;
  if (b & (1u << 8))
    r |= CPU_FEATURE_BMI2;
  if (b & (1u << 19))
    r |= CPU_FEATURE_ADX;
  if (ymm_state && (b & (1u << 5)))
    r |= CPU_FEATURE_AVX2;
  if (zmm_state && (b & (1u << 16))) {
    r |= CPU_FEATURE_AVX512F;
    if (b & (1u << 31))
      r |= CPU_FEATURE_AVX512VL;
    if (b & (1u << 21))
      r |= CPU_FEATURE_AVX512IFMA;
  }
#endif
  return r;
}

static const struct {
  const char *name;
  unsigned allowed;
} ceilings[] = {
  {"native", CPU_FEATURE_ALL},
  {"avx512", CPU_FEATURE_ALL & ~CPU_FEATURE_AVX512IFMA},
  {"avx2", CPU_FEATURE_SSSE3 | CPU_FEATURE_AES | CPU_FEATURE_BMI1 | CPU_FEATURE_BMI2 | CPU_FEATURE_ADX |
             CPU_FEATURE_AVX2},
  {"portable", 0},
};

int cpu_ceiling_parse(const char *value, unsigned *allowed)
{
  if (!value || !*value) {
    *allowed = CPU_FEATURE_ALL;
    return 1;
  }
  for (size_t i = 0; i < sizeof ceilings / sizeof ceilings[0]; ++i)
    if (strcmp(value, ceilings[i].name) == 0) {
      *allowed = ceilings[i].allowed;
      return 1;
    }
  return 0;
}

unsigned cpu_features_lowered(unsigned processor, const char *ceiling)
{
  unsigned allowed = 0;
  if (!cpu_ceiling_parse(ceiling, &allowed)) {
    /* A run meant to prove a lesser host must not quietly run the full one instead. */
    fprintf(stderr, "%s=%s is not a known ceiling (native, avx512, avx2, portable)\n", CPU_CEILING_VARIABLE, ceiling);
    _exit(2);
  }
  return processor & allowed;
}

/* Known only once asked: -1. Every thread that races here computes the same answer. */
static int features_here = -1;

unsigned cpu_features_here(void)
{
  int v = __atomic_load_n(&features_here, __ATOMIC_RELAXED);
  if (v < 0) {
    v = (int)cpu_features_lowered(cpu_features_of_processor(), getenv(CPU_CEILING_VARIABLE));
    __atomic_store_n(&features_here, v, __ATOMIC_RELAXED);
  }
  return (unsigned)v;
}

int cpu_features_have(unsigned mask) { return (cpu_features_here() & mask) == mask; }

/* A wrong ceiling is refused at start, not at the first hash a worker thread takes. */
__attribute__((constructor)) static void cpu_ceiling_checked_at_start(void) { (void)cpu_features_here(); }
