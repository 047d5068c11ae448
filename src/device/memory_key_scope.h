// While one lives on a thread, the slow hash that turns a password key into the key of the
// in-memory key stream runs once per password key; the keys it remembered are wiped when
// the outermost one ends. Each operation that unlocks and locks the secret keys several
// times under one password holds one.
#pragma once

#include "crypto/chacha.h"
#include "crypto/derived_key_hold.h"

namespace zazorededa {

namespace detail {
// A password change holds the old and the new key at once.
using memory_key_hold = crypto::derived_key_hold<crypto::chacha_key, 2>;
// This thread's stream keys, by the password key they were derived from.
memory_key_hold& thread_memory_keys();
} // namespace detail

class memory_key_scope
{
public:
  memory_key_scope() : m_scope(detail::thread_memory_keys()) {}
  memory_key_scope(const memory_key_scope&) = delete;
  memory_key_scope& operator=(const memory_key_scope&) = delete;

private:
  detail::memory_key_hold::scope m_scope;
};

} // namespace zazorededa
