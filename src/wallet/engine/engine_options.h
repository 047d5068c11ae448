// The engine's command-line options as one record of typed descriptors, and the two
// steps the factories and the JSON description share: configuring an engine from the
// parsed options and obtaining the wallet password.
//
// The record refers to its own members (the ring directory depends on the network
// switches), so it is neither copied nor moved.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "common/command_line.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace engine_setup
{
// The local daemon's host: an address, so that no name lookup is made.
extern const char* const LOOPBACK_HOST;
// Length of an allowed certificate fingerprint: a SHA-256 digest.
constexpr std::size_t SSL_FINGERPRINT_SIZE = 32;

// The data directory's parent with ".shared-ringdb" appended.
std::string get_default_ringdb_path();

struct options
{
  options();
  ~options();
  options(const options&) = delete;
  options& operator=(const options&) = delete;

private:
  // Backing store of the descriptions built at run time; declared before the
  // descriptors that point into them.
  std::string m_daemon_host_description;
  std::string m_daemon_port_description;

public:
  const command_line::arg_descriptor<std::string> daemon_address;
  const command_line::arg_descriptor<std::string> daemon_host;
  const command_line::arg_descriptor<std::string> proxy;
  const command_line::arg_descriptor<bool> trusted_daemon;
  const command_line::arg_descriptor<bool> untrusted_daemon;
  const command_line::arg_descriptor<std::string> password;
  const command_line::arg_descriptor<std::string> password_file;
  const command_line::arg_descriptor<int> daemon_port;
  const command_line::arg_descriptor<std::string> daemon_login;
  const command_line::arg_descriptor<std::string> daemon_ssl;
  const command_line::arg_descriptor<std::string> daemon_ssl_private_key;
  const command_line::arg_descriptor<std::string> daemon_ssl_certificate;
  const command_line::arg_descriptor<std::string> daemon_ssl_ca_certificates;
  const command_line::arg_descriptor<std::vector<std::string>> daemon_ssl_allowed_fingerprints;
  const command_line::arg_descriptor<bool> daemon_ssl_allow_any_cert;
  const command_line::arg_descriptor<bool> daemon_ssl_allow_chained;
  const command_line::arg_descriptor<bool> testnet;
  const command_line::arg_descriptor<bool> stagenet;
  const command_line::arg_descriptor<std::string, false, true, 2> shared_ringdb_dir;
  const command_line::arg_descriptor<std::uint64_t> kdf_rounds;
  const command_line::arg_descriptor<std::string> hw_device;
  const command_line::arg_descriptor<std::string> hw_device_deriv_path;
  const command_line::arg_descriptor<std::string> tx_notify;
  const command_line::arg_descriptor<bool> no_dns;
  const command_line::arg_descriptor<bool> offline;
  const command_line::arg_descriptor<std::string> extra_entropy;
  const command_line::arg_descriptor<bool> allow_mismatched_daemon_version;
};

// Reads every engine option, checks the daemon connection settings, builds the engine
// and applies the settings. Empty when the daemon login's password was not entered.
std::unique_ptr<vivero2> make_basic(const boost::program_options::variables_map& vm, bool unattended,
                                    const options& opts, const password_prompt_fn& password_prompter);

// "password", then "password-file", then the prompter; nothing when the prompter gave
// nothing.
boost::optional<password_container> get_password(const boost::program_options::variables_map& vm,
                                                 const options& opts, const password_prompt_fn& password_prompter,
                                                 bool verify);
} // namespace engine_setup
} // namespace tools
