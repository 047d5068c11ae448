// The message store: its options, the texts of its enumerations and its start state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <boost/program_options.hpp>

#include "wallet/message_store/message_store.h"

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
  // The placeholder stays a setting: a real service has its own user and password.
  EXPECT_EQ(login, "wallet:password");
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
    {{"--bitmessage-address", "https://bm.example:8444/"}, "https://bm.example:8444/", default_login, "bm.example",
     "8444"},
    {{"--bitmessage-address", "https://bm.example"}, "https://bm.example", default_login, "bm.example", "8442"},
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
    // Only an https address uses TLS, and then with no plain fallback.
    EXPECT_EQ(servers->at(0).support, c.address.rfind("https://", 0) == 0 ? orvik::net_utils::ssl_support_t::enabled
                                                                           : orvik::net_utils::ssl_support_t::disabled);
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

// ---------------------------------------------------------------- the store file
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "../support/files_support.h"
#include "../support/log_support.h"
#include "message_store_support.h"
#include "wallet/errors/wallet_errors.h"

namespace
{
using mms::message_store_test_access;

std::string slurp(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::unique_ptr<mms::message_store> fresh_store()
{
  return std::make_unique<mms::message_store>(std::make_unique<recording_client>());
}

struct file_fixture : ::testing::Test
{
  files_test::temp_dir dir;
  std::string file = dir.path + "/w.mms";
  crypto::secret_key view = mms_test::random_bytes<crypto::secret_key>();
  mms::multisig_wallet_state state = mms_test::state_for(view);
  mms::store_contents sample = mms_test::sample_contents();

  void write_sample()
  {
    auto s = fresh_store();
    message_store_test_access::fill(*s, sample);
    s->write_to_file(state, file);
  }
};

TEST_F(file_fixture, round_trip_keeps_every_member)
{
  write_sample();
  auto r = fresh_store();
  r->read_from_file(state, file, false);
  EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(*r), sample));
  EXPECT_EQ(r->get_file_name(), file);
  // Writing does not name the store's file.
  auto w = fresh_store();
  message_store_test_access::fill(*w, sample);
  w->write_to_file(state, dir.path + "/other.mms");
  EXPECT_TRUE(w->get_file_name().empty());
  EXPECT_FALSE(boost::filesystem::exists(dir.path + "/other.mms.new"));
}

TEST_F(file_fixture, every_write_draws_a_new_iv)
{
  write_sample();
  const std::string first = slurp(file);
  write_sample();
  const std::string second = slurp(file);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(first, second);
  // "MMS", version 0, then the IV, which differs.
  EXPECT_EQ(first.substr(0, 8), std::string("\x03MMS\0\0\0\0", 8));
  EXPECT_NE(first.substr(8, 8), second.substr(8, 8));
}

TEST_F(file_fixture, a_write_never_changes_the_old_file_in_place)
{
  // A second name for the old file: a write that truncated and rewrote it in place would
  // show through it, and a crash then would leave a torn store.
  write_sample();
  const std::string old_bytes = slurp(file);
  const std::string second_name = dir.path + "/old-link";
  ASSERT_EQ(0, ::link(file.c_str(), second_name.c_str()));
  write_sample();
  EXPECT_EQ(slurp(second_name), old_bytes);
  EXPECT_NE(slurp(file), old_bytes);
  EXPECT_FALSE(boost::filesystem::exists(file + ".new"));
  // A side file left by a crash is simply replaced.
  spit(file + ".new", "torn");
  write_sample();
  EXPECT_FALSE(boost::filesystem::exists(file + ".new"));
  auto r = fresh_store();
  r->read_from_file(state, file, false);
  EXPECT_TRUE(r->get_active());
}

TEST_F(file_fixture, no_file_is_no_error)
{
  log_test::capture log("wallet.mms:INFO");
  auto s = fresh_store();
  message_store_test_access::fill(*s, sample);
  s->read_from_file(state, file, false);
  EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(*s), sample));
  EXPECT_TRUE(s->get_file_name().empty());
  EXPECT_TRUE(log.has("No message store file found: " + file));
}

