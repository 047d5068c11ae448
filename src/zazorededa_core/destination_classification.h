// What the recipients of a transaction being built require of it: how many distinct
// standard addresses and subaddresses it pays, and which single recipient's view key
// encrypts a short payment id.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/optional/optional.hpp>

#include "crypto/crypto.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

// Counts each distinct address once, the change address never; the flag of an address's
// first entry decides how it counts. single_subaddress becomes the last distinct
// subaddress met and is left alone when there is none.
void classify_addresses(const std::vector<tx_destination_entry>& destinations,
                        const boost::optional<account_public_address>& change_address,
                        std::uint64_t& standard_count, std::uint64_t& subaddress_count,
                        account_public_address& single_subaddress);

// The view key of the one recipient paid a non-zero amount (other than the change), the
// change address's when nobody else is paid, else the all-zero key.
crypto::public_key get_destination_view_key_pub(const std::vector<tx_destination_entry>& destinations,
                                                const boost::optional<account_public_address>& change_address);

} // namespace zazorededa
