// Writes real transactions of RingCT types 1 to 6 in the rct_verify_fuzz input form
// into a folder, plus copies with one changed byte in the proof, the ring or the fee:
//   make_rct_verify_seeds tests/fuzz/rct_verify_corpus
#include <cstdio>
#include <fstream>
#include <string>

#include "rct_tx_fixture.h"

namespace {

std::string fuzz_input(const zazorededa::transaction& tx, const rct::ctkeyM& rings)
{
  const std::string blob = zazorededa::tx_to_blob(tx);
  std::string out;
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>(blob.size() >> (8 * i)));
  out += blob;
  for (const auto& ring : rings)
    for (const auto& m : ring)
      out.append(reinterpret_cast<const char*>(&m), sizeof(m));
  return out;
}

void write(const std::string& dir, const std::string& name, const std::string& data)
{
  std::ofstream(dir + "/" + name, std::ios::binary) << data;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  hw::device& dev = hw::get_device("default");
  for (int type = 1; type <= 6; ++type)
  {
    const std::vector<rct::qvx_amount> ins =
      type == 1 ? std::vector<rct::qvx_amount>{5000} : std::vector<rct::qvx_amount>{3000, 2000};
    const rct_tx::inputs_case in = rct_tx::make_inputs(ins, type == 1 ? 3 : 4);
    const rct_tx::signed_tx s = rct_tx::make_tx(type, in, {2500, 2400}, 100, dev);
    const std::string good = fuzz_input(s.tx, in.rings);
    write(dir, "type_" + std::to_string(type), good);

    std::string bad_proof = good;
    bad_proof[4 + zazorededa::tx_to_blob(s.tx).size() - 40] ^= 1;
    write(dir, "type_" + std::to_string(type) + "_changed_tail", bad_proof);

    std::string bad_ring = good;
    bad_ring[bad_ring.size() - 5] ^= 0x10;
    write(dir, "type_" + std::to_string(type) + "_changed_ring", bad_ring);
  }
  return 0;
}
