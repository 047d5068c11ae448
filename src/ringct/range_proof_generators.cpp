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

const char* generator_pairs(const char (&table)[GENERATOR_TABLE_POINTS][GENERATOR_TEXT_CHARS], std::size_t pairs,
                            key (*derive)(std::size_t idx), std::vector<ge_p3>& Hi, std::vector<ge_p3>& Gi)
{
  if (2 * pairs > GENERATOR_TABLE_POINTS)
    return "Too many generators";
  Hi.resize(pairs);
  Gi.resize(pairs);
  for (std::size_t i = 0; i < pairs; ++i)
  {
    if (derive)
    {
      const key h = derive(2 * i), g = derive(2 * i + 1);
      if (ge_frombytes_vartime(&Hi[i], h.bytes) != 0 || ge_frombytes_vartime(&Gi[i], g.bytes) != 0)
        return "ge_frombytes_vartime failed";
    }
    else if (!load_generator(table[2 * i], Hi[i]) || !load_generator(table[2 * i + 1], Gi[i]))
      return "Bad generator table entry";
  }
  return nullptr;
}

std::vector<MultiexpData> generator_terms(const std::vector<ge_p3>& Gi, const std::vector<ge_p3>& Hi)
{
  std::vector<MultiexpData> terms;
  terms.reserve(Gi.size() + Hi.size());
  for (std::size_t i = 0; i < Gi.size() && i < Hi.size(); ++i)
  {
    terms.emplace_back(Z, Gi[i]);
    terms.emplace_back(Z, Hi[i]);
  }
  return terms;
}

} // namespace rct
