#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "log_capture.h"
#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

using namespace zazorededa;

std::string unhex(const std::string& h)
{
  std::string out;
  EXPECT_TRUE(orvik::from_hex::to_string(out, h));
  return out;
}

std::string hex(const std::string& b)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(b.data()), b.size()));
}

std::string hex(const crypto::hash& h) { return hex(std::string(h.data, 32)); }

// Keccak-256 from pycryptodome, outside our own code.
std::string oracle_keccak(const std::string& bytes)
{
  const std::string cmd = std::string(TAVREL_PYTHON) +
                          " -c \"import sys; from Cryptodome.Hash import keccak; "
                          "print(keccak.new(digest_bits=256, data=bytes.fromhex(sys.argv[1])).hexdigest())\" " +
                          (bytes.empty() ? std::string("''") : hex(bytes));
  FILE* p = popen(cmd.c_str(), "r");
  if (!p)
    return {};
  char buf[128] = {};
  const std::size_t n = std::fread(buf, 1, sizeof(buf) - 1, p);
  pclose(p);
  std::string out(buf, n);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

crypto::public_key key_of(char fill)
{
  crypto::public_key k;
  std::memset(k.data, fill, sizeof(k.data));
  return k;
}

template <typename T>
std::string dump(const T& v)
{
  std::string out;
  EXPECT_TRUE(serialization::dump_binary(v, out));
  return out;
}

TEST(transaction, genesis_round_trips_byte_for_byte)
{
  for (const std::string* text : {&config::GENESIS_TX, &config::testnet::GENESIS_TX, &config::stagenet::GENESIS_TX})
  {
    const std::string blob = unhex(*text);
    ASSERT_EQ(blob.size(), 81u);
    transaction tx;
    ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, tx));
    EXPECT_EQ(tx.version, 1u);
    EXPECT_EQ(tx.unlock_time, 60u);
    ASSERT_EQ(tx.vin.size(), 1u);
    EXPECT_EQ(std::get<txin_gen>(tx.vin[0]).height, 0u);
    ASSERT_EQ(tx.vout.size(), 1u);
    EXPECT_EQ(tx.vout[0].amount, 1500000000000000ull);
    EXPECT_EQ(hex(std::string(std::get<txout_to_key>(tx.vout[0].target).key.data, 32)),
              "4eb467fd997cbbcb1f7dbfcff1f12bbefe04d1f701740cb2d787ad0a9d9c3758");
    EXPECT_EQ(tx.extra.size(), 33u);
    EXPECT_TRUE(is_coinbase(tx));
    EXPECT_EQ(tx_to_blob(tx), blob);
    EXPECT_EQ(get_transaction_blob_size(tx), 81u);
    // A version-1 id is the hash of the whole blob.
    EXPECT_EQ(hex(get_transaction_hash(tx)), oracle_keccak(blob));
    EXPECT_FALSE(parse_and_validate_tx_from_blob(blob + '\0', tx));
    transaction_prefix prefix;
    EXPECT_TRUE(parse_and_validate_tx_prefix_from_blob(blob + '\0', prefix));
  }
}

TEST(transaction, input_and_output_bytes)
{
  txin_to_key in;
  in.amount = 0;
  in.key_offsets = {1000, 5};
  std::memset(in.k_image.data, 0x33, 32);
  txin_v v = in;
  EXPECT_EQ(dump(v), unhex("020002e80705") + std::string(32, '\x33'));

  tx_out out;
  out.target = txout_to_tagged_key{key_of(0x44), crypto::view_tag{'\x7a'}};
  const std::string tagged = dump(out);
  EXPECT_EQ(tagged.size(), 35u);
  EXPECT_EQ(tagged.substr(0, 2), unhex("0003"));
  EXPECT_EQ(tagged.back(), '\x7a');

  txout_to_stake stake{key_of(0x55), crypto::view_tag{'\x01'}, 300, 65535};
  tx_out so{7, stake};
  const std::string staked = dump(so);
  EXPECT_EQ(staked, unhex("0704") + std::string(32, '\x55') + unhex("01ac02ffff03"));
  tx_out back;
  ASSERT_TRUE(serialization::parse_binary(staked, back));
  EXPECT_EQ(std::get<txout_to_stake>(back.target).term_days, 65535);
  std::string too_long = staked;
  too_long.back() = '\x04';
  EXPECT_FALSE(serialization::parse_binary(too_long, back));

  txin_from_stake claim;
  std::memset(&claim.authorization, 0x66, 64);
  claim.output_index = 2;
  const std::string claimed = dump(txin_v(claim));
  EXPECT_EQ(claimed.size(), 1u + 32 + 1 + 64);
  EXPECT_EQ(claimed[0], '\x03');
}

