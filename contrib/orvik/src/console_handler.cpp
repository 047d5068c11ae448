#include "orvik/console_handler.h"

#include <sys/select.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <locale>
#if defined(__GLIBCXX__)
#include <ext/stdio_sync_filebuf.h>
#endif

#include "orvik/log.h"

namespace orvik {

cin_read_ahead cin_buffered_input()
{
#if defined(__GLIBC__) && defined(__GLIBCXX__)
  auto* synced = dynamic_cast<__gnu_cxx::stdio_sync_filebuf<char>*>(std::cin.rdbuf());
  if (!synced || synced->file() != stdin)
    return cin_read_ahead::unknown;
  // Never wait for the lock: its holder may sit in a read that only new input ends.
  if (::ftrylockfile(stdin) != 0)
    return cin_read_ahead::unknown;
  const char* const begin = stdin->_IO_read_ptr;
  const char* const end = stdin->_IO_read_end;
  cin_read_ahead held = cin_read_ahead::none;
  if (begin < end &&
      (std::memchr(begin, '\n', std::size_t(end - begin)) != nullptr || (stdin->_flags & _IO_EOF_SEEN) != 0))
    held = cin_read_ahead::line;
  ::funlockfile(stdin);
  return held;
#else
  return cin_read_ahead::unknown;
#endif
}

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
  : m_fd(fd)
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

void async_stdin_reader::stop()
{
  if (m_run.exchange(false))
  {
    {
      boost::unique_lock<boost::mutex> lock(m_request_mutex);
      m_request_cv.notify_one();
    }
    if (m_reader_thread.get_id() == boost::this_thread::get_id())
      throw std::runtime_error("boost thread: trying joining itself");
    if (m_reader_thread.joinable())
      m_reader_thread.join();
  }
}

void async_stdin_reader::cancel()
{
  withdraw_request();
  boost::unique_lock<boost::mutex> lock(m_response_mutex);
  if (m_read_status.load() != state_eos)
    m_read_status = state_cancelled;
  m_response_cv.notify_one();
}

// Returns true when a line can be read; false on stop, abandon or error.
bool async_stdin_reader::wait_stdin_data()
{
  while (m_run.load())
  {
    if (m_abandon.load())
      return false;
    // Lines written together with the last one (or with a question's answer) were read
    // ahead into stdin's buffer: the descriptor will not show them again.
    if (cin_buffered_input() == cin_read_ahead::line)
      return true;
    fd_set read_set;
    FD_ZERO(&read_set);
    FD_SET(m_fd, &read_set);
    struct timeval tv;
    tv.tv_sec = 0;
    tv.tv_usec = 100 * 1000;
    const int r = ::select(m_fd + 1, &read_set, nullptr, nullptr, &tv);
    if (r < 0)
    {
      if (errno == EINTR)
        continue;
      return false;
    }
    if (r > 0)
      return true;
  }
  return false;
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

    std::string line;
    bool read_ok = false;
    if (wait_stdin_data() && m_run.load() && !m_abandon.load())
    {
      std::getline(std::cin, line);
      read_ok = !std::cin.bad() && !std::cin.fail() && !std::cin.eof();
    }

    if (std::cin.eof())
    {
      {
        boost::unique_lock<boost::mutex> lock(m_request_mutex);
        m_reader_busy = false;
      }
      boost::unique_lock<boost::mutex> lock(m_response_mutex);
      m_read_status = state_eos;
      m_response_cv.notify_one();
      return;
    }

    bool abandoned;
    {
      boost::unique_lock<boost::mutex> lock(m_request_mutex);
      m_reader_busy = false;
      abandoned = m_abandon.exchange(false);
    }
    if (abandoned)
      continue;

    boost::unique_lock<boost::mutex> lock(m_response_mutex);
    if (!m_run.load())
      m_read_status = state_cancelled;
    else if (m_read_status.load() != state_cancelled) // a cancel that came last wins
    {
      m_line = std::move(line);
      m_read_status = read_ok ? state_success : state_error;
    }
    m_response_cv.notify_one();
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
  if (on_exit)
    on_exit();
  return true;
}

void async_console_handler::stop()
{
  m_running = false;
  m_stdin_reader.stop();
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
