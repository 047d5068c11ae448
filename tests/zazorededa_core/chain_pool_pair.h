// A manager and its pool hold each other by reference, so one pair object builds both:
// the pool keeps a reference to the manager being constructed beside it and uses it only
// once both exist.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/pool/tx_pool.h"

namespace chain_pool_test {

struct chain_and_pool
{
  zazorededa::tx_memory_pool pool;
  zazorededa::Blockchain chain;
  explicit chain_and_pool(std::shared_ptr<tools::chain_clock> clock = tools::get_system_chain_clock())
    : pool(manager()), chain(pool, std::move(clock))
  {
  }

private:
  // The address of a member not yet constructed; binding the pool's reference to it is
  // fine, reading through it before `chain` is built would not be.
  zazorededa::Blockchain& manager() { return chain; }
};

// For suites whose manager is held by reference and never reaches its pool: a real pool
// (init takes its lock) over a manager of its own that is never started.
inline zazorededa::tx_memory_pool& unused_pool()
{
  static chain_and_pool* idle = new chain_and_pool();
  return idle->pool;
}

// Empty when the pool's memory lists exactly what the store holds: the same ids in the
// fee order and the addition times, the stored weight, and the key images of the stored
// transactions; otherwise what differs.
inline std::string pool_memory_mismatch(zazorededa::tx_memory_pool& pool, zazorededa::Blockchain& chain)
{
  using namespace zazorededa;
  const auto bytes = [](const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); };
  std::set<std::string> stored, images;
  std::uint64_t weight = 0;
  chain.for_all_txpool_txes([&](const crypto::hash& id, const txpool_tx_meta_t& meta, const blobdata_ref* blob) {
    stored.insert(bytes(&id, sizeof(id)));
    weight += meta.weight;
    transaction_prefix prefix;
    if (blob && parse_and_validate_tx_prefix_from_blob(*blob, prefix))
      for (const auto& in : prefix.vin)
        if (const auto* k = std::get_if<txin_to_key>(&in))
          images.insert(bytes(&k->k_image, sizeof(k->k_image)));
    return true;
  }, true, relay_category::all);

  std::set<std::string> listed, added, indexed;
  for (const auto& e : pool.fee_ordered_snapshot())
    listed.insert(bytes(&e.second, sizeof(e.second)));
  for (const auto& a : pool.added_snapshot())
    added.insert(bytes(&a.first, sizeof(a.first)));
  for (const auto& k : pool.key_image_snapshot())
    indexed.insert(bytes(&k.first, sizeof(k.first)));
  std::string out;
  if (listed != stored)
    out += "fee order lists " + std::to_string(listed.size()) + ", the store " + std::to_string(stored.size()) + "; ";
  if (added != stored)
    out += "addition times for " + std::to_string(added.size()) + "; ";
  if (pool.get_txpool_weight() != weight)
    out += "weight " + std::to_string(pool.get_txpool_weight()) + " against " + std::to_string(weight) + "; ";
  if (indexed != images)
    out += "key images " + std::to_string(indexed.size()) + " against " + std::to_string(images.size()) + "; ";
  return out;
}

} // namespace chain_pool_test
