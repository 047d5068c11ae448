// A counted scope inside which the engine's secret keys are in clear.
//
// Scopes are counted per engine: one engine's scopes never affect another's keys. The
// first scope of an engine that is asked to decrypt does so; nested scopes only count.
// The keys go back to their protected form when the engine's last scope ends, whichever
// scope that is, so a scope held on the heap never leaves keys open for others.
#pragma once

#include <mutex>

#include <boost/optional.hpp>

#include "common/password.h"
#include "crypto/chacha.h"
#include "orvik/wipeable_string.h"

namespace tools
{
class vivero2;

class wallet_keys_unlocker
{
public:
  // The shell's form: decrypts when a password is given and the wallet's settings keep
  // the keys encrypted.
  wallet_keys_unlocker(vivero2& wallet, const boost::optional<tools::password_container>& password);
  // The engine's form: the caller has decided in locked whether decryption is wanted.
  wallet_keys_unlocker(vivero2& wallet, bool locked, const orvik::wipeable_string& password);
  // The same with the password key the caller derived for this operation already.
  wallet_keys_unlocker(vivero2& wallet, bool locked, const crypto::chacha_key& password_key);
  ~wallet_keys_unlocker();
  wallet_keys_unlocker(const wallet_keys_unlocker&) = delete;
  wallet_keys_unlocker& operator=(const wallet_keys_unlocker&) = delete;

  // Guards every engine's scope count and the transitions scopes make.
  static std::mutex lockers_lock;

private:
  void open(bool wanted, const orvik::wipeable_string* password, const crypto::chacha_key* password_key = nullptr);

  vivero2& w;
};
} // namespace tools
