// The message store: its options, the texts of its enumerations and its start state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "wallet/message_store.h"

namespace
{
namespace po = boost::program_options;
using orvik::net_utils::http::abstract_http_client;

// Records where the store points its connection; it never connects.
struct recording_client : abstract_http_client
{
  struct server
  {
    std::string host;
    std::string port;
    bool with_login = false;
    orvik::net_utils::ssl_support_t support = orvik::net_utils::ssl_support_t::disabled;
  };
  std::shared_ptr<std::vector<server>> servers = std::make_shared<std::vector<server>>();
  std::shared_ptr<bool> destroyed = std::make_shared<bool>(false);

  ~recording_client() override { *destroyed = true; }
  void set_server(std::string host, std::string port, boost::optional<orvik::net_utils::http::login> user,
                  orvik::net_utils::ssl_options_t ssl_options) override
  {
    servers->push_back({host, port, static_cast<bool>(user), ssl_options.support});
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
                  const orvik::net_utils::http::http_response_info**, const orvik::net_utils::http::fields_list&) override
  {
    return false;
  }
  bool invoke_post(boost::string_ref, const std::string&, std::chrono::milliseconds,
                   const orvik::net_utils::http::http_response_info**, const orvik::net_utils::http::fields_list&) override
  {
    return false;
  }
  std::uint64_t get_bytes_sent() const override { return 0; }
  std::uint64_t get_bytes_received() const override { return 0; }
};

po::variables_map parse(const po::options_description& desc, std::vector<std::string> args)
{
  std::vector<const char*> argv{"prog"};
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  po::variables_map vm;
  po::store(po::parse_command_line(static_cast<int>(argv.size()), argv.data(), desc), vm);
  po::notify(vm);
  return vm;
}

TEST(message_store_options, registers_both_text_options_with_defaults)
{
  po::options_description desc;
  mms::message_store::init_options(desc);
  ASSERT_EQ(desc.options().size(), 2u);
  EXPECT_EQ(desc.options()[0]->long_name(), "bitmessage-address");
  EXPECT_EQ(desc.options()[0]->description(), "Use PyBitmessage instance at URL <arg>");
  EXPECT_EQ(desc.options()[1]->long_name(), "bitmessage-login");
  // Registering again keeps the first registration.
  mms::message_store::init_options(desc);
  EXPECT_EQ(desc.options().size(), 2u);

  const po::variables_map vm = parse(desc, {});
  EXPECT_EQ(vm["bitmessage-address"].as<std::string>(), "http://localhost:8442/");
  const std::string login = vm["bitmessage-login"].as<std::string>();
  const std::size_t colon = login.find(':');
  ASSERT_NE(colon, std::string::npos);
  EXPECT_GT(colon, 0u);
  EXPECT_LT(colon + 1, login.size());
}

struct options_case
{
  std::vector<std::string> args;
  std::string address;
  std::string login;
  std::string host;
  std::string port;
};

TEST(message_store_options, hands_address_and_login_to_the_transport)
{
  po::options_description desc;
  mms::message_store::init_options(desc);
  const std::string default_login = parse(desc, {}).at("bitmessage-login").as<std::string>();
  const std::vector<options_case> cases = {
    {{}, "http://localhost:8442/", default_login, "localhost", "8442"},
    {{"--bitmessage-address", "http://127.0.0.1:9000/api"}, "http://127.0.0.1:9000/api", default_login, "127.0.0.1", "9000"},
    {{"--bitmessage-address", "127.0.0.1", "--bitmessage-login", "alice:s3cr:et"}, "127.0.0.1", "alice:s3cr:et",
     "127.0.0.1", "8442"},
    {{"--bitmessage-address", "http://[::1]:8443/"}, "http://[::1]:8443/", default_login, "::1", "8443"},
    // An address that does not parse leaves the host empty; the port falls back to 8442.
    {{"--bitmessage-address", "http://127.0.0.1:99999/"}, "http://127.0.0.1:99999/", default_login, "", "8442"},
  };
  for (const options_case& c : cases)
  {
    SCOPED_TRACE(c.address);
    auto client = std::make_unique<recording_client>();
    auto servers = client->servers;
    mms::message_store store(std::move(client));
    store.set_options(parse(desc, c.args));
    EXPECT_EQ(store.get_transporter().service_address(), c.address);
    EXPECT_EQ(std::string(store.get_transporter().service_login().data(), store.get_transporter().service_login().size()),
              c.login);
    ASSERT_EQ(servers->size(), 1u);
    EXPECT_EQ(servers->at(0).host, c.host);
    EXPECT_EQ(servers->at(0).port, c.port);
    EXPECT_FALSE(servers->at(0).with_login);
    EXPECT_EQ(servers->at(0).support, orvik::net_utils::ssl_support_t::autodetect);
  }
}

TEST(message_store_options, a_map_without_the_options_is_refused)
{
  mms::message_store store(std::make_unique<recording_client>());
  po::variables_map empty;
  EXPECT_THROW(store.set_options(empty), boost::bad_any_cast);
}

TEST(message_store, starts_inactive_and_owns_its_client)
{
  auto client = std::make_unique<recording_client>();
  auto destroyed = client->destroyed;
  {
    mms::message_store store(std::move(client));
    EXPECT_FALSE(store.get_active());
    EXPECT_EQ(store.get_num_authorized_signers(), 0u);
    EXPECT_EQ(store.get_num_required_signers(), 0u);
    EXPECT_FALSE(store.get_auto_send());
    EXPECT_TRUE(store.get_all_signers().empty());
    EXPECT_TRUE(store.get_all_messages().empty());
    EXPECT_EQ(store.get_next_message_id(), 1u);
    EXPECT_TRUE(store.get_file_name().empty());
    EXPECT_TRUE(store.get_transporter().running());
    store.stop();
    EXPECT_FALSE(store.get_transporter().running());
    EXPECT_FALSE(*destroyed);
  }
  EXPECT_TRUE(*destroyed);
}

TEST(message_store, enumeration_texts)
{
  using mms::message_store;
  const std::vector<std::pair<std::uint32_t, std::string>> types = {
    {0, "key set"}, {1, "additional key set"}, {2, "multisig sync data"}, {3, "partially signed tx"},
    {4, "fully signed tx"}, {5, "note"}, {6, "signer config"}, {7, "auto-config data"}, {8, "unknown message type"},
    {0xffffffffu, "unknown message type"}};
  for (const auto& t : types)
    EXPECT_STREQ(message_store::message_type_to_string(static_cast<mms::message_type>(t.first)), t.second.c_str());
  EXPECT_STREQ(message_store::message_direction_to_string(mms::message_direction::in), "in");
  EXPECT_STREQ(message_store::message_direction_to_string(mms::message_direction::out), "out");
  EXPECT_STREQ(message_store::message_direction_to_string(static_cast<mms::message_direction>(2)),
               "unknown message direction");
  const std::vector<std::pair<std::uint32_t, std::string>> states = {
    {0, "ready to send"}, {1, "sent"}, {2, "waiting"}, {3, "processed"}, {4, "cancelled"}, {5, "unknown message state"}};
  for (const auto& s : states)
    EXPECT_STREQ(message_store::message_state_to_string(static_cast<mms::message_state>(s.first)), s.second.c_str());
}
} // namespace
