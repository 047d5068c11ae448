// Transaction-set texts read by the engine of a fixed account. An input that begins with
// "Pellar" is the whole text (magic, version byte and envelope as they come); any other
// input is a body, sealed here under the account's view key so that the readers past the
// signature check are reached (with the cipher key derived once: the reader's own slow
// hash is the cost of each input). The set kind is fixed per target at build time. Anything
// may be refused; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "net/http.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"
#include "fuzz_log_levels.h"

namespace
{
const crypto::secret_key& account_seed()
{
  static const crypto::secret_key key = [] {
    rct::key seed;
    const std::string label = "tx set fuzz account";
    rct::hash_to_scalar(seed, label.data(), label.size());
    return rct::rct2sk(seed);
  }();
  return key;
}

tools::vivero2& engine()
{
  static std::unique_ptr<tools::vivero2> w = [] {
    auto e = std::make_unique<tools::vivero2>(zazorededa::MAINNET, 1, true,
                                              std::make_unique<net::http::client_factory>());
    e->m_ask_password = tools::vivero2::prompt_never;
    e->set_subaddress_lookahead(1, 2);
    e->generate("", orvik::wipeable_string("fuzz"), account_seed(), true);
    return e;
  }();
  return *w;
}

// The view-key envelope: IV, ChaCha20 of the body, signature over the hash of both.
std::string sealed(const std::string& body)
{
  static const crypto::secret_key view = engine().get_account().get_keys().m_view_secret_key;
  static const crypto::chacha_key key = [] {
    crypto::chacha_key k;
    crypto::generate_chacha_key(&view, sizeof(view), k, 1);
    return k;
  }();
  static crypto::public_key view_public = [] {
    crypto::public_key p;
    crypto::secret_key_to_public_key(view, p);
    return p;
  }();
  crypto::chacha_iv iv{};
  std::string out(sizeof(iv) + body.size() + sizeof(crypto::signature), '\0');
  crypto::chacha20(body.data(), body.size(), key, iv, &out[sizeof(iv)]);
  crypto::hash hash;
  crypto::cn_fast_hash(out.data(), out.size() - sizeof(crypto::signature), hash);
  crypto::signature signature;
  crypto::generate_signature(hash, view_public, view, signature);
  std::memcpy(&out[out.size() - sizeof(signature)], &signature, sizeof(signature));
  return out;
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
                             : magic + '\005' + sealed(input);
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
