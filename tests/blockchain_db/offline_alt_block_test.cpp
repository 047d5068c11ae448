// Offline alternative blocks written with their transaction blobs: the stored record is
// parsed by python3-lmdb from the documented layout (40-byte little-endian header, marker,
// varint-framed fields) and read back through the store.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "store_test_support.h"
#include "blockchain_db/locked_txn.h"
#include "blockchain_db/lmdb/db_lmdb.h"

using namespace zazorededa;

namespace {

using store_test::run;
using store_test::temp_dir;

crypto::hash hash_filled_with(char c)
{
  crypto::hash h;
  std::memset(h.data, c, 32);
  return h;
}

alt_block_data_t counting_header(std::uint64_t n) { return alt_block_data_t{n, n + 1, n + 2, n + 3, n + 4}; }

std::string error_text_of(const std::function<void()>& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "(no error)";
}

TEST(offline_alt_block, records_round_trip_and_follow_the_layout)
{
  temp_dir dir;
  auto db = std::make_unique<DeradizeraRADI>(true);
  db->open(dir.path, STORE_OPEN_FAST);
  // Field lengths across the varint boundaries.
  const std::vector<blobdata> txs = {std::string(1, 'a'), std::string(127, 'b'), std::string(128, 'c'),
                                     std::string(16384, 'd')};
  {
    db_wtxn_guard g(db.get());
    db->add_tvrl_test_alt_block(hash_filled_with(1), counting_header(10), "block one", txs);
    db->add_tvrl_test_alt_block(hash_filled_with(2), counting_header(20), "empty block", {});
    db->add_alt_block(hash_filled_with(3), counting_header(30), "plain");
    db->add_alt_block(hash_filled_with(4), counting_header(40), std::string("\0TVRLALT", 8));
  }
  std::vector<blobdata> back = {"stale"};
  EXPECT_TRUE(db->get_tvrl_test_alt_transactions(hash_filled_with(1), back));
  EXPECT_EQ(back, txs);
  back = {"stale"};
  EXPECT_TRUE(db->get_tvrl_test_alt_transactions(hash_filled_with(2), back));
  EXPECT_TRUE(back.empty());
  back = {"stale"};
  EXPECT_FALSE(db->get_tvrl_test_alt_transactions(hash_filled_with(3), back));
  EXPECT_TRUE(back.empty());
  EXPECT_FALSE(db->get_tvrl_test_alt_transactions(hash_filled_with(4), back));
  EXPECT_FALSE(db->get_tvrl_test_alt_transactions(hash_filled_with(5), back));

  alt_block_data_t h{};
  blobdata blob;
  ASSERT_TRUE(db->get_alt_block(hash_filled_with(2), &h, &blob));
  EXPECT_EQ(blob, "empty block");
  EXPECT_EQ(h.already_generated_coins, 24u);
  ASSERT_TRUE(db->get_alt_block(hash_filled_with(4), &h, &blob));
  EXPECT_EQ(blob, std::string("\0TVRLALT", 8));
  db->close();
  db.reset();

  const std::string script = R"(
import sys, lmdb, struct
env = lmdb.open(sys.argv[1], max_dbs=64, readonly=True, lock=False)
alt = env.open_db(b'alt_blocks')
def varint(b, i):
    v = s = 0
    while True:
        c = b[i]; i += 1
        v |= (c & 0x7f) << s; s += 7
        if not c & 0x80:
            return v, i
with env.begin() as t:
    for k, v in t.cursor(db=alt):
        hdr = struct.unpack('<5Q', v[:40])
        rest = v[40:]
        if len(rest) > 8 and rest[:8] == b'\x00TVRLALT' and rest[8] == 1:
            i, fields = 9, []
            while i < len(rest):
                n, i = varint(rest, i)
                fields.append(rest[i:i + n]); i += n
            print(k[:1].hex(), hdr[0], hdr[4], 'offline', fields[0].decode(), [len(f) for f in fields[1:]])
        else:
            print(k[:1].hex(), hdr[0], 'plain', len(rest))
)";
  const std::string path = dir.path + "/../offline-alt-read.py";
  FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(script.c_str(), f);
  std::fclose(f);
  const std::string out = run(std::string(TAVREL_PYTHON) + " " + path + " " + dir.path + " 2>&1");
  std::remove(path.c_str());
  EXPECT_EQ(out, "01 10 14 offline block one [1, 127, 128, 16384]\n"
                 "02 20 24 offline empty block []\n"
                 "03 30 plain 5\n"
                 "04 40 plain 8\n");
}

TEST(offline_alt_block, a_record_of_header_and_marker_only_is_refused)
{
  temp_dir dir;
  DeradizeraRADI db(true);
  db.open(dir.path, STORE_OPEN_FAST);
  {
    db_wtxn_guard g(&db);
    db.add_alt_block(hash_filled_with(1), counting_header(1), std::string("\0TVRLALT\x01", 9));
    db.add_alt_block(hash_filled_with(2), counting_header(2), std::string("\0TVRLALT\x01\x05" "ab", 12));
  }
  std::vector<blobdata> txs;
  for (char c : {1, 2})
    EXPECT_EQ(error_text_of([&] { db.get_tvrl_test_alt_transactions(hash_filled_with(c), txs); }),
              "Invalid offline TVRL alternative block payload");
  db.close();
}

} // namespace
