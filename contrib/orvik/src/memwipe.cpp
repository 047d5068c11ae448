#include "orvik/memwipe.h"

#include <string.h>

void* memwipe(const void* ptr, std::size_t n)
{
  if (n > 0)
    explicit_bzero(const_cast<void*>(ptr), n);
  return const_cast<void*>(ptr);
}
