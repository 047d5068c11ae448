// For the targets that hand exchange texts to the engine's readers: the engine of a fixed
// account made once from a label, and the view-key envelope (IV, ChaCha20 of the body, a
// signature over the hash of both) that seals a body under that account's key, so that the
// readers past the signature check are reached. The cipher key is derived once here.
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "net/http.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"

// REQUIRES: the same label on every call of one target.
inline tools::vivero2& sealed_text_engine(const std::string& label)
{
  static std::unique_ptr<tools::vivero2> w = [&label] {
    rct::key seed;
    rct::hash_to_scalar(seed, label.data(), label.size());
    auto e = std::make_unique<tools::vivero2>(zazorededa::MAINNET, 1, true,
                                              std::make_unique<net::http::client_factory>());
    e->m_ask_password = tools::vivero2::prompt_never;
    e->set_subaddress_lookahead(1, 2);
    e->generate("", orvik::wipeable_string("fuzz"), rct::rct2sk(seed), true);
    return e;
  }();
  return *w;
}

inline std::string sealed_under_view_key(tools::vivero2& w, const std::string& body)
{
  static const crypto::secret_key view = w.get_account().get_keys().m_view_secret_key;
  static const crypto::chacha_key key = [] {
    crypto::chacha_key k;
    crypto::generate_chacha_key(&view, sizeof(view), k, 1);
    return k;
  }();
  static const crypto::public_key view_public = w.get_account().get_keys().m_account_address.m_view_public_key;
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
