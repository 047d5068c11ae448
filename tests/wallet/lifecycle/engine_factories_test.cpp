// The engine's options and factories: registration order and defaults, the dependent
// ring directory, every refusal with its text and logged condition, the password
// sources, the daemon login prompt, trust, daemon addresses and the settings applied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/engine_support.h"
#include "factory_support.h"
#include "../support/log_support.h"
#include "wallet/engine/engine_options.h"

using namespace factory_test;

namespace
{
const char* const THROWN_CLASS = ". THROW EXCEPTION: tools::error::wallet_internal_error";

std::unique_ptr<tools::vivero2> dummy(const std::vector<std::string>& args, recording_prompter* p = nullptr)
{
  return tools::vivero2::make_dummy(parse(args), false, p ? p->fn() : tools::password_prompt_fn());
}

// TLS off where it is not the subject: every TLS-capable client makes a throw-away RSA
// certificate, which costs seconds under the sanitizers.
std::vector<std::string> no_tls(std::vector<std::string> args)
{
  args.push_back("--daemon-ssl=disabled");
  return args;
}

std::unique_ptr<tools::vivero2> engine_without_tls(const std::vector<std::string>& args, recording_prompter* p = nullptr)
{
  return dummy(no_tls(args), p);
}

std::string hex_bytes(std::size_t n, bool colons = false, bool upper = false)
{
  std::string out;
  for (std::size_t i = 0; i < n; ++i)
  {
    char b[4];
    std::snprintf(b, sizeof b, upper ? "%02X" : "%02x", unsigned(i * 7 + 3) & 0xff);
    if (colons && i)
      out += ':';
    out += b;
  }
  return out;
}
} // namespace

TEST(engine_options, registered_in_order_with_their_texts)
{
  scratch_home home;
  const po::options_description desc = engine_options();
  const std::vector<std::pair<std::string, std::string>> expected = {
    {"daemon-address", "Use daemon instance at <host>:<port>"},
    {"daemon-host", "Use daemon instance at host <arg> instead of 127.0.0.1"},
    {"proxy", "[<ip>:]<port> socks proxy to use for daemon connections"},
    {"trusted-daemon", "Enable commands which rely on a trusted daemon"},
    {"untrusted-daemon", "Disable commands which rely on a trusted daemon"},
    {"password", "Wallet password (escape/quote as needed)"},
    {"password-file", "Wallet password file"},
    {"daemon-port", "Use daemon instance at port <arg> instead of 31781"},
    {"daemon-login", "Specify username[:password] for daemon RPC client"},
    {"daemon-ssl", "Enable SSL on daemon RPC connections: enabled|disabled|autodetect"},
    {"daemon-ssl-private-key", "Path to a PEM format private key"},
    {"daemon-ssl-certificate", "Path to a PEM format certificate"},
    {"daemon-ssl-ca-certificates",
     "Path to file containing concatenated PEM format certificate(s) to replace system CA(s)."},
    {"daemon-ssl-allowed-fingerprints", "List of valid fingerprints of allowed RPC servers"},
    {"daemon-ssl-allow-any-cert", "Allow any SSL certificate from the daemon"},
    {"daemon-ssl-allow-chained", "Allow user (via --daemon-ssl-ca-certificates) chain certificates"},
    {"testnet", "For testnet. Daemon must also be launched with --testnet flag"},
    {"stagenet", "For stagenet. Daemon must also be launched with --stagenet flag"},
    {"shared-ringdb-dir", "Set shared ring database path"},
    {"kdf-rounds", "Number of rounds for the key derivation function"},
    // The message store's own two, right after the KDF rounds.
    {"bitmessage-address", "Use PyBitmessage instance at URL <arg>"},
    {"bitmessage-login", "Log in to the PyBitmessage API as <arg>, given as username:password"},
    {"hw-device", "HW device to use"},
    {"hw-device-deriv-path", "HW device wallet derivation path (e.g., SLIP-10)"},
    {"tx-notify", "Run a program for each new incoming transaction, '%s' will be replaced by the transaction hash"},
    {"no-dns", "Do not use DNS"},
    {"offline", "Do not connect to a daemon, nor use DNS"},
    {"extra-entropy", "File containing extra entropy to initialize the PRNG (any data, aim for 256 bits of entropy to "
                      "be useful, which typically means more than 256 bits of data)"},
    {"allow-mismatched-daemon-version", "Allow communicating with a daemon that uses a different version"},
  };
  ASSERT_EQ(expected.size(), desc.options().size());
  for (std::size_t i = 0; i < expected.size(); ++i)
  {
    EXPECT_EQ(expected[i].first, desc.options()[i]->long_name());
    EXPECT_EQ(expected[i].second, desc.options()[i]->description());
  }

  // The help line of the dependent ring directory names every network's folder.
  const std::string h = home.dir.path;
  EXPECT_EQ("arg (=" + h + "/.shared-ringdb, " + h + "/.shared-ringdb/testnet if 'testnet', " + h +
              "/.shared-ringdb/stagenet if 'stagenet')",
            desc.find("shared-ringdb-dir", false).format_parameter());

  // Registering twice keeps the first registration.
  po::options_description again = engine_options();
  tools::vivero2::init_options(again);
  EXPECT_EQ(expected.size(), again.options().size());
}

