// The plaintext of a multisig info export: the group's address keys, the exporting
// signer's key and one record per output of its wallet.
#pragma once

#include <string>
#include <vector>

#include "crypto/crypto.h"
#include "wallet/multisig/multisig_records.h"

namespace tools
{
struct multisig_info_plaintext
{
  crypto::public_key spend_public_key{};
  crypto::public_key view_public_key{};
  crypto::public_key signer{};
  std::vector<multisig_info> records;
};

// The 96-byte header and the records' bytes after it. Returns the refusal text, or "" when
// the header fits ("Bad data size" for less than 96 bytes).
std::string read_multisig_info_header(const std::string& plaintext, multisig_info_plaintext& out);

// The records after the header, read whole; false on any failure (exceptions included).
bool read_multisig_info_records(const std::string& plaintext, std::vector<multisig_info>& records);

// Refusal text for records that are not fit to use, or "": every nonce point and partial
// image in the prime subgroup.
std::string check_multisig_info_records(const multisig_info_plaintext& info);

// Header followed by the records in binary form; false when the records cannot be written.
bool write_multisig_info_plaintext(const multisig_info_plaintext& info, std::string& out);
} // namespace tools
