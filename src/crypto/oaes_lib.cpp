// AES library unit: key schedule, standard cipher and inverse, the message format.
#include "crypto/oaes_lib.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypto/aes_tables.h"
#include "crypto/aesb.h"
#include "orvik/memwipe.h"

namespace {

using crypto::aes_tables::gmul;
using crypto::aes_tables::oaes_inv_sub_byte_value;
using crypto::aes_tables::oaes_gf_8;
using crypto::aes_tables::oaes_sub_byte_value;

const uint8_t oaes_header[OAES_HEADER_SIZE] = {'O', 'A', 'E', 'S', 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// IVs and generated keys come from the operating system: the C library's rand()
// is predictable and process-global.
void random_fill(uint8_t *p, size_t n)
{
  while (n) {
    ssize_t r = getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::abort();
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
}

OAES_RET oaes_key_destroy(oaes_key **key)
{
  if (!key || !*key) return OAES_RET_SUCCESS;
  oaes_key *k = *key;
  // memwipe, not memset: a store right before free may be optimised away.
  if (k->data) {
    memwipe(k->data, k->data_len);
    std::free(k->data);
  }
  if (k->exp_data) {
    memwipe(k->exp_data, k->exp_data_len);
    std::free(k->exp_data);
  }
  k->data_len = k->exp_data_len = k->num_keys = k->key_base = 0;
  std::free(k);
  *key = nullptr;
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_key_expand(oaes_ctx *ctx)
{
  if (!ctx) return OAES_RET_ARG1;
  if (!ctx->key) return OAES_RET_NOKEY;
  oaes_key *k = ctx->key;
  k->key_base = k->data_len / 4;
  k->num_keys = k->key_base + 7;
  k->exp_data_len = 16 * k->num_keys;
  k->exp_data = static_cast<uint8_t *>(std::calloc(k->exp_data_len, 1));
  if (!k->exp_data) return OAES_RET_MEM;
  std::memcpy(k->exp_data, k->data, k->data_len);
  const size_t nk = k->key_base;
  for (size_t i = nk; i < k->exp_data_len / 4; ++i) {
    uint8_t t[4];
    std::memcpy(t, k->exp_data + 4 * (i - 1), 4);
    if (i % nk == 0) {
      uint8_t r0 = t[0];
      t[0] = oaes_sub_byte_value[t[1]] ^ oaes_gf_8[i / nk - 1];
      t[1] = oaes_sub_byte_value[t[2]];
      t[2] = oaes_sub_byte_value[t[3]];
      t[3] = oaes_sub_byte_value[r0];
    } else if (nk > 6 && i % nk == 4) {
      for (auto &b : t) b = oaes_sub_byte_value[b];
    }
    for (int j = 0; j < 4; ++j) k->exp_data[4 * i + j] = k->exp_data[4 * (i - nk) + j] ^ t[j];
  }
  return OAES_RET_SUCCESS;
}

OAES_RET key_set(oaes_ctx *ctx, const uint8_t *data, size_t len)
{
  oaes_key_destroy(&ctx->key);
  ctx->key = static_cast<oaes_key *>(std::calloc(1, sizeof(oaes_key)));
  if (!ctx->key) return OAES_RET_MEM;
  ctx->key->data = static_cast<uint8_t *>(std::malloc(len));
  if (!ctx->key->data) {
    oaes_key_destroy(&ctx->key);
    return OAES_RET_MEM;
  }
  ctx->key->data_len = len;
  if (data)
    std::memcpy(ctx->key->data, data, len);
  else
    random_fill(ctx->key->data, len);
  if (oaes_key_expand(ctx) != OAES_RET_SUCCESS) {
    oaes_key_destroy(&ctx->key);
    return OAES_RET_UNKNOWN;
  }
  return OAES_RET_SUCCESS;
}

void oaes_mix_cols(uint8_t *c)
{
  uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
  c[0] = gmul(a0, 2) ^ gmul(a1, 3) ^ a2 ^ a3;
  c[1] = a0 ^ gmul(a1, 2) ^ gmul(a2, 3) ^ a3;
  c[2] = a0 ^ a1 ^ gmul(a2, 2) ^ gmul(a3, 3);
  c[3] = gmul(a0, 3) ^ a1 ^ a2 ^ gmul(a3, 2);
}

void oaes_inv_mix_cols(uint8_t *c)
{
  uint8_t a0 = c[0], a1 = c[1], a2 = c[2], a3 = c[3];
  c[0] = gmul(a0, 14) ^ gmul(a1, 11) ^ gmul(a2, 13) ^ gmul(a3, 9);
  c[1] = gmul(a0, 9) ^ gmul(a1, 14) ^ gmul(a2, 11) ^ gmul(a3, 13);
  c[2] = gmul(a0, 13) ^ gmul(a1, 9) ^ gmul(a2, 14) ^ gmul(a3, 11);
  c[3] = gmul(a0, 11) ^ gmul(a1, 13) ^ gmul(a2, 9) ^ gmul(a3, 14);
}

void add_key(uint8_t *s, const uint8_t *k)
{
  for (int i = 0; i < 16; ++i) s[i] ^= k[i];
}

void sub_shift(uint8_t *s)
{
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) t[4 * c + r] = oaes_sub_byte_value[s[4 * ((c + r) & 3) + r]];
  std::memcpy(s, t, 16);
}

void inv_sub_shift(uint8_t *s)
{
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) t[4 * ((c + r) & 3) + r] = oaes_inv_sub_byte_value[s[4 * c + r]];
  std::memcpy(s, t, 16);
}

void encrypt_block(const oaes_key *k, uint8_t *s)
{
  add_key(s, k->exp_data);
  for (size_t r = 1; r + 1 < k->num_keys; ++r) {
    sub_shift(s);
    for (int c = 0; c < 4; ++c) oaes_mix_cols(s + 4 * c);
    add_key(s, k->exp_data + 16 * r);
  }
  sub_shift(s);
  add_key(s, k->exp_data + 16 * (k->num_keys - 1));
}

void decrypt_block(const oaes_key *k, uint8_t *s)
{
  add_key(s, k->exp_data + 16 * (k->num_keys - 1));
  inv_sub_shift(s);
  for (size_t r = k->num_keys - 2; r >= 1; --r) {
    add_key(s, k->exp_data + 16 * r);
    for (int c = 0; c < 4; ++c) oaes_inv_mix_cols(s + 4 * c);
    inv_sub_shift(s);
  }
  add_key(s, k->exp_data);
}

} // namespace

extern "C" {

OAES_CTX *oaes_alloc(void)
{
  oaes_ctx *ctx = static_cast<oaes_ctx *>(std::calloc(1, sizeof(oaes_ctx)));
  if (!ctx) return nullptr;
  oaes_set_option(ctx, OAES_OPTION_CBC, nullptr);
  return ctx;
}

OAES_RET oaes_free(OAES_CTX **ctx)
{
  if (!ctx) return OAES_RET_ARG1;
  if (!*ctx) return OAES_RET_SUCCESS;
  oaes_ctx *c = static_cast<oaes_ctx *>(*ctx);
  oaes_key_destroy(&c->key);
  std::free(c);
  *ctx = nullptr;
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_set_option(OAES_CTX *ctx, OAES_OPTION option, const void *value)
{
  oaes_ctx *c = static_cast<oaes_ctx *>(ctx);
  if (!c) return OAES_RET_ARG1;
  switch (option) {
  case OAES_OPTION_ECB:
    c->options = static_cast<OAES_OPTION>((c->options & ~OAES_OPTION_CBC) | OAES_OPTION_ECB);
    std::memset(c->iv, 0, sizeof c->iv);
    return OAES_RET_SUCCESS;
  case OAES_OPTION_CBC:
    c->options = static_cast<OAES_OPTION>((c->options & ~OAES_OPTION_ECB) | OAES_OPTION_CBC);
    if (value)
      std::memcpy(c->iv, value, sizeof c->iv);
    else
      random_fill(c->iv, sizeof c->iv);
    return OAES_RET_SUCCESS;
  default:
    return OAES_RET_ARG2;
  }
}

static OAES_RET key_gen(OAES_CTX *ctx, size_t len)
{
  if (!ctx) return OAES_RET_ARG1;
  return key_set(static_cast<oaes_ctx *>(ctx), nullptr, len);
}

OAES_RET oaes_key_gen_128(OAES_CTX *ctx) { return key_gen(ctx, 16); }
OAES_RET oaes_key_gen_192(OAES_CTX *ctx) { return key_gen(ctx, 24); }
OAES_RET oaes_key_gen_256(OAES_CTX *ctx) { return key_gen(ctx, 32); }

OAES_RET oaes_key_import_data(OAES_CTX *ctx, const uint8_t *data, size_t data_len)
{
  if (!ctx) return OAES_RET_ARG1;
  if (!data) return OAES_RET_ARG2;
  if (data_len != 16 && data_len != 24 && data_len != 32) return OAES_RET_ARG3;
  return key_set(static_cast<oaes_ctx *>(ctx), data, data_len);
}

OAES_RET oaes_key_import(OAES_CTX *ctx, const uint8_t *data, size_t data_len)
{
  if (!ctx) return OAES_RET_ARG1;
  if (!data) return OAES_RET_ARG2;
  if (data_len != 32 && data_len != 40 && data_len != 48) return OAES_RET_ARG3;
  if (std::memcmp(data, oaes_header, 4) != 0 || data[4] != 0x01 || data[5] != 0x01 ||
      (data[7] != 16 && data[7] != 24 && data[7] != 32))
    return OAES_RET_HEADER;
  if (size_t(data[7]) + OAES_HEADER_SIZE != data_len) return OAES_RET_ARG3;
  return key_set(static_cast<oaes_ctx *>(ctx), data + OAES_HEADER_SIZE, data[7]);
}

OAES_RET oaes_key_export(OAES_CTX *ctx, uint8_t *data, size_t *data_len)
{
  oaes_ctx *c = static_cast<oaes_ctx *>(ctx);
  if (!c) return OAES_RET_ARG1;
  if (!c->key) return OAES_RET_NOKEY;
  if (!data_len) return OAES_RET_ARG3;
  const size_t need = c->key->data_len + OAES_HEADER_SIZE;
  const size_t given = *data_len;
  *data_len = need;
  if (!data) return OAES_RET_SUCCESS;
  if (given < need) return OAES_RET_BUF;
  std::memcpy(data, oaes_header, OAES_HEADER_SIZE);
  data[5] = 0x01;
  data[7] = static_cast<uint8_t>(c->key->data_len);
  std::memcpy(data + OAES_HEADER_SIZE, c->key->data, c->key->data_len);
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_key_export_data(OAES_CTX *ctx, uint8_t *data, size_t *data_len)
{
  oaes_ctx *c = static_cast<oaes_ctx *>(ctx);
  if (!c) return OAES_RET_ARG1;
  if (!c->key) return OAES_RET_NOKEY;
  if (!data_len) return OAES_RET_ARG3;
  const size_t given = *data_len;
  *data_len = c->key->data_len;
  if (!data) return OAES_RET_SUCCESS;
  if (given < c->key->data_len) return OAES_RET_BUF;
  std::memcpy(data, c->key->data, c->key->data_len);
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_encrypt(OAES_CTX *ctx, const uint8_t *m, size_t m_len, uint8_t *c, size_t *c_len)
{
  oaes_ctx *x = static_cast<oaes_ctx *>(ctx);
  if (!x) return OAES_RET_ARG1;
  if (!m) return OAES_RET_ARG2;
  if (!c_len) return OAES_RET_ARG5;
  const size_t rem = m_len % OAES_BLOCK_SIZE;
  const size_t pad = rem ? OAES_BLOCK_SIZE - rem : 0;
  const size_t given = *c_len;
  *c_len = 2 * OAES_HEADER_SIZE + m_len + pad;
  if (!c) return OAES_RET_SUCCESS;
  if (given < *c_len) return OAES_RET_BUF;
  if (!x->key) return OAES_RET_NOKEY;
  std::memcpy(c, oaes_header, OAES_HEADER_SIZE);
  c[6] = static_cast<uint8_t>(x->options);
  c[7] = static_cast<uint8_t>(x->options >> 8);
  c[8] = pad ? 1 : 0;
  std::memcpy(c + OAES_HEADER_SIZE, x->iv, OAES_BLOCK_SIZE);
  uint8_t *out = c + 2 * OAES_HEADER_SIZE;
  if (m_len) std::memcpy(out, m, m_len);
  for (size_t i = 0; i < pad; ++i) out[m_len + i] = static_cast<uint8_t>(i + 1);
  for (size_t off = 0; off < m_len + pad; off += OAES_BLOCK_SIZE) {
    if (x->options & OAES_OPTION_CBC) add_key(out + off, x->iv);
    encrypt_block(x->key, out + off);
    if (x->options & OAES_OPTION_CBC) std::memcpy(x->iv, out + off, OAES_BLOCK_SIZE);
  }
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_decrypt(OAES_CTX *ctx, const uint8_t *c, size_t c_len, uint8_t *m, size_t *m_len)
{
  oaes_ctx *x = static_cast<oaes_ctx *>(ctx);
  if (!x) return OAES_RET_ARG1;
  if (!c) return OAES_RET_ARG2;
  // Shorter than header + IV cannot be a message: the length would wrap.
  if (c_len % OAES_BLOCK_SIZE || c_len < 2 * OAES_HEADER_SIZE) return OAES_RET_ARG3;
  if (!m_len) return OAES_RET_ARG5;
  const size_t given = *m_len;
  const size_t body = c_len - 2 * OAES_HEADER_SIZE;
  *m_len = body;
  if (!m) return OAES_RET_SUCCESS;
  if (given < body) return OAES_RET_BUF;
  if (!x->key) return OAES_RET_NOKEY;
  const uint16_t options = static_cast<uint16_t>(c[6] | (c[7] << 8));
  const uint8_t flags = c[8];
  if (std::memcmp(c, oaes_header, 4) != 0 || c[4] != 0x01 || c[5] != 0x02 ||
      (options != OAES_OPTION_ECB && options != OAES_OPTION_CBC) || flags > 1)
    return OAES_RET_HEADER;
  uint8_t iv[OAES_BLOCK_SIZE];
  std::memcpy(iv, c + OAES_HEADER_SIZE, OAES_BLOCK_SIZE);
  const uint8_t *in = c + 2 * OAES_HEADER_SIZE;
  for (size_t off = 0; off < body; off += OAES_BLOCK_SIZE) {
    uint8_t blk[OAES_BLOCK_SIZE];
    std::memcpy(blk, in + off, OAES_BLOCK_SIZE);
    decrypt_block(x->key, blk);
    if (options == OAES_OPTION_CBC) {
      add_key(blk, iv);
      std::memcpy(iv, in + off, OAES_BLOCK_SIZE);
    }
    std::memcpy(m + off, blk, OAES_BLOCK_SIZE);
  }
  if (flags == 1) {
    // A padded message has at least one block to hold the padding.
    if (body == 0) return OAES_RET_HEADER;
    const uint8_t n = m[body - 1];
    if (n < 1 || n > 15) return OAES_RET_HEADER;
    for (size_t i = 0; i < n; ++i)
      if (m[body - 1 - i] != n - i) return OAES_RET_HEADER;
    std::memset(m + body - n, 0, n);
    *m_len = body - n;
  }
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_encryption_round(const uint8_t *key, uint8_t *c)
{
  if (!key) return OAES_RET_ARG1;
  if (!c) return OAES_RET_ARG2;
  aesb_single_round(c, c, key);
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_pseudo_encrypt_ecb(OAES_CTX *ctx, uint8_t *c)
{
  oaes_ctx *x = static_cast<oaes_ctx *>(ctx);
  if (!x) return OAES_RET_ARG1;
  if (!c) return OAES_RET_ARG2;
  if (!x->key) return OAES_RET_NOKEY;
  aesb_pseudo_round(c, c, x->key->exp_data);
  return OAES_RET_SUCCESS;
}

OAES_RET oaes_sprintf(char *buf, size_t *buf_len, const uint8_t *data, size_t data_len)
{
  if (!buf_len) return OAES_RET_ARG2;
  const size_t need = data_len * 3 + data_len / 16 + 1;
  const size_t given = *buf_len;
  *buf_len = need;
  if (!buf) return OAES_RET_SUCCESS;
  if (given < need) return OAES_RET_BUF;
  if (!data) return OAES_RET_ARG3;
  static const char HEX[] = "0123456789abcdef";
  char *p = buf;
  for (size_t i = 0; i < data_len; ++i) {
    *p++ = HEX[data[i] >> 4];
    *p++ = HEX[data[i] & 15];
    *p++ = ' ';
    if ((i + 1) % 16 == 0) *p++ = '\n';
  }
  *p = 0;
  return OAES_RET_SUCCESS;
}

} // extern "C"
