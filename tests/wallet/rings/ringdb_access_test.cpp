// The engine's side of the ring database: opening and moving, the key cache, and calls
// that answer false for a missing or failing database.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_capture.h"
#include "wallet/rings/ringdb.h"
#include "wallet/rings/ringdb_access.h"
#include "zazorededa_basic/tx_block.h"

namespace {

namespace fs = std::filesystem;
namespace ra = tools::ringdb_access;
using u64s = std::vector<std::uint64_t>;

const std::string chain_ringdb_access = "8f0e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0";

crypto::key_image image_ringdb_access(std::uint8_t n)
{
  crypto::key_image ki;
  std::memset(&ki, n, sizeof(ki));
  return ki;
}

// Records without the logging layer's own notes.
std::vector<std::string> records_ringdb_access(const log_capture& cap)
{
  std::vector<std::string> out;
  for (const std::string& l : cap.lines())
    if (l.compare(0, 8, "logging|") != 0)
      out.push_back(l);
  return out;
}

bool has_record_ringdb_access(const log_capture& cap, const std::string& line)
{
  for (const std::string& l : records_ringdb_access(cap))
    if (l == line)
      return true;
  return false;
}

class ringdb_access_fixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char tmpl[] = "/tmp/tavrel-ringdb-access-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(tmpl));
    m_top = tmpl;
    m_derive = [this](crypto::chacha_key& key) {
      ++m_derivations;
      for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(0x40 + i);
    };
  }
  void TearDown() override
  {
    tools::ringdb_testing::set_free_space_query(nullptr);
    m_db.reset();
    fs::remove_all(m_top);
  }

  std::string m_top;
  std::unique_ptr<tools::ringdb> m_db;
  ra::key_cache m_cache;
  int m_derivations = 0;
  ra::key_derivation m_derive;
};

TEST_F(ringdb_access_fixture, no_database)
{
  log_capture cap("wallet.vivero2:INFO");
  u64s ring = {3};
  // get_ring fills the key cache even so; set_ring looks for a database first.
  EXPECT_FALSE(ra::set_ring(nullptr, m_cache, m_derive, image_ringdb_access(1), {1, 2}, false));
  EXPECT_FALSE(m_cache.has_key());
  EXPECT_FALSE(ra::get_ring(nullptr, m_cache, m_derive, image_ringdb_access(1), ring));
  EXPECT_TRUE(m_cache.has_key());
  EXPECT_EQ(u64s({3}), ring);
  EXPECT_TRUE(has_record_ringdb_access(cap, "wallet.vivero2|INFO|caching ringdb key"));

  ra::key_cache other;
  zazorededa::transaction_prefix tx;
  EXPECT_FALSE(ra::remove_rings(nullptr, other, m_derive, tx));
  EXPECT_FALSE(ra::set_rings(nullptr, other, m_derive, {{image_ringdb_access(1), {1}}}, false));
  EXPECT_FALSE(ra::unset_ring(nullptr, other, m_derive, {image_ringdb_access(1)}));
  EXPECT_FALSE(other.has_key());
  EXPECT_FALSE(ra::add_rings(nullptr, other, m_derive, tx));
  EXPECT_TRUE(other.has_key());

  EXPECT_FALSE(ra::blackball_output(nullptr, {0, 1}));
  EXPECT_FALSE(ra::unblackball_output(nullptr, {0, 1}));
  EXPECT_FALSE(ra::is_output_blackballed(nullptr, {0, 1}));
  EXPECT_FALSE(ra::set_blackballed_outputs(nullptr, {{0, 1}}, true));
  std::vector<u64s> rings;
  EXPECT_FALSE(ra::get_rings(nullptr, m_cache.get(m_derive), {image_ringdb_access(1)}, rings));
}

