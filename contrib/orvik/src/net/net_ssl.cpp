#include "orvik/net/net_ssl.h"
#include "orvik/net/net_ssl_counters.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "orvik/file_io_utils.h"
#include "orvik/log.h"

#define NET_SSL_CAT "net.ssl"

namespace orvik {
namespace net_utils {

namespace {

using ssl_stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

constexpr const char* cipher_list =
  "ECDHE-ECDSA-CHACHA20-POLY1305-SHA256:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES256-GCM-SHA384:"
  "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-CHACHA20-POLY1305:ECDHE-RSA-AES256-GCM-SHA384:"
  "ECDHE-RSA-AES128-GCM-SHA256";

constexpr long certificate_lifetime = 15724800; // 182 days

boost::asio::ssl::stream_base::handshake_type to_asio(ssl_role role)
{
  return role == ssl_role::server ? boost::asio::ssl::stream_base::server : boost::asio::ssl::stream_base::client;
}

bool is_ip_literal(const std::string& host, std::string& without_zone)
{
  without_zone = host.substr(0, host.find('%'));
  unsigned char buf[16];
  if (inet_pton(AF_INET, host.c_str(), buf) == 1)
  {
    without_zone = host;
    return true;
  }
  return inet_pton(AF_INET6, without_zone.c_str(), buf) == 1;
}

// The leaf certificate must name the host we connected to.
bool host_matches(X509_STORE_CTX* ctx, const std::string& host, bool preverified)
{
  if (X509_STORE_CTX_get_error_depth(ctx) != 0)
    return preverified;
  X509* cert = X509_STORE_CTX_get_current_cert(ctx);
  if (!cert)
    return false;
  std::string literal;
  if (is_ip_literal(host, literal))
    return X509_check_ip_asc(cert, literal.c_str(), 0) == 1;
  return X509_check_host(cert, host.data(), host.size(), 0, nullptr) == 1;
}

bool finish_certificate(EVP_PKEY* pkey, X509*& cert)
{
  cert = X509_new();
  if (!cert)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to create new X509 certificate");
    return false;
  }
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), certificate_lifetime);
  if (!X509_set_pubkey(cert, pkey))
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error setting pubkey on certificate");
    X509_free(cert);
    cert = nullptr;
    return false;
  }
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  if (X509_sign(cert, pkey, EVP_sha256()) == 0)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error signing certificate");
    X509_free(cert);
    cert = nullptr;
    return false;
  }
  return true;
}

template <typename T, void (*free_fn)(T*)>
struct openssl_deleter
{
  void operator()(T* p) const { free_fn(p); }
};
typedef std::unique_ptr<EVP_PKEY, openssl_deleter<EVP_PKEY, EVP_PKEY_free>> pkey_ptr;
typedef std::unique_ptr<EVP_PKEY_CTX, openssl_deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> pkey_ctx_ptr;
typedef std::unique_ptr<BIGNUM, openssl_deleter<BIGNUM, BN_free>> bignum_ptr;
typedef std::unique_ptr<EC_GROUP, openssl_deleter<EC_GROUP, EC_GROUP_free>> ec_group_ptr;
typedef std::unique_ptr<X509, openssl_deleter<X509, X509_free>> x509_ptr;

std::atomic<std::uint64_t> rsa_generated{0};

// Starts a generation: clears the outputs first so a failure never hands out a stale key.
pkey_ptr start_key(EVP_PKEY*& pkey, X509*& cert)
{
  LOG_INFO_CAT(NET_SSL_CAT, "Generating SSL certificate");
  pkey = nullptr;
  cert = nullptr;
  pkey_ptr key(EVP_PKEY_new());
  if (!key)
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to create new private key");
  return key;
}

// A key generation context for the algorithm; null when it cannot be made.
pkey_ctx_ptr start_generation(const char* algorithm)
{
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, algorithm, nullptr));
  if (ctx && EVP_PKEY_keygen_init(ctx.get()) != 1)
    ctx.reset();
  return ctx;
}

// Generates into the caller's key object, which keeps its owner whatever happens.
bool generate_into(EVP_PKEY_CTX* ctx, EVP_PKEY* key)
{
  EVP_PKEY* target = key;
  return EVP_PKEY_keygen(ctx, &target) == 1 && target == key;
}

