#include "common/dns_utils.h"

#include <arpa/inet.h>
#include <unbound.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>

#include "orvik/log.h"

#define DNS_CAT "net.dns"

namespace tools {

namespace {

constexpr int DNS_CLASS_IN = 1;
constexpr int DNS_TYPE_A = 1;
constexpr int DNS_TYPE_TXT = 16;
constexpr int DNS_TYPE_AAAA = 28;
constexpr int DNS_TYPE_TLSA = 52;

// Public resolvers that validate DNSSEC, alternating between three operators so
// that one operator's outage leaves others in the list.
const char* const DEFAULT_DNS_PUBLIC_ADDR[] = {
  "1.1.1.1",         // Cloudflare
  "9.9.9.9",         // Quad9
  "8.8.8.8",         // Google
  "1.0.0.1",         // Cloudflare
  "149.112.112.112", // Quad9
};
static_assert(sizeof(DEFAULT_DNS_PUBLIC_ADDR) / sizeof(DEFAULT_DNS_PUBLIC_ADDR[0]) == 5, "five public resolvers");

// Created before main; guards creation of and access to the shared resolver.
std::mutex instance_lock;

// The root zone's key-signing keys as IANA publishes them (KSK-2017, and KSK-2024,
// which has signed the root key set since October 2026). The retired KSK-2010 is gone.
const std::vector<std::string>& get_builtin_ds()
{
  static const std::vector<std::string> ds = {
    ". IN DS 20326 8 2 E06D44B80B8F1D39A95C0B0D7C65D08458E880409BBC683457104237C7F8EC8D\n",
    ". IN DS 38696 8 2 683D2D0ACB8C9B712A1948B27F741219298D0A450D612C483AF444A4C0FB2B16\n",
  };
  return ds;
}

const char* get_record_name(int record_type)
{
  switch (record_type)
  {
  case DNS_TYPE_A:
    return "A";
  case DNS_TYPE_AAAA:
    return "AAAA";
  case DNS_TYPE_TXT:
    return "TXT";
  case DNS_TYPE_TLSA:
    return "TLSA";
  default:
    return "unknown";
  }
}

std::string join(const std::vector<std::string>& items)
{
  std::string out;
  for (const auto& s : items)
  {
    if (!out.empty())
      out += ", ";
    out += s;
  }
  return out;
}

// The library takes its set-up texts as char*: hand it a private copy, freed right
// after the call.
class c_copy
{
public:
  explicit c_copy(const std::string& s) : m_p(::strdup(s.c_str())) {}
  ~c_copy() { std::free(m_p); }
  c_copy(const c_copy&) = delete;
  c_copy& operator=(const c_copy&) = delete;
  char* get() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }

private:
  char* m_p;
};

} // namespace

struct DNSResolverData
{
  ub_ctx* m_ub_context = nullptr;
};

namespace {

void add_anchors(ub_ctx* ctx, const std::vector<std::string>& anchors)
{
  for (const auto& ds : anchors)
  {
    LOG_INFO_CAT(DNS_CAT, "adding trust anchor: " << ds);
    if (c_copy s{ds})
      ub_ctx_add_ta(ctx, s.get());
  }
}

void set_option(ub_ctx* ctx, const std::string& option, const std::string& value)
{
  c_copy o{option}, v{value};
  if (o && v)
    ub_ctx_set_option(ctx, o.get(), v.get());
}

// Every query goes to the forwarders, over TCP.
void use_tcp_forwarders(ub_ctx* ctx, const std::vector<std::string>& forwarders)
{
  for (const auto& ip : forwarders)
    if (c_copy s{ip})
      ub_ctx_set_fwd(ctx, s.get());
  set_option(ctx, "do-udp:", "no");
  set_option(ctx, "do-tcp:", "yes");
}

} // namespace

std::optional<std::string> ipv4_to_string(const char* src, std::size_t len)
{
  if (len < 4)
  {
    LOG_ERROR_CAT(DNS_CAT, "Invalid IPv4 address: " << std::string(src, len));
    return std::nullopt;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(src);
  std::ostringstream ss;
  ss << unsigned(b[0]) << "." << unsigned(b[1]) << "." << unsigned(b[2]) << "." << unsigned(b[3]);
  return ss.str();
}

std::optional<std::string> ipv6_to_string(const char* src, std::size_t len)
{
  // Only a well-formed record: a shorter or longer one has no single address to show.
  if (len != 16)
    return std::nullopt;
  char text[INET6_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET6, src, text, sizeof(text)))
    return std::nullopt;
  return std::string(text);
}

std::optional<std::string> txt_to_string(const char* src, std::size_t len)
{
  if (len == 0)
    return std::nullopt;
  return std::string(src + 1, len - 1);
}

