// Incoming batches as a peer may send them: a batch of valid blocks and transactions
// edited byte by byte, reordered and duplicated by the input, prepared over a real store
// and cleaned up. Whatever the preparation answers, it parses one block per entry or
// none, and the clean-up leaves no pending blocks, empty tables and the pool free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "chain_batch_support.h"

using namespace zazorededa;

namespace {

struct fixture
{
  batch_test::batch_env env;
  std::vector<block_complete_entry> base;

  fixture()
  {
    test_chain::block_contents c;
    c.v2_txs = 2;
    c.v1_txs = 1;
    env.store_blocks(8, c);
    env.init();
    env.bc().set_user_options(2, true, 0, db_sync_mode_none, false);
    base = batch_test::entries_of(env.build(6, c));
  }
};

fixture& shared()
{
  static fixture f;
  return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  fixture& f = shared();
  if (size < 2)
    return 0;
  // Byte 0: how many entries and from where; byte 1: reorderings; then edits of four
  // bytes: entry, blob (0 the block, k transaction k - 1), position (two bytes).
  std::vector<block_complete_entry> entries;
  const std::size_t count = 1 + data[0] % f.base.size();
  const std::size_t first = (data[0] >> 4) % f.base.size();
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back(f.base[(first + i) % f.base.size()]);
  if (data[1] & 1)
    entries.push_back(entries.front());
  if ((data[1] & 2) && entries.size() > 1)
    std::swap(entries[0], entries[1]);
  if ((data[1] & 4) && !entries.back().txs.empty())
    entries.front().txs.push_back(entries.back().txs.back());
  for (std::size_t at = 2; at + 4 <= size; at += 4)
  {
    block_complete_entry& e = entries[data[at] % entries.size()];
    const std::size_t which = data[at + 1] % (e.txs.size() + 1);
    std::string& blob = which == 0 ? e.block : e.txs[which - 1].blob;
    if (blob.empty())
      continue;
    const std::size_t pos = (std::size_t(data[at + 2]) << 8 | data[at + 3]) % blob.size();
    blob[pos] = char(blob[pos] ^ (data[at + 3] | 1));
  }

  std::vector<block> blocks;
  bool prepared = false;
  try
  {
    prepared = f.env.bc().prepare_handle_incoming_blocks(entries, blocks);
  }
  catch (const std::exception&)
  {
  }
  if (prepared && !blocks.empty() && blocks.size() != entries.size())
    std::abort();
  if (batch_test_access::pending_height(f.env.bc()) != 0)
    std::abort();
  f.env.bc().cleanup_handle_incoming_blocks(false);
  if (!batch_test_access::longhash_table(f.env.bc()).empty() || !batch_test_access::scan_table(f.env.bc()).empty())
    std::abort();
  // The pool lock is free again for another thread.
  if (!batch_test::free_from_another_thread(f.env.pool(), 20000))
    std::abort();
  return 0;
}
