// Standard input from a pipe holding a given text, from one kept open that says nothing
// until the test writes to it, or from a pseudo-terminal, for the lifetime of the object. What standard input's buffer
// held from before, and what this one left in it, is dropped on the way in and out: one
// case's typed answers never answer the next one's questions.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "orvik/input_line_buffer.h"

inline void forget_standard_input()
{
  orvik::standard_input_lines().forget();
  std::clearerr(stdin);
  std::cin.clear();
}

struct piped_stdin
{
  explicit piped_stdin(const std::string& text) : saved(::dup(STDIN_FILENO))
  {
    int fds[2];
    EXPECT_EQ(0, ::pipe(fds));
    EXPECT_EQ(ssize_t(text.size()), ::write(fds[1], text.data(), text.size()));
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    forget_standard_input();
  }
  ~piped_stdin()
  {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    forget_standard_input();
  }
  piped_stdin(const piped_stdin&) = delete;
  piped_stdin& operator=(const piped_stdin&) = delete;
  int saved;
};

struct silent_stdin
{
  silent_stdin() : saved(::dup(STDIN_FILENO))
  {
    EXPECT_EQ(0, ::pipe(fds));
    ::dup2(fds[0], STDIN_FILENO);
    forget_standard_input();
  }
  ~silent_stdin()
  {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
    forget_standard_input();
  }
  // What the test types, to let a read that should never have started go.
  void type(const std::string& text) { EXPECT_EQ(ssize_t(text.size()), ::write(fds[1], text.data(), text.size())); }
  silent_stdin(const silent_stdin&) = delete;
  silent_stdin& operator=(const silent_stdin&) = delete;
  int saved;
  int fds[2];
};

// A pseudo-terminal whose slave side is standard input; the test types on the master. Keys
// given at the start wait in the queue untouched by the line editor (no canonical mode, no
// echo), as a prompt that sets its own mode reads them.
struct terminal_stdin
{
  explicit terminal_stdin(const std::string& keys = std::string()) : saved(::dup(STDIN_FILENO))
  {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master, 0);
    EXPECT_EQ(0, ::grantpt(master));
    EXPECT_EQ(0, ::unlockpt(master));
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    EXPECT_GE(slave, 0);
    if (!keys.empty())
    {
      termios t{};
      EXPECT_EQ(0, ::tcgetattr(slave, &t));
      t.c_lflag &= ~(ICANON | ECHO);
      EXPECT_EQ(0, ::tcsetattr(slave, TCSANOW, &t));
      type(keys);
    }
    ::dup2(slave, STDIN_FILENO);
    ::close(slave);
    forget_standard_input();
  }
  ~terminal_stdin()
  {
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(master);
    forget_standard_input();
  }
  void type(const std::string& keys) { EXPECT_EQ(ssize_t(keys.size()), ::write(master, keys.data(), keys.size())); }
  terminal_stdin(const terminal_stdin&) = delete;
  terminal_stdin& operator=(const terminal_stdin&) = delete;
  int saved;
  int master = -1;
};
