// One console command as the shell registers it: its name, the usage and description that help
// and apropos show, and the handler that runs it. Each unit under commands/ defines the records
// of its commands beside their handlers in one list; command_table.cpp gathers the lists into
// the one table that the console registers and the backend dispatches from.
//
// A record cannot be written without its handler: every constructor takes one and none takes a
// null literal, so such a record fails to compile; the table's check at start-up refuses any
// record that still holds no handler.
//
// A record also lists the checks its command makes before anything else (the gates);
// the backend applies them before it enters the handler, so no handler repeats them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zazorededa {

class command_context;
class simple_wallet;

// The checks a command makes before anything else, in the order it makes them. Each prints
// the shell's refusal and ends the command when it applies; the handler is then not entered.
enum class command_gate : unsigned char
{
  none,
  // A background wallet, or one that is background syncing: "<who> <ending>"; returns false.
  not_in_background,
  // A wallet whose keys sit on a device: "command not supported by HW wallet"; returns true.
  software_keys,
  // enable-multisig-experimental off: the four multisig-disabled lines; returns false.
  multisig_enabled,
};

// Up to three gates, applied in order, and the ending of the background refusal.
class command_gates
{
public:
  static constexpr std::size_t max_steps = 3;

  constexpr command_gates() = default;

  constexpr command_gates not_in_background(const char* ending) const
  {
    command_gates next = then(command_gate::not_in_background);
    next.m_background_ending = ending;
    return next;
  }
  constexpr command_gates software_keys() const { return then(command_gate::software_keys); }
  constexpr command_gates multisig_enabled() const { return then(command_gate::multisig_enabled); }

  constexpr command_gate step(std::size_t i) const { return m_steps[i]; }
  constexpr const char* background_ending() const { return m_background_ending; }
  constexpr bool empty() const { return m_steps[0] == command_gate::none; }

private:
  constexpr command_gates then(command_gate gate) const
  {
    command_gates next = *this;
    std::size_t i = 0;
    while (i < max_steps && next.m_steps[i] != command_gate::none)
      ++i;
    // A fourth gate does not fit: a constant record then fails to compile.
    if (i == max_steps)
      throw "too many gates for one command";
    next.m_steps[i] = gate;
    return next;
  }

  command_gate m_steps[max_steps] = {command_gate::none, command_gate::none, command_gate::none};
  const char* m_background_ending = nullptr;
};

// The gate lists a record starts from.
constexpr command_gates refused_in_background(const char* ending)
{
  return command_gates().not_in_background(ending);
}
constexpr command_gates refused_on_device() { return command_gates().software_keys(); }
constexpr command_gates refused_without_multisig() { return command_gates().multisig_enabled(); }

class shell_command
{
public:
  typedef std::vector<std::string> args_t;
  // The shell's own commands, and those the backend carries out on the open wallet.
  typedef bool (simple_wallet::*shell_handler)(const args_t&);
  typedef bool (*engine_handler)(command_context&, const args_t&);

  // One text: help shows the name as the usage and the text as the description.
  constexpr shell_command(const char* name, const char* description, shell_handler handler)
    : shell_command(name, "", description, handler)
  {
  }
  constexpr shell_command(const char* name, const char* description, engine_handler handler,
                          command_gates gates = {})
    : shell_command(name, "", description, handler, gates)
  {
  }
  constexpr shell_command(const char* name, const char* usage, const char* description, shell_handler handler)
    : m_name(name), m_usage(usage), m_description(description), m_shell(handler), m_engine(nullptr)
  {
  }
  constexpr shell_command(const char* name, const char* usage, const char* description, engine_handler handler,
                          command_gates gates = {})
    : m_name(name), m_usage(usage), m_description(description), m_shell(nullptr), m_engine(handler), m_gates(gates)
  {
  }

  shell_command(const char*, const char*, std::nullptr_t) = delete;
  shell_command(const char*, const char*, const char*, std::nullptr_t) = delete;

  constexpr const char* name() const { return m_name; }
  // Empty for a one-text record.
  constexpr const char* usage() const { return m_usage; }
  constexpr const char* description() const { return m_description; }
  // Exactly one of the two is set in a record the table accepts.
  constexpr shell_handler on_shell() const { return m_shell; }
  constexpr engine_handler on_engine() const { return m_engine; }
  // What run_command checks before it enters the engine handler.
  constexpr const command_gates& gates() const { return m_gates; }

private:
  const char* m_name;
  const char* m_usage;
  const char* m_description;
  shell_handler m_shell;
  engine_handler m_engine;
  command_gates m_gates;
};

// The records of one unit.
class shell_command_list
{
public:
  template <std::size_t N>
  constexpr shell_command_list(const shell_command (&records)[N]) : m_begin(records), m_size(N)
  {
  }
  constexpr const shell_command* begin() const { return m_begin; }
  constexpr const shell_command* end() const { return m_begin + m_size; }

private:
  const shell_command* m_begin;
  std::size_t m_size;
};

// Every record of every unit, each name once. The first call checks the table and throws
// std::logic_error naming a command that two records define or whose record has no handler.
const std::vector<const shell_command*>& shell_command_table();
// The same check over the given lists (shell_command_table() runs it on the real one).
std::vector<const shell_command*> gather_shell_commands(const std::vector<const shell_command_list*>& lists);
// The record of the name, or null.
const shell_command* find_shell_command(const std::string& name);

} // namespace zazorededa
