// The checkpoint table, its built-in entries, the checkpoint file and the reader of
// DNS checkpoint records (the lookups themselves are in checkpoints_dns_test.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkpoints/checkpoints.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace {

std::string all_lines(const log_capture& cap)
{
  std::string out;
  for (const auto& l : cap.lines())
    out += l + "\n";
  return out;
}

using zazorededa::checkpoints;

const std::string H1 = "c6fbe36bb0f20c1d2c0a9e3c1a4ecad3fc4c2e1d3a0b9f8e7d6c5b4a39281706";
const std::string H2 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string H3 = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

crypto::hash hash_of(const std::string& text)
{
  crypto::hash h{};
  EXPECT_TRUE(orvik::from_hex::to_buffer(orvik::as_mut_byte_span(h), text));
  return h;
}

std::string upper(std::string s)
{
  for (char& c : s)
    if (c >= 'a' && c <= 'f')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

struct temp_file
{
  std::string dir, path;
  temp_file()
  {
    char tmpl[] = "/tmp/tavrel-cp-XXXXXX";
    dir = ::mkdtemp(tmpl);
    path = dir + "/checkpoints.json";
  }
  ~temp_file()
  {
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
  }
  void write(const std::string& text) const { std::ofstream(path, std::ios::binary) << text; }
};

std::string hashline(std::uint64_t height, const std::string& hash)
{
  return "{\"height\": " + std::to_string(height) + ", \"hash\": \"" + hash + "\"}";
}

} // namespace

TEST(checkpoint_table, empty_table)
{
  const checkpoints cp;
  EXPECT_EQ(0u, cp.get_max_height());
  bool is_cp = true;
  EXPECT_TRUE(cp.check_block(0, hash_of(H1), is_cp));
  EXPECT_FALSE(is_cp);
  for (const std::uint64_t h : {0ull, 1ull, 1000000ull})
    EXPECT_FALSE(cp.is_in_checkpoint_zone(h)) << h;
  EXPECT_FALSE(cp.is_alternative_block_allowed(100, 0));
  EXPECT_TRUE(cp.is_alternative_block_allowed(100, 1));
  EXPECT_TRUE(cp.is_alternative_block_allowed(0, 5));
}

TEST(checkpoint_table, zone_and_alternative_blocks)
{
  checkpoints cp;
  ASSERT_TRUE(cp.add_checkpoint(60, H1));
  EXPECT_TRUE(cp.is_in_checkpoint_zone(0));
  EXPECT_TRUE(cp.is_in_checkpoint_zone(60));
  EXPECT_FALSE(cp.is_in_checkpoint_zone(61));

  struct row
  {
    std::uint64_t chain, block;
    bool allowed;
  };
  for (const row& r : std::vector<row>{{100, 60, false}, {100, 61, true}, {59, 10, true}, {60, 60, false},
                                       {60, 61, true}, {100, 0, false}, {59, 0, false}})
    EXPECT_EQ(r.allowed, cp.is_alternative_block_allowed(r.chain, r.block)) << r.chain << " " << r.block;

  // The newest checkpoint at or below the chain's height decides, not the highest.
  ASSERT_TRUE(cp.add_checkpoint(200, H2));
  EXPECT_TRUE(cp.is_alternative_block_allowed(150, 61));
  EXPECT_FALSE(cp.is_alternative_block_allowed(250, 150));
  EXPECT_TRUE(cp.is_alternative_block_allowed(250, 201));
  EXPECT_EQ(200u, cp.get_max_height());
}

TEST(checkpoint_table, check_block_lines)
{
  checkpoints cp;
  ASSERT_TRUE(cp.add_checkpoint(7, H1));
  log_capture cap("checkpoints:INFO");
  bool is_cp = false;
  EXPECT_TRUE(cp.check_block(7, hash_of(H1), is_cp));
  EXPECT_TRUE(is_cp);
  EXPECT_FALSE(cp.check_block(7, hash_of(H2), is_cp));
  EXPECT_TRUE(is_cp);
  EXPECT_FALSE(cp.check_block(7, hash_of(H2)));
  EXPECT_TRUE(cp.check_block(8, hash_of(H2), is_cp));
  EXPECT_FALSE(is_cp);
  const auto lines = cap.lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("checkpoints|INFO|CHECKPOINT PASSED FOR HEIGHT 7 <" + H1 + ">", lines[0]);
  EXPECT_EQ("checkpoints|WARNING|CHECKPOINT FAILED FOR HEIGHT 7. EXPECTED HASH: <" + H1 + ">, FETCHED HASH: <" + H2 + ">",
            lines[1]);
}

