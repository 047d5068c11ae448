// Self-signed certificate generation: the fields of RSA and EC certificates as OpenSSL
// reads them, and every failure step (faults injected by wrapping two libcrypto calls)
// logging its text, handing out nothing and leaking nothing.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "log_capture.h"
#include "orvik/net/net_ssl.h"

namespace {
bool g_fail_group_check = false;
bool g_fail_keygen = false;
} // namespace

// Wrappers of libcrypto calls: they fail once on demand and otherwise forward.
extern "C" int EC_GROUP_check(const EC_GROUP* group, BN_CTX* ctx)
{
  if (g_fail_group_check)
  {
    g_fail_group_check = false;
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_GROUP_ORDER);
    return 0;
  }
  typedef int (*real_fn)(const EC_GROUP*, BN_CTX*);
  static const real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "EC_GROUP_check"));
  return real(group, ctx);
}

extern "C" int EVP_PKEY_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY** key)
{
  if (g_fail_keygen)
  {
    g_fail_keygen = false;
    return 0;
  }
  typedef int (*real_fn)(EVP_PKEY_CTX*, EVP_PKEY**);
  static const real_fn real = reinterpret_cast<real_fn>(dlsym(RTLD_NEXT, "EVP_PKEY_keygen"));
  return real(ctx, key);
}

namespace {

using orvik::net_utils::create_ec_ssl_certificate;
using orvik::net_utils::create_rsa_ssl_certificate;

std::string run_output(const std::string& cmd)
{
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string out;
  if (!p)
    return out;
  char buf[1024];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  ::pclose(p);
  return out;
}

// The certificate and key as PEM files, read back by the openssl command.
class pem_files
{
public:
  pem_files(EVP_PKEY* key, X509* cert)
  {
    char tmpl[] = "/tmp/tavrel-cert-XXXXXX";
    if (::mkdtemp(tmpl))
      m_dir = tmpl;
    FILE* f = std::fopen(cert_path().c_str(), "w");
    PEM_write_X509(f, cert);
    std::fclose(f);
    f = std::fopen(key_path().c_str(), "w");
    PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
  }
  ~pem_files()
  {
    std::remove(cert_path().c_str());
    std::remove(key_path().c_str());
    ::rmdir(m_dir.c_str());
  }
  std::string cert_path() const { return m_dir + "/c.pem"; }
  std::string key_path() const { return m_dir + "/k.pem"; }

private:
  std::string m_dir;
};

void expect_common_fields(EVP_PKEY* key, X509* cert)
{
  EXPECT_EQ(1, ASN1_INTEGER_get(X509_get0_serialNumber(cert)));
  int days = 0, seconds = 0;
  ASSERT_EQ(1, ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)));
  EXPECT_EQ(15724800, days * 86400 + seconds);
  EXPECT_EQ(0, X509_NAME_entry_count(X509_get_subject_name(cert)));
  EXPECT_EQ(0, X509_NAME_entry_count(X509_get_issuer_name(cert)));
  EXPECT_EQ(1, X509_verify(cert, key));
  EXPECT_EQ(NID_sha256, X509_get_signature_nid(cert) == NID_ecdsa_with_SHA256 ? NID_sha256
                        : X509_get_signature_nid(cert) == NID_sha256WithRSAEncryption ? NID_sha256
                                                                                      : 0);
}

std::string pkey_text_param(EVP_PKEY* key, const char* name)
{
  char buf[80] = "";
  std::size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(key, name, buf, sizeof(buf), &len) != 1)
    return std::string();
  return std::string(buf, len);
}

struct curve_case
{
  int nid;
  const char* name;
  int bits;
};

} // namespace

