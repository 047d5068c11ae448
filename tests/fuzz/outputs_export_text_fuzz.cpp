// Output export texts read by a wallet of a fixed account that never met a node. An input
// that begins with "Pellar" is the whole text (magic, version byte and envelope as they
// come); one that begins with 0xff is a whole payload (its public keys included); any
// other input is the binary list of exported outputs behind the account's own keys. Both
// of the latter are sealed here under the account's view key so that the readers past the
// signature check are reached, with the envelope key derived once for the process (a view
// envelope scope). Anything may be refused; nothing may crash, hang or leak, and a refused
// import leaves no output behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_log_levels.h"
#include "sealed_text_engine.h"

namespace
{
std::string own_keys(const tools::vivero2& w)
{
  const zazorededa::account_public_address& a = w.get_account().get_keys().m_account_address;
  return std::string(reinterpret_cast<const char*>(&a.m_spend_public_key), 32) +
         std::string(reinterpret_cast<const char*>(&a.m_view_public_key), 32);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  tools::vivero2& w = sealed_text_engine("outputs export fuzz account");
  static const tools::vivero2::view_envelope_scope derived_once(w);
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string magic = "Pellar output export";
  std::string text;
  if (input.compare(0, 6, "Pellar") == 0)
    text = input;
  else if (!input.empty() && static_cast<unsigned char>(input[0]) == 0xff)
    text = magic + '\004' + sealed_under_view_key(w, input.substr(1));
  else
    text = magic + '\004' + sealed_under_view_key(w, own_keys(w) + input);
  // Every third input is read with the older portable form allowed.
  w.m_load_deprecated_formats = size % 3 == 0;
  const std::size_t before = w.get_num_transfer_details();
  try
  {
    w.import_outputs_from_str(text);
  }
  catch (const tools::error::wallet_internal_error&)
  {
    if (w.get_num_transfer_details() != before)
      std::abort();
  }
  return 0;
}
