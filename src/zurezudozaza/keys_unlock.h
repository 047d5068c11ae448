// The idle pause, password question and key-unlock scope that commands using the
// secret keys hold for their whole run.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <boost/optional.hpp>

#include "common/password.h"
#include "crypto/chacha.h"
#include "wallet/engine/keys_unlocker.h"
#include "zurezudozaza/shell_backend.h"

namespace zazorededa {

// What unlocking the keys leaves for the rest of a command.
struct keys_unlock_scope
{
  scope_guard pause;
  std::optional<tools::password_container> password;
  std::unique_ptr<tools::wallet_keys_unlocker> unlocker;
};

// Asks and checks the password; on success may also hand back the password key the
// check derived, so the unlock scope need not derive it again.
using password_key_check =
  std::function<std::optional<tools::password_container>(boost::optional<crypto::chacha_key>& password_key)>;

// Pauses the idle thread, asks the password unless the settings say never (or nobody
// is there to answer) and opens a key-unlock scope. False: no password, stop quietly.
bool scoped_wallet_unlock(tools::vivero2& wallet, shell_context& shell, const password_key_check& verify, keys_unlock_scope& out);

} // namespace zazorededa
