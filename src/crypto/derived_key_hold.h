// Cipher keys made by a slow hash, held while one operation lasts so that it derives each
// of them once. A hold is looked up by what its keys were made for (a source): a secret
// source is compared in constant time. Invariants: outside a scope nothing is held and
// nothing is kept; when the outermost scope ends, also through an exception, every held
// key and every source is wiped and the memory that held them freed.
// REQUIRES: a hold and its scopes are used on one thread.
#pragma once

#include <cstddef>
#include <memory>

#include "crypto/chacha.h"

namespace crypto {

// Constant time over the bytes: a key that was derived from a password is a secret.
bool same_source(const chacha_key& a, const chacha_key& b);
// An object's address is no secret.
template <typename T> bool same_source(const T* a, const T* b) { return a == b; }

template <typename Source, std::size_t Slots> class derived_key_hold
{
  static_assert(Slots > 0, "a hold needs a slot");

public:
  derived_key_hold() = default;
  derived_key_hold(const derived_key_hold&) = delete;
  derived_key_hold& operator=(const derived_key_hold&) = delete;

  // While one lives the hold keeps keys; scopes nest, the outermost one wipes.
  class scope
  {
  public:
    explicit scope(derived_key_hold& hold) : m_hold(hold) { m_hold.open(nullptr); }
    // The outermost scope made with a source keeps keys for that source alone. For an
    // address: the object it names outlives the scope, while another could die within it
    // and leave its address to a third.
    scope(derived_key_hold& hold, const Source& only) : m_hold(hold) { m_hold.open(&only); }
    ~scope() { m_hold.close(); }
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;

  private:
    derived_key_hold& m_hold;
  };

  // key = the key held for source, else derive(key), held for source while a scope lives
  // (over the oldest when every slot is taken). A derive that throws leaves nothing held.
  template <typename Derive> void find_or_derive(const Source& source, chacha_key& key, Derive&& derive)
  {
    if (find(source, key))
      return;
    derive(key);
    keep(source, key);
  }

  // The key held for source into key; false outside a scope or when none is.
  bool find(const Source& source, chacha_key& key) const
  {
    if (!m_slots)
      return false;
    // Every slot is compared, so the time tells nothing of which one matched.
    const slot* found = nullptr;
    for (const slot& s : m_slots->slots)
      if (same_source(s.source, source) && s.set && !found)
        found = &s;
    if (!found)
      return false;
    key = found->key;
    return true;
  }

  // Holds key for source while a scope lives; nothing outside one, nor for a source
  // other than the one the outermost scope keeps alone.
  void keep(const Source& source, const chacha_key& key)
  {
    if (!m_slots || (m_slots->only_one && !same_source(m_slots->only, source)))
      return;
    slot& s = m_slots->slots[m_slots->next];
    m_slots->next = (m_slots->next + 1) % Slots;
    s.source = source;
    s.key = key;
    s.set = true;
  }

private:
  struct slot
  {
    Source source{};
    chacha_key key;
    bool set = false;
  };
  // Its keys, and sources that are keys, wipe themselves as it is freed.
  struct slot_table
  {
    slot slots[Slots];
    std::size_t next = 0;
    Source only{};
    bool only_one = false;
  };

  void open(const Source* only)
  {
    if (m_depth == 0)
    {
      m_slots.reset(new slot_table());
      if (only)
      {
        m_slots->only = *only;
        m_slots->only_one = true;
      }
    }
    ++m_depth;
  }
  void close()
  {
    if (--m_depth == 0)
      m_slots.reset();
  }

  unsigned m_depth = 0;
  std::unique_ptr<slot_table> m_slots;
};

} // namespace crypto
