#include <stddef.h>
#include <string.h>

#include "crypto/keccak.h"

void cn_fast_hash(const void *data, size_t length, char *hash)
{
  keccak_state st;
  hash_process(&st, (const uint8_t *)data, length);
  memcpy(hash, st.b, 32);
}
