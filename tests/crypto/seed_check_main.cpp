// Draws random bytes from a static initialiser and prints "main" from main: the seeding
// must run (or fail) before either.
#include <cstdio>

#include "crypto/random.h"

namespace {
struct early_draw
{
  unsigned char b[8];
  early_draw() { crypto::generate_random_bytes_thread_safe(sizeof(b), b); }
} g_early;
} // namespace

int main()
{
  std::puts("main");
  return 0;
}
