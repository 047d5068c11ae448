// Console command table and the read-eval loop that feeds it.
//
// command_handler maps exact command names to handlers; lines are cut into words at
// runs of spaces only (no quoting). async_stdin_reader owns the input thread: it takes lines
// from the input's line buffer (input_line_buffer.h) only between a get_line() request and
// its answer, waiting in poll for at most 100 ms at a time so that stop() and cancel() take
// effect quickly whatever part of a line is held. Commands that prompt take their answers
// from the same buffer on the main thread while no request is pending; a cancelled request
// is taken back, and a line it took that nobody collected goes back to the buffer, so the
// input thread never takes a line ahead of the loop.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "orvik/input_line_buffer.h"

namespace orvik {

class command_handler
{
public:
  typedef std::function<bool(const std::vector<std::string>&)> command_callback;
  typedef std::function<bool()> empty_callback;

  struct command_entry
  {
    command_callback handler;
    std::string usage;
    std::string description;
  };

  command_handler();
  virtual ~command_handler();

  // With an empty description the name becomes the usage and the usage text the description.
  void set_handler(const std::string& name, const command_callback& handler,
                   const std::string& usage = "", const std::string& description = "");

  // No line means the input was cancelled.
  bool process_command_str(const std::optional<std::string>& line);
  bool process_command_words(const std::vector<std::string>& words);

  std::pair<std::string, std::string> get_usage_and_description(const std::vector<std::string>& words) const;
  std::vector<std::string> find_commands_matching(const std::vector<std::string>& keywords) const;
  std::string list_usages() const;

  void set_unknown_handler(const command_callback& handler);
  void set_empty_handler(const empty_callback& handler);
  void set_cancelled_handler(const empty_callback& handler);

  std::size_t size() const { return m_commands.size(); }

  // Cuts at every run of spaces; tabs and quotes belong to the words.
  static std::vector<std::string> split_words(const std::string& line);

private:
  std::map<std::string, command_entry> m_commands;
  command_callback m_on_unknown;
  empty_callback m_on_empty;
  empty_callback m_on_cancelled;
};

class async_stdin_reader
{
public:
  enum t_state : int
  {
    state_init = 0,
    state_success = 1,
    state_error = 2,
    state_cancelled = 3,
    state_eos = 4,
  };

  // Takes its lines from standard_input_lines() for standard input (fd 0), else from a
  // buffer of its own over fd.
  explicit async_stdin_reader(int fd = 0);
  ~async_stdin_reader();
  async_stdin_reader(const async_stdin_reader&) = delete;
  async_stdin_reader& operator=(const async_stdin_reader&) = delete;

  // Asks the input thread for one line and waits for it.
  bool get_line(std::string& line);
  bool eos() const { return m_read_status.load() == state_eos; }
  // The last get_line() ended because of cancel() or stop().
  bool cancelled() const { return m_cancelled.load(); }
  // Ends the input thread and joins it; throws when called on that thread.
  void stop();
  // Asks the input thread to end, without waiting for it: a pending get_line() fails within
  // one poll period. stop() (or the destructor) joins it later.
  void request_stop();
  // Ends the wait of the current request.
  void cancel();

private:
  void reader_thread_func();
  // Answers the request the input thread works on, once a line may be taken or it gave up;
  // false when the buffer had lost the line to another reader and the wait starts again.
  bool answer_request(bool ready);
  // Takes back a request nobody waits for: not yet taken, or abandoned mid-read.
  void withdraw_request();

  std::unique_ptr<input_line_buffer> m_own_input;
  input_line_buffer* m_input;
  boost::thread m_reader_thread;
  std::atomic<bool> m_run;
  std::string m_line;
  bool m_has_read_request;
  // Guarded by m_request_mutex: the input thread works on a request.
  bool m_reader_busy;
  std::atomic<bool> m_abandon;
  std::atomic<bool> m_cancelled;
  std::atomic<int> m_read_status;
  boost::mutex m_request_mutex;
  boost::mutex m_response_mutex;
  boost::condition_variable m_request_cv;
  boost::condition_variable m_response_cv;
};

class async_console_handler
{
public:
  typedef std::function<std::string()> prompt_function;
  typedef std::function<bool(const std::optional<std::string>&)> line_handler;
  typedef std::function<void()> exit_handler;

  explicit async_console_handler(int fd = 0);

  // Runs the loop on the calling thread until stop(), end of input, "exit" or "q"; then joins
  // the input thread.
  bool run(prompt_function prompt, const std::string& usage, const line_handler& handler,
           const exit_handler& on_exit = exit_handler());
  // Ends the loop without waiting for the input thread (safe from a signal's thread, holding
  // locks): run() joins it as it returns.
  void stop();
  void cancel();
  void print_prompt();
  bool running() const { return m_running.load(); }

private:
  async_stdin_reader m_stdin_reader;
  std::atomic<bool> m_running;
  std::atomic<bool> m_cancel;
  prompt_function m_prompt;
};

// The command table joined to the console loop.
class console_handlers_binder : public command_handler
{
public:
  explicit console_handlers_binder(int fd = 0);
  ~console_handlers_binder() override;

  bool run_handling(async_console_handler::prompt_function prompt, const std::string& usage,
                    const async_console_handler::exit_handler& on_exit = async_console_handler::exit_handler());
  void print_prompt() { m_console_handler.print_prompt(); }
  void stop_handling() { m_console_handler.stop(); }
  void cancel_input() { m_console_handler.cancel(); }
  bool running() const { return m_console_handler.running(); }

private:
  std::unique_ptr<boost::thread> m_console_thread;
  async_console_handler m_console_handler;
};

} // namespace orvik
