// The ring database in-process: varints, record parsing, orderings, rings, known-spent
// outputs, map growth and failures, with the records they log. What lands in the files is
// checked from outside by tests/functional/wallet/ringdb_test.py.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "orvik/log.h"
#include "log_capture.h"
#include "wallet/rings/ringdb.h"
#include "wallet/rings/ringdb_records.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_block.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using tools::ringdb;
using tools::ringdb_records::decompress_ring;
using u64s = std::vector<std::uint64_t>;
using output = std::pair<std::uint64_t, std::uint64_t>;

const std::string chain = "0f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0";

crypto::key_image image(std::uint8_t n)
{
  crypto::key_image ki;
  for (std::size_t i = 0; i < sizeof(ki); ++i)
    reinterpret_cast<std::uint8_t*>(&ki)[i] = static_cast<std::uint8_t>(n * 31 + i);
  return ki;
}

crypto::chacha_key wallet_key(std::uint8_t seed)
{
  crypto::chacha_key key;
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(seed + 7 * i);
  return key;
}

std::string bytes(std::initializer_list<int> b)
{
  std::string s;
  for (int x : b)
    s.push_back(static_cast<char>(x));
  return s;
}

std::string run(const std::string& cmd)
{
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p)
    return out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof(buf), p))
    out.append(buf, n);
  ::pclose(p);
  return out;
}

// Entries of one table as mdb_stat counts them.
int entries(const std::string& dir, const std::string& table)
{
  const std::string text = run("mdb_stat -s '" + table + "' '" + dir + "' 2>&1");
  const auto at = text.find("Entries: ");
  return at == std::string::npos ? -1 : std::stoi(text.substr(at + 9));
}

// Records without the logging layer's own notes.
std::vector<std::string> records(const log_capture& cap)
{
  std::vector<std::string> out;
  for (const std::string& l : cap.lines())
    if (l.compare(0, 8, "logging|") != 0)
      out.push_back(l);
  return out;
}

bool has_record(const log_capture& cap, const std::string& line)
{
  for (const std::string& l : records(cap))
    if (l == line)
      return true;
  return false;
}

// The what() of the wallet_internal_error that f throws ("" when none).
std::string internal_error_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return e.what();
  }
  return "";
}

// Items of one rings table read straight through LMDB, under the table's own order.
// REQUIRES: no ringdb object of this process has the directory open.
class raw_table
{
public:
  raw_table(const std::string& dir, const std::string& table)
  {
    EXPECT_EQ(0, mdb_env_create(&m_env));
    EXPECT_EQ(0, mdb_env_set_maxdbs(m_env, 2));
    EXPECT_EQ(0, mdb_env_open(m_env, dir.c_str(), 0, 0664));
    EXPECT_EQ(0, mdb_env_set_mapsize(m_env, 64 << 20));
    MDB_txn* txn = nullptr;
    EXPECT_EQ(0, mdb_txn_begin(m_env, nullptr, 0, &txn));
    EXPECT_EQ(0, mdb_dbi_open(txn, table.c_str(), 0, &m_dbi));
    EXPECT_EQ(0, mdb_set_compare(txn, m_dbi, tools::ringdb_records::compare_hash32));
    EXPECT_EQ(0, mdb_txn_commit(txn));
  }
  ~raw_table() { mdb_env_close(m_env); }

  void put(std::string key, std::string value)
  {
    MDB_txn* txn = nullptr;
    ASSERT_EQ(0, mdb_txn_begin(m_env, nullptr, 0, &txn));
    MDB_val k{key.size(), &key[0]}, v{value.size(), value.empty() ? nullptr : &value[0]};
    ASSERT_EQ(0, mdb_put(txn, m_dbi, &k, &v, 0));
    ASSERT_EQ(0, mdb_txn_commit(txn));
  }
  std::vector<std::pair<std::string, std::string>> items()
  {
    std::vector<std::pair<std::string, std::string>> out;
    MDB_txn* txn = nullptr;
    MDB_cursor* cur = nullptr;
    EXPECT_EQ(0, mdb_txn_begin(m_env, nullptr, MDB_RDONLY, &txn));
    EXPECT_EQ(0, mdb_cursor_open(txn, m_dbi, &cur));
    MDB_val k, v;
    for (int rc = mdb_cursor_get(cur, &k, &v, MDB_FIRST); rc == 0; rc = mdb_cursor_get(cur, &k, &v, MDB_NEXT))
      out.emplace_back(std::string(static_cast<const char*>(k.mv_data), k.mv_size),
                       std::string(static_cast<const char*>(v.mv_data), v.mv_size));
    mdb_cursor_close(cur);
    mdb_txn_abort(txn);
    return out;
  }

private:
  MDB_env* m_env = nullptr;
  MDB_dbi m_dbi = 0;
};

std::string from_hex(const std::string& hex)
{
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

class ringdb_fixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/tavrel-ringdb-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    m_top = tmpl;
    m_dir = m_top + "/a/b/ringdb";
    m_db.reset(new ringdb(m_dir, chain));
  }
  void TearDown() override
  {
    tools::ringdb_testing::set_free_space_query(nullptr);
    tools::ringdb_testing::fail_put_after(-1, 0);
    m_db.reset();
    fs::remove_all(m_top);
  }
  void reopen()
  {
    m_db.reset();
    m_db.reset(new ringdb(m_dir, chain));
  }

  std::string m_top;
  std::string m_dir;
  std::unique_ptr<ringdb> m_db;
  const crypto::chacha_key m_key = wallet_key(1);
};

