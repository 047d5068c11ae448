// Pool records and relay categories, alternative blocks, range reads, output statistics,
// difficulty correction and pruning, on real LMDB environments.
#include <gtest/gtest.h>

#include <lmdb.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>

#include <boost/filesystem.hpp>

#include "fixed_start_clock.h"
#include "store_test_support.h"
#include "blockchain_db/blockchain_db.h"
#include "blockchain_db/hardfork.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"
#include "blockchain_db/txpool_record.h"
#include "common/pruning.h"
#include "hardforks/hardforks.h"
#include "log_capture.h"
#include "manual_chain_clock.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "test_paths.h"

using namespace zazorededa;

namespace {

using store_test::temp_dir;
using store_test::run;

using store_test::test_clock;

crypto::hash hash_of(std::uint8_t n)
{
  crypto::hash h{};
  std::memset(h.data, n, sizeof(h.data));
  return h;
}

std::string what_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "(no exception)";
}

// Direct table access, as another writer of the file would do it.
struct raw_tables
{
  DeradizeraRADI& db;
  void put(const char* table, const std::string& key, const std::string& value)
  {
    edit(table, [&](MDB_txn* txn, MDB_dbi dbi) {
      MDB_val k = {key.size(), const_cast<char*>(key.data())};
      MDB_val v = {value.size(), const_cast<char*>(value.data())};
      return mdb_put(txn, dbi, &k, &v, 0);
    });
  }
  void del(const char* table, const std::string& key)
  {
    edit(table, [&](MDB_txn* txn, MDB_dbi dbi) {
      MDB_val k = {key.size(), const_cast<char*>(key.data())};
      return mdb_del(txn, dbi, &k, nullptr);
    });
  }
  bool get(const char* table, const std::string& key, std::string* value = nullptr)
  {
    MDB_txn* txn;
    EXPECT_EQ(0, mdb_txn_begin(db.environment(), nullptr, MDB_RDONLY, &txn));
    MDB_dbi dbi;
    EXPECT_EQ(0, mdb_dbi_open(txn, table, 0, &dbi));
    MDB_val k = {key.size(), const_cast<char*>(key.data())};
    MDB_val v;
    const int res = mdb_get(txn, dbi, &k, &v);
    if (res == 0 && value)
      value->assign(static_cast<const char*>(v.mv_data), v.mv_size);
    mdb_txn_abort(txn);
    return res == 0;
  }
  std::uint64_t entries(const char* table)
  {
    MDB_txn* txn;
    EXPECT_EQ(0, mdb_txn_begin(db.environment(), nullptr, MDB_RDONLY, &txn));
    MDB_dbi dbi;
    EXPECT_EQ(0, mdb_dbi_open(txn, table, 0, &dbi));
    MDB_stat st;
    EXPECT_EQ(0, mdb_stat(txn, dbi, &st));
    mdb_txn_abort(txn);
    return st.ms_entries;
  }
  void edit(const char* table, const std::function<int(MDB_txn*, MDB_dbi)>& f)
  {
    MDB_txn* txn;
    ASSERT_EQ(0, mdb_txn_begin(db.environment(), nullptr, 0, &txn));
    MDB_dbi dbi;
    ASSERT_EQ(0, mdb_dbi_open(txn, table, 0, &dbi));
    const int res = f(txn, dbi);
    ASSERT_EQ(0, res) << mdb_strerror(res);
    ASSERT_EQ(0, mdb_txn_commit(txn));
  }
};

std::string key_bytes(const crypto::hash& h) { return std::string(h.data, sizeof(h.data)); }
std::string key_bytes(std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), sizeof(v)); }

// A store with the main network's fork schedule attached.
struct checked_store
{
  temp_dir dir;
  std::unique_ptr<DeradizeraRADI> db;
  std::unique_ptr<HardFork> hf;
  std::shared_ptr<manual_chain_clock> clock = test_clock();
  test_chain::builder chain{clock};

  explicit checked_store(const std::string& copy_from = "")
  {
    if (!copy_from.empty())
      boost::filesystem::copy_file(copy_from + "/data.mdb", dir.path + "/data.mdb");
    open();
  }
  void open()
  {
    db.reset(new DeradizeraRADI(true));
    db->open(dir.path, STORE_OPEN_FAST);
    hf.reset(new HardFork(*db));
    for (const auto& f : mainnet_hard_forks)
      hf->add_fork(f.version, f.height, f.threshold, f.time);
    hf->init();
    db->set_hard_fork(hf.get());
  }
  void close()
  {
    db->set_hard_fork(nullptr);
    hf.reset();
    db->close();
    db.reset();
  }
  raw_tables raw() { return raw_tables{*db}; }
  std::string checker()
  {
    db->sync();
    return run(std::string(TAVREL_PYTHON) + " " + test_paths::source("/tests/blockchain_db/schema_check.py ") +
               dir.path + " 2>&1");
  }
};

txpool_tx_meta_t meta_with(relay_method m, std::uint64_t fee = 7)
{
  txpool_tx_meta_t meta;
  std::memset(&meta, 0, sizeof(meta));
  meta.fee = fee;
  meta.weight = 1000 + fee;
  meta.receive_time = 1789516800;
  meta.set_relay_method(m);
  return meta;
}

std::string bytes_of(const txpool_tx_meta_t& m) { return std::string(reinterpret_cast<const char*>(&m), sizeof(m)); }

const relay_category all_categories[] = {relay_category::public_txs, relay_category::relayable,
                                         relay_category::public_or_unrelayed, relay_category::all};

} // namespace

// ---- the pool record ----

TEST(txpool_record, layout_and_relay_indicators)
{
  txpool_tx_meta_t m;
  std::memset(&m, 0, sizeof(m));
  EXPECT_EQ(relay_method::broadcast, m.get_relay_method());
  for (relay_category c : all_categories)
    EXPECT_TRUE(matches_category(m.get_relay_method(), c));

  // Where each method leaves its indicator: byte 112, 114, or a bit of byte 115.
  struct
  {
    relay_method method;
    int byte;
    unsigned char value;
  } cases[] = {{relay_method::not_relayed, 114, 1}, {relay_method::local, 115, 0x04},
               {relay_method::forwarded, 115, 0x10}, {relay_method::embargoed, 115, 0x08},
               {relay_method::broadcast, -1, 0},     {relay_method::in_block, 112, 1}};
  for (const auto& c : cases)
  {
    std::memset(&m, 0, sizeof(m));
    m.set_relay_method(c.method);
    std::string want(192, '\0');
    if (c.byte >= 0)
      want[c.byte] = char(c.value);
    EXPECT_EQ(want, bytes_of(m)) << int(c.method);
    EXPECT_EQ(c.method, m.get_relay_method());
  }
  // A value above 5 sets nothing.
  m.set_relay_method(relay_method(9));
  EXPECT_EQ(std::string(192, '\0'), bytes_of(m));

  // Other flags survive a method change.
  std::memset(&m, 0, sizeof(m));
  m.double_spend_seen = 1;
  m.pruned = 1;
  m.relayed = 1;
  m.set_relay_method(relay_method::local);
  EXPECT_EQ(0x07, static_cast<unsigned char>(bytes_of(m)[115]));
  m.set_relay_method(relay_method::not_relayed);
  EXPECT_EQ(0x03, static_cast<unsigned char>(bytes_of(m)[115]));
  EXPECT_EQ(1, bytes_of(m)[114]);
  EXPECT_EQ(1, bytes_of(m)[113]);
  EXPECT_EQ(relay_method::not_relayed, m.get_relay_method());

  // Two indicators decode as a broadcast.
  std::memset(&m, 0, sizeof(m));
  m.kept_by_block = 1;
  m.is_local = 1;
  EXPECT_EQ(relay_method::broadcast, m.get_relay_method());
  std::memset(&m, 0, sizeof(m));
  m.embargoed = 1;
  EXPECT_EQ(relay_method::embargoed, m.get_relay_method());
}

