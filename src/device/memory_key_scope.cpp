#include "device/memory_key_scope.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zazorededa {

namespace {

struct remembered_key
{
  crypto::chacha_key input;
  crypto::chacha_key derived;
  bool set = false;
};

// A password change holds the old and the new key at once.
constexpr std::size_t remembered_keys = 2;

struct remembered_keys_table
{
  remembered_key entries[remembered_keys];
  std::size_t next = 0;
};

thread_local unsigned live_scopes = 0;
thread_local std::unique_ptr<remembered_keys_table> table;

bool same_key(const crypto::chacha_key& a, const crypto::chacha_key& b)
{
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return diff == 0;
}

} // namespace

memory_key_scope::memory_key_scope()
{
  if (live_scopes++ == 0)
    table.reset(new remembered_keys_table());
}

memory_key_scope::~memory_key_scope()
{
  // The keys wipe themselves as the table goes.
  if (--live_scopes == 0)
    table.reset();
}

namespace detail {

bool remembered_memory_key(const crypto::chacha_key& key, crypto::chacha_key& derived)
{
  if (!table)
    return false;
  for (const remembered_key& entry : table->entries)
  {
    if (entry.set && same_key(entry.input, key))
    {
      derived = entry.derived;
      return true;
    }
  }
  return false;
}

void remember_memory_key(const crypto::chacha_key& key, const crypto::chacha_key& derived)
{
  if (!table)
    return;
  remembered_key& entry = table->entries[table->next];
  table->next = (table->next + 1) % remembered_keys;
  entry.input = key;
  entry.derived = derived;
  entry.set = true;
}

} // namespace detail

} // namespace zazorededa
