#pragma once

#include <cstdint>

#include "orvik/byte_stream.h"

namespace orvik
{
namespace serialization
{
  // Writes v in the smallest of the 1, 2, 4 and 8 byte forms (the low two bits
  // give the width). Values above 2^62 - 1 log and throw std::runtime_error.
  void pack_varint(byte_stream& out, std::uint64_t v);
} // namespace serialization
} // namespace orvik