TEST(engine_options, defaults_and_queries)
{
  scratch_home home;
  const po::variables_map vm = parse({});
  EXPECT_EQ("autodetect", vm["daemon-ssl"].as<std::string>());
  EXPECT_EQ(1u, vm["kdf-rounds"].as<std::uint64_t>());
  EXPECT_EQ(0, vm["daemon-port"].as<int>());
  for (const char* absent : {"proxy", "password", "daemon-login"})
    EXPECT_TRUE(vm[absent].empty()) << absent;
  for (const char* sw : {"trusted-daemon", "untrusted-daemon", "daemon-ssl-allow-any-cert", "daemon-ssl-allow-chained",
                         "testnet", "stagenet", "no-dns", "offline", "allow-mismatched-daemon-version"})
    EXPECT_FALSE(vm[sw].as<bool>()) << sw;
  for (const char* text : {"daemon-address", "daemon-host", "password-file", "daemon-ssl-private-key",
                           "daemon-ssl-certificate", "daemon-ssl-ca-certificates", "hw-device", "hw-device-deriv-path",
                           "tx-notify", "extra-entropy"})
    EXPECT_EQ("", vm[text].as<std::string>()) << text;
  EXPECT_TRUE(vm["daemon-ssl-allowed-fingerprints"].as<std::vector<std::string>>().empty());

  EXPECT_FALSE(tools::vivero2::has_testnet_option(vm));
  EXPECT_FALSE(tools::vivero2::has_stagenet_option(vm));
  EXPECT_EQ("", tools::vivero2::device_name_option(vm));
  const po::variables_map both = parse({"--testnet", "--stagenet", "--hw-device=Ledger", "--hw-device-deriv-path=m/1"});
  EXPECT_TRUE(tools::vivero2::has_testnet_option(both));
  EXPECT_TRUE(tools::vivero2::has_stagenet_option(both));
  EXPECT_EQ("Ledger", tools::vivero2::device_name_option(both));
  EXPECT_EQ("m/1", tools::vivero2::device_derivation_path_option(both));
}

TEST(engine_options, ring_directory_follows_the_network)
{
  scratch_home home;
  const std::string h = home.dir.path;
  struct row
  {
    std::vector<std::string> args;
    std::string dir;
  } rows[] = {
    {{}, h + "/.shared-ringdb"},
    {{"--stagenet"}, h + "/.shared-ringdb/stagenet"},
    {{"--testnet"}, h + "/.shared-ringdb/testnet"},
    {{"--testnet", "--stagenet"}, h + "/.shared-ringdb/testnet"},
    {{"--shared-ringdb-dir=" + h + "/D", "--testnet"}, h + "/D/testnet"},
    {{"--shared-ringdb-dir=" + h + "/D"}, h + "/D"},
  };
  for (const auto& r : rows)
  {
    auto w = engine_without_tls(r.args);
    ASSERT_TRUE(w);
    EXPECT_EQ(r.dir, w->get_ring_database());
    EXPECT_NE(nullptr, w->ring_store());
  }
  ::unsetenv("HOME");
  EXPECT_EQ("/.shared-ringdb", tools::engine_setup::get_default_ringdb_path());
}