// ---------------------------------------------------------------- varints and records

TEST(ringdb_records, varint_writer_is_unsigned_leb128)
{
  const struct
  {
    std::uint64_t value;
    std::string expected;
  } cases[] = {
    {0, bytes({0x00})},
    {1, bytes({0x01})},
    {127, bytes({0x7f})},
    {128, bytes({0x80, 0x01})},
    {300, bytes({0xac, 0x02})},
    {624485, bytes({0xe5, 0x8e, 0x26})}, // the usual LEB128 example
    {~std::uint64_t(0), bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01})},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, tools::get_varint_data(c.value)) << c.value;
}

TEST(ringdb_records, ring_parsing_table)
{
  const std::uint64_t marker = tools::ringdb_records::ring_marker;
  const std::string m = tools::get_varint_data(marker);
  const struct
  {
    const char* what;
    std::string plaintext;
    std::uint64_t marker;
    bool throws;
    u64s ring;
    bool marker_seen;
  } cases[] = {
    {"empty", "", marker, false, {}, false},
    {"empty, no marker expected", "", 0, false, {}, false},
    {"marker only", m, marker, false, {}, true},
    {"marker and members", m + bytes({0x05, 0x80, 0x01, 0x00}), marker, false, {5, 128, 0}, true},
    {"other first value", bytes({0x05, 0x06}), marker, false, {}, false},
    {"no marker expected", bytes({0x05, 0x06}), 0, false, {5, 6}, false},
    {"marker twice keeps the second", m + m, marker, false, {marker}, true},
    {"final varint cut short", bytes({0x01, 0x81}), 0, false, {1, 1}, false},
    {"zero byte after the first", bytes({0x80, 0x00}), 0, true, {}, false},
    {"zero byte ends a later varint", bytes({0x01, 0x85, 0x00}), 0, true, {}, false},
    {"ten bytes ending in 1", bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), 0, false,
     {~std::uint64_t(0)}, false},
    {"tenth byte 2 is past 64 bits", bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}), 0, true, {},
     false},
    {"tenth byte continues", bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x81, 0x01}), 0, true, {},
     false},
    {"bad varint after a mismatch is not read", bytes({0x05, 0x80, 0x00}), marker, false, {}, false},
  };
  for (const auto& c : cases)
  {
    bool seen = !c.marker_seen;
    if (c.throws)
    {
      EXPECT_EQ("Internal error decompressing ring", internal_error_of([&] { decompress_ring(c.plaintext, c.marker); }))
        << c.what;
      continue;
    }
    EXPECT_EQ(c.ring, decompress_ring(c.plaintext, c.marker, &seen)) << c.what;
    EXPECT_EQ(c.marker_seen, seen) << c.what;
  }
}

TEST(ringdb_records, bad_varint_logs_the_condition)
{
  log_capture cap("wallet.ringdb:ERROR");
  EXPECT_FALSE(internal_error_of([] { decompress_ring(bytes({0x80, 0x00}), 0); }).empty());
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|ERROR|read <= 0 || read > 256. THROW EXCEPTION: tools::error::wallet_internal_error"));
}

TEST(ringdb_records, keys_and_values_depend_on_key_image_key_and_tag)
{
  using namespace tools::ringdb_records;
  const crypto::chacha_key k1 = wallet_key(1), k2 = wallet_key(2);
  const std::string key = encrypt(image(1), k1);
  ASSERT_EQ(record_key_size, key.size());
  EXPECT_EQ(key, encrypt(image(1), k1)); // deterministic: how a record is found again
  EXPECT_NE(key, encrypt(image(1), k2));
  EXPECT_NE(key, encrypt(image(2), k1));
  const std::string plain = "ring bytes";
  const std::string v0 = encrypt(plain, image(1), k1, 0), v1 = encrypt(plain, image(1), k1, ring_value_tag);
  EXPECT_EQ(plain.size() + 8, v1.size());
  EXPECT_NE(v0.substr(0, 8), v1.substr(0, 8));
  EXPECT_EQ(plain, decrypt(v1, image(1), k1, ring_value_tag));
  EXPECT_NE(plain, decrypt(v1, image(1), k1, 0));
  // The stored IV is not what deciphers: the derived one is.
  std::string tampered = v1;
  tampered[0] ^= 1;
  EXPECT_EQ(plain, decrypt(tampered, image(1), k1, ring_value_tag));
  EXPECT_EQ("", decrypt(encrypt("", image(1), k1, ring_value_tag), image(1), k1, ring_value_tag));

  log_capture cap("wallet.ringdb:ERROR");
  EXPECT_EQ("Bad ciphertext text", internal_error_of([&] { decrypt("1234567", image(1), k1, 0); }));
  EXPECT_TRUE(has_record(cap, 
    "wallet.ringdb|ERROR|ciphertext.size() < sizeof(iv). THROW EXCEPTION: tools::error::wallet_internal_error"));
}

