// Prints the cipher key of the set files of an account, from its view secret key in hex:
// the one value the independent set reader takes from the program's code.
#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/chacha.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"

int main(int argc, char** argv)
{
  if (argc != 2 || std::strlen(argv[1]) != 64)
  {
    std::fprintf(stderr, "usage: set_cipher_key <view secret key hex>\n");
    return 2;
  }
  crypto::secret_key view{};
  for (std::size_t i = 0; i < 32; ++i)
  {
    unsigned value = 0;
    if (std::sscanf(argv[1] + 2 * i, "%2x", &value) != 1)
      return 2;
    reinterpret_cast<unsigned char*>(&view)[i] = static_cast<unsigned char>(value);
  }
  crypto::chacha_key key;
  crypto::generate_chacha_key(&view, sizeof(view), key, 1);
  const std::string text =
    orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&key), 32));
  std::printf("%s\n", text.c_str());
  return 0;
}
