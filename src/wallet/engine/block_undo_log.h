// What processing one block changed in the wallet's records, written down just before each
// change, so a block that fails midway is undone without copying the wallet first.
//
// Invariants:
// - every entry is noted before its change and undone in reverse order, so a key written
//   twice ends at its value from before the block;
// - the hashed containers are written to the cache in their iteration order. Erasing a key
//   the block inserted gives that order back only while the buckets stay the same, so a
//   container about to rehash is copied whole once (already undone to its state before the
//   block), and later changes to it need no entries. Rehashes are rare (the bucket count
//   grows geometrically), so most blocks copy nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/optional.hpp>

#include "wallet/engine/subaddress_key_table.h"
#include "wallet/files/wallet_records.h"

namespace tools
{
namespace block_undo
{
// True when one more element may make the container rehash (an empty one always may).
template <typename C>
bool may_rehash_on_insert(const C& c)
{
  return c.empty() || static_cast<double>(c.size() + 1) >= static_cast<double>(c.max_load_factor()) *
                                                                static_cast<double>(c.bucket_count());
}

template <typename Map, typename Key, typename Value>
void put_back(Map& m, const Key& key, const Value& value)
{
  m.insert_or_assign(key, value);
}

template <typename Key, typename Value>
void put_back(subaddress_key_table& t, const Key& key, const Value& value)
{
  t.set(key, value);
}

// A container with unique keys: the value each written key had, or none for a key the
// block added.
template <typename Map>
class keyed
{
public:
  using key_type = typename Map::key_type;
  using mapped_type = typename Map::mapped_type;

  // REQUIRES: m is about to get key inserted or its value changed.
  void before_write(const Map& m, const key_type& key)
  {
    if (m_whole)
      return;
    const auto found = m.find(key);
    if (found != m.end())
      m_entries.emplace_back(key, found->second);
    else if (may_rehash_on_insert(m))
      take_whole(m);
    else
      m_entries.emplace_back(key, boost::none);
  }

  // REQUIRES: m is about to lose key. Putting an erased key back could place it elsewhere
  // in the iteration order, so the container is kept whole instead.
  void before_erase(const Map& m, const key_type& key)
  {
    if (!m_whole && m.find(key) != m.end())
      take_whole(m);
  }

  void undo(Map& m)
  {
    if (m_whole)
      m = std::move(*m_whole);
    else
      revert(m);
    clear();
  }

  void clear()
  {
    m_entries.clear();
    m_whole.reset();
  }

  bool holds_whole() const { return m_whole != nullptr; }

private:
  void take_whole(const Map& m)
  {
    m_whole.reset(new Map(m));
    revert(*m_whole);
  }

  void revert(Map& m)
  {
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
    {
      if (it->second)
        put_back(m, it->first, *it->second);
      else
        m.erase(it->first);
    }
    m_entries.clear();
  }

  std::vector<std::pair<key_type, boost::optional<mapped_type>>> m_entries;
  std::unique_ptr<Map> m_whole;
};

// A container with repeated keys that the block only inserts into: the nodes it added.
template <typename Multimap>
class inserted
{
public:
  // REQUIRES: called before every insertion into m, and after() with its result.
  void before(const Multimap& m)
  {
    if (!m_whole && may_rehash_on_insert(m))
      take_whole(m);
  }
  void after(typename Multimap::iterator node)
  {
    if (!m_whole)
      m_nodes.push_back(node);
  }

  void undo(Multimap& m)
  {
    if (m_whole)
      m = std::move(*m_whole);
    else
      for (auto it = m_nodes.rbegin(); it != m_nodes.rend(); ++it)
        m.erase(*it);
    clear();
  }

  void clear()
  {
    m_nodes.clear();
    m_whole.reset();
  }

  bool holds_whole() const { return m_whole != nullptr; }

private:
  // A copy keeps the order of the original, so the added nodes are found in it by walking
  // both side by side.
  void take_whole(const Multimap& m)
  {
    std::unordered_set<const typename Multimap::value_type*> added;
    for (const auto& node : m_nodes)
      added.insert(&*node);
    m_whole.reset(new Multimap(m));
    auto copy = m_whole->begin();
    for (auto it = m.begin(); it != m.end(); ++it)
      copy = added.count(&*it) ? m_whole->erase(copy) : std::next(copy);
    m_nodes.clear();
  }

  std::vector<typename Multimap::iterator> m_nodes;
  std::unique_ptr<Multimap> m_whole;
};

// The owned outputs: the count before the block and a copy of each older entry the block
// changed, taken at its first change.
class owned_outputs
{
public:
  void start(std::size_t count)
  {
    m_count = count;
    m_copies.clear();
    m_copied.clear();
  }

  // REQUIRES: list[index] is about to change.
  void before_change(const owned_output_list& list, std::size_t index)
  {
    if (index >= m_count)
      return;
    if (m_copied.empty())
      m_copied.resize(m_count, false);
    if (m_copied[index])
      return;
    m_copied[index] = true;
    m_copies.emplace_back(index, list[index]);
  }

  void undo(owned_output_list& list)
  {
    if (list.size() > m_count)
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(m_count), list.end());
    for (auto& copy : m_copies)
      list[copy.first] = std::move(copy.second);
    start(m_count);
  }

  std::size_t count_before() const { return m_count; }

private:
  std::size_t m_count = 0;
  std::vector<std::pair<std::size_t, transfer_details>> m_copies;
  std::vector<bool> m_copied;
};

// The subaddress labels: the number of accounts before the block and the label count of
// each older account the block extended.
class label_sizes
{
public:
  void start(std::size_t accounts)
  {
    m_accounts = accounts;
    m_sizes.clear();
  }

  // REQUIRES: labels[major] is about to grow (major may be past the end).
  void before_growth(const std::vector<std::vector<std::string>>& labels, std::size_t major)
  {
    if (major < m_accounts)
      m_sizes.emplace_back(major, labels[major].size());
  }

  void undo(std::vector<std::vector<std::string>>& labels)
  {
    for (auto it = m_sizes.rbegin(); it != m_sizes.rend(); ++it)
      labels[it->first].resize(it->second);
    labels.resize(m_accounts);
    m_sizes.clear();
  }

private:
  std::size_t m_accounts = 0;
  std::vector<std::pair<std::size_t, std::size_t>> m_sizes;
};
} // namespace block_undo

// Everything one block may change, in one place; the engine notes into it while a block is
// being processed and undoes from it when the block fails.
struct block_undo_log
{
  block_undo::owned_outputs transfers;
  block_undo::keyed<std::unordered_map<crypto::key_image, std::size_t>> key_images;
  block_undo::keyed<std::unordered_map<crypto::public_key, std::size_t>> pub_keys;
  block_undo::inserted<payment_container> payments;
  // Own pending transactions are few: the first change copies them all.
  boost::optional<std::unordered_map<crypto::hash, unconfirmed_transfer_details>> unconfirmed_txs;
  block_undo::keyed<std::unordered_map<crypto::hash, confirmed_transfer_details>> confirmed_txs;
  block_undo::keyed<subaddress_key_table> subaddresses;
  block_undo::label_sizes subaddress_labels;
  // A handful of strings, normalised whenever the subaddress table grows.
  boost::optional<std::pair<std::map<std::string, std::string>, std::vector<std::string>>> account_tags;
  block_undo::keyed<std::unordered_map<crypto::hash, background_synced_tx_t>> background_txs;
};
} // namespace tools
