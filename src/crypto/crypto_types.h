// Fixed-size byte records of the cryptographic layer. They are plain arrays without
// padding so that they can be hashed, compared and serialised as raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>

#include "orvik/memwipe.h"
#include "orvik/mlocker.h"

namespace crypto {

#pragma pack(push, 1)
struct hash { char data[32]; };
struct hash8 { char data[8]; };

// Encoded curve point: y little-endian in bits 0..254, parity of x in bit 255.
struct ec_point { char data[32]; };
// 32-byte little-endian scalar; canonical when below the group order l.
struct ec_scalar { char data[32]; };

struct public_key : ec_point {};
struct key_derivation : ec_point {};
struct key_image : ec_point {};

struct signature { ec_scalar c, r; };
struct view_tag { char data; };
#pragma pack(pop)

// Secret scalars live in locked pages and are wiped when they die.
using secret_key = orvik::mlocked<tools::scrubbed<ec_scalar>>;

static_assert(sizeof(hash) == 32 && sizeof(hash8) == 8, "hash sizes");
static_assert(sizeof(ec_point) == 32 && sizeof(ec_scalar) == 32, "point and scalar sizes");
static_assert(sizeof(public_key) == 32 && sizeof(key_image) == 32 && sizeof(key_derivation) == 32, "key sizes");
static_assert(sizeof(secret_key) == 32, "secret key size");
static_assert(sizeof(signature) == 64 && sizeof(view_tag) == 1, "signature sizes");

// Byte-wise equality for the plain records above.
#define TAVREL_CRYPTO_COMPARABLE(type)                                                        \
  inline bool operator==(const type& a, const type& b) { return std::memcmp(&a, &b, sizeof(type)) == 0; } \
  inline bool operator!=(const type& a, const type& b) { return !(a == b); }

TAVREL_CRYPTO_COMPARABLE(hash)
TAVREL_CRYPTO_COMPARABLE(hash8)
TAVREL_CRYPTO_COMPARABLE(ec_point)
TAVREL_CRYPTO_COMPARABLE(ec_scalar)
TAVREL_CRYPTO_COMPARABLE(public_key)
TAVREL_CRYPTO_COMPARABLE(key_derivation)
TAVREL_CRYPTO_COMPARABLE(key_image)
TAVREL_CRYPTO_COMPARABLE(signature)
TAVREL_CRYPTO_COMPARABLE(view_tag)
#undef TAVREL_CRYPTO_COMPARABLE

inline bool operator<(const public_key& a, const public_key& b) { return std::memcmp(&a, &b, sizeof(a)) < 0; }
inline bool operator<(const key_image& a, const key_image& b) { return std::memcmp(&a, &b, sizeof(a)) < 0; }
inline bool operator<(const hash& a, const hash& b) { return std::memcmp(&a, &b, sizeof(a)) < 0; }

// Hashing for unordered containers: the values are already uniformly distributed, so
// the leading bytes serve as the bucket hash.
template <typename T>
struct bytes_hasher
{
  std::size_t operator()(const T& v) const noexcept
  {
    static_assert(sizeof(T) >= sizeof(std::size_t), "record too small");
    std::size_t h;
    std::memcpy(&h, &v, sizeof(h));
    return h;
  }
};

constexpr hash null_hash = {};
constexpr hash8 null_hash8 = {};
constexpr public_key null_pkey = {};

} // namespace crypto

namespace std {
template <> struct hash<crypto::hash> : crypto::bytes_hasher<crypto::hash> {};
template <> struct hash<crypto::hash8> : crypto::bytes_hasher<crypto::hash8> {};
template <> struct hash<crypto::public_key> : crypto::bytes_hasher<crypto::public_key> {};
template <> struct hash<crypto::key_image> : crypto::bytes_hasher<crypto::key_image> {};
template <> struct hash<crypto::key_derivation> : crypto::bytes_hasher<crypto::key_derivation> {};
} // namespace std
