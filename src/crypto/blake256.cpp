// BLAKE-256/224 and HMAC over them.
#include "crypto/blake256.h"

#include <cstring>

#include "orvik/memwipe.h"

namespace {

const uint8_t sigma[14][16] = {
  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
  {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
  {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
  {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
  {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
  {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
  {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8}};

const uint32_t cst[16] = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0,
                          0x082EFA98, 0xEC4E6C89, 0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C,
                          0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917};

const uint8_t padding[64] = {0x80};

inline uint32_t rd32be(const uint8_t *p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void wr32be(uint8_t *p, uint32_t v)
{
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void blake256_compress(blake_state *S, const uint8_t *block)
{
  uint32_t v[16], m[16];
  for (int i = 0; i < 16; ++i) m[i] = rd32be(block + 4 * i);
  for (int i = 0; i < 8; ++i) v[i] = S->h[i];
  for (int i = 0; i < 4; ++i) v[8 + i] = S->s[i] ^ cst[i];
  v[12] = cst[4];
  v[13] = cst[5];
  v[14] = cst[6];
  v[15] = cst[7];
  if (!S->nullt) {
    v[12] ^= S->t[0];
    v[13] ^= S->t[0];
    v[14] ^= S->t[1];
    v[15] ^= S->t[1];
  }
  auto g = [&](int r, int a, int b, int c, int d, int e) {
    const uint8_t *sg = sigma[r];
    v[a] += (m[sg[e]] ^ cst[sg[e + 1]]) + v[b];
    v[d] = rotr(v[d] ^ v[a], 16);
    v[c] += v[d];
    v[b] = rotr(v[b] ^ v[c], 12);
    v[a] += (m[sg[e + 1]] ^ cst[sg[e]]) + v[b];
    v[d] = rotr(v[d] ^ v[a], 8);
    v[c] += v[d];
    v[b] = rotr(v[b] ^ v[c], 7);
  };
  for (int r = 0; r < 14; ++r) {
    g(r, 0, 4, 8, 12, 0);
    g(r, 1, 5, 9, 13, 2);
    g(r, 2, 6, 10, 14, 4);
    g(r, 3, 7, 11, 15, 6);
    g(r, 0, 5, 10, 15, 8);
    g(r, 1, 6, 11, 12, 10);
    g(r, 2, 7, 8, 13, 12);
    g(r, 3, 4, 9, 14, 14);
  }
  for (int i = 0; i < 8; ++i) S->h[i] ^= S->s[i % 4] ^ v[i] ^ v[8 + i];
}

void init_with(blake_state *S, const uint32_t iv[8])
{
  std::memcpy(S->h, iv, sizeof S->h);
  S->t[0] = S->t[1] = 0;
  S->buflen = S->nullt = 0;
  std::memset(S->s, 0, sizeof S->s);
}

inline void count_block(blake_state *S)
{
  S->t[0] += 512;
  if (S->t[0] == 0) S->t[1]++;
}

} // namespace

extern "C" {

void blake256_init(blake_state *S)
{
  static const uint32_t iv[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                 0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};
  init_with(S, iv);
}

void blake224_init(blake_state *S)
{
  static const uint32_t iv[8] = {0xC1059ED8, 0x367CD507, 0x3070DD17, 0xF70E5939,
                                 0xFFC00B31, 0x68581511, 0x64F98FA7, 0xBEFA4FA4};
  init_with(S, iv);
}

void blake256_update(blake_state *S, const uint8_t *data, uint64_t datalen)
{
  // Whole bytes only: a trailing partial byte is ignored.
  datalen &= ~uint64_t(7);
  int left = S->buflen >> 3;
  int fill = 64 - left;
  if (left && (datalen >> 3) >= uint64_t(fill)) {
    std::memcpy(S->buf + left, data, fill);
    count_block(S);
    blake256_compress(S, S->buf);
    data += fill;
    datalen -= uint64_t(fill) << 3;
    left = 0;
  }
  while (datalen >= 512) {
    count_block(S);
    blake256_compress(S, data);
    data += 64;
    datalen -= 512;
  }
  if (datalen > 0) {
    std::memcpy(S->buf + left, data, datalen >> 3);
    S->buflen = (left << 3) + int(datalen);
  } else {
    S->buflen = 0;
  }
}

void blake224_update(blake_state *S, const uint8_t *data, uint64_t datalen) { blake256_update(S, data, datalen); }

void blake256_final_h(blake_state *S, uint8_t *digest, uint8_t pa, uint8_t pb)
{
  uint8_t msglen[8];
  uint32_t lo = S->t[0] + uint32_t(S->buflen), hi = S->t[1];
  if (lo < uint32_t(S->buflen)) hi++;
  wr32be(msglen, hi);
  wr32be(msglen + 4, lo);

  if (S->buflen == 440) {
    S->t[0] -= 8;
    blake256_update(S, &pa, 8);
  } else {
    if (S->buflen < 440) {
      if (S->buflen == 0) S->nullt = 1;
      S->t[0] -= 440 - S->buflen;
      blake256_update(S, padding, 440 - S->buflen);
    } else {
      S->t[0] -= 512 - S->buflen;
      blake256_update(S, padding, 512 - S->buflen);
      S->t[0] -= 440;
      blake256_update(S, padding + 1, 440);
      S->nullt = 1;
    }
    blake256_update(S, &pb, 8);
    S->t[0] -= 8;
  }
  S->t[0] -= 64;
  blake256_update(S, msglen, 64);
  for (int i = 0; i < 8; ++i) wr32be(digest + 4 * i, S->h[i]);
}

void blake256_final(blake_state *S, uint8_t *digest) { blake256_final_h(S, digest, 0x81, 0x01); }

void blake224_final(blake_state *S, uint8_t *digest)
{
  uint8_t full[32];
  blake256_final_h(S, full, 0x80, 0x00);
  std::memcpy(digest, full, 28);
}

void blake256_hash(uint8_t *out, const uint8_t *in, uint64_t inlen)
{
  blake_state S;
  blake256_init(&S);
  blake256_update(&S, in, inlen * 8);
  blake256_final(&S, out);
}

void blake224_hash(uint8_t *out, const uint8_t *in, uint64_t inlen)
{
  blake_state S;
  blake224_init(&S);
  blake224_update(&S, in, inlen * 8);
  blake224_final(&S, out);
}

static void hmac_init(hmac_blake_state *S, const uint8_t *key, uint64_t keylen, bool b224)
{
  uint8_t keyhash[32], pad[64];
  if (keylen > 64) {
    if (b224) {
      blake224_hash(keyhash, key, keylen);
      keylen = 28;
    } else {
      blake256_hash(keyhash, key, keylen);
      keylen = 32;
    }
    key = keyhash;
  }
  auto init = b224 ? blake224_init : blake256_init;
  init(&S->inner);
  std::memset(pad, 0x36, 64);
  for (uint64_t i = 0; i < keylen; ++i) pad[i] ^= key[i];
  blake256_update(&S->inner, pad, 512);
  init(&S->outer);
  std::memset(pad, 0x5C, 64);
  for (uint64_t i = 0; i < keylen; ++i) pad[i] ^= key[i];
  blake256_update(&S->outer, pad, 512);
  memwipe(keyhash, sizeof keyhash);
  memwipe(pad, sizeof pad);
}

void hmac_blake256_init(hmac_blake_state *S, const uint8_t *key, uint64_t keylen) { hmac_init(S, key, keylen, false); }
void hmac_blake224_init(hmac_blake_state *S, const uint8_t *key, uint64_t keylen) { hmac_init(S, key, keylen, true); }

void hmac_blake256_update(hmac_blake_state *S, const uint8_t *data, uint64_t datalen)
{
  blake256_update(&S->inner, data, datalen);
}

void hmac_blake224_update(hmac_blake_state *S, const uint8_t *data, uint64_t datalen)
{
  blake224_update(&S->inner, data, datalen);
}

void hmac_blake256_final(hmac_blake_state *S, uint8_t *digest)
{
  uint8_t ihash[32];
  blake256_final(&S->inner, ihash);
  blake256_update(&S->outer, ihash, 256);
  blake256_final(&S->outer, digest);
  memwipe(ihash, sizeof ihash);
}

void hmac_blake224_final(hmac_blake_state *S, uint8_t *digest)
{
  uint8_t ihash[32];
  blake224_final(&S->inner, ihash);
  blake224_update(&S->outer, ihash, 224);
  blake224_final(&S->outer, digest);
  memwipe(ihash, sizeof ihash);
}

void hmac_blake256_hash(uint8_t *out, const uint8_t *key, uint64_t keylen, const uint8_t *in, uint64_t inlen)
{
  hmac_blake_state S;
  hmac_blake256_init(&S, key, keylen);
  hmac_blake256_update(&S, in, inlen * 8);
  hmac_blake256_final(&S, out);
  memwipe(&S, sizeof S);
}

void hmac_blake224_hash(uint8_t *out, const uint8_t *key, uint64_t keylen, const uint8_t *in, uint64_t inlen)
{
  hmac_blake_state S;
  hmac_blake224_init(&S, key, keylen);
  hmac_blake224_update(&S, in, inlen * 8);
  hmac_blake224_final(&S, out);
  memwipe(&S, sizeof S);
}

} // extern "C"