namespace
{
struct refusal
{
  const char* name;
  std::vector<std::string> args;
  std::string message;
  std::string logged; // the site's line; "" for the sites without a condition
};
} // namespace

TEST(engine_factories, refusals_with_their_texts)
{
  scratch_home home;
  const std::string ssl_names =
    " requires --daemon-ssl-allow-any-cert or --daemon-ssl-ca-certificates or --daemon-ssl-allowed-fingerprints or "
    "use of a .onion/.i2p domain";
  const std::string pwfile = home.file("pw", "secret\n");
  const refusal rows[] = {
    {"F1", {"--kdf-rounds=0"}, "KDF rounds must not be 0", "kdf_rounds == 0"},
    {"F2", {"--daemon-ssl-allowed-fingerprints=" + hex_bytes(31)}, "SHA-256 fingerprint should be 32 bytes long.",
     "fpr.size() != SSL_FINGERPRINT_SIZE"},
    {"F3", {"--daemon-ssl=Enabled"}, "Invalid argument for daemon-ssl",
     "!orvik::net_utils::ssl_support_from_string(ssl_options.support, daemon_ssl)"},
    {"F4", {"--daemon-address=127.0.0.1:1", "--daemon-host=h", "--daemon-port=5"},
     "can't specify daemon host or port more than once",
     "!daemon_address.empty() && !daemon_host.empty() && 0 != daemon_port"},
    {"F5 ssl", {"--daemon-ssl=enabled"}, "Enabling --daemon-ssl" + ssl_names,
     "verification_required && !ssl_options.has_strong_verification(real_daemon)"},
    {"F5 proxy", {"--proxy=127.0.0.1:9050"}, "Enabling --proxy" + ssl_names,
     "verification_required && !ssl_options.has_strong_verification(real_daemon)"},
    {"F6", {"--proxy=nowhere", "--daemon-ssl-allow-any-cert"}, "Invalid address specified for --proxy",
     "!net::socks::endpoint::get(proxy)"},
    {"F7", {"--trusted-daemon", "--untrusted-daemon"},
     "--trusted-daemon and --untrusted-daemon are both seen, assuming untrusted",
     "!command_line::is_arg_defaulted(vm, opts.trusted_daemon) && !command_line::is_arg_defaulted(vm, "
     "opts.untrusted_daemon)"},
    {"F8", {"--daemon-address=http://127.0.0.1:99999"}, "failed to initialize the wallet", ""},
    {"F9", {"--extra-entropy=" + home.dir.path + "/missing"}, "Failed to load extra entropy from " + home.dir.path +
                                                               "/missing",
     "!orvik::file_io_utils::load_file_to_string(extra_entropy, data)"},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    log_test::capture log("wallet.vivero2:ERROR");
    try
    {
      dummy(r.args);
      ADD_FAILURE() << "accepted";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_EQ(r.message, e.what());
    }
    const std::string line = r.logged.empty() ? "wallet.vivero2|ERROR|THROW EXCEPTION: tools::error::wallet_internal_error"
                                              : "wallet.vivero2|ERROR|" + r.logged + THROWN_CLASS;
    EXPECT_TRUE(log.has(line)) << log.text();
  }

  const refusal password_rows[] = {
    {"G1", {"--password=a", "--password-file=" + pwfile},
     "can't specify more than one of --password and --password-file", ""},
    {"G2", {"--password-file=" + home.dir.path + "/none"}, "the password file specified could not be read", "!r"},
    {"G3", {}, "no password specified; use --prompt-for-password to prompt for a password", "!password_prompter"},
  };
  for (const auto& r : password_rows)
  {
    SCOPED_TRACE(r.name);
    for (bool opening : {false, true})
    {
      log_test::capture log("wallet.vivero2:ERROR");
      const po::variables_map vm = parse(r.args);
      try
      {
        if (opening)
          tools::vivero2::make_from_file(vm, false, "", {});
        else
          tools::vivero2::make_new(vm, false, {});
        ADD_FAILURE() << "accepted";
      }
      catch (const tools::error::wallet_internal_error& e)
      {
        EXPECT_EQ(r.message, e.what());
      }
      const std::string line = r.logged.empty()
                                 ? "wallet.vivero2|ERROR|THROW EXCEPTION: tools::error::wallet_internal_error"
                                 : "wallet.vivero2|ERROR|" + r.logged + THROWN_CLASS;
      EXPECT_TRUE(log.has(line)) << log.text();
    }
  }
}