TEST(ringdb_records, value_forms)
{
  using namespace tools::ringdb_records;
  const crypto::chacha_key k = wallet_key(3);
  const auto current = [&](const std::string& plain) { return encrypt(plain, image(4), k, ring_value_tag); };
  const auto older = [&](const std::string& plain) { return encrypt(plain, image(4), k, 0); };
  const std::string m = tools::get_varint_data(ring_marker);
  EXPECT_EQ(u64s({5, 3, 2}), read_ring_value(current(m + bytes({5, 3, 2})), image(4), k));
  EXPECT_EQ(u64s({5, 3, 2}), read_ring_value(older(bytes({5, 3, 2})), image(4), k));
  // The marker alone is an empty ring, not a reason to try the older form.
  EXPECT_EQ(u64s(), read_ring_value(current(m), image(4), k));
  EXPECT_EQ(u64s(), read_ring_value(older(""), image(4), k));
  EXPECT_EQ("Internal error decompressing ring",
            internal_error_of([&] { read_ring_value(older(bytes({0x80, 0x00})), image(4), k); }));
  EXPECT_EQ("Bad ciphertext text", internal_error_of([&] { read_ring_value("short", image(4), k); }));
}

TEST(ringdb_records, key_order_is_little_endian_over_32_bytes)
{
  using tools::ringdb_records::compare_hash32;
  const auto key = [](std::initializer_list<std::pair<int, int>> set, std::size_t size = 40) {
    std::string s(size, '\0');
    for (const auto& p : set)
      s[p.first] = static_cast<char>(p.second);
    return s;
  };
  const struct
  {
    const char* what;
    std::string a, b;
    int expected;
  } cases[] = {
    {"equal", key({{0, 1}}), key({{0, 1}}), 0},
    {"byte 31 outweighs byte 0", key({{0, 0xff}}), key({{31, 0x01}}), -1},
    {"byte 3 outweighs byte 2 in a word", key({{2, 0xff}}), key({{3, 0x01}}), -1},
    {"unsigned bytes", key({{28, 0xff}}), key({{28, 0x01}}), 1},
    {"word 4 over word 3", key({{12, 0xff}, {16, 1}}), key({{12, 0xff}, {16, 0}}), 1},
    {"bytes 32 to 39 never count", key({{0, 1}, {32, 9}, {39, 9}}), key({{0, 1}}), 0},
    {"a shorter key compares as zero-padded", key({{0, 1}}, 3), key({{0, 1}}), 0},
    {"a shorter key below a longer one", key({{0, 1}}, 3), key({{5, 1}}), -1},
  };
  for (const auto& c : cases)
  {
    MDB_val a{c.a.size(), const_cast<char*>(c.a.data())}, b{c.b.size(), const_cast<char*>(c.b.data())};
    EXPECT_EQ(c.expected, compare_hash32(&a, &b)) << c.what;
    EXPECT_EQ(-c.expected, compare_hash32(&b, &a)) << c.what;
  }
}

TEST(ringdb_records, index_order_is_unsigned)
{
  std::uint64_t x = 5, y = ~std::uint64_t(0), z = 5;
  MDB_val a{8, &x}, b{8, &y}, c{8, &z};
  EXPECT_EQ(-1, tools::ringdb_records::compare_uint64(&a, &b));
  EXPECT_EQ(1, tools::ringdb_records::compare_uint64(&b, &a));
  EXPECT_EQ(0, tools::ringdb_records::compare_uint64(&a, &c));
}

// ---------------------------------------------------------------- rings

TEST_F(ringdb_fixture, creates_directory_and_both_tables)
{
  EXPECT_TRUE(fs::is_directory(m_dir));
  EXPECT_TRUE(fs::exists(m_dir + "/data.mdb"));
  EXPECT_EQ(0, entries(m_dir, "rings-" + chain));
  EXPECT_EQ(0, entries(m_dir, "blackballs2-" + chain));
  m_db->close();
  m_db->close();
}

TEST_F(ringdb_fixture, rings_set_and_read)
{
  u64s out = {99};
  EXPECT_TRUE(m_db->set_ring(m_key, image(1), {30, 10, 20}, false));
  EXPECT_TRUE(m_db->get_ring(m_key, image(1), out));
  EXPECT_EQ(u64s({10, 20, 30}), out);

  EXPECT_TRUE(m_db->set_ring(m_key, image(2), {5, 3, 2}, true));
  EXPECT_TRUE(m_db->get_ring(m_key, image(2), out));
  EXPECT_EQ(u64s({5, 8, 10}), out);

  // Replacing, and duplicates kept as given.
  EXPECT_TRUE(m_db->set_ring(m_key, image(1), {4, 4, 1}, false));
  EXPECT_TRUE(m_db->get_ring(m_key, image(1), out));
  EXPECT_EQ(u64s({1, 4, 4}), out);
  EXPECT_EQ(2, entries(m_dir, "rings-" + chain));

  // An empty ring is stored as the marker alone and read back empty.
  EXPECT_TRUE(m_db->set_ring(m_key, image(3), {}, false));
  out = {7};
  EXPECT_TRUE(m_db->get_ring(m_key, image(3), out));
  EXPECT_EQ(u64s(), out);

  // Rings outlive the object.
  reopen();
  EXPECT_TRUE(m_db->get_ring(m_key, image(2), out));
  EXPECT_EQ(u64s({5, 8, 10}), out);
}

