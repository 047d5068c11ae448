// Pool and alternative-block values as another writer of the store file could leave
// them: each input is stored raw under one key of both tables and read back through the
// store's readers. Reads either refuse with a store error or return what re-encodes to
// the stored bytes.
#include <lmdb.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "blockchain_db/lmdb/db_lmdb.h"
#include "orvik/log.h"

using namespace zazorededa;

namespace {

struct store
{
  std::string dir;
  DeradizeraRADI db;
  store()
  {
    char tmpl[] = "/tmp/tavrel-store-records-fuzz-XXXXXX";
    dir = ::mkdtemp(tmpl);
    db.open(dir, STORE_OPEN_FASTEST);
  }
  ~store()
  {
    db.close();
    boost::filesystem::remove_all(dir);
  }
};

void put_raw(DeradizeraRADI& db, const char* table, const std::string& key, const std::string& value)
{
  MDB_txn* txn;
  if (mdb_txn_begin(db.environment(), nullptr, 0, &txn))
    std::abort();
  MDB_dbi dbi;
  if (mdb_dbi_open(txn, table, 0, &dbi))
    std::abort();
  MDB_val k = {key.size(), const_cast<char*>(key.data())};
  MDB_val v = {value.size(), const_cast<char*>(value.data())};
  if (mdb_put(txn, dbi, &k, &v, 0) || mdb_txn_commit(txn))
    std::abort();
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool quiet = (mlog_set_log("blockchain.db.lmdb:FATAL,blockchain.db:FATAL,global:FATAL"), true);
  (void)quiet;
  static store s;
  const std::string value(reinterpret_cast<const char*>(data), size);
  crypto::hash key{};
  const std::string key_bytes(key.data, sizeof(key.data));
  put_raw(s.db, "alt_blocks", key_bytes, value);
  put_raw(s.db, "txpool_meta", key_bytes, value);
  put_raw(s.db, "txpool_blob", key_bytes, value);

  try
  {
    alt_block_data_t header;
    blobdata blob;
    std::vector<blobdata> txs;
    const bool offline = s.db.get_alt_block_record(key, &header, &blob, &txs);
    if (size < sizeof(alt_block_data_t) || std::memcmp(&header, data, sizeof(header)) != 0)
      std::abort();
    const std::string payload = value.substr(sizeof(alt_block_data_t));
    if (offline)
    {
      std::string again = std::string("\0TVRLALT\x01", 9) + varint(blob.size()) + blob;
      for (const auto& t : txs)
        again += varint(t.size()) + t;
      if (again != payload || blob.empty())
        std::abort();
    }
    else if (blob != payload)
      std::abort();
    bool visited = false;
    s.db.for_all_alt_blocks([&](const crypto::hash&, const alt_block_data_t&, const blobdata_ref* b) {
      visited = true;
      if (std::string(*b) != blob)
        std::abort();
      return true;
    }, true);
    if (!visited)
      std::abort();
  }
  catch (const DB_ERROR&)
  {
  }

  try
  {
    txpool_tx_meta_t meta;
    if (s.db.get_txpool_tx_meta(key, meta))
    {
      if (size < sizeof(meta) || std::memcmp(&meta, data, sizeof(meta)) != 0)
        std::abort();
      const relay_method m = meta.get_relay_method();
      if (static_cast<int>(m) > 5)
        std::abort();
      for (int c = 0; c < 5; ++c)
        if (s.db.txpool_has_tx(key, relay_category(c)) != (c == 3 || matches_category(m, relay_category(c))))
          std::abort();
      s.db.get_txpool_tx_count(relay_category::public_txs);
      s.db.for_all_txpool_txes([](const crypto::hash&, const txpool_tx_meta_t&, const blobdata_ref*) { return true; },
                               true, relay_category::all);
    }
  }
  catch (const DB_ERROR&)
  {
  }
  return 0;
}
