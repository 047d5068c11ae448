// Marking for the constant-time checks under memcheck: a value whose bytes are undefined
// is secret, and memcheck reports any branch or memory index that depends on it.
#pragma once

#include <valgrind/memcheck.h>

#include <cstddef>

namespace secret_marking {

template <typename T>
void secret(T& v)
{
  VALGRIND_MAKE_MEM_UNDEFINED(&v, sizeof(v));
}

// True when every byte of v is still undefined: the marking reached what was taken back.
template <typename T>
bool still_secret(const T& v)
{
  unsigned char bits[sizeof(T)];
  if (VALGRIND_GET_VBITS(&v, bits, sizeof(T)) != 1)
    return false;
  for (unsigned char b : bits)
    if (b != 0xff)
      return false;
  return true;
}

} // namespace secret_marking
