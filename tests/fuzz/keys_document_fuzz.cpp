// Keys documents from outside: the input is the document as it stands once deciphered.
// It is sealed under a fixed password, as a keys file would be, and read back by the
// engine; anything may be refused, nothing may crash or over-allocate.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "crypto/chacha.h"
#include "orvik/log.h"
#include "serialization/serialization.h"
#include "wallet/files/keys_file.h"
#include "wallet/engine/vivero2.h"
#include "fuzz_log_levels.h"

namespace
{
class no_client : public orvik::net_utils::http::http_client_factory
{
  class client : public orvik::net_utils::http::abstract_http_client
  {
    void set_server(std::string, std::string, boost::optional<orvik::net_utils::http::login>,
                    orvik::net_utils::ssl_options_t) override
    {
    }
    void set_auto_connect(bool) override {}
    bool connect(std::chrono::milliseconds) override { return false; }
    bool disconnect() override { return true; }
    bool is_connected(bool*) override { return false; }
    bool invoke(boost::string_ref, boost::string_ref, boost::string_ref, std::chrono::milliseconds,
                const orvik::net_utils::http::http_response_info**, const orvik::net_utils::http::fields_list&) override
    {
      return false;
    }
    bool invoke_get(boost::string_ref, std::chrono::milliseconds, const std::string&,
                    const orvik::net_utils::http::http_response_info**,
                    const orvik::net_utils::http::fields_list&) override
    {
      return false;
    }
    bool invoke_post(boost::string_ref, const std::string&, std::chrono::milliseconds,
                     const orvik::net_utils::http::http_response_info**,
                     const orvik::net_utils::http::fields_list&) override
    {
      return false;
    }
    std::uint64_t get_bytes_sent() const override { return 0; }
    std::uint64_t get_bytes_received() const override { return 0; }
  };

public:
  std::unique_ptr<orvik::net_utils::http::abstract_http_client> create() override
  {
    return std::unique_ptr<orvik::net_utils::http::abstract_http_client>(new client());
  }
};

const orvik::wipeable_string& password()
{
  static const orvik::wipeable_string p("fuzz");
  return p;
}

tools::vivero2& engine()
{
  static tools::vivero2 w(zazorededa::MAINNET, 1, true, std::unique_ptr<no_client>(new no_client()));
  return w;
}

const crypto::chacha_key& sealing_key()
{
  static crypto::chacha_key key = [] {
    crypto::chacha_key k;
    engine().generate_chacha_key_from_password(password(), k);
    return k;
  }();
  return key;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  tools::vivero2::keys_file_data envelope;
  envelope.account_data.resize(size);
  if (size)
    crypto::chacha20(data, size, sealing_key(), envelope.iv, &envelope.account_data[0]);
  std::string bytes;
  ::serialization::dump_binary(envelope, bytes);
  try
  {
    engine().load_keys_buf(bytes, password());
  }
  catch (const std::exception&)
  {
  }
  // The bare account record reader takes outside bytes too.
  zazorededa::account_base account;
  tools::load_account_record(account, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
