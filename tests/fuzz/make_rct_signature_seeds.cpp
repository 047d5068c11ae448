// Writes the seed corpus of rct_signature_fuzz: real signatures, proofs and hidden
// amounts made by the signers, in the layout the target reads. Run it with the corpus
// folder as its argument when that layout changes.
#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "ringct/rct_encoding.h"
#include "serialization/binary_archive.h"

namespace {

rct::key scalar()
{
  rct::key k;
  crypto_core_ed25519_scalar_random(k.bytes);
  return k;
}

rct::key point_of(const rct::key& s)
{
  rct::key p;
  crypto_scalarmult_ed25519_base_noclamp(p.bytes, s.bytes);
  return p;
}

rct::key image_of(const rct::key& pub, const rct::key& sec)
{
  crypto::public_key p;
  crypto::secret_key s;
  std::memcpy(&p, pub.bytes, 32);
  std::memcpy(static_cast<crypto::ec_scalar*>(&s), sec.bytes, 32);
  crypto::key_image ki;
  crypto::generate_key_image(p, s, ki);
  rct::key out;
  std::memcpy(out.bytes, &ki, 32);
  return out;
}

struct writer
{
  std::ostringstream ss;
  binary_archive<true> ar{ss};
  void byte(unsigned b) { ss.put(static_cast<char>(b)); }
  void key(const rct::key& k) { ss.write(reinterpret_cast<const char*>(k.bytes), 32); }
  void ring(const rct::ctkeyV& r)
  {
    for (const auto& m : r)
      key(m.dest), key(m.mask);
  }
  void save(const std::string& dir, const std::string& name)
  {
    std::ofstream(dir + "/" + name, std::ios::binary) << ss.str();
  }
};

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2 || sodium_init() < 0)
    return 2;
  const std::string dir = argv[1];
  hw::device& dev = hw::get_device("default");

  for (std::size_t n : {1u, 4u, 16u})
  {
    rct::ctkeyV ring(n);
    for (auto& m : ring)
      m = {point_of(scalar()), point_of(scalar())};
    const unsigned l = static_cast<unsigned>(n - 1);
    const rct::ctkey sk{scalar(), scalar()};
    ring[l] = {point_of(sk.dest), rct::commit(99, sk.mask)};
    const rct::key a = scalar();
    const rct::key Co = rct::commit(99, a);
    const rct::key msg = scalar();
    const rct::key image = image_of(ring[l].dest, sk.dest);
    {
      rct::rctSigPrunable p;
      p.CLSAGs.push_back(rct::proveRctCLSAGSimple(msg, ring, sk, a, Co, l, dev));
      p.pseudoOuts.push_back(Co);
      writer w;
      w.byte(0), w.byte(static_cast<unsigned>(n - 1));
      w.key(msg), w.key(Co), w.key(image), w.ring(ring);
      p.serialize_rctsig_prunable(w.ar, rct::rct_type::clsag, 1, 0, n - 1);
      w.save(dir, "clsag_" + std::to_string(n));
    }
    if (n >= 2)
    {
      rct::rctSigPrunable p;
      p.MGs.push_back(rct::proveRctMGSimple(msg, ring, sk, a, Co, l, dev));
      writer w;
      w.byte(1), w.byte(static_cast<unsigned>(n - 1));
      w.key(msg), w.key(image), w.key(Co), w.ring(ring);
      p.serialize_rctsig_prunable(w.ar, rct::rct_type::simple, 1, 0, n - 1);
      w.save(dir, "mlsag_simple_" + std::to_string(n));

      // Full form: the ring commitment 99 against one output of 90 and a fee of 9.
      rct::key out_mask;
      rct::key out;
      rct::rctSigPrunable f;
      f.rangeSigs.push_back(rct::proveRange(out, out_mask, 90));
      const rct::key fee = rct::scalarmultKey(rct::commit(1, rct::Z), rct::d2h(9));
      rct::ctkeyM pubs;
      for (const auto& m : ring)
        pubs.push_back({m});
      f.MGs.push_back(rct::proveRctMG(msg, pubs, {sk}, {{rct::Z, out_mask}}, {{rct::Z, out}}, l, fee, dev));
      writer wf;
      wf.byte(2), wf.byte(static_cast<unsigned>(n - 1));
      wf.key(msg), wf.key(image), wf.key(fee), wf.key(out), wf.ring(ring);
      f.serialize_rctsig_prunable(wf.ar, rct::rct_type::full, 1, 1, n - 1);
      wf.save(dir, "mlsag_full_" + std::to_string(n));
    }
  }

  for (rct::qvx_amount amount : {rct::qvx_amount(0), rct::qvx_amount(123456789)})
  {
    rct::key C, mask;
    const rct::rangeSig r = rct::proveRange(C, mask, amount);
    writer w;
    w.byte(3), w.byte(0);
    w.key(C);
    w.ss.write(reinterpret_cast<const char*>(&r), sizeof(r));
    w.save(dir, "borromean_" + std::to_string(amount));
  }

  for (std::uint8_t type : {rct::rct_type::full, rct::rct_type::simple, rct::rct_type::clsag})
  {
    const bool compact = type == rct::rct_type::clsag;
    const rct::key sk = scalar();
    rct::rctSig rv;
    rv.type = type;
    rct::ecdhTuple t{compact ? dev.genCommitmentMask(sk) : scalar(), rct::d2h(5000)};
    rv.outPk = {{rct::Z, rct::commit(5000, t.mask)}};
    dev.ecdhEncode(t, sk, compact);
    rv.ecdhInfo = {t};
    writer w;
    w.byte(4), w.byte(0);
    w.byte(type);
    w.key(sk);
    rv.serialize_rctsig_base(w.ar, 0, 1);
    w.save(dir, "decode_type_" + std::to_string(type));
  }
  return 0;
}
