// The test node on a copy of the spendable test chain, for the C++ suites: the fixture's
// store is copied into a folder of the test, tavrel-testnode started there with
// --keep-fakechain on a free loopback port, stopped with the object.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "crypto/hash.h"
#include "spend_chain_fixture.h"
#include "test_chain_builder.h"
#include "test_tx_builder.h"

namespace spend_chain {

// The fixture folder: TAVREL_SPEND_CHAIN when set, else the build folder's own.
std::string fixture_folder();

// Keys of the chain's accounts, and their main-network address texts.
test_chain::test_account miner();
test_chain::test_account recipient();
std::string address_of(const test_chain::test_account& account);

class node
{
public:
  // Copies <fixture>/fake into <folder>/fake (folder made when missing) and starts the
  // node on it with the extra arguments. Throws std::runtime_error when the fixture is
  // incomplete or the node prints no port.
  node(const std::string& fixture, const std::string& folder, const std::vector<std::string>& extra = {});
  ~node();
  node(const node&) = delete;
  node& operator=(const node&) = delete;

  std::uint16_t port() const { return m_port; }
  std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }
  const std::string& data_dir() const { return m_data_dir; }

  // "height" of get_info.
  std::uint64_t height();
  // Mines count blocks to the address text ("testnode_mine_blocks"); the new block ids.
  std::vector<crypto::hash> mine_blocks(std::uint64_t count, const std::string& address);
  // Hands every block of the node's chain, from the genesis, to the builder and then to
  // seen (when given). Throws std::runtime_error when a block cannot be read.
  void follow(test_chain::tx_builder& txs, const std::function<void(const test_chain::built_block&)>& seen = {});
  // The blocks at the heights (at most 100), with their transactions. Throws
  // std::runtime_error when one cannot be read.
  std::vector<test_chain::built_block> blocks_at(const std::vector<std::uint64_t>& heights);
  // The ids in the node's pool.
  std::vector<crypto::hash> pool_hashes();
  // "as_hex" of the one transaction with the id, and whether it is in the pool. Throws
  // std::runtime_error when the node does not have it.
  std::string tx_hex(const crypto::hash& id, bool& in_pool);
  // SIGTERM; true when the node ended by itself with status 0.
  bool stop();

private:
  struct client;
  std::string m_data_dir;
  pid_t m_pid = -1;
  std::uint16_t m_port = 0;
  std::unique_ptr<client> m_client;
};

} // namespace spend_chain
