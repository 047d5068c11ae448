// The one-time secrets and key images of the outputs one plan spends. A plan builds the
// same inputs several times (trial builds to price it, then the real build), and the
// software device gives the same secret and image for an output each time, so they are
// made once and kept here for the rest of the plan; nothing else keeps one. Entries are
// found by the output's one-time public key, never by a secret. The secrets are held in
// the key type, which pins its page and wipes itself.
#pragma once

#include <cstddef>
#include <deque>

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

  // The entry for the output whose one-time public key is out_key, or null.
  const entry* find(const crypto::public_key& out_key)
  {
    for (const entry& e : m_entries)
      if (e.out_key == out_key)
      {
        ++m_reused;
        return &e;
      }
    return nullptr;
  }

  // Kept only once it has been checked against the output it spends.
  void add(const crypto::public_key& out_key, const crypto::secret_key& sec, const crypto::key_image& image)
  {
    // A deque never moves its entries, so no stale copy of a secret is left behind.
    m_entries.emplace_back();
    entry& e = m_entries.back();
    e.out_key = out_key;
    e.sec = sec;
    e.image = image;
  }

  std::size_t size() const { return m_entries.size(); }
  // How many builds took an entry instead of making it again.
  std::size_t reused() const { return m_reused; }

private:
  std::deque<entry> m_entries;
  std::size_t m_reused = 0;
};

} // namespace zazorededa
