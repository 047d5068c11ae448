// The three forms of a "/gettransactions" entry, and what each may claim.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "orvik/hex.h"
#include "rpc/transaction_entry.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace
{
transaction miner_tx(std::uint64_t version, std::uint64_t height)
{
  transaction tx;
  tx.version = version;
  tx.unlock_time = height + 60;
  tx.vin.push_back(txin_gen{height});
  tx_out out;
  out.amount = 1000 + height;
  txout_to_key key;
  for (int i = 0; i < 32; ++i)
    key.key.data[i] = char(i * 7 + height);
  out.target = key;
  tx.vout.push_back(out);
  tx.extra = {1, 2, 3};
  return tx;
}

std::string hex(const std::string& bytes)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(
    reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string hex(const crypto::hash& h) { return orvik::to_hex::string(orvik::as_byte_span(h)); }

struct reader_case
{
  COMMAND_RPC_GET_TRANSACTIONS::entry entry;
  std::vector<crypto::hash> asked;
};

bool read(const reader_case& c, crypto::hash& id)
{
  transaction tx;
  return get_pruned_tx(c.entry, orvik::span<const crypto::hash>(c.asked.data(), c.asked.size()), tx, id);
}
} // namespace

TEST(rpc_transaction_entry, whole_blob_and_split_forms_compute_the_id)
{
  const transaction tx = miner_tx(2, 10);
  const std::string blob = tx_to_blob(tx);
  const crypto::hash id = get_transaction_hash(tx);

  reader_case whole{{}, {}};
  whole.entry.as_hex = hex(blob);
  crypto::hash got{};
  ASSERT_TRUE(read(whole, got));
  EXPECT_EQ(got, id);
  whole.entry.tx_hash = hex(id);
  ASSERT_TRUE(read(whole, got));

  reader_case split{{}, {}};
  split.entry.pruned_as_hex = hex(blob.substr(0, 5));
  split.entry.prunable_as_hex = hex(blob.substr(5));
  split.entry.tx_hash = hex(id);
  ASSERT_TRUE(read(split, got));
  EXPECT_EQ(got, id);

  log_capture logs("wallet.vivero2:ERROR");
  crypto::hash other = id;
  other.data[0] ^= 1;
  whole.entry.tx_hash = hex(other);
  EXPECT_FALSE(read(whole, got));
  split.entry.tx_hash = hex(other);
  EXPECT_FALSE(read(split, got));
  EXPECT_EQ(logs.count("Response claims a different hash than the data yields"), 2u);

  reader_case garbage{{}, {}};
  garbage.entry.as_hex = "0102";
  EXPECT_FALSE(read(garbage, got));
  EXPECT_EQ(logs.count("wallet.vivero2|ERROR|Invalid tx data"), 1u);

  reader_case no_pruned{{}, {}};
  no_pruned.entry.prunable_as_hex = hex(blob);
  EXPECT_FALSE(read(no_pruned, got));
}

TEST(rpc_transaction_entry, pruned_form_of_a_later_version_hashes_the_parts)
{
  const transaction tx = miner_tx(2, 11);
  const std::string blob = tx_to_blob(tx);
  const crypto::hash id = get_transaction_hash(tx);
  crypto::hash prunable;
  ASSERT_TRUE(calculate_transaction_prunable_hash(tx, nullptr, prunable));

  reader_case c{{}, {}};
  c.entry.pruned_as_hex = hex(blob);
  c.entry.prunable_hash = hex(prunable);
  c.entry.tx_hash = std::string(64, '0'); // not consulted for this version
  crypto::hash got{};
  ASSERT_TRUE(read(c, got));
  EXPECT_EQ(got, id);

  log_capture logs("wallet.vivero2:ERROR");
  c.entry.prunable_hash = "zz";
  EXPECT_FALSE(read(c, got));
  EXPECT_EQ(logs.count("Failed to parse prunable hash"), 1u);
  c.entry.prunable_hash = hex(prunable);
  c.entry.pruned_as_hex = "0q";
  EXPECT_FALSE(read(c, got));
  EXPECT_EQ(logs.count("Failed to parse pruned data"), 1u);
  c.entry.pruned_as_hex = "02";
  EXPECT_FALSE(read(c, got));
  EXPECT_EQ(logs.count("Invalid base tx data"), 1u);

  reader_case missing{{}, {}};
  missing.entry.pruned_as_hex = hex(blob);
  EXPECT_FALSE(read(missing, got));
  reader_case empty{{}, {}};
  EXPECT_FALSE(read(empty, got));
}

TEST(rpc_transaction_entry, pruned_version_one_takes_only_an_asked_id)
{
  const transaction tx = miner_tx(1, 12);
  const std::string blob = tx_to_blob(tx);
  const crypto::hash id = get_transaction_hash(tx);
  crypto::hash unrelated = id;
  unrelated.data[31] ^= 0x55;

  reader_case c{{}, {unrelated, id}};
  c.entry.pruned_as_hex = hex(blob);
  c.entry.prunable_hash = std::string(64, '0');
  c.entry.tx_hash = hex(id);
  crypto::hash got{};
  ASSERT_TRUE(read(c, got));
  EXPECT_EQ(got, id);

  // A daemon naming another id for these bytes: only ids that were asked for pass.
  log_capture logs("wallet.vivero2:ERROR");
  crypto::hash forged = id;
  forged.data[0] ^= 0x80;
  c.entry.tx_hash = hex(forged);
  EXPECT_FALSE(read(c, got));
  EXPECT_EQ(logs.count("Response names a transaction that was not asked for"), 1u);
  c.asked.clear();
  c.entry.tx_hash = hex(id);
  EXPECT_FALSE(read(c, got));
  EXPECT_EQ(logs.count("Response names a transaction that was not asked for"), 2u);

  c.asked = {id};
  c.entry.tx_hash = "xyz";
  EXPECT_FALSE(read(c, got));
  EXPECT_EQ(logs.count("Failed to parse tx hash"), 1u);
}
