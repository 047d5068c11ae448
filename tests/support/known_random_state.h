// Repeatable draws for a test: restart() sets the process generator to one known state,
// and the state it had comes back when the object goes, so later draws stay unpredictable.
#pragma once

#include <cstdint>
#include <mutex>

#include "crypto/keccak.h"
#include "crypto/random.h"
#include "crypto/random_internal.h"

namespace test_random {

class known_state_scope
{
public:
  explicit known_state_scope(std::uint8_t salt)
  {
    for (int i = 0; i < 200; ++i)
      m_known.b[i] = static_cast<std::uint8_t>(i * 29 + salt);
    std::lock_guard<std::mutex> lock(crypto::get_random_lock());
    m_saved = crypto::detail::random_state();
  }
  ~known_state_scope()
  {
    std::lock_guard<std::mutex> lock(crypto::get_random_lock());
    crypto::detail::random_state() = m_saved;
  }
  known_state_scope(const known_state_scope&) = delete;
  known_state_scope& operator=(const known_state_scope&) = delete;

  void restart() const
  {
    std::lock_guard<std::mutex> lock(crypto::get_random_lock());
    crypto::detail::random_state() = m_known;
  }

private:
  keccak_state m_known;
  keccak_state m_saved;
};

} // namespace test_random
