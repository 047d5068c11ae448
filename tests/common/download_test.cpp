// Downloads against real servers on loopback: Apache serving byte ranges over HTTP
// and over TLS (mod_ssl, a test CA named by SSL_CERT_FILE), and a scripted server
// for replies Apache never gives. Files are compared with sha256sum.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/download.h"
#include "log_capture.h"
#include "orvik/log.h"
#include "apache_test_server.h"
#include "support.h"

namespace {

using strings = std::vector<std::string>;

// Bytes that differ from position to position, so that a piece at the wrong offset shows.
std::string payload(std::size_t n, unsigned seed = 1)
{
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u * seed;
  for (auto& c : s)
  {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string sha256_of(const std::string& path)
{
  const std::string out = net_test::capture("sha256sum '" + path + "'");
  return out.substr(0, out.find(' '));
}

std::string joined(const log_capture& cap)
{
  std::string out;
  for (const auto& l : cap.lines())
    out += l + "\n";
  return out;
}

// Every result callback of one download, and its progress calls.
struct recorder
{
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> results;
  std::atomic<int> progress_calls{0};
  std::atomic<std::int64_t> last_length{-2};

  tools::download_result_callback result()
  {
    return [this](const std::string&, const std::string&, bool ok) {
      std::lock_guard<std::mutex> lock(m);
      results.push_back(ok);
      cv.notify_all();
    };
  }
  tools::download_progress_callback progress(int stop_after = -1)
  {
    return [this, stop_after](const std::string&, const std::string&, std::uint64_t, std::int64_t length) {
      last_length = length;
      return ++progress_calls != stop_after;
    };
  }
};

struct outcome
{
  std::vector<bool> results;
  int progress_calls;
};

outcome run(const std::string& path, const std::string& url, int stop_after = -1,
            tools::free_space_query space = tools::available_space)
{
  recorder r;
  auto h = tools::download_async(path, url, r.result(), r.progress(stop_after), space);
  EXPECT_TRUE(tools::download_wait(h));
  EXPECT_TRUE(tools::download_finished(h));
  std::lock_guard<std::mutex> lock(r.m);
  EXPECT_EQ(1u, r.results.size()) << "one result per download";
  if (!r.results.empty())
  {
    EXPECT_EQ(!r.results[0], tools::download_error(h));
  }
  return {r.results, r.progress_calls};
}

const std::vector<bool> SUCCESS = {true};
const std::vector<bool> FAILURE = {false};

net_test::apache& server()
{
  static net_test::apache instance;
  return instance;
}

// The access log line of the one request for name. Apache writes it once the reply has
// gone out, so the client may finish first: wait for it.
std::string request_for(const std::string& name)
{
  const std::string start = "GET /" + name + " ";
  for (int i = 0; i < 12000; ++i)
  {
    for (const std::string& l : server().requests())
      if (l.compare(0, start.size(), start) == 0)
        return l;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "no request for " + name + " logged";
}

struct work_dir
{
  net_test::temp_dir dir;
  std::string file(const std::string& name) const { return dir.file(name); }
};

struct cert_file_env
{
  explicit cert_file_env(const std::string& path) { ::setenv("SSL_CERT_FILE", path.c_str(), 1); }
  ~cert_file_env() { ::unsetenv("SSL_CERT_FILE"); }
};

// Records with the thread name in front: "thread|category|LEVEL|message".
class thread_log_capture
{
public:
  explicit thread_log_capture(const char* categories)
  {
    m_file = m_dir.file("capture.log");
    ::setenv("PELLAR_LOGS", "", 1);
    ::setenv("PELLAR_LOG_FORMAT", "%thread|%logger|%level|%msg", 1);
    mlog_configure(m_file, false);
    mlog_set_log(categories);
  }
  ~thread_log_capture()
  {
    mlog_configure("", false);
    ::unsetenv("PELLAR_LOG_FORMAT");
  }
  strings lines() const
  {
    strings out;
    std::istringstream in(read_file(m_file));
    for (std::string l; std::getline(in, l);)
      out.push_back(l);
    return out;
  }

private:
  net_test::temp_dir m_dir;
  std::string m_file;
};

// One scripted reply: the request is recorded, then the reply text is sent and the
// connection closed.
struct scripted
{
  std::mutex m;
  std::string request;
  std::unique_ptr<net_test::scripted_server> srv;

  explicit scripted(std::string reply)
  {
    srv = std::make_unique<net_test::scripted_server>([this, reply](int fd, int) {
      const std::string req = net_test::read_request(fd);
      {
        std::lock_guard<std::mutex> lock(m);
        request = req;
      }
      net_test::send_all(fd, reply);
    });
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(srv->port()) + "/file.bin"; }
  std::string range_field()
  {
    std::lock_guard<std::mutex> lock(m);
    const auto at = request.find("\r\nRange: ");
    if (at == std::string::npos)
      return "";
    return request.substr(at + 9, request.find("\r\n", at + 2) - at - 9);
  }
};

} // namespace

// First in this file: the first download thread of the process is DL0.
TEST(download, threads_are_named_in_log_lines)
{
  const std::string data = payload(3000);
  server().publish("named.bin", data);
  work_dir w;
  thread_log_capture cap("net.dl:INFO");
  EXPECT_EQ(SUCCESS, run(w.file("one"), server().url("named.bin")).results);
  EXPECT_EQ(SUCCESS, run(w.file("two"), server().url("named.bin")).results);
  strings names;
  for (const auto& l : cap.lines())
    if (l.find("|net.dl|INFO|Downloading ") != std::string::npos)
      names.push_back(l.substr(0, l.find('|')));
  EXPECT_EQ((strings{"DL0", "DL1"}), names);
}

TEST(download, whole_file)
{
  const std::string data = payload(70000, 2);
  server().publish("whole.bin", data);
  work_dir w;
  log_capture cap("net.dl:INFO");
  const outcome o = run(w.file("whole.bin"), server().url("whole.bin"));
  EXPECT_EQ(SUCCESS, o.results);
  EXPECT_GE(o.progress_calls, 1);
  EXPECT_EQ(sha256_of(server().dir.file("www/whole.bin")), sha256_of(w.file("whole.bin")));
  EXPECT_EQ(1u, cap.count("net.dl|INFO|Downloading " + server().url("whole.bin") + " to " + w.file("whole.bin")));
  EXPECT_EQ(1u, cap.count("net.dl|INFO|Content-Length: 70000"));
  const std::string logged = request_for("whole.bin");
  EXPECT_EQ("-", logged.substr(logged.rfind('|') + 1)) << "no Range field";
}

TEST(download, partial_file_is_continued)
{
  const std::string data = payload(2000, 3);
  server().publish("resume.bin", data);
  work_dir w;
  write_file(w.file("resume.bin"), data.substr(0, 1000));
  log_capture cap("net.dl:INFO");
  EXPECT_EQ(SUCCESS, run(w.file("resume.bin"), server().url("resume.bin")).results);
  EXPECT_EQ(sha256_of(server().dir.file("www/resume.bin")), sha256_of(w.file("resume.bin")));
  EXPECT_EQ("GET /resume.bin HTTP/1.1|206|bytes=1000-", request_for("resume.bin"));
  EXPECT_EQ(1u, cap.count("Resuming downloading " + server().url("resume.bin") + " to " + w.file("resume.bin") +
                          " from 1000"));
  EXPECT_EQ(1u, cap.count("Content-Length: 1000"));
}

TEST(download, empty_file_is_no_partial_file)
{
  const std::string data = payload(1500, 4);
  server().publish("empty.bin", data);
  work_dir w;
  write_file(w.file("empty.bin"), "");
  EXPECT_EQ(SUCCESS, run(w.file("empty.bin"), server().url("empty.bin")).results);
  EXPECT_EQ(data, read_file(w.file("empty.bin")));
  EXPECT_EQ("GET /empty.bin HTTP/1.1|200|-", request_for("empty.bin"));
}

TEST(download, missing_file_keeps_the_partial_file)
{
  work_dir w;
  const std::string partial = payload(700, 5);
  write_file(w.file("gone.bin"), partial);
  log_capture cap("net.dl:ERROR");
  EXPECT_EQ(FAILURE, run(w.file("gone.bin"), server().url("gone.bin")).results);
  EXPECT_EQ(1u, cap.count("net.dl|ERROR|Status code 404")) << joined(cap);
  EXPECT_EQ(partial, read_file(w.file("gone.bin"))) << "no error page in the file";
}

TEST(download, tls_with_the_test_ca)
{
  const std::string data = payload(40000, 6);
  server().publish("secure.bin", data);
  work_dir w;
  {
    cert_file_env ca(server().dir.file("ca.pem"));
    write_file(w.file("secure.bin"), data.substr(0, 12345));
    EXPECT_EQ(SUCCESS, run(w.file("secure.bin"), server().tls_url("secure.bin")).results);
    EXPECT_EQ(sha256_of(server().dir.file("www/secure.bin")), sha256_of(w.file("secure.bin")));
    EXPECT_EQ("GET /secure.bin HTTP/1.1|206|bytes=12345-", request_for("secure.bin"));
  }
  {
    cert_file_env ca(server().dir.file("other-ca.pem"));
    log_capture cap("net.dl:ERROR");
    EXPECT_EQ(FAILURE, run(w.file("refused.bin"), server().tls_url("secure.bin")).results);
    EXPECT_EQ(1u, cap.count("Failed to connect to " + server().tls_url("secure.bin")));
    EXPECT_EQ("", read_file(w.file("refused.bin")));
  }
}

TEST(download, progress_refusal_is_a_failure)
{
  const std::string data = payload(300000, 7);
  server().publish("big.bin", data);
  work_dir w;
  log_capture cap("net.dl:ERROR");
  const outcome o = run(w.file("big.bin"), server().url("big.bin"), 1);
  EXPECT_EQ(FAILURE, o.results);
  EXPECT_EQ(1, o.progress_calls);
  const std::string kept = read_file(w.file("big.bin"));
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), data.size());
  EXPECT_EQ(data.substr(0, kept.size()), kept) << "the partial file stays for the next attempt";
  // The next attempt continues it.
  EXPECT_EQ(SUCCESS, run(w.file("big.bin"), server().url("big.bin")).results);
  EXPECT_EQ(sha256_of(server().dir.file("www/big.bin")), sha256_of(w.file("big.bin")));
}

TEST(download, not_enough_space)
{
  const std::string data = payload(5000, 8);
  server().publish("space.bin", data);
  work_dir w;
  const std::string path = w.file("a&b\"c.bin");
  {
    log_capture cap("net.dl:ERROR");
    const outcome o = run(path, server().url("space.bin"), -1, [](const std::string&) { return std::uint64_t(1025); });
    EXPECT_EQ(FAILURE, o.results);
    EXPECT_EQ(0, o.progress_calls);
    const std::string quoted = "\"" + w.dir.path + "/a&&b&\"c.bin\"";
    EXPECT_EQ(1u, cap.count("net.dl|ERROR|Not enough space to download 5 kB to " + quoted + " (2 kB available)"))
      << joined(cap);
  }
  {
    log_capture cap("net.dl:WARNING");
    const outcome o = run(path, server().url("space.bin"), -1,
                          [](const std::string&) -> std::uint64_t { throw std::runtime_error("statvfs refused"); });
    EXPECT_EQ(SUCCESS, o.results);
    EXPECT_EQ(1u, cap.count("net.dl|WARNING|Failed to check for free space: statvfs refused"));
    EXPECT_EQ(data, read_file(path));
  }
}

TEST(download, range_for_another_offset_starts_anew)
{
  const std::string data = payload(2000, 9);
  work_dir w;
  write_file(w.file("f"), data.substr(0, 1000));
  scripted s("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-1999/2000\r\nContent-Length: 1500\r\n\r\n" +
             data.substr(500));
  log_capture cap("net.dl:WARNING");
  EXPECT_EQ(FAILURE, run(w.file("f"), s.url()).results);
  EXPECT_EQ("bytes=1000-", s.range_field());
  EXPECT_EQ(1u, cap.count("We did not get the requested range, downloading from start"));
  EXPECT_EQ("", read_file(w.file("f"))) << "neither appended at the wrong offset nor written from the start";
}

TEST(download, replies_to_a_range_request)
{
  const std::string data = payload(2000, 10);
  struct row
  {
    const char* what;
    std::string reply;
    std::vector<bool> results;
    std::string file;
    bool warned;
  };
  const std::vector<row> rows = {
    {"lower-case content-range",
     "HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 1000-1999/2000\r\nContent-Length: 1000\r\n\r\n" + data.substr(1000),
     SUCCESS, data, false},
    {"unknown complete length",
     "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1999/*\r\nContent-Length: 1000\r\n\r\n" + data.substr(1000),
     SUCCESS, data, false},
    {"200 ignoring the range", "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\n\r\n" + data, SUCCESS, data, true},
    {"206 from the start", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-1999/2000\r\nContent-Length: 2000\r\n\r\n" + data,
     SUCCESS, data, true},
    {"206 without a range field", "HTTP/1.1 206 Partial Content\r\nContent-Length: 1000\r\n\r\n" + data.substr(1000),
     FAILURE, "", true},
    {"200 until the close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + data, SUCCESS, data, true},
    {"short body", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1999/2000\r\nContent-Length: 1000\r\n\r\n" +
                     data.substr(1000, 400),
     FAILURE, data.substr(0, 1400), false},
    {"404 with a body", "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", FAILURE, data.substr(0, 1000),
     false},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    work_dir w;
    write_file(w.file("f"), data.substr(0, 1000));
    scripted s(r.reply);
    log_capture cap("net.dl:WARNING");
    EXPECT_EQ(r.results, run(w.file("f"), s.url()).results);
    EXPECT_EQ("bytes=1000-", s.range_field());
    EXPECT_TRUE(read_file(w.file("f")) == r.file) << read_file(w.file("f")).size();
    EXPECT_EQ(r.warned ? 1u : 0u, cap.count("We did not get the requested range, downloading from start"));
  }
}

TEST(download, cancel_during_a_slow_body)
{
  std::atomic<bool> done{false};
  net_test::scripted_server slow([&done](int fd, int) {
    net_test::read_request(fd);
    net_test::send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
    // Never the whole body: the download is still running whenever the test gets to cancel it,
    // however late that is; the connection stays open until then (or ten minutes pass).
    for (int i = 0; i < 30000 && !done; ++i)
    {
      if (i < 999)
        net_test::send_all(fd, std::string(1000, 'x'));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  work_dir w;
  recorder r;
  log_capture cap("net.dl:DEBUG");
  auto h = tools::download_async(w.file("slow"), "http://127.0.0.1:" + std::to_string(slow.port()) + "/slow", r.result(),
                                 r.progress());
  while (r.progress_calls < 3)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(tools::download_finished(h));
  EXPECT_TRUE(tools::download_error(h)) << "no success while running";
  EXPECT_EQ(1000000, r.last_length.load());
  EXPECT_TRUE(tools::download_cancel(h));
  EXPECT_TRUE(tools::download_finished(h));
  EXPECT_TRUE(tools::download_cancel(h)) << "a second cancel returns at once";
  EXPECT_TRUE(tools::download_wait(h));
  done = true;
  {
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(FAILURE, r.results);
  }
  EXPECT_EQ(1u, cap.count("net.dl|DEBUG|Download cancelled")) << joined(cap);
  EXPECT_TRUE(tools::download_error(h));
}

TEST(download, urls_that_cannot_be_used)
{
  struct row
  {
    std::string url;
    std::string line;
  };
  const std::vector<row> rows = {
    {"http://127.0.0.1:99999/x", "net.dl|ERROR|Failed to parse URL http://127.0.0.1:99999/x"},
    {"http://user@127.0.0.1/x", "net.dl|ERROR|Failed to parse URL http://user@127.0.0.1/x"},
    {"/only/a/path", "net.dl|ERROR|Failed to determine address from URL /only/a/path"},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.url);
    work_dir w;
    log_capture cap("net.dl:DEBUG");
    EXPECT_EQ(FAILURE, run(w.file("f"), r.url).results);
    EXPECT_EQ(1u, cap.count(r.line)) << joined(cap);
    EXPECT_EQ(0u, cap.count("Connecting to"));
  }
}

TEST(download, default_ports)
{
  // The line naming the port comes before the connection is tried, whatever then
  // listens there (normally nothing, and the download fails).
  for (const auto& [url, line] : std::vector<std::pair<std::string, std::string>>{
         {"https://127.0.0.2/f", "Connecting to 127.0.0.2:443"}, {"http://127.0.0.2/f", "Connecting to 127.0.0.2:80"}})
  {
    SCOPED_TRACE(url);
    work_dir w;
    log_capture cap("net.dl:DEBUG");
    run(w.file("f"), url);
    EXPECT_EQ(1u, cap.count("net.dl|DEBUG|" + line)) << joined(cap);
  }
}

TEST(download, file_that_cannot_be_opened)
{
  log_capture cap("net.dl:ERROR");
  EXPECT_EQ(FAILURE, run("/nonexistent/tavrel/f", server().url("whole.bin")).results);
  EXPECT_EQ(1u, cap.count("net.dl|ERROR|Failed to open file /nonexistent/tavrel/f"));
}

TEST(download, synchronous_form)
{
  const std::string data = payload(10000, 11);
  server().publish("sync.bin", data);
  work_dir w;
  EXPECT_TRUE(tools::download(w.file("sync.bin"), server().url("sync.bin")));
  EXPECT_EQ(data, read_file(w.file("sync.bin")));
  EXPECT_FALSE(tools::download(w.file("nothing.bin"), server().url("nothing.bin")));
}

TEST(download, empty_handle)
{
  log_capture cap("net.dl:ERROR");
  const tools::download_async_handle none;
  EXPECT_FALSE(tools::download_finished(none));
  EXPECT_FALSE(tools::download_error(none));
  EXPECT_FALSE(tools::download_cancel(none));
  EXPECT_FALSE(tools::download_wait(none));
  EXPECT_EQ(strings(4, "net.dl|ERROR|NULL async download handle"), cap.lines());
}

TEST(content_range, values)
{
  struct row
  {
    const char* text;
    bool ok;
    std::uint64_t first, last, length;
  };
  const std::uint64_t unknown = UINT64_MAX;
  const std::vector<row> rows = {
    {"bytes 1000-1999/2000", true, 1000, 1999, 2000},
    {"BYTES 0-0/1", true, 0, 0, 1},
    {"bytes 5-9/*", true, 5, 9, unknown},
    {"bytes */2000", false, 0, 0, 0},
    {"bytes 9-5/20", false, 0, 0, 0},
    {"bytes 0-20/20", false, 0, 0, 0},
    {"bytes=1000-", false, 0, 0, 0},
    {"bytes 1000-1999", false, 0, 0, 0},
    {"bytes 1000-1999/2000 ", false, 0, 0, 0},
    {"bytes  1-2/3", false, 0, 0, 0},
    {"items 1-2/3", false, 0, 0, 0},
    {"bytes 18446744073709551616-1/2", false, 0, 0, 0},
    {"", false, 0, 0, 0},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.text);
    std::uint64_t first = 7, last = 7, length = 7;
    ASSERT_EQ(r.ok, tools::parse_content_range(r.text, first, last, length));
    if (r.ok)
    {
      EXPECT_EQ(r.first, first);
      EXPECT_EQ(r.last, last);
      EXPECT_EQ(r.length, length);
    }
  }
}