// Hands out the key with its certificate; a failed certificate frees the key.
bool finish_key(pkey_ptr key, EVP_PKEY*& pkey, X509*& cert)
{
  if (!finish_certificate(key.get(), cert))
    return false;
  pkey = key.release();
  return true;
}

} // namespace

ssl_options_t::ssl_options_t(std::vector<std::vector<std::uint8_t>> fps, std::string ca)
  : fingerprints(std::move(fps)), ca_path(std::move(ca)), auth(), support(ssl_support_t::enabled),
    verification(ssl_verification_mode::user_certificates)
{
  std::sort(fingerprints.begin(), fingerprints.end());
}

bool ssl_support_from_string(ssl_support_t& out, std::string_view text)
{
  if (text == "disabled")
    out = ssl_support_t::disabled;
  else if (text == "enabled")
    out = ssl_support_t::enabled;
  else if (text == "autodetect")
    out = ssl_support_t::autodetect;
  else
    return false;
  return true;
}

bool ssl_options_t::has_strong_verification(std::string_view host) const noexcept
{
  const auto ends_with = [&](std::string_view suffix) {
    return host.size() > suffix.size() - 1 && host.size() >= suffix.size() &&
           host.substr(host.size() - suffix.size()) == suffix;
  };
  if ((host.size() > 5 && ends_with(".onion")) || (host.size() > 3 && ends_with(".i2p")))
    return true;
  return verification == ssl_verification_mode::user_certificates || verification == ssl_verification_mode::user_ca;
}

bool create_rsa_ssl_certificate(EVP_PKEY*& pkey, X509*& cert)
{
  pkey_ptr key = start_key(pkey, cert);
  if (!key)
    return false;
  const pkey_ctx_ptr ctx = start_generation("RSA");
  if (!ctx)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error allocating RSA private key");
    return false;
  }
  bignum_ptr exponent(BN_new());
  if (!exponent || !BN_set_word(exponent.get(), RSA_F4) ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) <= 0)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error allocating exponent");
    return false;
  }
  if (EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 4096) <= 0 || !generate_into(ctx.get(), key.get()))
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error generating RSA private key");
    return false;
  }
  if (!finish_key(std::move(key), pkey, cert))
    return false;
  ++rsa_generated;
  return true;
}

std::uint64_t rsa_certificates_generated() noexcept { return rsa_generated.load(); }

namespace {

// The key and certificate of a context that has no files of its own. An RSA-4096
// key takes seconds and most servers never ask a client for a certificate, so it
// is made on the first handshake that needs it (the server asks for one, or the
// context serves) and then shared by every connection of the context.
class generated_identity
{
public:
  // False when generation failed; a later handshake tries again.
  bool get(EVP_PKEY*& key, X509*& cert)
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_key)
    {
      EVP_PKEY* new_key = nullptr;
      X509* new_cert = nullptr;
      if (!create_rsa_ssl_certificate(new_key, new_cert))
      {
        LOG_ERROR_CAT(NET_SSL_CAT, "Failed to create certificate");
        return false;
      }
      m_key.reset(new_key);
      m_cert.reset(new_cert);
    }
    key = m_key.get();
    cert = m_cert.get();
    return true;
  }

private:
  std::mutex m_lock;
  pkey_ptr m_key;
  x509_ptr m_cert;
};

void free_identity(void*, void* identity, CRYPTO_EX_DATA*, int, long, void*)
{
  delete static_cast<generated_identity*>(identity);
}

// The context owns its identity through this slot; it is freed with the context.
int identity_slot()
{
  static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, free_identity);
  return slot;
}

// Certificate callback: OpenSSL calls it when the server asks this client for a
// certificate, and early in every handshake in the server role.
int use_generated_identity(SSL* ssl, void*)
{
  if (SSL_get_certificate(ssl) && SSL_get_privatekey(ssl))
    return 1;
  auto* const identity = static_cast<generated_identity*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), identity_slot()));
  if (!identity)
    return 1;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  if (!identity->get(key, cert))
    return 0;
  if (SSL_use_certificate(ssl, cert) != 1)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to use generated certificate");
    return 0;
  }
  if (SSL_use_PrivateKey(ssl, key) != 1)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to use generated RSA private key for RSA");
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to use any generated certificate");
    return 0;
  }
  return 1;
}

} // namespace

