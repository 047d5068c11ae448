// Exchange-file payloads of older wallet versions from outside: every legacy payload
// reader over the same bytes. Readers may refuse by throwing; nothing may crash, leak or
// allocate beyond what the input can justify.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "wallet/legacy/legacy_exchange.h"

namespace lg = tools::legacy;

namespace
{
template <class T>
void try_read(const std::string& bytes)
{
  try
  {
    T v{};
    lg::read_legacy_payload(bytes, v);
  }
  catch (const std::exception&)
  {
  }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try_read<tools::unsigned_tx_set>(bytes);
  try_read<tools::signed_tx_set>(bytes);
  try_read<tools::multisig_tx_set>(bytes);
  try_read<tools::legacy_outputs_t>(bytes);
  try_read<std::vector<tools::multisig_info>>(bytes);
  try_read<tools::reserve_proof_payload>(bytes);
  return 0;
}