TEST_F(ringdb_access_fixture, key_is_derived_once)
{
  const crypto::chacha_key first = m_cache.get(m_derive);
  const crypto::chacha_key second = m_cache.get(m_derive);
  EXPECT_EQ(1, m_derivations);
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size()));

  ra::key_cache failing;
  const ra::key_derivation device_fails = [](crypto::chacha_key&) { throw std::runtime_error("device gone"); };
  EXPECT_THROW(failing.get(device_fails), std::runtime_error);
  EXPECT_FALSE(failing.has_key());
  ASSERT_TRUE(ra::set_ring_database(m_db, m_top + "/db", chain_ringdb_access));
  u64s ring;
  EXPECT_FALSE(ra::get_ring(m_db.get(), failing, device_fails, image_ringdb_access(1), ring));
  EXPECT_FALSE(ra::set_ring(m_db.get(), failing, device_fails, image_ringdb_access(1), {1}, false));
}

TEST_F(ringdb_access_fixture, opening_and_moving)
{
  log_capture cap("wallet.vivero2:INFO");
  EXPECT_TRUE(ra::set_ring_database(m_db, "", chain_ringdb_access));
  EXPECT_EQ(nullptr, m_db);
  EXPECT_TRUE(has_record_ringdb_access(cap, "wallet.vivero2|INFO|ringdb path set to "));

  std::ofstream(m_top + "/file") << "x";
  EXPECT_FALSE(ra::set_ring_database(m_db, m_top + "/file/db", chain_ringdb_access));
  EXPECT_EQ(nullptr, m_db);
  bool logged = false;
  for (const std::string& l : records_ringdb_access(cap))
    logged |= l.rfind("wallet.vivero2|ERROR|Failed to initialize ringdb: Failed to open rings database file '", 0) == 0;
  EXPECT_TRUE(logged);

  ASSERT_TRUE(ra::set_ring_database(m_db, m_top + "/one", chain_ringdb_access));
  EXPECT_TRUE(has_record_ringdb_access(cap, "wallet.vivero2|INFO|ringdb path set to " + m_top + "/one"));
  ASSERT_TRUE(ra::set_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), {9, 4}, false));
  u64s ring;
  ASSERT_TRUE(ra::get_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), ring));
  EXPECT_EQ(u64s({4, 9}), ring);

  // After a move only the new database is read.
  ASSERT_TRUE(ra::set_ring_database(m_db, m_top + "/two", chain_ringdb_access));
  ring = {7};
  EXPECT_FALSE(ra::get_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), ring));
  EXPECT_EQ(u64s({7}), ring);
  ASSERT_TRUE(ra::set_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), {1, 2}, true));
  ASSERT_TRUE(ra::set_ring_database(m_db, m_top + "/one", chain_ringdb_access));
  ASSERT_TRUE(ra::get_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), ring));
  EXPECT_EQ(u64s({4, 9}), ring);
}

TEST_F(ringdb_access_fixture, ring_calls)
{
  ASSERT_TRUE(ra::set_ring_database(m_db, m_top + "/db", chain_ringdb_access));
  zazorededa::transaction_prefix tx;
  tx.vin.push_back(zazorededa::txin_to_key{0, {10, 5}, image_ringdb_access(1)});
  tx.vin.push_back(zazorededa::txin_to_key{0, {3, 1, 1}, image_ringdb_access(2)});
  EXPECT_TRUE(ra::add_rings(m_db.get(), m_cache, m_derive, tx));
  std::vector<u64s> rings;
  EXPECT_TRUE(ra::get_rings(m_db.get(), m_cache.get(m_derive), {image_ringdb_access(1), image_ringdb_access(2)}, rings));
  EXPECT_EQ(std::vector<u64s>({{10, 15}, {3, 4, 5}}), rings);
  EXPECT_TRUE(ra::set_rings(m_db.get(), m_cache, m_derive, {{image_ringdb_access(3), {8, 6}}}, false));
  EXPECT_TRUE(ra::unset_ring(m_db.get(), m_cache, m_derive, {image_ringdb_access(1), image_ringdb_access(9)}));
  u64s ring;
  EXPECT_FALSE(ra::get_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), ring));
  EXPECT_TRUE(ra::get_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(3), ring));
  EXPECT_EQ(u64s({6, 8}), ring);
  EXPECT_TRUE(ra::remove_rings(m_db.get(), m_cache, m_derive, tx));
  EXPECT_FALSE(ra::get_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(2), ring));
  EXPECT_EQ(1, m_derivations);
}

