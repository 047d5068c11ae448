// Exchange-file payloads: byte layouts written out by hand below, the version and count
// rules, and that a payload with a byte more or less never reads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "serialization/serialization.h"
#include "wallet/exchange/exchange_records.h"
#include "exchange_samples.h"
#include "../files/wallet_file_samples.h"
#include "zazorededa_basic/tx_extra.h"

namespace
{
using wallet_file_samples::counting;
using namespace exchange_samples;

std::string unhex(const std::string& h)
{
  std::string out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

std::string rep(const char* byte_hex, std::size_t n)
{
  std::string s;
  for (std::size_t i = 0; i < n; ++i)
    s += byte_hex;
  return s;
}

// Hand encoder of the archive's forms, independent of the code under test.
struct bytes_out
{
  std::string s;
  bytes_out& varint(std::uint64_t v)
  {
    while (v >= 0x80)
    {
      s.push_back(static_cast<char>((v & 0x7f) | 0x80));
      v >>= 7;
    }
    s.push_back(static_cast<char>(v));
    return *this;
  }
  bytes_out& le(std::uint64_t v, int n)
  {
    for (int i = 0; i < n; ++i)
      s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    return *this;
  }
  bytes_out& byte(std::uint8_t b) { s.push_back(static_cast<char>(b)); return *this; }
  template <typename T>
  bytes_out& raw(const T& v)
  {
    s.append(reinterpret_cast<const char*>(&v), sizeof(T));
    return *this;
  }
  bytes_out& str(const std::string& t) { varint(t.size()); s += t; return *this; }
  bytes_out& append(const std::string& t) { s += t; return *this; }
};

template <typename T>
T filled(unsigned char b)
{
  T v;
  std::memset(static_cast<void*>(&v), b, sizeof(T));
  return v;
}

// The destination form: text, varint amount, both address keys, two flag bytes.
void put_destination(bytes_out& b, const zazorededa::tx_destination_entry& d)
{
  b.str(d.address_text).varint(d.amount).raw(d.addr.m_spend_public_key).raw(d.addr.m_view_public_key);
  b.byte(d.is_subaddress ? 1 : 0).byte(d.is_integrated ? 1 : 0);
}

template <typename T>
std::string element_bytes(const T& v)
{
  std::string out;
  EXPECT_TRUE(serialization::dump_binary(v, out));
  return out;
}

template <typename T>
std::string payload_bytes(const T& v)
{
  std::string out;
  EXPECT_TRUE(tools::write_exchange_payload(v, out));
  return out;
}

// Appending a byte or cutting at any offset must fail.
template <typename T>
void expect_exact_length(const std::string& bytes)
{
  T ok;
  ASSERT_TRUE(tools::read_exchange_payload(bytes, ok));
  T longer;
  EXPECT_FALSE(tools::read_exchange_payload(bytes + std::string(1, '\0'), longer));
  for (std::size_t n = 0; n < bytes.size(); ++n)
  {
    T cut;
    EXPECT_FALSE(tools::read_exchange_payload(bytes.substr(0, n), cut)) << "cut at " << n << " of " << bytes.size();
  }
}

} // namespace

TEST(exchange_records, exported_record_golden_bytes)
{
  tools::exported_transfer_details e;
  e.m_pubkey = filled<crypto::public_key>(0x11);
  e.m_internal_output_index = 2;
  e.m_global_output_index = 300;
  e.m_tx_pubkey = filled<crypto::public_key>(0x22);
  e.m_flags = 0x0D;
  e.m_amount = 1000000;
  e.m_additional_tx_keys = {filled<crypto::public_key>(0x33)};
  e.m_subaddr_index_major = 1;
  e.m_subaddr_index_minor = 200;
  const std::string golden = unhex("01" + rep("11", 32) + "02" + "ac02" + rep("22", 32) + "0d" + "c0843d" + "01" +
                                   rep("33", 32) + "01" + "c801");
  EXPECT_EQ(element_bytes(e), golden);

  tools::exported_transfer_details back;
  ASSERT_TRUE(serialization::parse_binary(golden, back));
  EXPECT_EQ(back.m_global_output_index, 300u);
  EXPECT_EQ(back.m_amount, 1000000u);
  EXPECT_EQ(back.m_subaddr_index_minor, 200u);
  EXPECT_TRUE(back.spent() && back.rct() && back.key_image_known());
  EXPECT_FALSE(back.frozen() || back.key_image_request() || back.key_image_partial());

  // Nothing extra, subaddress (0, 0): the record ends with three zero bytes.
  e.m_additional_tx_keys.clear();
  e.m_subaddr_index_major = 0;
  e.m_subaddr_index_minor = 0;
  const std::string plain = element_bytes(e);
  EXPECT_EQ(plain.substr(plain.size() - 3), std::string(3, '\0'));

  // The two top bits are neither written nor kept.
  e.m_flags = 0xC1;
  EXPECT_EQ(static_cast<unsigned char>(element_bytes(e)[1 + 32 + 1 + 2 + 32]), 0x01);
  std::string high = plain;
  high[1 + 32 + 1 + 2 + 32] = static_cast<char>(0xFF);
  ASSERT_TRUE(serialization::parse_binary(high, back));
  EXPECT_EQ(back.m_flags, 0x3F);
}

TEST(exchange_records, exported_record_versions)
{
  const std::string bytes = element_bytes(sample_exported(1));
  ASSERT_EQ(bytes[0], '\1');
  struct { std::uint8_t version; bool reads; } cases[] = {{0, false}, {1, true}, {7, true}, {127, true}};
  for (const auto& c : cases)
  {
    std::string b = bytes;
    b[0] = static_cast<char>(c.version);
    tools::exported_transfer_details back;
    EXPECT_EQ(serialization::parse_binary(b, back), c.reads) << int(c.version);
    if (c.reads)
    {
      EXPECT_EQ(element_bytes(back), bytes);
    }
  }
  // A version above 32 bits is refused.
  std::string wide = unhex("8080808010") + bytes.substr(1);
  tools::exported_transfer_details back;
  EXPECT_FALSE(serialization::parse_binary(wide, back));
}

TEST(exchange_records, flag_bits_from_owned_output)
{
  tools::transfer_details td;
  td.m_spent = true;
  td.m_frozen = false;
  td.m_rct = true;
  td.m_key_image_known = true;
  EXPECT_EQ(tools::exported_flag_bits(td), 0x0D);
  td.m_frozen = td.m_key_image_request = td.m_key_image_partial = true;
  EXPECT_EQ(tools::exported_flag_bits(td), 0x3F);

  tools::transfer_details owned = wallet_file_samples::sample_transfer(1);
  owned.m_tx.edit([&](zazorededa::transaction_prefix& p) {
    p.extra.clear();
    zazorededa::add_tx_pub_key_to_extra(p.extra, counting<crypto::public_key>(80));
    zazorededa::add_tx_pub_key_to_extra(p.extra, counting<crypto::public_key>(81));
  });
  owned.m_pk_index = 1;
  const tools::exported_transfer_details e = tools::export_transfer(owned);
  EXPECT_EQ(e.m_pubkey, owned.get_public_key());
  EXPECT_EQ(e.m_tx_pubkey, counting<crypto::public_key>(81));
  EXPECT_EQ(e.m_internal_output_index, owned.m_internal_output_index);
  EXPECT_EQ(e.m_global_output_index, owned.m_global_output_index);
  EXPECT_EQ(e.m_amount, owned.m_amount);
  EXPECT_EQ(e.m_subaddr_index_major, 3u);
  EXPECT_EQ(e.m_subaddr_index_minor, 7u);
  EXPECT_EQ(e.m_flags, 0x3F);
}

TEST(exchange_records, exported_outputs_tuple)
{
  const tools::exported_outputs_t v = sample_outputs();
  bytes_out b;
  b.varint(3).varint(4).varint(9).varint(2).append(element_bytes(std::get<2>(v)[0]))
    .append(element_bytes(std::get<2>(v)[1]));
  EXPECT_EQ(payload_bytes(v), b.s);

  tools::exported_outputs_t back;
  ASSERT_TRUE(tools::read_exchange_payload(b.s, back));
  EXPECT_EQ(std::get<0>(back), 4u);
  EXPECT_EQ(std::get<1>(back), 9u);
  ASSERT_EQ(std::get<2>(back).size(), 2u);
  EXPECT_EQ(std::get<2>(back)[1].m_subaddr_index_minor, 300u);

  for (char count : {'\0', '\2', '\4'})
  {
    std::string bad = b.s;
    bad[0] = count;
    EXPECT_FALSE(tools::read_exchange_payload(bad, back)) << int(count);
  }
  expect_exact_length<tools::exported_outputs_t>(b.s);
}

TEST(exchange_records, reserve_proof_golden_bytes)
{
  const tools::reserve_proof_payload r = sample_reserve();
  bytes_out b;
  b.varint(2);
  for (const auto& e : r.proofs)
    b.varint(0).raw(e.txid).varint(e.index_in_tx).raw(e.shared_secret).raw(e.key_image)
      .raw(e.shared_secret_signature).raw(e.key_image_signature);
  b.varint(1).varint(2).raw(counting<crypto::public_key>(6)).raw(counting<crypto::signature>(7));
  const std::string bytes = payload_bytes(r);
  ASSERT_EQ(bytes, b.s);
  EXPECT_EQ(bytes.size(), 1u + 2 * (1 + 32 + 2 + 32 + 32 + 64 + 64) - 1 + 1 + 1 + 32 + 64);

  // Whatever version an entry carries, it reads the same.
  std::string five = bytes;
  five[1] = '\5';
  tools::reserve_proof_payload back;
  ASSERT_TRUE(tools::read_exchange_payload(five, back));
  EXPECT_EQ(payload_bytes(back), bytes);
  ASSERT_EQ(back.proofs.size(), 2u);
  EXPECT_EQ(back.proofs[0].index_in_tx, 300u);
  EXPECT_EQ(back.subaddr_spendkeys.at(counting<crypto::public_key>(6)), counting<crypto::signature>(7));

  expect_exact_length<tools::reserve_proof_payload>(bytes);
}

TEST(exchange_records, construction_data_layout)
{
  tools::tx_construction_data c;
  c.change_dts = wallet_file_samples::sample_destination(1);
  c.unlock_time = 0;
  c.use_rct = true;
  c.rct_config = {2, 1};
  c.subaddr_account = 0;
  bytes_out b;
  b.varint(0);
  put_destination(b, c.change_dts);
  b.varint(0).varint(0).varint(0).le(0, 8).byte(0x01).varint(0).varint(2).varint(1).varint(0).le(0, 4).varint(0);
  EXPECT_EQ(element_bytes(c), b.s);
  EXPECT_EQ(c.build_flags, 0x01);  // the writer keeps the byte it wrote
  // The fixed-width fields keep their width for large values too.
  c.unlock_time = 0x0102030405060708ull;
  c.subaddr_account = 0x0A0B0C0D;
  const std::string wide = element_bytes(c);
  EXPECT_EQ(wide.size(), b.s.size());
  EXPECT_NE(wide.find(unhex("0807060504030201")), std::string::npos);
  EXPECT_NE(wide.find(unhex("0d0c0b0a")), std::string::npos);

  tools::tx_construction_data full = sample_construction(1);
  const std::string bytes = element_bytes(full);
  tools::tx_construction_data back;
  ASSERT_TRUE(serialization::parse_binary(bytes, back));
  EXPECT_EQ(element_bytes(back), bytes);
  EXPECT_EQ(back.subaddr_indices, (std::set<std::uint32_t>{0, 5, 200}));
  EXPECT_EQ(back.rct_config.range_proof_kind, 3);
  EXPECT_EQ(back.rct_config.bulletproof_version, 4);
  EXPECT_EQ(back.build_flags, 0x03);
}

TEST(exchange_records, construction_flags_byte)
{
  tools::tx_construction_data base;
  const std::size_t flag_at = element_bytes(base).size() - 1 - 4 - 1 - 3 - 1;
  struct { bool rct, tagged; std::uint8_t byte; } writes[] = {
    {false, false, 0x00}, {true, false, 0x01}, {false, true, 0x02}, {true, true, 0x03}};
  for (const auto& w : writes)
  {
    tools::tx_construction_data c;
    c.use_rct = w.rct;
    c.tagged_outputs = w.tagged;
    std::string out;
    ASSERT_TRUE(serialization::dump_binary(c, out));
    EXPECT_EQ(static_cast<unsigned char>(out[flag_at]), w.byte);
  }
  struct { std::uint8_t byte; bool rct, tagged; } reads[] = {
    {0x00, false, false}, {0x01, true, false}, {0x02, false, true}, {0x03, true, true}, {0xFF, true, true},
    {0xFC, false, false}};
  for (const auto& r : reads)
  {
    std::string bytes = element_bytes(base);
    bytes[flag_at] = static_cast<char>(r.byte);
    tools::tx_construction_data c;
    ASSERT_TRUE(serialization::parse_binary(bytes, c));
    EXPECT_EQ(c.use_rct, r.rct) << int(r.byte);
    EXPECT_EQ(c.tagged_outputs, r.tagged) << int(r.byte);
    EXPECT_EQ(c.build_flags, r.byte);
  }
  // The configuration's version is written as 0 and not looked at on reading.
  std::string seven = element_bytes(base);
  ASSERT_EQ(seven[flag_at + 1], '\0');
  seven[flag_at + 1] = '\7';
  tools::tx_construction_data c;
  ASSERT_TRUE(serialization::parse_binary(seven, c));
  EXPECT_EQ(element_bytes(c), element_bytes(base));
}

TEST(exchange_records, construction_source_outside_ring)
{
  tools::tx_construction_data c = sample_construction(1);
  c.sources[0].real_output = 2;
  std::string out;
  EXPECT_FALSE(serialization::dump_binary(c, out));

  // The same record with the index patched in on the wire is refused too.
  tools::tx_construction_data good = sample_construction(1);
  std::string bytes = element_bytes(good);
  // sources count, ring count, two pairs (count 2, varint index, 64-byte key pair), then
  // real_output as 8 bytes.
  const std::size_t at = 1 + 1 + 2 * (1 + 1 + 64);
  ASSERT_EQ(bytes.substr(at, 8), unhex("0100000000000000"));
  bytes[at] = '\2';
  EXPECT_FALSE(serialization::parse_binary(bytes, c));
}

TEST(exchange_records, pending_tx_layout_and_versions)
{
  const tools::pending_tx p = sample_pending(1);
  bytes_out b;
  b.varint(1).append(element_bytes(p.tx)).le(7, 8).le(30000, 8).byte(1);
  put_destination(b, p.change_dts);
  b.varint(2).varint(1).varint(2).str("ki list").raw(p.tx_key).varint(1).raw(p.additional_tx_keys[0]).varint(1);
  put_destination(b, p.user_dests[0]);
  b.append(element_bytes(p.construction_data)).append(element_bytes(p.multisig_sigs)).raw(p.multisig_tx_key_entropy);
  const std::string bytes = element_bytes(p);
  ASSERT_EQ(bytes, b.s);

  tools::pending_tx back;
  ASSERT_TRUE(serialization::parse_binary(bytes, back));
  EXPECT_EQ(element_bytes(back), bytes);
  EXPECT_EQ(back.multisig_tx_key_entropy, p.multisig_tx_key_entropy);

  std::string five = bytes;
  five[0] = '\5';
  ASSERT_TRUE(serialization::parse_binary(five, back));
  EXPECT_EQ(element_bytes(back), bytes);

  // Version 0 ends after the signing records and has no entropy.
  std::string zero = bytes.substr(0, bytes.size() - 32);
  zero[0] = '\0';
  back.multisig_tx_key_entropy = counting<crypto::secret_key>(99);
  ASSERT_TRUE(serialization::parse_binary(zero, back));
  EXPECT_EQ(back.multisig_tx_key_entropy, crypto::secret_key{});
  EXPECT_EQ(back.fee, 30000u);
  std::string zero_long = bytes;
  zero_long[0] = '\0';
  EXPECT_FALSE(serialization::parse_binary(zero_long, back));
}

TEST(exchange_records, unsigned_set_versions)
{
  const tools::unsigned_tx_set u = sample_unsigned();
  const std::string list = element_bytes(u.construction_list);
  const auto& records = std::get<2>(u.exported_outputs);
  std::string record_bytes = element_bytes(records);  // count and records

  bytes_out v2;
  v2.varint(2).append(list).varint(3).varint(4).varint(9).append(record_bytes);
  ASSERT_EQ(payload_bytes(u), v2.s);

  // Version 1: a pair of offset and records; the total is offset plus their number.
  tools::exported_outputs_t four{0, 0, {sample_exported(1), sample_exported(2), sample_exported(3), sample_exported(4)}};
  bytes_out v1;
  v1.varint(1).append(list).varint(2).varint(10).append(element_bytes(std::get<2>(four)));
  tools::unsigned_tx_set back;
  ASSERT_TRUE(tools::read_exchange_payload(v1.s, back));
  EXPECT_EQ(std::get<0>(back.exported_outputs), 10u);
  EXPECT_EQ(std::get<1>(back.exported_outputs), 14u);
  EXPECT_EQ(std::get<2>(back.exported_outputs).size(), 4u);
  EXPECT_TRUE(std::get<2>(back.legacy_outputs).empty());
  expect_exact_length<tools::unsigned_tx_set>(v1.s);

  // Version 0: full owned-output records, into the legacy member only.
  std::vector<tools::transfer_details> owned = {wallet_file_samples::sample_transfer(1),
                                                wallet_file_samples::sample_transfer(2)};
  bytes_out v0;
  v0.varint(0).append(list).varint(2).varint(5).append(element_bytes(owned));
  ASSERT_TRUE(tools::read_exchange_payload(v0.s, back));
  EXPECT_EQ(std::get<0>(back.legacy_outputs), 5u);
  EXPECT_EQ(std::get<1>(back.legacy_outputs), 7u);
  EXPECT_EQ(element_bytes(std::get<2>(back.legacy_outputs)), element_bytes(owned));
  EXPECT_TRUE(std::get<2>(back.exported_outputs).empty());
  EXPECT_EQ(std::get<1>(back.exported_outputs), 0u);
  expect_exact_length<tools::unsigned_tx_set>(v0.s);

  // Version 3 and above read like 2.
  std::string v3 = v2.s;
  v3[0] = '\3';
  ASSERT_TRUE(tools::read_exchange_payload(v3, back));
  EXPECT_EQ(payload_bytes(back), v2.s);

  // Wrong member counts.
  bytes_out v2_pair;
  v2_pair.varint(2).append(list).varint(2).varint(4).append(record_bytes);
  EXPECT_FALSE(tools::read_exchange_payload(v2_pair.s, back));
  bytes_out v1_triple;
  v1_triple.varint(1).append(list).varint(3).varint(10).varint(14).append(record_bytes);
  EXPECT_FALSE(tools::read_exchange_payload(v1_triple.s, back));

  expect_exact_length<tools::unsigned_tx_set>(v2.s);
}

TEST(exchange_records, unsigned_set_offset_overflow_refused)
{
  bytes_out v1;
  v1.varint(1).varint(0).varint(2).varint(UINT64_MAX).varint(1).append(element_bytes(sample_exported(1)));
  tools::unsigned_tx_set back;
  EXPECT_FALSE(tools::read_exchange_payload(v1.s, back));
  bytes_out v1_fits;
  v1_fits.varint(1).varint(0).varint(2).varint(UINT64_MAX - 1).varint(1).append(element_bytes(sample_exported(1)));
  ASSERT_TRUE(tools::read_exchange_payload(v1_fits.s, back));
  EXPECT_EQ(std::get<1>(back.exported_outputs), UINT64_MAX);

  bytes_out v0;
  v0.varint(0).varint(0).varint(2).varint(UINT64_MAX).append(element_bytes(std::vector<tools::transfer_details>{
    wallet_file_samples::sample_transfer(1)}));
  EXPECT_FALSE(tools::read_exchange_payload(v0.s, back));
}

TEST(exchange_records, payload_cut_inside_last_varint)
{
  // The last record's minor index takes two bytes; dropping the last leaves 0xAC at
  // the end, which a lenient varint reader would take as the complete value 44.
  tools::unsigned_tx_set u;
  std::get<2>(u.exported_outputs) = {sample_exported(1, 300)};
  const std::string bytes = payload_bytes(u);
  ASSERT_EQ(bytes.substr(bytes.size() - 2), unhex("ac02"));
  tools::unsigned_tx_set back;
  EXPECT_FALSE(tools::read_exchange_payload(bytes.substr(0, bytes.size() - 1), back));
  // An empty list whose count is cut: 0x80 alone.
  tools::exported_outputs_t out;
  EXPECT_FALSE(tools::read_exchange_payload(unhex("03000080"), out));
  ASSERT_TRUE(tools::read_exchange_payload(unhex("03000000"), out));
}

TEST(exchange_records, signed_set_layout)
{
  const tools::signed_tx_set s = sample_signed();
  bytes_out b;
  b.varint(0).append(element_bytes(s.pending_txs)).varint(2).raw(s.all_key_images[0]).raw(s.all_key_images[1]);
  b.varint(1).varint(2).raw(counting<crypto::public_key>(42)).raw(counting<crypto::key_image>(43));
  const std::string bytes = payload_bytes(s);
  ASSERT_EQ(bytes, b.s);

  for (const std::string& version : {unhex("00"), unhex("09"), unhex("ffffffff0f")})
  {
    tools::signed_tx_set back;
    ASSERT_TRUE(tools::read_exchange_payload(version + bytes.substr(1), back));
    EXPECT_EQ(payload_bytes(back), bytes);
  }
  tools::signed_tx_set back;
  EXPECT_FALSE(tools::read_exchange_payload(unhex("8080808010") + bytes.substr(1), back));
  expect_exact_length<tools::signed_tx_set>(bytes);
}

TEST(exchange_records, multisig_set_layout)
{
  const tools::multisig_tx_set m = sample_multisig_set();
  const std::string bytes = payload_bytes(m);
  // No version: the first byte is the count of transactions.
  ASSERT_EQ(bytes[0], '\2');
  bytes_out b;
  b.append(element_bytes(m.m_ptx)).varint(1).raw(counting<crypto::public_key>(50));
  EXPECT_EQ(bytes, b.s);

  // A signer listed twice is one signer.
  bytes_out twice;
  twice.append(element_bytes(m.m_ptx)).varint(2).raw(counting<crypto::public_key>(50)).raw(counting<crypto::public_key>(50));
  tools::multisig_tx_set back;
  ASSERT_TRUE(tools::read_exchange_payload(twice.s, back));
  EXPECT_EQ(back.m_signers.size(), 1u);
  EXPECT_EQ(payload_bytes(back), bytes);
  expect_exact_length<tools::multisig_tx_set>(bytes);
}

TEST(exchange_records, counts_beyond_input_fail_at_once)
{
  // 2^40 entries claimed in a handful of bytes.
  const std::string huge = unhex("8080808080208000");
  tools::multisig_tx_set m;
  EXPECT_FALSE(tools::read_exchange_payload(huge, m));
  tools::signed_tx_set s;
  EXPECT_FALSE(tools::read_exchange_payload(unhex("00") + huge, s));
  tools::unsigned_tx_set u;
  EXPECT_FALSE(tools::read_exchange_payload(unhex("02") + huge, u));
  tools::reserve_proof_payload r;
  EXPECT_FALSE(tools::read_exchange_payload(huge, r));
  tools::exported_outputs_t e;
  EXPECT_FALSE(tools::read_exchange_payload(unhex("030000") + huge, e));
}

TEST(exchange_records, failed_writer_leaves_nothing)
{
  tools::multisig_tx_set m = sample_multisig_set();
  m.m_ptx[1].construction_data.sources[0].real_output = 5;
  std::string out = "old";
  EXPECT_FALSE(tools::write_exchange_payload(m, out));
  EXPECT_TRUE(out.empty());
}