TEST_F(file_fixture, bad_structure_is_refused_and_leaves_the_store_alone)
{
  write_sample();
  const std::string good = slurp(file);
  const mms::store_contents before = mms_test::sample_contents(2);
  const std::string bad_envelope = "its envelope <iv,encrypted_data> is malformed";
  const std::string bad_content = "its content does not decrypt to a message store under this wallet's key";
  struct bad_case
  {
    const char* name;
    std::string bytes;
    const char* log_text;
    std::string reason;
  };
  std::vector<bad_case> cases = {
    {"one byte appended", good + "x", "has bad structure <iv,encrypted_data>", bad_envelope},
    {"empty", "", "has bad structure <iv,encrypted_data>", bad_envelope},
    {"ciphertext length one short", good.substr(0, good.size() - 1), "has bad structure <iv,encrypted_data>",
     bad_envelope},
    {"cut in the middle", good.substr(0, good.size() / 2), "has bad structure <iv,encrypted_data>", bad_envelope},
  };
  // A flipped ciphertext byte in the store's own record header turns its version
  // varint into a multi-byte one: the rest is read one byte off, and its counts then do
  // not hold together whatever the keys.
  std::string flipped = good;
  flipped[8 + 8 + 2] ^= 0x80;
  cases.push_back({"first payload byte flipped", flipped, "has bad structure", bad_content});
  for (const bad_case& c : cases)
  {
    SCOPED_TRACE(c.name);
    spit(file, c.bytes);
    for (bool deprecated : {false, true})
    {
      log_test::capture log("wallet.mms:ERROR");
      auto s = fresh_store();
      message_store_test_access::fill(*s, before);
      EXPECT_THROW(s->read_from_file(state, file, deprecated), tools::error::file_read_error);
      EXPECT_TRUE(log.has("MMS file " + file + " " + c.log_text)) << log.text();
      EXPECT_TRUE(log.has("THROW EXCEPTION: error::file_read_error")) << log.text();
      EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(*s), before));
      EXPECT_TRUE(s->get_file_name().empty());
      // The store keeps which file it could not take, and why.
      EXPECT_EQ(s->get_unreadable_file(), file);
      EXPECT_EQ(s->get_unreadable_reason(), c.reason);
    }
  }
}

TEST_F(file_fixture, an_unreadable_file_is_forgotten_by_a_good_read_and_by_init)
{
  write_sample();
  const std::string good = slurp(file);
  const std::string missing = dir.path + "/none.mms";
  const auto unreadable_store = [&] {
    spit(file, good.substr(0, 20));
    auto s = fresh_store();
    EXPECT_THROW(s->read_from_file(state, file, false), tools::error::file_read_error);
    EXPECT_EQ(s->get_unreadable_file(), file);
    EXPECT_FALSE(s->get_active());
    return s;
  };
  auto s = unreadable_store();
  spit(file, good);
  s->read_from_file(state, file, false);
  EXPECT_TRUE(s->get_active());
  EXPECT_EQ(s->get_unreadable_file(), "");
  EXPECT_EQ(s->get_unreadable_reason(), "");

  s = unreadable_store();
  s->read_from_file(state, missing, false); // no file is no damage
  EXPECT_EQ(s->get_unreadable_file(), "");

  s = unreadable_store();
  mms::multisig_wallet_state here = state;
  here.mms_file = file;
  s->init(here, "me", "BM-me", 2, 2);
  EXPECT_EQ(s->get_unreadable_file(), "");
  EXPECT_EQ(s->get_unreadable_reason(), "");
}

TEST_F(file_fixture, another_view_key_does_not_open_the_file)
{
  write_sample();
  auto s = fresh_store();
  const mms::multisig_wallet_state other = mms_test::state_for(mms_test::random_bytes<crypto::secret_key>());
  try
  {
    s->read_from_file(other, file, false);
    FAIL() << "read under another key";
  }
  catch (const tools::error::file_read_error& e)
  {
    EXPECT_EQ(e.file(), file);
  }
  EXPECT_FALSE(s->get_active());
}

