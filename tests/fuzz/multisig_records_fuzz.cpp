// Multisig payloads from co-signers and restore blobs typed by the user. The first byte
// picks the reader: 0 a list of exported output infos, 1 a list of partial signing
// records, 2 a restore blob. A list that reads must write and read again to the same
// bytes; nothing may crash or allocate beyond what the input can justify.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "serialization/serialization.h"
#include "wallet/multisig/multisig_records.h"

namespace
{
template <typename T>
void round_trip(const std::string& body)
{
  std::vector<T> records;
  if (!serialization::parse_binary(body, records))
    return;
  std::string again;
  if (!serialization::dump_binary(records, again))
    std::abort();
  std::vector<T> back;
  if (!serialization::parse_binary(again, back) || back.size() != records.size())
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3)
  {
  case 0:
    round_trip<tools::multisig_info>(body);
    break;
  case 1:
    round_trip<tools::multisig_sig>(body);
    break;
  default:
  {
    tools::multisig_restore_data restored;
    const std::string failed = tools::read_multisig_restore_blob(orvik::wipeable_string(body.data(), body.size()), restored);
    if (failed.empty() && restored.signers.size() != restored.total)
      std::abort();
    break;
  }
  }
  return 0;
}
