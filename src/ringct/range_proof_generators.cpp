#include "ringct/range_proof_generators.h"

namespace rct {

namespace {

// Digit values of '0'-'9' and 'a'-'f'; 0x10 marks every other byte.
struct digit_table
{
  unsigned char value[256];
  constexpr digit_table() : value()
  {
    for (int c = 0; c < 256; ++c)
      value[c] = 0x10;
    for (int c = '0'; c <= '9'; ++c)
      value[c] = static_cast<unsigned char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
      value[c] = static_cast<unsigned char>(c - 'a' + 10);
  }
};

constexpr digit_table digits;

} // namespace

bool load_generator(const char (&text)[GENERATOR_TEXT_CHARS], ge_p3& out)
{
  unsigned char bytes[64];
  unsigned bad = 0;
  for (std::size_t i = 0; i < 64; ++i)
  {
    const unsigned hi = digits.value[static_cast<unsigned char>(text[2 * i])];
    const unsigned lo = digits.value[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= hi | lo;
    bytes[i] = static_cast<unsigned char>(hi << 4 | lo);
  }
  if (bad & 0x10)
    return false;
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
