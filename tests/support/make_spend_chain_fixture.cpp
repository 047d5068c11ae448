// Builds, once per build folder, the spendable test chain: a store the test node serves
// with --keep-fakechain (its fork list 1 at 0, 16 at 1), whose every coinbase is a real
// one paying the miner account, with a few real signed spends of those coinbases. The
// process random generator is seeded from a fixed value, so signatures too come out the
// same on every build. The description and then the marker are written last; a folder
// whose marker is missing or names another program is built again.
//
//   make_spend_chain_fixture <folder> <blocks>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "crypto/hash.h"
#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "fake_chain_store.h"
#include "fixture_stamp.h"
#include "manual_chain_clock.h"
#include "orvik/hex.h"
#include "spend_chain_fixture.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace {

template <typename T> std::string hex_of(const T& pod) { return orvik::to_hex::string(orvik::as_byte_span(pod)); }

// Replaces the generator's state by one drawn from a fixed value: masks and nonces are
// then the same on every run (the program draws from one thread only).
void fix_random_state()
{
  const char seed_text[] = "spendable test chain";
  crypto::hash h;
  crypto::cn_fast_hash(seed_text, sizeof(seed_text) - 1, h);
  std::lock_guard<std::mutex> lock(crypto::get_random_lock());
  keccak_state& s = crypto::detail::random_state();
  std::memset(&s, 0, sizeof(s));
  std::memcpy(s.b, h.data, sizeof(h.data));
}

struct spend_plan
{
  std::size_t inputs;
  std::size_t destinations;
};

// The spends of the block at height: none but at the two spend heights. Returned as a new
// vector: GCC 12 at -O2 takes an assignment into an empty one for a copy to a null pointer.
std::vector<spend_plan> spends_at(std::uint64_t height)
{
  if (height == spend_chain::first_spend_height)
    return {{1, 1}, {2, 1}};
  if (height == spend_chain::second_spend_height)
    return {{1, 2}, {1, 1}};
  return {};
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: make_spend_chain_fixture <folder> <blocks>\n";
    return 2;
  }
  const std::string folder = argv[1];
  const std::uint64_t blocks = std::stoull(argv[2]);
  const std::string marker = folder + "/" + spend_chain::marker_file;
  const std::string want = fixture_stamp::stamp("spendable chain of " + std::to_string(blocks) + " blocks");
  if (fixture_stamp::matches(marker, want))
    return 0;
  if (blocks <= spend_chain::second_spend_height)
  {
    std::cerr << "make_spend_chain_fixture: the chain must pass height " << spend_chain::second_spend_height << "\n";
    return 2;
  }
  boost::filesystem::remove_all(folder);

  fix_random_state();
  auto clock = std::make_shared<manual_chain_clock>();
  clock->set_wall_us(spend_chain::first_block_time * 1000000);
  test_chain::builder chain(clock);
  const std::size_t miner = chain.txs().add_account(test_chain::test_account::from_seed(spend_chain::miner_seed));
  const std::size_t recipient =
    chain.txs().add_account(test_chain::test_account::from_seed(spend_chain::recipient_seed));

  test_chain::fake_chain_store store(folder + "/" + spend_chain::store_subfolder + "/lmdb", chain);
  chain.set_miner(miner);

  // Rings of 16 over the coinbases; one spend of two inputs, one of three outputs (its
  // range proof covers four amounts).
  const std::uint64_t fee = 90000000;
  std::ostringstream spends_json;
  std::size_t spend_count = 0;
  const auto contents = [&](std::uint64_t height) {
    clock->advance_us(spend_chain::block_spacing * 1000000);
    test_chain::block_contents c;
    for (const spend_plan& p : spends_at(height))
    {
      auto outs = chain.txs().spendable(miner, height, test_chain::tx_builder::kind::ringct);
      if (outs.size() < p.inputs)
        throw std::runtime_error("spend chain: too few spendable coinbases");
      outs.resize(p.inputs);
      // A quarter of the first input per destination leaves change in every spend.
      const std::uint64_t payment = outs[0]->amount / 4;
      std::vector<test_chain::destination> dests;
      for (std::size_t d = 0; d < p.destinations; ++d)
        dests.push_back({chain.txs().account(recipient).address(), payment + d, false});
      test_chain::spend_options opts;
      opts.spend_height = height;
      c.real_txs.push_back(chain.txs().build_rct(outs, dests, fee, opts));
      const test_chain::signed_transaction& t = c.real_txs.back();
      spends_json << (spend_count++ ? ",\n    " : "") << "{\"id\": \"" << hex_of(t.hash) << "\", \"height\": " << height
                  << ", \"inputs\": " << t.tx.vin.size() << ", \"outputs\": " << t.tx.vout.size() << "}";
    }
    return c;
  };
  test_chain::add_blocks(store.db(), chain, blocks - 1, 1000, contents);
  store.close();
  // The suites that spend over the chain take this up instead of following 12000 blocks.
  chain.txs().save_state(folder + "/" + spend_chain::builder_state_file);

  std::uint64_t ringct_outputs = chain.txs().outputs_of_amount(0).size();
  {
    std::ofstream d(folder + "/" + spend_chain::description_file, std::ios::trunc);
    d << "{\n  \"height\": " << blocks << ",\n  \"top_hash\": \"" << hex_of(chain.top().hash)
      << "\",\n  \"ringct_outputs\": " << ringct_outputs << ",\n  \"miner_address\": \""
      << get_account_address_as_str(MAINNET, false, chain.txs().account(miner).address())
      << "\",\n  \"recipient_address\": \""
      << get_account_address_as_str(MAINNET, false, chain.txs().account(recipient).address())
      << "\",\n  \"signed_txs\": [" << spends_json.str() << "]\n}\n";
    d.flush();
    if (!d)
    {
      std::cerr << "make_spend_chain_fixture: cannot write the description\n";
      return 1;
    }
  }
  fixture_stamp::write(marker, want);
  return 0;
}
