// AES rounds, key schedule and the small AES library: FIPS-197 vectors, OpenSSL as the
// reference cipher, and software vs AES-NI on random inputs.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "crypto/aesb.h"
#include "crypto/oaes_lib.h"
#include "crypto/slow-hash.h"
#include "processor_features.h"
#include "slow_hash_util.h"

#if defined(__x86_64__)
#include "crypto/aes_hw.h"
#endif

using namespace slow_hash_test;

namespace {

struct ctx_guard {
  oaes_handle *ctx = oaes_alloc();
  ~ctx_guard() { oaes_free(&ctx); }
};

const oaes_key_record *key_of(oaes_handle *ctx) { return static_cast<oaes_context *>(ctx)->key; }

// The standard AES encryption assembled from this unit's pieces: initial key XOR,
// full rounds, last round without MixColumns (ECB mode of the library).
std::vector<std::uint8_t> lib_ecb(const std::vector<std::uint8_t> &key, const std::uint8_t block[16])
{
  ctx_guard g;
  EXPECT_EQ(oaes_key_import_data(g.ctx, key.data(), key.size()), oaes_ok);
  EXPECT_EQ(oaes_set_option(g.ctx, oaes_mode_ecb, nullptr), oaes_ok);
  std::uint8_t out[48];
  std::size_t len = sizeof out;
  EXPECT_EQ(oaes_encrypt(g.ctx, block, 16, out, &len), oaes_ok);
  return std::vector<std::uint8_t>(out + 32, out + 48);
}

std::vector<std::uint8_t> openssl_ecb(const std::vector<std::uint8_t> &key, const std::uint8_t block[16])
{
  const EVP_CIPHER *c = key.size() == 16 ? EVP_aes_128_ecb() : key.size() == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX *x = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(x, c, nullptr, key.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(x, 0);
  std::uint8_t out[32];
  int n = 0;
  EVP_EncryptUpdate(x, out, &n, block, 16);
  EVP_CIPHER_CTX_free(x);
  return std::vector<std::uint8_t>(out, out + 16);
}

} // namespace

// FIPS-197 appendix A.3: AES-256 key expansion.
TEST(aes, fips197_key_expansion_256)
{
  ctx_guard g;
  const auto key = unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
  ASSERT_EQ(oaes_key_import_data(g.ctx, key.data(), 32), oaes_ok);
  const oaes_key_record *k = key_of(g.ctx);
  ASSERT_EQ(k->round_key_count, 15u);
  ASSERT_EQ(k->expanded_length, 240u);
  EXPECT_EQ(hex(k->expanded_keys + 32, 16), "9ba354118e6925afa51a8b5f2067fcde");
  EXPECT_EQ(hex(k->expanded_keys + 48, 16), "a8b09c1a93d194cdbe49846eb75d5b9a");
  EXPECT_EQ(hex(k->expanded_keys + 224, 16), "fe4890d1e6188d0b046df344706c631e");
}

// FIPS-197 appendix C.3 (AES-256): the first round step by step, then the whole cipher.
TEST(aes, fips197_c3_round_by_round)
{
  const auto key = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto pt = unhex("00112233445566778899aabbccddeeff");
  ctx_guard g;
  ASSERT_EQ(oaes_key_import_data(g.ctx, key.data(), 32), oaes_ok);
  const std::uint8_t *rk = key_of(g.ctx)->expanded_keys;
  EXPECT_EQ(hex(rk + 16, 16), "101112131415161718191a1b1c1d1e1f");
  std::uint8_t s[16];
  for (int i = 0; i < 16; ++i) s[i] = pt[i] ^ rk[i];
  EXPECT_EQ(hex(s, 16), "00102030405060708090a0b0c0d0e0f0"); // round[1].start
  // round[1]: s_box 63cab7040953d051cd60e0e7ba70e18c, s_row 6353e08c0960e104cd70b751bacad0e7,
  // m_col 5f72641557f5bc92f7be3b291db9f91a, XOR round key 1:
  aesb_single_round(s, s, rk + 16);
  EXPECT_EQ(hex(s, 16), "4f63760643e0aa85efa7213201a4e705"); // round[2].start
  const std::uint8_t zero[16] = {0};
  std::uint8_t m_col[16];
  const auto r1 = unhex("00102030405060708090a0b0c0d0e0f0");
  aesb_single_round(r1.data(), m_col, zero);
  EXPECT_EQ(hex(m_col, 16), "5f72641557f5bc92f7be3b291db9f91a");
  EXPECT_EQ(hex(lib_ecb(key, pt.data()).data(), 16), "8ea2b7ca516745bfeafc49904b496089");
  // Appendix C.1 and C.2 with the same plaintext.
  EXPECT_EQ(hex(lib_ecb(unhex("000102030405060708090a0b0c0d0e0f"), pt.data()).data(), 16), "69c4e0d86a7b0430d8cdb78070b4c55a");
  EXPECT_EQ(hex(lib_ecb(unhex("000102030405060708090a0b0c0d0e0f1011121314151617"), pt.data()).data(), 16),
            "dda97ca4864cdfe06eaf70a0ec0d7191");
}

TEST(aes, library_cipher_matches_openssl)
{
  rng r(10);
  for (std::size_t klen : {16u, 24u, 32u})
    for (int i = 0; i < 50; ++i) {
      std::vector<std::uint8_t> key(klen);
      std::uint8_t block[16];
      r.fill(key.data(), klen);
      r.fill(block, 16);
      ASSERT_EQ(hex(lib_ecb(key, block).data(), 16), hex(openssl_ecb(key, block).data(), 16)) << klen;
    }
}

TEST(aes, pseudo_round_is_ten_plain_rounds_not_aes)
{
  rng r(11);
  std::uint8_t key[32], block[16];
  r.fill(key, 32);
  r.fill(block, 16);
  ctx_guard g;
  ASSERT_EQ(oaes_key_import_data(g.ctx, key, 32), oaes_ok);
  const std::uint8_t *ek = key_of(g.ctx)->expanded_keys;
  std::uint8_t ten[16], step[16], lib[16];
  aesb_pseudo_round(block, ten, ek);
  std::memcpy(step, block, 16);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(oaes_encryption_round(ek + 16 * i, step), oaes_ok);
  std::memcpy(lib, block, 16);
  ASSERT_EQ(oaes_pseudo_encrypt_ecb(g.ctx, lib), oaes_ok);
  EXPECT_EQ(hex(ten, 16), hex(step, 16));
  EXPECT_EQ(hex(lib, 16), hex(step, 16));
  std::uint8_t inplace[16];
  std::memcpy(inplace, block, 16);
  aesb_pseudo_round(inplace, inplace, ek);
  EXPECT_EQ(hex(inplace, 16), hex(ten, 16));
  EXPECT_NE(hex(ten, 16), hex(openssl_ecb(std::vector<std::uint8_t>(key, key + 32), block).data(), 16));
}

#if defined(__x86_64__)
CN_AES_TARGET static void hw_forms(const std::uint8_t *key, const std::uint8_t *block, const std::uint8_t *rkey,
                                   std::uint8_t keys_out[160], std::uint8_t one[16], std::uint8_t ten[16])
{
  __m128i k[10];
  crypto::aes_hw::expand_key10(key, k);
  for (int i = 0; i < 10; ++i) _mm_storeu_si128(reinterpret_cast<__m128i *>(keys_out + 16 * i), k[i]);
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(one),
                   _mm_aesenc_si128(b, _mm_loadu_si128(reinterpret_cast<const __m128i *>(rkey))));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(ten), crypto::aes_hw::pseudo_round(b, k));
}