bool create_ec_ssl_certificate(EVP_PKEY*& pkey, X509*& cert, int curve)
{
  pkey_ptr key = start_key(pkey, cert);
  if (!key)
    return false;
  const pkey_ctx_ptr ctx = start_generation("EC");
  if (!ctx)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error allocating EC private key");
    return false;
  }
  ec_group_ptr group(EC_GROUP_new_by_curve_name(curve));
  const char* const curve_name = group ? OSSL_EC_curve_nid2name(curve) : nullptr;
  if (!curve_name)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error getting EC group " << curve);
    return false;
  }
  // A key is only as sound as its group: refuse one that fails validation.
  if (EC_GROUP_check(group.get(), nullptr) != 1)
  {
    const char* reason = ERR_reason_error_string(ERR_get_error());
    LOG_ERROR_CAT(NET_SSL_CAT, "Group failed check: " << (reason ? reason : ""));
    return false;
  }
  // The curve encoded by its name, and points uncompressed.
  const OSSL_PARAM params[] = {
    OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>(curve_name), 0),
    OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_ENCODING, const_cast<char*>(OSSL_PKEY_EC_ENCODING_GROUP), 0),
    OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT,
                                     const_cast<char*>(OSSL_PKEY_EC_POINT_CONVERSION_FORMAT_UNCOMPRESSED), 0),
    OSSL_PARAM_construct_end()};
  if (EVP_PKEY_CTX_set_params(ctx.get(), params) != 1)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error setting EC group");
    return false;
  }
  if (!generate_into(ctx.get(), key.get()))
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error generating EC private key");
    return false;
  }
  return finish_key(std::move(key), pkey, cert);
}

void ssl_authentication_t::use_ssl_certificate(boost::asio::ssl::context& ssl_context) const
{
  try
  {
    ssl_context.use_private_key_file(private_key_path, boost::asio::ssl::context::pem);
  }
  catch (const boost::system::system_error&)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to load private key file '" << private_key_path << "' into SSL context");
    throw;
  }
  ssl_context.use_certificate_chain_file(certificate_path);
}

boost::asio::ssl::context ssl_options_t::create_context() const
{
  boost::asio::ssl::context ssl_context{boost::asio::ssl::context::tls};
  SSL_CTX* const native = ssl_context.native_handle();
  if (!native)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to get SSL context");
    throw std::runtime_error("Failed to get SSL context");
  }
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION);
  if (support == ssl_support_t::disabled)
    return ssl_context;

  ssl_context.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv3 |
                          boost::asio::ssl::context::no_tlsv1 | boost::asio::ssl::context::no_tlsv1_1);
  SSL_CTX_set_cipher_list(native, cipher_list);

  SSL_CTX_clear_options(native, SSL_OP_LEGACY_SERVER_CONNECT);
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_options(native, SSL_OP_NO_TICKET);
  SSL_CTX_set_options(native, SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_options(native, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_options(native, SSL_OP_CIPHER_SERVER_PREFERENCE);

  switch (verification)
  {
    case ssl_verification_mode::user_certificates:
      SSL_CTX_set_verify_depth(native, 0);
      /* fallthrough */
    case ssl_verification_mode::user_ca:
      if (!ca_path.empty())
      {
        boost::system::error_code ec;
        ssl_context.load_verify_file(ca_path, ec);
        if (ec)
          throw boost::system::system_error(ec, "Failed to load user CA file at " + ca_path);
      }
      break;
    case ssl_verification_mode::system_ca:
      ssl_context.set_default_verify_paths();
      break;
    case ssl_verification_mode::none:
      break;
  }

  const bool have_key = !auth.private_key_path.empty();
  const bool have_cert = !auth.certificate_path.empty();
  if (have_key != have_cert)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "private key and certificate must be either both given or both empty");
    throw std::runtime_error("private key and certificate must be either both given or both empty");
  }
  const bool key_exists = have_key && orvik::file_io_utils::is_file_exist(auth.private_key_path);
  const bool cert_exists = have_cert && orvik::file_io_utils::is_file_exist(auth.certificate_path);
  if (key_exists && !cert_exists)
  {
    const std::string msg = "private key is present, but certificate file '" + auth.certificate_path + "' is missing";
    LOG_ERROR_CAT(NET_SSL_CAT, msg);
    throw std::runtime_error(msg);
  }
  if (cert_exists && !key_exists)
  {
    const std::string msg = "certificate is present, but private key file '" + auth.private_key_path + "' is missing";
    LOG_ERROR_CAT(NET_SSL_CAT, msg);
    throw std::runtime_error(msg);
  }
  if (!have_key)
  {
    std::unique_ptr<generated_identity> identity(new generated_identity);
    if (identity_slot() < 0 || SSL_CTX_set_ex_data(native, identity_slot(), identity.get()) != 1)
    {
      LOG_ERROR_CAT(NET_SSL_CAT, "Failed to create certificate");
      throw std::runtime_error("Failed to create certificate");
    }
    identity.release();
    SSL_CTX_set_cert_cb(native, use_generated_identity, nullptr);
  }
  else
    auth.use_ssl_certificate(ssl_context);
  return ssl_context;
}

