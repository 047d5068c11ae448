// Output export texts read by a wallet of a fixed account that never met a node. An input
// that begins with "Pellar" is the whole text (magic, version byte and envelope as they
// come); one that begins with 0xff is a whole payload (its public keys included); any
// other input is the binary list of exported outputs behind the account's own keys. Both
// of the latter are sealed here under the account's view key so that the readers past the
// signature check are reached. Anything may be refused; nothing may crash, hang or leak,
// and a refused import leaves no output behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "fuzz_log_levels.h"
#include "net/http.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"

namespace
{
const crypto::secret_key& account_seed()
{
  static const crypto::secret_key key = [] {
    rct::key seed;
    const std::string label = "outputs export fuzz account";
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

// The view-key envelope: IV, ChaCha20 of the payload, signature over the hash of both.
std::string sealed(const std::string& payload)
{
  static const crypto::secret_key view = engine().get_account().get_keys().m_view_secret_key;
  static const crypto::chacha_key key = [] {
    crypto::chacha_key k;
    crypto::generate_chacha_key(&view, sizeof(view), k, 1);
    return k;
  }();
  static const crypto::public_key view_public = engine().get_account().get_keys().m_account_address.m_view_public_key;
  crypto::chacha_iv iv{};
  std::string out(sizeof(iv) + payload.size() + sizeof(crypto::signature), '\0');
  crypto::chacha20(payload.data(), payload.size(), key, iv, &out[sizeof(iv)]);
  crypto::hash hash;
  crypto::cn_fast_hash(out.data(), out.size() - sizeof(crypto::signature), hash);
  crypto::signature signature;
  crypto::generate_signature(hash, view_public, view, signature);
  std::memcpy(&out[out.size() - sizeof(signature)], &signature, sizeof(signature));
  return out;
}

std::string own_keys()
{
  const zazorededa::account_public_address& a = engine().get_account().get_keys().m_account_address;
  return std::string(reinterpret_cast<const char*>(&a.m_spend_public_key), 32) +
         std::string(reinterpret_cast<const char*>(&a.m_view_public_key), 32);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  tools::vivero2& w = engine();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string magic = "Pellar output export";
  std::string text;
  if (input.compare(0, 6, "Pellar") == 0)
    text = input;
  else if (!input.empty() && static_cast<unsigned char>(input[0]) == 0xff)
    text = magic + '\004' + sealed(input.substr(1));
  else
    text = magic + '\004' + sealed(own_keys() + input);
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
