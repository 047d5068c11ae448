// Stored pool records and blobs as the pool loads them at start and then lists,
// relays and sweeps them. The input is up to 8 records, each a 192-byte record, a
// 2-byte little-endian blob length and the blob. Whatever the bytes, loading must keep
// the pool's indexes in step with what stays in the store, every view must stay within
// its own bounds, and the sweep must not leave memory entries for records it removed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tx_pool_fixture.h"

namespace {

using namespace zazorededa;

constexpr std::size_t META_SIZE = sizeof(txpool_tx_meta_t);
constexpr std::size_t MAX_RECORDS = 8;

pool_test::pool_env& env()
{
  static pool_test::pool_env* e = [] {
    auto* made = new pool_test::pool_env();
    made->open();
    return made;
  }();
  return *e;
}

void clear_pool_tables(pool_test::pool_env& e)
{
  std::vector<crypto::hash> ids;
  e.chain().for_all_txpool_txes([&ids](const crypto::hash& id, const txpool_tx_meta_t&, const blobdata_ref*) {
    ids.push_back(id);
    return true;
  }, false, relay_category::all);
  LockedTXN batch(*e.db);
  for (const auto& id : ids)
    e.db->remove_txpool_tx(id);
  batch.commit();
}

std::size_t stored_count(pool_test::pool_env& e) { return e.chain().get_txpool_tx_count(true); }

void check_memory_matches_store(pool_test::pool_env& e)
{
  tx_memory_pool& p = e.pool();
  std::size_t count = 0;
  std::size_t weight = 0;
  const auto order = p.fee_ordered_snapshot();
  e.chain().for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref*) {
    ++count;
    weight += meta.weight;
    bool listed = false;
    for (const auto& entry : order)
      listed |= entry.second == id;
    if (!listed)
      std::abort();
    return true;
  }, false, relay_category::all);
  if (order.size() != count || p.get_txpool_weight() != weight)
    std::abort();
}

void check_views(pool_test::pool_env& e)
{
  tx_memory_pool& p = e.pool();
  for (const bool sensitive : {false, true})
  {
    std::vector<tx_info> infos;
    std::vector<spent_key_image_info> images;
    p.get_transactions_and_spent_keys_info(infos, images, sensitive);
    if (infos.size() > p.get_transactions_count(sensitive))
      std::abort();

    txpool_stats stats;
    p.get_transaction_stats(stats, sensitive);
    if (stats.histogram.size() > 10)
      std::abort();
    std::uint64_t binned = 0;
    for (const auto& h : stats.histogram)
      binned += h.tx_count;
    if (!stats.histogram.empty() && binned != stats.tx_count)
      std::abort();

    std::vector<rpc::tx_in_pool> rpc_infos;
    rpc::key_images_with_tx_hashes rpc_images;
    p.get_pool_for_rpc(rpc_infos, rpc_images, sensitive);

    std::vector<std::pair<crypto::hash, tx_memory_pool::tx_details>> added;
    std::vector<crypto::hash> remaining, removed;
    bool incremental = false;
    p.get_pool_info(0, sensitive, 3, added, remaining, removed, incremental);
    if (added.size() > 3)
      std::abort();
  }
  p.print_pool(true);
  p.print_pool(false);
}

} // namespace

// librandomx leaks its cache record when an allocation with large pages fails; the
// manager sets up a RandomX seed when it starts.
extern "C" const char* __lsan_default_suppressions() { return "leak:randomx_alloc_cache\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  pool_test::pool_env& e = env();
  clear_pool_tables(e);

  {
    LockedTXN batch(*e.db);
    std::size_t at = 0;
    for (std::size_t n = 0; n < MAX_RECORDS && size - at >= META_SIZE + 2; ++n)
    {
      txpool_tx_meta_t meta;
      std::memcpy(&meta, data + at, META_SIZE);
      // Stored weights come from admission, far below 2^40; sums that pass 64 bits
      // would only test the fuzz input.
      meta.weight &= (std::uint64_t(1) << 40) - 1;
      at += META_SIZE;
      const std::size_t len = std::min<std::size_t>(data[at] | (std::size_t(data[at + 1]) << 8), size - at - 2);
      at += 2;
      const blobdata blob(reinterpret_cast<const char*>(data + at), len);
      at += len;
      e.db->add_txpool_tx(pool_test::id_of(std::uint8_t(n), 0xf0), blob, meta);
    }
    batch.commit();
  }

  // Time moves on between inputs, so relay scans stay due.
  e.clock->advance_us(200 * 1000000ull);
  if (!e.pool().init(0))
    return 0;
  check_memory_matches_store(e);
  check_views(e);

  std::vector<std::tuple<crypto::hash, blobdata, relay_method>> due;
  e.pool().get_relayable_transactions(due);
  if (due.size() > stored_count(e))
    std::abort();
  std::vector<crypto::hash> ids;
  for (std::size_t n = 0; n < MAX_RECORDS; ++n)
    ids.push_back(pool_test::id_of(std::uint8_t(n), 0xf0));
  std::vector<bool> flags;
  e.pool().set_relayed({ids.data(), ids.size()}, relay_method::broadcast, flags);
  if (flags.size() != ids.size())
    std::abort();

  e.pool().remove_stuck_transactions();
  check_memory_matches_store(e);
  return 0;
}