TEST(checkpoint_table, add_checkpoint_refusals)
{
  checkpoints cp;
  log_capture cap("checkpoints:ERROR");
  ASSERT_TRUE(cp.add_checkpoint(5, H1));
  EXPECT_TRUE(cp.add_checkpoint(5, upper(H1))) << "same hash in upper case";
  EXPECT_EQ(1u, cp.get_points().size());

  for (const std::string& bad : {H1.substr(1), H1 + "0", H1.substr(1) + "g", std::string(), "0x" + H1.substr(2)})
  {
    EXPECT_FALSE(cp.add_checkpoint(9, bad)) << bad;
  }
  EXPECT_EQ(0u, cp.get_points().count(9));
  EXPECT_EQ(5u, cap.count("Failed to parse checkpoint hash string into binary representation!"));

  EXPECT_FALSE(cp.add_checkpoint(5, H2));
  EXPECT_EQ(hash_of(H1), cp.get_points().at(5));
  EXPECT_EQ(1u, cap.count("Checkpoint at given height already exists, and hash for new checkpoint was different!"));

  // A bad difficulty keeps the hash entry.
  EXPECT_FALSE(cp.add_checkpoint(10, H2, "12a"));
  EXPECT_EQ(hash_of(H2), cp.get_points().at(10));
  EXPECT_EQ(0u, cp.get_difficulty_points().count(10));
  EXPECT_EQ(1u, cap.count("Failed to parse difficulty checkpoint: 12a"));

  ASSERT_TRUE(cp.add_checkpoint(11, H3, "0x10"));
  EXPECT_TRUE(cp.add_checkpoint(11, H3, "16")) << "the same value in decimal";
  EXPECT_FALSE(cp.add_checkpoint(11, H3, "17"));
  EXPECT_EQ(1u, cap.count("Difficulty checkpoint at given height already exists, and difficulty for new checkpoint was different!"));
  EXPECT_EQ(zazorededa::difficulty_type(16), cp.get_difficulty_points().at(11));
}

TEST(checkpoint_table, difficulty_texts)
{
  using zazorededa::difficulty_type;
  using zazorededa::parse_difficulty_text;
  const difficulty_type all_ones = ~difficulty_type(0);
  struct row
  {
    const char* text;
    difficulty_type value;
  };
  // Values beyond 64 bits as Python writes them: 2**128 + 1, 2**100.
  const std::vector<row> rows = {
    {"0", 0},
    {"1", 1},
    {"0x1", 1},
    {"0XfF", 255},
    {"010", 8},
    {"-1", all_ones},
    {"-0x2", all_ones - 1},
    {"340282366920938463463374607431768211457", 1},
    {"1267650600228229401496703205376", difficulty_type(1) << 100},
    {"0x10000000000000000000000000000000f", 15},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.text);
    EXPECT_TRUE(parse_difficulty_text(r.text) == r.value);
  }
  for (const char* bad : {"", "-", "0x", "12a", "08", "0x1g", " 1", "1 ", "+1"})
    EXPECT_THROW(parse_difficulty_text(bad), std::invalid_argument) << bad;
}

TEST(checkpoint_table, conflicts)
{
  checkpoints a, b, c;
  ASSERT_TRUE(a.add_checkpoint(1, H1));
  ASSERT_TRUE(a.add_checkpoint(2, H2));
  for (std::uint64_t h = 10; h < 60; ++h)
    ASSERT_TRUE(b.add_checkpoint(h, H3));
  EXPECT_TRUE(a.check_for_conflicts(b)) << "no shared height";
  ASSERT_TRUE(c.add_checkpoint(1, H1, "5"));
  EXPECT_TRUE(a.check_for_conflicts(c)) << "difficulties are not compared";
  ASSERT_TRUE(c.add_checkpoint(2, H3));
  log_capture cap("checkpoints:ERROR");
  EXPECT_FALSE(a.check_for_conflicts(c));
  EXPECT_EQ(1u, cap.count("Checkpoint at given height already exists, and hash for new checkpoint was different!"));
}

