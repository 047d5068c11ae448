// Independent references for the device tests: libsodium for point and scalar
// arithmetic, Debian's python3 with Cryptodome's Keccak for the hashed inputs.
#pragma once

#include <sodium.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "../crypto/oracle.h"
#include "crypto/crypto.h"
#include "ringct/rctTypes.h"

namespace device_test {

using crypto_test::hex_of;
using crypto_test::pod_from_hex;

struct k32
{
  unsigned char b[32];
};

template <typename T>
k32 k_of(const T& v)
{
  static_assert(sizeof(T) == 32, "32-byte value");
  k32 r;
  std::memcpy(r.b, &v, 32);
  return r;
}

template <typename T>
T as(const k32& k)
{
  static_assert(sizeof(T) == 32, "32-byte value");
  T v;
  std::memcpy(static_cast<void*>(&v), k.b, 32);
  return v;
}

inline bool operator==(const k32& a, const k32& b) { return std::memcmp(a.b, b.b, 32) == 0; }

inline void init_sodium()
{
  if (sodium_init() < 0)
    throw std::runtime_error("sodium_init failed");
}

inline k32 sc_random()
{
  k32 r;
  crypto_core_ed25519_scalar_random(r.b);
  return r;
}
inline k32 sc_from_int(unsigned v)
{
  k32 r{};
  std::memcpy(r.b, &v, sizeof(v));
  return r;
}
inline k32 sc_mul(const k32& a, const k32& b)
{
  k32 r;
  crypto_core_ed25519_scalar_mul(r.b, a.b, b.b);
  return r;
}
inline k32 sc_add(const k32& a, const k32& b)
{
  k32 r;
  crypto_core_ed25519_scalar_add(r.b, a.b, b.b);
  return r;
}
inline k32 sc_sub(const k32& a, const k32& b)
{
  k32 r;
  crypto_core_ed25519_scalar_sub(r.b, a.b, b.b);
  return r;
}
// s * G; s must be reduced.
inline k32 base(const k32& s)
{
  k32 r;
  if (crypto_scalarmult_ed25519_base_noclamp(r.b, s.b) != 0)
    throw std::runtime_error("base mult failed");
  return r;
}
// s * P for P in the prime-order subgroup.
inline k32 mul(const k32& s, const k32& P)
{
  k32 r;
  if (crypto_scalarmult_ed25519_noclamp(r.b, s.b, P.b) != 0)
    throw std::runtime_error("point mult failed");
  return r;
}
inline k32 add(const k32& P, const k32& Q)
{
  k32 r;
  if (crypto_core_ed25519_add(r.b, P.b, Q.b) != 0)
    throw std::runtime_error("point add failed");
  return r;
}
inline k32 sub(const k32& P, const k32& Q)
{
  k32 r;
  if (crypto_core_ed25519_sub(r.b, P.b, Q.b) != 0)
    throw std::runtime_error("point sub failed");
  return r;
}
inline k32 random_point() { return base(sc_random()); }

// Keccak queries, one a line: "<op> <hex> [n ...]"; answers in hex, in order.
//   d2s D i      Hs(D || varint(i))          vt D i    first byte of K("view_tag" || D || varint(i))
//   sub a M m    Hs("SubAddr\0" || a || M || m, little-endian 32-bit)
//   pid D        first 8 bytes of K(D || 0x8d)
//   hs X         Hs(X)                       k X       K(X)
//   cmask X      Hs("commitment_mask" || X)  amt X     first 8 bytes of K("amount" || X)
class keccak_oracle
{
public:
  std::size_t ask(const std::string& query)
  {
    m_queries += query + "\n";
    return m_count++;
  }
  std::vector<std::string> run() const
  {
    static const char* script = R"PY(
from Cryptodome.Hash import keccak
L = 2**252 + 27742317777372353535851937790883648493
def K(b):
    h = keccak.new(digest_bits=256); h.update(b); return h.digest()
def Hs(b):
    return (int.from_bytes(K(b), 'little') % L).to_bytes(32, 'little')
def varint(n):
    out = b''
    while n >= 0x80:
        out += bytes([(n & 0x7f) | 0x80]); n >>= 7
    return out + bytes([n])
for line in sys.stdin:
    p = line.split()
    if not p: continue
    op, x = p[0], bytes.fromhex(p[1]) if len(p) > 1 else b''
    if op == 'd2s': r = Hs(x + varint(int(p[2])))
    elif op == 'vt': r = K(b'view_tag' + x + varint(int(p[2])))[:1]
    elif op == 'sub': r = Hs(b'SubAddr\x00' + x + int(p[2]).to_bytes(4, 'little') + int(p[3]).to_bytes(4, 'little'))
    elif op == 'pid': r = K(x + b'\x8d')[:8]
    elif op == 'hs': r = Hs(x)
    elif op == 'k': r = K(x)
    elif op == 'cmask': r = Hs(b'commitment_mask' + x)
    elif op == 'amt': r = K(b'amount' + x)[:8]
    else: raise SystemExit('bad op ' + op)
    print(r.hex())
)PY";
    auto lines = crypto_test::run_python(script, m_queries);
    if (lines.size() != m_count)
      throw std::runtime_error("oracle answered " + std::to_string(lines.size()) + " of " +
                               std::to_string(m_count));
    return lines;
  }

private:
  std::string m_queries;
  std::size_t m_count = 0;
};

} // namespace device_test
