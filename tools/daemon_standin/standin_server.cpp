#include "daemon_standin/standin_server.h"

#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <openssl/rand.h>

#include "daemon_standin/http_request_reader.h"
#include "rpc/rpc_payment_signature.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "daemon_standin/typed_tree.h"
#include "orvik/log.h"
#include "orvik/net/http_digest_auth.h"
#include "orvik/net/net_ssl.h"
#include "orvik/storages/portable_storage.h"

#define STANDIN_CAT "daemon.standin"

namespace daemon_standin {

namespace ps = orvik::serialization;
namespace http = orvik::net_utils::http;
using tcp = boost::asio::ip::tcp;
using tls_stream = boost::asio::ssl::stream<tcp::socket>;

namespace {

std::string json_quote(const std::string& s)
{
  static const char digits[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : s)
  {
    if (c == '"' || c == '\\')
    {
      out += '\\';
      out += char(c);
    }
    else if (c < 0x20 || c >= 0x7f)
    {
      // Bytes past ASCII stand for themselves as code points, so every line is valid JSON.
      out += "\\u00";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    else
      out += char(c);
  }
  return out + "\"";
}

const char* reason_phrase(int code)
{
  switch (code)
  {
  case 200: return "OK";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 403: return "Forbidden";
  case 404: return "Not Found";
  case 413: return "Payload Too Large";
  case 500: return "Internal Server Error";
  case 503: return "Service Unavailable";
  default: return "Status";
  }
}

bool ends_with(const std::string& s, const std::string& tail)
{
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The path without its query.
std::string route_of(const std::string& target)
{
  return target.substr(0, target.find('?'));
}

// What goes on the wire for one answer.
struct outgoing
{
  int code = 200;
  std::string reason;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> fields;
  std::string body;
  bool chunked = false;
  boost::optional<std::size_t> truncate_at;
};

} // namespace

void return_large_blocks_when_freed()
{
#if defined(__GLIBC__)
  // A fixed threshold also keeps the trim threshold at its default.
  ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

std::string record_line(const recorded_request& r)
{
  std::string line = "{\"connection\":" + std::to_string(r.connection) + ",\"method\":" + json_quote(r.method) +
                     ",\"path\":" + json_quote(r.target) + ",\"headers\":[";
  for (std::size_t i = 0; i < r.headers.size(); ++i)
  {
    if (i)
      line += ',';
    line += '[' + json_quote(r.headers[i].first) + ',' + json_quote(r.headers[i].second) + ']';
  }
  return line + "],\"body_hex\":\"" + bytes_to_hex(r.body) + "\"}";
}

struct standin_server::impl
{
  scenario script;
  server_options options;
  std::unique_ptr<credit_bank> bank;

  boost::asio::io_context accept_io;
  std::unique_ptr<tcp::acceptor> acceptor;
  boost::optional<boost::asio::ssl::context> tls_context;
  boost::optional<orvik::net_utils::ssl_options_t> tls_options;
  std::uint16_t port = 0;

  mutable std::mutex record_lock;
  std::vector<recorded_request> records;
  int record_fd = -1;

  // Where a connection is, which sets its deadline.
  enum class phase
  {
    handshake, // TLS handshake: request_timeout
    idle,      // waiting for the first byte of a request: idle_timeout
    reading,   // a request has begun: request_timeout from its first byte
    working,   // computing the answer: no deadline
    writing    // sending the answer: request_timeout
  };
  struct connection_slot
  {
    int fd = -1; // -1 once the connection let go of its socket
    phase at = phase::idle;
    std::chrono::steady_clock::time_point since;
    bool cut = false; // shut down by a timeout, to make room, or by stop()
  };
  // An accepted connection on its way to the thread that serves it.
  struct accepted_connection
  {
    tcp::socket socket;
    std::uint64_t number;
    connection_slot* slot;
  };
  using clock_type = std::chrono::steady_clock;

  // Sockets only; every operation on them is synchronous, so it is never run.
  boost::asio::io_context socket_io;
  std::mutex life_lock;
  std::condition_variable wake;      // stop() came
  std::condition_variable ended;     // a connection thread ended
  std::condition_variable handed;    // a connection was handed over, or stop() came
  bool stopping = false;
  std::map<std::uint64_t, connection_slot> live;
  // A thread whose connection ended waits a while for the next one before it ends, so
  // that a run of short connections does not start and end a thread each.
  std::list<std::thread> threads;                    // connection threads, serving or waiting
  std::size_t waiting_threads = 0;
  std::list<accepted_connection> handed_over;        // for a waiting thread to take
  std::vector<std::thread> finished;                 // threads that ended, to join
  // Refused sockets, answered and half-closed, drained until the client closes or
  // their time is up, so that the client reads the refusal rather than a reset.
  std::list<std::pair<tcp::socket, clock_type::time_point>> refused;
  std::uint64_t accepted = 0;
  std::thread acceptor_thread;
  std::thread watch_thread;

  impl(scenario s, server_options o) : script(std::move(s)), options(std::move(o)) {}

  void record(const http_request& request, std::uint64_t connection)
  {
    if (!options.keep_requests && record_fd < 0)
      return;
    recorded_request r{request.method, request.target, request.headers, request.body, connection};
    const std::string line = record_fd >= 0 ? record_line(r) + "\n" : std::string();
    std::lock_guard<std::mutex> guard(record_lock);
    if (options.keep_requests)
      records.push_back(std::move(r));
    if (record_fd >= 0)
    {
      std::size_t off = 0;
      while (off < line.size())
      {
        const ssize_t n = ::write(record_fd, line.data() + off, line.size() - off);
        if (n <= 0)
        {
          LOG_ERROR_CAT(STANDIN_CAT, "cannot write the request record");
          break;
        }
        off += std::size_t(n);
      }
    }
  }

  // False when stop() came first.
  bool wait_for(std::chrono::milliseconds delay)
  {
    std::unique_lock<std::mutex> guard(life_lock);
    return !wake.wait_for(guard, delay, [this] { return stopping; });
  }

  static const char* rpc_error_text(std::int64_t code)
  {
    switch (code)
    {
    case -14: return "Payment required";
    case -15: return "Invalid client";
    case -16: return "Payment too low";
    case -17: return "Duplicate payment";
    case -18: return "Stale payment";
    case -32600: return "Invalid Request";
    case -32602: return "Invalid params";
    default: return "Internal error";
    }
  }

  static scripted_reply rpc_error(std::int64_t code)
  {
    scripted_reply r;
    r.has_error = true;
    r.error_code = code;
    r.error_message = rpc_error_text(code);
    return r;
  }

  // The request's "client" text: at the root of JSON and binary bodies, in "params" of JSON-RPC calls.
  static boost::optional<std::string> client_of(ps::portable_storage& body, bool json_rpc)
  {
    try
    {
      ps::portable_storage::hsection where = json_rpc ? body.open_section("params", nullptr) : nullptr;
      if (json_rpc && !where)
        return boost::none;
      std::string client;
      if (body.get_value("client", client, where))
        return client;
    }
    catch (const std::exception&)
    {
    }
    return boost::none;
  }

  void access_base(ps::section& tree, const crypto::public_key& who, bool fill_only)
  {
    const credit_settings s = bank->settings();
    if (!fill_only || !tree.m_entry_map.count("credits"))
      tree.m_entry_map["credits"] = bank->balance(who);
    if (!fill_only || !tree.m_entry_map.count("top_hash"))
      tree.m_entry_map["top_hash"] = s.top_hash;
  }

  scripted_reply access_info(const crypto::public_key& who)
  {
    const credit_settings s = bank->settings();
    scripted_reply r;
    auto& m = r.tree.m_entry_map;
    m["status"] = std::string("OK");
    m["untrusted"] = false;
    access_base(r.tree, who, false);
    m["hashing_blob"] = bytes_to_hex(s.hashing_blob);
    m["seed_height"] = s.seed_height;
    m["seed_hash"] = bytes_to_hex(std::string(s.seed_hash.data, sizeof(s.seed_hash.data)));
    m["next_seed_hash"] = bytes_to_hex(std::string(s.next_seed_hash.data, sizeof(s.next_seed_hash.data)));
    m["cookie"] = s.cookie;
    m["diff"] = s.diff;
    m["credits_per_hash_found"] = s.credits_per_hash;
    m["height"] = s.height;
    return r;
  }

  // Blocks of the scripted chain's timestamps for the heights asked; each is the main
  // network's genesis block with its time (and nonce) changed.
  static scripted_reply blocks_by_height(ps::portable_storage& call, const block_timeline& chain)
  {
    scripted_reply r;
    const ps::storage_entry* asked = find_entry(call.root(), "heights");
    const ps::array_entry* list = asked ? std::get_if<ps::array_entry>(&asked->base()) : nullptr;
    const ps::array_entry_t<std::uint64_t>* heights =
      list ? std::get_if<ps::array_entry_t<std::uint64_t>>(&list->base()) : nullptr;
    if (!heights)
    {
      r.status_text = std::string("Failed to parse heights");
      return r;
    }
    static const zazorededa::block genesis = [] {
      zazorededa::block b;
      const auto& config = zazorededa::get_config(zazorededa::MAINNET);
      zazorededa::generate_genesis_block(b, config.GENESIS_TX, config.GENESIS_NONCE);
      return b;
    }();
    std::vector<ps::section> blocks;
    for (const std::uint64_t h : heights->m_values)
    {
      if (h >= chain.height)
      {
        r.status_text = std::string("Invalid height");
        return r;
      }
      zazorededa::block b = genesis;
      b.timestamp = chain.timestamp_at(h);
      b.nonce = static_cast<std::uint32_t>(h);
      ps::section entry;
      entry.m_entry_map["block"] = zazorededa::block_to_blob(b);
      blocks.push_back(std::move(entry));
    }
    ps::array_entry a(std::in_place_type<ps::array_entry_t<ps::section>>);
    std::get<ps::array_entry_t<ps::section>>(a.base()).m_values = std::move(blocks);
    r.tree.m_entry_map["blocks"] = std::move(a);
    r.status_text = std::string("OK");
    return r;
  }

  scripted_reply submit_nonce(ps::portable_storage& call, const crypto::public_key& who)
  {
    std::uint32_t nonce = 0, cookie = 0;
    try
    {
      ps::portable_storage::hsection params = call.open_section("params", nullptr);
      if (!params || !call.get_value("nonce", nonce, params) || !call.get_value("cookie", cookie, params))
        return rpc_error(-32602);
    }
    catch (const std::exception&)
    {
      return rpc_error(-32602);
    }
    const std::int64_t code = bank->submit(who, nonce, cookie);
    if (code)
      return rpc_error(code);
    scripted_reply r;
    r.tree.m_entry_map["status"] = std::string("OK");
    r.tree.m_entry_map["untrusted"] = false;
    access_base(r.tree, who, false);
    return r;
  }

  outgoing answer(const http_request& request)
  {
    outgoing out;
    const std::string path = route_of(request.target);
    boost::optional<scripted_reply> reply;
    ps::storage_entry id = std::string("0");
    const bool json_rpc = path == "/json_rpc";
    bool binary = ends_with(path, ".bin");
    bool have_id = false;
    std::string method;
    ps::portable_storage call;
    bool call_parsed = binary ? call.load_from_binary(request.body) : call.load_from_json(request.body);
    // Some ".bin" paths ("/get_transaction_pool_hashes.bin") take and give JSON: answer
    // in the body's own encoding.
    if (binary && !call_parsed && call.load_from_json(request.body))
    {
      binary = false;
      call_parsed = true;
    }
    boost::optional<crypto::public_key> payer;
    if (bank && call_parsed)
      if (const auto client = client_of(call, json_rpc))
        payer = bank->verify_client(*client);

    if (json_rpc)
    {
      if (!call_parsed)
      {
        out.content_type = "application/json";
        out.body = "{\r\n  \"error\": {\r\n    \"code\": -32700,\r\n    \"message\": \"Parse error\"\r\n  },\r\n"
                   "  \"id\": 0,\r\n  \"jsonrpc\": \"2.0\"\r\n}";
        return out;
      }
      if (const ps::storage_entry* e = find_entry(call.root(), "id"))
      {
        id = *e;
        have_id = true;
      }
      // A call is answered even when it is not one: a "method" that is no text, or
      // "params" that are no object, get the JSON-RPC error rather than a closed socket.
      const ps::storage_entry* named = find_entry(call.root(), "method");
      const std::string* name = named ? std::get_if<std::string>(&named->base()) : nullptr;
      const ps::storage_entry* params = find_entry(call.root(), "params");
      if (name)
        method = *name;
      if (!name)
        reply = rpc_error(-32600);
      else if (params && !std::get_if<ps::section>(&params->base()))
        reply = rpc_error(-32602);
      else if (bank && (method == "rpc_access_info" || method == "rpc_access_submit_nonce") &&
               !script.has_method(method))
        reply = !payer ? rpc_error(-15) : method == "rpc_access_info" ? access_info(*payer) : submit_nonce(call, *payer);
      else
      {
        if (options.handler)
          reply = options.handler(path, method, call, true);
        if (!reply)
          reply = script.next_for_method(method);
      }
      if (!reply)
      {
        reply = rpc_error(-32601);
        reply->error_message = "Method not found";
      }
    }
    else
    {
      const std::shared_ptr<light_wallet_book> book = script.light_wallet();
      if (book && light_wallet_book::serves(path))
      {
        // The account is checked before any reply, scripted ones included.
        light_wallet_book::verdict judged = book->answer(path, request.body);
        if (judged.http_status != 200)
        {
          out.code = judged.http_status;
          out.reason = reason_phrase(out.code);
          out.content_type = "text/plain";
          out.body = judged.text;
          return out;
        }
        reply = script.next_for_path(path);
        if (!reply)
        {
          reply = scripted_reply{};
          reply->tree = std::move(judged.tree);
        }
      }
      else
      {
        if (options.handler)
        {
          ps::portable_storage unparsed;
          reply = options.handler(path, std::string(), call_parsed ? call : unparsed, call_parsed);
        }
        if (!reply)
          reply = script.next_for_path(path);
      }
      if (!reply && path == "/getblocks_by_height.bin" && call_parsed)
        if (const boost::optional<block_timeline> chain = script.chain())
          reply = blocks_by_height(call, *chain);
      if (!reply)
      {
        out.code = 404;
        out.reason = reason_phrase(404);
        out.content_type = "text/plain";
        out.body = "Not Found";
        return out;
      }
    }

    if (bank && !reply->raw_body && !reply->has_error)
    {
      const std::uint64_t cost = reply->charge ? *reply->charge : bank->cost_of(json_rpc ? method : path);
      if (cost > 0 && !payer)
      {
        if (json_rpc)
          reply = rpc_error(-15);
        else
        {
          reply->tree = ps::section{};
          reply->status_text = std::string("Invalid client");
        }
      }
      else if (cost > 0 && !bank->charge(*payer, cost))
      {
        reply->tree = ps::section{};
        reply->status_text = std::string("PAYMENT REQUIRED");
      }
      if (payer && !reply->has_error)
        access_base(reply->tree, *payer, true);
    }

    if (reply->delay.count() > 0 && !wait_for(reply->delay))
    {
      out.code = 0; // stopping: close
      return out;
    }
    if (reply->close_without_reply)
    {
      out.code = 0;
      return out;
    }
    out.code = reply->http_status;
    out.reason = reply->reason.empty() ? reason_phrase(out.code) : reply->reason;
    out.chunked = reply->chunked;
    out.truncate_at = reply->truncate_at;
    out.content_type = !reply->content_type.empty() ? reply->content_type
                       : binary                     ? "application/octet-stream"
                                                    : "application/json";
    if (reply->raw_body)
    {
      out.body = *reply->raw_body;
      return out;
    }
    ps::portable_storage tree;
    if (reply->status_text)
      reply->tree.m_entry_map["status"] = *reply->status_text;
    if (json_rpc)
    {
      ps::section& root = tree.root();
      if (have_id)
        root.m_entry_map["id"] = id;
      else
        root.m_entry_map["id"] = std::string("0");
      root.m_entry_map["jsonrpc"] = std::string("2.0");
      if (reply->has_error)
      {
        ps::section error;
        error.m_entry_map["code"] = reply->error_code;
        error.m_entry_map["message"] = reply->error_message;
        root.m_entry_map["error"] = std::move(error);
      }
      else
        root.m_entry_map["result"] = std::move(reply->tree);
    }
    else
      tree.root() = std::move(reply->tree);

    bool ok;
    if (binary && !json_rpc)
    {
      orvik::byte_slice bytes;
      ok = tree.store_to_binary(bytes);
      if (ok)
        out.body.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    else
      ok = tree.dump_as_json(out.body);
    if (!ok)
    {
      out = outgoing{};
      out.code = 500;
      out.reason = reason_phrase(500);
      out.content_type = "text/plain";
    }
    return out;
  }

  static std::string head_of(const outgoing& o, bool keep_alive)
  {
    std::string head = "HTTP/1.1 " + std::to_string(o.code) + " " + o.reason + "\r\nServer: tavrel-daemon-standin\r\n";
    if (!o.content_type.empty())
      head += "Content-Type: " + o.content_type + "\r\n";
    for (const auto& f : o.fields)
      head += f.first + ": " + f.second + "\r\n";
    if (o.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else
      head += "Content-Length: " + std::to_string(o.body.size()) + "\r\n";
    if (!keep_alive || o.truncate_at)
      head += "Connection: close\r\n";
    return head + "\r\n";
  }

  static std::string wire_body(const outgoing& o)
  {
    if (!o.chunked)
      return o.body;
    // Small chunks, so a client sees chunk heads cut across its reads.
    static constexpr std::size_t piece = 100;
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t off = 0; off < o.body.size(); off += piece)
    {
      const std::size_t n = std::min(piece, o.body.size() - off);
      std::string size;
      for (std::size_t v = n; v; v >>= 4)
        size.insert(size.begin(), digits[v & 15]);
      out += size + "\r\n" + o.body.substr(off, n) + "\r\n";
    }
    return out + "0\r\n\r\n";
  }

  // Moves the connection to another phase; its deadline runs from the change.
  void enter(connection_slot& slot, phase next)
  {
    std::lock_guard<std::mutex> guard(life_lock);
    if (slot.at != next)
    {
      slot.at = next;
      slot.since = clock_type::now();
    }
  }

  static void digest_nonce_bytes(std::size_t n, std::uint8_t* out)
  {
    if (RAND_bytes(out, int(n)) != 1)
      throw std::runtime_error("no random bytes for a Digest nonce");
  }

  template <typename Stream>
  void serve(Stream& stream, std::uint64_t connection, connection_slot& slot)
  {
    // One Digest session per connection, as a daemon keeps one per client: a challenge
    // sent to one client must not replace the nonce another client is answering.
    boost::optional<http::http_server_auth> auth;
    http_request_reader reader;
    char buffer[16384];
    for (;;)
    {
      http_request request;
      const http_request_reader::status s = reader.next(request);
      if (s == http_request_reader::status::need_more)
      {
        enter(slot, reader.buffered() ? phase::reading : phase::idle);
        boost::system::error_code ec;
        const std::size_t n = stream.read_some(boost::asio::buffer(buffer), ec);
        if (ec || n == 0)
          return;
        reader.feed(buffer, n);
        continue;
      }
      if (s != http_request_reader::status::complete)
      {
        outgoing o;
        o.code = s == http_request_reader::status::too_large ? 413 : 400;
        o.reason = reason_phrase(o.code);
        o.content_type = "text/plain";
        o.body = o.reason;
        enter(slot, phase::writing);
        send(stream, head_of(o, false) + o.body);
        return;
      }
      enter(slot, phase::working);
      record(request, connection);
      const bool keep_alive = request.keep_alive();

      if (options.login)
      {
        if (!auth)
          auth.emplace(*options.login, digest_nonce_bytes);
        http::http_request_info info;
        info.m_http_method_str = request.method;
        info.m_URI = request.target;
        for (const auto& h : request.headers)
          info.m_additional_fields.emplace_back(h.first, h.second);
        const boost::optional<http::http_response_info> challenge = auth->get_response(info);
        if (challenge)
        {
          outgoing o;
          o.code = challenge->m_response_code ? challenge->m_response_code : 401;
          o.reason = challenge->m_response_comment.empty() ? reason_phrase(o.code) : challenge->m_response_comment;
          o.content_type = challenge->m_mime_type;
          for (const auto& f : challenge->m_additional_fields)
            o.fields.emplace_back(f.first, f.second);
          o.body = challenge->m_body;
          enter(slot, phase::writing);
          if (!send(stream, head_of(o, keep_alive) + o.body) || !keep_alive)
            return;
          continue;
        }
      }

      std::string wire;
      {
        const outgoing o = answer(request);
        // The request is done with before the reply goes out.
        request = http_request{};
        if (o.code == 0)
          return;
        wire = head_of(o, keep_alive);
        const std::string body = wire_body(o);
        if (o.truncate_at)
        {
          wire += body.substr(0, std::min(*o.truncate_at, body.size()));
          enter(slot, phase::writing);
          send(stream, wire);
          return;
        }
        wire += body;
      }
      enter(slot, phase::writing);
      if (!send(stream, wire) || !keep_alive)
        return;
    }
  }

  template <typename Stream>
  static bool send(Stream& stream, const std::string& bytes)
  {
    boost::system::error_code ec;
    boost::asio::write(stream, boost::asio::buffer(bytes), ec);
    return !ec;
  }

  // Tells the watch thread to leave the socket alone; made after the stream so that it
  // runs before the stream closes the descriptor.
  struct listed_fd
  {
    impl& owner;
    connection_slot& slot;
    ~listed_fd()
    {
      std::lock_guard<std::mutex> guard(owner.life_lock);
      slot.fd = -1;
    }
  };

  void connection(tcp::socket socket, std::uint64_t number, connection_slot& slot)
  {
    try
    {
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      if (tls_context)
      {
        // The peer check refers to the host text for as long as the stream lives.
        const std::string no_host;
        tls_stream stream(std::move(socket), *tls_context);
        listed_fd listed{*this, slot};
        tls_options->configure(stream, orvik::net_utils::ssl_role::server, no_host);
        boost::system::error_code ec;
        stream.handshake(boost::asio::ssl::stream_base::server, ec);
        if (!ec)
        {
          serve(stream, number, slot);
          enter(slot, phase::writing);
          stream.shutdown(ignored);
        }
      }
      else
      {
        {
          listed_fd listed{*this, slot};
          serve(socket, number, slot);
        }
        socket.close(ignored);
      }
    }
    catch (const std::exception& e)
    {
      // One bad connection must not end the process the tests talk to.
      LOG_ERROR_CAT(STANDIN_CAT, "connection " << number << " ended: " << e.what());
    }
    std::lock_guard<std::mutex> guard(life_lock);
    live.erase(number);
  }

  // Serves connections until none comes within the wait, then hands its own thread over
  // to be joined.
  void connection_thread(accepted_connection first, std::list<std::thread>::iterator self)
  {
    static constexpr std::chrono::seconds wait_for_next{1};
    // Named, so that a reader of /proc tells the threads that come and go with connections
    // from the process's own ones.
    pthread_setname_np(pthread_self(), "connection");
    accepted_connection next = std::move(first);
    for (;;)
    {
      connection(std::move(next.socket), next.number, *next.slot);
      std::unique_lock<std::mutex> guard(life_lock);
      ++waiting_threads;
      handed.wait_for(guard, wait_for_next, [this] { return stopping || !handed_over.empty(); });
      --waiting_threads;
      if (stopping || handed_over.empty())
      {
        finished.push_back(std::move(*self));
        threads.erase(self);
        guard.unlock();
        ended.notify_all();
        return;
      }
      next = std::move(handed_over.front());
      handed_over.pop_front();
    }
  }

  static void cut(connection_slot& slot)
  {
    if (slot.fd >= 0 && !slot.cut)
      ::shutdown(slot.fd, SHUT_RDWR);
    slot.cut = true;
  }

  // Caller holds life_lock. Below the cap, or when the longest-idle connection (idle for
  // a second at least, so that one just accepted keeps its chance to send) was closed
  // for the new one.
  bool make_room(clock_type::time_point now)
  {
    std::size_t open = 0;
    connection_slot* oldest_idle = nullptr;
    for (auto& entry : live)
    {
      connection_slot& s = entry.second;
      if (s.cut)
        continue;
      ++open;
      if (s.at == phase::idle && now - s.since >= std::chrono::seconds(1) &&
          (!oldest_idle || s.since < oldest_idle->since))
        oldest_idle = &s;
    }
    if (open < std::max<std::size_t>(options.max_connections, 1))
      return true;
    if (!oldest_idle)
      return false;
    cut(*oldest_idle);
    return true;
  }

  // Caller holds life_lock. Answers 503 without a thread: what the client sent so far is
  // read, the answer written, the sending side closed; the watch thread closes it.
  void refuse(tcp::socket socket, clock_type::time_point now)
  {
    static const std::string answer = "HTTP/1.1 503 Service Unavailable\r\nServer: tavrel-daemon-standin\r\n"
                                      "Content-Type: text/plain\r\nContent-Length: 26\r\nConnection: close\r\n\r\n"
                                      "too many open connections\n";
    boost::system::error_code ec;
    socket.non_blocking(true, ec);
    drain(socket);
    socket.write_some(boost::asio::buffer(answer), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    // A bounded wait: past a few dozen refusals at once, the socket just closes.
    if (refused.size() < 64)
      refused.emplace_back(std::move(socket), now + std::chrono::seconds(2));
  }

  // Reads what is there without waiting; true when the peer has closed.
  static bool drain(tcp::socket& socket)
  {
    char sink[4096];
    for (;;)
    {
      boost::system::error_code ec;
      const std::size_t n = socket.read_some(boost::asio::buffer(sink), ec);
      if (ec == boost::asio::error::would_block || ec == boost::asio::error::try_again)
        return false;
      if (ec || n == 0)
        return true;
    }
  }

  boost::optional<clock_type::time_point> deadline_of(const connection_slot& s) const
  {
    switch (s.at)
    {
    case phase::idle: return s.since + options.idle_timeout;
    case phase::working: return boost::none;
    default: return s.since + options.request_timeout;
    }
  }

  // Cuts connections past their deadline, closes refused sockets, and joins the connection
  // threads that ended, about ten times a second.
  void watch_loop()
  {
    std::unique_lock<std::mutex> guard(life_lock);
    while (!stopping)
    {
      wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return stopping; });
      const clock_type::time_point now = clock_type::now();
      for (auto& entry : live)
      {
        connection_slot& s = entry.second;
        const boost::optional<clock_type::time_point> deadline = deadline_of(s);
        if (!s.cut && deadline && now >= *deadline)
        {
          LOG_DEBUG_CAT(STANDIN_CAT, "connection " << entry.first << " timed out");
          cut(s);
        }
      }
      for (auto it = refused.begin(); it != refused.end();)
        if (drain(it->first) || now >= it->second)
          it = refused.erase(it);
        else
          ++it;
      std::vector<std::thread> done;
      done.swap(finished);
      guard.unlock();
      for (auto& t : done)
        t.join();
      guard.lock();
    }
  }

  void accept_loop()
  {
    for (;;)
    {
      tcp::socket socket(socket_io);
      boost::system::error_code ec;
      acceptor->accept(socket, ec);
      std::unique_lock<std::mutex> guard(life_lock);
      if (stopping)
        return;
      if (ec)
      {
        if (ec == boost::asio::error::connection_aborted || ec == boost::asio::error::interrupted)
          continue;
        if (ec.value() == EMFILE || ec.value() == ENFILE || ec.value() == ENOBUFS || ec.value() == ENOMEM)
        {
          // Out of descriptors or memory for now: the waiting client stays queued.
          LOG_WARNING_CAT(STANDIN_CAT, "accept failed: " << ec.message() << "; trying again");
          wake.wait_for(guard, std::chrono::milliseconds(100), [this] { return stopping; });
          continue;
        }
        LOG_ERROR_CAT(STANDIN_CAT, "accept failed: " << ec.message());
        return;
      }
      const clock_type::time_point now = clock_type::now();
      if (!make_room(now))
      {
        refuse(std::move(socket), now);
        continue;
      }
      const std::uint64_t number = accepted++;
      connection_slot& slot = live[number];
      slot.fd = socket.native_handle();
      slot.at = tls_context ? phase::handshake : phase::idle;
      slot.since = now;
      if (waiting_threads > handed_over.size())
      {
        handed_over.push_back(accepted_connection{std::move(socket), number, &slot});
        handed.notify_one();
        continue;
      }
      // The thread finds its own place in the list once it has it; this lock keeps it
      // from looking before.
      const auto self = threads.emplace(threads.end());
      try
      {
        *self = std::thread([this, self, c = accepted_connection{std::move(socket), number, &slot}]() mutable {
          connection_thread(std::move(c), self);
        });
      }
      catch (const std::system_error& e)
      {
        // The socket went with the failed thread's function and is closed.
        LOG_ERROR_CAT(STANDIN_CAT, "no thread for connection " << number << ": " << e.what());
        threads.erase(self);
        live.erase(number);
      }
    }
  }
};

standin_server::standin_server(scenario script, server_options options)
  : m_impl(new impl(std::move(script), std::move(options)))
{}

standin_server::~standin_server() { stop(); }

scenario& standin_server::script() { return m_impl->script; }

credit_bank* standin_server::credits() { return m_impl->bank.get(); }

std::uint16_t standin_server::port() const { return m_impl->port; }

std::vector<recorded_request> standin_server::requests() const
{
  std::lock_guard<std::mutex> guard(m_impl->record_lock);
  return m_impl->records;
}

bool standin_server::start(std::string& error)
{
  impl& d = *m_impl;
  if (d.acceptor)
  {
    error = "already started";
    return false;
  }
  try
  {
    if (d.options.tls_certificate.empty() != d.options.tls_private_key.empty())
    {
      error = "a TLS certificate needs its private key, and the other way round";
      return false;
    }
    if (!d.options.tls_certificate.empty())
    {
      orvik::net_utils::ssl_options_t tls(orvik::net_utils::ssl_support_t::enabled);
      tls.verification = orvik::net_utils::ssl_verification_mode::none;
      tls.auth.certificate_path = d.options.tls_certificate;
      tls.auth.private_key_path = d.options.tls_private_key;
      d.tls_context.emplace(tls.create_context());
      d.tls_options.emplace(std::move(tls));
    }
    if (const auto credits = d.script.credits())
    {
      credit_bank::clock now = d.options.clock;
      if (!now)
        now = [] { return zazorededa::rpc_payment_clock_now(); };
      d.bank.reset(new credit_bank(*credits, std::move(now)));
    }
    if (!d.options.record_path.empty())
    {
      // Requests may carry keys: the record is the owner's alone.
      d.record_fd = ::open(d.options.record_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (d.record_fd < 0)
      {
        error = "cannot write the record file " + d.options.record_path;
        return false;
      }
    }
    d.acceptor.reset(new tcp::acceptor(d.accept_io));
    const tcp::endpoint where(boost::asio::ip::address_v4::loopback(), d.options.port);
    d.acceptor->open(where.protocol());
    d.acceptor->set_option(tcp::acceptor::reuse_address(true));
    d.acceptor->bind(where);
    d.acceptor->listen();
    d.port = d.acceptor->local_endpoint().port();
  }
  catch (const std::exception& e)
  {
    error = e.what();
    d.acceptor.reset();
    return false;
  }
  d.watch_thread = std::thread([&d] { d.watch_loop(); });
  d.acceptor_thread = std::thread([&d] { d.accept_loop(); });
  return true;
}

void standin_server::stop()
{
  impl& d = *m_impl;
  if (!d.acceptor)
  {
    if (d.record_fd >= 0)
      ::close(d.record_fd);
    d.record_fd = -1;
    return;
  }
  {
    std::lock_guard<std::mutex> guard(d.life_lock);
    d.stopping = true;
    ::shutdown(d.acceptor->native_handle(), SHUT_RDWR);
    for (auto& entry : d.live)
      impl::cut(entry.second);
  }
  d.wake.notify_all();
  d.handed.notify_all();
  if (d.acceptor_thread.joinable())
    d.acceptor_thread.join();
  if (d.watch_thread.joinable())
    d.watch_thread.join();
  // No new connections after the accept loop ended; those not taken yet are closed, and
  // each thread ends its connection and hands itself over.
  {
    std::unique_lock<std::mutex> guard(d.life_lock);
    for (const auto& c : d.handed_over)
      d.live.erase(c.number);
    d.handed_over.clear();
    for (;;)
    {
      std::vector<std::thread> done;
      done.swap(d.finished);
      guard.unlock();
      for (auto& t : done)
        t.join();
      guard.lock();
      if (d.threads.empty() && d.finished.empty())
        break;
      d.ended.wait(guard, [&d] { return d.threads.empty() || !d.finished.empty(); });
    }
    d.refused.clear();
  }
  boost::system::error_code ignored;
  d.acceptor->close(ignored);
  d.acceptor.reset();
  if (d.record_fd >= 0)
  {
    ::close(d.record_fd);
    d.record_fd = -1;
  }
}

} // namespace daemon_standin
