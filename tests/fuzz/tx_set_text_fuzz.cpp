// Transaction-set texts read by the engine of a fixed account. An input that begins with
// "Pellar" is the whole text (magic, version byte and envelope as they come); any other
// input is a body, sealed here under the account's view key so that the readers past the
// signature check are reached. The set kind is fixed per target at build time. Anything
// may be refused; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "net/http.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"
#include "fuzz_log_levels.h"

namespace
{
tools::vivero2& engine()
{
  static std::unique_ptr<tools::vivero2> w = [] {
    auto e = std::make_unique<tools::vivero2>(zazorededa::MAINNET, 1, true,
                                              std::make_unique<net::http::client_factory>());
    e->m_ask_password = tools::vivero2::prompt_never;
    e->set_subaddress_lookahead(1, 2);
    rct::key seed;
    const std::string label = "tx set fuzz account";
    rct::hash_to_scalar(seed, label.data(), label.size());
    e->generate("", orvik::wipeable_string("fuzz"), rct::rct2sk(seed), true);
    return e;
  }();
  return *w;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  tools::vivero2& w = engine();
  const std::string input(reinterpret_cast<const char*>(data), size);
#ifdef TX_SET_SIGNED
  const std::string magic = "Pellar signed tx set";
#else
  const std::string magic = "Pellar unsigned tx set";
#endif
  const std::string text = input.compare(0, 6, "Pellar") == 0
                             ? input
                             : magic + '\005' + w.encrypt_with_view_secret_key(input, true);
#ifdef TX_SET_SIGNED
  std::vector<tools::pending_tx> ptx;
  // Every other input is refused by the callback, the rest imported into the wallet.
  w.parse_tx_from_str(text, ptx, [&](const tools::signed_tx_set&) { return size % 2 == 0; });
#else
  tools::unsigned_tx_set set;
  w.parse_unsigned_tx_from_str(text, set);
#endif
  return 0;
}