TEST(engine_factories, tls_settings_that_are_accepted)
{
  scratch_home home;
  const std::vector<std::vector<std::string>> accepted = {
    {"--daemon-ssl=enabled", "--daemon-ssl-allow-any-cert"},
    {"--proxy=127.0.0.1:9050", "--daemon-ssl-allow-any-cert"},
    {"--daemon-ssl=enabled", "--daemon-host=abcdefgh.onion"},
    {"--daemon-ssl=enabled", "--daemon-host=abcdefgh.i2p"},
    {"--daemon-ssl-allowed-fingerprints=" + hex_bytes(32, true, false)},
    {"--daemon-ssl-allowed-fingerprints=" + hex_bytes(32, true, true)},
    {"--daemon-ssl-allowed-fingerprints=" + hex_bytes(32), "--daemon-ssl=disabled"},
    {"--daemon-ssl-allow-chained"},
    {"--daemon-address=anything.example:1"},
  };
  for (const auto& args : accepted)
  {
    SCOPED_TRACE(args[0]);
    EXPECT_TRUE(dummy(args));
  }
  auto proxied = dummy({"--proxy=127.0.0.1:9050", "--daemon-ssl-allow-any-cert"});
  EXPECT_EQ("127.0.0.1:9050", tools::vivero2::test_view::proxy(*proxied));
}

TEST(engine_factories, daemon_addresses)
{
  scratch_home home;
  struct row
  {
    std::vector<std::string> args;
    std::string address;
  } rows[] = {
    {{}, "http://127.0.0.1:31781"},
    {{"--testnet"}, "http://127.0.0.1:41781"},
    {{"--stagenet"}, "http://127.0.0.1:51781"},
    {{"--testnet", "--stagenet"}, "http://127.0.0.1:41781"},
    {{"--daemon-port=5555"}, "http://127.0.0.1:5555"},
    {{"--daemon-host=node.example"}, "http://node.example:31781"},
    {{"--daemon-address=127.0.0.2:7", "--daemon-host=ignored"}, "127.0.0.2:7"},
    {{"--daemon-address=127.0.0.2:7", "--daemon-host=ignored", "--daemon-port=0"}, "127.0.0.2:7"},
  };
  for (const auto& r : rows)
  {
    scratch_home::clear_default_daemon();
    auto w = engine_without_tls(r.args);
    ASSERT_TRUE(w);
    EXPECT_EQ(r.address, w->get_daemon_address());
  }
  auto testnet = engine_without_tls({"--testnet", "--stagenet"});
  EXPECT_EQ(zazorededa::TESTNET, testnet->nettype());

  // Without daemon options the last daemon switched to wins; any daemon option beats it.
  scratch_home::clear_default_daemon();
  engine_without_tls({"--daemon-address=127.0.0.9:99"});
  EXPECT_EQ("127.0.0.9:99", engine_without_tls({})->get_daemon_address());
  EXPECT_EQ("http://127.0.0.1:5", engine_without_tls({"--daemon-port=5"})->get_daemon_address());
}

TEST(engine_factories, trust)
{
  scratch_home home;
  log_test::capture log("wallet.vivero2:INFO");
  EXPECT_TRUE(engine_without_tls({})->is_trusted_daemon());
  EXPECT_TRUE(log.has("wallet.vivero2|INFO|Daemon is local, assuming trusted"));
  log.clear();
  EXPECT_FALSE(engine_without_tls({"--untrusted-daemon"})->is_trusted_daemon());
  EXPECT_FALSE(engine_without_tls({"--daemon-host=node.example"})->is_trusted_daemon());
  EXPECT_FALSE(log.has("assuming trusted"));
  EXPECT_TRUE(engine_without_tls({"--daemon-host=node.example", "--trusted-daemon"})->is_trusted_daemon());
}

