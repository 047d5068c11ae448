// Builds, once per build folder, the stores test_chain_store_migrate upgrades: a store of a
// 2600-block test chain written by the engine itself ("current") and an empty one
// ("empty"), and from each the older layouts the outside Python writer makes of it
// ("v0" to "v4", "empty_v0" to "empty_v4", and "v3_heavy" with heavy block weights).
// The suite copies them per case and never opens them here. The folder is made beside
// and renamed into place whole; a stamp file says what made it, and a folder whose stamp
// still matches is kept.
//
//   make_old_layout_stores <folder>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <boost/filesystem.hpp>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/locked_txn.h"
#include "fixture_stamp.h"
#include "mainnet_forks.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

constexpr std::uint64_t k_blocks = 2600;

void write_current(const std::string& folder)
{
  auto clock = std::make_shared<manual_chain_clock>();
  clock->set_wall_us(1789516800ull * 1000000);
  test_chain::builder chain(clock);
  const auto contents = [](std::uint64_t height) {
    test_chain::block_contents c;
    c.v2_txs = height % 3 == 0 ? 1 : 0;
    c.v1_txs = height % 5 == 0 ? 1 : 0;
    return c;
  };
  DeradizeraRADI db(true);
  db.open(folder, 0);
  {
    test_chain::mainnet_forks forks(db);
    {
      db_wtxn_guard guard(&db);
      test_chain::builder::add_to(db, chain.genesis());
    }
    // Batches of several sizes, and single blocks in their own write transactions.
    test_chain::add_blocks(db, chain, 699, 699, contents);
    test_chain::add_blocks(db, chain, 100, 0, contents);
    test_chain::add_blocks(db, chain, k_blocks - 800, 1000, contents);
  }
  db.close();
}

bool make_old(const std::string& script, const std::string& from, const std::string& to, int version,
              bool heavy = false)
{
  const std::string cmd = std::string(TAVREL_PYTHON) + " '" + script + "' '" + from + "' '" + to + "' " +
                          std::to_string(version) + (heavy ? " heavy" : "");
  if (std::system(cmd.c_str()) == 0)
    return true;
  std::cerr << "make_old_layout_stores: failed: " << cmd << "\n";
  return false;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::cerr << "usage: make_old_layout_stores <folder>\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::string script = test_paths::source("tests/blockchain_db/make_old_store.py");
  const std::string stamp = fixture_stamp::stamp("old layout stores of " + std::to_string(k_blocks) + " blocks", {script});
  if (fixture_stamp::matches(folder + "/stamp", stamp))
    return 0;

  const std::string part = folder + ".part";
  boost::filesystem::remove_all(part);
  boost::filesystem::create_directories(part);
  write_current(part + "/current");
  {
    DeradizeraRADI db(true);
    db.open(part + "/empty", 0);
    db.close();
  }
  for (int version = 0; version <= 4; ++version)
  {
    const std::string v = std::to_string(version);
    if (!make_old(script, part + "/current", part + "/v" + v, version) ||
        !make_old(script, part + "/empty", part + "/empty_v" + v, version))
      return 1;
  }
  if (!make_old(script, part + "/current", part + "/v3_heavy", 3, true))
    return 1;
  fixture_stamp::write(part + "/stamp", stamp);
  boost::filesystem::remove_all(folder);
  boost::filesystem::rename(part, folder);
  return 0;
}
