// The JSON file through which a script describes a wallet to create: its members read
// and checked before any engine exists, so that a refused file makes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "crypto/crypto.h"
#include "orvik/wipeable_string.h"
#include "zazorededa_basic/zazorededa_config.h"

namespace tools
{
struct wallet_description
{
  std::uint32_t version = 0;
  std::string filename;
  bool has_scan_from_height = false;
  std::uint64_t scan_from_height = 0;
  orvik::wipeable_string password;
  bool has_viewkey = false;
  crypto::secret_key viewkey{};
  bool has_spendkey = false;
  crypto::secret_key spendkey{};
  // The seed's key after any passphrase was taken off.
  bool has_seed = false;
  crypto::secret_key recovery_key{};
  std::string seed_language;
  bool has_address = false;
  std::string address;
  std::int32_t create_address_file = 0;
};

// The newest description format this program reads.
constexpr std::uint32_t WALLET_DESCRIPTION_VERSION = 1;

// Reads text as a description of a wallet on nettype. False, with one error line logged,
// when a member is missing or of the wrong JSON type; throws wallet_internal_error for
// anything else that is wrong. text is wiped on return: it may hold keys and a seed.
bool read_wallet_description(std::string& text, zazorededa::network_type nettype, wallet_description& out);
} // namespace tools
