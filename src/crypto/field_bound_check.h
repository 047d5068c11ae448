/* Limb bounds of the field code, checked where TAVREL_FIELD_BOUND_CHECK is defined (a test
 * build only: the checks branch on the values) and compiled out everywhere else. A limb at
 * or above its bound stops the program with the function, the limb and its value, so that a
 * bound broken by a rare input shows even where the result happens to come out right. */
#pragma once

#include <stdint.h>

#ifdef TAVREL_FIELD_BOUND_CHECK

#include <stdio.h>
#include <stdlib.h>

__attribute__((noinline, cold, noreturn)) static void field_bound_fail(const char *where, const char *what,
                                                                      int limb, uint64_t value)
{
  fprintf(stderr, "field bound broken in %s: %s, limb %d is 0x%016llx\n", where, what, limb,
          (unsigned long long)value);
  fflush(stderr);
  abort();
}

/* Every one of the n limbs of h below bound. */
#define F_CHECK_BELOW(h, n, bound, what)                                                              \
  do {                                                                                                \
    for (int bound_limb_ = 0; bound_limb_ < (n); ++bound_limb_)                                       \
      if ((uint64_t)(h)[bound_limb_] >= (uint64_t)(bound))                                            \
        field_bound_fail(__func__, what, bound_limb_, (uint64_t)(h)[bound_limb_]);                    \
  } while (0)

/* 32 little-endian bytes below p = 2^255 - 19. */
#define F_CHECK_CANONICAL_BYTES(s, what)                                                              \
  do {                                                                                                \
    int top_ = (s)[31] == 0x7f && (s)[0] >= 0xed;                                                     \
    for (int byte_ = 1; byte_ < 31; ++byte_)                                                          \
      top_ &= (s)[byte_] == 0xff;                                                                     \
    if ((s)[31] >= 0x80 || top_)                                                                      \
      field_bound_fail(__func__, what, 31, (s)[31]);                                                  \
  } while (0)

#ifdef __cplusplus
/* The lane-parallel fields: limb i of every lane of f below bound_of(i). */
#define FV_CHECK_BELOW(f, bound_of, what)                                                             \
  do {                                                                                                \
    for (int bound_limb_ = 0; bound_limb_ < FIELD_LIMBS; ++bound_limb_) {                             \
      alignas(64) u64 lanes_[KERNEL_LANES];                                                           \
      v_store(lanes_, (f).l[bound_limb_]);                                                            \
      for (std::size_t lane_ = 0; lane_ < KERNEL_LANES; ++lane_)                                      \
        if (lanes_[lane_] >= (bound_of)(bound_limb_))                                                 \
          field_bound_fail(__func__, what, bound_limb_, lanes_[lane_]);                               \
    }                                                                                                 \
  } while (0)

/* Every lane of a limb-major copy in canonical limbs: each within its width, the value below p
 * (p has every limb at its width's maximum but limb 0, which is 19 less). */
#define FV_CHECK_CANONICAL_LANES(x, what)                                                             \
  do {                                                                                                \
    for (std::size_t lane_ = 0; lane_ < KERNEL_LANES; ++lane_) {                                      \
      bool top_ = true;                                                                               \
      for (int bound_limb_ = 0; bound_limb_ < FIELD_LIMBS; ++bound_limb_) {                           \
        const u64 max_ = (u64(1) << FIELD_LIMB_BITS[bound_limb_]) - 1, v_ = (x).v[bound_limb_][lane_]; \
        if (v_ > max_)                                                                                \
          field_bound_fail(__func__, what, bound_limb_, v_);                                          \
        top_ = top_ && (bound_limb_ == 0 ? v_ >= max_ - 18 : v_ == max_);                             \
      }                                                                                               \
      if (top_)                                                                                       \
        field_bound_fail(__func__, what, 0, (x).v[0][lane_]);                                         \
    }                                                                                                 \
  } while (0)
#endif

#else

#define F_CHECK_BELOW(h, n, bound, what) ((void)0)
#define F_CHECK_CANONICAL_BYTES(s, what) ((void)0)
#define FV_CHECK_BELOW(f, bound_of, what) ((void)0)
#define FV_CHECK_CANONICAL_LANES(x, what) ((void)0)

#endif
