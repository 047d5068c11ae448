// The stand-in's HTTP request reader: framing, pipelining and refusals.
#include <gtest/gtest.h>

#include "daemon_standin/http_request_reader.h"

using daemon_standin::http_request;
using daemon_standin::http_request_reader;
using status = http_request_reader::status;

namespace {

// Feeds the text in pieces of the given size and collects what comes out.
status read_all(const std::string& text, std::size_t piece, std::vector<http_request>& out)
{
  http_request_reader r;
  status last = status::need_more;
  for (std::size_t off = 0; off < text.size(); off += piece)
  {
    r.feed(text.data() + off, std::min(piece, text.size() - off));
    for (;;)
    {
      http_request req;
      last = r.next(req);
      if (last != status::complete)
        break;
      out.push_back(std::move(req));
    }
    if (last == status::bad_request || last == status::too_large)
      return last;
  }
  return last;
}

} // namespace

TEST(daemon_standin_reader, frames_in_any_pieces)
{
  static const char raw[] = "POST /json_rpc HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello"
                          "\r\nGET /get_info?x=1 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"
                          "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n1\r\n\0\r\n0\r\nT: v\r\n\r\n";
  const std::string text(raw, sizeof(raw) - 1);
  for (std::size_t piece : {1, 2, 7, 64, 4096})
  {
    std::vector<http_request> got;
    EXPECT_EQ(status::need_more, read_all(text, piece, got)) << piece;
    ASSERT_EQ(3u, got.size()) << piece;
    EXPECT_EQ("POST", got[0].method);
    EXPECT_EQ("/json_rpc", got[0].target);
    EXPECT_EQ("hello", got[0].body);
    EXPECT_TRUE(got[0].keep_alive());
    ASSERT_NE(nullptr, got[0].header("content-LENGTH"));
    EXPECT_EQ("5", *got[0].header("Content-Length"));
    EXPECT_EQ("/get_info?x=1", got[1].target);
    EXPECT_EQ(0, got[1].version_minor);
    EXPECT_TRUE(got[1].keep_alive());
    EXPECT_EQ(std::string("abc\0", 4), got[2].body);
  }
}

TEST(daemon_standin_reader, keep_alive_rules)
{
  struct row { const char* text; bool keep; };
  const row rows[] = {
    {"GET / HTTP/1.1\r\n\r\n", true},
    {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
    {"GET / HTTP/1.0\r\n\r\n", false},
    {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
  };
  for (const row& r : rows)
  {
    std::vector<http_request> got;
    read_all(r.text, 4096, got);
    ASSERT_EQ(1u, got.size()) << r.text;
    EXPECT_EQ(r.keep, got[0].keep_alive()) << r.text;
  }
}

TEST(daemon_standin_reader, refusals)
{
  struct row { std::string text; status expected; };
  const row rows[] = {
    {"GET /\r\n\r\n", status::bad_request},
    {"GET / HTTP/2.0\r\n\r\n", status::bad_request},
    {"GET  / HTTP/1.1\r\n\r\n", status::bad_request},
    {"G(T / HTTP/1.1\r\n\r\n", status::bad_request},
    {"GET /a\x01 HTTP/1.1\r\n\r\n", status::bad_request},
    {"GET / HTTP/1.1\r\nNoColon\r\n\r\n", status::bad_request},
    {"GET / HTTP/1.1\r\nName : v\r\n\r\n", status::bad_request},
    {"GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n", status::bad_request},
    {"GET / HTTP/1.1\r\nA: b\x7f\r\n\r\n", status::bad_request},
    // Ambiguous body length: a request smuggled behind another must not pass.
    {"POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", status::bad_request},
    {"POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", status::bad_request},
    {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n", status::bad_request},
    {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", status::bad_request},
    {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", status::bad_request},
    {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", status::too_large},
    {"POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", status::too_large},
    {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", status::bad_request},
    {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", status::bad_request},
    {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n11111111111111111\r\n", status::bad_request},
    {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", status::too_large},
    {"GET / HTTP/1.1\r\nX: " + std::string(70000, 'a'), status::too_large},
    // A TLS client hello is refused before any blank line arrives; so is a request line
    // whose method holds a byte no token may, or that ends before its first space.
    {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11), status::bad_request},
    {"GE\x01", status::bad_request},
    {"GET\r\n", status::bad_request},
    // What can still become a request waits.
    {"GE", status::need_more},
    {"\r", status::need_more},
    {"\r\nGET / HT", status::need_more},
  };
  for (const row& r : rows)
  {
    std::vector<http_request> got;
    EXPECT_EQ(r.expected, read_all(r.text, 4096, got)) << r.text.substr(0, 80);
    EXPECT_TRUE(got.empty());
  }
}

TEST(daemon_standin_reader, duplicate_equal_lengths_and_exact_limit)
{
  std::vector<http_request> got;
  EXPECT_EQ(status::need_more,
            read_all("POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\nok", 3, got));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("ok", got[0].body);

  // A body of exactly the limit is waited for, not refused.
  http_request_reader r;
  const std::string head = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(http_request_reader::max_body_size) + "\r\n\r\n";
  r.feed(head.data(), head.size());
  http_request req;
  EXPECT_EQ(status::need_more, r.next(req));
}

TEST(daemon_standin_reader, tiny_chunks_cost_work_linear_in_the_input)
{
  // Chunk size, read size: a megabyte in chunks of one or three bytes, read as a socket
  // hands them over, in odd small pieces that cut every chunk line.
  struct row { std::size_t chunk; std::size_t piece; };
  const row rows[] = {{1, 7}, {3, 1}, {3, 16384}};
  std::string body(1024 * 1024, '\0');
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = char((i * 7 + i / 251) & 0xff);
  for (const row& r : rows)
  {
    std::string wire = "POST /json_rpc HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t off = 0; off < body.size(); off += r.chunk)
    {
      const std::size_t n = std::min(r.chunk, body.size() - off);
      wire += char("0123456789abcdef"[n]);
      wire += "\r\n";
      wire.append(body, off, n);
      wire += "\r\n";
    }
    wire += "0\r\nT: v\r\n\r\nGET /after HTTP/1.1\r\n\r\n";

    http_request_reader reader;
    std::vector<http_request> got;
    std::size_t fed = 0;
    for (std::size_t off = 0; off < wire.size(); off += r.piece)
    {
      const std::size_t n = std::min(r.piece, wire.size() - off);
      reader.feed(wire.data() + off, n);
      fed += n;
      for (;;)
      {
        http_request req;
        const status s = reader.next(req);
        if (s != status::complete)
        {
          ASSERT_EQ(status::need_more, s) << r.chunk << "/" << r.piece;
          break;
        }
        got.push_back(std::move(req));
      }
      // A few looks per byte fed, whatever came before.
      ASSERT_LE(reader.examined(), 4 * fed + 4096) << r.chunk << "/" << r.piece << " after " << fed << " bytes";
      ASSERT_LE(reader.buffered(), fed);
    }
    ASSERT_EQ(2u, got.size()) << r.chunk << "/" << r.piece;
    EXPECT_TRUE(got[0].body == body) << r.chunk << "/" << r.piece;
    EXPECT_EQ("/after", got[1].target);
    EXPECT_EQ(0u, reader.buffered());
  }
}