// One input written alone by the variant visitor is byte for byte its element of the list,
// and the list reader gives the same input back.
TEST(transaction, one_input_alone_is_its_list_element)
{
  txin_to_key in;
  in.key_offsets = {1000, 5};
  std::memset(in.k_image.data, 0x33, 32);
  txin_gen gen;
  gen.height = 77;
  std::vector<txin_v> list{txin_v(gen), txin_v(in)};

  std::string alone;
  {
    binary_archive<true> ar(alone);
    txin_v one = in;
    ASSERT_TRUE(std::visit(serialization::variant_write_visitor<true>{ar}, one));
  }
  EXPECT_EQ(alone, unhex("020002e80705") + std::string(32, '\x33'));
  std::string whole;
  {
    binary_archive<true> ar(whole);
    ASSERT_TRUE(serialization::do_serialize_container(ar, list));
  }
  EXPECT_EQ(whole.substr(whole.size() - alone.size()), alone);

  binary_archive<false> r(alone);
  txin_v back;
  ASSERT_TRUE(serialization::variant_reader(r, back));
  EXPECT_EQ(std::get<txin_to_key>(back).key_offsets, in.key_offsets);
  EXPECT_EQ(r.bytes_left(), 0u);
}

// The reader's reservation for the input and output lists: min(n, max(4, 4 * floor(r / E)))
// elements for a declared count n, r unread bytes and E the size of one element in memory.
TEST(transaction, list_reservation_follows_the_input_left)
{
  struct row { std::uint64_t count, left; };
  const row rows[] = {{0, 0}, {3, 0}, {1000, 0}, {1000, sizeof(txin_v) - 1}, {1000, 5 * sizeof(txin_v) + 3},
                      {7, 100 * sizeof(txin_v)}, {1ull << 40, 64 * sizeof(tx_out)}};
  auto expected = [](std::uint64_t n, std::uint64_t r, std::uint64_t e) {
    return std::min<std::uint64_t>(n, std::max<std::uint64_t>(4, 4 * (r / e)));
  };
  for (const row& c : rows)
  {
    std::vector<txin_v> ins;
    serialization::detail::do_reserve(ins, c.count, c.left);
    EXPECT_EQ(ins.capacity(), expected(c.count, c.left, sizeof(txin_v))) << c.count << " " << c.left;
    std::vector<tx_out> outs;
    serialization::detail::do_reserve(outs, c.count, c.left);
    EXPECT_EQ(outs.capacity(), expected(c.count, c.left, sizeof(tx_out))) << c.count << " " << c.left;
  }
}

// The blob writer keeps what was written when the writer refuses: a version 0 prefix stops
// after its version varint.
TEST(transaction, blob_writer_keeps_the_bytes_of_a_refused_write)
{
  transaction tx;
  tx.version = 0;
  blobdata blob = "stale";
  EXPECT_FALSE(t_serializable_object_to_blob(tx, blob));
  EXPECT_EQ(blob, unhex("00"));
  EXPECT_EQ(t_serializable_object_to_blob(tx), unhex("00"));
  tx.version = 1;
  ASSERT_TRUE(t_serializable_object_to_blob(tx, blob));
  EXPECT_EQ(blob, tx_to_blob(tx));
}

TEST(transaction, unknown_tags_refuse_the_lists)
{
  std::vector<txin_v> vin;
  for (int tag = 0x04; tag <= 0xfe; ++tag)
    EXPECT_FALSE(serialization::parse_binary(std::string{'\x01', static_cast<char>(tag), '\x00'}, vin)) << tag;
  std::vector<tx_out> vout;
  for (int tag = 0x05; tag <= 0xff; ++tag)
    EXPECT_FALSE(serialization::parse_binary(std::string{'\x01', '\x00', static_cast<char>(tag)}, vout)) << tag;
  EXPECT_TRUE(serialization::parse_binary(unhex("01ff05"), vin));
  EXPECT_FALSE(serialization::parse_binary(unhex("02ff05"), vin));
  EXPECT_FALSE(serialization::parse_binary(unhex("01ff"), vin));
}

transaction ring_tx(std::uint64_t version)
{
  transaction tx;
  tx.version = version;
  tx.unlock_time = 5;
  tx.staking_fee = 9;
  txin_to_key in;
  in.key_offsets = {3, 4};
  std::memset(in.k_image.data, 0x21, 32);
  tx.vin.push_back(in);
  tx.vout.push_back(tx_out{0, txout_to_tagged_key{key_of(0x42), crypto::view_tag{'\x10'}}});
  tx.extra = {0x01, 0x02};
  return tx;
}

