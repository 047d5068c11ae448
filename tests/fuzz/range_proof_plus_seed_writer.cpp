// Writes real Bulletproof+ records in the fuzz input form (count byte, commitments, the
// record's binary form) into a folder: valid proofs of 1, 2 and 3 amounts, one with a
// changed scalar, one with a point that does not decode, one whose commitments are one
// short. Also writes one single-amount proof as text for the model check.
#include <cstdio>
#include <fstream>
#include <string>

#include "ringct/bulletproofs_plus.h"
#include "ringct/rctOps.h"
#include "ringct/rct_encoding.h"

namespace {

std::string fuzz_input(const rct::BulletproofPlus& p)
{
  std::string out(1, static_cast<char>(p.V.size()));
  for (const auto& v : p.V)
    out.append(reinterpret_cast<const char*>(v.bytes), 32);
  rct::BulletproofPlus copy = p;
  std::string blob;
  serialization::dump_binary(copy, blob);
  return out + blob;
}

void write(const std::string& dir, const std::string& name, const std::string& data)
{
  std::ofstream(dir + "/" + name, std::ios::binary) << data;
}

std::string hex(const rct::key& k)
{
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : k.bytes)
  {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: %s CORPUS_DIR PROOF_TEXT_FILE\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const rct::BulletproofPlus one = rct::bulletproof_plus_PROVE(std::uint64_t(1000000), rct::skGen());
  const rct::BulletproofPlus two = rct::bulletproof_plus_PROVE(std::vector<std::uint64_t>{0, ~std::uint64_t(0)},
                                                               rct::keyV{rct::skGen(), rct::skGen()});
  const rct::BulletproofPlus three = rct::bulletproof_plus_PROVE(
      std::vector<std::uint64_t>{5, 6, 7}, rct::keyV{rct::skGen(), rct::skGen(), rct::skGen()});
  write(dir, "one", fuzz_input(one));
  write(dir, "two", fuzz_input(two));
  write(dir, "three", fuzz_input(three));
  rct::BulletproofPlus bad = two;
  bad.d1 = rct::skGen();
  write(dir, "changed_d1", fuzz_input(bad));
  bad = two;
  bad.A1 = rct::key{{2}};
  write(dir, "not_a_point", fuzz_input(bad));
  bad = three;
  bad.V.pop_back();
  bad.V.pop_back();
  write(dir, "short_v", fuzz_input(bad));

  // V, A, A1, B, r1, s1, d1, L..., R...: one "name hex" a line.
  std::ofstream txt(argv[2]);
  txt << "V " << hex(one.V[0]) << "\n";
  const std::pair<const char*, const rct::key*> fields[] = {{"A", &one.A},   {"A1", &one.A1}, {"B", &one.B},
                                                            {"r1", &one.r1}, {"s1", &one.s1}, {"d1", &one.d1}};
  for (const auto& f : fields)
    txt << f.first << " " << hex(*f.second) << "\n";
  for (const auto& k : one.L)
    txt << "L " << hex(k) << "\n";
  for (const auto& k : one.R)
    txt << "R " << hex(k) << "\n";
  return 0;
}
