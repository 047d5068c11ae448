// Runs the secret-input RingCT operations with their secrets marked undefined, so that
// valgrind's memcheck reports any branch or memory index that depends on them: the
// base and variable-base multiplications, commitments, the commitment mask and both
// amount encodings. Outputs that are published are marked defined again before use.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>

#include "ringct/rctOps.h"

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

rct::key pattern(int round, int mul, int add)
{
  rct::key k;
  for (int i = 0; i < 32; ++i)
    k.bytes[i] = static_cast<unsigned char>(i * mul + round * add + 1);
  k.bytes[31] &= 0x0f; // below l
  return k;
}

} // namespace

int main()
{
  unsigned acc = 0;
  int failures = 0;
  const rct::key P = rct::scalarmultBase(rct::EIGHT); // a public point

  for (int round = 0; round < 4; ++round)
  {
    rct::key x = pattern(round, 37, 11), amount_key = pattern(round, 91, 5), mask = pattern(round, 13, 7);
    rct::qvx_amount amount = 0x0123456789abcdefull * static_cast<unsigned>(round + 1);
    const rct::key x_copy = x, key_copy = amount_key, mask_copy = mask;
    const rct::qvx_amount amount_copy = amount;
    secret(x);
    secret(amount_key);
    secret(mask);
    secret(amount);

    rct::key out = rct::scalarmultBase(x);
    published(out);
    acc += out.bytes[0];
    rct::key unreduced = x;
    unreduced.bytes[31] |= 0xe0; // reduced inside, still secret
    out = rct::scalarmultBase(unreduced);
    published(out);
    acc += out.bytes[0];

    out = rct::scalarmultKey(P, x);
    published(out);
    acc += out.bytes[0];

    out = rct::scalarmultH(rct::d2h(amount));
    published(out);
    acc += out.bytes[0];

    out = rct::zero_commit_from_table(amount);
    published(out);
    acc += out.bytes[0];

    rct::key C;
    rct::genC(C, mask, amount);
    published(C);
    acc += C.bytes[0];
    out = rct::commit(amount, mask);
    published(out);
    failures += !(out == C);

    rct::key m = rct::genCommitmentMask(amount_key);
    rct::key m_pub = m;
    published(m_pub);
    acc += m_pub.bytes[0];

    for (bool compact : {true, false})
    {
      rct::ecdhTuple t{mask, rct::d2h(amount)};
      rct::ecdhEncode(t, amount_key, compact);
      rct::ecdhTuple wire = t;
      published(wire);
      acc += wire.amount.bytes[0] + wire.mask.bytes[0];
      rct::ecdhDecode(t, amount_key, compact);
      // the receiver's check publishes nothing but its verdict
      rct::key opened = rct::commit(rct::h2d(t.amount), t.mask);
      published(opened);
      acc += opened.bytes[1];
      published(t);
      const rct::key want_mask = compact ? rct::genCommitmentMask(key_copy) : mask_copy;
      failures += !(rct::h2d(t.amount) == amount_copy);
      failures += !(t.mask == want_mask);
    }

    // the secrets in clear, to check the results
    published(x);
    published(amount_key);
    published(mask);
    published(amount);
    failures += !(rct::scalarmultBase(x_copy) == rct::scalarmultBase(x));
    rct::key C2;
    rct::addKeys2(C2, mask_copy, rct::d2h(amount_copy), rct::H);
    failures += !(C2 == C);
  }
  std::printf("done %u, %d wrong results\n", acc & 1, failures);
  return failures == 0 ? 0 : 2;
}
