// One console command as the shell registers it: its name, the usage and description that help
// and apropos show, and the handler that runs it. Each unit under commands/ defines the records
// of its commands beside their handlers in one list; command_table.cpp gathers the lists into
// the one table that the console registers and the backend dispatches from.
//
// A record cannot be written without its handler: every constructor takes one and none takes a
// null literal, so such a record fails to compile; the table's check at start-up refuses any
// record that still holds no handler.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zazorededa {

class engine_backend;
class simple_wallet;

class shell_command
{
public:
  typedef std::vector<std::string> args_t;
  // The shell's own commands, and those the backend carries out on the open wallet.
  typedef bool (simple_wallet::*shell_handler)(const args_t&);
  typedef bool (engine_backend::*engine_handler)(const args_t&);

  // One text: help shows the name as the usage and the text as the description.
  constexpr shell_command(const char* name, const char* description, shell_handler handler)
    : shell_command(name, "", description, handler)
  {
  }
  constexpr shell_command(const char* name, const char* description, engine_handler handler)
    : shell_command(name, "", description, handler)
  {
  }
  constexpr shell_command(const char* name, const char* usage, const char* description, shell_handler handler)
    : m_name(name), m_usage(usage), m_description(description), m_shell(handler), m_engine(nullptr)
  {
  }
  constexpr shell_command(const char* name, const char* usage, const char* description, engine_handler handler)
    : m_name(name), m_usage(usage), m_description(description), m_shell(nullptr), m_engine(handler)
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

private:
  const char* m_name;
  const char* m_usage;
  const char* m_description;
  shell_handler m_shell;
  engine_handler m_engine;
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