TEST(aes, hardware_and_software_agree)
{
  if (processor_features::lacks(crypto::detail::cn_hardware_aes_available(), {"aes"}))
    GTEST_SKIP() << "no AES instructions";
  rng r(12);
  for (int i = 0; i < 500; ++i) {
    std::uint8_t key[32], block[16], rkey[16], hk[160], h1[16], h10[16], s1[16], s10[16];
    r.fill(key, 32);
    r.fill(block, 16);
    r.fill(rkey, 16);
    hw_forms(key, block, rkey, hk, h1, h10);
    ctx_guard g;
    ASSERT_EQ(oaes_key_import_data(g.ctx, key, 32), oaes_ok);
    const std::uint8_t *ek = key_of(g.ctx)->expanded_keys;
    ASSERT_EQ(hex(hk, 160), hex(ek, 160));
    aesb_single_round(block, s1, rkey);
    aesb_pseudo_round(block, s10, ek);
    ASSERT_EQ(hex(h1, 16), hex(s1, 16));
    ASSERT_EQ(hex(h10, 16), hex(s10, 16));
  }
}
#endif

TEST(aes, library_message_format)
{
  ctx_guard g;
  const auto key = unhex("000102030405060708090a0b0c0d0e0f");
  std::uint8_t prev[32];
  ASSERT_EQ(oaes_key_import_data(g.ctx, key.data(), 16), oaes_ok);
  std::memcpy(prev, key_of(g.ctx)->expanded_keys, 32);
  EXPECT_EQ(oaes_key_import_data(g.ctx, key.data(), 20), oaes_bad_third_argument);
  EXPECT_EQ(hex(key_of(g.ctx)->expanded_keys, 32), hex(prev, 32)); // previous key kept

  for (oaes_mode_bits mode : {oaes_mode_ecb, oaes_mode_cbc}) {
    ASSERT_EQ(oaes_set_option(g.ctx, mode, nullptr), oaes_ok);
    for (std::size_t mlen : {0u, 16u, 17u, 31u}) {
      std::vector<std::uint8_t> m(mlen + 1); // never a null pointer, even when empty
      for (std::size_t i = 0; i < mlen; ++i) m[i] = std::uint8_t(i * 3);
      std::size_t clen = 0;
      ASSERT_EQ(oaes_encrypt(g.ctx, m.data(), mlen, nullptr, &clen), oaes_ok);
      const std::size_t want = 32 + (mlen + 15) / 16 * 16;
      ASSERT_EQ(clen, want);
      std::vector<std::uint8_t> c(clen);
      ASSERT_EQ(oaes_encrypt(g.ctx, m.data(), mlen, c.data(), &clen), oaes_ok);
      EXPECT_EQ(std::string(c.begin(), c.begin() + 4), "OAES");
      EXPECT_EQ(c[6], mode);
      EXPECT_EQ(c[8], mlen % 16 ? 1 : 0);
      std::size_t plen = 0;
      ASSERT_EQ(oaes_decrypt(g.ctx, c.data(), clen, nullptr, &plen), oaes_ok);
      std::vector<std::uint8_t> p(plen + 1);
      ASSERT_EQ(oaes_decrypt(g.ctx, c.data(), clen, p.data(), &plen), oaes_ok);
      ASSERT_EQ(plen, mlen);
      EXPECT_TRUE(std::equal(m.begin(), m.begin() + mlen, p.begin()));
    }
  }
  // The 17-byte message padded with 1..15 (seen after ECB decryption without stripping).
  ASSERT_EQ(oaes_set_option(g.ctx, oaes_mode_ecb, nullptr), oaes_ok);
  std::uint8_t m17[17] = {0}, c[64];
  std::size_t clen = sizeof c;
  ASSERT_EQ(oaes_encrypt(g.ctx, m17, 17, c, &clen), oaes_ok);
  ASSERT_EQ(clen, 64u);
  // A message shorter than its header, or padded without any block, is refused.
  std::size_t plen = 64;
  std::uint8_t p[64];
  EXPECT_EQ(oaes_decrypt(g.ctx, c, 16, p, &plen), oaes_bad_third_argument);
  std::uint8_t hdr_only[32];
  std::memcpy(hdr_only, c, 32);
  hdr_only[8] = 1;
  plen = 64;
  EXPECT_EQ(oaes_decrypt(g.ctx, hdr_only, 32, p, &plen), oaes_bad_header);
  // Corrupted padding.
  c[63] ^= 0x55;
  plen = 64;
  EXPECT_EQ(oaes_decrypt(g.ctx, c, 64, p, &plen), oaes_bad_header);
}

