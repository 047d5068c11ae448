// The plaintext of another signer's multisig info export, read after its envelope checked:
// the 96-byte header, the records in binary form and their point checks. Nothing may crash,
// hang or allocate beyond the input; records that read must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_log_levels.h"
#include "wallet/multisig/multisig_info_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  const std::string plaintext(reinterpret_cast<const char*>(data), size);
  tools::multisig_info_plaintext info;
  if (!tools::read_multisig_info_header(plaintext, info).empty())
  {
    if (size >= 96)
      std::abort();
    return 0;
  }
  if (!tools::read_multisig_info_records(plaintext, info.records))
    return 0;
  (void)tools::check_multisig_info_records(info);
  std::string again;
  if (!tools::write_multisig_info_plaintext(info, again))
    std::abort();
  if (again != plaintext)
    std::abort();
  return 0;
}
