// The engine's options and the factories that turn parsed options into a configured
// engine: the daemon link with its TLS, login, proxy and trust, the ring store, the
// device names, entropy, version tolerance and the transaction notifier.
#include "wallet/engine/engine_options.h"

#include <algorithm>
#include <mutex>

#include <boost/filesystem/path.hpp>
#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include "common/system.h"
#include "common/value_format.h"
#include "crypto/random.h"
#include "net/http.h"
#include "net/socks.h"
#include "orvik/file_io_utils.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "wallet/message_store/message_store.h"
#include "wallet/startup/wallet_args.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace tools
{
namespace engine_setup
{
namespace
{
std::string with_network_folder(const std::array<bool, 2>& testnet_stagenet, bool /*defaulted*/, std::string value)
{
  if (testnet_stagenet[0])
    return (boost::filesystem::path(value) / "testnet").string();
  if (testnet_stagenet[1])
    return (boost::filesystem::path(value) / "stagenet").string();
  return value;
}

std::uint16_t default_rpc_port(zazorededa::network_type nettype)
{
  switch (nettype)
  {
  case zazorededa::TESTNET:
    return ::config::testnet::RPC_DEFAULT_PORT;
  case zazorededa::STAGENET:
    return ::config::stagenet::RPC_DEFAULT_PORT;
  default:
    return ::config::RPC_DEFAULT_PORT;
  }
}

// Wipes a string that held key material before it is released.
struct wipe_on_exit
{
  std::string& text;
  ~wipe_on_exit()
  {
    if (!text.empty())
      memwipe(&text[0], text.size());
  }
};
} // namespace

const char* const LOOPBACK_HOST = "127.0.0.1";

std::string get_default_ringdb_path()
{
  const std::string data_dir = tools::get_default_data_dir();
  const std::size_t slash = data_dir.rfind('/');
  std::string parent = slash == std::string::npos ? std::string() : data_dir.substr(0, slash);
  if (parent.empty() || parent.back() != '/')
    parent += '/';
  return parent + ".shared-ringdb";
}

options::options()
  : m_daemon_host_description(std::string(vivero2::tr("Use daemon instance at host <arg> instead of ")) + LOOPBACK_HOST),
    m_daemon_port_description(std::string(vivero2::tr("Use daemon instance at port <arg> instead of ")) +
                              std::to_string(::config::RPC_DEFAULT_PORT)),
    daemon_address{"daemon-address", vivero2::tr("Use daemon instance at <host>:<port>"), ""},
    daemon_host{"daemon-host", m_daemon_host_description.c_str(), ""},
    proxy{"proxy", vivero2::tr("[<ip>:]<port> socks proxy to use for daemon connections"), {}, true},
    trusted_daemon{"trusted-daemon", vivero2::tr("Enable commands which rely on a trusted daemon"), false},
    untrusted_daemon{"untrusted-daemon", vivero2::tr("Disable commands which rely on a trusted daemon"), false},
    password{"password", vivero2::tr("Wallet password (escape/quote as needed)"), "", true},
    password_file(wallet_args::arg_password_file()),
    daemon_port{"daemon-port", m_daemon_port_description.c_str(), 0},
    daemon_login{"daemon-login", vivero2::tr("Specify username[:password] for daemon RPC client"), "", true},
    daemon_ssl{"daemon-ssl", vivero2::tr("Enable SSL on daemon RPC connections: enabled|disabled|autodetect"),
               "autodetect"},
    daemon_ssl_private_key{"daemon-ssl-private-key", vivero2::tr("Path to a PEM format private key"), ""},
    daemon_ssl_certificate{"daemon-ssl-certificate", vivero2::tr("Path to a PEM format certificate"), ""},
    daemon_ssl_ca_certificates{
      "daemon-ssl-ca-certificates",
      vivero2::tr("Path to file containing concatenated PEM format certificate(s) to replace system CA(s)."), ""},
    daemon_ssl_allowed_fingerprints{"daemon-ssl-allowed-fingerprints",
                                    vivero2::tr("List of valid fingerprints of allowed RPC servers"),
                                    {}},
    daemon_ssl_allow_any_cert{"daemon-ssl-allow-any-cert", vivero2::tr("Allow any SSL certificate from the daemon"),
                              false},
    daemon_ssl_allow_chained{"daemon-ssl-allow-chained",
                             vivero2::tr("Allow user (via --daemon-ssl-ca-certificates) chain certificates"), false},
    testnet{"testnet", vivero2::tr("For testnet. Daemon must also be launched with --testnet flag"), false},
    stagenet{"stagenet", vivero2::tr("For stagenet. Daemon must also be launched with --stagenet flag"), false},
    shared_ringdb_dir{"shared-ringdb-dir",
                      vivero2::tr("Set shared ring database path"),
                      get_default_ringdb_path(),
                      {{&testnet, &stagenet}},
                      with_network_folder},
    kdf_rounds{"kdf-rounds", vivero2::tr("Number of rounds for the key derivation function"), 1},
    hw_device{"hw-device", vivero2::tr("HW device to use"), ""},
    hw_device_deriv_path{"hw-device-deriv-path", vivero2::tr("HW device wallet derivation path (e.g., SLIP-10)"), ""},
    tx_notify{"tx-notify",
              "Run a program for each new incoming transaction, '%s' will be replaced by the transaction hash", ""},
    no_dns{"no-dns", vivero2::tr("Do not use DNS"), false},
    offline{"offline", vivero2::tr("Do not connect to a daemon, nor use DNS"), false},
    extra_entropy{"extra-entropy",
                  vivero2::tr("File containing extra entropy to initialize the PRNG (any data, aim for 256 bits of "
                              "entropy to be useful, which typically means more than 256 bits of data)"),
                  ""},
    allow_mismatched_daemon_version{"allow-mismatched-daemon-version",
                                    vivero2::tr("Allow communicating with a daemon that uses a different version"),
                                    false}
{
}

options::~options() = default;

boost::optional<password_container> get_password(const boost::program_options::variables_map& vm,
                                                 const options& opts, const password_prompt_fn& password_prompter,
                                                 bool verify)
{
  const bool password_given = command_line::has_arg(vm, opts.password);
  const bool password_file_given = !command_line::is_arg_defaulted(vm, opts.password_file);
  if (password_given && password_file_given)
    WALLET_THROW(tools::error::wallet_internal_error,
                 vivero2::tr("can't specify more than one of --password and --password-file"));

  if (password_given)
    return password_container{command_line::get_secret_arg(vm, opts.password.m_name)};

  if (password_file_given)
  {
    std::string password;
    wipe_on_exit wipe{password};
    bool r = orvik::file_io_utils::load_file_to_string(command_line::get_arg(vm, opts.password_file), password);
    WALLET_THROW_IF(!r, tools::error::wallet_internal_error, vivero2::tr("the password file specified could not be read"));
    // Editors end the file with a line break; a password never ends in one.
    std::size_t end = password.size();
    while (end > 0 && (password[end - 1] == '\r' || password[end - 1] == '\n'))
      --end;
    return password_container{orvik::wipeable_string(password.data(), end)};
  }

  WALLET_THROW_IF(!password_prompter, tools::error::wallet_internal_error,
                  vivero2::tr("no password specified; use --prompt-for-password to prompt for a password"));
  return password_prompter(verify ? vivero2::tr("Enter a new password for the wallet") : vivero2::tr("Wallet password"),
                           verify);
}

std::unique_ptr<vivero2> make_basic(const boost::program_options::variables_map& vm, bool unattended,
                                    const options& opts, const password_prompt_fn& password_prompter)
{
  namespace ssl = orvik::net_utils;

  const bool testnet = command_line::get_arg(vm, opts.testnet);
  const bool stagenet = command_line::get_arg(vm, opts.stagenet);
  const zazorededa::network_type nettype = testnet ? zazorededa::TESTNET
                                           : stagenet ? zazorededa::STAGENET
                                                      : zazorededa::MAINNET;
  const std::uint64_t kdf_rounds = command_line::get_arg(vm, opts.kdf_rounds);
  WALLET_THROW_IF(kdf_rounds == 0, tools::error::wallet_internal_error, "KDF rounds must not be 0");

  const bool use_proxy = command_line::has_arg(vm, opts.proxy);
  std::string daemon_address = command_line::get_arg(vm, opts.daemon_address);
  std::string daemon_host = command_line::get_arg(vm, opts.daemon_host);
  int daemon_port = command_line::get_arg(vm, opts.daemon_port);
  const std::string device_name = command_line::get_arg(vm, opts.hw_device);
  const std::string device_derivation_path = command_line::get_arg(vm, opts.hw_device_deriv_path);
  const std::string daemon_ssl_private_key = command_line::get_arg(vm, opts.daemon_ssl_private_key);
  const std::string daemon_ssl_certificate = command_line::get_arg(vm, opts.daemon_ssl_certificate);
  const std::string daemon_ssl_ca_file = command_line::get_arg(vm, opts.daemon_ssl_ca_certificates);
  const std::vector<std::string> daemon_ssl_allowed_fingerprints =
    command_line::get_arg(vm, opts.daemon_ssl_allowed_fingerprints);
  const bool daemon_ssl_allow_any_cert = command_line::get_arg(vm, opts.daemon_ssl_allow_any_cert);
  const std::string daemon_ssl = command_line::get_arg(vm, opts.daemon_ssl);

  // A CA file or pinned digests mean TLS is wanted even when not asked for.
  ssl::ssl_options_t ssl_options = ssl::ssl_support_t::enabled;
  if (daemon_ssl_allow_any_cert)
    ssl_options.verification = ssl::ssl_verification_mode::none;
  else if (!daemon_ssl_ca_file.empty() || !daemon_ssl_allowed_fingerprints.empty())
  {
    std::vector<std::vector<std::uint8_t>> ssl_allowed_fingerprints;
    ssl_allowed_fingerprints.reserve(daemon_ssl_allowed_fingerprints.size());
    for (const std::string& text : daemon_ssl_allowed_fingerprints)
      ssl_allowed_fingerprints.push_back(orvik::from_hex_locale::to_vector(text));
    for (const auto& fpr : ssl_allowed_fingerprints)
      WALLET_THROW_IF(fpr.size() != SSL_FINGERPRINT_SIZE, tools::error::wallet_internal_error,
                      "SHA-256 fingerprint should be 32 bytes long.");
    ssl_options = ssl::ssl_options_t{std::move(ssl_allowed_fingerprints), daemon_ssl_ca_file};
    if (command_line::get_arg(vm, opts.daemon_ssl_allow_chained))
      ssl_options.verification = ssl::ssl_verification_mode::user_ca;
  }
  if (ssl_options.verification != ssl::ssl_verification_mode::user_certificates ||
      !command_line::is_arg_defaulted(vm, opts.daemon_ssl))
  {
    WALLET_THROW_IF(!orvik::net_utils::ssl_support_from_string(ssl_options.support, daemon_ssl),
                    tools::error::wallet_internal_error,
                    std::string(vivero2::tr("Invalid argument for ")) + opts.daemon_ssl.m_name);
  }
  ssl_options.auth = ssl::ssl_authentication_t{daemon_ssl_private_key, daemon_ssl_certificate};

  WALLET_THROW_IF(!daemon_address.empty() && !daemon_host.empty() && 0 != daemon_port,
                  tools::error::wallet_internal_error, vivero2::tr("can't specify daemon host or port more than once"));

  boost::optional<orvik::net_utils::http::login> login{};
  if (command_line::has_arg(vm, opts.daemon_login))
  {
    auto ask = [&password_prompter](bool verify) -> std::optional<password_container> {
      if (!password_prompter)
      {
        LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Password needed without prompt function");
        return std::nullopt;
      }
      boost::optional<password_container> entered = password_prompter("Daemon client password", verify);
      if (!entered)
        return std::nullopt;
      return std::move(*entered);
    };
    const orvik::wipeable_string given = command_line::get_secret_arg(vm, opts.daemon_login.m_name);
    // parse wipes the text it is given.
    std::optional<tools::login> parsed = tools::login::parse(std::string(given.data(), given.size()), false, ask);
    if (!parsed)
      return nullptr;
    login.emplace(std::move(parsed->username), parsed->password.password());
  }

  if (daemon_host.empty())
    daemon_host = LOOPBACK_HOST;
  if (!daemon_port)
    daemon_port = default_rpc_port(nettype);

  if (command_line::is_arg_defaulted(vm, opts.daemon_host) && command_line::is_arg_defaulted(vm, opts.daemon_port) &&
      command_line::is_arg_defaulted(vm, opts.daemon_address))
  {
    std::string previous;
    {
      std::lock_guard<std::mutex> lock(vivero2::default_daemon_address_lock);
      previous = vivero2::default_daemon_address;
    }
    if (!previous.empty())
      daemon_address = std::move(previous);
  }

  if (daemon_address.empty())
    daemon_address = std::string("http://") + daemon_host + ":" + std::to_string(daemon_port);

  {
    const std::size_t colon = daemon_address.rfind(':');
    const std::string real_daemon = colon == std::string::npos ? daemon_address : daemon_address.substr(0, colon);
    const bool verification_required = ssl_options.verification != ssl::ssl_verification_mode::none &&
                                       (ssl_options.support == ssl::ssl_support_t::enabled || use_proxy);
    WALLET_THROW_IF(verification_required && !ssl_options.has_strong_verification(real_daemon),
                    tools::error::wallet_internal_error,
                    std::string(vivero2::tr("Enabling --")) + (use_proxy ? opts.proxy.m_name : opts.daemon_ssl.m_name) +
                      vivero2::tr(" requires --") + opts.daemon_ssl_allow_any_cert.m_name + vivero2::tr(" or --") +
                      opts.daemon_ssl_ca_certificates.m_name + vivero2::tr(" or --") +
                      opts.daemon_ssl_allowed_fingerprints.m_name + vivero2::tr(" or use of a .onion/.i2p domain"));
  }

  std::string proxy;
  if (use_proxy)
  {
    proxy = command_line::get_arg(vm, opts.proxy);
    WALLET_THROW_IF(!net::socks::endpoint::get(proxy), tools::error::wallet_internal_error,
                    std::string("Invalid address specified for --") + opts.proxy.m_name);
  }

  boost::optional<bool> trusted_daemon;
  if (!command_line::is_arg_defaulted(vm, opts.trusted_daemon) ||
      !command_line::is_arg_defaulted(vm, opts.untrusted_daemon))
    trusted_daemon = command_line::get_arg(vm, opts.trusted_daemon) && !command_line::get_arg(vm, opts.untrusted_daemon);
  WALLET_THROW_IF(!command_line::is_arg_defaulted(vm, opts.trusted_daemon) &&
                    !command_line::is_arg_defaulted(vm, opts.untrusted_daemon),
                  tools::error::wallet_internal_error,
                  vivero2::tr("--trusted-daemon and --untrusted-daemon are both seen, assuming untrusted"));
  if (!trusted_daemon)
  {
    trusted_daemon = false;
    try
    {
      if (tools::is_local_address(daemon_address))
      {
        LOG_INFO_CAT(WALLET_LOG_CATEGORY, vivero2::tr("Daemon is local, assuming trusted"));
        trusted_daemon = true;
      }
    }
    catch (const std::exception&)
    {
    }
  }

  std::unique_ptr<vivero2> wallet(
    new vivero2(nettype, kdf_rounds, unattended, std::make_unique<net::http::client_factory>()));
  if (!wallet->init(std::move(daemon_address), std::move(login), proxy, 0, *trusted_daemon, std::move(ssl_options)))
    WALLET_THROW(tools::error::wallet_internal_error, vivero2::tr("failed to initialize the wallet"));

  // A ring store that will not open is logged there; the wallet works without one.
  wallet->set_ring_database(command_line::get_arg(vm, opts.shared_ringdb_dir));

  wallet->get_message_store().set_options(vm);

  wallet->m_device_name = device_name;
  wallet->m_device_derivation_path = device_derivation_path;

  wallet->set_dns_allowed(!command_line::get_arg(vm, opts.no_dns));

  if (command_line::get_arg(vm, opts.offline))
    wallet->set_offline(true);

  const std::string extra_entropy = command_line::get_arg(vm, opts.extra_entropy);
  if (!extra_entropy.empty())
  {
    std::string data;
    wipe_on_exit wipe{data};
    WALLET_THROW_IF(!orvik::file_io_utils::load_file_to_string(extra_entropy, data),
                    tools::error::wallet_internal_error, "Failed to load extra entropy from " + extra_entropy);
    crypto::add_extra_entropy_thread_safe(data.data(), data.size());
  }

  if (command_line::get_arg(vm, opts.allow_mismatched_daemon_version))
    wallet->allow_mismatched_daemon_version(true);

  if (!command_line::is_arg_defaulted(vm, opts.tx_notify))
  {
    try
    {
      wallet->set_tx_notify(std::make_shared<tools::Notify>(command_line::get_arg(vm, opts.tx_notify).c_str()));
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to parse tx notify spec: " << e.what());
    }
  }

  return wallet;
}
} // namespace engine_setup

void vivero2::init_options(boost::program_options::options_description& desc_params)
{
  const engine_setup::options opts{};
  command_line::add_arg(desc_params, opts.daemon_address);
  command_line::add_arg(desc_params, opts.daemon_host);
  command_line::add_arg(desc_params, opts.proxy);
  command_line::add_arg(desc_params, opts.trusted_daemon);
  command_line::add_arg(desc_params, opts.untrusted_daemon);
  command_line::add_arg(desc_params, opts.password);
  command_line::add_arg(desc_params, opts.password_file);
  // 0, the default and a value one may give, means the network's port.
  command_line::add_arg_in_range(desc_params, opts.daemon_port, 0, 65535);
  command_line::add_arg(desc_params, opts.daemon_login);
  command_line::add_arg(desc_params, opts.daemon_ssl);
  command_line::add_arg(desc_params, opts.daemon_ssl_private_key);
  command_line::add_arg(desc_params, opts.daemon_ssl_certificate);
  command_line::add_arg(desc_params, opts.daemon_ssl_ca_certificates);
  command_line::add_arg(desc_params, opts.daemon_ssl_allowed_fingerprints);
  command_line::add_arg(desc_params, opts.daemon_ssl_allow_any_cert);
  command_line::add_arg(desc_params, opts.daemon_ssl_allow_chained);
  command_line::add_arg(desc_params, opts.testnet);
  command_line::add_arg(desc_params, opts.stagenet);
  command_line::add_arg(desc_params, opts.shared_ringdb_dir);
  command_line::add_arg(desc_params, opts.kdf_rounds);
  mms::message_store::init_options(desc_params);
  command_line::add_arg(desc_params, opts.hw_device);
  command_line::add_arg(desc_params, opts.hw_device_deriv_path);
  command_line::add_arg(desc_params, opts.tx_notify);
  command_line::add_arg(desc_params, opts.no_dns);
  command_line::add_arg(desc_params, opts.offline);
  command_line::add_arg(desc_params, opts.extra_entropy);
  command_line::add_arg(desc_params, opts.allow_mismatched_daemon_version);
}

bool vivero2::has_testnet_option(const boost::program_options::variables_map& vm)
{
  const engine_setup::options opts{};
  return command_line::get_arg(vm, opts.testnet);
}

bool vivero2::has_stagenet_option(const boost::program_options::variables_map& vm)
{
  const engine_setup::options opts{};
  return command_line::get_arg(vm, opts.stagenet);
}

std::string vivero2::device_name_option(const boost::program_options::variables_map& vm)
{
  const engine_setup::options opts{};
  return command_line::get_arg(vm, opts.hw_device);
}

std::string vivero2::device_derivation_path_option(const boost::program_options::variables_map& vm)
{
  const engine_setup::options opts{};
  return command_line::get_arg(vm, opts.hw_device_deriv_path);
}

std::pair<std::unique_ptr<vivero2>, password_container>
vivero2::make_new(const boost::program_options::variables_map& vm, bool unattended,
                  const password_prompt_fn& password_prompter)
{
  const engine_setup::options opts{};
  boost::optional<password_container> pwd = engine_setup::get_password(vm, opts, password_prompter, true);
  if (!pwd)
    return {nullptr, password_container{}};
  return {engine_setup::make_basic(vm, unattended, opts, password_prompter), std::move(*pwd)};
}

std::pair<std::unique_ptr<vivero2>, password_container>
vivero2::make_from_file(const boost::program_options::variables_map& vm, bool unattended, const std::string& wallet_file,
                        const password_prompt_fn& password_prompter)
{
  const engine_setup::options opts{};
  boost::optional<password_container> pwd = engine_setup::get_password(vm, opts, password_prompter, false);
  if (!pwd)
    return {nullptr, password_container{}};
  std::unique_ptr<vivero2> wallet = engine_setup::make_basic(vm, unattended, opts, password_prompter);
  if (wallet && !wallet_file.empty())
    wallet->load(wallet_file, pwd->password());
  return {std::move(wallet), std::move(*pwd)};
}

std::unique_ptr<vivero2> vivero2::make_dummy(const boost::program_options::variables_map& vm, bool unattended,
                                             const password_prompt_fn& password_prompter)
{
  const engine_setup::options opts{};
  return engine_setup::make_basic(vm, unattended, opts, password_prompter);
}
} // namespace tools
