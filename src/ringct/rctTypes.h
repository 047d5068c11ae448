// RingCT value records: 32-byte keys used as scalars or points, output key pairs and
// the hidden-amount tuple. Copied byte for byte.
#pragma once

#include <cstring>
#include <vector>

namespace rct {

struct key
{
  unsigned char bytes[32];
  unsigned char& operator[](int i) { return bytes[i]; }
  unsigned char operator[](int i) const { return bytes[i]; }
  bool operator==(const key& k) const { return std::memcmp(bytes, k.bytes, sizeof(bytes)) == 0; }
  bool operator!=(const key& k) const { return !(*this == k); }
};
using keyV = std::vector<key>;
using keyM = std::vector<keyV>;

// dest: the one-time output key; mask: a commitment or its mask.
struct ctkey
{
  key dest;
  key mask;
};
using ctkeyV = std::vector<ctkey>;

struct ecdhTuple
{
  key mask;
  key amount;
};

} // namespace rct
