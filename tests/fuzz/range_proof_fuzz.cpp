// Range-proof records from outside, classic or (built with FUZZ_PLUS_PROOFS) Bulletproof+: a
// count byte, that many 32-byte commitments, then the record's binary form. The caller-side
// wrapper never throws; the raw verifier throws nothing but the point-decoding failure, and its
// three forms agree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef FUZZ_PLUS_PROOFS
#include "ringct/bulletproofs_plus.h"
#else
#include "ringct/bulletproofs.h"
#endif
#include "ringct/rct_encoding.h"

namespace {

#ifdef FUZZ_PLUS_PROOFS
using fuzz_proof = rct::BulletproofPlus;
template <class T> bool raw_verify(const T& proofs) { return rct::bulletproof_plus_VERIFY(proofs); }
#else
using fuzz_proof = rct::Bulletproof;
template <class T> bool raw_verify(const T& proofs) { return rct::bulletproof_VERIFY(proofs); }
#endif

bool verify_or_false(const std::vector<const fuzz_proof*>& proofs)
{
  try
  {
    return raw_verify(proofs);
  }
  catch (const std::runtime_error& e)
  {
    if (std::string(e.what()).rfind("ge_frombytes_vartime failed at ", 0) != 0)
      std::abort();
    return false;
  }
  catch (...)
  {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  const std::size_t nV = data[0] % 18;
  if (size < 1 + 32 * nV)
    return 0;
  fuzz_proof proof;
  const std::string blob(reinterpret_cast<const char*>(data + 1 + 32 * nV), size - 1 - 32 * nV);
  if (!serialization::parse_binary(blob, proof))
    return 0;
  proof.V.resize(nV);
  for (std::size_t j = 0; j < nV; ++j)
    std::memcpy(proof.V[j].bytes, data + 1 + 32 * j, 32);

  const bool alone = verify_or_false({&proof});
  bool as_vector;
  try
  {
    as_vector = raw_verify(std::vector<fuzz_proof>{proof});
  }
  catch (const std::runtime_error&)
  {
    as_vector = false;
  }
  bool as_one;
  try
  {
    as_one = raw_verify(proof);
  }
  catch (const std::runtime_error&)
  {
    as_one = false;
  }
  if (alone != as_vector || alone != as_one)
    std::abort();
  // Paired with itself, the batch answer is the same.
  if (verify_or_false({&proof, &proof}) != alone)
    std::abort();
  return 0;
}
