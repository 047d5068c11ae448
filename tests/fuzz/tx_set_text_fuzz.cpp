// Transaction-set texts read by the engine of a fixed account. An input that begins with
// "Pellar" is the whole text (magic, version byte and envelope as they come); any other
// input is a body, sealed here under the account's view key so that the readers past the
// signature check are reached. The readers open the envelope with a key derived once for
// the process (a view envelope scope), so each input costs what comes after the slow
// derivation; the target built with TX_SET_WHOLE_PATH derives it for every input, as a
// reader does outside a scope. The set kind is fixed per target at build time. Anything
// may be refused; nothing may crash, hang or leak. The multisig reader also runs its
// checks of the transactions against the wallet's outputs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_log_levels.h"
#include "sealed_text_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  tools::vivero2& w = sealed_text_engine("tx set fuzz account");
#if !defined(TX_SET_WHOLE_PATH)
  static const tools::vivero2::view_envelope_scope derived_once(w);
#endif
  const std::string input(reinterpret_cast<const char*>(data), size);
#if defined(TX_SET_SIGNED)
  const std::string head = std::string("Pellar signed tx set") + '\005';
#elif defined(TX_SET_MULTISIG)
  const std::string head = std::string("Pellar multisig unsigned tx set") + '\001';
#else
  const std::string head = std::string("Pellar unsigned tx set") + '\005';
#endif
  const std::string text = input.compare(0, 6, "Pellar") == 0 ? input : head + sealed_under_view_key(w, input);
#if defined(TX_SET_MULTISIG)
  tools::multisig_tx_set set;
  // Every other input is refused by the callback.
  w.load_multisig_tx(text, set, [&](const tools::multisig_tx_set&) { return size % 2 == 0; });
#elif defined(TX_SET_SIGNED)
  std::vector<tools::pending_tx> ptx;
  // Every other input is refused by the callback, the rest imported into the wallet.
  w.parse_tx_from_str(text, ptx, [&](const tools::signed_tx_set&) { return size % 2 == 0; });
#else
  tools::unsigned_tx_set set;
  w.parse_unsigned_tx_from_str(text, set);
#endif
  return 0;
}
