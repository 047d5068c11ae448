// Writes real classic range proofs in the fuzz input form into a folder (see
// range_proof_seed_common.h for the set) and one single-amount proof as text for the model
// check.
#include <cstdio>
#include <fstream>
#include <string>

#include "ringct/bulletproofs.h"
#include "range_proof_seed_common.h"

int main(int argc, char** argv)
{
  using namespace range_proof_seeds;
  if (argc != 3)
  {
    std::fprintf(stderr, "usage: %s CORPUS_DIR PROOF_TEXT_FILE\n", argv[0]);
    return 2;
  }
  const rct::Bulletproof one = write_corpus<rct::Bulletproof>(
    argv[1], [](const std::vector<std::uint64_t>& v, const rct::keyV& g) { return rct::bulletproof_PROVE(v, g); },
    "changed_t", [](rct::Bulletproof& p) { p.t = rct::skGen(); }, &rct::Bulletproof::A);

  // V, A, S, T1, T2, taux, mu, L..., R..., a, b, t: one "name hex" a line.
  std::ofstream txt(argv[2]);
  txt << "V " << hex(one.V[0]) << "\n";
  const std::pair<const char*, const rct::key*> fields[] = {{"A", &one.A}, {"S", &one.S}, {"T1", &one.T1}, {"T2", &one.T2}, {"taux", &one.taux}, {"mu", &one.mu}};
  for (const auto& f : fields)
    txt << f.first << " " << hex(*f.second) << "\n";
  for (const auto& k : one.L)
    txt << "L " << hex(k) << "\n";
  for (const auto& k : one.R)
    txt << "R " << hex(k) << "\n";
  txt << "a " << hex(one.a) << "\nb " << hex(one.b) << "\nt " << hex(one.t) << "\n";
  return 0;
}
