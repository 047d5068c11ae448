// Turns a prepared spend (inputs with their rings, destinations, change address, extra
// bytes and the transaction keys) into a complete signed transaction, version 1 with ring
// signatures or version 2 with RingCT, and the staking variant whose marked destinations
// become stake outputs with a public amount. Nothing here keeps state; every operation on
// the sender's secrets goes through the keys' device.
//
// Every entry point answers true for a complete transaction and logs one error line
// (category "serialization") and answers false for input it cannot build; exceptions of
// the device, RingCT signing and the permutation check pass through. On false the
// transaction is partly filled and must be discarded.
//
// Visible to the caller besides tx: sources come back in descending key-image order,
// destinations shuffled when shuffling was asked for; keep per-input or per-destination
// records in step by reading the vectors after the call.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/optional/optional.hpp>

#include "crypto/crypto.h"
#include "ringct/rctTypes.h"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/tx_source_entry.h"

namespace zazorededa {

// Limits of the construction and of its staking variant.
constexpr std::size_t MAX_CONSTRUCTED_TX_EXTRA_SIZE = 1060;
constexpr std::size_t MAX_DESTINATIONS_WITH_DUMMY_PAYMENT_ID = 2;
constexpr std::size_t STAKING_MAX_SOURCES = 16;
constexpr std::size_t STAKING_RING_SIZE = 16;
constexpr std::size_t STAKING_MIN_DESTINATIONS = 2;
constexpr std::size_t STAKING_MAX_DESTINATIONS = 16;

// Rate of a staking term in parts per 10000 of the principal; 0 for a term that is not
// offered.
std::uint64_t staking_term_rate(std::uint16_t term_days);
// rate x (principal / 10000) + rate x (principal mod 10000) / 10000; false on overflow.
bool staking_reward(std::uint64_t principal, std::uint64_t rate, std::uint64_t& reward);

class spent_output_keys;

// The core without staking terms. tx_key and additional_tx_keys are read only; when no
// additional keys are needed additional_tx_keys must be empty. With kept_keys, on the
// software device, each input's one-time secret and key image are taken from there when
// an earlier build of the same plan made them, and kept there otherwise; the transaction
// is the same either way.
bool construct_tx_with_tx_key(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                              std::vector<tx_source_entry>& sources, std::vector<tx_destination_entry>& destinations,
                              const boost::optional<account_public_address>& change_addr,
                              const std::vector<std::uint8_t>& extra, transaction& tx,
                              const crypto::secret_key& tx_key,
                              const std::vector<crypto::secret_key>& additional_tx_keys, bool rct,
                              const rct::RCTConfig& rct_config, bool shuffle_outs, bool use_view_tags,
                              spent_output_keys* kept_keys = nullptr);

// The core with one staking term in days per destination (0: an ordinary output).
bool construct_staking_tx_with_tx_key(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                                      std::vector<tx_source_entry>& sources,
                                      std::vector<tx_destination_entry>& destinations,
                                      const boost::optional<account_public_address>& change_addr,
                                      const std::vector<std::uint8_t>& extra, transaction& tx,
                                      const crypto::secret_key& tx_key,
                                      const std::vector<crypto::secret_key>& additional_tx_keys, bool rct,
                                      const rct::RCTConfig& rct_config, bool shuffle_outs, bool use_view_tags,
                                      const std::vector<std::uint16_t>& staking_terms);

// The wallet's entry: the device opens a transaction and draws tx_key, additional keys
// (one per destination, change included) are drawn when the recipients need them, the
// outputs are shuffled, and the device transaction is closed on every path. kept_keys as
// for the core.
bool construct_tx_and_get_tx_key(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                                 std::vector<tx_source_entry>& sources,
                                 std::vector<tx_destination_entry>& destinations,
                                 const boost::optional<account_public_address>& change_addr,
                                 const std::vector<std::uint8_t>& extra, transaction& tx, crypto::secret_key& tx_key,
                                 std::vector<crypto::secret_key>& additional_tx_keys, bool rct = false,
                                 const rct::RCTConfig& rct_config = {rct::range_proof_kinds::borromean, 0},
                                 bool use_view_tags = false, spent_output_keys* kept_keys = nullptr);

// A version-1 transaction from the main address, its keys made and wiped here.
bool construct_tx(const account_keys& sender_account_keys, std::vector<tx_source_entry>& sources,
                  const std::vector<tx_destination_entry>& destinations,
                  const boost::optional<account_public_address>& change_addr, const std::vector<std::uint8_t>& extra,
                  transaction& tx);

} // namespace zazorededa