std::optional<std::string> tlsa_to_string(const char* src, std::size_t len)
{
  if (len < 4)
    return std::nullopt;
  return std::string(src, len);
}

DNSResolver::DNSResolver() : m_data(new DNSResolverData())
{
  std::vector<std::string> dns_public_addr;
  const char* dns_public = std::getenv("DNS_PUBLIC");
  if (dns_public)
  {
    dns_public_addr = dns_utils::parse_dns_public(dns_public);
    if (dns_public_addr.empty())
      LOG_ERROR_CAT(DNS_CAT, "Failed to parse DNS_PUBLIC");
  }

  if (!dns_public_addr.empty())
  {
    LOG_INFO_CAT("global", "Using public DNS server(s): " << join(dns_public_addr) << " (TCP)");
    m_data->m_ub_context = ub_ctx_create();
    if (m_data->m_ub_context)
      use_tcp_forwarders(m_data->m_ub_context, dns_public_addr);
  }
  else
  {
    m_data->m_ub_context = ub_ctx_create();
    if (m_data->m_ub_context)
    {
      ub_ctx_resolvconf(m_data->m_ub_context, nullptr);
      ub_ctx_hosts(m_data->m_ub_context, nullptr);
    }
  }

  // Without a context no lookup can work; they then return nothing instead of
  // handing the library a null context.
  if (m_data->m_ub_context)
    add_anchors(m_data->m_ub_context, get_builtin_ds());
  else
    LOG_ERROR_CAT(DNS_CAT, "Failed to create the DNS resolver context");
}

DNSResolver::DNSResolver(const std::vector<std::string>& tcp_forwarders, const std::vector<std::string>& trust_anchors)
  : m_data(new DNSResolverData())
{
  m_data->m_ub_context = ub_ctx_create();
  if (!m_data->m_ub_context)
    return;
  use_tcp_forwarders(m_data->m_ub_context, tcp_forwarders);
  add_anchors(m_data->m_ub_context, trust_anchors);
}

DNSResolver::~DNSResolver()
{
  if (m_data)
  {
    if (m_data->m_ub_context)
      ub_ctx_delete(m_data->m_ub_context);
    delete m_data;
  }
}

namespace {
std::unique_ptr<DNSResolver>& shared_resolver()
{
  static std::unique_ptr<DNSResolver> shared;
  return shared;
}
} // namespace

DNSResolver& DNSResolver::instance()
{
  std::lock_guard<std::mutex> lock(instance_lock);
  std::unique_ptr<DNSResolver>& shared = shared_resolver();
  if (!shared)
    shared.reset(new DNSResolver());
  return *shared;
}

void DNSResolver::replace_instance(const std::vector<std::string>& tcp_forwarders,
                                   const std::vector<std::string>& trust_anchors)
{
  std::lock_guard<std::mutex> lock(instance_lock);
  shared_resolver().reset(new DNSResolver(tcp_forwarders, trust_anchors));
}

DNSResolver DNSResolver::create() { return DNSResolver(); }

std::vector<std::string> DNSResolver::get_record(const std::string& url, int record_type, record_reader reader,
                                                 bool& dnssec_available, bool& dnssec_valid)
{
  std::vector<std::string> addresses;
  dnssec_available = false;
  dnssec_valid = false;

  LOG_DEBUG_CAT(DNS_CAT, "Performing DNSSEC " << get_record_name(record_type) << " record query for " << url);

  if (!m_data->m_ub_context)
    return addresses;

  ub_result* result = nullptr;
  if (ub_resolve(m_data->m_ub_context, url.c_str(), record_type, DNS_CLASS_IN, &result))
  {
    ub_resolve_free(result);
    return addresses;
  }

  dnssec_available = result->secure || result->bogus;
  dnssec_valid = result->secure && !result->bogus;
  if (dnssec_available && !dnssec_valid)
    LOG_WARNING_CAT(DNS_CAT, "Invalid DNSSEC " << get_record_name(record_type) << " record signature for " << url << ": "
                                         << (result->why_bogus ? result->why_bogus : ""));

  if (result->havedata)
  {
    for (std::size_t i = 0; result->data[i] != nullptr; ++i)
    {
      std::optional<std::string> text = reader(result->data[i], static_cast<std::size_t>(result->len[i]));
      if (text)
      {
        LOG_INFO_CAT(DNS_CAT, "Found " << get_record_name(record_type) << " record for " << url);
        addresses.push_back(std::move(*text));
      }
    }
  }

  ub_resolve_free(result);
  return addresses;
}

std::vector<std::string> DNSResolver::get_ipv4(const std::string& url, bool& dnssec_available, bool& dnssec_valid)
{
  return get_record(url, DNS_TYPE_A, ipv4_to_string, dnssec_available, dnssec_valid);
}

