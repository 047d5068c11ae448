// While one lives on a thread, the slow hash that turns a password key into the key of the
// in-memory key stream runs once per password key; the keys it remembered are wiped when
// the outermost one ends. Each operation that unlocks and locks the secret keys several
// times under one password holds one.
#pragma once

#include "crypto/chacha.h"

namespace zazorededa {

class memory_key_scope
{
public:
  memory_key_scope();
  ~memory_key_scope();
  memory_key_scope(const memory_key_scope&) = delete;
  memory_key_scope& operator=(const memory_key_scope&) = delete;
};

namespace detail {
// The stream key remembered for key on this thread; false outside a scope or when unknown.
bool remembered_memory_key(const crypto::chacha_key& key, crypto::chacha_key& derived);
// Remembers it while a scope lives on this thread; nothing outside one.
void remember_memory_key(const crypto::chacha_key& key, const crypto::chacha_key& derived);
} // namespace detail

} // namespace zazorededa
