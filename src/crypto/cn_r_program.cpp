// Program generator: schedules operations on a model of a three-ALU processor so the
// program fills TOTAL_LATENCY cycles, then pads for wide hardware.
#include "crypto/cn_r_program.h"

#include <algorithm>
#include <cstring>

#include "crypto/final_hashes.h"

namespace {

constexpr int OP_LATENCY[6] = {3, 2, 1, 2, 2, 1};
constexpr int ASIC_LATENCY[6] = {3, 1, 1, 1, 1, 1};
constexpr int OP_ALUS[6] = {1, 3, 3, 3, 3, 3};
constexpr int ALU_COUNT = 3;
constexpr int MAX_RETRIES = 64;
constexpr int MAX_ATTEMPTS = 256;
constexpr uint8_t PATTERN[3] = {ROR, MUL, MUL};

struct byte_stream {
  uint8_t data[32];
  size_t pos;

  explicit byte_stream(uint64_t height) : data{}, pos(sizeof data)
  {
    for (int i = 0; i < 8; ++i) data[i] = uint8_t(height >> (8 * i));
    data[20] = 0xDA;
  }

  const uint8_t *take(size_t n)
  {
    if (pos + n > sizeof data) {
      hash_extra_blake(data, sizeof data, reinterpret_cast<char *>(data));
      pos = 0;
    }
    const uint8_t *p = data + pos;
    pos += n;
    return p;
  }
};

inline uint32_t rotr32(uint32_t x, uint32_t n)
{
  n &= 31;
  return n ? (x >> n) | (x << (32 - n)) : x;
}

inline uint32_t rotl32(uint32_t x, uint32_t n)
{
  n &= 31;
  return n ? (x << n) | (x >> (32 - n)) : x;
}

} // namespace

extern "C" int v4_build_program(random_math_instruction code[NUM_INSTRUCTIONS_MAX + 1], uint64_t height)
{
  byte_stream rnd(height);
  int code_size;
  for (;;) {
    int time[9] = {0}, ptime[9] = {0};
    uint32_t origin[9];
    for (int i = 0; i < 9; ++i) origin[i] = i < 4 ? uint32_t(i) : 0xFFFFFFu;
    bool busy[TOTAL_LATENCY + 1][ALU_COUNT] = {};
    bool just_rotated[4] = {};
    int rotations = 0, retries = 0, attempts = 0;
    bool r8_used = false;
    code_size = 0;

    while ((time[0] < TOTAL_LATENCY || time[1] < TOTAL_LATENCY || time[2] < TOTAL_LATENCY ||
            time[3] < TOTAL_LATENCY) &&
           retries < MAX_RETRIES) {
      if (++attempts > MAX_ATTEMPTS) break;
      const uint8_t b = *rnd.take(1);
      const int g = b & 7;
      uint8_t op;
      if (g == 5)
        op = int8_t(*rnd.take(1)) >= 0 ? ROR : ROL;
      else if (g >= 6)
        op = XOR;
      else
        op = g <= 2 ? MUL : (g == 3 ? ADD : SUB);
      const int dst = (b >> 3) & 3;
      int src = b >> 5;
      if ((op == ADD || op == SUB || op == XOR) && src == dst) src = 8;
      const bool rot = op == ROR || op == ROL;
      if (rot && just_rotated[dst]) continue;
      if (op != MUL && (origin[dst] & 0xFFFF00u) == ((uint32_t(op) << 8) + ((origin[src] & 0xFFu) << 16))) continue;

      int t = std::max(time[dst], time[src]);
      int alu = -1;
      while (t < TOTAL_LATENCY) {
        for (int i = OP_ALUS[op] - 1; i >= 0; --i) {
          if (busy[t][i]) continue;
          if (op == ADD && busy[t + 1][i]) continue;
          if (rot && t < rotations * OP_LATENCY[op]) continue;
          alu = i;
          break;
        }
        if (alu >= 0) break;
        ++t;
      }
      if (t > time[dst] + 7) continue;
      if (t + OP_LATENCY[op] > TOTAL_LATENCY) {
        ++retries;
        continue;
      }
      if (rot) ++rotations;
      busy[t][alu] = true;
      time[dst] = t + OP_LATENCY[op];
      ptime[dst] = std::max(ptime[dst], ptime[src]) + ASIC_LATENCY[op];
      just_rotated[dst] = rot;
      origin[dst] = uint32_t(code_size) + (uint32_t(op) << 8) + ((origin[src] & 0xFFu) << 16);
      code[code_size] = {op, uint8_t(dst), uint8_t(src), 0};
      if (src == 8) r8_used = true;
      if (op == ADD) {
        busy[t + 1][alu] = true;
        const uint8_t *c = rnd.take(4);
        code[code_size].constant = uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | (uint32_t(c[3]) << 24);
      }
      if (++code_size >= NUM_INSTRUCTIONS_MIN) break;
    }

    const int p = code_size;
    while (code_size < NUM_INSTRUCTIONS_MAX && ptime[0] < TOTAL_LATENCY && ptime[1] < TOTAL_LATENCY &&
           ptime[2] < TOTAL_LATENCY && ptime[3] < TOTAL_LATENCY) {
      int lo = 0, hi = 0;
      for (int i = 1; i < 4; ++i) {
        if (ptime[i] < ptime[lo]) lo = i;
        if (ptime[i] > ptime[hi]) hi = i;
      }
      const uint8_t op = PATTERN[(code_size - p) % 3];
      time[lo] = time[hi] + OP_LATENCY[op];
      ptime[lo] = ptime[hi] + ASIC_LATENCY[op];
      code[code_size++] = {op, uint8_t(lo), uint8_t(hi), 0};
    }

    if (r8_used && code_size >= NUM_INSTRUCTIONS_MIN && code_size <= NUM_INSTRUCTIONS_MAX) break;
  }
  code[code_size] = {RET, 0, 0, 0};
  return code_size;
}

extern "C" void v4_run_program(const random_math_instruction *code, uint32_t r[9])
{
  for (int i = 0; i < NUM_INSTRUCTIONS_MAX; ++i) {
    const random_math_instruction &op = code[i];
    const uint32_t v = r[op.src];
    uint32_t &d = r[op.dst];
    switch (op.opcode) {
    case MUL: d *= v; break;
    case ADD: d += v + op.constant; break;
    case SUB: d -= v; break;
    case ROR: d = rotr32(d, v); break;
    case ROL: d = rotl32(d, v); break;
    case XOR: d ^= v; break;
    default: return;
    }
  }
}
