#include "orvik/net/http_digest_auth.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "net_text_helpers.h"
#include "orvik/hex.h"
#include "orvik/string_encoding.h"

namespace orvik {
namespace net_utils {
namespace http {

namespace {

bool is_ws(char c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_separator(char c)
{
  static constexpr char seps[] = "()<>@,;:\\\"/[]?={}";
  return std::memchr(seps, c, sizeof(seps) - 1) != nullptr;
}

bool is_hex(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A hand-written recursive-descent reader of the Digest value grammar.
class digest_reader
{
public:
  explicit digest_reader(std::string_view text) : m_text(text), m_pos(0) {}

  bool parse(auth_message& out)
  {
    skip_ws();
    if (!consume_no_case("digest"))
      return false;
    skip_ws();
    if (!param(out))
      return false;
    for (;;)
    {
      skip_ws();
      if (m_pos == m_text.size())
        return true;
      if (m_text[m_pos] != ',')
        return false;
      ++m_pos;
      skip_ws();
      if (!param(out))
        return false;
    }
  }

private:
  enum class form { quoted, token, nc, hexpairs };
  struct entry
  {
    const char* name;
    form kind;
    std::string_view auth_message::*field; // null: parsed and dropped
  };

  void skip_ws()
  {
    while (m_pos < m_text.size() && is_ws(m_text[m_pos]))
      ++m_pos;
  }

  bool consume_no_case(std::string_view word)
  {
    if (m_text.size() - m_pos < word.size())
      return false;
    for (std::size_t i = 0; i < word.size(); ++i)
      if (ascii_tolower(m_text[m_pos + i]) != word[i])
        return false;
    m_pos += word.size();
    return true;
  }

  bool param(auth_message& out)
  {
    static const entry table[] = {
      {"algorithm", form::token, &auth_message::algorithm},
      {"cnonce", form::quoted, &auth_message::cnonce},
      {"domain", form::quoted, nullptr},
      {"nc", form::nc, &auth_message::nc},
      {"nonce", form::quoted, &auth_message::nonce},
      {"opaque", form::quoted, &auth_message::opaque},
      {"qop", form::token, &auth_message::qop},
      {"realm", form::quoted, &auth_message::realm},
      {"response", form::hexpairs, &auth_message::response},
      {"stale", form::token, &auth_message::stale},
      {"uri", form::quoted, &auth_message::uri},
      {"username", form::quoted, &auth_message::username},
    };
    // Longest name that prefixes the input, ignoring case.
    const entry* best = nullptr;
    for (const entry& e : table)
    {
      const std::size_t n = std::strlen(e.name);
      if (m_text.size() - m_pos < n)
        continue;
      bool same = true;
      for (std::size_t i = 0; i < n && same; ++i)
        same = ascii_tolower(m_text[m_pos + i]) == e.name[i];
      if (same && (!best || n > std::strlen(best->name)))
        best = &e;
    }
    if (!best)
      return false;
    m_pos += std::strlen(best->name);
    skip_ws();
    if (m_pos == m_text.size() || m_text[m_pos] != '=')
      return false;
    ++m_pos;
    skip_ws();
    std::string_view value;
    bool ok = false;
    switch (best->kind)
    {
      case form::quoted: ok = quoted(value); break;
      case form::token: ok = token(value); break;
      case form::nc: ok = nc(value); break;
      case form::hexpairs: ok = hexpairs(value); break;
    }
    if (!ok)
      return false;
    if (best->field)
      out.*(best->field) = value;
    return true;
  }

  bool quoted(std::string_view& value)
  {
    if (m_pos == m_text.size() || m_text[m_pos] != '"')
      return false;
    const std::size_t start = ++m_pos;
    while (m_pos < m_text.size())
    {
      const char c = m_text[m_pos];
      if (c == '\\' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '"')
        m_pos += 2;
      else if (c != '"' && static_cast<unsigned char>(c) <= 0x7F)
        ++m_pos;
      else
        break;
    }
    if (m_pos == start || m_pos == m_text.size() || m_text[m_pos] != '"')
      return false;
    value = m_text.substr(start, m_pos - start);
    ++m_pos;
    return true;
  }

  bool token(std::string_view& value)
  {
    if (m_pos < m_text.size() && m_text[m_pos] == '"')
      return quoted(value);
    const std::size_t start = m_pos;
    while (m_pos < m_text.size())
    {
      const unsigned char c = m_text[m_pos];
      if (c < 0x21 || c > 0x7E || is_separator(c))
        break;
      ++m_pos;
    }
    if (m_pos == start)
      return false;
    value = m_text.substr(start, m_pos - start);
    return true;
  }

  bool nc(std::string_view& value)
  {
    if (m_text.size() - m_pos < 8)
      return false;
    for (std::size_t i = 0; i < 8; ++i)
      if (!is_hex(m_text[m_pos + i]))
        return false;
    value = m_text.substr(m_pos, 8);
    m_pos += 8;
    return true;
  }

  bool hexpairs(std::string_view& value)
  {
    if (m_pos == m_text.size() || m_text[m_pos] != '"')
      return false;
    const std::size_t start = ++m_pos;
    while (m_text.size() - m_pos >= 2 && is_hex(m_text[m_pos]) && is_hex(m_text[m_pos + 1]))
      m_pos += 2;
    if (m_pos == start || m_pos == m_text.size() || m_text[m_pos] != '"')
      return false;
    value = m_text.substr(start, m_pos - start);
    ++m_pos;
    return true;
  }

  std::string_view m_text;
  std::size_t m_pos;
};

bool iequals(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_tolower(a[i]) != ascii_tolower(b[i]))
      return false;
  return true;
}

bool istarts_with(std::string_view a, std::string_view prefix)
{
  return a.size() >= prefix.size() && iequals(a.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view a, std::string_view suffix)
{
  return a.size() >= suffix.size() && iequals(a.substr(a.size() - suffix.size()), suffix);
}

using md5_hex = std::array<char, 32>;

// MD5 over the concatenation of parts, as 32 lowercase hex digits.
md5_hex md5_of(std::initializer_list<std::string_view> parts)
{
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  md5_hex out{};
  if (ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1)
  {
    bool ok = true;
    for (std::string_view p : parts)
      ok = ok && EVP_DigestUpdate(ctx, p.data(), p.size()) == 1;
    if (ok && EVP_DigestFinal_ex(ctx, digest, &len) == 1 && len == 16)
      orvik::to_hex::buffer_unchecked(out.data(), orvik::span<const std::uint8_t>(digest, 16));
  }
  EVP_MD_CTX_free(ctx);
  OPENSSL_cleanse(digest, sizeof(digest));
  return out;
}

std::string_view sv(const md5_hex& h) { return std::string_view(h.data(), h.size()); }

// Bytes that may not appear inside a quoted header text we write.
bool header_safe(std::string_view text, bool allow_quote)
{
  for (char c : text)
  {
    const unsigned char u = c;
    if (u < 0x20 || u == 0x7F)
      return false;
    if (!allow_quote && (c == '"' || c == '\\'))
      return false;
  }
  return true;
}

std::string quoted_(std::string_view text)
{
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out.append(text.data(), text.size());
  out += '"';
  return out;
}

void add_field(std::string& out, std::string_view name, std::string_view value)
{
  if (!out.empty() && out.back() != ' ')
    out += ',';
  out.append(name.data(), name.size());
  out += '=';
  out.append(value.data(), value.size());
}

std::string md5_generator(http_client_auth::session& user, std::string_view method, std::string_view uri)
{
  const std::string& name = user.credentials.username;
  const http_client_auth::keys& server = user.server;
  // Our own user name is written as is (no escapes), so it must not close the
  // quotes or break the line; server texts are echoed inside quotes as they
  // were received, which keeps their escapes but never lets CR or LF through.
  if (!header_safe(name, false) || !header_safe(uri, false) || !header_safe(method, false) ||
      !header_safe(server.nonce, true) || !header_safe(server.realm, true) ||
      !header_safe(server.opaque, true))
    return {};

  char nc[9];
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i)
    nc[i] = digits[(user.counter >> (28 - 4 * i)) & 0xF];
  nc[8] = 0;

  unsigned char random[16];
  if (RAND_bytes(random, sizeof(random)) != 1)
    return {};
  const std::string cnonce = orvik::string_encoding::base64_encode(random, sizeof(random));

  const std::string response = digest_md5_auth_response(
    name, server.realm, std::string_view(user.credentials.password.data(), user.credentials.password.size()), method,
    uri, server.nonce, std::string_view(nc, 8), cnonce);

  std::string out = "Digest ";
  add_field(out, "algorithm", "MD5");
  add_field(out, "nonce", quoted_(server.nonce));
  add_field(out, "realm", quoted_(server.realm));
  add_field(out, "response", quoted_(response));
  add_field(out, "uri", quoted_(uri));
  add_field(out, "username", quoted_(name));
  if (!server.opaque.empty())
    add_field(out, "opaque", quoted_(server.opaque));
  add_field(out, "qop", "auth");
  add_field(out, "nc", std::string_view(nc, 8));
  add_field(out, "cnonce", quoted_(cnonce));
  return out;
}

bool is_list_separator(char c)
{
  return c == ',' || is_ws(c);
}

bool qop_offers_auth(std::string_view qop)
{
  std::size_t i = 0;
  while (i < qop.size())
  {
    while (i < qop.size() && is_list_separator(qop[i]))
      ++i;
    const std::size_t start = i;
    while (i < qop.size() && !is_list_separator(qop[i]))
      ++i;
    if (i > start && iequals(qop.substr(start, i - start), "auth"))
      return true;
  }
  return false;
}

} // namespace

std::string digest_md5_auth_response(std::string_view user, std::string_view realm, std::string_view password,
                                     std::string_view method, std::string_view uri, std::string_view nonce,
                                     std::string_view nc, std::string_view cnonce)
{
  const md5_hex ha1 = md5_of({user, ":", realm, ":", password});
  const md5_hex ha2 = md5_of({method, ":", uri});
  const md5_hex response = md5_of({sv(ha1), ":", nonce, ":", nc, ":", cnonce, ":auth:", sv(ha2)});
  return std::string(response.data(), response.size());
}

boost::optional<auth_message> auth_message::parse(std::string_view text)
{
  auth_message out{};
  digest_reader reader(text);
  if (!reader.parse(out))
    return boost::none;
  return out;
}

http_client_auth::http_client_auth(login credentials)
  : m_session(session(std::move(credentials)))
{}

http_client_auth::status http_client_auth::do_handle_401(const http_response_info& response)
{
  const std::uint32_t previous = m_session->counter;

  struct server_parameters
  {
    std::string_view nonce, opaque, realm, stale;
    generator_t generator;
    int rank = 1;
  };
  server_parameters best;
  for (const auto& field : response.m_header_info.m_other_fields)
  {
    if (!iequals(field.first, "WWW-authenticate"))
      continue;
    const boost::optional<auth_message> msg = auth_message::parse(field.second);
    if (!msg)
      continue;
    server_parameters c;
    if (msg->algorithm.empty() || iequals(msg->algorithm, "MD5"))
    {
      c.nonce = msg->nonce;
      c.opaque = msg->opaque;
      c.realm = msg->realm;
      c.stale = msg->stale;
      if (qop_offers_auth(msg->qop))
      {
        c.generator = md5_generator;
        c.rank = 0;
      }
    }
    if (c.rank < best.rank)
      best = std::move(c);
  }

  keys fresh;
  if (previous == 0 || iequals(best.stale, "true"))
  {
    fresh.nonce = std::string(best.nonce);
    fresh.opaque = std::string(best.opaque);
    fresh.realm = std::string(best.realm);
    fresh.generator = std::move(best.generator);
  }
  m_session->server = std::move(fresh);
  if (!m_session->server.generator)
    return previous == 0 ? parse_failure : bad_password;
  m_session->counter = 0;
  return success;
}

boost::optional<std::pair<std::string, std::string>> http_client_auth::do_get_auth_field(std::string_view method,
                                                                                         std::string_view uri)
{
  if (!m_session->server.generator)
    return boost::none;
  ++m_session->counter;
  return std::make_pair(std::string("Authorization"), m_session->server.generator(*m_session, method, uri));
}

http_server_auth::http_server_auth(login credentials, random_source rng)
  : m_session(session(std::move(credentials))), m_rng(std::move(rng))
{}

boost::optional<http_response_info> http_server_auth::do_get_response(const http_request_info& request)
{
  static constexpr std::string_view realm = "yhmwxi-ucq";
  session& s = *m_session;
  enum class verdict { authorised, challenge, challenge_stale };

  const auto check = [&]() -> verdict {
    const auto field = std::find_if(request.m_additional_fields.begin(), request.m_additional_fields.end(),
                                    [](const auto& f) { return iequals(f.first, "Authorization"); });
    if (field == request.m_additional_fields.end())
      return verdict::challenge;
    ++s.counter;
    const boost::optional<auth_message> msg = auth_message::parse(field->second);
    if (!msg || msg->username != s.credentials.username)
      return verdict::challenge;
    if (!msg->algorithm.empty() && !istarts_with(msg->algorithm, "MD5"))
      return verdict::challenge;
    md5_hex ha1 = md5_of({s.credentials.username, ":", realm, ":",
                          std::string_view(s.credentials.password.data(), s.credentials.password.size())});
    if (iends_with(msg->algorithm, "-sess"))
      ha1 = md5_of({sv(ha1), ":", msg->nonce, ":", msg->cnonce});
    const md5_hex ha2 = md5_of({request.m_http_method_str, ":", msg->uri});
    md5_hex expected;
    if (msg->qop.empty())
      expected = md5_of({sv(ha1), ":", msg->nonce, ":", sv(ha2)});
    else if (iequals(msg->qop, "auth"))
      expected = md5_of({sv(ha1), ":", msg->nonce, ":", msg->nc, ":", msg->cnonce, ":", msg->qop, ":", sv(ha2)});
    else
      return verdict::challenge;
    if (!iequals(msg->response, sv(expected)))
      return verdict::challenge;
    if (msg->nonce != s.nonce)
      return verdict::challenge_stale;
    if (s.counter != 1)
    {
      std::uint32_t nc = 0;
      if (msg->qop.empty() || msg->nc.empty() || !parse_hex_u32(msg->nc, nc) || nc != s.counter)
        return verdict::challenge_stale;
    }
    return verdict::authorised;
  };

  const verdict v = check();
  if (v == verdict::authorised)
    return boost::none;

  s.counter = 0;
  std::uint8_t random[16];
  m_rng(sizeof(random), random);
  s.nonce = orvik::string_encoding::base64_encode(random, sizeof(random));

  http_response_info out;
  out.m_response_code = 401;
  out.m_response_comment = "Unauthorized";
  out.m_mime_type = "text/html";
  out.m_body = "<html><head><title>Unauthorized Access</title></head><body><h1>401 Unauthorized</h1></body></html>";
  const char* stale = v == verdict::challenge_stale ? "true" : "false";
  for (const char* algorithm : {"MD5", "MD5-sess"})
  {
    std::string value = "Digest ";
    add_field(value, "qop", quoted_("auth"));
    add_field(value, "algorithm", algorithm);
    add_field(value, "realm", quoted_(realm));
    add_field(value, "nonce", quoted_(s.nonce));
    add_field(value, "stale", stale);
    out.m_additional_fields.emplace_back("WWW-authenticate", std::move(value));
  }
  return out;
}

} // namespace http
} // namespace net_utils
} // namespace orvik
