// Writes real Bulletproof+ records in the fuzz input form into a folder (see
// range_proof_seed_common.h for the set) and one single-amount proof as text for the model
// check.
#include <cstdio>
#include <fstream>
#include <string>

#include "ringct/bulletproofs_plus.h"
#include "range_proof_seed_common.h"

int main(int argc, char** argv)
{
  using namespace range_proof_seeds;
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: %s CORPUS_DIR PROOF_TEXT_FILE\n", argv[0]);
    return 2;
  }
  const rct::BulletproofPlus one = write_corpus<rct::BulletproofPlus>(
    argv[1], [](const std::vector<std::uint64_t>& v, const rct::keyV& g) { return rct::bulletproof_plus_PROVE(v, g); },
    "changed_d1", [](rct::BulletproofPlus& p) { p.d1 = rct::skGen(); }, &rct::BulletproofPlus::A1);

  // V, A, A1, B, r1, s1, d1, L..., R...: one "name hex" a line.
  std::ofstream txt(argv[2]);
  txt << "V " << hex(one.V[0]) << "\n";
  const std::pair<const char*, const rct::key*> fields[] = {{"A", &one.A}, {"A1", &one.A1}, {"B", &one.B}, {"r1", &one.r1}, {"s1", &one.s1}, {"d1", &one.d1}};
  for (const auto& f : fields)
    txt << f.first << " " << hex(*f.second) << "\n";
  for (const auto& k : one.L)
    txt << "L " << hex(k) << "\n";
  for (const auto& k : one.R)
    txt << "R " << hex(k) << "\n";
  return 0;
}
