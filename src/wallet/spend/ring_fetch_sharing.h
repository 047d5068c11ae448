// What the ring fetches of one plan share while several run at once: the ring store with
// the ring key cache (the store takes one call at a time), the height record, the RingCT
// output distribution, and the keys that passed the subgroup check in any of them. Which
// keys are found here changes only how often one is checked, never a ring, so the bytes
// do not depend on timing.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/thread_annotations.h"
#include "crypto/crypto.h"

namespace tools
{
class ring_fetch_sharing
{
public:
  ring_fetch_sharing() = default;
  ring_fetch_sharing(const ring_fetch_sharing&) = delete;
  ring_fetch_sharing& operator=(const ring_fetch_sharing&) = delete;

  // While a use is open on a thread, the ring fetches on that thread share through the
  // object. Uses nest: the one open before comes back when one closes.
  class use
  {
  public:
    explicit use(ring_fetch_sharing& sharing);
    ~use();
    use(const use&) = delete;
    use& operator=(const use&) = delete;

  private:
    ring_fetch_sharing* m_previous;
  };
  // The object this thread's fetches share through, or null: they run alone.
  static ring_fetch_sharing* current();

  // work() with the ring store, its key cache and the height record to itself.
  template <typename Work>
  auto in_store(Work&& work) EXCLUDES(m_store_lock)
  {
    const checked_lock_guard<std::mutex> hold(m_store_lock);
    return work();
  }

  // Of keys, those checked here already go to mine; the others are returned, in order.
  std::vector<crypto::public_key> take_checked(const std::vector<crypto::public_key>& keys,
                                               std::unordered_set<crypto::public_key>& mine) EXCLUDES(m_keys_lock)
  {
    std::vector<crypto::public_key> left;
    const checked_lock_guard<std::mutex> hold(m_keys_lock);
    for (const crypto::public_key& key : keys)
      if (m_checked.count(key))
        mine.insert(key);
      else
        left.push_back(key);
    return left;
  }

  // Those of keys that mine holds (they passed) are kept for the other fetches.
  void add_checked(const std::vector<crypto::public_key>& keys, const std::unordered_set<crypto::public_key>& mine)
    EXCLUDES(m_keys_lock)
  {
    const checked_lock_guard<std::mutex> hold(m_keys_lock);
    for (const crypto::public_key& key : keys)
      if (mine.count(key))
        m_checked.insert(key);
  }

  // The plan's RingCT output distribution, asked for once before its fetches start and only
  // read while they run: one chain, one answer, where each fetch would ask again.
  void keep_rct_distribution(bool obtained, std::vector<std::uint64_t> totals)
  {
    m_rct_asked = true;
    m_rct_obtained = obtained;
    m_rct_totals = std::move(totals);
  }
  // Null when it was not asked for (the fetch asks itself); else the answer, and into
  // obtained whether the node gave one.
  const std::vector<std::uint64_t>* rct_distribution(bool& obtained) const
  {
    obtained = m_rct_obtained;
    return m_rct_asked ? &m_rct_totals : nullptr;
  }

private:
  bool m_rct_asked = false;
  bool m_rct_obtained = false;
  std::vector<std::uint64_t> m_rct_totals;
  checked_mutex<std::mutex> m_store_lock;
  checked_mutex<std::mutex> m_keys_lock;
  std::unordered_set<crypto::public_key> m_checked GUARDED_BY(m_keys_lock);
};
} // namespace tools