bool ssl_options_t::has_fingerprint(boost::asio::ssl::verify_context& ctx) const
{
  if (fingerprints.empty())
    return false;
  X509_STORE_CTX* const sctx = ctx.native_handle();
  if (!sctx)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Error getting verify_context handle");
    return false;
  }
  X509* cert = X509_STORE_CTX_get0_cert(sctx);
  if (!cert)
  {
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(sctx);
    if (chain && sk_X509_num(chain) > 0)
      cert = sk_X509_value(chain, 0);
  }
  if (!cert)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "No certificate found in verify_context");
    return false;
  }
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (!X509_digest(cert, EVP_sha256(), digest.data(), &len))
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Failed to create certificate fingerprint");
    return false;
  }
  digest.resize(len);
  return std::binary_search(fingerprints.begin(), fingerprints.end(), digest);
}

namespace {

class certificate_refusal_category_t final : public boost::system::error_category
{
public:
  const char* name() const noexcept override { return "certificate refused"; }
  std::string message(int code) const override
  {
    switch (code)
    {
      case X509_V_ERR_CERT_HAS_EXPIRED:
        return "it has expired";
      case X509_V_ERR_CERT_NOT_YET_VALID:
        return "it is not valid yet";
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
      case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
      case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      case X509_V_ERR_CERT_UNTRUSTED:
        return "unknown issuer: no trusted certificate authority signed it";
      case X509_V_ERR_CERT_CHAIN_TOO_LONG:
        return "it is signed through a chain of certificates, which is not allowed";
      case X509_V_ERR_HOSTNAME_MISMATCH:
      case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "it was issued for another host";
      case X509_V_ERR_APPLICATION_VERIFICATION:
        return "its fingerprint is not among the allowed ones";
      default:
        return X509_verify_cert_error_string(code);
    }
  }
};

// The handshake failed on the certificate check (and not on the link or the protocol):
// that check's code, in the refusal category.
boost::system::error_code certificate_refusal(SSL* ssl, const boost::system::error_code& handshake_error)
{
  if (handshake_error.category() != boost::asio::error::get_ssl_category() ||
      ERR_GET_REASON(static_cast<unsigned long>(handshake_error.value())) != SSL_R_CERTIFICATE_VERIFY_FAILED)
    return {};
  const long code = ssl ? SSL_get_verify_result(ssl) : X509_V_OK;
  return boost::system::error_code(code == X509_V_OK ? X509_V_ERR_UNSPECIFIED : static_cast<int>(code),
                                   certificate_refusal_category());
}

} // namespace

const boost::system::error_category& certificate_refusal_category() noexcept
{
  static const certificate_refusal_category_t category;
  return category;
}

