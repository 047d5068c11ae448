// The fixture step of the refresh suites: builds every chain of refresh_chains.h once
// straight into a store laid out as the test node's fake chain (real coinbases to each
// step's account, no proof-of-work hashes: mining them on the node cost almost all of the
// step's time), opens each on the real test node, and leaves the store the node closed in
// the fixture folder for the cases to copy. Written beside the folder and renamed over it,
// so a case never sees half a set.
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "fake_chain_store.h"
#include "manual_chain_clock.h"
#include "../support/refresh_support.h"
#include "zazorededa_basic/tx_checks.h"

namespace {

// Builds the chain into the node data folder; blocks a second apart, the last one now, as
// the node stamps its own (a wallet skips blocks far older than itself).
void write_chain(const refresh_chains::chain& c, const std::string& data_dir)
{
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count();
  auto clock = std::make_shared<manual_chain_clock>();
  clock->set_wall_us(static_cast<std::uint64_t>(now - static_cast<std::int64_t>(c.height())) * 1000000);
  test_chain::builder chain(clock);
  test_chain::fake_chain_store store(data_dir + "/fake/lmdb", chain);
  for (const refresh_chains::step& s : c.steps)
  {
    chain.set_miner(chain.txs().add_account(test_chain::test_account::from_seed(s.account_seed)));
    if (!store.db().batch_start(s.blocks, 0))
      throw std::runtime_error("a store batch runs already");
    for (std::uint64_t i = 0; i < s.blocks; ++i)
    {
      // A coinbase-only block weighs its miner transaction, as the node counts it.
      test_chain::built_block b = chain.next({});
      b.weight = zazorededa::get_transaction_weight(b.blk.miner_tx);
      b.long_term_weight = b.weight;
      test_chain::builder::add_to(store.db(), b);
    }
    store.db().batch_stop();
  }
  store.close();
}

} // namespace

int main()
{
  namespace fs = std::filesystem;
  try
  {
    const std::string out = refresh_chains::folder();
    const std::string scratch = out + ".new";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    for (const refresh_chains::chain& c : refresh_chains::all())
    {
      refresh_test::test_node node([&c](const std::string& data_dir) { write_chain(c, data_dir); });
      if (node.height() != c.height())
        throw std::runtime_error(std::string("wrong height for ") + c.name);
      // A stopped node has closed its store: the files are whole.
      if (!node.stop_cleanly())
        throw std::runtime_error(std::string("the node of ") + c.name + " did not stop by itself");
      fs::create_directories(scratch + "/" + c.name);
      fs::copy(node.data_dir() + "/fake", scratch + "/" + c.name + "/fake", fs::copy_options::recursive);
      std::printf("%s: %llu blocks\n", c.name, static_cast<unsigned long long>(c.height()));
    }
    std::FILE* f = std::fopen((scratch + "/done").c_str(), "w");
    if (!f || std::fclose(f) != 0)
      throw std::runtime_error("cannot write the stamp");
    fs::remove_all(out);
    fs::rename(scratch, out);
    return 0;
  }
  catch (const std::exception& e)
  {
    std::fprintf(stderr, "make_refresh_chains: %s\n", e.what());
    return 1;
  }
}
