#include "common/download.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iomanip>
#include <limits>
#include <mutex>
#include <sstream>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "orvik/log.h"
#include "orvik/net/http_client.h"
#include "orvik/net/net_parse_helpers.h"

#define DL_CAT "net.dl"

namespace tools {

struct download_thread_control
{
  const std::string path;
  const std::string uri;
  const download_result_callback result_callback;
  const download_progress_callback progress_callback;
  const free_space_query space;
  bool stop = false;
  bool stopped = false;
  bool success = false;
  std::thread thread;
  std::mutex mutex;

  download_thread_control(const std::string& path, const std::string& uri, download_result_callback result_callback,
                          download_progress_callback progress_callback, free_space_query space)
    : path(path), uri(uri), result_callback(std::move(result_callback)), progress_callback(std::move(progress_callback)),
      space(std::move(space))
  {}
  ~download_thread_control()
  {
    if (thread.joinable())
      thread.detach();
  }
};

namespace {

std::atomic<std::uint32_t> thread_id{0};

constexpr std::chrono::milliseconds transfer_timeout{30000};

bool iequals(const std::string& a, const char* b)
{
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
  {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z')
      y = static_cast<char>(y - 'A' + 'a');
    if (x != y)
      return false;
  }
  return i == a.size() && b[i] == '\0';
}

bool read_decimal(const std::string& s, std::size_t& pos, std::uint64_t& out)
{
  const std::size_t start = pos;
  std::uint64_t v = 0;
  for (; pos < s.size() && s[pos] >= '0' && s[pos] <= '9'; ++pos)
  {
    const std::uint64_t d = static_cast<std::uint64_t>(s[pos] - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      return false;
    v = v * 10 + d;
  }
  out = v;
  return pos > start;
}

// A Content-Length text as a non-negative number ("+" allowed); -1 otherwise.
std::int64_t read_content_length(const std::string& text)
{
  std::size_t pos = 0;
  if (pos < text.size() && text[pos] == '+')
    ++pos;
  std::uint64_t v = 0;
  if (!read_decimal(text, pos, v) || pos != text.size() ||
      v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return -1;
  return static_cast<std::int64_t>(v);
}

class download_client : public orvik::net_utils::http::http_simple_client
{
public:
  download_client(download_async_handle control, std::ofstream& f, std::uint64_t offset)
    : m_control(std::move(control)), m_file(f), m_content_length(-1), m_total(0), m_offset(offset), m_cut_short(false)
  {}
  ~download_client() override = default;

  // The header or a piece was refused without a stop request: whatever the status
  // says, the file does not hold the whole body.
  bool cut_short() const { return m_cut_short; }

  bool on_header(const orvik::net_utils::http::http_response_info& headers) override
  {
    for (const auto& kv : headers.m_header_info.m_other_fields)
      LOG_DEBUG_CAT(DL_CAT, "Header: " << kv.first << ": " << kv.second);

    const int code = headers.m_response_code;
    // An error page is no part of the file: leave what is on disk as it is.
    if (code != 200 && code != 206)
      return false;

    const std::int64_t length = read_content_length(headers.m_header_info.m_content_length);
    if (length >= 0)
    {
      LOG_INFO_CAT(DL_CAT, "Content-Length: " << length);
      m_content_length = length;
      try
      {
        const std::uint64_t available = m_control->space(m_control->path);
        if (static_cast<std::uint64_t>(m_content_length) > available)
        {
          std::ostringstream quoted;
          quoted << std::quoted(m_control->path, '"', '&');
          LOG_ERROR_CAT(DL_CAT, "Not enough space to download " << (static_cast<std::uint64_t>(m_content_length) + 1023) / 1024
                                                                << " kB to " << quoted.str() << " ("
                                                                << (available + 1023) / 1024 << " kB available)");
          m_cut_short = true;
          return false;
        }
      }
      catch (const std::exception& e)
      {
        LOG_WARNING_CAT(DL_CAT, "Failed to check for free space: " << e.what());
      }
    }

    // The body goes on at the end of the partial file only when it is the range
    // that starts there; a whole file (200) or a range from 0 replaces the partial
    // file; a range from elsewhere cannot be placed at all.
    std::uint64_t first = 0;
    bool range_from_elsewhere = false;
    if (code == 206)
    {
      std::uint64_t last = 0, complete = 0;
      bool parsed = false;
      for (const auto& kv : headers.m_header_info.m_other_fields)
      {
        if (iequals(kv.first, "Content-Range"))
        {
          parsed = parse_content_range(kv.second, first, last, complete);
          break;
        }
      }
      range_from_elsewhere = !parsed || first != 0;
      if (parsed && first == m_offset)
        return true;
    }
    else if (m_offset == 0)
    {
      return true;
    }

    if (m_offset > 0 || range_from_elsewhere)
    {
      LOG_WARNING_CAT(DL_CAT, "We did not get the requested range, downloading from start");
      m_file.close();
      m_file.open(m_control->path, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    }
    if (range_from_elsewhere)
    {
      m_cut_short = true;
      return false;
    }
    return true;
  }

  bool handle_target_data(std::string& piece) override
  {
    try
    {
      std::lock_guard<std::mutex> lock(m_control->mutex);
      // A body that ends only at the close keeps coming after a refusal: drop it.
      if (m_control->stop || m_cut_short)
        return false;
      m_file << piece;
      m_total += piece.size();
      if (m_control->progress_callback &&
          !m_control->progress_callback(m_control->path, m_control->uri, m_total, m_content_length))
      {
        m_cut_short = true;
        return false;
      }
      if (!m_file.good())
      {
        m_cut_short = true;
        return false;
      }
      return true;
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(DL_CAT, "Error writing data: " << e.what());
      m_cut_short = true;
      return false;
    }
  }

private:
  download_async_handle m_control;
  std::ofstream& m_file;
  std::int64_t m_content_length;
  std::uint64_t m_total;
  std::uint64_t m_offset;
  bool m_cut_short;
};

void download_thread(download_async_handle control)
{
  mlog_set_thread_name("DL" + std::to_string(thread_id++));

  struct stopped_setter
  {
    download_thread_control& c;
    ~stopped_setter()
    {
      std::lock_guard<std::mutex> lock(c.mutex);
      c.stopped = true;
    }
  } stopped{*control};

  std::unique_lock<std::mutex> lock(control->mutex, std::defer_lock);
  const auto report = [&] {
    if (!lock.owns_lock())
      lock.lock();
    control->result_callback(control->path, control->uri, control->success);
  };

  try
  {
    lock.lock();
    std::uint64_t existing_size = 0;
    {
      boost::system::error_code ec;
      existing_size = boost::filesystem::file_size(control->path, ec);
      if (ec)
        existing_size = 0;
    }
    std::ofstream f;
    if (existing_size > 0)
    {
      LOG_INFO_CAT(DL_CAT, "Resuming downloading " << control->uri << " to " << control->path << " from " << existing_size);
      f.open(control->path, std::ios_base::out | std::ios_base::binary | std::ios_base::app);
    }
    else
    {
      LOG_INFO_CAT(DL_CAT, "Downloading " << control->uri << " to " << control->path);
      f.open(control->path, std::ios_base::out | std::ios_base::binary | std::ios_base::trunc);
    }
    if (!f.good())
    {
      LOG_ERROR_CAT(DL_CAT, "Failed to open file " << control->path);
      report();
      return;
    }

    download_client client(control, f, existing_size);
    orvik::net_utils::http::url_content u_c;
    if (!orvik::net_utils::parse_url(control->uri, u_c))
    {
      LOG_ERROR_CAT(DL_CAT, "Failed to parse URL " << control->uri);
      report();
      return;
    }
    if (u_c.host.empty())
    {
      LOG_ERROR_CAT(DL_CAT, "Failed to determine address from URL " << control->uri);
      report();
      return;
    }

    const bool ssl = u_c.schema == "https";
    const std::uint64_t port = u_c.port ? u_c.port : (ssl ? 443 : 80);
    lock.unlock();

    LOG_DEBUG_CAT(DL_CAT, "Connecting to " << u_c.host << ":" << port);
    client.set_server(u_c.host, std::to_string(port), boost::none,
                      ssl ? orvik::net_utils::ssl_support_t::enabled : orvik::net_utils::ssl_support_t::disabled);
    if (!client.connect(transfer_timeout))
    {
      lock.lock();
      LOG_ERROR_CAT(DL_CAT, "Failed to connect to " << control->uri);
      report();
      return;
    }

    LOG_DEBUG_CAT(DL_CAT, "GETting " << u_c.uri);
    orvik::net_utils::http::fields_list fields;
    if (existing_size > 0)
    {
      const std::string range = "bytes=" + std::to_string(existing_size) + "-";
      LOG_DEBUG_CAT(DL_CAT, "Asking for range: " << range);
      fields.push_back(std::make_pair("Range", range));
    }
    const orvik::net_utils::http::http_response_info* info = nullptr;
    if (!client.invoke_get(u_c.uri, transfer_timeout, std::string(), &info, fields))
    {
      lock.lock();
      LOG_ERROR_CAT(DL_CAT, "Failed to connect to " << control->uri);
      client.disconnect();
      report();
      return;
    }

    lock.lock();
    if (control->stop)
    {
      LOG_DEBUG_CAT(DL_CAT, "Download cancelled");
      client.disconnect();
      report();
      return;
    }
    lock.unlock();

    if (!info)
    {
      lock.lock();
      LOG_ERROR_CAT(DL_CAT, "Failed invoking GET command to " << control->uri << ", no status info returned");
      client.disconnect();
      report();
      return;
    }

    LOG_DEBUG_CAT(DL_CAT, "response code: " << info->m_response_code);
    LOG_DEBUG_CAT(DL_CAT, "response length: " << info->m_header_info.m_content_length);
    LOG_DEBUG_CAT(DL_CAT, "response comment: " << info->m_response_comment);
    LOG_DEBUG_CAT(DL_CAT, "response body: " << info->m_body);
    for (const auto& field : info->m_additional_fields)
      LOG_DEBUG_CAT(DL_CAT, "additional field: " << field.first << ": " << field.second);

    if (info->m_response_code != 200 && info->m_response_code != 206)
    {
      lock.lock();
      LOG_ERROR_CAT(DL_CAT, "Status code " << info->m_response_code);
      client.disconnect();
      report();
      return;
    }
    client.disconnect();
    f.close();
    if (client.cut_short())
    {
      lock.lock();
      LOG_ERROR_CAT(DL_CAT, "Download of " << control->uri << " ended before the whole body was written");
      report();
      return;
    }
    LOG_DEBUG_CAT(DL_CAT, "Download complete");
    lock.lock();
    control->success = true;
    report();
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(DL_CAT, "Exception in download thread: " << e.what());
    report();
  }
}

bool null_handle(const download_async_handle& h)
{
  if (h)
    return false;
  LOG_ERROR_CAT(DL_CAT, "NULL async download handle");
  return true;
}

bool finish(const download_async_handle& control, bool stop)
{
  if (null_handle(control))
    return false;
  std::unique_lock<std::mutex> lock(control->mutex);
  if (control->stopped)
  {
    if (control->thread.joinable())
      control->thread.detach();
    control->thread = std::thread();
    return true;
  }
  if (stop)
    control->stop = true;
  lock.unlock();
  if (control->thread.joinable())
    control->thread.join();
  control->thread = std::thread();
  return true;
}

} // namespace

std::uint64_t available_space(const std::string& path) { return boost::filesystem::space(path).available; }

bool parse_content_range(const std::string& value, std::uint64_t& first, std::uint64_t& last, std::uint64_t& length)
{
  if (value.size() < 6 || !iequals(value.substr(0, 5), "bytes") || value[5] != ' ')
    return false;
  std::size_t pos = 6;
  std::uint64_t a = 0, b = 0, total = std::numeric_limits<std::uint64_t>::max();
  if (!read_decimal(value, pos, a) || pos >= value.size() || value[pos] != '-')
    return false;
  ++pos;
  if (!read_decimal(value, pos, b) || pos >= value.size() || value[pos] != '/')
    return false;
  ++pos;
  if (pos < value.size() && value[pos] == '*')
    ++pos;
  else if (!read_decimal(value, pos, total) || total == std::numeric_limits<std::uint64_t>::max())
    return false;
  if (pos != value.size() || b < a || (total != std::numeric_limits<std::uint64_t>::max() && b >= total))
    return false;
  first = a;
  last = b;
  length = total;
  return true;
}

download_async_handle download_async(const std::string& path, const std::string& url, download_result_callback result,
                                     download_progress_callback progress, free_space_query space)
{
  auto control = std::make_shared<download_thread_control>(path, url, std::move(result), std::move(progress),
                                                           space ? std::move(space) : free_space_query(available_space));
  std::lock_guard<std::mutex> lock(control->mutex); // the thread waits until its object is stored
  control->thread = std::thread(download_thread, control);
  return control;
}

bool download(const std::string& path, const std::string& url, download_progress_callback progress)
{
  bool success = false;
  download_async_handle h =
    download_async(path, url, [&success](const std::string&, const std::string&, bool result) { success = result; },
                   std::move(progress));
  download_wait(h);
  return success;
}

bool download_finished(const download_async_handle& control)
{
  if (null_handle(control))
    return false;
  std::lock_guard<std::mutex> lock(control->mutex);
  return control->stopped;
}

bool download_error(const download_async_handle& control)
{
  if (null_handle(control))
    return false;
  std::lock_guard<std::mutex> lock(control->mutex);
  return !control->success;
}

bool download_cancel(const download_async_handle& control) { return finish(control, true); }

bool download_wait(const download_async_handle& control) { return finish(control, false); }

} // namespace tools