TEST_F(file_fixture, magic_and_version_are_not_checked)
{
  write_sample();
  std::string bytes = slurp(file);
  bytes[1] = 'X';
  bytes[4] = 7;
  bytes[7] = 1;
  spit(file, bytes);
  auto s = fresh_store();
  s->read_from_file(state, file, false);
  EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(*s), sample));
}

TEST_F(file_fixture, a_file_above_the_size_limit_is_refused_unread)
{
  // A sparse file: one byte over the limit costs no disk.
  {
    std::ofstream out(file, std::ios::binary);
  }
  ASSERT_EQ(0, ::truncate(file.c_str(), static_cast<off_t>(mms::MESSAGE_STORE_FILE_MAX_SIZE) + 1));
  auto s = fresh_store();
  EXPECT_THROW(s->read_from_file(state, file, false), tools::error::file_read_error);
}

TEST_F(file_fixture, an_unwritable_place_raises_file_save_error)
{
  auto s = fresh_store();
  message_store_test_access::fill(*s, sample);
  const std::string nowhere = dir.path + "/missing/w.mms";
  try
  {
    s->write_to_file(state, nowhere);
    FAIL() << "wrote into a missing folder";
  }
  catch (const tools::error::file_save_error& e)
  {
    EXPECT_EQ(e.file(), nowhere);
  }
}

TEST_F(file_fixture, save_writes_only_a_named_store)
{
  auto s = fresh_store();
  s->save(state);
  message_store_test_access::fill(*s, sample);
  s->save(state);
  EXPECT_TRUE(boost::filesystem::is_empty(dir.path));
  write_sample();
  s->read_from_file(state, file, false);
  boost::filesystem::remove(file);
  s->save(state);
  EXPECT_TRUE(boost::filesystem::exists(file));
}

// What the independent reader finds in a store file under a file key: the number of
// messages whose content is `content`, or -1 when the file does not read.
int messages_read_independently(const std::string& path, const std::string& file_key_hex, const std::string& content)
{
  const std::string out = files_test::run(
    "/usr/bin/python3 " + files_test::quote(test_paths::source_dir() + "/tests/functional/wallet/message_store_file.py") +
    " read " + files_test::quote(path) + " " + file_key_hex + " 2>/dev/null");
  if (out.find("\"messages\"") == std::string::npos)
    return -1;
  const std::string wanted =
    "\"" + orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}) + "\"";
  int n = 0;
  for (std::size_t at = out.find(wanted); at != std::string::npos; at = out.find(wanted, at + 1))
    ++n;
  return n;
}

TEST_F(file_fixture, the_saves_of_one_step_share_its_key_and_later_saves_take_their_own)
{
  const auto keys = mms_test::file_key_vectors();
  ASSERT_GE(keys.size(), 2u);
  mms::multisig_wallet_state first = mms_test::state_for(mms_test::secret_from_hex(keys[0].first));
  mms::multisig_wallet_state second = mms_test::state_for(mms_test::secret_from_hex(keys[1].first));
  first.nettype = second.nettype = zazorededa::MAINNET;
  first.mms_file = second.mms_file = file;
  auto s = fresh_store();
  s->init(first, "me", "BM-me", 4, 2);
  // One message for each other signer, each saved.
  s->process_wallet_created_data(first, mms::message_type::key_set, "key set data");
  ASSERT_EQ(s->get_all_messages().size(), 3u);
  EXPECT_EQ(messages_read_independently(file, keys[0].second, "key set data"), 3);

  // The step's key is gone with it: the next save, for another view key, uses that key.
  s->process_wallet_created_data(second, mms::message_type::fully_signed_tx, "signed");
  EXPECT_EQ(messages_read_independently(file, keys[0].second, "signed"), -1);
  EXPECT_EQ(messages_read_independently(file, keys[1].second, "signed"), 1);
  s->save(first);
  EXPECT_EQ(messages_read_independently(file, keys[0].second, "key set data"), 3);
  // A step that fails leaves no key behind either.
  EXPECT_THROW(s->process_wallet_created_data(second, mms::message_type::note, "x"), tools::error::wallet_internal_error);
  s->save(second);
  EXPECT_EQ(messages_read_independently(file, keys[1].second, "signed"), 1);
}

