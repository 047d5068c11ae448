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

const uint8_t oaes_header[oaes_header_bytes] = {'O', 'A', 'E', 'S', 0x01, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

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

oaes_result oaes_key_destroy(oaes_key_record **key)
{
  if (!key || !*key) return oaes_ok;
  oaes_key_record *k = *key;
  // memwipe, not memset: a store right before free may be optimised away.
  if (k->key_bytes) {
    memwipe(k->key_bytes, k->key_length);
    std::free(k->key_bytes);
  }
  if (k->expanded_keys) {
    memwipe(k->expanded_keys, k->expanded_length);
    std::free(k->expanded_keys);
  }
  k->key_length = k->expanded_length = k->round_key_count = k->key_words = 0;
  std::free(k);
  *key = nullptr;
  return oaes_ok;
}

oaes_result oaes_key_expand(oaes_context *ctx)
{
  if (!ctx) return oaes_bad_first_argument;
  if (!ctx->key) return oaes_no_key;
  oaes_key_record *k = ctx->key;
  k->key_words = k->key_length / 4;
  k->round_key_count = k->key_words + 7;
  k->expanded_length = 16 * k->round_key_count;
  k->expanded_keys = static_cast<uint8_t *>(std::calloc(k->expanded_length, 1));
  if (!k->expanded_keys) return oaes_out_of_memory;
  std::memcpy(k->expanded_keys, k->key_bytes, k->key_length);
  const size_t nk = k->key_words;
  for (size_t i = nk; i < k->expanded_length / 4; ++i) {
    uint8_t t[4];
    std::memcpy(t, k->expanded_keys + 4 * (i - 1), 4);
    if (i % nk == 0) {
      uint8_t r0 = t[0];
      t[0] = oaes_sub_byte_value[t[1]] ^ oaes_gf_8[i / nk - 1];
      t[1] = oaes_sub_byte_value[t[2]];
      t[2] = oaes_sub_byte_value[t[3]];
      t[3] = oaes_sub_byte_value[r0];
    } else if (nk > 6 && i % nk == 4) {
      for (auto &b : t) b = oaes_sub_byte_value[b];
    }
    for (int j = 0; j < 4; ++j) k->expanded_keys[4 * i + j] = k->expanded_keys[4 * (i - nk) + j] ^ t[j];
  }
  return oaes_ok;
}

oaes_result key_set(oaes_context *ctx, const uint8_t *data, size_t len)
{
  oaes_key_destroy(&ctx->key);
  ctx->key = static_cast<oaes_key_record *>(std::calloc(1, sizeof(oaes_key_record)));
  if (!ctx->key) return oaes_out_of_memory;
  ctx->key->key_bytes = static_cast<uint8_t *>(std::malloc(len));
  if (!ctx->key->key_bytes) {
    oaes_key_destroy(&ctx->key);
    return oaes_out_of_memory;
  }
  ctx->key->key_length = len;
  if (data)
    std::memcpy(ctx->key->key_bytes, data, len);
  else
    random_fill(ctx->key->key_bytes, len);
  if (oaes_key_expand(ctx) != oaes_ok) {
    oaes_key_destroy(&ctx->key);
    return oaes_expansion_failed;
  }
  return oaes_ok;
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

void encrypt_block(const oaes_key_record *k, uint8_t *s)
{
  add_key(s, k->expanded_keys);
  for (size_t r = 1; r + 1 < k->round_key_count; ++r) {
    sub_shift(s);
    for (int c = 0; c < 4; ++c) oaes_mix_cols(s + 4 * c);
    add_key(s, k->expanded_keys + 16 * r);
  }
  sub_shift(s);
  add_key(s, k->expanded_keys + 16 * (k->round_key_count - 1));
}

void decrypt_block(const oaes_key_record *k, uint8_t *s)
{
  add_key(s, k->expanded_keys + 16 * (k->round_key_count - 1));
  inv_sub_shift(s);
  for (size_t r = k->round_key_count - 2; r >= 1; --r) {
    add_key(s, k->expanded_keys + 16 * r);
    for (int c = 0; c < 4; ++c) oaes_inv_mix_cols(s + 4 * c);
    inv_sub_shift(s);
  }
  add_key(s, k->expanded_keys);
}

} // namespace

extern "C" {

oaes_handle *oaes_alloc(void)
{
  oaes_context *ctx = static_cast<oaes_context *>(std::calloc(1, sizeof(oaes_context)));
  if (!ctx) return nullptr;
  oaes_set_option(ctx, oaes_mode_cbc, nullptr);
  return ctx;
}

oaes_result oaes_free(oaes_handle **ctx)
{
  if (!ctx) return oaes_bad_first_argument;
  if (!*ctx) return oaes_ok;
  oaes_context *c = static_cast<oaes_context *>(*ctx);
  oaes_key_destroy(&c->key);
  std::free(c);
  *ctx = nullptr;
  return oaes_ok;
}

oaes_result oaes_set_option(oaes_handle *ctx, oaes_mode_bits option, const void *value)
{
  oaes_context *c = static_cast<oaes_context *>(ctx);
  if (!c) return oaes_bad_first_argument;
  switch (option) {
  case oaes_mode_ecb:
    c->options = static_cast<oaes_mode_bits>((c->options & ~oaes_mode_cbc) | oaes_mode_ecb);
    std::memset(c->iv, 0, sizeof c->iv);
    return oaes_ok;
  case oaes_mode_cbc:
    c->options = static_cast<oaes_mode_bits>((c->options & ~oaes_mode_ecb) | oaes_mode_cbc);
    if (value)
      std::memcpy(c->iv, value, sizeof c->iv);
    else
      random_fill(c->iv, sizeof c->iv);
    return oaes_ok;
  default:
    return oaes_bad_second_argument;
  }
}

static oaes_result key_gen(oaes_handle *ctx, size_t len)
{
  if (!ctx) return oaes_bad_first_argument;
  return key_set(static_cast<oaes_context *>(ctx), nullptr, len);
}

oaes_result oaes_key_gen_128(oaes_handle *ctx) { return key_gen(ctx, 16); }
oaes_result oaes_key_gen_192(oaes_handle *ctx) { return key_gen(ctx, 24); }
oaes_result oaes_key_gen_256(oaes_handle *ctx) { return key_gen(ctx, 32); }

oaes_result oaes_key_import_data(oaes_handle *ctx, const uint8_t *data, size_t data_len)
{
  if (!ctx) return oaes_bad_first_argument;
  if (!data) return oaes_bad_second_argument;
  if (data_len != 16 && data_len != 24 && data_len != 32) return oaes_bad_third_argument;
  return key_set(static_cast<oaes_context *>(ctx), data, data_len);
}

oaes_result oaes_key_import(oaes_handle *ctx, const uint8_t *data, size_t data_len)
{
  if (!ctx) return oaes_bad_first_argument;
  if (!data) return oaes_bad_second_argument;
  if (data_len != 32 && data_len != 40 && data_len != 48) return oaes_bad_third_argument;
  if (std::memcmp(data, oaes_header, 4) != 0 || data[4] != 0x01 || data[5] != 0x01 ||
      (data[7] != 16 && data[7] != 24 && data[7] != 32))
    return oaes_bad_header;
  if (size_t(data[7]) + oaes_header_bytes != data_len) return oaes_bad_third_argument;
  return key_set(static_cast<oaes_context *>(ctx), data + oaes_header_bytes, data[7]);
}

oaes_result oaes_key_export(oaes_handle *ctx, uint8_t *data, size_t *data_len)
{
  oaes_context *c = static_cast<oaes_context *>(ctx);
  if (!c) return oaes_bad_first_argument;
  if (!c->key) return oaes_no_key;
  if (!data_len) return oaes_bad_third_argument;
  const size_t need = c->key->key_length + oaes_header_bytes;
  const size_t given = *data_len;
  *data_len = need;
  if (!data) return oaes_ok;
  if (given < need) return oaes_buffer_too_small;
  std::memcpy(data, oaes_header, oaes_header_bytes);
  data[5] = 0x01;
  data[7] = static_cast<uint8_t>(c->key->key_length);
  std::memcpy(data + oaes_header_bytes, c->key->key_bytes, c->key->key_length);
  return oaes_ok;
}

oaes_result oaes_key_export_data(oaes_handle *ctx, uint8_t *data, size_t *data_len)
{
  oaes_context *c = static_cast<oaes_context *>(ctx);
  if (!c) return oaes_bad_first_argument;
  if (!c->key) return oaes_no_key;
  if (!data_len) return oaes_bad_third_argument;
  const size_t given = *data_len;
  *data_len = c->key->key_length;
  if (!data) return oaes_ok;
  if (given < c->key->key_length) return oaes_buffer_too_small;
  std::memcpy(data, c->key->key_bytes, c->key->key_length);
  return oaes_ok;
}

oaes_result oaes_encrypt(oaes_handle *ctx, const uint8_t *m, size_t m_len, uint8_t *c, size_t *c_len)
{
  oaes_context *x = static_cast<oaes_context *>(ctx);
  if (!x) return oaes_bad_first_argument;
  if (!m) return oaes_bad_second_argument;
  if (!c_len) return oaes_bad_fifth_argument;
  const size_t rem = m_len % oaes_block_bytes;
  const size_t pad = rem ? oaes_block_bytes - rem : 0;
  const size_t given = *c_len;
  *c_len = 2 * oaes_header_bytes + m_len + pad;
  if (!c) return oaes_ok;
  if (given < *c_len) return oaes_buffer_too_small;
  if (!x->key) return oaes_no_key;
  std::memcpy(c, oaes_header, oaes_header_bytes);
  c[6] = static_cast<uint8_t>(x->options);
  c[7] = static_cast<uint8_t>(x->options >> 8);
  c[8] = pad ? 1 : 0;
  std::memcpy(c + oaes_header_bytes, x->iv, oaes_block_bytes);
  uint8_t *out = c + 2 * oaes_header_bytes;
  if (m_len) std::memcpy(out, m, m_len);
  for (size_t i = 0; i < pad; ++i) out[m_len + i] = static_cast<uint8_t>(i + 1);
  for (size_t off = 0; off < m_len + pad; off += oaes_block_bytes) {
    if (x->options & oaes_mode_cbc) add_key(out + off, x->iv);
    encrypt_block(x->key, out + off);
    if (x->options & oaes_mode_cbc) std::memcpy(x->iv, out + off, oaes_block_bytes);
  }
  return oaes_ok;
}

oaes_result oaes_decrypt(oaes_handle *ctx, const uint8_t *c, size_t c_len, uint8_t *m, size_t *m_len)
{
  oaes_context *x = static_cast<oaes_context *>(ctx);
  if (!x) return oaes_bad_first_argument;
  if (!c) return oaes_bad_second_argument;
  // Shorter than header + IV cannot be a message: the length would wrap.
  if (c_len % oaes_block_bytes || c_len < 2 * oaes_header_bytes) return oaes_bad_third_argument;
  if (!m_len) return oaes_bad_fifth_argument;
  const size_t given = *m_len;
  const size_t body = c_len - 2 * oaes_header_bytes;
  *m_len = body;
  if (!m) return oaes_ok;
  if (given < body) return oaes_buffer_too_small;
  if (!x->key) return oaes_no_key;
  const uint16_t options = static_cast<uint16_t>(c[6] | (c[7] << 8));
  const uint8_t flags = c[8];
  if (std::memcmp(c, oaes_header, 4) != 0 || c[4] != 0x01 || c[5] != 0x02 ||
      (options != oaes_mode_ecb && options != oaes_mode_cbc) || flags > 1)
    return oaes_bad_header;
  uint8_t iv[oaes_block_bytes];
  std::memcpy(iv, c + oaes_header_bytes, oaes_block_bytes);
  const uint8_t *in = c + 2 * oaes_header_bytes;
  for (size_t off = 0; off < body; off += oaes_block_bytes) {
    uint8_t blk[oaes_block_bytes];
    std::memcpy(blk, in + off, oaes_block_bytes);
    decrypt_block(x->key, blk);
    if (options == oaes_mode_cbc) {
      add_key(blk, iv);
      std::memcpy(iv, in + off, oaes_block_bytes);
    }
    std::memcpy(m + off, blk, oaes_block_bytes);
  }
  if (flags == 1) {
    // A padded message has at least one block to hold the padding.
    if (body == 0) return oaes_bad_header;
    const uint8_t n = m[body - 1];
    if (n < 1 || n > 15) return oaes_bad_header;
    for (size_t i = 0; i < n; ++i)
      if (m[body - 1 - i] != n - i) return oaes_bad_header;
    std::memset(m + body - n, 0, n);
    *m_len = body - n;
  }
  return oaes_ok;
}

oaes_result oaes_encryption_round(const uint8_t *key, uint8_t *c)
{
  if (!key) return oaes_bad_first_argument;
  if (!c) return oaes_bad_second_argument;
  aesb_single_round(c, c, key);
  return oaes_ok;
}

oaes_result oaes_pseudo_encrypt_ecb(oaes_handle *ctx, uint8_t *c)
{
  oaes_context *x = static_cast<oaes_context *>(ctx);
  if (!x) return oaes_bad_first_argument;
  if (!c) return oaes_bad_second_argument;
  if (!x->key) return oaes_no_key;
  aesb_pseudo_round(c, c, x->key->expanded_keys);
  return oaes_ok;
}

oaes_result oaes_sprintf(char *buf, size_t *buf_len, const uint8_t *data, size_t data_len)
{
  if (!buf_len) return oaes_bad_second_argument;
  const size_t need = data_len * 3 + data_len / 16 + 1;
  const size_t given = *buf_len;
  *buf_len = need;
  if (!buf) return oaes_ok;
  if (given < need) return oaes_buffer_too_small;
  if (!data) return oaes_bad_third_argument;
  static const char HEX[] = "0123456789abcdef";
  char *p = buf;
  for (size_t i = 0; i < data_len; ++i) {
    *p++ = HEX[data[i] >> 4];
    *p++ = HEX[data[i] & 15];
    *p++ = ' ';
    if ((i + 1) % 16 == 0) *p++ = '\n';
  }
  *p = 0;
  return oaes_ok;
}

} // extern "C"