std::vector<std::string> DNSResolver::get_ipv6(const std::string& url, bool& dnssec_available, bool& dnssec_valid)
{
  return get_record(url, DNS_TYPE_AAAA, ipv6_to_string, dnssec_available, dnssec_valid);
}

std::vector<std::string> DNSResolver::get_txt_record(const std::string& url, bool& dnssec_available,
                                                     bool& dnssec_valid)
{
  return get_record(url, DNS_TYPE_TXT, txt_to_string, dnssec_available, dnssec_valid);
}

std::vector<std::string> DNSResolver::get_tlsa_tcp_record(std::string_view url, std::string_view port,
                                                          bool& dnssec_available, bool& dnssec_valid)
{
  std::string service_addr;
  service_addr.reserve(url.size() + port.size() + 7);
  service_addr.append("_");
  service_addr.append(port.data(), port.size());
  service_addr.append("._tcp.");
  service_addr.append(url.data(), url.size());
  return get_record(service_addr, DNS_TYPE_TLSA, tlsa_to_string, dnssec_available, dnssec_valid);
}

std::string DNSResolver::get_dns_format_from_oa_address(const std::string& oa_addr)
{
  std::string addr(oa_addr);
  const auto first_at = addr.find('@');
  if (first_at != std::string::npos)
    addr.replace(first_at, 1, ".");
  return addr;
}

namespace dns_utils {

std::vector<std::string> parse_dns_public(const char* s)
{
  unsigned ip0, ip1, ip2, ip3;
  char c;
  std::vector<std::string> dns_public_addr;
  if (!std::strcmp(s, "tcp"))
  {
    for (const char* ip : DEFAULT_DNS_PUBLIC_ADDR)
      dns_public_addr.push_back(ip);
    LOG_WARNING_CAT(DNS_CAT, "Using default public DNS server(s): " << join(dns_public_addr) << " (TCP)");
  }
  else if (std::sscanf(s, "tcp://%u.%u.%u.%u%c", &ip0, &ip1, &ip2, &ip3, &c) == 4)
  {
    const char* ip = s + std::strlen("tcp://");
    in_addr parsed;
    if (ip0 > 255 || ip1 > 255 || ip2 > 255 || ip3 > 255)
    {
      LOG_ERROR_CAT(DNS_CAT, "Invalid IP: " << s << ", using default");
    }
    // The pattern also lets through signs, blanks and leading zeros, which the
    // library refuses as a forwarder: queries would then bypass both the named
    // server and the system's resolver.
    else if (::inet_pton(AF_INET, ip, &parsed) != 1)
    {
      LOG_ERROR_CAT(DNS_CAT, "Invalid DNS_PUBLIC contents, ignored");
    }
    else
    {
      dns_public_addr.push_back(ip);
    }
  }
  else
  {
    LOG_ERROR_CAT(DNS_CAT, "Invalid DNS_PUBLIC contents, ignored");
  }
  return dns_public_addr;
}

std::string address_from_txt_record(const std::string& s)
{
  const auto pos = s.find("oa1:qvx");
  if (pos == std::string::npos)
    return {};
  const auto pos2 = s.find("recipient_address=", pos);
  if (pos2 == std::string::npos)
    return {};
  const auto start = pos2 + std::strlen("recipient_address=");
  const auto end = s.find(';', start);
  if (end == std::string::npos)
    return {};
  // Standard addresses and subaddresses are 95 characters, integrated ones 106.
  const auto len = end - start;
  if (len == 95 || len == 106)
    return s.substr(start, len);
  return {};
}

std::vector<std::string> addresses_from_url(const std::string& url, bool& dnssec_valid)
{
  std::vector<std::string> addresses;
  const std::string oa_addr = DNSResolver::instance().get_dns_format_from_oa_address(url);
  bool dnssec_available = false, dnssec_isvalid = false;
  const std::vector<std::string> records =
    DNSResolver::instance().get_txt_record(oa_addr, dnssec_available, dnssec_isvalid);
  dnssec_valid = dnssec_available && dnssec_isvalid;
  for (const auto& rec : records)
  {
    std::string addr = address_from_txt_record(rec);
    if (!addr.empty())
      addresses.push_back(std::move(addr));
  }
  return addresses;
}

std::string get_account_address_as_str_from_url(
  const std::string& url, bool& dnssec_valid,
  std::function<std::string(const std::string&, const std::vector<std::string>&, bool)> confirm_dns)
{
  const std::vector<std::string> addresses = addresses_from_url(url, dnssec_valid);
  if (addresses.empty())
  {
    LOG_ERROR_CAT(DNS_CAT, "wrong address: " << url);
    return {};
  }
  return confirm_dns(url, addresses, dnssec_valid);
}

} // namespace dns_utils
} // namespace tools