TEST(txpool_record, upgrades_only_go_up)
{
  txpool_tx_meta_t m = meta_with(relay_method::local);
  EXPECT_TRUE(m.upgrade_relay_method(relay_method::forwarded));
  EXPECT_EQ(0, m.is_local);
  EXPECT_EQ(1, m.forwarding);
  EXPECT_FALSE(m.upgrade_relay_method(relay_method::forwarded));
  m = meta_with(relay_method::in_block);
  EXPECT_FALSE(m.upgrade_relay_method(relay_method::broadcast));
  EXPECT_EQ(1, m.kept_by_block);
  EXPECT_EQ(relay_method::in_block, m.get_relay_method());
}

TEST(txpool_record, category_membership)
{
  // Rows: methods 0..5; columns: public_txs, relayable, public_or_unrelayed, all.
  const bool table[6][4] = {{false, false, true, true}, {false, true, false, true}, {false, true, false, true},
                            {false, true, false, true}, {true, true, true, true},   {true, true, true, true}};
  for (int m = 0; m < 6; ++m)
  {
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(table[m][c], matches_category(relay_method(m), relay_category(c))) << m << " " << c;
    EXPECT_FALSE(matches_category(relay_method(m), relay_category(4)));
    EXPECT_FALSE(matches_category(relay_method(m), relay_category(255)));
  }
}

// ---- pool records in the store ----

TEST(pool_records, add_update_remove_and_read_by_category)
{
  checked_store s;
  for (relay_category c : all_categories)
    EXPECT_EQ(0u, s.db->get_txpool_tx_count(c));
  int calls = 0;
  EXPECT_TRUE(s.db->for_all_txpool_txes([&](const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*) {
    ++calls;
    return true;
  }, true, relay_category::all));
  EXPECT_EQ(0, calls);

  const relay_method methods[] = {relay_method::not_relayed, relay_method::local, relay_method::forwarded,
                                  relay_method::embargoed, relay_method::broadcast, relay_method::in_block};
  {
    db_wtxn_guard g(s.db.get());
    for (int i = 0; i < 6; ++i)
      s.db->add_txpool_tx(hash_of(10 + i), "blob-" + std::to_string(i), meta_with(methods[i], i));
  }
  EXPECT_EQ(6u, s.db->get_txpool_tx_count(relay_category::all));
  EXPECT_EQ(2u, s.db->get_txpool_tx_count(relay_category::public_txs));
  EXPECT_EQ(5u, s.db->get_txpool_tx_count(relay_category::relayable));
  EXPECT_EQ(3u, s.db->get_txpool_tx_count(relay_category::public_or_unrelayed));
  EXPECT_EQ(0u, s.db->get_txpool_tx_count(relay_category(4)));

  // not_relayed (hash 10) and local (hash 11) by category.
  for (relay_category c : all_categories)
  {
    const bool unrelayed_in = c == relay_category::public_or_unrelayed || c == relay_category::all;
    const bool local_in = c == relay_category::relayable || c == relay_category::all;
    EXPECT_EQ(unrelayed_in, s.db->txpool_has_tx(hash_of(10), c));
    EXPECT_EQ(local_in, s.db->txpool_has_tx(hash_of(11), c));
    blobdata bd = "old";
    EXPECT_EQ(unrelayed_in, s.db->get_txpool_tx_blob(hash_of(10), bd, c));
    EXPECT_EQ(unrelayed_in ? "blob-0" : "old", bd);
    std::set<int> seen;
    s.db->for_all_txpool_txes([&](const crypto::hash& h, const txpool_tx_meta_t& m, const blobdata_ref* b) {
      EXPECT_TRUE(matches_category(m.get_relay_method(), c));
      EXPECT_EQ("blob-" + std::to_string(h.data[0] - 10), std::string(*b));
      seen.insert(h.data[0]);
      return true;
    }, true, c);
    EXPECT_EQ(unrelayed_in, seen.count(10) == 1);
    EXPECT_EQ(local_in, seen.count(11) == 1);
    EXPECT_EQ(s.db->get_txpool_tx_count(c), seen.size());
  }
  EXPECT_FALSE(s.db->txpool_has_tx(hash_of(99), relay_category::all));
  EXPECT_TRUE(s.db->txpool_tx_matches_category(hash_of(14), relay_category::public_txs));
  EXPECT_FALSE(s.db->txpool_tx_matches_category(hash_of(13), relay_category::public_txs));
  EXPECT_EQ("blob-0", s.db->get_txpool_tx_blob(hash_of(10), relay_category::all));
  EXPECT_EQ("Tx not found in txpool: ", what_of([&] { s.db->get_txpool_tx_blob(hash_of(10), relay_category::public_txs); }));
  EXPECT_EQ("Tx not found in txpool: ", what_of([&] { s.db->get_txpool_tx_blob(hash_of(99), relay_category::all); }));

  // Metadata comes back byte for byte; a miss leaves the caller's record alone.
  txpool_tx_meta_t got = meta_with(relay_method::local, 55);
  const txpool_tx_meta_t untouched = got;
  EXPECT_FALSE(s.db->get_txpool_tx_meta(hash_of(99), got));
  EXPECT_EQ(bytes_of(untouched), bytes_of(got));
  ASSERT_TRUE(s.db->get_txpool_tx_meta(hash_of(12), got));
  EXPECT_EQ(bytes_of(meta_with(relay_method::forwarded, 2)), bytes_of(got));

  // A second add of the same hash fails and keeps the first records.
  {
    db_wtxn_guard g(s.db.get());
    EXPECT_EQ("Attempting to add txpool tx metadata that's already in the db",
              what_of([&] { s.db->add_txpool_tx(hash_of(12), "other", meta_with(relay_method::local, 99)); }));
  }
  ASSERT_TRUE(s.db->get_txpool_tx_meta(hash_of(12), got));
  EXPECT_EQ(bytes_of(meta_with(relay_method::forwarded, 2)), bytes_of(got));
  EXPECT_EQ("blob-2", s.db->get_txpool_tx_blob(hash_of(12), relay_category::all));

  // Update replaces only the metadata; a missing hash is an error.
  {
    db_wtxn_guard g(s.db.get());
    s.db->update_txpool_tx(hash_of(12), meta_with(relay_method::broadcast, 77));
    EXPECT_EQ(std::string("Error finding txpool tx meta to update: ") + mdb_strerror(MDB_NOTFOUND),
              what_of([&] { s.db->update_txpool_tx(hash_of(99), meta_with(relay_method::local)); }));
  }
  ASSERT_TRUE(s.db->get_txpool_tx_meta(hash_of(12), got));
  EXPECT_EQ(77u, got.fee);
  EXPECT_EQ("blob-2", s.db->get_txpool_tx_blob(hash_of(12), relay_category::public_txs));

  // Removal: both records, and a missing hash is a no-op.
  {
    db_wtxn_guard g(s.db.get());
    s.db->remove_txpool_tx(hash_of(12));
    s.db->remove_txpool_tx(hash_of(99));
  }
  EXPECT_EQ(5u, s.db->get_txpool_tx_count(relay_category::all));
  EXPECT_FALSE(s.db->txpool_has_tx(hash_of(12), relay_category::all));
  blobdata bd;
  EXPECT_FALSE(s.db->get_txpool_tx_blob(hash_of(12), bd, relay_category::all));

  // The stored layout, read by the outside checker.
  s.close();
  const std::string dump = run("mdb_dump -s txpool_meta " + s.dir.path);
  EXPECT_NE(std::string::npos, dump.find(" 0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b\n")) << dump;
  s.open();
  const std::string check = s.checker();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("txpool_meta 5 records")) << check;
}

