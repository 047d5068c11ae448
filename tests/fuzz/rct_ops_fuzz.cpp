// Keys from outside (output keys, commitments, key images, hidden amounts) through the
// RingCT key arithmetic: a key that is no point makes exactly the operations that decode
// it throw the decoding failure, the subgroup check never throws, sums and differences
// agree, and both amount encodings round-trip any tuple.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ringct/rctOps.h"

namespace {

bool decodes(const rct::key& k)
{
  ge_p3 p;
  return ge_frombytes_vartime(&p, k.bytes) == 0;
}

void expect_failure(const std::runtime_error& e)
{
  if (std::string(e.what()).rfind("ge_frombytes_vartime failed at ", 0) != 0)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  // Short inputs repeat to fill the four fields.
  unsigned char in[128];
  for (std::size_t i = 0; i < sizeof(in); ++i)
    in[i] = data[i % size];
  rct::key A, B, s, t;
  std::memcpy(A.bytes, in, 32);
  std::memcpy(B.bytes, in + 32, 32);
  std::memcpy(s.bytes, in + 64, 32);
  std::memcpy(t.bytes, in + 96, 32);
  sc_reduce32(s.bytes);
  const bool a_ok = decodes(A), b_ok = decodes(B);

  ge_p3 p;
  const bool in_subgroup = rct::toPointCheckOrder(&p, A.bytes);
  if (in_subgroup != rct::isInMainSubgroup(A) || (in_subgroup && !a_ok))
    std::abort();

  try
  {
    const rct::key sum = rct::addKeys(A, B);
    if (!a_ok || !b_ok)
      std::abort();
    if (!(sum == rct::addKeys(B, A)))
      std::abort();
    rct::key back;
    rct::subKeys(back, sum, B);
    if (!(back == A)) // strict decoding: a point re-encodes to its own bytes
      std::abort();
    if (!(rct::addKeys(rct::keyV{A, B}) == sum))
      std::abort();
  }
  catch (const std::runtime_error& e)
  {
    expect_failure(e);
    if (a_ok && b_ok)
      std::abort();
  }

  try
  {
    const rct::key eightA = rct::scalarmult8(A);
    if (!a_ok || !(eightA == rct::scalarmultKey(A, rct::EIGHT)))
      std::abort();
    rct::key sA;
    rct::scalarmultKey(sA, A, s);
    rct::key sGsA;
    rct::addKeys2(sGsA, s, s, A);
    if (!(sGsA == rct::addKeys(rct::scalarmultBase(s), sA)))
      std::abort();
    if (in_subgroup != (rct::scalarmultKey(A, rct::curveOrder()) == rct::I))
      std::abort();
  }
  catch (const std::runtime_error& e)
  {
    expect_failure(e);
    if (a_ok)
      std::abort();
  }

  // hidden amounts: any bytes decode, and decoding undoes encoding
  for (bool compact : {true, false})
  {
    rct::ecdhTuple e{B, t};
    rct::ecdhEncode(e, A, compact);
    rct::ecdhDecode(e, A, compact);
    if (compact)
    {
      if (!(e.mask == rct::genCommitmentMask(A)) || std::memcmp(e.amount.bytes, t.bytes, 32) != 0)
        std::abort();
    }
    else
    {
      rct::key m, a;
      sc_reduce32copy(m.bytes, B.bytes);
      sc_reduce32copy(a.bytes, t.bytes);
      if (!(e.mask == m) || !(e.amount == a))
        std::abort();
    }
  }
  return 0;
}