TEST(transaction, versions_outside_one_to_three_are_refused)
{
  for (std::uint64_t v : {0u, 4u})
  {
    transaction tx = ring_tx(v);
    blobdata blob;
    EXPECT_FALSE(tx_to_blob(tx, blob));
    crypto::hash h;
    EXPECT_FALSE(get_transaction_prefix_hash(tx, h));
    EXPECT_FALSE(calculate_transaction_hash(tx, h, nullptr));
    transaction back;
    EXPECT_FALSE(parse_and_validate_tx_from_blob(std::string(1, static_cast<char>(v)) + unhex("00000000"), back));
  }
}

TEST(transaction, version_three_carries_the_staking_fee)
{
  transaction_prefix p = ring_tx(3);
  const std::string v3 = dump(p);
  EXPECT_EQ(v3.substr(0, 3), unhex("030509"));
  p.version = 2;
  const std::string v2 = dump(p);
  EXPECT_EQ(v2.substr(0, 3), unhex("020501"));
  transaction_prefix back;
  back.staking_fee = 77;
  ASSERT_TRUE(serialization::parse_binary(v2, back));
  EXPECT_EQ(back.staking_fee, 0u);
}

TEST(transaction, version_one_signatures)
{
  transaction tx = ring_tx(1);
  blobdata blob;
  EXPECT_FALSE(tx_to_blob(tx, blob));  // the ring needs two signatures
  // The id of a transaction that cannot be written is refused, not hashed.
  crypto::hash id;
  EXPECT_FALSE(calculate_transaction_hash(tx, id, nullptr));

  tx.signatures.resize(1);
  tx.signatures[0].resize(2);
  std::memset(tx.signatures[0].data(), 0x77, 128);
  ASSERT_TRUE(tx_to_blob(tx, blob));
  EXPECT_EQ(blob.size(), tx.prefix_size + 128u);
  EXPECT_EQ(tx.unprunable_size, tx.prefix_size);
  transaction back;
  ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, back));
  EXPECT_EQ(back.signatures, tx.signatures);
  EXPECT_EQ(hex(get_transaction_hash(back)), oracle_keccak(blob));
  EXPECT_EQ(hex(get_transaction_prefix_hash(back)), oracle_keccak(blob.substr(0, back.prefix_size)));
  EXPECT_FALSE(parse_and_validate_tx_from_blob(blob.substr(0, blob.size() - 1), back));

  // A ring count of 2^32 is refused by the offsets list itself.
  std::string forged = unhex("010001020080808080100000");
  forged += std::string(32, '\x01') + unhex("0000");
  EXPECT_FALSE(parse_and_validate_tx_from_blob(forged, back));
  // Eight ring members whose signatures are not all there.
  std::string short_sigs = unhex("0100010200080101010101010101") + std::string(32, '\x01') + unhex("0000");
  short_sigs += std::string(7 * 64 + 63, '\x02');
  EXPECT_FALSE(parse_and_validate_tx_from_blob(short_sigs, back));
  EXPECT_TRUE(parse_and_validate_tx_from_blob(short_sigs + '\x02', back));
}

TEST(transaction, version_two_miner_id_matches_a_model_of_its_slices)
{
  transaction tx;
  tx.version = 2;
  tx.unlock_time = 70;
  tx.vin.push_back(txin_gen{10});
  tx.vout.push_back(tx_out{123456789, txout_to_tagged_key{key_of(0x42), crypto::view_tag{'\x10'}}});
  tx.extra = {0x01};
  blobdata blob;
  ASSERT_TRUE(tx_to_blob(tx, blob));
  EXPECT_EQ(blob.back(), '\0');
  EXPECT_EQ(tx.prefix_size + 1u, blob.size());
  transaction back;
  crypto::hash id;
  ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, back, id));
  // H(H(prefix bytes) || H(base bytes) || 32 zero bytes)
  const std::string h0 = unhex(oracle_keccak(blob.substr(0, back.prefix_size)));
  const std::string h1 = unhex(oracle_keccak(blob.substr(back.prefix_size)));
  EXPECT_EQ(hex(id), oracle_keccak(h0 + h1 + std::string(32, '\0')));

  // The base-only parse accepts trailing bytes, has no calculable id, and the pruned id matches.
  transaction base;
  ASSERT_TRUE(parse_and_validate_tx_base_from_blob(blob + '\x09', base));
  EXPECT_TRUE(base.pruned);
  crypto::hash none;
  EXPECT_FALSE(get_transaction_hash(base, none));
  crypto::hash pruned_id;
  ASSERT_TRUE(get_pruned_transaction_hash(base, crypto::hash{}, pruned_id));
  EXPECT_EQ(pruned_id, id);
  EXPECT_TRUE(base.cached_hash_valid);
  EXPECT_FALSE(get_pruned_transaction_hash(transaction(), crypto::hash{}, pruned_id));

  // Without inputs nothing follows the prefix.
  transaction empty;
  empty.version = 2;
  EXPECT_EQ(tx_to_blob(empty), unhex("0200000000"));
  crypto::hash empty_id;
  ASSERT_TRUE(get_transaction_hash(empty, empty_id));
  EXPECT_EQ(hex(empty_id), oracle_keccak(unhex(oracle_keccak(unhex("0200000000"))) + unhex(oracle_keccak("")) +
                                         std::string(32, '\0')));
}