template <typename Stream>
void ssl_options_t::configure(Stream& stream, ssl_role role, const std::string& host) const
{
  stream.lowest_layer().set_option(boost::asio::ip::tcp::no_delay(true));
  if (role == ssl_role::client && !host.empty())
    SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());

  if (verification == ssl_verification_mode::none ||
      (role == ssl_role::server && fingerprints.empty() && ca_path.empty()))
  {
    stream.set_verify_mode(boost::asio::ssl::verify_none);
    return;
  }
  stream.set_verify_mode(boost::asio::ssl::verify_peer | boost::asio::ssl::verify_fail_if_no_peer_cert);
  stream.set_verify_callback([this, &host](bool preverified, boost::asio::ssl::verify_context& ctx) {
    if (preverified &&
        (verification != ssl_verification_mode::system_ca || host.empty() ||
         host_matches(ctx.native_handle(), host, preverified)))
      return true;
    if (has_fingerprint(ctx))
      return true;
    // An unverified peer is tolerated only in autodetect mode, and never when
    // the user asked for pinning or a CA of their own.
    if (support != ssl_support_t::autodetect || requires_verified_peer())
    {
      // The check's code becomes the reason the user is shown: with pins alone that is the
      // pin, whatever else is wrong; a verified chain refused here names another host.
      X509_STORE_CTX* const native = ctx.native_handle();
      if (!fingerprints.empty() && ca_path.empty())
        X509_STORE_CTX_set_error(native, X509_V_ERR_APPLICATION_VERIFICATION);
      else if (X509_STORE_CTX_get_error(native) == X509_V_OK)
        X509_STORE_CTX_set_error(native, preverified ? X509_V_ERR_HOSTNAME_MISMATCH : X509_V_ERR_UNSPECIFIED);
      LOG_ERROR_CAT(NET_SSL_CAT, "SSL certificate is not in the allowed list, connection dropped");
      return false;
    }
    LOG_WARNING_CAT(NET_SSL_CAT, "SSL peer has not been verified");
    return true;
  });
}

template <typename Stream>
bool ssl_options_t::handshake(boost::asio::io_context& loop, Stream& stream, ssl_role role,
                              const boost::asio::const_buffer& received, const std::string& host,
                              std::chrono::milliseconds timeout, boost::system::error_code* failure) const
{
  configure(stream, role, host);
  if (loop.stopped())
    loop.restart();

  struct state_t
  {
    std::mutex lock;
    std::condition_variable cond;
    boost::system::error_code result;
    bool timer_pending = true;
    bool handshake_pending = true;
    bool timer_cancelled = false;
    bool handshake_cancelled = false;
  };
  auto state = std::make_shared<state_t>();

  boost::asio::strand<boost::asio::io_context::executor_type> strand(loop.get_executor());
  boost::asio::steady_timer timer(loop);
  const auto now = std::chrono::steady_clock::now();
  const auto limit = std::chrono::steady_clock::time_point::max();
  timer.expires_at(timeout.count() < 0 || limit - now <= timeout ? limit : now + timeout);

  timer.async_wait([state, &stream](const boost::system::error_code&) {
    std::unique_lock<std::mutex> guard(state->lock);
    state->timer_pending = false;
    state->cond.notify_all();
    if (!state->timer_cancelled)
    {
      state->handshake_cancelled = true;
      boost::system::error_code ignored;
      stream.lowest_layer().cancel(ignored);
    }
  });

  boost::asio::post(strand, [state, &stream, &timer, role, received, strand]() {
    stream.async_handshake(to_asio(role), boost::asio::buffer(received),
                           boost::asio::bind_executor(strand, [state, &timer](const boost::system::error_code& ec, std::size_t) {
                             std::unique_lock<std::mutex> guard(state->lock);
                             state->handshake_pending = false;
                             state->cond.notify_all();
                             state->result = ec;
                             if (!state->handshake_cancelled)
                             {
                               state->timer_cancelled = true;
                               timer.cancel();
                             }
                           }));
  });

  for (;;)
  {
    loop.poll_one();
    std::unique_lock<std::mutex> guard(state->lock);
    if (!state->timer_pending && !state->handshake_pending)
      break;
    guard.unlock();
    // Nothing ready: block for the next handler, at most 30 ms.
    loop.run_one_for(std::chrono::milliseconds(30));
    guard.lock();
    if (!state->timer_pending && !state->handshake_pending)
      break;
  }

  if (state->result)
  {
    const boost::system::error_code refusal = certificate_refusal(stream.native_handle(), state->result);
    if (failure)
    {
      if (state->handshake_cancelled)
        *failure = boost::asio::error::timed_out;
      else
        *failure = refusal ? refusal : state->result;
    }
    boost::system::error_code ignored;
    stream.lowest_layer().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    stream.lowest_layer().close(ignored);
    LOG_ERROR_CAT(NET_SSL_CAT, "SSL handshake failed, connection dropped: " << state->result.message());
    if (refusal)
      LOG_ERROR_CAT(NET_SSL_CAT, "The peer's certificate was refused: " << refusal.message());
    return false;
  }
  LOG_DEBUG_CAT(NET_SSL_CAT, "SSL handshake success");
  return true;
}

