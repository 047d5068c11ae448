// CryptonightR programs: shape of every program, and generated code against the
// interpreter over many heights and random registers.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "crypto/cn_r_codegen.h"
#include "crypto/cn_r_program.h"
#include "slow_hash_util.h"

using namespace slow_hash_test;

namespace {

struct code_page {
  void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ~code_page() { munmap(p, 4096); }
  v4_random_math_JIT_func fn() const { return reinterpret_cast<v4_random_math_JIT_func>(p); }
};

int prot_of(const void *page)
{
  FILE *f = std::fopen("/proc/self/maps", "r");
  char line[512];
  int prot = -1;
  const auto addr = reinterpret_cast<std::uintptr_t>(page);
  while (f && std::fgets(line, sizeof line, f)) {
    std::uintptr_t lo, hi;
    char perms[5];
    if (std::sscanf(line, "%lx-%lx %4s", &lo, &hi, perms) == 3 && addr >= lo && addr < hi) {
      prot = (perms[0] == 'r' ? PROT_READ : 0) | (perms[1] == 'w' ? PROT_WRITE : 0) | (perms[2] == 'x' ? PROT_EXEC : 0);
      break;
    }
  }
  if (f) std::fclose(f);
  return prot;
}

} // namespace

TEST(cryptonight_r, program_shape)
{
  for (std::uint64_t height : {0ull, 1ull, 2ull, 1806260ull, 0xFFFFFFFFull, ~0ull}) {
    random_math_instruction code[NUM_INSTRUCTIONS_MAX + 1], again[NUM_INSTRUCTIONS_MAX + 1];
    const int n = v4_build_program(code, height);
    ASSERT_GE(n, NUM_INSTRUCTIONS_MIN);
    ASSERT_LE(n, NUM_INSTRUCTIONS_MAX);
    EXPECT_EQ(code[n].opcode, RET);
    bool r8 = false;
    for (int i = 0; i < n; ++i) {
      EXPECT_LT(code[i].opcode, RET);
      EXPECT_LT(code[i].dst, 4);
      EXPECT_LE(code[i].src, 8);
      r8 |= code[i].src == 8;
      if (code[i].opcode != ADD) {
        EXPECT_EQ(code[i].constant, 0u);
      }
      // equal source and destination was turned into R8 for these
      if (code[i].opcode == ADD || code[i].opcode == SUB || code[i].opcode == XOR) {
        EXPECT_NE(code[i].src, code[i].dst);
      }
    }
    EXPECT_TRUE(r8) << height;
    ASSERT_EQ(v4_build_program(again, height), n);
    EXPECT_EQ(std::memcmp(code, again, sizeof(random_math_instruction) * (n + 1)), 0);
  }
}

TEST(cryptonight_r, interpreter_semantics)
{
  // v is read before the write: an operation on itself uses the old value
  const random_math_instruction prog[] = {{MUL, 0, 0, 0}, {ADD, 1, 8, 0x80000001u}, {SUB, 2, 8, 0},
                                          {ROR, 3, 3, 0}, {ROL, 0, 4, 0},           {XOR, 1, 5, 0},
                                          {RET, 0, 0, 0}};
  std::uint32_t r[9] = {3, 10, 100, 0x80000001u, 33, 0xFF, 0, 0, 7};
  v4_run_program(prog, r);
  const std::uint32_t r0 = (9u << 1) | (9u >> 31); // 3*3 rotated left by 33 mod 32
  EXPECT_EQ(r[0], r0);
  EXPECT_EQ(r[1], (10u + 7u + 0x80000001u) ^ 0xFFu);
  EXPECT_EQ(r[2], 93u);
  EXPECT_EQ(r[3], (0x80000001u >> 1) | (0x80000001u << 31));
}

TEST(cryptonight_r, generated_code_matches_interpreter)
{
  code_page page;
  ASSERT_NE(page.p, MAP_FAILED);
  rng r(20);
  for (std::uint64_t h = 0; h < 400; ++h) {
    const std::uint64_t height = h < 200 ? h : r.next();
    random_math_instruction code[NUM_INSTRUCTIONS_MAX + 1];
    v4_build_program(code, height);
    ASSERT_EQ(v4_generate_JIT_code(code, page.fn(), 4096), 0);
    EXPECT_EQ(prot_of(page.p), PROT_READ | PROT_EXEC);
    for (int k = 0; k < 20; ++k) {
      std::uint32_t a[9], b[9];
      for (auto &x : a) x = std::uint32_t(r.next());
      if (k == 0) a[8] = 0xFFFFFFFFu;
      std::memcpy(b, a, sizeof a);
      v4_run_program(code, a);
      page.fn()(b);
      ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << "height " << height;
    }
  }
}

// Hand-made programs for the template entries a height rarely hits: every opcode,
// destination and source, rotations by a register changed in between.
TEST(cryptonight_r, every_template_entry)
{
  code_page page;
  rng r(21);
  for (int op = MUL; op <= XOR; ++op)
    for (int dst = 0; dst < 4; ++dst)
      for (int src = 0; src <= 8; ++src) {
        const bool alu = op == ADD || op == SUB || op == XOR;
        if (alu && src == dst) continue;
        if (!alu && src == 8) continue;
        if ((op == ROR || op == ROL) && src == 8) continue;
        const std::uint8_t rs = std::uint8_t(src == 8 ? 5 : src); // rotations never read R8
        random_math_instruction code[6] = {{std::uint8_t(op), std::uint8_t(dst), std::uint8_t(src), 0xF00DBEEFu},
                                           {ROR, std::uint8_t(dst), rs, 0},
                                           {ADD, std::uint8_t(src < 4 ? src : (dst + 1) % 4), 8, 0x87654321u},
                                           {ROL, std::uint8_t((dst + 1) % 4), rs, 0},
                                           {RET, 0, 0, 0}};
        if (op != ADD) code[0].constant = 0;
        ASSERT_EQ(v4_generate_JIT_code(code, page.fn(), 4096), 0);
        for (int k = 0; k < 4; ++k) {
          std::uint32_t a[9], b[9];
          for (auto &x : a) x = std::uint32_t(r.next());
          std::memcpy(b, a, sizeof a);
          v4_run_program(code, a);
          page.fn()(b);
          ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << op << " " << dst << " " << src;
        }
      }
}

TEST(cryptonight_r, too_small_buffer_fails_without_code)
{
  code_page page;
  random_math_instruction code[NUM_INSTRUCTIONS_MAX + 1];
  v4_build_program(code, 123);
  std::memset(page.p, 0xCC, 4096);
  EXPECT_EQ(v4_generate_JIT_code(code, page.fn(), 16), -1);
  EXPECT_EQ(static_cast<std::uint8_t *>(page.p)[0], 0xCC);
  EXPECT_EQ(v4_generate_JIT_code(code, page.fn(), 200), -1);
  EXPECT_NE(prot_of(page.p) & PROT_WRITE, 0); // left writable, not executable
  EXPECT_EQ(prot_of(page.p) & PROT_EXEC, 0);
}