TEST_F(ringdb_fixture, missing_rings)
{
  ASSERT_TRUE(m_db->set_rings(m_key, {{image(1), {1, 2}}, {image(3), {3, 4}}}, false));
  std::vector<u64s> outs = {{42}, {43}};
  EXPECT_FALSE(m_db->get_rings(m_key, {image(1), image(2), image(3)}, outs));
  ASSERT_EQ(1u, outs.size());
  EXPECT_EQ(u64s({1, 2}), outs[0]);

  EXPECT_TRUE(m_db->get_rings(m_key, {}, outs));
  EXPECT_TRUE(outs.empty());

  u64s out = {42, 43};
  EXPECT_FALSE(m_db->get_ring(m_key, image(2), out));
  EXPECT_EQ(u64s({42, 43}), out);
  // Another wallet's key does not even find the record.
  EXPECT_FALSE(m_db->get_ring(wallet_key(2), image(1), out));
  EXPECT_EQ(u64s({42, 43}), out);

  EXPECT_TRUE(m_db->remove_rings(m_key, std::vector<crypto::key_image>{image(2), image(5)}));
  EXPECT_TRUE(m_db->remove_rings(wallet_key(2), std::vector<crypto::key_image>{image(1)}));
  EXPECT_EQ(2, entries(m_dir, "rings-" + chain));
  EXPECT_TRUE(m_db->remove_rings(m_key, std::vector<crypto::key_image>{image(1)}));
  EXPECT_FALSE(m_db->get_ring(m_key, image(1), out));
  EXPECT_TRUE(m_db->get_ring(m_key, image(3), out));
  EXPECT_EQ(1, entries(m_dir, "rings-" + chain));
}

TEST_F(ringdb_fixture, wallets_sharing_the_folder_keep_their_own_rings)
{
  const crypto::chacha_key other = wallet_key(9);
  ASSERT_TRUE(m_db->set_ring(m_key, image(1), {1, 2}, false));
  ASSERT_TRUE(m_db->set_ring(other, image(1), {3, 4, 5}, false));
  EXPECT_EQ(2, entries(m_dir, "rings-" + chain));
  u64s out;
  ASSERT_TRUE(m_db->get_ring(m_key, image(1), out));
  EXPECT_EQ(u64s({1, 2}), out);
  ASSERT_TRUE(m_db->get_ring(other, image(1), out));
  EXPECT_EQ(u64s({3, 4, 5}), out);
  ASSERT_TRUE(m_db->remove_rings(other, std::vector<crypto::key_image>{image(1)}));
  EXPECT_TRUE(m_db->get_ring(m_key, image(1), out));
}

TEST_F(ringdb_fixture, the_wallet_key_never_reaches_the_log)
{
  std::string key_hex;
  for (std::size_t i = 0; i < m_key.size(); ++i)
  {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", m_key[i]);
    key_hex += two;
  }
  log_capture cap("*:TRACE");
  ASSERT_TRUE(m_db->set_ring(m_key, image(1), {1, 2}, false));
  u64s out;
  ASSERT_TRUE(m_db->get_ring(m_key, image(1), out));
  EXPECT_FALSE(m_db->get_ring(m_key, image(2), out));
  ASSERT_TRUE(m_db->remove_rings(m_key, std::vector<crypto::key_image>{image(1)}));
  EXPECT_FALSE(internal_error_of([&] { m_db->blackball_worker({{0, 1}, {0, 2}}, ringdb::BLACKBALL_QUERY); }).empty());
  const std::string text = cap.text();
  EXPECT_NE(std::string::npos, text.find("Found ring for key image"));
  EXPECT_EQ(std::string::npos, text.find(key_hex));
  EXPECT_EQ(std::string::npos, text.find(key_hex.substr(0, 16)));
}

TEST_F(ringdb_fixture, transaction_rings)
{
  zazorededa::transaction_prefix coinbase;
  coinbase.vin.push_back(zazorededa::txin_gen{12});
  EXPECT_TRUE(m_db->add_rings(m_key, coinbase));
  EXPECT_TRUE(m_db->add_rings(m_key, zazorededa::transaction_prefix()));
  EXPECT_EQ(0, entries(m_dir, "rings-" + chain));

  zazorededa::transaction_prefix singles;
  singles.vin.push_back(zazorededa::txin_to_key{0, {7}, image(1)});
  singles.vin.push_back(zazorededa::txin_to_key{0, {9}, image(2)});
  EXPECT_TRUE(m_db->add_rings(m_key, singles));
  EXPECT_EQ(0, entries(m_dir, "rings-" + chain));

  zazorededa::transaction_prefix tx;
  tx.vin.push_back(zazorededa::txin_to_key{0, {100, 5, 1}, image(1)});
  tx.vin.push_back(zazorededa::txin_to_key{0, {9}, image(2)});
  tx.vin.push_back(zazorededa::txin_gen{1});
  tx.vin.push_back(zazorededa::txin_to_key{0, {}, image(3)});
  tx.vin.push_back(zazorededa::txin_to_key{0, {3, 3}, image(4)});
  EXPECT_TRUE(m_db->add_rings(m_key, tx));
  EXPECT_EQ(3, entries(m_dir, "rings-" + chain));
  u64s out;
  EXPECT_TRUE(m_db->get_ring(m_key, image(1), out));
  EXPECT_EQ(u64s({100, 105, 106}), out);
  EXPECT_FALSE(m_db->get_ring(m_key, image(2), out));
  EXPECT_TRUE(m_db->get_ring(m_key, image(3), out));
  EXPECT_EQ(u64s(), out);
  EXPECT_TRUE(m_db->get_ring(m_key, image(4), out));
  EXPECT_EQ(u64s({3, 6}), out);

  // A ring set by hand for the single-member input is not touched by the removal.
  ASSERT_TRUE(m_db->set_ring(m_key, image(2), {9}, true));
  EXPECT_TRUE(m_db->remove_rings(m_key, tx));
  EXPECT_EQ(1, entries(m_dir, "rings-" + chain));
  EXPECT_TRUE(m_db->get_ring(m_key, image(2), out));
}

