#include <gtest/gtest.h>

#include <cstring>

#include "orvik/hex.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

using namespace zazorededa;
using bytes_t = std::vector<std::uint8_t>;

bytes_t h(const std::string& hex)
{
  return orvik::from_hex_locale::to_vector(hex);
}

crypto::public_key key_of_tx_extra(std::uint8_t fill)
{
  crypto::public_key k;
  std::memset(k.data, fill, 32);
  return k;
}

bytes_t pub_field(std::uint8_t fill)
{
  bytes_t b{0x01};
  b.insert(b.end(), 32, fill);
  return b;
}

bytes_t cat(std::initializer_list<bytes_t> parts)
{
  bytes_t out;
  for (const auto& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(tx_extra, public_keys_and_partial_parses)
{
  EXPECT_EQ(get_tx_pub_key_from_extra(pub_field(0xaa)), key_of_tx_extra(0xaa));
  EXPECT_EQ(get_tx_pub_key_from_extra(pub_field(0xaa), 1), crypto::null_pkey);
  EXPECT_EQ(get_tx_pub_key_from_extra(cat({pub_field(0xaa), pub_field(0xbb)}), 1), key_of_tx_extra(0xbb));

  const bytes_t truncated = cat({pub_field(0xaa), h("020501 02")});
  std::vector<tx_extra_field_variant> fields;
  EXPECT_FALSE(parse_tx_extra(truncated, fields));
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(get_tx_pub_key_from_extra(truncated), key_of_tx_extra(0xaa));
  EXPECT_FALSE(parse_tx_extra(cat({pub_field(0xaa), h("0500")}), fields));
  EXPECT_TRUE(parse_tx_extra({}, fields));
  EXPECT_TRUE(fields.empty());
}

TEST(tx_extra, genesis_transaction_key)
{
  std::string blob;
  ASSERT_TRUE(orvik::from_hex::to_string(blob, config::GENESIS_TX));
  transaction tx;
  ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, tx));
  std::vector<tx_extra_field_variant> fields;
  ASSERT_TRUE(parse_tx_extra(tx.extra, fields));
  ASSERT_EQ(fields.size(), 1u);
  const crypto::public_key k = get_tx_pub_key_from_extra(tx);
  EXPECT_EQ(orvik::to_hex::string(orvik::as_byte_span(k)),
            "60be0acb209537a1223b9af7c38446e7769411ac1c4f19c42131e1c56ce5f379");
}

TEST(tx_extra, padding)
{
  std::vector<tx_extra_field_variant> fields;
  ASSERT_TRUE(parse_tx_extra(h("00"), fields));
  EXPECT_EQ(std::get<tx_extra_padding>(fields[0]).size, 1u);
  bytes_t pad(255, 0);
  ASSERT_TRUE(parse_tx_extra(pad, fields));
  EXPECT_EQ(std::get<tx_extra_padding>(fields[0]).size, 255u);
  pad.push_back(0);
  EXPECT_FALSE(parse_tx_extra(pad, fields));
  EXPECT_FALSE(parse_tx_extra(h("000001"), fields));
  EXPECT_FALSE(parse_tx_extra(cat({h("00"), pub_field(1)}), fields));
}

TEST(tx_extra, nonces_and_merge_mining)
{
  bytes_t extra;
  const std::string n255(255, 'n');
  ASSERT_TRUE(add_extra_nonce_to_tx_extra(extra, n255));
  EXPECT_EQ(bytes_t(extra.begin(), extra.begin() + 3), h("02ff01"));
  std::vector<tx_extra_field_variant> fields;
  ASSERT_TRUE(parse_tx_extra(extra, fields));
  EXPECT_EQ(std::get<tx_extra_nonce>(fields[0]).nonce, n255);
  bytes_t before = extra;
  EXPECT_FALSE(add_extra_nonce_to_tx_extra(extra, std::string(256, 'n')));
  EXPECT_EQ(extra, before);
  bytes_t forged = h("028002");
  forged.insert(forged.end(), 256, 'n');
  EXPECT_FALSE(parse_tx_extra(forged, fields));

  crypto::hash root;
  std::memset(root.data, 0x3c, 32);
  bytes_t mm;
  ASSERT_TRUE(add_mm_merkle_root_to_tx_extra(mm, root, 31));
  EXPECT_EQ(mm.size(), 35u);
  EXPECT_EQ(bytes_t(mm.begin(), mm.begin() + 3), h("03211f"));
  ASSERT_TRUE(parse_tx_extra(mm, fields));
  EXPECT_EQ(std::get<tx_extra_merge_mining_tag>(fields[0]).depth, 31u);
  bytes_t deep;
  EXPECT_FALSE(add_mm_merkle_root_to_tx_extra(deep, root, 32));
  EXPECT_TRUE(deep.empty());
  bytes_t long_body = mm;
  long_body[1] = 0x22;
  long_body.push_back(0);
  EXPECT_FALSE(parse_tx_extra(long_body, fields));
}

