// The catalogue reader must reject or accept any byte string without reading past it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/i18n.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  i18n_load_catalogue(std::string(reinterpret_cast<const char*>(data), size));
  i18n_translate("x", "y");
  return 0;
}
