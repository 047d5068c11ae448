// RingCT signatures read from arbitrary bytes with the transaction readers, then
// verified or decoded. Verifiers must return a bool and never throw (nothing here
// catches their exceptions); decoders may throw std::runtime_error with one of their
// own texts only.
//
// Input: one selector byte, one ring-size byte, then the records the selector names:
//   0 CLSAG:       message, Co, key image, ring (n x 64), then the type-5 prunable part
//   1 MLSAG simple: message, key image, Co, ring, then the type-2 prunable part
//   2 MLSAG full:  message, key image, fee key, one output commitment, ring, then the
//                  type-1 prunable part of one input and one output
//   3 Borromean:   commitment, then the 6176-byte proof
//   4 decoding:    type byte, amount key, then the base of one output
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>

#include "device/device.hpp"
#include "ringct/rctSigs.h"
#include "ringct/rct_encoding.h"
#include "serialization/binary_archive.h"

namespace {

bool take(binary_archive<false>& ar, rct::key& k)
{
  ar.serialize_blob(k.bytes, 32);
  return ar.good();
}

bool take_ring(binary_archive<false>& ar, rct::ctkeyV& ring, std::size_t n)
{
  if (ar.bytes_left() < 64 * n)
    return false;
  ring.resize(n);
  for (auto& m : ring)
    if (!take(ar, m.dest) || !take(ar, m.mask))
      return false;
  return true;
}

void decode_one(binary_archive<false>& ar)
{
  std::uint8_t type = 0;
  ar.serialize_uint(type);
  rct::key sk;
  if (!ar.good() || !take(ar, sk))
    return;
  rct::rctSig rv;
  rv.type = type;
  if (!rv.serialize_rctsig_base(ar, 0, 1))
    return;
  static const std::set<std::string> texts = {"Bad index", "Mismatched sizes of rv.outPk and rv.ecdhInfo",
                                              "warning, bad ECDH mask", "warning, bad ECDH amount",
                                              "warning, amount decoded incorrectly, will be unable to spend"};
  hw::device& dev = hw::get_device("default");
  for (bool simple : {false, true})
  {
    try
    {
      rct::key mask;
      simple ? rct::decodeRctSimple(rv, sk, 0, mask, dev) : rct::decodeRct(rv, sk, 0, mask, dev);
    }
    catch (const std::runtime_error& e)
    {
      if (!texts.count(e.what()))
        std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size < 2)
    return 0;
  const unsigned kind = data[0] % 5;
  const std::size_t n = 1 + data[1] % 16;
  binary_archive<false> ar(data + 2, size - 2);
  rct::key message, image, Co, fee, out;
  rct::ctkeyV ring;
  switch (kind)
  {
  case 0:
  {
    if (!take(ar, message) || !take(ar, Co) || !take(ar, image) || !take_ring(ar, ring, n))
      return 0;
    rct::rctSigPrunable p;
    if (!p.serialize_rctsig_prunable(ar, rct::rct_type::clsag, 1, 0, n - 1))
      return 0;
    rct::clsag sig = p.CLSAGs.at(0);
    sig.I = image;
    (void)rct::verRctCLSAGSimple(message, sig, ring, p.pseudoOuts.at(0));
    (void)rct::verRctCLSAGSimple(message, sig, ring, Co);
    break;
  }
  case 1:
  {
    if (!take(ar, message) || !take(ar, image) || !take(ar, Co) || !take_ring(ar, ring, n))
      return 0;
    rct::rctSigPrunable p;
    if (!p.serialize_rctsig_prunable(ar, rct::rct_type::simple, 1, 0, n - 1))
      return 0;
    rct::mgSig sig = p.MGs.at(0);
    sig.keyImages = {image};
    (void)rct::verRctMGSimple(message, sig, ring, Co);
    break;
  }
  case 2:
  {
    if (!take(ar, message) || !take(ar, image) || !take(ar, fee) || !take(ar, out) || !take_ring(ar, ring, n))
      return 0;
    rct::rctSigPrunable p;
    if (!p.serialize_rctsig_prunable(ar, rct::rct_type::full, 1, 1, n - 1))
      return 0;
    rct::mgSig sig = p.MGs.at(0);
    sig.keyImages = {image};
    rct::ctkeyM pubs;
    for (const auto& m : ring)
      pubs.push_back({m});
    (void)rct::verRctMG(sig, pubs, {{rct::Z, out}}, fee, message);
    (void)rct::verRange(out, p.rangeSigs.at(0));
    break;
  }
  case 3:
  {
    rct::rangeSig r;
    if (!take(ar, out))
      return 0;
    ar.serialize_blob(&r, sizeof(r));
    if (!ar.good())
      return 0;
    (void)rct::verRange(out, r);
    break;
  }
  default:
    decode_one(ar);
  }
  return 0;
}
