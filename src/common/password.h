// Reading a password (or another secret line) from the terminal, and splitting a
// "user:password" login. Passwords live only in wipeable strings.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "orvik/wipeable_string.h"

namespace tools {

class password_container
{
public:
  static constexpr std::size_t max_password_size = 1024;

  password_container() noexcept;
  // Takes the characters and wipes the caller's string.
  password_container(std::string&& password) noexcept;
  password_container(const orvik::wipeable_string& password) noexcept;
  password_container(password_container&& other) noexcept = default;
  password_container& operator=(password_container&& other) noexcept = default;
  password_container(const password_container&) = delete;
  password_container& operator=(const password_container&) = delete;
  ~password_container() noexcept;

  const orvik::wipeable_string& password() const noexcept { return m_password; }

  // True while a prompt reads the terminal; the shell ignores SIGINT and SIGTERM then.
  static std::atomic<bool> is_prompting;
  // Set for good when nobody will answer a prompt any more (a signal ended the shell):
  // prompt() then reads nothing, returns empty and leaves std::cin at its end; a read off a
  // pipe that waits gives up.
  static std::atomic<bool> input_ended;
  // Held by prompt() from setting is_prompting to its look at input_ended, and by a signal's
  // handling while it looks at is_prompting and acts: so a Ctrl-C either finds the prompt
  // reading, or the prompt finds the input ended, never neither.
  static std::mutex prompt_gate;

  // At a terminal: writes message and ": " (when message is not null), reads one
  // entry (and a confirmation when verify is set, asking again on a mismatch).
  // Otherwise takes one line of standard input, at most 1024 bytes, silently, from the
  // buffer that the console and its questions read too (orvik/input_line_buffer.h).
  // Empty on end of input or Ctrl-D.
  static std::optional<password_container> prompt(bool verify, const char* message = "Password",
                                                  bool hide_input = true);

private:
  orvik::wipeable_string m_password;
};

struct login
{
  login() = default;

  // "user:password", or a user name alone, in which case prompt(verify) is asked
  // for the password. The caller's text is wiped and emptied in every case.
  static std::optional<login> parse(std::string&& userpass, bool verify,
                                    const std::function<std::optional<password_container>(bool)>& prompt);

  login(const login&) = delete;
  login(login&&) = default;
  login& operator=(const login&) = delete;
  login& operator=(login&&) = default;

  std::string username;
  password_container password;
};

} // namespace tools