// ---------------------------------------------------------------- the byte forms

std::string hex_of_bytes(const std::string& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes)
  {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

std::string plain_of(const mms::store_contents& c)
{
  std::string out;
  EXPECT_TRUE(mms::write_store_contents(c, out));
  return out;
}

TEST(message_store_payload, an_empty_store_has_its_fixed_bytes)
{
  mms::store_contents c;
  // version, inactive, N 0, network 255 as FF 01, M 0, no signers, no messages, id 1, no auto-send.
  EXPECT_EQ(hex_of_bytes(plain_of(c)), "000000ff010000000100");
  mms::store_contents back;
  back.next_message_id = 9;
  ASSERT_TRUE(mms::parse_store_contents(plain_of(c), zazorededa::MAINNET, back));
  EXPECT_EQ(back.nettype, zazorededa::UNDEFINED);
  EXPECT_EQ(back.next_message_id, 1u);
}

TEST(message_store_payload, every_truncation_is_refused)
{
  const std::string plain = plain_of(mms_test::sample_contents());
  for (std::size_t n = 0; n < plain.size(); ++n)
  {
    mms::store_contents c;
    EXPECT_FALSE(mms::parse_store_contents(plain.substr(0, n), zazorededa::TESTNET, c)) << n;
  }
  mms::store_contents c;
  EXPECT_FALSE(mms::parse_store_contents(plain + std::string(1, '\0'), zazorededa::TESTNET, c));
  EXPECT_TRUE(mms::parse_store_contents(plain, zazorededa::TESTNET, c));
}

TEST(message_store_payload, values_that_do_not_fit_are_refused)
{
  // Each row: the payload of an empty store with one field replaced.
  struct row
  {
    const char* name;
    std::string hex;
    bool ok;
  };
  const std::vector<row> rows = {
    {"plain", "000000ff010000000100", true},
    {"network 256", "0000008002000000000100", false},
    {"N of 2^32", "00008080808010ff010000000100", false},
    {"next id of 2^32-1", "000000ff01000000ffffffff0f00", true},
    {"non-minimal varint", "00008000ff010000000100", false},
    {"bool 1", "000000ff010000000101", true},
    {"bool 2", "000000ff010000000102", false},
    {"bool 255", "000000ff0100000001ff", false},
    {"signer count beyond the bytes", "000000ff0100ffffffff0f000100", false},
    {"message count beyond the bytes", "000000ff010000ffffffff0f0100", false},
    {"next id of 2^32", "000000ff0100000080808080100100", false},
  };
  for (const row& r : rows)
  {
    std::string bytes;
    ASSERT_TRUE(orvik::from_hex::to_string(bytes, r.hex)) << r.name;
    mms::store_contents c;
    EXPECT_EQ(mms::parse_store_contents(bytes, zazorededa::MAINNET, c), r.ok) << r.name;
  }
}

TEST(message_store_payload, the_envelope_is_exact)
{
  mms::file_data f;
  f.magic_string = "MMS";
  f.file_version = 0x01020304;
  for (std::size_t i = 0; i < sizeof(f.iv); ++i)
    reinterpret_cast<std::uint8_t*>(&f.iv)[i] = static_cast<std::uint8_t>(0xa0 + i);
  f.encrypted_data = std::string(300, '\x5a');
  std::string bytes;
  ASSERT_TRUE(mms::write_file_data(f, bytes));
  EXPECT_EQ(hex_of_bytes(bytes.substr(0, 18)), "034d4d5304030201a0a1a2a3a4a5a6a7ac02");
  EXPECT_EQ(bytes.size(), 18u + 300u);
  mms::file_data back;
  ASSERT_TRUE(mms::parse_file_data(bytes, back));
  EXPECT_EQ(back.file_version, 0x01020304u);
  EXPECT_EQ(back.encrypted_data, f.encrypted_data);
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(mms::parse_file_data(bytes.substr(0, n), back)) << n;
}
} // namespace
