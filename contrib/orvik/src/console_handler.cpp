#include "orvik/console_handler.h"

#include <unistd.h>

#include <iostream>
#include <locale>

#include "orvik/log.h"

namespace orvik {

// ---------------------------------------------------------------- command_handler

command_handler::command_handler()
  : m_on_unknown([](const std::vector<std::string>&) { return false; })
  , m_on_empty([] { return true; })
  , m_on_cancelled([] { return true; })
{
}

command_handler::~command_handler() = default;

void command_handler::set_handler(const std::string& name, const command_callback& handler,
                                  const std::string& usage, const std::string& description)
{
  command_entry& entry = m_commands[name];
  entry.handler = handler;
  if (description.empty())
  {
    entry.usage = name;
    entry.description = usage;
  }
  else
  {
    entry.usage = usage;
    entry.description = description;
  }
}

std::vector<std::string> command_handler::split_words(const std::string& line)
{
  std::vector<std::string> words;
  std::string::size_type start = 0;
  for (;;)
  {
    const std::string::size_type sp = line.find(' ', start);
    if (sp == std::string::npos)
    {
      words.push_back(line.substr(start));
      return words;
    }
    words.push_back(line.substr(start, sp - start));
    start = line.find_first_not_of(' ', sp);
    if (start == std::string::npos)
    {
      words.emplace_back();
      return words;
    }
  }
}

bool command_handler::process_command_str(const std::optional<std::string>& line)
{
  if (!line)
    return m_on_cancelled();
  return process_command_words(split_words(*line));
}

bool command_handler::process_command_words(const std::vector<std::string>& words)
{
  if (words.empty() || (words.size() == 1 && words[0].empty()))
    return m_on_empty();
  const auto it = m_commands.find(words[0]);
  if (it == m_commands.end())
    return m_on_unknown(words);
  const std::vector<std::string> args(words.begin() + 1, words.end());
  return it->second.handler(args);
}

std::pair<std::string, std::string> command_handler::get_usage_and_description(const std::vector<std::string>& words) const
{
  if (words.empty())
    return {};
  const auto it = m_commands.find(words[0]);
  if (it == m_commands.end())
    return {};
  return {it->second.usage, it->second.description};
}

std::vector<std::string> command_handler::find_commands_matching(const std::vector<std::string>& keywords) const
{
  std::vector<std::string> names;
  for (const auto& kv : m_commands)
  {
    bool all = true;
    for (const std::string& k : keywords)
    {
      if (kv.second.usage.find(k) == std::string::npos && kv.second.description.find(k) == std::string::npos)
      {
        all = false;
        break;
      }
    }
    if (all)
      names.push_back(kv.first);
  }
  return names;
}

std::string command_handler::list_usages() const
{
  std::string out;
  for (const auto& kv : m_commands)
  {
    out += kv.second.usage;
    out += '\n';
  }
  return out;
}

void command_handler::set_unknown_handler(const command_callback& handler) { m_on_unknown = handler; }
void command_handler::set_empty_handler(const empty_callback& handler) { m_on_empty = handler; }
void command_handler::set_cancelled_handler(const empty_callback& handler) { m_on_cancelled = handler; }

// ---------------------------------------------------------------- async_stdin_reader

async_stdin_reader::async_stdin_reader(int fd)
  : m_own_input(fd == STDIN_FILENO ? nullptr : new input_line_buffer(fd))
  , m_input(m_own_input ? m_own_input.get() : &standard_input_lines())
  , m_run(true)
  , m_has_read_request(false)
  , m_reader_busy(false)
  , m_abandon(false)
  , m_cancelled(false)
  , m_read_status(state_init)
{
  m_reader_thread = boost::thread([this] { reader_thread_func(); });
}

async_stdin_reader::~async_stdin_reader()
{
  try
  {
    stop();
  }
  catch (...)
  {
  }
}

bool async_stdin_reader::get_line(std::string& line)
{
  m_cancelled = false;
  {
    boost::unique_lock<boost::mutex> lock(m_request_mutex);
    if (!m_run.load() || m_has_read_request)
      return false;
    m_has_read_request = true;
    m_request_cv.notify_one();
  }

  if (m_read_status.load() == state_eos)
    return false;

  int status;
  {
    boost::unique_lock<boost::mutex> lock(m_response_mutex);
    while (m_read_status.load() == state_init)
      m_response_cv.wait(lock);
    status = m_read_status.load();
    if (status == state_success)
      line = m_line;
    if (status != state_eos)
      m_read_status = state_init;
  }
  if (status == state_cancelled)
  {
    // Nobody waits for this request any more: a line read for it later would be
    // taken as a command while a command of its own reads the terminal.
    withdraw_request();
    m_cancelled = true;
  }
  return status == state_success;
}

void async_stdin_reader::withdraw_request()
{
  boost::unique_lock<boost::mutex> lock(m_request_mutex);
  if (m_has_read_request)
    m_has_read_request = false;
  else if (m_reader_busy)
    m_abandon = true;
}

void async_stdin_reader::request_stop()
{
  if (m_run.exchange(false))
  {
    boost::unique_lock<boost::mutex> lock(m_request_mutex);
    m_request_cv.notify_one();
  }
}

void async_stdin_reader::stop()
{
  request_stop();
  if (m_reader_thread.get_id() == boost::this_thread::get_id())
    throw std::runtime_error("boost thread: trying joining itself");
  if (m_reader_thread.joinable())
    m_reader_thread.join();
}

void async_stdin_reader::cancel()
{
  withdraw_request();
  boost::unique_lock<boost::mutex> lock(m_response_mutex);
  // A line taken for the request but not collected belongs to whoever reads next.
  if (m_read_status.load() == state_success)
  {
    m_input->put_back(m_line + "\n");
    m_line.clear();
  }
  if (m_read_status.load() != state_eos)
    m_read_status = state_cancelled;
  m_response_cv.notify_one();
}

bool async_stdin_reader::answer_request(bool ready)
{
  boost::unique_lock<boost::mutex> lock(m_response_mutex);
  if (!m_run.load())
    m_read_status = state_cancelled;
  // Abandoned, or answered by a cancel: the line stays in the buffer for the next reader.
  else if (ready && !m_abandon.load() && m_read_status.load() != state_cancelled)
  {
    // Taken under the same lock as the answer is given, so a cancel either comes first and
    // nothing is taken, or finds the answer and puts the line back.
    std::string line;
    switch (m_input->take(line))
    {
    case line_take::entry:
      m_line = std::move(line);
      m_read_status = state_success;
      break;
    case line_take::rest: // a command cut off by the end of input is not run
    case line_take::ended:
      m_read_status = state_eos;
      break;
    case line_take::none:
      return false;
    }
  }
  m_response_cv.notify_one();
  return true;
}

void async_stdin_reader::reader_thread_func()
{
  for (;;)
  {
    {
      boost::unique_lock<boost::mutex> lock(m_request_mutex);
      while (!m_has_read_request && m_run.load())
        m_request_cv.wait(lock);
      if (!m_has_read_request)
        return;
      m_has_read_request = false;
      m_reader_busy = true;
      m_abandon = false;
    }

    bool ready;
    do
      ready = m_input->wait_ready([this] { return !m_run.load() || m_abandon.load(); });
    while (!answer_request(ready));

    {
      boost::unique_lock<boost::mutex> lock(m_request_mutex);
      m_reader_busy = false;
      m_abandon = false;
    }
    if (m_read_status.load() == state_eos)
      return;
  }
}

// ---------------------------------------------------------------- async_console_handler

async_console_handler::async_console_handler(int fd)
  : m_stdin_reader(fd)
  , m_running(true)
  , m_cancel(false)
{
}

namespace {
std::string trim_locale_space(const std::string& s)
{
  const std::locale loc;
  std::string::size_type end = s.size();
  while (end > 0 && std::isspace(s[end - 1], loc))
    --end;
  std::string::size_type begin = 0;
  while (begin < end && std::isspace(s[begin], loc))
    ++begin;
  return s.substr(begin, end - begin);
}
} // namespace

bool async_console_handler::run(prompt_function prompt, const std::string& usage, const line_handler& handler,
                                const exit_handler& on_exit)
{
  m_prompt = std::move(prompt);
  while (m_running.load())
  {
    try
    {
      print_prompt();
      std::string command;
      const bool get_line_ret = m_stdin_reader.get_line(command);
      if (!m_running.load())
        break;
      if (m_stdin_reader.eos())
      {
        LOG_INFO_CAT("global", "EOF on stdin, exiting");
        std::cout << std::endl;
        break;
      }
      if (m_cancel.load())
      {
        LOG_DEBUG_CAT("console_handler", "Input cancelled");
        handler(std::nullopt);
        m_cancel = false;
        continue;
      }
      if (!get_line_ret)
        LOG_ERROR_CAT("console_handler", "Failed to read line.");

      command = trim_locale_space(command);
      // Only the command's name: its words can carry keys and key-exchange texts.
      LOG_DEBUG_CAT("console_handler", "Read command: " << command.substr(0, command.find_first_of(" \t")));
      if (!handler(command))
      {
        if (command == "exit" || command == "q")
          break;
        std::cout << "unknown command: " << command << std::endl;
        std::cout << usage;
      }
    }
    catch (const std::exception& ex)
    {
      LOG_ERROR_CAT("console_handler", "Exception at [console_handler], what=" << ex.what());
    }
  }
  m_stdin_reader.stop();
  if (on_exit)
    on_exit();
  return true;
}

void async_console_handler::stop()
{
  m_running = false;
  m_stdin_reader.request_stop();
}

void async_console_handler::cancel()
{
  m_cancel = true;
  m_stdin_reader.cancel();
}

void async_console_handler::print_prompt()
{
  // Before the loop has started there is no prompt to redraw, and none once it is stopping.
  if (!m_prompt || !m_running.load())
    return;
  const std::string prompt = m_prompt();
  if (prompt.empty())
    return;
  set_console_color(console_color_yellow, true);
  std::cout << prompt;
  if (prompt.back() != ' ')
    std::cout << ' ';
  reset_console_color();
  std::cout.flush();
}

// ---------------------------------------------------------------- console_handlers_binder

console_handlers_binder::console_handlers_binder(int fd)
  : m_console_handler(fd)
{
}

console_handlers_binder::~console_handlers_binder()
{
  try
  {
    m_console_handler.stop();
    if (m_console_thread && m_console_thread->joinable())
      m_console_thread->join();
  }
  catch (const std::exception&)
  {
  }
}

bool console_handlers_binder::run_handling(async_console_handler::prompt_function prompt, const std::string& usage,
                                           const async_console_handler::exit_handler& on_exit)
{
  return m_console_handler.run(std::move(prompt), usage,
                               [this](const std::optional<std::string>& line) { return process_command_str(line); },
                               on_exit);
}

} // namespace orvik
