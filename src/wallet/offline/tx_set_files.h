// Pieces shared by the readers and writers of the transaction set files (unsigned,
// signed and multisig): the payment-id form a later signer builds from, and reading a
// whole set file.
#pragma once

#include <string>

#include "device/device.hpp"
#include "wallet/exchange/exchange_records.h"

namespace tools
{
namespace detail
{
// A copy of the record's construction data with the short payment id in the clear, so
// that a later signer can encrypt it again under the transaction key it rebuilds.
tx_construction_data get_construction_data_with_decrypted_short_payment_id(const pending_tx& ptx,
                                                                            hw::device& hwdev);

// The whole file, or false after the warning line that says why: a missing file, or one
// that cannot be read or is larger than any set.
bool read_set_file(const std::string& filename, std::string& text);
} // namespace detail
} // namespace tools