TEST(pool_records, missing_blob_and_missing_meta)
{
  checked_store s;
  {
    db_wtxn_guard g(s.db.get());
    s.db->add_txpool_tx(hash_of(1), "one", meta_with(relay_method::broadcast));
    s.db->add_txpool_tx(hash_of(2), "two", meta_with(relay_method::not_relayed));
  }
  auto raw = s.raw();
  raw.del("txpool_blob", key_bytes(hash_of(2)));
  raw.put("txpool_blob", key_bytes(hash_of(3)), "blob only");

  blobdata bd;
  EXPECT_TRUE(s.db->get_txpool_tx_blob(hash_of(3), bd, relay_category::all));
  EXPECT_EQ("blob only", bd);
  EXPECT_FALSE(s.db->get_txpool_tx_blob(hash_of(3), bd, relay_category::relayable));

  // Record 2 is outside public_txs: skipped without reading its blob.
  int n = 0;
  EXPECT_TRUE(s.db->for_all_txpool_txes([&](const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*) {
    ++n;
    return true;
  }, true, relay_category::public_txs));
  EXPECT_EQ(1, n);
  EXPECT_EQ("Failed to find txpool tx blob to match metadata",
            what_of([&] { s.db->for_all_txpool_txes([](const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*) { return true; }, true, relay_category::all); }));
  // Without blobs: a non-null pointer to an empty range; false from f ends the walk.
  n = 0;
  EXPECT_FALSE(s.db->for_all_txpool_txes([&](const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref* b) {
    EXPECT_NE(nullptr, b);
    EXPECT_EQ(0u, b->size());
    ++n;
    return false;
  }, false, relay_category::all));
  EXPECT_EQ(1, n);

  // A pool record the store cannot find: false and an error line.
  log_capture logs("blockchain.db:ERROR");
  EXPECT_FALSE(s.db->txpool_tx_matches_category(hash_of(9), relay_category::all));
  EXPECT_TRUE(logs.has("blockchain.db|ERROR|Failed to get tx meta from txpool\n")) << logs.text();

  // A short metadata value in the file is refused, not read past its end.
  raw.put("txpool_meta", key_bytes(hash_of(4)), std::string(100, '\0'));
  txpool_tx_meta_t m;
  EXPECT_EQ("Invalid txpool tx metadata record size", what_of([&] { s.db->get_txpool_tx_meta(hash_of(4), m); }));
  EXPECT_EQ("Invalid txpool tx metadata record size", what_of([&] { s.db->get_txpool_tx_count(relay_category::relayable); }));
  logs.clear();
  EXPECT_FALSE(s.db->txpool_tx_matches_category(hash_of(4), relay_category::all));
  EXPECT_TRUE(logs.has("Failed to get tx meta from txpool: Invalid txpool tx metadata record size")) << logs.text();
}

// ---- alternative blocks ----

