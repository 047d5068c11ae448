// Spend proof texts from outside, decoded for a transaction of one to four key inputs
// whose ring sizes the input chooses. A text that decodes must be the header and the
// signatures' own base58, character for character. Nothing may crash or hang.
//
// Input: byte 0: bits 0-1 the number of inputs less one, bit 2 edit mode; bytes 1-4: each
// input's ring size less one (low four bits). Plain mode: the text follows. Edit mode: the
// text is made of the signatures of the following bytes (repeated) and edited by the rest,
// three bytes per edit (position, low byte first, and a value: 0 erases, 1 cuts, else
// replaces).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/base58.h"
#include "wallet/proofs/spend_proof_text.h"
#include "fuzz_log_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size < 5)
    return 0;
  std::vector<std::size_t> rings;
  for (std::size_t i = 0; i <= (data[0] & 3u); ++i)
    rings.push_back((data[1 + i] & 15u) + 1);
  std::string text;
  if (data[0] & 4)
  {
    std::size_t total = 0;
    for (std::size_t n : rings)
      total += n;
    text = "SpendProofV1";
    for (std::size_t i = 0; i < total; ++i)
    {
      std::string sig(64, '\0');
      for (std::size_t b = 0; b < 64; ++b)
        sig[b] = static_cast<char>(data[(i * 64 + b) % size]);
      text += tools::base58::encode(sig);
    }
    for (std::size_t at = 5; at + 3 <= size && !text.empty(); at += 3)
    {
      const std::size_t pos = (data[at] | (std::size_t(data[at + 1]) << 8)) % text.size();
      if (data[at + 2] == 0)
        text.erase(pos, 1);
      else if (data[at + 2] == 1)
        text.resize(pos);
      else
        text[pos] = static_cast<char>(data[at + 2]);
    }
  }
  else
  {
    text.assign(reinterpret_cast<const char*>(data + 5), size - 5);
  }
  std::vector<std::vector<crypto::signature>> groups;
  try
  {
    if (!tools::decode_spend_proof(text, rings, groups))
      return 0;
  }
  catch (const std::exception&)
  {
    return 0;
  }
  if (groups.size() != rings.size())
    std::abort();
  std::string again = "SpendProofV1";
  for (std::size_t i = 0; i < groups.size(); ++i)
  {
    if (groups[i].size() != rings[i])
      std::abort();
    for (const crypto::signature& s : groups[i])
      again += tools::base58::encode(std::string(reinterpret_cast<const char*>(&s), sizeof(s)));
  }
  if (again != text)
    std::abort();
  return 0;
}