TEST(transaction, parse_gives_id_and_prefix_hash)
{
  transaction tx;
  tx.version = 2;
  tx.unlock_time = 12;
  tx.vin.push_back(txin_gen{7});
  tx.vout.push_back(tx_out{5000, txout_to_key{key_of(0x33)}});
  tx.extra = {0x02, 0x00};
  const blobdata blob = tx_to_blob(tx);
  const std::string prefix_bytes = blob.substr(0, tx.prefix_size);

  transaction back;
  crypto::hash id{}, prefix_hash{};
  ASSERT_TRUE(parse_and_validate_tx_from_blob(blob, back, id, prefix_hash));
  EXPECT_EQ(hex(prefix_hash), oracle_keccak(prefix_bytes));
  EXPECT_EQ(hex(id), oracle_keccak(unhex(oracle_keccak(prefix_bytes)) + unhex(oracle_keccak(blob.substr(tx.prefix_size))) +
                                   std::string(32, '\0')));
  EXPECT_EQ(get_transaction_blob_size(back), blob.size());

  // A version-1 prefix is the whole coinbase blob, so there the two values agree.
  const std::string genesis = unhex(config::GENESIS_TX);
  ASSERT_TRUE(parse_and_validate_tx_from_blob(genesis, back, id, prefix_hash));
  EXPECT_EQ(hex(prefix_hash), oracle_keccak(genesis));
  EXPECT_EQ(id, prefix_hash);

  crypto::hash untouched;
  std::memset(untouched.data, 0x5a, 32);
  crypto::hash kept = untouched;
  EXPECT_FALSE(parse_and_validate_tx_from_blob(genesis + '\x00', back, id, kept));
  EXPECT_EQ(kept, untouched);
}

TEST(hash_text, parse_hash256_takes_exactly_64_hex_digits)
{
  std::string lower, upper;
  for (int i = 0; i < 32; ++i)
  {
    static const char digits[] = "0123456789abcdef";
    lower += digits[(i * 7) >> 4 & 15];
    lower += digits[(i * 7) & 15];
  }
  for (char c : lower)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string expect;
  for (int i = 0; i < 32; ++i)
    expect.push_back(static_cast<char>(i * 7));

  for (const std::string& good : {lower, upper, upper.substr(0, 32) + lower.substr(32)})
  {
    crypto::hash h{};
    ASSERT_TRUE(parse_hash256(good, h)) << good;
    EXPECT_EQ(std::string(h.data, 32), expect);
  }

  const std::vector<std::string> bad = {
    "", lower.substr(0, 62), lower + "00", lower.substr(0, 63), lower.substr(0, 63) + "g",
    "x" + lower.substr(1), lower.substr(0, 30) + " " + lower.substr(31), lower + "0",
  };
  log_capture cap("cn:ERROR");
  for (const std::string& text : bad)
  {
    crypto::hash h{};
    EXPECT_FALSE(parse_hash256(text, h)) << text;
  }
  const auto lines = cap.lines();
  ASSERT_EQ(lines.size(), bad.size());
  for (std::size_t i = 0; i < bad.size(); ++i)
    EXPECT_EQ(lines[i], "cn|ERROR|invalid hash format: " + bad[i]);
}

TEST(hash_text, short_hash_keeps_both_ends)
{
  crypto::hash h;
  for (int i = 0; i < 32; ++i)
    h.data[i] = static_cast<char>(i);
  EXPECT_EQ(short_hash_str(h), "00010203....1c1d1e1f");
  EXPECT_EQ(short_hash_str(crypto::hash{}), "00000000....00000000");
}