namespace {
std::string varint(std::uint64_t v)
{
  std::string out;
  while (v >= 0x80)
  {
    out.push_back(char((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(char(v));
  return out;
}
const std::string offline_marker("\0TVRLALT\x01", 9);
std::string offline_payload(const std::vector<std::string>& fields)
{
  std::string p = offline_marker;
  for (const auto& f : fields)
    p += varint(f.size()) + f;
  return p;
}
alt_block_data_t header_of(std::uint64_t n)
{
  return alt_block_data_t{n, n * 10, n * 100, n * 1000, n * 10000};
}
std::string header_bytes(const alt_block_data_t& d) { return std::string(reinterpret_cast<const char*>(&d), sizeof(d)); }
} // namespace

TEST(alt_blocks, field_reader)
{
  struct
  {
    std::string bytes;
    bool ok;
    std::string field;
    std::size_t left;
  } cases[] = {
      {std::string("\x03" "abcX", 5), true, "abc", 1},
      {std::string("\x01" "a", 2), true, "a", 0},
      {"", false, "", 0},
      {std::string("\x00" "a", 2), false, "", 0},          // zero length
      {std::string("\x04" "abc", 4), false, "", 0},        // past the end
      {std::string("\x81", 1), false, "", 0},              // continuation at the last byte
      {std::string("\x81\x00" "a", 3), false, "", 0},      // non-canonical zero group
      {std::string("\x80\x01") + std::string(128, 'x'), true, std::string(128, 'x'), 0},
      {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x02", 10), false, "", 0}, // over 64 bits
      {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 10), false, "", 0}, // 2^64-1: too long
      {std::string("\xff\xff\xff\xff\xff\xff\xff\xff\xff\x81\x01", 11), false, "", 0},
  };
  for (const auto& c : cases)
  {
    blobdata_ref rest(c.bytes);
    if (c.ok)
    {
      EXPECT_EQ(c.field, std::string(read_tvrl_test_alt_field(rest)));
      EXPECT_EQ(c.left, rest.size());
    }
    else
      EXPECT_EQ("Invalid offline TVRL alternative block payload", what_of([&] { read_tvrl_test_alt_field(rest); }))
          << c.bytes.size() << " bytes";
  }
}

TEST(alt_blocks, records_of_both_forms)
{
  checked_store s;
  EXPECT_EQ(0u, s.db->get_alt_block_count());
  int calls = 0;
  EXPECT_TRUE(s.db->for_all_alt_blocks([&](const crypto::hash&, const alt_block_data_t&, const blobdata_ref*) {
    ++calls;
    return true;
  }, true));
  EXPECT_EQ(0, calls);
  {
    db_wtxn_guard g(s.db.get());
    s.db->add_alt_block(hash_of(1), header_of(1), "");
    s.db->add_alt_block(hash_of(2), header_of(2), "plain block blob");
    s.db->add_alt_block(hash_of(3), header_of(3), offline_payload({"block three", "tx a", "tx b"}));
    s.db->add_alt_block(hash_of(4), header_of(4), offline_payload({"block four"}));
    s.db->add_alt_block(hash_of(5), header_of(5), offline_marker);
    s.db->add_alt_block(hash_of(6), header_of(6), std::string("\0TVRLALT", 8));
    s.db->add_alt_block(hash_of(7), header_of(7), std::string("\0TVRLALT\x02\x01x", 11));
    EXPECT_EQ("Attempting to add alternate block that's already in the db",
              what_of([&] { s.db->add_alt_block(hash_of(2), header_of(9), "other"); }));
  }
  EXPECT_EQ(7u, s.db->get_alt_block_count());
  std::string rec;
  ASSERT_TRUE(s.raw().get("alt_blocks", key_bytes(hash_of(1)), &rec));
  EXPECT_EQ(header_bytes(header_of(1)), rec);
  ASSERT_TRUE(s.raw().get("alt_blocks", key_bytes(hash_of(2)), &rec));
  EXPECT_EQ(header_bytes(header_of(2)) + "plain block blob", rec);

  alt_block_data_t d{};
  blobdata blob;
  std::vector<blobdata> txs;
  EXPECT_FALSE(s.db->get_alt_block(hash_of(8), &d, &blob));
  EXPECT_TRUE(s.db->get_alt_block_record(hash_of(2), nullptr, nullptr, nullptr));
  // A plain record: header and blob filled, false when transactions are asked for.
  EXPECT_FALSE(s.db->get_alt_block_record(hash_of(2), &d, &blob, &txs));
  EXPECT_EQ(header_bytes(header_of(2)), header_bytes(d));
  EXPECT_EQ("plain block blob", blob);
  EXPECT_TRUE(txs.empty());
  ASSERT_TRUE(s.db->get_alt_block(hash_of(3), &d, &blob));
  EXPECT_EQ("block three", blob);
  txs = {"kept"};
  ASSERT_TRUE(s.db->get_alt_block_record(hash_of(3), nullptr, nullptr, &txs));
  EXPECT_EQ((std::vector<blobdata>{"kept", "tx a", "tx b"}), txs);
  txs.clear();
  EXPECT_TRUE(s.db->get_alt_block_record(hash_of(4), nullptr, &blob, &txs));
  EXPECT_EQ("block four", blob);
  EXPECT_TRUE(txs.empty());
  // Exactly the marker: the test form with nothing in it.
  EXPECT_EQ("Invalid offline TVRL alternative block payload", what_of([&] { s.db->get_alt_block(hash_of(5), &d, &blob); }));
  EXPECT_TRUE(s.db->get_alt_block(hash_of(5), &d, nullptr));
  // Eight bytes, or another version: plain blobs.
  ASSERT_TRUE(s.db->get_alt_block(hash_of(6), &d, &blob));
  EXPECT_EQ(std::string("\0TVRLALT", 8), blob);
  ASSERT_TRUE(s.db->get_alt_block(hash_of(7), &d, &blob));
  EXPECT_EQ(std::string("\0TVRLALT\x02\x01x", 11), blob);

  // The walk gives the block blob of either form; stopping early gives false.
  std::map<int, std::string> seen;
  EXPECT_EQ("Invalid offline TVRL alternative block payload", what_of([&] {
              s.db->for_all_alt_blocks([&](const crypto::hash& h, const alt_block_data_t& hd, const blobdata_ref* b) {
                EXPECT_EQ(h.data[0], hd.height);
                seen[h.data[0]] = std::string(*b);
                return true;
              }, true);
            }));
  EXPECT_EQ(4u, seen.size());
  EXPECT_EQ("", seen[1]);
  EXPECT_EQ("block three", seen[3]);
  EXPECT_EQ("block four", seen[4]);
  seen.clear();
  EXPECT_TRUE(s.db->for_all_alt_blocks([&](const crypto::hash& h, const alt_block_data_t&, const blobdata_ref* b) {
    seen[h.data[0]] = std::string(*b);
    return true;
  }, false));
  EXPECT_EQ(7u, seen.size());
  EXPECT_EQ("", seen[2]);
  int n = 0;
  EXPECT_FALSE(s.db->for_all_alt_blocks([&](const crypto::hash&, const alt_block_data_t&, const blobdata_ref*) {
    return ++n < 2;
  }, false));
  EXPECT_EQ(2, n);

  const std::string check = s.checker();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("alt_blocks 7 records, 3 offline")) << check;

  // Removal and dropping.
  {
    db_wtxn_guard g(s.db.get());
    s.db->remove_alt_block(hash_of(5));
    EXPECT_EQ("Error locating alternate block " + std::string(64, '0') + " in the db: " + mdb_strerror(MDB_NOTFOUND),
              what_of([&] { s.db->remove_alt_block(hash_of(0)); }));
  }
  EXPECT_EQ(6u, s.db->get_alt_block_count());
  EXPECT_FALSE(s.db->get_alt_block(hash_of(5), nullptr, nullptr));
  // Inside a batch the drop joins it: an abort takes it back.
  ASSERT_TRUE(s.db->batch_start());
  s.db->drop_alt_blocks();
  s.db->batch_abort();
  EXPECT_EQ(6u, s.db->get_alt_block_count());
  s.db->drop_alt_blocks();
  EXPECT_EQ(0u, s.db->get_alt_block_count());
  s.db->drop_alt_blocks();
  EXPECT_EQ(0u, s.db->get_alt_block_count());
}

TEST(alt_blocks, short_record_in_the_file)
{
  checked_store s;
  s.raw().put("alt_blocks", key_bytes(hash_of(1)), std::string(39, 'x'));
  EXPECT_EQ("Record size is less than expected", what_of([&] { s.db->get_alt_block(hash_of(1), nullptr, nullptr); }));
  EXPECT_EQ("Invalid alt_blocks key or record size",
            what_of([&] { s.db->for_all_alt_blocks([](const crypto::hash&, const alt_block_data_t&, const blobdata_ref*) { return true; }, false); }));
}

// ---- pruning seed property ----

TEST(pruning_seed, stored_value_sizes)
{
  checked_store s;
  EXPECT_EQ(0u, s.db->get_blockchain_pruning_seed());
  const std::string key("pruning_seed\0", 13);
  for (std::size_t size : {3u, 8u})
  {
    s.raw().put("properties", key, std::string(size, '\x01'));
    EXPECT_EQ("Failed to retrieve or create pruning seed: unexpected value size",
              what_of([&] { s.db->get_blockchain_pruning_seed(); }));
    EXPECT_EQ("Failed to retrieve or create pruning seed: unexpected value size",
              what_of([&] { s.db->prune_blockchain(0); }));
  }
  s.raw().put("properties", key, std::string("\x85\x01\0\0", 4));
  EXPECT_EQ(0x185u, s.db->get_blockchain_pruning_seed());
}

// ---- range reads ----

namespace {
test_chain::block_contents varied(std::uint64_t height)
{
  test_chain::block_contents c;
  c.v2_txs = height % 3;
  c.v1_txs = height % 4 == 1 ? 1 : 0;
  c.outputs = 1 + height % 3;
  return c;
}

std::uint64_t lmdb_read_u64(const std::string& rec, std::size_t offset)
{
  std::uint64_t v;
  std::memcpy(&v, rec.data() + offset, sizeof(v));
  return v;
}

// The raw block_info record of a height.
std::string block_info_bytes(DeradizeraRADI& db, std::uint64_t h)
{
  MDB_txn* txn;
  EXPECT_EQ(0, mdb_txn_begin(db.environment(), nullptr, MDB_RDONLY, &txn));
  MDB_dbi dbi;
  EXPECT_EQ(0, mdb_dbi_open(txn, "block_info", 0, &dbi));
  MDB_cursor* c;
  EXPECT_EQ(0, mdb_cursor_open(txn, dbi, &c));
  std::uint64_t zero = 0, wanted = h;
  MDB_val k = {8, &zero}, v = {8, &wanted};
  std::string rec;
  if (mdb_cursor_get(c, &k, &v, MDB_GET_BOTH) == 0)
    rec.assign(static_cast<char*>(v.mv_data), v.mv_size);
  mdb_cursor_close(c);
  mdb_txn_abort(txn);
  return rec;
}

// The chain every range test reads: more block-info records than one page holds. Built
// once per process into a closed store; each case opens its own copy of that store.
struct range_chain_source
{
  checked_store s;
  range_chain_source()
  {
    test_chain::add_blocks(*s.db, s.chain, 300, 64, varied);
    s.close();
  }
};

const checked_store& range_source()
{
  static const range_chain_source source;
  return source.s;
}

struct range_chain
{
  checked_store s{range_source().dir.path};
  const std::vector<test_chain::built_block>& blocks() const { return range_source().chain.chain(); }
  const test_chain::built_block& at(std::uint64_t h) const { return blocks()[h]; }
};
} // namespace

TEST(block_ranges, visits_and_field_reads)
{
  range_chain r;
  auto& db = *r.s.db;
  std::vector<std::uint64_t> visited;
  auto collect = [&](std::uint64_t h, const crypto::hash& id, const block& b) {
    EXPECT_EQ(r.at(h).hash, id);
    EXPECT_EQ(r.at(h).blk.timestamp, b.timestamp);
    visited.push_back(h);
    return true;
  };
  EXPECT_TRUE(db.for_blocks_range(0, 3, collect));
  EXPECT_EQ((std::vector<std::uint64_t>{0, 1, 2, 3}), visited);
  visited.clear();
  EXPECT_TRUE(db.for_blocks_range(298, 1000, collect));
  EXPECT_EQ((std::vector<std::uint64_t>{298, 299}), visited);
  visited.clear();
  EXPECT_TRUE(db.for_blocks_range(300, 400, collect));
  EXPECT_TRUE(visited.empty());
  EXPECT_TRUE(db.for_blocks_range(50, 10, collect));
  EXPECT_EQ((std::vector<std::uint64_t>{50}), visited);
  visited.clear();
  EXPECT_FALSE(db.for_blocks_range(5, 20, [&](std::uint64_t h, const crypto::hash&, const block&) {
    visited.push_back(h);
    return h < 7;
  }));
  EXPECT_EQ((std::vector<std::uint64_t>{5, 6, 7}), visited);

  // Weights over runs crossing record pages, checked against single reads.
  for (std::uint64_t start : {0ull, 1ull, 41ull, 42ull, 250ull})
    for (std::size_t count : {1u, 2u, 43u, 100u, 400u})
    {
      const auto w = db.get_block_weights(start, count);
      const auto lt = db.get_long_term_block_weights(start, count);
      const std::size_t want = std::min<std::uint64_t>(count, 300 - start);
      ASSERT_EQ(want, w.size()) << start << " " << count;
      ASSERT_EQ(want, lt.size());
      for (std::size_t i = 0; i < want; ++i)
      {
        EXPECT_EQ(r.at(start + i).weight, w[i]);
        EXPECT_EQ(r.at(start + i).long_term_weight, lt[i]);
      }
    }
  EXPECT_TRUE(db.get_block_weights(299, 0).empty());
  EXPECT_EQ("Height 300 not in blockchain", what_of([&] { db.get_block_weights(300, 0); }));
  EXPECT_EQ("Height 301 not in blockchain", what_of([&] { db.get_long_term_block_weights(301, 5); }));

  // RingCT output counts: any order, repeats, runs.
  std::vector<std::uint64_t> rct_counts;
  std::uint64_t total = 0;
  for (const auto& b : r.blocks())
  {
    if (b.blk.miner_tx.version >= 2)
      total += b.blk.miner_tx.vout.size();
    for (const auto& t : b.txs)
      if (t.first.version >= 2)
        total += t.first.vout.size();
    rct_counts.push_back(total);
  }
  EXPECT_EQ((std::vector<std::uint64_t>{rct_counts[5], rct_counts[5], rct_counts[3], rct_counts[4]}),
            db.get_block_cumulative_rct_outputs({5, 5, 3, 4}));
  std::vector<std::uint64_t> all_heights;
  for (std::uint64_t h = 0; h < 300; ++h)
    all_heights.push_back(h);
  EXPECT_EQ(rct_counts, db.get_block_cumulative_rct_outputs(all_heights));
  EXPECT_TRUE(db.get_block_cumulative_rct_outputs({}).empty());
  EXPECT_EQ("Attempt to get rct distribution from height 300 failed -- block size not in db",
            what_of([&] { db.get_block_cumulative_rct_outputs({1, 2, 300}); }));
  EXPECT_THROW(db.get_block_cumulative_rct_outputs({300}), BLOCK_DNE);

  // Hash and block lists.
  EXPECT_TRUE(db.get_hashes_range(7, 6).empty());
  EXPECT_TRUE(db.get_blocks_range(7, 6).empty());
  EXPECT_EQ(std::vector<crypto::hash>{r.at(9).hash}, db.get_hashes_range(9, 9));
  const auto blocks = db.get_blocks_range(10, 14);
  ASSERT_EQ(5u, blocks.size());
  for (std::size_t i = 0; i < 5; ++i)
    EXPECT_EQ(r.at(10 + i).hash, get_block_hash(blocks[i]));
  EXPECT_THROW(db.get_hashes_range(298, 300), BLOCK_DNE);
}

TEST(block_ranges, blocks_from_a_height)
{
  range_chain r;
  auto& db = *r.s.db;
  const std::size_t big = 1000000000;
  std::vector<BlockchainDB::block_entry> got;
  ASSERT_TRUE(db.get_blocks_from(20, 3, 10, big, big, got, false, true, true));
  ASSERT_EQ(10u, got.size());
  for (std::size_t i = 0; i < got.size(); ++i)
  {
    const auto& b = r.at(20 + i);
    EXPECT_EQ(b.blob, got[i].first.first);
    EXPECT_EQ(get_transaction_hash(b.blk.miner_tx), got[i].first.second);
    ASSERT_EQ(b.txs.size(), got[i].second.size());
    for (std::size_t t = 0; t < b.txs.size(); ++t)
    {
      EXPECT_EQ(b.blk.tx_hashes[t], got[i].second[t].first);
      EXPECT_EQ(b.txs[t].second, got[i].second[t].second);
    }
  }
  // Pruned blobs stop where the prunable part starts; no miner hash when not asked.
  got.clear();
  ASSERT_TRUE(db.get_blocks_from(21, 1, 3, big, big, got, true, true, false));
  ASSERT_EQ(3u, got.size());
  for (std::size_t i = 0; i < 3; ++i)
  {
    EXPECT_EQ(crypto::hash{}, got[i].first.second);
    const auto& b = r.at(21 + i);
    for (std::size_t t = 0; t < b.txs.size(); ++t)
    {
      blobdata pruned;
      ASSERT_TRUE(db.get_pruned_tx_blob(b.blk.tx_hashes[t], pruned));
      EXPECT_EQ(pruned, got[i].second[t].second);
      EXPECT_EQ(0u, b.txs[t].second.find(pruned));
    }
  }
  // Limits: size 0 still gives the minimum; no blocks when the maximum is 0; no
  // transactions allowed stops after the minimum; appended, not replaced.
  got.clear();
  db.get_blocks_from(0, 3, 100, big, 0, got, false, true, false);
  EXPECT_EQ(3u, got.size());
  db.get_blocks_from(0, 3, 0, big, big, got, false, true, false);
  EXPECT_EQ(3u, got.size());
  got.clear();
  db.get_blocks_from(100, 4, 100, 0, big, got, false, true, false);
  EXPECT_EQ(4u, got.size());
  EXPECT_EQ(r.at(103).blob, got[3].first.first);
  got.clear();
  db.get_blocks_from(295, 1, 100, big, big, got, false, true, false);
  EXPECT_EQ(5u, got.size());
  got.clear();
  EXPECT_TRUE(db.get_blocks_from(300, 1, 100, big, big, got, false, true, false));
  EXPECT_TRUE(got.empty());
  // A block without transactions keeps the walk aligned for the next one (heights 0 and 3 here).
  got.clear();
  db.get_blocks_from(0, 1, 5, big, big, got, false, true, false);
  ASSERT_EQ(5u, got.size());
  EXPECT_TRUE(got[0].second.empty());
  EXPECT_TRUE(got[3].second.empty());
  ASSERT_FALSE(got[4].second.empty());
  EXPECT_EQ(r.at(4).txs.back().second, got[4].second.back().second);
}

TEST(block_ranges, cumulative_difficulty_correction)
{
  range_chain r;
  auto& db = *r.s.db;
  r.s.db->sync();
  const std::string before = run("mdb_dump -s block_info " + r.s.dir.path);
  EXPECT_EQ("Incorrect new_cumulative_difficulties size",
            what_of([&] { db.correct_block_cumulative_difficulties(290, std::vector<difficulty_type>(9, 5)); }));
  db.sync();
  EXPECT_EQ(before, run("mdb_dump -s block_info " + r.s.dir.path));

  std::vector<difficulty_type> values;
  const difficulty_type big = (difficulty_type(0x0123456789abcdefull) << 64) | 0xfedcba9876543210ull;
  for (std::uint64_t h = 290; h < 300; ++h)
    values.push_back(big + h);
  std::vector<std::string> records_before;
  for (std::uint64_t h = 280; h < 300; ++h)
  {
    records_before.push_back(block_info_bytes(*r.s.db, h));
  }
  db.correct_block_cumulative_difficulties(290, values);
  for (std::uint64_t h = 280; h < 300; ++h)
  {
    const difficulty_type want = h < 290 ? r.at(h).cumulative_difficulty : big + h;
    EXPECT_EQ(want, db.get_block_cumulative_difficulty(h)) << h;
  }
  // Only bytes 32 to 47 of the rewritten records change.
  for (std::uint64_t h = 280; h < 300; ++h)
  {
    const std::string rec = block_info_bytes(*r.s.db, h);
    const std::string& old = records_before[h - 280];
    ASSERT_EQ(96u, rec.size());
    EXPECT_EQ(old.substr(0, 32), rec.substr(0, 32));
    EXPECT_EQ(old.substr(48), rec.substr(48));
    if (h >= 290)
    {
      EXPECT_EQ(std::uint64_t(big + h), lmdb_read_u64(rec, 32));
      EXPECT_EQ(0x0123456789abcdefull, lmdb_read_u64(rec, 40));
    }
    else
      EXPECT_EQ(old, rec);
  }
  // An empty list at the top rewrites nothing.
  db.sync();
  const std::string after = run("mdb_dump -s block_info " + r.s.dir.path);
  db.correct_block_cumulative_difficulties(300, {});
  db.sync();
  EXPECT_EQ(after, run("mdb_dump -s block_info " + r.s.dir.path));
}

// ---- output statistics ----

namespace {
// Plain outputs of amount 10 only where asked: heights map to v1 transactions carrying
// one output each (their amounts go 10, 110, 210, 10, ...).
std::function<test_chain::block_contents(std::uint64_t)> v1_outputs_at(std::map<std::uint64_t, std::size_t> at)
{
  return [at](std::uint64_t h) {
    test_chain::block_contents c;
    auto it = at.find(h);
    if (it != at.end())
    {
      c.v1_txs = it->second;
      c.outputs = 1;
    }
    return c;
  };
}
} // namespace

TEST(output_statistics, histogram)
{
  checked_store s;
  test_chain::add_blocks(*s.db, s.chain, 100, 30, v1_outputs_at({{85, 1}, {89, 1}, {90, 1}, {95, 1}, {40, 2}}));
  auto& db = *s.db;
  using entry = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

  // Every amount of the table, counted against a walk of the records.
  std::map<std::uint64_t, std::uint64_t> walked;
  db.for_all_outputs([&](std::uint64_t amount, const crypto::hash&, std::uint64_t, std::size_t) {
    ++walked[amount];
    return true;
  });
  const auto every = db.get_output_histogram({}, false, 0, 0);
  ASSERT_EQ(walked.size(), every.size());
  for (const auto& e : every)
  {
    EXPECT_EQ(walked[e.first], std::get<0>(e.second));
    EXPECT_EQ(0u, std::get<1>(e.second));
    EXPECT_EQ(0u, std::get<2>(e.second));
  }
  const auto at_least_two = db.get_output_histogram({}, false, 0, 2);
  for (const auto& e : at_least_two)
    EXPECT_GE(std::get<0>(e.second), 2u);
  EXPECT_EQ(1u, at_least_two.count(10));

  EXPECT_EQ((std::map<std::uint64_t, entry>{{7, entry{0, 0, 0}}}), db.get_output_histogram({7}, true, 0, 0));
  EXPECT_TRUE(db.get_output_histogram({7}, true, 0, 1).empty());
  EXPECT_EQ((std::map<std::uint64_t, entry>{{10, entry{5, 0, 0}}, {110, entry{1, 0, 0}}}),
            db.get_output_histogram({110, 10, 10}, false, 0, 0));

  // Chain height 100, amount 10 at heights 40, 85, 89, 90, 95: the one at 95 is too young.
  EXPECT_EQ((std::map<std::uint64_t, entry>{{10, entry{5, 4, 0}}}), db.get_output_histogram({10}, true, 0, 0));
  // Recent from block 89's time: the outputs at 90 and 89, stopping at 85.
  const std::uint64_t cutoff = s.chain.chain()[89].blk.timestamp;
  ASSERT_LT(s.chain.chain()[85].blk.timestamp, cutoff);
  ASSERT_GT(s.chain.chain()[90].blk.timestamp, cutoff);
  EXPECT_EQ((std::map<std::uint64_t, entry>{{10, entry{5, 4, 2}}}), db.get_output_histogram({10}, false, cutoff, 0));
  EXPECT_EQ((std::map<std::uint64_t, entry>{{10, entry{5, 4, 2}}}), db.get_output_histogram({10}, true, cutoff, 5));
  EXPECT_TRUE(db.get_output_histogram({10}, true, cutoff, 6).empty());
}

TEST(output_statistics, distribution)
{
  checked_store s;
  // Amount 10 at heights 2, 2 (the first and fourth v1 transaction) and 5; chain height 8.
  test_chain::add_blocks(*s.db, s.chain, 8, 0, v1_outputs_at({{2, 4}, {5, 1}}));
  auto& db = *s.db;
  std::vector<std::uint64_t> d = {9, 9};
  std::uint64_t base = 77;
  EXPECT_FALSE(db.get_output_distribution(10, 8, 0, d, base));
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(77u, base);

  struct
  {
    std::uint64_t amount, from, to;
    std::vector<std::uint64_t> want;
  } cases[] = {
      {10, 0, 0, {0, 0, 2, 2, 2, 3, 3, 3}},
      {10, 3, 0, {2, 2, 3, 3, 3}},
      {10, 7, 0, {3}},
      {110, 0, 0, {0, 0, 1, 1, 1, 1, 1, 1}},
      {12345, 1, 0, {0, 0, 0, 0, 0, 0, 0}},
      // An upper height ends the list there: nothing beyond it is counted.
      {10, 0, 3, {0, 0, 2, 2}},
      {10, 0, 5, {0, 0, 2, 2, 2, 3}},
      {10, 0, 100, {0, 0, 2, 2, 2, 3, 3, 3}},
      {10, 4, 3, {2}},
  };
  for (const auto& c : cases)
  {
    base = 77;
    ASSERT_TRUE(db.get_output_distribution(c.amount, c.from, c.to, d, base)) << c.amount << " " << c.from;
    EXPECT_EQ(c.want, d) << c.amount << " " << c.from << " " << c.to;
    EXPECT_EQ(0u, base);
  }
}

// ---- pruning ----

namespace {
test_chain::block_contents prune_contents(std::uint64_t h)
{
  test_chain::block_contents c;
  c.v2_txs = h >= 1 && h <= 10 ? 1 : 0;
  c.v1_txs = h % 500 == 0 && h > 0 ? 1 : 0;
  return c;
}

std::uint64_t tx_id_of(BlockchainDB& db, const crypto::hash& h)
{
  std::uint64_t id = ~0ull;
  EXPECT_TRUE(db.tx_exists(h, id));
  return id;
}

// Every transaction of the chain with its block height.
std::vector<std::pair<transaction, std::uint64_t>> all_txs(const test_chain::builder& b)
{
  std::vector<std::pair<transaction, std::uint64_t>> out;
  for (const auto& blk : b.chain())
  {
    out.emplace_back(blk.blk.miner_tx, blk.height);
    for (const auto& t : blk.txs)
      out.emplace_back(t.first, blk.height);
  }
  return out;
}
} // namespace

TEST(chain_pruning, prune_then_update_a_long_chain)
{
  checked_store s;
  test_chain::add_blocks(*s.db, s.chain, 10000, 2500, prune_contents);
  auto& db = *s.db;
  auto raw = s.raw();
  ASSERT_EQ(10000u, db.height());
  const std::uint32_t seed = tools::make_pruning_seed(3, 3);
  EXPECT_EQ(0x182u, seed);

  {
    log_capture logs("blockchain.db.lmdb:DEBUG");
    EXPECT_TRUE(db.update_pruning());
    EXPECT_TRUE(db.check_pruning());
    EXPECT_EQ(2u, logs.count("Pruning not enabled, nothing to do"));
  }
  EXPECT_EQ(0u, db.get_blockchain_pruning_seed());

  log_capture logs("blockchain.db.lmdb:DEBUG");
  ASSERT_TRUE(db.prune_blockchain(seed));
  EXPECT_EQ(seed, db.get_blockchain_pruning_seed());
  // Blocks 0..4499 left the tip window and are outside stripe 3: everything of
  // version 2 there goes, 4096 deletions to a commit.
  std::uint64_t expect_deleted = 0, expect_tip = 0;
  const auto txs = all_txs(s.chain);
  for (const auto& t : txs)
  {
    const std::uint64_t id = tx_id_of(db, get_transaction_hash(t.first));
    const bool recent = t.second >= 4500;
    const bool kept = recent || t.first.version == 1;
    expect_deleted += kept ? 0 : 1;
    expect_tip += recent ? 1 : 0;
    EXPECT_EQ(kept, raw.get("txs_prunable", key_bytes(id))) << t.second;
    EXPECT_TRUE(raw.get("txs_pruned", key_bytes(id)));
  }
  EXPECT_EQ(4509u, expect_deleted);
  EXPECT_EQ(txs.size() - expect_deleted, raw.entries("txs_prunable"));
  EXPECT_EQ(expect_tip, raw.entries("txs_prunable_tip"));
  EXPECT_EQ(1u, logs.count("Committing txn at checkpoint..."));
  EXPECT_EQ(expect_deleted, logs.count("Pruning at height "));
  EXPECT_TRUE(logs.has("blockchain.db.lmdb|INFO|Pruning blockchain...")) << logs.text().substr(0, 2000);
  EXPECT_TRUE(logs.has(" pruned in 4509 records (")) << logs.text().substr(logs.text().size() - 2000);
  EXPECT_TRUE(logs.has(", 4509/" + std::to_string(txs.size()) + " pruned records"));
  // A version-1 transaction in the pruned stripes still reads whole.
  blobdata whole;
  const auto& v1_block = s.chain.chain()[1500];
  ASSERT_EQ(1u, v1_block.txs.size());
  ASSERT_TRUE(db.get_tx_blob(get_transaction_hash(v1_block.txs[0].first), whole));
  EXPECT_EQ(v1_block.txs[0].second, whole);

  // A check right after finds nothing; a repeated prune deletes nothing.
  logs.clear();
  EXPECT_TRUE(db.check_pruning());
  EXPECT_EQ(0u, logs.count("|ERROR|"));
  EXPECT_TRUE(logs.has("Checking blockchain pruning..."));
  EXPECT_TRUE(db.prune_blockchain(0));
  EXPECT_EQ(seed, db.get_blockchain_pruning_seed());
  EXPECT_EQ(expect_deleted, logs.count("Already pruned at height "));
  EXPECT_EQ(txs.size() - expect_deleted, raw.entries("txs_prunable"));
  EXPECT_EQ("Blockchain already pruned with different seed", what_of([&] { db.prune_blockchain(tools::make_pruning_seed(2, 3)); }));

  // Update: blocks 4500..4599 leave the tip window after 100 more blocks.
  test_chain::add_blocks(db, s.chain, 100, 0, prune_contents);
  const std::uint64_t tip_before = raw.entries("txs_prunable_tip");
  const std::uint64_t prunable_before = raw.entries("txs_prunable");
  logs.clear();
  EXPECT_TRUE(db.update_pruning());
  EXPECT_EQ(0u, logs.count("Committing txn at checkpoint..."));
  EXPECT_EQ(100u, logs.count("Pruning at height "));
  EXPECT_TRUE(logs.has(", 100/101 pruned records")) << logs.text();
  EXPECT_EQ(tip_before - 101, raw.entries("txs_prunable_tip"));
  EXPECT_EQ(prunable_before - 100, raw.entries("txs_prunable"));
  EXPECT_TRUE(raw.get("txs_prunable", key_bytes(tx_id_of(db, get_transaction_hash(s.chain.chain()[4500].txs[0].first)))));
  EXPECT_FALSE(raw.get("txs_prunable", key_bytes(tx_id_of(db, get_transaction_hash(s.chain.chain()[4550].blk.miner_tx)))));
  EXPECT_TRUE(db.check_pruning());

  // A kept record gone: reported, and the check is no success.
  const std::uint64_t id = tx_id_of(db, get_transaction_hash(s.chain.chain()[9000].blk.miner_tx));
  raw.del("txs_prunable", key_bytes(id));
  logs.clear();
  EXPECT_FALSE(db.check_pruning());
  EXPECT_EQ(1u, logs.count("|ERROR|"));
  EXPECT_TRUE(logs.has("blockchain.db.lmdb|ERROR|Prunable data not found for unpruned height 9000/10100, seed 182"))
      << logs.text().substr(0, 3000);
  // Prunable data left where the seed drops it is reported too.
  const std::uint64_t id2 = tx_id_of(db, get_transaction_hash(s.chain.chain()[20].blk.miner_tx));
  raw.put("txs_prunable", key_bytes(id2), "");
  logs.clear();
  EXPECT_FALSE(db.check_pruning());
  EXPECT_TRUE(logs.has("Prunable data found for pruned height 20/10100, seed 182"));

  const std::string check = s.checker();
  EXPECT_NE(std::string::npos, check.find("schema ok")) << check;
  EXPECT_NE(std::string::npos, check.find("records ok: 10100 blocks")) << check;
}

TEST(chain_pruning, seed_refusals)
{
  {
    DeradizeraRADI closed;
    for (std::uint32_t log_stripes : {1u, 2u, 4u, 5u, 6u, 7u})
      EXPECT_EQ("Pruning seed not in range", what_of([&] { closed.prune_blockchain(log_stripes << 7); }));
    EXPECT_EQ("Pruning seed not in range", what_of([&] { closed.prune_blockchain((3u << 7) | 8); }));
    EXPECT_EQ("DB operation attempted on a not-open DB instance", what_of([&] { closed.prune_blockchain((3u << 7) | 7); }));
    EXPECT_EQ("DB operation attempted on a not-open DB instance", what_of([&] { closed.prune_blockchain(0); }));
  }
  checked_store s;
  test_chain::add_blocks(*s.db, s.chain, 5, 0, prune_contents);
  // Log-stripes 0 with low bits 5 is stripe 6.
  EXPECT_TRUE(s.db->prune_blockchain(5));
  EXPECT_EQ(tools::make_pruning_seed(6, 3), s.db->get_blockchain_pruning_seed());
  EXPECT_TRUE(s.db->prune_blockchain(0));
  EXPECT_EQ(tools::make_pruning_seed(6, 3), s.db->get_blockchain_pruning_seed());
  EXPECT_EQ("Blockchain already pruned with different seed", what_of([&] { s.db->prune_blockchain(tools::make_pruning_seed(1, 3)); }));
  // Everything is inside the tip window: nothing deleted, all in the tip table.
  EXPECT_EQ(9u, s.db->get_tx_count());
  EXPECT_EQ(9u, s.raw().entries("txs_prunable"));
  EXPECT_EQ(9u, s.raw().entries("txs_prunable_tip"));

  const std::string key("pruning_seed\0", 13);
  const std::uint32_t other_base = (2u << 7) | 5; // stripe 6 of four: no valid seed, but on disk
  s.raw().put("properties", key, std::string(reinterpret_cast<const char*>(&other_base), 4));
  EXPECT_EQ("Blockchain already pruned with different base", what_of([&] { s.db->prune_blockchain(0); }));
  EXPECT_EQ("Blockchain already pruned with different base", what_of([&] { s.db->update_pruning(); }));

  // A random stripe on an unpruned store, kept afterwards.
  checked_store fresh;
  test_chain::add_blocks(*fresh.db, fresh.chain, 3, 0, prune_contents);
  EXPECT_TRUE(fresh.db->prune_blockchain(0));
  const std::uint32_t got = fresh.db->get_blockchain_pruning_seed();
  EXPECT_EQ(3u, (got >> 7) & 7);
  EXPECT_GE((got & 0x7f) + 1, 1u);
  EXPECT_LE((got & 0x7f) + 1, 8u);
  EXPECT_TRUE(fresh.db->prune_blockchain(0));
  EXPECT_EQ(got, fresh.db->get_blockchain_pruning_seed());
}

// ---- writes and their transactions ----

TEST(pool_records, failed_add_commits_nothing_and_others_see_only_commits)
{
  checked_store s;
  s.raw().put("txpool_blob", key_bytes(hash_of(5)), "left behind");
  try
  {
    db_wtxn_guard g(s.db.get());
    s.db->add_txpool_tx(hash_of(5), "new", meta_with(relay_method::local));
    FAIL() << "the blob put must fail";
  }
  catch (const DB_ERROR& e)
  {
    EXPECT_STREQ("Attempting to add txpool tx blob that's already in the db", e.what());
  }
  // The metadata put before the failure went with the aborted transaction.
  EXPECT_FALSE(s.db->txpool_has_tx(hash_of(5), relay_category::all));
  EXPECT_EQ(0u, s.db->get_txpool_tx_count(relay_category::all));

  s.db->block_wtxn_start();
  s.db->add_txpool_tx(hash_of(6), "six", meta_with(relay_method::broadcast));
  EXPECT_TRUE(s.db->txpool_has_tx(hash_of(6), relay_category::public_txs));
  std::thread([&] {
    EXPECT_FALSE(s.db->txpool_has_tx(hash_of(6), relay_category::all));
    EXPECT_EQ(0u, s.db->get_txpool_tx_count(relay_category::all));
  }).join();
  s.db->block_wtxn_stop();
  std::thread([&] {
    EXPECT_TRUE(s.db->txpool_has_tx(hash_of(6), relay_category::all));
    EXPECT_EQ(1u, s.db->get_txpool_tx_count(relay_category::public_txs));
  }).join();
}

TEST(alt_blocks, drop_from_another_thread_than_the_batch_owner_is_refused)
{
  checked_store s;
  {
    db_wtxn_guard g(s.db.get());
    s.db->add_alt_block(hash_of(1), header_of(1), "one");
  }
  ASSERT_TRUE(s.db->batch_start());
  std::string refused;
  std::thread([&] { refused = what_of([&] { s.db->drop_alt_blocks(); }); }).join();
  EXPECT_EQ("batch transaction owned by other thread", refused);
  s.db->drop_alt_blocks();
  s.db->batch_stop();
  EXPECT_EQ(0u, s.db->get_alt_block_count());
}

TEST(block_ranges, failed_difficulty_correction_in_a_batch_cannot_be_committed)
{
  range_chain r;
  auto& db = *r.s.db;
  std::vector<std::string> before;
  for (std::uint64_t h = 290; h < 300; ++h)
    before.push_back(block_info_bytes(db, h));
  // Height 295 loses its record: the rewrite fails half way.
  r.s.raw().edit("block_info", [&](MDB_txn* txn, MDB_dbi dbi) {
    std::uint64_t zero = 0;
    MDB_val k = {8, &zero}, v = {before[5].size(), &before[5][0]};
    return mdb_del(txn, dbi, &k, &v);
  });
  ASSERT_TRUE(db.batch_start());
  EXPECT_EQ("Failed to get block info: " + std::string(mdb_strerror(MDB_NOTFOUND)), what_of([&] {
              db.correct_block_cumulative_difficulties(290, std::vector<difficulty_type>(10, difficulty_type(42)));
            }));
  // The commit is refused and the batch is gone with what it held.
  EXPECT_THROW(db.batch_stop(), DB_ERROR);
  EXPECT_THROW(db.batch_abort(), DB_ERROR);
  for (std::uint64_t h = 290; h < 295; ++h)
    EXPECT_EQ(before[h - 290], block_info_bytes(db, h)) << h;
}
