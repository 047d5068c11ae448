// Spends of the spendable test chain for the construction suites: the miner's coinbases
// read from a copy of the chain store as prepared inputs (rings of 16 members whose keys
// and commitments come from the store), the chain's two accounts, and the checks a
// recipient makes to find and open its outputs. One store copy per suite process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "crypto/crypto.h"
#include "spend_chain_node.h"
#include "store_test_support.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_destination_entry.h"
#include "zazorededa_basic/tx_source_entry.h"

namespace construction_test {

constexpr std::size_t ring_size = 16;
// Well above the chain's smallest fee for the few kB these transactions weigh, and well
// below one coinbase (20 coins).
constexpr std::uint64_t fee = 100000000;

class chain_sources
{
public:
  // The suite's one copy of the fixture's store, opened read-only.
  static chain_sources& shared();

  const test_chain::test_account& miner() const { return m_miner; }
  const test_chain::test_account& recipient() const { return m_recipient; }
  zazorededa::DeradizeraRADI& store() { return *m_store; }

  // The next unused coinbase output of the miner as a prepared RingCT input; members other
  // than the real one are older outputs spaced through the store. members: ring size.
  zazorededa::tx_source_entry take(std::size_t members = ring_size);
  // Spend outputs never stand in a ring as decoys, so every taken source is fresh.
  std::uint64_t taken() const { return m_next; }

  // The miner's subaddress table with its main address and the given minor indices.
  zazorededa::subaddress_table miner_subaddresses() const;

private:
  chain_sources();
  store_test::temp_dir m_dir;
  std::unique_ptr<zazorededa::DeradizeraRADI> m_store;
  test_chain::test_account m_miner;
  test_chain::test_account m_recipient;
  std::uint64_t m_next = 0;
};

zazorededa::tx_destination_entry pay(const zazorededa::account_public_address& to, std::uint64_t amount,
                                     bool subaddress = false);
zazorededa::account_public_address subaddress_of(const test_chain::test_account& a, std::uint32_t minor);

// An extra holding one nonce with the short payment id of eight bytes of fill.
std::vector<std::uint8_t> extra_with_short_id(std::uint8_t fill);

// What a recipient sees of one output.
struct found_output
{
  std::size_t index = 0;
  std::uint64_t amount = 0;
};

// The outputs of tx paid to the address (whose spend key is spend_public; the view key is
// the account's), amounts opened with the account's view key and checked against their
// commitments.
std::vector<found_output> outputs_for(const zazorededa::transaction& tx, const test_chain::test_account& account,
                                      const crypto::public_key& spend_public);

// The short payment id in tx's extra, decrypted by the account's view key; none when the
// extra holds no short id.
std::optional<crypto::hash8> decrypted_short_id(const zazorededa::transaction& tx,
                                                const test_chain::test_account& account);

} // namespace construction_test
