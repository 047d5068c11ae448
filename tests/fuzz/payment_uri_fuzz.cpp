// Payment URIs from outside: any bytes are read or refused without a crash, and a URI the
// engine writes from what it read is read back the same. The transfer grammar, which takes
// URIs as destinations, is fuzzed with them in shell_values_fuzz.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/http.h"
#include "wallet/engine/vivero2.h"

namespace {
tools::vivero2& engine()
{
  static const std::unique_ptr<tools::vivero2> w(
    new tools::vivero2(zazorededa::MAINNET, 1, false, std::make_unique<net::http::client_factory>(), false));
  return *w;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string address, payment_id, description, name, error;
  std::uint64_t amount = 0;
  std::vector<std::string> unknown;
  if (engine().parse_uri(text, address, payment_id, amount, description, name, unknown, error))
  {
    if (!error.empty())
      __builtin_trap();
    if (payment_id.empty() && unknown.empty())
    {
      std::string made_error;
      const std::string made = engine().make_uri(address, "", amount, description, name, made_error);
      std::string address2, payment_id2, description2, name2, error2;
      std::uint64_t amount2 = 0;
      std::vector<std::string> unknown2;
      if (made.empty() || !engine().parse_uri(made, address2, payment_id2, amount2, description2, name2, unknown2, error2) ||
          address2 != address || amount2 != amount || description2 != description || name2 != name)
        __builtin_trap();
    }
  }
  else if (error.empty())
    __builtin_trap();
  return 0;
}
