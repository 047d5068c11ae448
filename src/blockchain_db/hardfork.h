// Which block version is in force at each height: the fork schedule, the votes that
// recent blocks carry in their minor version, and the fork in force for the next block.
// Only the per-height version is kept in the chain store; the rest is rebuilt from the
// stored blocks.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "common/chain_clock.h"
#include "hardforks/hardforks.h"
#include "zazorededa_basic/tx_block.h"

namespace zazorededa {

class BlockchainDB;

enum hard_fork_state
{
  fork_overdue = 0,
  update_due = 1,
  ready = 2,
};

class HardFork
{
public:
  HardFork(BlockchainDB& db, std::uint8_t base_version = 1, std::uint64_t base_version_till_height = 0,
           std::int64_t forked_delay = 31557600, std::int64_t update_delay = 15778800,
           std::uint64_t window_size = 10080, std::uint8_t default_threshold_percent = 80);

  bool add_fork(std::uint8_t version, std::uint64_t height, std::uint8_t threshold, std::int64_t time);
  bool add_fork(std::uint8_t version, std::uint64_t height, std::int64_t time);

  void init();
  // The store this state reads and writes.
  const BlockchainDB& store() const { return m_db; }

  bool check(const block& b) const;
  bool check_for_height(const block& b, std::uint64_t height) const;

  bool add(const block& b, std::uint64_t height);
  bool add(std::uint8_t block_version, std::uint8_t vote, std::uint64_t height);

  bool reorganize_from_block_height(std::uint64_t height);
  bool reorganize_from_chain_height(std::uint64_t height);
  bool rescan_from_block_height(std::uint64_t height);
  bool rescan_from_chain_height(std::uint64_t height);

  void on_block_popped(std::uint64_t nblocks);

  hard_fork_state get_state(std::int64_t t) const;
  hard_fork_state get_state() const;

  std::uint8_t get(std::uint64_t height) const;
  std::uint8_t get_ideal_version() const;
  std::uint8_t get_ideal_version(std::uint64_t height) const;
  std::uint8_t get_next_version() const;
  std::uint8_t get_current_version() const;
  std::uint64_t get_earliest_ideal_height_for_version(std::uint8_t version) const;
  bool get_voting_info(std::uint8_t version, std::uint32_t& window, std::uint32_t& votes, std::uint32_t& threshold,
                       std::uint64_t& earliest_height, std::uint8_t& voting) const;
  std::uint8_t get_block_version(std::uint64_t height) const;
  int get_voted_fork_index(std::uint64_t height) const;

  // The clock of get_state() without an argument; the system clock by default.
  void set_clock(std::shared_ptr<tools::chain_clock> clock);

private:
  std::uint8_t get_effective_version(std::uint8_t vote) const;
  bool do_check(std::uint8_t block_version, std::uint8_t vote) const;
  bool do_check_for_height(std::uint8_t block_version, std::uint8_t vote, std::uint64_t height) const;
  // Empties the window, replays the last window_size stored blocks and sets the fork.
  void rebuild_from_store();

  BlockchainDB& m_db;
  std::int64_t forked_delay;
  std::int64_t update_delay;
  std::uint64_t window_size;
  std::uint8_t default_threshold_percent;
  std::uint8_t base_version;
  std::uint64_t base_version_till_height;
  std::vector<hardfork_t> forks;
  std::deque<std::uint8_t> vote_window;
  std::uint32_t vote_counts[256] = {};
  std::uint32_t active_fork_index = 0;
  mutable std::recursive_mutex state_lock;
  std::shared_ptr<tools::chain_clock> m_clock;
};

} // namespace zazorededa
