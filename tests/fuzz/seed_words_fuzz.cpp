// Typed seed text: any bytes must give true or false, never an exception or a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "mnemonics/electrum-words.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const orvik::wipeable_string text(reinterpret_cast<const char*>(data), size);
  orvik::wipeable_string out;
  std::string language;
  crypto::ElectrumWords::words_to_bytes(text, out, 32, true, language);
  crypto::secret_key key;
  crypto::ElectrumWords::words_to_bytes(text, key, language);
  crypto::ElectrumWords::words_to_bytes(text, out, 0, false, language);
  return 0;
}