template void ssl_options_t::configure<ssl_stream>(ssl_stream&, ssl_role, const std::string&) const;
template bool ssl_options_t::handshake<ssl_stream>(boost::asio::io_context&, ssl_stream&, ssl_role,
                                                   const boost::asio::const_buffer&, const std::string&,
                                                   std::chrono::milliseconds, boost::system::error_code*) const;

bool is_ssl(const unsigned char* data, std::size_t length)
{
  if (length <= 8)
    return false;
  LOG_DEBUG_CAT(NET_SSL_CAT, "SSL detection buffer, " << length << " bytes: " << unsigned(data[0]) << " " << unsigned(data[1])
                                                << " " << unsigned(data[2]) << " " << unsigned(data[3]) << " "
                                                << unsigned(data[4]) << " " << unsigned(data[5]) << " "
                                                << unsigned(data[6]) << " " << unsigned(data[7]) << " "
                                                << unsigned(data[8]));
  return data[0] == 0x16 && data[1] == 3 && data[5] == 1 && data[6] == 0 &&
         (data[7] * 256u + data[8]) + 4 == (data[3] * 256u + data[4]);
}

boost::system::error_code store_ssl_keys(boost::asio::ssl::context& ssl, const boost::filesystem::path& base)
{
  const auto einval = boost::system::error_code(EINVAL, boost::system::system_category());
  SSL_CTX* const native = ssl.native_handle();
  if (!native)
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Context is null");
    return einval;
  }
  if (base.empty())
  {
    LOG_ERROR_CAT(NET_SSL_CAT, "Need filename");
    return einval;
  }
  std::unique_ptr<SSL, decltype(&SSL_free)> conn(SSL_new(native), SSL_free);
  if (!conn)
    return einval;
  // A generated identity is made here if no handshake has needed it yet.
  if (use_generated_identity(conn.get(), nullptr) != 1)
    return einval;
  EVP_PKEY* const key = SSL_get_privatekey(conn.get());
  X509* const cert = SSL_get_certificate(conn.get());
  if (!key || !cert)
    return einval;

  const auto write_one = [](const std::string& path, mode_t mode, bool is_key, auto&& writer) -> boost::system::error_code {
    const bool existed = orvik::file_io_utils::is_file_exist(path);
    // Created owner-only, so the key is never readable by others, not even briefly.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::FILE* f = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!f)
    {
      const int err = errno;
      if (fd >= 0)
        ::close(fd);
      if (is_key)
      {
        if (existed)
          LOG_ERROR_CAT(NET_SSL_CAT, "Permission denied to overwrite SSL private key file: '" << path << "'");
        else
          LOG_ERROR_CAT(NET_SSL_CAT, "Could not open SSL private key file for writing: '" << path << "'");
      }
      return boost::system::error_code(err, boost::system::system_category());
    }
    if (::fchmod(fd, mode) != 0)
    {
      const int err = errno;
      std::fclose(f);
      return boost::system::error_code(err, boost::system::system_category());
    }
    if (!writer(f))
    {
      std::fclose(f);
      return boost::system::error_code(static_cast<int>(ERR_get_error()), boost::asio::error::get_ssl_category());
    }
    if (std::fclose(f) != 0)
      return boost::system::error_code(errno, boost::system::system_category());
    return {};
  };

  boost::system::error_code ec =
    write_one(base.string() + ".key", 0400, true,
              [key](std::FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1; });
  if (ec)
    return ec;
  return write_one(base.string() + ".crt", 0444, false, [cert](std::FILE* f) { return PEM_write_X509(f, cert) == 1; });
}

} // namespace net_utils
} // namespace orvik