TEST_F(ringdb_fixture, found_ring_records)
{
  ASSERT_TRUE(m_db->set_ring(m_key, image(1), {5, 3, 2}, true));
  log_capture cap("wallet.ringdb:DEBUG");
  u64s out;
  ASSERT_TRUE(m_db->get_ring(m_key, image(1), out));
  ASSERT_TRUE(m_db->remove_rings(m_key, std::vector<crypto::key_image>{image(1)}));
  std::string hex_text = "<";
  const crypto::key_image ki = image(1);
  for (std::size_t i = 0; i < sizeof(ki); ++i)
  {
    char two[3];
    std::snprintf(two, sizeof(two), "%02x", reinterpret_cast<const std::uint8_t*>(&ki)[i]);
    hex_text += two;
  }
  hex_text += ">";
  const std::vector<std::string> expected = {
    "wallet.ringdb|DEBUG|Found ring for key image " + hex_text + ":",
    "wallet.ringdb|DEBUG|Relative: 5 3 2",
    "wallet.ringdb|DEBUG|Absolute: 5 8 10",
    "wallet.ringdb|DEBUG|Removing ring data for key image " + hex_text,
  };
  EXPECT_EQ(expected, records(cap));
  EXPECT_EQ(66u, hex_text.size());
}

TEST_F(ringdb_fixture, failed_put_leaves_the_batch_out)
{
  ASSERT_TRUE(m_db->set_ring(m_key, image(200), {1, 2}, false));
  std::vector<std::pair<crypto::key_image, u64s>> rings;
  for (std::uint8_t i = 0; i < 10; ++i)
    rings.emplace_back(image(i), u64s{i, 100u + i});
  tools::ringdb_testing::fail_put_after(6, MDB_MAP_FULL);
  EXPECT_EQ(std::string("Failed to set ring for key image in LMDB table: ") + mdb_strerror(MDB_MAP_FULL),
            internal_error_of([&] { m_db->set_rings(m_key, rings, false); }));
  EXPECT_EQ(1, entries(m_dir, "rings-" + chain));
  u64s out;
  EXPECT_FALSE(m_db->get_ring(m_key, image(0), out));

  zazorededa::transaction_prefix tx;
  for (std::uint8_t i = 0; i < 10; ++i)
    tx.vin.push_back(zazorededa::txin_to_key{0, {1, i}, image(i)});
  tools::ringdb_testing::fail_put_after(6, MDB_MAP_FULL);
  EXPECT_FALSE(internal_error_of([&] { m_db->add_rings(m_key, tx); }).empty());
  EXPECT_EQ(1, entries(m_dir, "rings-" + chain));
  EXPECT_TRUE(m_db->add_rings(m_key, tx));
  EXPECT_EQ(11, entries(m_dir, "rings-" + chain));
}

TEST_F(ringdb_fixture, failed_commit_drops_the_batch_once)
{
  // A failed commit has already freed the transaction: the abort guard must not touch it
  // again (the sanitizer sees any second use).
  const struct
  {
    const char* what;
    std::function<void()> op;
    std::string message;
  } cases[] = {
    {"set", [&] { m_db->set_ring(m_key, image(1), {1}, false); }, "Failed to commit txn setting ring to database: "},
    {"add",
     [&] {
       zazorededa::transaction_prefix tx;
       tx.vin.push_back(zazorededa::txin_to_key{0, {1, 2}, image(1)});
       m_db->add_rings(m_key, tx);
     },
     "Failed to commit txn adding ring to database: "},
    {"remove", [&] { m_db->remove_rings(m_key, std::vector<crypto::key_image>{image(1)}); },
     "Failed to commit txn removing ring to database: "},
    {"mark", [&] { m_db->blackball(output(1, 2)); }, "Failed to commit txn blackballing output to database: "},
  };
  for (const auto& c : cases)
  {
    tools::ringdb_testing::fail_next_commit(EIO);
    EXPECT_EQ(c.message + std::strerror(EIO), internal_error_of(c.op)) << c.what;
  }
  EXPECT_EQ(0, entries(m_dir, "rings-" + chain));
  EXPECT_EQ(0, entries(m_dir, "blackballs2-" + chain));
  std::vector<u64s> outs;
  tools::ringdb_testing::fail_next_commit(EIO);
  EXPECT_EQ(std::string("Failed to commit txn getting ring from database: ") + std::strerror(EIO),
            internal_error_of([&] { m_db->get_rings(m_key, {}, outs); }));
  EXPECT_TRUE(m_db->set_ring(m_key, image(1), {1}, false));
  EXPECT_EQ(1, entries(m_dir, "rings-" + chain));
}