TEST(engine_factories, settings_applied)
{
  scratch_home home;
  const std::string entropy = home.file("entropy", std::string(64, 'e'));
  auto w = engine_without_tls({"--kdf-rounds=7", "--hw-device=Ledger", "--hw-device-deriv-path=m/44", "--no-dns", "--offline",
                  "--extra-entropy=" + entropy, "--allow-mismatched-daemon-version", "--tx-notify=/bin/true %s"});
  ASSERT_TRUE(w);
  EXPECT_EQ(7u, tools::vivero2::test_view::kdf_rounds(*w));
  EXPECT_EQ("Ledger", w->m_device_name);
  EXPECT_EQ("m/44", w->m_device_derivation_path);
  EXPECT_FALSE(w->dns_allowed());
  EXPECT_TRUE(w->is_offline());
  EXPECT_TRUE(tools::vivero2::test_view::tolerate_mismatch(*w));
  EXPECT_TRUE(w->get_tx_notify());

  auto plain_engine = engine_without_tls({});
  EXPECT_TRUE(plain_engine->dns_allowed());
  EXPECT_FALSE(plain_engine->is_offline());
  EXPECT_FALSE(tools::vivero2::test_view::tolerate_mismatch(*plain_engine));
  EXPECT_FALSE(plain_engine->get_tx_notify());
  EXPECT_EQ("", plain_engine->m_device_name);

  // A notifier that cannot be built leaves the engine without one.
  log_test::capture log("wallet.vivero2:ERROR");
  auto no_notify = engine_without_tls({"--tx-notify=" + home.dir.path + "/no-such-program %s"});
  ASSERT_TRUE(no_notify);
  EXPECT_FALSE(no_notify->get_tx_notify());
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Failed to parse tx notify spec: File not found: " + home.dir.path +
                      "/no-such-program"))
    << log.text();
}

TEST(engine_factories, password_sources)
{
  scratch_home home;
  struct row
  {
    const char* name;
    std::string file_content;
    std::string password;
  } rows[] = {
    {"CR LF CR LF", "pass word\r\n\r\n", "pass word"},
    {"LF CR mixed", "pw\n\r\n\n\r", "pw"},
    {"space before LF stays", "pw \n", "pw "},
    {"inner line breaks stay", "a\r\nb\n", "a\r\nb"},
    {"nothing to trim", "pw", "pw"},
    {"only line breaks", "\r\n", ""},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    const std::string path = home.file("pwfile", r.file_content);
    recording_prompter p;
    auto made = tools::vivero2::make_new(parse(no_tls({"--password-file=" + path})), false, p.fn());
    ASSERT_TRUE(made.first);
    EXPECT_EQ(r.password, std::string(made.second.password().data(), made.second.password().size()));
    EXPECT_TRUE(p.asked.empty());
  }

  // An empty --password is a password, not a reason to prompt.
  recording_prompter p;
  auto empty = tools::vivero2::make_new(parse(no_tls({"--password", ""})), false, p.fn());
  ASSERT_TRUE(empty.first);
  EXPECT_TRUE(empty.second.password().empty());
  EXPECT_TRUE(p.asked.empty());

  // The prompt texts and verify flags of creating and opening.
  p.answers = {std::string("new"), std::string("old")};
  auto created = tools::vivero2::make_new(parse(no_tls({})), false, p.fn());
  auto opened = tools::vivero2::make_from_file(parse(no_tls({})), false, "", p.fn());
  ASSERT_EQ(2u, p.asked.size());
  EXPECT_EQ(std::make_pair(std::string("Enter a new password for the wallet"), true), p.asked[0]);
  EXPECT_EQ(std::make_pair(std::string("Wallet password"), false), p.asked[1]);
  EXPECT_TRUE(created.first);
  EXPECT_TRUE(opened.first); // an empty name loads nothing
  EXPECT_FALSE(opened.first->is_initialized() && !opened.first->get_wallet_file().empty());

  // A prompter that gives nothing: an empty pair and no exception.
  recording_prompter none;
  none.answers = {boost::none};
  auto nothing = tools::vivero2::make_from_file(parse(no_tls({})), false, "w", none.fn());
  EXPECT_FALSE(nothing.first);
  EXPECT_TRUE(nothing.second.password().empty());
}

