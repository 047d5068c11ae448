// The words of the key and proof commands: transaction ids, key texts (main key then
// additional keys, 64 hex digits each), the amount of a reserve proof and the options
// before the file of "sign".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "crypto/crypto.h"
#include "wallet/engine/message_signature_type.h"
#include "zazorededa_basic/subaddress_index.h"

namespace zazorededa {

// Exactly 64 hex digits, either case.
bool read_txid_word(const std::string& word, crypto::hash& txid);

// One or more 64-digit pieces: the first is the main key, each further one an
// additional key. Any other length or a non-hex digit refuses the whole text.
bool read_tx_key_text(const std::string& text, crypto::secret_key& key, std::vector<crypto::secret_key>& additional);

// What a reserve proof covers: "all" (lower case only) leaves request empty, every
// account's whole balance; an amount gives (account, amount). False: neither.
bool read_reserve_request(const std::string& word, std::uint32_t account,
                          boost::optional<std::pair<std::uint32_t, std::uint64_t>>& request);

// One option word of "sign": "<major>,<minor>" (blanks before either number skipped, text
// after the second number ignored) or "--spend" / "--view". False: neither.
bool read_sign_option(const std::string& word, subaddress_index& index,
                      tools::message_signature_type_t& type);

} // namespace zazorededa
