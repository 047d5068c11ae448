// Template-copying code generator. The templates are assembled at compile time; at run
// time only bytes are copied and the ADD immediates patched.
#include "crypto/cn_r_codegen.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {

// x86-64 register numbers of R0..R8: ebx, esi, edi, ebp, r11d, r15d, eax, edx, r9d.
// R4 sits in r11, a scratch register that signal delivery restores like any other.
constexpr int REG[9] = {3, 6, 7, 5, 11, 15, 0, 2, 9};
constexpr int ECX = 1;

struct templates {
  std::uint8_t code[256 * 16];
  std::uint16_t start[257];
  std::uint8_t mov[256 * 4];
  std::uint16_t mov_start[257];
};

struct emitter {
  std::uint8_t *buf;
  std::uint16_t n;
  constexpr void byte(int b) { buf[n++] = std::uint8_t(b); }
  constexpr void rex(bool r, bool b)
  {
    if (r || b) byte(0x40 | (r ? 4 : 0) | (b ? 1 : 0));
  }
  // op r/m32(dst), r32(src)
  constexpr void rm_r(int op, int dst, int src)
  {
    rex(src >= 8, dst >= 8);
    byte(op);
    byte(0xC0 | ((src & 7) << 3) | (dst & 7));
  }
};

constexpr templates make_templates()
{
  templates t{};
  std::uint16_t n = 0, m = 0;
  for (int cb = 0; cb < 256; ++cb) {
    const int g = cb & 7, d = REG[(cb >> 3) & 3], sidx = cb >> 5;
    const int s = REG[sidx];
    const int s8 = (sidx == ((cb >> 3) & 3)) ? REG[8] : s; // ADD/SUB/XOR with src == dst use R8
    t.start[cb] = n;
    t.mov_start[cb] = m;
    emitter e{t.code, n};
    emitter mv{t.mov, m};
    switch (g) {
    case 0: case 1: case 2: // imul d, s
      e.rex(d >= 8, s >= 8);
      e.byte(0x0F);
      e.byte(0xAF);
      e.byte(0xC0 | ((d & 7) << 3) | (s & 7));
      break;
    case 3: // add d, s8; add d, imm32
      e.rm_r(0x01, d, s8);
      e.rex(false, d >= 8);
      e.byte(0x81);
      e.byte(0xC0 | (d & 7));
      e.byte(0xFF); e.byte(0xFF); e.byte(0xFF); e.byte(0x7F);
      break;
    case 4: e.rm_r(0x29, d, s8); break;
    case 5: case 6: // mov ecx, s; ror/rol d, cl
      mv.rm_r(0x89, ECX, s);
      e.rex(false, d >= 8);
      e.byte(0xD3);
      e.byte(0xC0 | ((g == 5 ? 1 : 0) << 3) | (d & 7));
      break;
    case 7: e.rm_r(0x31, d, s8); break;
    }
    n = e.n;
    m = mv.n;
  }
  t.start[256] = n;
  t.mov_start[256] = m;
  return t;
}

constexpr templates TPL = make_templates();

// push rbx; push rbp; push r15; mov r10, rdi; then R0..R8 from [r10 + 4i]
constexpr std::uint8_t PROLOGUE[] = {
  0x53, 0x55, 0x41, 0x57, 0x49, 0x89, 0xFA,
  0x41, 0x8B, 0x1A,             // mov ebx, [r10]
  0x41, 0x8B, 0x72, 0x04,       // mov esi, [r10+4]
  0x41, 0x8B, 0x7A, 0x08,       // mov edi, [r10+8]
  0x41, 0x8B, 0x6A, 0x0C,       // mov ebp, [r10+12]
  0x45, 0x8B, 0x5A, 0x10,       // mov r11d, [r10+16]
  0x45, 0x8B, 0x7A, 0x14,       // mov r15d, [r10+20]
  0x41, 0x8B, 0x42, 0x18,       // mov eax, [r10+24]
  0x41, 0x8B, 0x52, 0x1C,       // mov edx, [r10+28]
  0x45, 0x8B, 0x4A, 0x20,       // mov r9d, [r10+32]
};

constexpr std::uint8_t EPILOGUE[] = {
  0x41, 0x89, 0x1A,             // mov [r10], ebx
  0x41, 0x89, 0x72, 0x04,       // mov [r10+4], esi
  0x41, 0x89, 0x7A, 0x08,       // mov [r10+8], edi
  0x41, 0x89, 0x6A, 0x0C,       // mov [r10+12], ebp
  0x41, 0x5F, 0x5D, 0x5B, 0xC3, // pop r15; pop rbp; pop rbx; ret
};

} // namespace

extern "C" int v4_generate_JIT_code(const random_math_instruction *code, v4_random_math_JIT_func buf, size_t buf_size)
{
  std::uint8_t *const start = reinterpret_cast<std::uint8_t *>(buf);
  std::uint8_t *p = start;
  std::uint8_t *const end = start + buf_size;
  if (mprotect(start, buf_size, PROT_READ | PROT_WRITE) != 0) return -1;

  auto append = [&](const std::uint8_t *from, size_t len) {
    if (len > size_t(end - p)) return false;
    std::memcpy(p, from, len);
    p += len;
    return true;
  };

  if (!append(PROLOGUE, sizeof PROLOGUE)) return -1;
  int prev_rot_src = -1;
  for (int i = 0;; ++i) {
    const random_math_instruction &op = code[i];
    if (op.opcode == RET) break;
    const int opcode = op.opcode == MUL ? 0 : op.opcode + 2;
    const int src = op.src == 8 ? op.dst : op.src;
    const int cb = opcode | (op.dst << 3) | (src << 5);
    if ((op.opcode == ROR || op.opcode == ROL) && op.src != prev_rot_src) {
      if (!append(TPL.mov + TPL.mov_start[cb], size_t(TPL.mov_start[cb + 1] - TPL.mov_start[cb]))) return -1;
      prev_rot_src = op.src;
    }
    if (op.dst == prev_rot_src) prev_rot_src = -1;
    if (!append(TPL.code + TPL.start[cb], size_t(TPL.start[cb + 1] - TPL.start[cb]))) return -1;
    if (op.opcode == ADD) std::memcpy(p - 4, &op.constant, 4);
  }
  if (!append(EPILOGUE, sizeof EPILOGUE)) return -1;
  if (mprotect(start, buf_size, PROT_READ | PROT_EXEC) != 0) return -1;
  return 0;
}