TEST(tx_extra, sorting)
{
  const bytes_t nonce = h("020100");
  bytes_t sorted;
  ASSERT_TRUE(sort_tx_extra(cat({nonce, pub_field(1), h("00")}), sorted));
  EXPECT_EQ(sorted, cat({pub_field(1), nonce, h("00")}));
  ASSERT_TRUE(sort_tx_extra(cat({pub_field(0xa), nonce, pub_field(0xb)}), sorted));
  EXPECT_EQ(sorted, cat({pub_field(0xa), pub_field(0xb), nonce}));

  bytes_t keep = h("ff");
  EXPECT_FALSE(sort_tx_extra(cat({pub_field(1), h("0500")}), keep));
  EXPECT_EQ(keep, h("ff"));
  ASSERT_TRUE(sort_tx_extra(cat({pub_field(1), h("0500")}), keep, true));
  EXPECT_EQ(keep, cat({pub_field(1), h("0500")}));
}

TEST(tx_extra, removing_and_additional_keys)
{
  bytes_t add;
  ASSERT_TRUE(add_additional_tx_pub_keys_to_extra(add, {key_of_tx_extra(7), key_of_tx_extra(8)}));
  EXPECT_EQ(add.size(), 2u + 64);
  EXPECT_EQ(add[0], 0x04);
  EXPECT_EQ(add[1], 0x02);
  bytes_t empty_list;
  ASSERT_TRUE(add_additional_tx_pub_keys_to_extra(empty_list, {}));
  EXPECT_EQ(empty_list, h("0400"));

  bytes_t extra = cat({pub_field(1), h("020100"), add});
  ASSERT_TRUE(remove_field_from_tx_extra<tx_extra_nonce>(extra));
  EXPECT_EQ(extra, cat({pub_field(1), add}));
  bytes_t bad = cat({pub_field(1), h("0500")});
  const bytes_t bad_copy = bad;
  EXPECT_FALSE(remove_field_from_tx_extra<tx_extra_nonce>(bad));
  EXPECT_EQ(bad, bad_copy);

  bytes_t second;
  add_additional_tx_pub_keys_to_extra(second, {key_of_tx_extra(9)});
  const auto keys = get_additional_tx_pub_keys_from_extra(cat({add, second}));
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1], key_of_tx_extra(8));
}

TEST(tx_extra, payment_ids)
{
  crypto::hash id;
  std::memset(id.data, 0x5e, 32);
  blobdata nonce;
  set_payment_id_to_tx_extra_nonce(nonce, id);
  EXPECT_EQ(nonce.size(), 33u);
  crypto::hash back{};
  EXPECT_TRUE(get_payment_id_from_tx_extra_nonce(nonce, back));
  EXPECT_EQ(back, id);
  crypto::hash8 short_id{};
  EXPECT_FALSE(get_encrypted_payment_id_from_tx_extra_nonce(nonce, short_id));
  nonce[0] = 0x01;
  EXPECT_FALSE(get_payment_id_from_tx_extra_nonce(nonce, back));

  crypto::hash8 eid;
  std::memset(eid.data, 0x11, 8);
  set_encrypted_payment_id_to_tx_extra_nonce(nonce, eid);
  EXPECT_EQ(nonce.size(), 9u);
  EXPECT_TRUE(get_encrypted_payment_id_from_tx_extra_nonce(nonce, short_id));
  EXPECT_EQ(short_id, eid);
  nonce[0] = 0x00;
  EXPECT_FALSE(get_encrypted_payment_id_from_tx_extra_nonce(nonce, short_id));
  EXPECT_FALSE(get_payment_id_from_tx_extra_nonce(nonce, back));

  bytes_t extra;
  add_extra_nonce_to_tx_extra(extra, blobdata(1, '\0') + std::string(id.data, 32));
  std::vector<tx_extra_field_variant> fields;
  ASSERT_TRUE(parse_tx_extra(extra, fields));
  tx_extra_nonce n;
  ASSERT_TRUE(find_tx_extra_field_by_type(fields, n));
  EXPECT_TRUE(get_payment_id_from_tx_extra_nonce(n.nonce, back));
}

} // namespace