TEST(engine_factories, password_comes_before_the_other_options)
{
  scratch_home home;
  recording_prompter p;
  p.answers = {std::string("pw")};
  EXPECT_THROW(tools::vivero2::make_new(parse(no_tls({"--kdf-rounds=0"})), false, p.fn()), tools::error::wallet_internal_error);
  ASSERT_EQ(1u, p.asked.size());
  EXPECT_EQ("Enter a new password for the wallet", p.asked[0].first);

  // The wallet password first, then the daemon's.
  recording_prompter both;
  both.answers = {std::string("wallet"), std::string("daemon-secret")};
  auto made = tools::vivero2::make_from_file(parse(no_tls({"--daemon-login=alice"})), false, "", both.fn());
  ASSERT_TRUE(made.first);
  ASSERT_EQ(2u, both.asked.size());
  EXPECT_EQ(std::make_pair(std::string("Wallet password"), false), both.asked[0]);
  EXPECT_EQ(std::make_pair(std::string("Daemon client password"), false), both.asked[1]);
  const auto login = made.first->get_daemon_login();
  ASSERT_TRUE(login);
  EXPECT_EQ("alice", login->username);
  EXPECT_EQ("daemon-secret", std::string(login->password.data(), login->password.size()));
  EXPECT_EQ("wallet", std::string(made.second.password().data(), made.second.password().size()));
}

TEST(engine_factories, daemon_login_forms)
{
  scratch_home home;
  recording_prompter p;
  auto w = engine_without_tls({"--daemon-login=bob:"}, &p);
  ASSERT_TRUE(w);
  EXPECT_TRUE(p.asked.empty());
  ASSERT_TRUE(w->get_daemon_login());
  EXPECT_EQ("bob", w->get_daemon_login()->username);
  EXPECT_TRUE(w->get_daemon_login()->password.empty());

  auto split = engine_without_tls({"--daemon-login=bob:pa:ss"}, &p);
  EXPECT_EQ("pa:ss", std::string(split->get_daemon_login()->password.data(), split->get_daemon_login()->password.size()));
  EXPECT_FALSE(engine_without_tls({})->get_daemon_login());

  // A cancelled prompt gives no engine and no error; so does having no prompter at all.
  recording_prompter cancel;
  cancel.answers = {boost::none};
  EXPECT_FALSE(engine_without_tls({"--daemon-login=bob"}, &cancel));
  EXPECT_EQ(1u, cancel.asked.size());
  log_test::capture log("wallet.vivero2:ERROR");
  EXPECT_FALSE(engine_without_tls({"--daemon-login=bob"}));
  EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Password needed without prompt function"));

  // make_new hands back the wallet password with the empty engine.
  recording_prompter pair;
  pair.answers = {std::string("pw"), boost::none};
  auto made = tools::vivero2::make_new(parse(no_tls({"--daemon-login=bob"})), false, pair.fn());
  EXPECT_FALSE(made.first);
  EXPECT_EQ("pw", std::string(made.second.password().data(), made.second.password().size()));
}

TEST(engine_factories, make_from_file_loads_the_wallet)
{
  scratch_home home;
  const std::string path = home.dir.path + "/w";
  {
    auto creator = engine_test::make_engine();
    tools::vivero2::test_view::create(*creator, path, "pw");
    creator->store();
  }
  auto opened = tools::vivero2::make_from_file(parse(no_tls({"--password=pw"})), false, path, {});
  ASSERT_TRUE(opened.first);
  EXPECT_EQ(path, opened.first->get_wallet_file());
  opened.first.reset(); // its lock would refuse the next opening
  EXPECT_THROW(tools::vivero2::make_from_file(parse(no_tls({"--password=bad"})), false, path, {}),
               tools::error::invalid_password);
  EXPECT_THROW(tools::vivero2::make_from_file(parse(no_tls({"--password=pw"})), false, home.dir.path + "/none", {}),
               tools::error::file_not_found);
}
