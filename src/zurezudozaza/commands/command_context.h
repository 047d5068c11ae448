// What a command's handler works with: the open engine, the shell, and the backend that
// owns them with the helpers the commands share.
#pragma once

namespace tools {
class vivero2;
}

namespace zazorededa {

class engine_backend;
class shell_context;

class command_context
{
public:
  command_context(engine_backend& backend, tools::vivero2& wallet, shell_context* shell)
    : m_backend(backend), m_wallet(wallet), m_shell(shell)
  {
  }

  engine_backend& backend() const { return m_backend; }
  tools::vivero2& wallet() const { return m_wallet; }
  shell_context& shell() const { return *m_shell; }

private:
  engine_backend& m_backend;
  tools::vivero2& m_wallet;
  shell_context* m_shell;
};

} // namespace zazorededa
