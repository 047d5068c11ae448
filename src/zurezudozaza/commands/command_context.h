// What a command's handler works with: the open engine, the shell, the helpers the
// commands share, and the backend that owns them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tools {
class vivero2;
struct pending_tx;
class password_container;
}

namespace zazorededa {

class wallet_backend;
class shell_context;
struct keys_unlock_scope;

typedef std::vector<std::string> command_args;

class command_context
{
public:
  command_context(wallet_backend& backend, tools::vivero2& wallet, shell_context* shell)
    : m_backend(backend), m_wallet(wallet), m_shell(shell)
  {
  }

  wallet_backend& backend() const { return m_backend; }
  tools::vivero2& wallet() const { return m_wallet; }
  shell_context& shell() const { return *m_shell; }

  // The password (unless the settings say never) and the key-unlock scope for the rest of
  // the command; false: no password, stop quietly.
  bool unlock_keys(keys_unlock_scope& keys) const;
  // Relays the built transactions, or with do_not_relay saves each as a raw hex file.
  void commit_or_save(std::vector<tools::pending_tx>& ptx_vector, bool do_not_relay) const;
  // The refusal line of a background wallet, or of one background syncing; false when
  // neither applies.
  bool refuse_in_background(const char* ending) const;

  // A setting's change: the verified password, whose derived key is kept for the
  // rewrite_keys of the same command.
  std::optional<tools::password_container> setting_password() const;
  // Rewrites the keys file with the settings, by the kept key where there is one.
  void rewrite_keys(const tools::password_container& password) const;
  // Keeps the keys in memory encrypted or not, by the kept key where there is one.
  void set_keys_encrypted(bool encrypted, const tools::password_container& password) const;

private:
  wallet_backend& m_backend;
  tools::vivero2& m_wallet;
  shell_context* m_shell;
};

} // namespace zazorededa
