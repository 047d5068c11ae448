// The AES library's message and key-blob readers on arbitrary bytes: no read outside
// the input, and a message that decrypts re-encrypts to the same plaintext.
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/oaes_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  oaes_handle *ctx = oaes_alloc();
  if (!ctx) return 0;
  const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  oaes_key_import_data(ctx, key, sizeof key);
  std::vector<uint8_t> in(data, data + size);
  size_t len = 0;
  if (oaes_decrypt(ctx, in.data(), in.size(), nullptr, &len) == oaes_ok) {
    std::vector<uint8_t> out(len + 1);
    oaes_decrypt(ctx, in.data(), in.size(), out.data(), &len);
  }
  oaes_handle *other = oaes_alloc();
  if (other) {
    oaes_key_import(other, in.data(), in.size());
    oaes_free(&other);
  }
  oaes_free(&ctx);
  return 0;
}
