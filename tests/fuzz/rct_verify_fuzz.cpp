// Whole transactions read from arbitrary bytes, expanded, given rings and key images the
// way the chain side does, then verified. Every verifier must return a bool and never
// throw: nothing here catches.
//
// Input: 4-byte little-endian length n, n bytes of transaction blob, then the ring
// members (output key, commitment: 64 bytes each) of every input in order; members the
// bytes do not reach are left zero.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ringct/rctSigs.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

// Rings beyond this many members in total cost time, not coverage.
constexpr std::size_t MAX_MEMBERS = 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size < 4)
    return 0;
  const std::size_t n = std::size_t(data[0]) | std::size_t(data[1]) << 8 | std::size_t(data[2]) << 16 |
                        std::size_t(data[3]) << 24;
  if (n > size - 4)
    return 0;
  const std::string blob(reinterpret_cast<const char*>(data + 4), n);
  const std::uint8_t* ring_bytes = data + 4 + n;
  std::size_t ring_left = size - 4 - n;

  zazorededa::transaction tx;
  if (!zazorededa::parse_and_validate_tx_from_blob(blob, tx))
    return 0;
  rct::rctSig& rv = tx.rct_signatures;

  const crypto::hash prefix = zazorededa::get_transaction_prefix_hash(tx);
  std::memcpy(rv.message.bytes, &prefix, 32);

  rct::ctkeyM rings;
  rct::keyV images;
  std::size_t members = 0;
  for (const auto& in : tx.vin)
  {
    const auto* k = std::get_if<zazorededa::txin_to_key>(&in);
    if (!k)
      continue;
    rct::key image;
    std::memcpy(image.bytes, &k->k_image, 32);
    images.push_back(image);
    members += k->key_offsets.size();
    if (members > MAX_MEMBERS)
      return 0;
    rct::ctkeyV ring(k->key_offsets.size());
    for (auto& m : ring)
    {
      const std::size_t take = ring_left < 64 ? ring_left : 64;
      std::memcpy(reinterpret_cast<unsigned char*>(&m), ring_bytes, take);
      ring_bytes += take;
      ring_left -= take;
    }
    rings.push_back(ring);
  }

  if (rv.type == rct::rct_type::full)
  {
    // Full form: one column per ring member, one row per input.
    const std::size_t cols = rings.empty() ? 0 : rings[0].size();
    rv.mixRing.assign(cols, rct::ctkeyV(rings.size()));
    for (std::size_t i = 0; i < rings.size(); ++i)
      for (std::size_t j = 0; j < cols && j < rings[i].size(); ++j)
        rv.mixRing[j][i] = rings[i][j];
    for (auto& mg : rv.p.MGs)
      mg.keyImages = images;
  }
  else
  {
    rv.mixRing = rings;
    for (std::size_t i = 0; i < rv.p.MGs.size() && i < images.size(); ++i)
      rv.p.MGs[i].keyImages = {images[i]};
    for (std::size_t i = 0; i < rv.p.CLSAGs.size() && i < images.size(); ++i)
      rv.p.CLSAGs[i].I = images[i];
  }

  volatile bool sink = false;
  sink = rct::verRct(rv, true);
  sink = rct::verRct(rv, false);
  sink = rct::verRctSemanticsSimple(rv);
  sink = rct::verRctSemanticsSimple(std::vector<const rct::rctSig*>{&rv, &rv});
  sink = rct::verRctNonSemanticsSimple(rv);
  (void)sink;
  return 0;
}
