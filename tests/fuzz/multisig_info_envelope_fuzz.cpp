// Another signer's multisig info export as a file holds it: magic and version byte, the
// view-key envelope (IV, cipher text, signature), then the plaintext's header and records.
// An input that begins with the magic is the whole file; one that begins with 0xff is a
// plaintext, sealed here under the account's view key so that the readers past the
// signature check are reached; any other input follows the magic as the envelope itself.
// The envelope key is derived once for the process (a view envelope scope). Anything may
// be refused with the wallet's error; nothing may crash, hang or leak, and records that
// read must write back to the bytes they came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_log_levels.h"
#include "sealed_text_engine.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/multisig/multisig_info_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  tools::vivero2& w = sealed_text_engine("multisig info envelope fuzz account");
  static const tools::vivero2::view_envelope_scope derived_once(w);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string& magic = tools::MULTISIG_EXPORT_FILE_MAGIC;
  std::string file;
  if (input.compare(0, magic.size(), magic) == 0)
    file = input;
  else if (!input.empty() && static_cast<unsigned char>(input[0]) == 0xff)
    file = magic + sealed_under_view_key(w, input.substr(1));
  else
    file = magic + input;
  std::string plaintext;
  try
  {
    plaintext = w.multisig_info_plaintext_of(file);
  }
  catch (const tools::error::wallet_internal_error&)
  {
    return 0;
  }
  tools::multisig_info_plaintext info;
  if (!tools::read_multisig_info_header(plaintext, info).empty())
    return 0;
  if (!tools::read_multisig_info_records(plaintext, info.records))
    return 0;
  (void)tools::check_multisig_info_records(info);
  std::string again;
  if (!tools::write_multisig_info_plaintext(info, again) || again != plaintext)
    std::abort();
  return 0;
}
