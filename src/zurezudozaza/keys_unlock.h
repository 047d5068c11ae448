// The idle pause, password question and key-unlock scope that commands using the
// secret keys hold for their whole run.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "common/password.h"
#include "wallet/engine/keys_unlocker.h"
#include "zurezudozaza/shell_backend.h"

namespace zazorededa {

// What unlocking the keys leaves for the rest of a command.
struct unlocked_keys
{
  scope_guard pause;
  std::optional<tools::password_container> password;
  std::unique_ptr<tools::wallet_keys_unlocker> unlocker;
};

// Pauses the idle thread, asks the password unless the settings say never (or nobody
// is there to answer) and opens a key-unlock scope. False: no password, stop quietly.
bool unlock_keys(tools::vivero2& wallet, shell_context& shell,
                 const std::function<std::optional<tools::password_container>()>& verify, unlocked_keys& out);

} // namespace zazorededa
