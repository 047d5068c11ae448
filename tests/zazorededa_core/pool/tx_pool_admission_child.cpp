// Admits transactions into the pool of an existing store, one after another, until it
// is killed: the writer side of the kill test. Prints "ready" once the first admission
// is in. Arguments: the store folder, the first key-image number to spend.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <boost/filesystem.hpp>

#include "tx_pool_fixture.h"
#include "zazorededa_basic/tx_checks.h"

using namespace zazorededa;
using namespace pool_test;

int main(int argc, char** argv)
{
  if (argc != 3)
    return 2;
  auto* env = new pool_env();  // never destroyed: the folder is the parent's
  boost::filesystem::remove_all(env->dir.path);
  env->dir.path = argv[1];
  env->open();
  const crypto::hash tip = env->db->top_block_hash();
  test_chain::builder txs{env->clock, std::uint32_t(std::atoi(argv[2]))};
  unsigned n = unsigned(std::atoi(argv[2]));
  for (unsigned i = 0; i < 100000; ++i, ++n)
  {
    transaction tx = v2_spending(txs, {key_image_of(std::uint8_t(n), std::uint8_t(n >> 8))});
    tx.rct_signatures.txnFee = 10000000000ull;
    tx.forget_cached_hashes();
    const blobdata blob = tx_to_blob(tx);
    const crypto::hash id = get_transaction_hash(tx);
    tx_pool_test_access::plant_inputs_ok(env->pool(), id, env->db->height() - 1, tip);
    tx_verification_context tvc{};
    if (!env->pool().add_tx(tx, id, blob, get_transaction_weight(tx, blob.size()), tvc, relay_method::broadcast,
                            false, 16, 16))
      _exit(3);
    if (i == 0)
    {
      std::puts("ready");
      std::fflush(stdout);
    }
  }
  _exit(0);
}