TEST(certificate_generation, ec_certificates_on_named_curves)
{
  for (const curve_case& c : {curve_case{NID_X9_62_prime256v1, "prime256v1", 256},
                              curve_case{NID_secp384r1, "secp384r1", 384}, curve_case{NID_secp521r1, "secp521r1", 521}})
  {
    log_capture cap("net.ssl:INFO");
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ASSERT_TRUE(create_ec_ssl_certificate(key, cert, c.nid)) << c.name;
    EXPECT_EQ(EVP_PKEY_EC, EVP_PKEY_get_base_id(key));
    EXPECT_EQ(c.bits, EVP_PKEY_get_bits(key));
    EXPECT_EQ(c.name, pkey_text_param(key, OSSL_PKEY_PARAM_GROUP_NAME));
    expect_common_fields(key, cert);
    EXPECT_EQ(1u, cap.count("net.ssl|INFO|Generating SSL certificate"));
    {
      pem_files files(key, cert);
      const std::string text = run_output("openssl x509 -noout -text -in '" + files.cert_path() + "'");
      // Named-curve encoding names the curve's OID; an uncompressed point starts with 04.
      EXPECT_NE(std::string::npos, text.find(std::string("ASN1 OID: ") + c.name)) << text;
      const std::size_t pub = text.find("pub:\n");
      ASSERT_NE(std::string::npos, pub) << text;
      const std::size_t first = text.find_first_not_of(" \n", pub + 5);
      EXPECT_EQ("04:", text.substr(first, 3)) << text;
      EXPECT_NE(std::string::npos, text.find("Signature Algorithm: ecdsa-with-SHA256")) << text;
      EXPECT_NE(std::string::npos, run_output("openssl pkey -check -noout -in '" + files.key_path() + "' 2>&1")
                                     .find("Key is valid"));
    }
    EVP_PKEY_free(key);
    X509_free(cert);
  }
}

TEST(certificate_generation, ec_failures_log_and_hand_out_nothing)
{
  struct failure_case
  {
    int nid;
    bool fail_group_check;
    bool fail_keygen;
    std::string record;
  };
  const failure_case cases[] = {
    {999999, false, false, "net.ssl|ERROR|Error getting EC group 999999"},
    {0, false, false, "net.ssl|ERROR|Error getting EC group 0"},
    {NID_X9_62_prime256v1, true, false, "net.ssl|ERROR|Group failed check: invalid group order"},
    {NID_X9_62_prime256v1, false, true, "net.ssl|ERROR|Error generating EC private key"},
  };
  for (const failure_case& c : cases)
  {
    log_capture cap("net.ssl:INFO");
    g_fail_group_check = c.fail_group_check;
    g_fail_keygen = c.fail_keygen;
    // Stale values from an earlier call must not survive a failure.
    EVP_PKEY* key = reinterpret_cast<EVP_PKEY*>(0x1);
    X509* cert = reinterpret_cast<X509*>(0x1);
    EXPECT_FALSE(create_ec_ssl_certificate(key, cert, c.nid)) << c.record;
    EXPECT_EQ(nullptr, key);
    EXPECT_EQ(nullptr, cert);
    const auto lines = cap.lines();
    ASSERT_EQ(2u, lines.size()) << c.record;
    EXPECT_EQ("net.ssl|INFO|Generating SSL certificate", lines[0]);
    EXPECT_EQ(c.record, lines[1]);
    EXPECT_FALSE(g_fail_group_check);
    EXPECT_FALSE(g_fail_keygen);
    ERR_clear_error();
  }
}

TEST(certificate_generation, rsa_certificate_and_generation_failure)
{
  {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ASSERT_TRUE(create_rsa_ssl_certificate(key, cert));
    EXPECT_EQ(EVP_PKEY_RSA, EVP_PKEY_get_base_id(key));
    EXPECT_EQ(4096, EVP_PKEY_get_bits(key));
    BIGNUM* e = nullptr;
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e));
    EXPECT_EQ(65537u, BN_get_word(e));
    BN_free(e);
    expect_common_fields(key, cert);
    {
      pem_files files(key, cert);
      const std::string text = run_output("openssl x509 -noout -text -in '" + files.cert_path() + "'");
      EXPECT_NE(std::string::npos, text.find("Public Key Algorithm: rsaEncryption")) << text;
      EXPECT_NE(std::string::npos, text.find("Public-Key: (4096 bit)")) << text;
      EXPECT_NE(std::string::npos, text.find("Exponent: 65537 (0x10001)")) << text;
      EXPECT_NE(std::string::npos, text.find("Signature Algorithm: sha256WithRSAEncryption")) << text;
      EXPECT_NE(std::string::npos, run_output("openssl pkey -check -noout -in '" + files.key_path() + "' 2>&1")
                                     .find("Key is valid"));
    }
    EVP_PKEY_free(key);
    X509_free(cert);
  }
  log_capture cap("net.ssl:INFO");
  g_fail_keygen = true;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  EXPECT_FALSE(create_rsa_ssl_certificate(key, cert));
  EXPECT_EQ(nullptr, key);
  EXPECT_EQ(nullptr, cert);
  const auto lines = cap.lines();
  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("net.ssl|ERROR|Error generating RSA private key", lines[1]);
  EXPECT_FALSE(g_fail_keygen);
}