TEST(ringdb_open, failure_releases_the_environment)
{
  char tmpl[] = "/tmp/tavrel-ringdb-open-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(tmpl));
  const std::string top = tmpl;
  std::ofstream(top + "/file") << "not a directory";
  log_capture cap("wallet.ringdb:ERROR");
  // Leak detection fails the suite if the environment handle stays behind.
  const std::string what = internal_error_of([&] { ringdb db(top + "/file/ringdb", chain); });
  EXPECT_EQ("Failed to open rings database file '" + top + "/file/ringdb': " + std::strerror(ENOTDIR), what);
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|ERROR|dbr. THROW EXCEPTION: tools::error::wallet_internal_error"));
  fs::remove_all(top);
}

TEST(ringdb_open, an_existing_file_path_opens_its_folder)
{
  char tmpl[] = "/tmp/tavrel-ringdb-open-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(tmpl));
  const std::string top = tmpl;
  // Creating the folder fails (a file is in the way), so the file's folder is opened.
  std::ofstream(top + "/in-the-way") << "x";
  {
    ringdb db(top + "/in-the-way", chain);
    EXPECT_TRUE(db.set_ring(wallet_key(1), image(1), {1}, false));
  }
  EXPECT_TRUE(fs::exists(top + "/data.mdb"));
  EXPECT_EQ(1, entries(top, "rings-" + chain));
  fs::remove_all(top);
}


// ---------------------------------------------------------------- stored bytes

TEST_F(ringdb_fixture, stored_bytes_equal_the_independent_vectors)
{
  std::ifstream in(test_paths::test_data() + "/wallet/ringdb/records.txt");
  struct vector_line
  {
    crypto::key_image ki;
    crypto::chacha_key key;
    u64s relative;
    std::string record_key, value;
  };
  std::vector<vector_line> vectors;
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream fields(line);
    std::string ki, key, rel, rk, value;
    fields >> ki >> key >> rel >> rk >> value;
    vector_line v;
    const std::string ki_bytes = from_hex(ki), key_bytes = from_hex(key);
    ASSERT_EQ(32u, ki_bytes.size());
    ASSERT_EQ(32u, key_bytes.size());
    std::memcpy(&v.ki, ki_bytes.data(), 32);
    std::memcpy(v.key.data(), key_bytes.data(), 32);
    if (rel != "-")
    {
      std::istringstream parts(rel);
      for (std::string n; std::getline(parts, n, ',');)
        v.relative.push_back(std::stoull(n));
    }
    v.record_key = from_hex(rk);
    v.value = from_hex(value);
    vectors.push_back(v);
  }
  ASSERT_EQ(4u, vectors.size());
  for (const vector_line& v : vectors)
  {
    EXPECT_EQ(v.record_key, tools::ringdb_records::encrypt(v.ki, v.key));
    ASSERT_TRUE(m_db->set_ring(v.key, v.ki, v.relative, true));
  }
  m_db.reset();
  raw_table table(m_dir, "rings-" + chain);
  const auto items = table.items();
  ASSERT_EQ(vectors.size(), items.size());
  for (const vector_line& v : vectors)
  {
    bool found = false;
    for (const auto& item : items)
      if (item.first == v.record_key)
      {
        found = true;
        EXPECT_EQ(v.value, item.second);
      }
    EXPECT_TRUE(found);
  }
  // The table's own order: first 32 key bytes as a little-endian number.
  for (std::size_t i = 1; i < items.size(); ++i)
    EXPECT_LT(std::string(items[i - 1].first.rbegin() + 8, items[i - 1].first.rend()),
              std::string(items[i].first.rbegin() + 8, items[i].first.rend()));
}