TEST_F(ringdb_access_fixture, failing_database_answers_false)
{
  ASSERT_TRUE(ra::set_ring_database(m_db, m_top + "/db", chain_ringdb_access));
  // A fresh map needs to grow first; with no room every call is refused, none throws.
  tools::ringdb_testing::set_free_space_query([](const std::string&) { return std::uint64_t(0); });
  u64s ring;
  zazorededa::transaction_prefix tx;
  tx.vin.push_back(zazorededa::txin_to_key{0, {10, 5}, image_ringdb_access(1)});
  EXPECT_FALSE(ra::add_rings(m_db.get(), m_cache, m_derive, tx));
  EXPECT_FALSE(ra::get_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), ring));
  EXPECT_FALSE(ra::set_ring(m_db.get(), m_cache, m_derive, image_ringdb_access(1), {1}, false));
  EXPECT_FALSE(ra::blackball_output(m_db.get(), {0, 1}));
  EXPECT_FALSE(ra::is_output_blackballed(m_db.get(), {0, 1}));
  EXPECT_FALSE(ra::set_blackballed_outputs(m_db.get(), {{0, 1}}, false));
  EXPECT_FALSE(ra::unblackball_output(m_db.get(), {0, 1}));
}

TEST_F(ringdb_access_fixture, replacing_or_adding_marks)
{
  ASSERT_TRUE(ra::set_ring_database(m_db, m_top + "/db", chain_ringdb_access));
  ASSERT_TRUE(ra::blackball_output(m_db.get(), {0, 1}));
  ASSERT_TRUE(ra::set_blackballed_outputs(m_db.get(), {{0, 2}, {5, 3}}, true));
  EXPECT_TRUE(ra::is_output_blackballed(m_db.get(), {0, 1}));
  EXPECT_TRUE(ra::is_output_blackballed(m_db.get(), {5, 3}));
  ASSERT_TRUE(ra::set_blackballed_outputs(m_db.get(), {{0, 2}, {7, 7}}, false));
  EXPECT_FALSE(ra::is_output_blackballed(m_db.get(), {0, 1}));
  EXPECT_FALSE(ra::is_output_blackballed(m_db.get(), {5, 3}));
  EXPECT_TRUE(ra::is_output_blackballed(m_db.get(), {0, 2}));
  EXPECT_TRUE(ra::is_output_blackballed(m_db.get(), {7, 7}));
  EXPECT_TRUE(ra::unblackball_output(m_db.get(), {7, 7}));
  EXPECT_FALSE(ra::is_output_blackballed(m_db.get(), {7, 7}));
  // Unmarking what is not marked is a failure of the store: false.
  EXPECT_FALSE(ra::unblackball_output(m_db.get(), {7, 7}));
}

TEST(ringdb_access, transfer_record_rings_are_appended_in_absolute_form)
{
  const std::vector<ra::keyed_ring> recorded = {{image_ringdb_access(1), {100, 5, 1}}, {image_ringdb_access(2), {7, 0, 2}}};
  std::vector<ra::keyed_ring> out;
  ra::append_absolute_rings(recorded, out);
  ra::append_absolute_rings(recorded, out);
  ra::append_absolute_rings({}, out);
  ASSERT_EQ(4u, out.size());
  for (std::size_t i = 0; i < 4; i += 2)
  {
    EXPECT_EQ(0, std::memcmp(&out[i].first, &recorded[0].first, 32));
    EXPECT_EQ(u64s({100, 105, 106}), out[i].second);
    EXPECT_EQ(u64s({7, 7, 9}), out[i + 1].second);
  }
}

} // namespace
