// The one-time secrets and key images of the outputs one plan spends. A plan builds the
// same inputs several times (trial builds to price it, then the real build), and the
// software device gives the same secret and image for an output each time, so they are
// made once and kept here for the rest of the plan; nothing else keeps one. Entries are
// found by the output's one-time public key, never by a secret. The secrets are held in
// the key type, which pins its page and wipes itself. A plan may build its transactions on
// several threads at once, so the holder takes one lock per call.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "crypto/crypto.h"

namespace zazorededa {

class spent_output_keys
{
public:
  struct entry
  {
    crypto::public_key out_key{};
    crypto::secret_key sec;
    crypto::key_image image{};
  };

  spent_output_keys() = default;
  spent_output_keys(const spent_output_keys&) = delete;
  spent_output_keys& operator=(const spent_output_keys&) = delete;

  // The entry for the output whose one-time public key is out_key, or null. An entry
  // stays where it is for the holder's life.
  const entry* find(const crypto::public_key& out_key)
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_by_key.find(out_key);
    if (found == m_by_key.end())
      return nullptr;
    ++m_reused;
    return found->second;
  }

  // Kept only once it has been checked against the output it spends.
  void add(const crypto::public_key& out_key, const crypto::secret_key& sec, const crypto::key_image& image)
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    // Two builds of one input at once: the first one kept stays.
    if (m_by_key.count(out_key) != 0)
      return;
    // A deque never moves its entries, so no stale copy of a secret is left behind.
    m_entries.emplace_back();
    entry& e = m_entries.back();
    e.out_key = out_key;
    e.sec = sec;
    e.image = image;
    m_by_key.emplace(out_key, &e);
  }

  std::size_t size() const
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_entries.size();
  }
  // How many builds took an entry instead of making it again.
  std::size_t reused() const
  {
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_reused;
  }

private:
  mutable std::mutex m_lock;
  std::deque<entry> m_entries;
  std::unordered_map<crypto::public_key, const entry*> m_by_key;
  std::size_t m_reused = 0;
};

} // namespace zazorededa