TEST_F(ringdb_fixture, records_put_beside_the_object)
{
  using namespace tools::ringdb_records;
  const std::string key1 = encrypt(image(1), m_key), key2 = encrypt(image(2), m_key),
                    key3 = encrypt(image(3), m_key);
  m_db.reset();
  {
    raw_table table(m_dir, "rings-" + chain);
    // The older form: IV without the tag byte, no marker.
    table.put(key1, encrypt(bytes({12, 1, 0x80, 0x01}), image(1), m_key, 0));
    table.put(key2, "");
    table.put(key3, encrypt(bytes({0x80, 0x00}), image(3), m_key, 0));
    // A key that differs only after byte 32 names the same record.
    std::string alias = key1;
    alias[35] ^= 0x5a;
    alias[39] ^= 0x01;
    table.put(alias, encrypt(bytes({12, 1, 0x80, 0x01}), image(1), m_key, 0));
    EXPECT_EQ(3u, table.items().size());
    table.put(alias.substr(0, 32) + std::string(8, '\xee'), encrypt(bytes({1, 2}), image(1), m_key, 0));
    EXPECT_EQ(3u, table.items().size());
  }
  reopen();
  u64s out;
  EXPECT_TRUE(m_db->get_ring(m_key, image(1), out));
  EXPECT_EQ(u64s({1, 3}), out);
  log_capture cap("wallet.ringdb:ERROR");
  EXPECT_EQ("Invalid ring data size", internal_error_of([&] { m_db->get_ring(m_key, image(2), out); }));
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|ERROR|data.mv_size <= 0. THROW EXCEPTION: tools::error::wallet_internal_error"));
  EXPECT_EQ("Invalid ring data size",
            internal_error_of([&] { m_db->remove_rings(m_key, std::vector<crypto::key_image>{image(2)}); }));
  EXPECT_EQ("Internal error decompressing ring", internal_error_of([&] { m_db->get_ring(m_key, image(3), out); }));
  // Rewriting turns an older record into the current form.
  ASSERT_TRUE(m_db->set_ring(m_key, image(1), {12, 13, 141}, false));
  EXPECT_TRUE(m_db->get_ring(m_key, image(1), out));
  EXPECT_EQ(u64s({12, 13, 141}), out);
  m_db.reset();
  raw_table table(m_dir, "rings-" + chain);
  for (const auto& item : table.items())
  {
    if (item.first.compare(0, 32, key1, 0, 32) == 0)
    {
      EXPECT_EQ(encrypt(tools::get_varint_data(ring_marker) + bytes({12, 1, 0x80, 0x01}), image(1), m_key,
                        ring_value_tag),
                item.second);
    }
  }
}

// ---------------------------------------------------------------- map growth

TEST_F(ringdb_fixture, growth_refused_for_lack_of_space)
{
  reopen(); // a fresh object: its map still has the initial size
  int queries = 0;
  std::string asked;
  tools::ringdb_testing::set_free_space_query([&](const std::string& dir) {
    ++queries;
    asked = dir;
    return std::uint64_t(3) << 20 | 12345;
  });
  log_capture cap("wallet.ringdb:WARNING");
  const std::string refused = std::string("Failed to set env map size: ") + std::strerror(ENOSPC);
  EXPECT_EQ(refused, internal_error_of([&] { m_db->set_ring(m_key, image(1), {1, 2}, false); }));
  EXPECT_EQ(refused, internal_error_of([&] { m_db->blackball(output(1, 1)); }));
  u64s out;
  EXPECT_EQ(refused, internal_error_of([&] { m_db->get_ring(m_key, image(1), out); }));
  EXPECT_EQ("Failed to set env map size",
            internal_error_of([&] { m_db->remove_rings(m_key, std::vector<crypto::key_image>{image(1)}); }));
  zazorededa::transaction_prefix tx;
  tx.vin.push_back(zazorededa::txin_to_key{0, {1, 2}, image(1)});
  EXPECT_EQ("Failed to set env map size", internal_error_of([&] { m_db->add_rings(m_key, tx); }));
  EXPECT_EQ(5, queries);
  EXPECT_EQ(m_dir, asked);
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|ERROR|!! WARNING: Insufficient free space to extend database !!: 3 MB available"));
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|ERROR|dbr. THROW EXCEPTION: tools::error::wallet_internal_error"));
  EXPECT_EQ(0, entries(m_dir, "rings-" + chain));
  EXPECT_EQ(0, entries(m_dir, "blackballs2-" + chain));

  // Enough space: the map grows once by the minimum and then has room.
  tools::ringdb_testing::set_free_space_query([&](const std::string&) {
    ++queries;
    return std::uint64_t(100) << 20;
  });
  EXPECT_TRUE(m_db->set_ring(m_key, image(1), {1, 2}, false));
  EXPECT_TRUE(m_db->blackball(output(1, 1)));
  EXPECT_EQ(6, queries);
}

TEST_F(ringdb_fixture, unknown_free_space_counts_as_room)
{
  reopen();
  tools::ringdb_testing::set_free_space_query(
    [](const std::string&) -> std::uint64_t { throw std::runtime_error("statvfs failed"); });
  log_capture cap("wallet.ringdb:WARNING");
  EXPECT_TRUE(m_db->set_ring(m_key, image(1), {1, 2}, false));
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|WARNING|Unable to query free disk space."));
}

TEST_F(ringdb_fixture, large_batches_grow_past_the_minimum)
{
  const auto recorded_map_size = [&] {
    const std::string text = run("mdb_stat -e '" + m_dir + "'");
    const auto at = text.find("Map size: ");
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + 10));
  };
  const std::uint64_t initial = recorded_map_size();
  ASSERT_NE(0u, initial);
  // 64 bytes per member: two million members ask for more than 100 MiB of room.
  EXPECT_TRUE(m_db->set_ring(m_key, image(1), u64s(2000000, 1), true));
  EXPECT_EQ(initial + 64 * 2000000, recorded_map_size());
  // Then a small operation finds its 100 MiB within the map.
  EXPECT_TRUE(m_db->set_ring(m_key, image(2), {1}, true));
  EXPECT_EQ(initial + 64 * 2000000, recorded_map_size());
  u64s out;
  ASSERT_TRUE(m_db->get_ring(m_key, image(1), out));
  ASSERT_EQ(2000000u, out.size());
  EXPECT_EQ(2000000u, out.back());
}