TEST(transaction, copies_carry_only_valid_caches)
{
  transaction a;
  a.vin.push_back(txin_gen{1});
  const crypto::hash id = get_transaction_hash(a);
  transaction b(a);
  EXPECT_TRUE(b.cached_hash_valid);
  EXPECT_EQ(b.cached_hash, id);
  transaction c;
  transaction d = a;
  d = c;
  EXPECT_FALSE(d.cached_hash_valid);

  std::uint64_t calc0, cached0, bc, bk, calc1, cached1;
  get_hash_stats(calc0, cached0, bc, bk);
  transaction e;
  e.vin.push_back(txin_gen{2});
  get_transaction_hash(e);
  get_transaction_hash(e);
  get_hash_stats(calc1, cached1, bc, bk);
  EXPECT_EQ(calc1 - calc0, 1u);
  EXPECT_EQ(cached1 - cached0, 1u);
}

TEST(transaction, version_peek)
{
  EXPECT_THROW(is_v1_tx(""), std::runtime_error);
  EXPECT_TRUE(is_v1_tx(unhex("01")));
  EXPECT_FALSE(is_v1_tx(unhex("02")));
  EXPECT_THROW(is_v1_tx(unhex("80")), std::runtime_error);
  EXPECT_THROW(is_v1_tx(unhex("8000")), std::runtime_error);
}

block genesis_block()
{
  block b;
  b.major_version = 16;
  b.minor_version = 16;
  b.timestamp = 1000;
  b.nonce = 258;
  EXPECT_TRUE(parse_and_validate_tx_from_blob(unhex(config::GENESIS_TX), b.miner_tx));
  return b;
}

TEST(block, header_bytes_and_round_trip)
{
  block b = genesis_block();
  const blobdata blob = block_to_blob(b);
  EXPECT_EQ(blob.substr(0, 4), unhex("1010e807"));
  EXPECT_EQ(blob.substr(36, 4), unhex("02010000"));
  EXPECT_EQ(blob.back(), '\0');
  block back;
  crypto::hash id;
  ASSERT_TRUE(parse_and_validate_block_from_blob(blob, back, &id));
  EXPECT_EQ(block_to_blob(back), blob);
  EXPECT_EQ(id, get_block_hash(b));
  EXPECT_EQ(get_block_height(back), 0u);
  EXPECT_FALSE(parse_and_validate_block_from_blob(blob + '\0', back));

  // Model: hashing blob = header bytes || miner id (one leaf) || varint(1); id over its length-prefixed form.
  const std::string miner_id = unhex(oracle_keccak(blob.substr(40, 81)));
  const std::string hashing = blob.substr(0, 40) + miner_id + '\x01';
  EXPECT_EQ(get_block_hashing_blob(b), hashing);
  EXPECT_EQ(hex(id), oracle_keccak(std::string(1, static_cast<char>(hashing.size())) + hashing));
}

TEST(block, versions_nonce_and_forged_counts)
{
  block b = genesis_block();
  b.major_version = 255;
  b.nonce = 0xffffffff;
  blobdata blob = block_to_blob(b);
  EXPECT_EQ(blob.substr(0, 2), unhex("ff01"));
  block back;
  ASSERT_TRUE(parse_and_validate_block_from_blob(blob, back));
  EXPECT_EQ(back.major_version, 255);
  EXPECT_EQ(back.nonce, 0xffffffffu);
  for (const char* bad : {"ff02", "8000"})
  {
    std::string v = blob;
    v.replace(0, 2, unhex(bad));
    EXPECT_FALSE(parse_and_validate_block_from_blob(v, back)) << bad;
  }
  EXPECT_FALSE(parse_and_validate_block_from_blob(blob.substr(0, 40), back));  // three nonce bytes
  std::string forged = blob.substr(0, blob.size() - 1) + unhex("8080808010") + std::string(40, '\x01');
  EXPECT_FALSE(parse_and_validate_block_from_blob(forged, back));
  EXPECT_LT(back.tx_hashes.capacity(), 3u);
}

TEST(block, copies_and_hashing_blob_count)
{
  block b = genesis_block();
  b.tx_hashes.resize(127);
  const blobdata hb = get_block_hashing_blob(b);
  EXPECT_EQ(hb.substr(hb.size() - 2), unhex("8001"));
  get_block_hash(b);
  block c(b);
  EXPECT_TRUE(c.cached_hash_valid);
  block d;
  c = d;
  EXPECT_FALSE(c.cached_hash_valid);

  block two = genesis_block();
  two.miner_tx.vin.push_back(txin_gen{5});
  two.miner_tx.signatures.clear();
  crypto::hash id;
  EXPECT_TRUE(calculate_block_hash(two, id));
  EXPECT_EQ(get_block_height(two), 0u);
}

} // namespace