TEST(checkpoint_table, built_in_entries_are_the_genesis_blocks)
{
  struct row
  {
    zazorededa::network_type net;
    std::uint64_t max_height;
    std::size_t count;
  };
  for (const row& r : std::vector<row>{{zazorededa::MAINNET, 0, 0},
                                       {zazorededa::TESTNET, 0, 1},
                                       {zazorededa::STAGENET, 0, 1},
                                       {zazorededa::FAKECHAIN, 0, 0},
                                       {zazorededa::UNDEFINED, 0, 0}})
  {
    SCOPED_TRACE(int(r.net));
    checkpoints cp;
    ASSERT_TRUE(cp.init_default_checkpoints(r.net));
    EXPECT_EQ(r.max_height, cp.get_max_height());
    EXPECT_EQ(r.count, cp.get_points().size());
    if (!r.count)
      continue;
    EXPECT_TRUE(cp.get_difficulty_points().at(0) == 1);
    // Block 0 as every node builds it: the network's genesis miner transaction and
    // nonce under a version 1.0 header with timestamp 0.
    const zazorededa::config_t& config = zazorededa::get_config(r.net);
    std::string blob;
    ASSERT_TRUE(orvik::from_hex::to_string(blob, config.GENESIS_TX));
    zazorededa::block b;
    b.major_version = 1;
    b.minor_version = 0;
    b.timestamp = 0;
    b.nonce = config.GENESIS_NONCE;
    ASSERT_TRUE(zazorededa::parse_and_validate_tx_from_blob(blob, b.miner_tx));
    EXPECT_TRUE(cp.check_block(0, zazorededa::get_block_hash(b)));
    // Adding the defaults again changes nothing.
    EXPECT_TRUE(cp.init_default_checkpoints(r.net));
    EXPECT_EQ(r.count, cp.get_points().size());
  }
}

TEST(checkpoint_file, heights_above_the_table_are_added)
{
  temp_file f;
  checkpoints cp;
  ASSERT_TRUE(cp.add_checkpoint(10, H1));
  f.write("{\"hashlines\": [" + hashline(5, H2) + ", " + hashline(100, H3) + "]}");
  log_capture cap("checkpoints:INFO");
  EXPECT_TRUE(cp.load_checkpoints_from_json(f.path));
  EXPECT_EQ(2u, cp.get_points().size());
  EXPECT_EQ(hash_of(H3), cp.get_points().at(100));
  EXPECT_EQ(0u, cp.get_difficulty_points().size());
  const std::vector<std::string> expected = {
    "checkpoints|INFO|Adding checkpoints from blockchain hashfile",
    "checkpoints|INFO|Hard-coded max checkpoint height is 10",
    "checkpoints|INFO|ignoring checkpoint height 5",
    "checkpoints|INFO|Adding checkpoint height 100, hash=" + H3,
  };
  EXPECT_EQ(expected, cap.lines());
}

TEST(checkpoint_file, outcomes)
{
  struct row
  {
    const char* what;
    std::string text;
    bool result;
    std::size_t points;
    const char* line;
  };
  const std::vector<row> rows = {
    {"empty list", "{\"hashlines\": []}", true, 0, nullptr},
    {"no list", "{\"other\": 1}", true, 0, nullptr},
    {"two hashes for one height", "{\"hashlines\": [" + hashline(20, H1) + ", " + hashline(20, H2) + "]}", false, 1,
     "Checkpoint at given height already exists"},
    {"63 digits", "{\"hashlines\": [" + hashline(20, H1.substr(1)) + "]}", false, 0,
     "Failed to parse checkpoint hash string"},
    {"absent hash", "{\"hashlines\": [{\"height\": 30}]}", false, 0, "Failed to parse checkpoint hash string"},
    {"absent height is 0, below the table", "{\"hashlines\": [{\"hash\": \"" + H2 + "\"}]}", true, 0,
     "ignoring checkpoint height 0"},
    {"other keys ignored", "{\"hashlines\": [{\"height\": 40, \"hash\": \"" + H2 + "\", \"note\": \"x\"}]}", true, 1,
     nullptr},
    {"syntax error", "{\"hashlines\": [", false, 0, "Error loading checkpoints from "},
    {"negative height", "{\"hashlines\": [{\"height\": -4, \"hash\": \"" + H2 + "\"}]}", false, 0,
     "Exception on unserializing: "},
    {"hash not text", "{\"hashlines\": [{\"height\": 4, \"hash\": 12}]}", false, 0, "Exception on unserializing: "},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.what);
    temp_file f;
    f.write(r.text);
    checkpoints cp;
    log_capture cap("checkpoints:INFO");
    EXPECT_EQ(r.result, cp.load_checkpoints_from_json(f.path));
    EXPECT_EQ(r.points, cp.get_points().size());
    if (r.line)
    {
      EXPECT_EQ(1u, cap.count(r.line)) << all_lines(cap);
    }
    if (!r.result && std::string(r.line).rfind("Exception", 0) == 0)
    {
      EXPECT_EQ(1u, cap.count("Error loading checkpoints from " + f.path));
    }
  }
}

