/* CryptonightR random math: a program of 60 to 70 32-bit operations over nine
 * registers, derived from the block height alone, and its interpreter. R0..R3 are the
 * only destinations; R4..R8 are inputs set by the main loop. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum random_math_opcode { MUL = 0, ADD = 1, SUB = 2, ROR = 3, ROL = 4, XOR = 5, RET = 6 };

#define NUM_INSTRUCTIONS_MIN 60
#define NUM_INSTRUCTIONS_MAX 70
#define TOTAL_LATENCY 45

typedef struct random_math_instruction {
  uint8_t opcode;
  uint8_t dst;
  uint8_t src;
  uint32_t constant;
} random_math_instruction;

/* Writes the operations followed by RET; returns the operation count. */
int v4_build_program(random_math_instruction code[NUM_INSTRUCTIONS_MAX + 1], uint64_t height);
void v4_run_program(const random_math_instruction *code, uint32_t r[9]);

#ifdef __cplusplus
}
#endif