TEST(aes, library_key_blob_and_dump)
{
  ctx_guard g;
  ASSERT_EQ(oaes_key_gen_256(g.ctx), oaes_ok);
  std::size_t len = 0;
  ASSERT_EQ(oaes_key_export(g.ctx, nullptr, &len), oaes_ok);
  ASSERT_EQ(len, 48u);
  std::uint8_t blob[48];
  ASSERT_EQ(oaes_key_export(g.ctx, blob, &len), oaes_ok);
  EXPECT_EQ(blob[5], 1);
  EXPECT_EQ(blob[7], 32);
  ctx_guard h;
  ASSERT_EQ(oaes_key_import(h.ctx, blob, 48), oaes_ok);
  EXPECT_EQ(hex(key_of(h.ctx)->key_bytes, 32), hex(key_of(g.ctx)->key_bytes, 32));
  EXPECT_EQ(oaes_key_import(h.ctx, blob, 40), oaes_bad_third_argument);
  blob[0] = 'X';
  EXPECT_EQ(oaes_key_import(h.ctx, blob, 48), oaes_bad_header);

  std::uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = std::uint8_t(i);
  std::size_t n = 0;
  ASSERT_EQ(oaes_sprintf(nullptr, &n, bytes, 16), oaes_ok);
  ASSERT_EQ(n, 50u);
  std::vector<char> text(n);
  ASSERT_EQ(oaes_sprintf(text.data(), &n, bytes, 16), oaes_ok);
  EXPECT_EQ(std::string(text.data()), "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n");
  EXPECT_EQ(oaes_free(nullptr), oaes_bad_first_argument);
}