TEST(checkpoint_file, missing_file_is_no_error)
{
  checkpoints cp;
  log_capture cap("checkpoints:INFO");
  EXPECT_TRUE(cp.load_checkpoints_from_json("/nonexistent/tavrel/checkpoints.json"));
  EXPECT_EQ(std::vector<std::string>{"checkpoints|INFO|Blockchain checkpoints file not found"}, cap.lines());
  // A folder cannot be read as a file.
  temp_file f;
  EXPECT_FALSE(cp.load_checkpoints_from_json(f.dir));
}

TEST(checkpoint_records, reader)
{
  struct row
  {
    std::string record;
    bool ok;
    std::uint64_t height;
  };
  const std::vector<row> rows = {
    {"12:" + H1, true, 12},
    {" 12:" + H1, true, 12},
    {" 12abc:" + H1, true, 12},
    {"\t7 x:" + H1, true, 7},
    {"0:" + upper(H1), true, 0},
    {"18446744073709551615:" + H1, true, 18446744073709551615ull},
    {"18446744073709551616:" + H1, false, 0},
    {"abc:" + H1, false, 0},
    {":" + H1, false, 0},
    {"-3:" + H1, false, 0},
    {"12" + H1, false, 0},
    {"12:" + H1 + "00", false, 0},
    {"12:" + H1.substr(2), false, 0},
    {"12:" + H1 + ":", false, 0},
    {"12: " + H1, false, 0},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.record);
    std::uint64_t height = 99;
    std::string hash;
    ASSERT_EQ(r.ok, zazorededa::parse_dns_checkpoint_record(r.record, height, hash));
    if (r.ok)
    {
      EXPECT_EQ(r.height, height);
      EXPECT_EQ(r.record.substr(r.record.find(':') + 1), hash);
    }
  }
}

TEST(checkpoint_records, added_in_order_until_a_conflict)
{
  checkpoints cp;
  ASSERT_TRUE(cp.add_checkpoint(50, H3));
  EXPECT_TRUE(cp.add_dns_checkpoint_records({"nonsense", "1:" + H1, "abc:" + H2, "2:" + H2 + "ff"}));
  EXPECT_EQ(2u, cp.get_points().size());
  EXPECT_FALSE(cp.add_dns_checkpoint_records({"3:" + H2, "50:" + H1, "4:" + H2}));
  EXPECT_EQ(1u, cp.get_points().count(3));
  EXPECT_EQ(0u, cp.get_points().count(4));
  EXPECT_EQ(hash_of(H3), cp.get_points().at(50));
}

TEST(checkpoint_records, host_lists)
{
  for (const auto net : {zazorededa::MAINNET, zazorededa::TESTNET, zazorededa::STAGENET})
    EXPECT_EQ(4u, checkpoints::dns_hosts(net).size());
  EXPECT_EQ(checkpoints::dns_hosts(zazorededa::MAINNET), checkpoints::dns_hosts(zazorededa::FAKECHAIN));
  EXPECT_NE(checkpoints::dns_hosts(zazorededa::MAINNET), checkpoints::dns_hosts(zazorededa::TESTNET));
  EXPECT_NE(checkpoints::dns_hosts(zazorededa::TESTNET), checkpoints::dns_hosts(zazorededa::STAGENET));
}
