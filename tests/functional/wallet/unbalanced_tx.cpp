// Prints "<id hex> <blob hex>" of a spend over a spendable test chain whose change holds
// one atomic unit more than its input leaves after the fee: its CLSAG and range proof are
// valid, only the balance is wrong. Ring members are old enough for the chain cut back to
// the given height.
//
//   unbalanced_tx CHAIN_FOLDER SPEND_HEIGHT
#include <cstdint>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

#include "orvik/hex.h"
#include "spend_chain_fixture.h"
#include "test_tx_builder.h"

int main(int argc, char** argv)
{
  if (argc != 3)
  {
    std::cerr << "usage: unbalanced_tx <chain folder> <spend height>\n";
    return 2;
  }
  try
  {
    test_chain::tx_builder txs;
    const std::size_t miner = txs.add_account(test_chain::test_account::from_seed(spend_chain::miner_seed));
    const std::size_t recipient = txs.add_account(test_chain::test_account::from_seed(spend_chain::recipient_seed));
    txs.load_state(std::string(argv[1]) + "/" + spend_chain::builder_state_file);
    const std::uint64_t height = std::stoull(argv[2]);
    const auto outs = txs.spendable(miner, height, test_chain::tx_builder::kind::ringct);
    if (outs.empty())
      throw std::runtime_error("the miner has no spendable output at that height");
    test_chain::spend_options opts;
    opts.spend_height = height;
    opts.created_amount = 1;
    const auto st = txs.build_rct({outs.front()}, {{txs.account(recipient).address(), outs.front()->amount / 4, false}},
                                  90000000, opts);
    std::cout << orvik::to_hex::string(orvik::as_byte_span(st.hash)) << " "
              << orvik::to_hex::string(orvik::span<const std::uint8_t>(
                   reinterpret_cast<const std::uint8_t*>(st.blob.data()), st.blob.size()))
              << "\n";
    return 0;
  }
  catch (const std::exception& e)
  {
    std::cerr << "unbalanced_tx: " << e.what() << "\n";
    return 1;
  }
}
