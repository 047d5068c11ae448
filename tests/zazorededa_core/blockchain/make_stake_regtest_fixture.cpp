// Builds, once per build folder, the regression-test staking store from the long-chain
// fixture: a copy of it whose last blocks are written again with coinbases paying test
// accounts (stake_regtest_chain.h), so that deposits can spend them. The marker names the
// long-chain store's own marker, so a rebuilt long chain rebuilds this one too.
//
//   make_stake_regtest_fixture <long-chain folder> <folder>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "blockchain_db/hardfork.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "stake_regtest_chain.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

std::string read_all(const std::string& path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regression-test network's fork rows; the store records a version per height.
const std::pair<std::uint8_t, std::uint64_t> regtest_forks[] = {{1, 0}, {16, 1}, {17, stake_regtest::chain_height}};

} // namespace

int main(int argc, char** argv)
{
  using namespace zazorededa;
  if (argc != 3)
  {
    std::cerr << "usage: make_stake_regtest_fixture <long-chain folder> <folder>\n";
    return 2;
  }
  const std::string base = argv[1];
  const std::string folder = argv[2];
  const std::string base_marker = read_all(base + "/complete");
  if (base_marker.empty())
  {
    std::cerr << "make_stake_regtest_fixture: the long-chain store is not complete\n";
    return 1;
  }
  const std::string wanted = base_marker + stake_regtest::marker_kind + " " +
                             std::to_string(stake_regtest::rewritten) + "\n";
  const std::string marker = folder + "/complete";
  if (read_all(marker) == wanted)
    return 0;
  boost::filesystem::remove_all(folder);
  boost::filesystem::create_directories(folder);
  const std::string copy = "mdb_copy '" + base + "' '" + folder + "'";
  if (std::system(copy.c_str()) != 0)
  {
    std::cerr << "make_stake_regtest_fixture: " << copy << " failed\n";
    return 1;
  }

  auto db = std::make_unique<DeradizeraRADI>(true);
  db->open(folder, STORE_OPEN_FAST);
  if (db->height() != stake_regtest::chain_height)
  {
    std::cerr << "make_stake_regtest_fixture: the long chain has " << db->height() << " blocks\n";
    return 1;
  }
  HardFork hf(*db, 1, 0, 31557600, 15778800, 10080, 80);
  std::int64_t t = 0;
  for (const auto& f : regtest_forks)
    hf.add_fork(f.first, f.second, 0, ++t);
  hf.init();
  db->set_hard_fork(&hf);

  for (std::uint64_t i = 0; i < stake_regtest::rewritten; ++i)
    static_cast<BlockchainDB*>(db.get())->pop_block();
  difficulty_type cumulative = db->get_block_cumulative_difficulty(db->height() - 1);
  while (db->height() < stake_regtest::chain_height)
  {
    const std::uint64_t h = db->height();
    block b;
    b.major_version = b.minor_version = 16;
    b.timestamp = db->get_top_block_timestamp() + 120;
    b.prev_id = db->top_block_hash();
    b.nonce = static_cast<std::uint32_t>(h);
    b.miner_tx = stake_regtest::coinbase_for(h);
    const blobdata blob = block_to_blob(b);
    const std::uint64_t coins = db->get_block_already_generated_coins(h - 1) + stake_regtest::coinbase_amount;
    cumulative += 1;
    db_wtxn_guard write(db.get());
    db->add_block(std::make_pair(b, blob), blob.size(), blob.size(), cumulative, coins, {});
  }
  db->set_hard_fork(nullptr);
  db->close();
  std::ofstream(marker) << wanted;
  return 0;
}
