// Wallet descriptions from outside: any bytes as the JSON file a script hands over. The
// reader may refuse or throw the wallet's own errors; it may not crash or over-allocate.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "orvik/log.h"
#include "wallet/files/wallet_description.h"
#include "wallet/errors/wallet_errors.h"
#include "fuzz_log_levels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  for (zazorededa::network_type nettype : {zazorededa::MAINNET, zazorededa::TESTNET})
  {
    std::string text(reinterpret_cast<const char*>(data), size);
    tools::wallet_description description;
    try
    {
      tools::read_wallet_description(text, nettype, description);
    }
    catch (const tools::error::wallet_internal_error&)
    {
    }
  }
  return 0;
}
