// Runs the secret steps of the RingCT signers and amount encodings with their secrets
// marked undefined, so that valgrind's memcheck reports any branch or memory index that
// depends on them. A device marks each nonce undefined as it is drawn and the values it
// publishes (key images, nonce images, responses) defined as they leave it. Built
// without sanitizers, which memcheck cannot run beside.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "crypto/random_scalar.h"
#include "device/device_default.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "ringct/rct_sigs_internal.h"

namespace {

template <typename T>
void secret(T& v)
{
  VALGRIND_MAKE_MEM_UNDEFINED(&v, sizeof(v));
}
template <typename T>
void published(T& v)
{
  VALGRIND_MAKE_MEM_DEFINED(&v, sizeof(v));
}
void published(rct::keyV& v)
{
  VALGRIND_MAKE_MEM_DEFINED(v.data(), v.size() * sizeof(rct::key));
}

rct::key random_scalar()
{
  rct::key k;
  crypto::random32_unbiased(k.bytes);
  return k;
}

class marking_device : public hw::core::device_default
{
public:
  bool clsag_prepare(const rct::key& p, const rct::key& z, rct::key& I, rct::key& D, const rct::key& H, rct::key& a,
                     rct::key& aG, rct::key& aH) override
  {
    a = random_scalar();
    secret(a);
    scalarmultBase(aG, a);
    scalarmultKey(aH, H, a);
    scalarmultKey(I, H, p);
    scalarmultKey(D, H, z);
    published(aG), published(aH), published(I), published(D);
    return true;
  }
  bool clsag_sign(const rct::key& c, const rct::key& a, const rct::key& p, const rct::key& z, const rct::key& mu_P,
                  const rct::key& mu_C, rct::key& s) override
  {
    device_default::clsag_sign(c, a, p, z, mu_P, mu_C, s);
    published(s);
    return true;
  }
  bool mlsag_prepare(const rct::key& H, const rct::key& xx, rct::key& a, rct::key& aG, rct::key& aH,
                     rct::key& rvII) override
  {
    a = random_scalar();
    secret(a);
    scalarmultBase(aG, a);
    scalarmultKey(aH, H, a);
    scalarmultKey(rvII, H, xx);
    published(aG), published(aH), published(rvII);
    return true;
  }
  bool mlsag_sign(const rct::key& c, const rct::keyV& xx, const rct::keyV& alpha, const std::size_t rows,
                  const std::size_t dsRows, rct::keyV& ss) override
  {
    device_default::mlsag_sign(c, xx, alpha, rows, dsRows, ss);
    published(ss);
    return true;
  }
};

unsigned sink = 0;
void use(const rct::key& k)
{
  rct::key copy = k;
  published(copy);
  sink += copy.bytes[0];
}

// A ring of 11 around a real member holding the given secrets; the pseudo output hides
// the same amount under mask a.
struct ring_input
{
  rct::ctkeyV ring;
  rct::ctkey sk;
  rct::key a;
  rct::key Co;
  unsigned index = 4;
  explicit ring_input(hw::device& dev)
  {
    for (int i = 0; i < 11; ++i)
    {
      rct::key s = random_scalar(), m = random_scalar(), P, C;
      dev.scalarmultBase(P, s);
      dev.scalarmultBase(C, m);
      ring.push_back({P, C});
    }
    sk = {random_scalar(), random_scalar()};
    a = random_scalar();
    dev.scalarmultBase(ring[index].dest, sk.dest);
    ring[index].mask = rct::commit(31337, sk.mask);
    Co = rct::commit(31337, a);
    secret(sk), secret(a);
  }
};

} // namespace

int main()
{
  marking_device dev;
  const rct::key message = random_scalar();
  for (int round = 0; round < 2; ++round)
  {
    {
      ring_input in(dev);
      rct::clsag sig = rct::proveRctCLSAGSimple(message, in.ring, in.sk, in.a, in.Co, in.index, dev);
      published(sig.s), published(sig.c1), published(sig.D);
      use(sig.s[in.index]);
    }
    {
      // The two steps the pool signer takes, with the nonce and the secrets in the caller's
      // buffer: the draws on one thread, the rest of the signature on another.
      ring_input in(dev);
      rct::keyV P, Cd, Cn;
      rct::sigs_detail::split_ring(in.ring, in.Co, P, Cd, Cn);
      rct::keyV secrets(3);
      secrets[0] = in.sk.dest;
      sc_sub(secrets[1].bytes, in.sk.mask.bytes, in.a.bytes);
      rct::sigs_detail::clsag_draws drawn =
        rct::sigs_detail::clsag_draw(P.size(), P[in.index], secrets[0], secrets[1], in.index, secrets[2], dev);
      rct::clsag sig = rct::sigs_detail::clsag_complete(message, P, secrets[0], Cd, secrets[1], Cn, in.Co, in.index,
                                                        std::move(drawn), secrets[2], dev);
      published(sig.s), published(sig.c1), published(sig.D);
      use(sig.s[in.index]);
    }
    {
      ring_input in(dev);
      rct::mgSig sig = rct::proveRctMGSimple(message, in.ring, in.sk, in.a, in.Co, in.index, dev);
      for (auto& col : sig.ss)
        published(col);
      use(sig.ss[in.index][1]);
    }
    {
      rct::key sk = random_scalar();
      secret(sk);
      rct::key mask = dev.genCommitmentMask(sk);
      use(mask);
      for (bool compact : {false, true})
      {
        rct::ecdhTuple t{random_scalar(), rct::d2h(123456789)};
        secret(t);
        dev.ecdhEncode(t, sk, compact);
        published(t);
        secret(t);
        dev.ecdhDecode(t, sk, compact);
        use(t.mask), use(t.amount);
      }
      // The commitments of several decoded outputs at once, as the refresh checks them.
      rct::key masks[3] = {random_scalar(), random_scalar(), random_scalar()}, made[3];
      rct::qvx_amount amounts[3] = {1, 987654321, ~rct::qvx_amount(0)};
      secret(masks), secret(amounts);
      rct::genC_together(made, masks, amounts, 3);
      published(made);
      use(made[0]), use(made[2]);
      rct::key out;
      dev.scalarmultBase(out, sk);
      use(out);
      rct::key P;
      dev.scalarmultBase(P, random_scalar());
      rct::scalarmultKey(out, P, sk);
      use(out);
    }
  }
  std::printf("ringct constant-time run done (%u)\n", sink & 1);
  return 0;
}
