#include "ringct/range_proof_generators.h"

namespace rct {

namespace {

int hex_digit(char c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

} // namespace

bool load_generator(const char (&text)[GENERATOR_TEXT_CHARS], ge_p3& out)
{
  unsigned char bytes[64];
  for (std::size_t i = 0; i < 64; ++i)
  {
    const int hi = hex_digit(text[2 * i]);
    const int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0)
      return false;
    bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  // The decoding reads 255 bits; a set top bit would be dropped, not refused.
  if (text[128] != '\0' || (bytes[31] & 0x80) || (bytes[63] & 0x80))
    return false;
  fe_frombytes(out.X, bytes);
  fe_frombytes(out.Y, bytes + 32);
  fe_1(out.Z);
  fe_mul(out.T, out.X, out.Y);
  return true;
}

} // namespace rct
