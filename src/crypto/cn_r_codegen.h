/* x86-64 machine code for a CryptonightR program. The generated function takes the
 * address of the nine-register array, updates R0..R3 in it and preserves every
 * callee-saved register. buf must be page-aligned; it is writable only while code is
 * written and executable only afterwards. */
#pragma once

#include <stddef.h>

#include "crypto/cn_r_program.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*v4_random_math_JIT_func)(uint32_t *r);

/* 0 on success; -1 when a protection change fails or the code would not fit. */
int v4_generate_JIT_code(const random_math_instruction *code, v4_random_math_JIT_func buf, size_t buf_size);

#ifdef __cplusplus
}
#endif
