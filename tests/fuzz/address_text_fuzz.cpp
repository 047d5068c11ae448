// Address text from outside: any bytes must be read or refused without a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zazorededa_basic/zazorededa_basic_impl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  zazorededa::address_parse_info info{};
  zazorededa::get_account_address_from_str(info, zazorededa::MAINNET, text);
  zazorededa::get_account_address_from_str(info, zazorededa::STAGENET, text);
  return 0;
}