// ---------------------------------------------------------------- known-spent outputs

TEST_F(ringdb_fixture, marks)
{
  EXPECT_FALSE(m_db->blackballed(output(0, 5)));
  EXPECT_TRUE(m_db->blackball(output(0, 5)));
  EXPECT_TRUE(m_db->blackball(output(0, 5)));
  EXPECT_TRUE(m_db->blackball(std::vector<output>{{0, 7}, {3, 1}, {0, 7}}));
  EXPECT_EQ(3, entries(m_dir, "blackballs2-" + chain));
  EXPECT_TRUE(m_db->blackballed(output(0, 5)));
  EXPECT_TRUE(m_db->blackballed(output(0, 7)));
  EXPECT_FALSE(m_db->blackballed(output(0, 6)));
  EXPECT_FALSE(m_db->blackballed(output(1, 5)));

  EXPECT_TRUE(m_db->unblackball(output(0, 5)));
  EXPECT_FALSE(m_db->blackballed(output(0, 5)));
  EXPECT_TRUE(m_db->blackballed(output(0, 7)));
  EXPECT_EQ(2, entries(m_dir, "blackballs2-" + chain));

  EXPECT_TRUE(m_db->blackball_worker({}, ringdb::BLACKBALL_QUERY));
  EXPECT_TRUE(m_db->blackball_worker({}, ringdb::BLACKBALL_BLACKBALL));

  EXPECT_TRUE(m_db->clear_blackballs());
  EXPECT_EQ(0, entries(m_dir, "blackballs2-" + chain));
  EXPECT_FALSE(m_db->blackballed(output(0, 7)));
  // The table and its flags stay after clearing.
  EXPECT_TRUE(m_db->blackball(std::vector<output>{{0, 9}, {0, 8}}));
  reopen();
  EXPECT_TRUE(m_db->blackballed(output(0, 8)));
}

TEST_F(ringdb_fixture, mark_records)
{
  log_capture cap("wallet.ringdb:DEBUG");
  ASSERT_TRUE(m_db->blackball(output(2, 9)));
  ASSERT_TRUE(m_db->unblackball(output(2, 9)));
  ASSERT_FALSE(m_db->blackballed(output(2, 9)));
  const std::vector<std::string> expected = {
    "wallet.ringdb|DEBUG|Marking output 2/9 as spent",
    "wallet.ringdb|DEBUG|Marking output 2/9 as unspent",
  };
  EXPECT_EQ(expected, records(cap));
}

TEST_F(ringdb_fixture, mark_failures_change_nothing)
{
  ASSERT_TRUE(m_db->blackball(output(0, 7)));
  log_capture cap("wallet.ringdb:ERROR");

  EXPECT_EQ(std::string("Failed to query blackballs table: ") + mdb_strerror(MDB_NOTFOUND),
            internal_error_of([&] { m_db->unblackball(output(0, 5)); }));
  EXPECT_EQ(std::string("Failed to query blackballs table: ") + mdb_strerror(MDB_NOTFOUND),
            internal_error_of([&] { m_db->blackball_worker({{0, 7}, {0, 5}}, ringdb::BLACKBALL_UNBLACKBALL); }));
  EXPECT_TRUE(m_db->blackballed(output(0, 7)));

  EXPECT_EQ("Invalid blackball op", internal_error_of([&] { m_db->blackball_worker({{0, 1}}, 4); }));
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|ERROR|THROW EXCEPTION: tools::error::wallet_internal_error"));

  std::vector<output> ten;
  for (std::uint64_t i = 0; i < 10; ++i)
    ten.emplace_back(i % 3, 100 + i);
  tools::ringdb_testing::fail_put_after(6, MDB_MAP_FULL);
  EXPECT_EQ(std::string("Failed to query blackballs table: ") + mdb_strerror(MDB_MAP_FULL),
            internal_error_of([&] { m_db->blackball(ten); }));
  for (const output& o : ten)
    EXPECT_FALSE(m_db->blackballed(o)) << o.second;
  EXPECT_EQ(1, entries(m_dir, "blackballs2-" + chain));
}

TEST_F(ringdb_fixture, query_of_several_outputs_refused_first)
{
  reopen(); // growth would be due: the refusal must come before it
  int queries = 0;
  tools::ringdb_testing::set_free_space_query([&](const std::string&) {
    ++queries;
    return std::uint64_t(0);
  });
  log_capture cap("wallet.ringdb:ERROR");
  EXPECT_EQ("Blackball query only makes sense for a single output",
            internal_error_of([&] { m_db->blackball_worker({{0, 1}, {0, 2}}, ringdb::BLACKBALL_QUERY); }));
  EXPECT_EQ(0, queries);
  EXPECT_TRUE(has_record(cap, "wallet.ringdb|ERROR|outputs.size() > 1 && op == BLACKBALL_QUERY. THROW EXCEPTION: "
                      "tools::error::wallet_internal_error"));
}

} // namespace
