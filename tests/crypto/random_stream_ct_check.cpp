// Draws from a transaction's own generator stream with the process generator's state
// marked undefined, so that memcheck reports any branch or memory index that depends on
// the seed or the stream. Built without sanitizers, which memcheck cannot run beside.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "crypto/random.h"
#include "crypto/random_internal.h"
#include "secret_marking.h"

using secret_marking::still_secret;

int main()
{
  if (!RUNNING_ON_VALGRIND)
  {
    std::fprintf(stderr, "this check runs under valgrind only\n");
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(crypto::get_random_lock());
    VALGRIND_MAKE_MEM_UNDEFINED(&crypto::detail::random_state(), sizeof(crypto::detail::random_state()));
  }
  int failures = 0;
  {
    crypto::random_stream outer;
    crypto::random_stream inner;
    const crypto::random_stream::use drawing(outer);
    // More than one permutation's worth, and a short draw.
    unsigned char long_draw[300];
    unsigned char short_draw[7];
    crypto::generate_random_bytes_thread_safe(sizeof(long_draw), long_draw);
    {
      const crypto::random_stream::use nested(inner);
      crypto::generate_random_bytes_thread_safe(sizeof(short_draw), short_draw);
    }
    unsigned char after[32];
    crypto::generate_random_bytes_thread_safe(sizeof(after), after);
    if (!still_secret(long_draw) || !still_secret(short_draw) || !still_secret(after))
    {
      std::fprintf(stderr, "a draw from a stream came back without its marking\n");
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
