// Binary forms of the cache's entries: field widths, versions and their defaults.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "serialization/serialization.h"
#include "wallet/files/wallet_records.h"
#include "wallet_file_samples.h"

namespace
{
using namespace wallet_file_samples;

template <typename T>
std::string dump(const T& v)
{
  std::string out;
  EXPECT_TRUE(serialization::dump_binary(v, out));
  return out;
}

std::string raw(const void* p, std::size_t n) { return std::string(static_cast<const char*>(p), n); }
std::string le64(std::uint64_t v) { return raw(&v, 8); }

// Every truncation of a record fails, also one inside its final varint, and the whole
// record reads back to the same bytes.
template <typename T>
void expect_strict_round_trip(const T& v)
{
  const std::string bytes = dump(v);
  T back;
  ASSERT_TRUE(serialization::parse_binary(bytes, back));
  EXPECT_EQ(dump(back), bytes);
  for (std::size_t n = 0; n < bytes.size(); ++n)
  {
    T cut;
    EXPECT_FALSE(serialization::parse_binary(bytes.substr(0, n), cut)) << "cut at " << n;
  }
  T longer;
  EXPECT_FALSE(serialization::parse_binary(bytes + '\0', longer));
}

TEST(wallet_records_binary, every_record_round_trips_and_refuses_truncation)
{
  expect_strict_round_trip(sample_transfer(1));
  expect_strict_round_trip(sample_payment(2));
  expect_strict_round_trip(tools::pool_payment_details{sample_payment(3), true});
  // Both end with the ring member 300, two varint bytes.
  expect_strict_round_trip(sample_unconfirmed(4));
  expect_strict_round_trip(sample_confirmed(5));
  expect_strict_round_trip(sample_synced_tx(6));
  tools::background_sync_data_t sync;
  sync.txs.emplace(counting<crypto::hash>(7), sample_synced_tx(8));
  sync.refresh_type = 1;
  expect_strict_round_trip(sync);
}

TEST(wallet_records_binary, transfer_details_fixed_widths)
{
  tools::transfer_details td;
  td.m_block_height = 0x0102;
  td.m_subaddr_index = {1, 2};
  td.m_uses = {{300, counting<crypto::hash>(9)}};
  const std::string prefix = std::string("\x01\x00\x00\x00\x00", 5); // version 1, no inputs, outputs or extra
  std::string want = le64(0x0102) + prefix + std::string(32, '\0') + le64(0) + le64(0) + std::string(2, '\0') +
                     le64(0) + std::string(64, '\0') + le64(0) + std::string(3, '\0') + le64(0) +
                     std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8) + std::string(1, '\0') +
                     std::string(2, '\0') + std::string("\x01\x02\xac\x02", 4) + raw(&td.m_uses[0].second, 32);
  EXPECT_EQ(dump(td), want);
}

TEST(wallet_records_binary, payment_details_varints)
{
  tools::payment_details pd;
  pd.m_amount = 300;
  pd.m_amounts = {128};
  pd.m_subaddr_index = {0, 1};
  const std::string want = std::string(1, '\0') + std::string(32, '\0') + "\xac\x02" + "\x01\x80\x01" +
                           std::string(4, '\0') + std::string(1, '\0') + std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8);
  EXPECT_EQ(dump(pd), want);
}

TEST(wallet_records_binary, unconfirmed_version_zero_has_no_state)
{
  tools::unconfirmed_transfer_details u = sample_unconfirmed(1);
  const std::string v1 = dump(u);
  // Version 1's state byte sits right after the payment id.
  std::string v0 = v1;
  v0[0] = 0;
  const std::size_t state_at = v1.find(raw(&u.m_payment_id, 32)) + 32;
  ASSERT_EQ(v1[state_at], '\x01');
  v0.erase(state_at, 1);
  tools::unconfirmed_transfer_details back;
  back.m_state = tools::unconfirmed_transfer_details::failed;
  ASSERT_TRUE(serialization::parse_binary(v0, back));
  EXPECT_EQ(back.m_state, tools::unconfirmed_transfer_details::pending);
  EXPECT_EQ(back.m_subaddr_indices, u.m_subaddr_indices);
  EXPECT_EQ(back.m_rings, u.m_rings);
}

TEST(wallet_records_binary, confirmed_version_zero_has_no_prefix)
{
  tools::confirmed_transfer_details c = sample_confirmed(1);
  const std::string v1 = dump(c);
  const std::string prefix = dump(c.m_tx);
  ASSERT_EQ(v1.substr(1, prefix.size()), prefix);
  std::string v0 = v1;
  v0.erase(1, prefix.size());
  v0[0] = 0;
  tools::confirmed_transfer_details back;
  ASSERT_TRUE(serialization::parse_binary(v0, back));
  EXPECT_EQ(back.m_tx.version, 1u);
  EXPECT_TRUE(back.m_tx.vin.empty());
  EXPECT_EQ(back.m_block_height, 1200u);
  EXPECT_EQ(back.m_unlock_time, 5u);
  EXPECT_EQ(back.m_rings, c.m_rings);
  // A higher version reads like 1.
  std::string v7 = v1;
  v7[0] = 7;
  ASSERT_TRUE(serialization::parse_binary(v7, back));
  EXPECT_EQ(back.m_tx.vin.size(), 1u);
}

TEST(wallet_records_binary, confirmed_defaults_survive)
{
  const tools::confirmed_transfer_details fresh;
  EXPECT_EQ(fresh.m_change, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(fresh.m_subaddr_account, std::numeric_limits<std::uint32_t>::max());
  tools::confirmed_transfer_details back;
  back.m_change = 0;
  back.m_subaddr_account = 0;
  ASSERT_TRUE(serialization::parse_binary(dump(fresh), back));
  EXPECT_EQ(back.m_change, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(back.m_subaddr_account, std::numeric_limits<std::uint32_t>::max());
}

TEST(wallet_records_binary, address_book_row_keeps_eight_byte_payment_id)
{
  tools::address_book_row row;
  row.m_description = "ab";
  row.m_has_payment_id = false;
  const std::string bytes = dump(row);
  EXPECT_EQ(bytes, std::string(1, '\0') + std::string(64, '\0') + std::string(8, '\0') + "\x02" "ab" + std::string(2, '\0'));
}

TEST(wallet_records_binary, synced_tx_base_only_for_ringct_with_inputs)
{
  struct base_case
  {
    std::uint64_t version;
    bool inputs;
    bool base;
  };
  for (const base_case& c : {base_case{1, true, false}, base_case{2, false, false}, base_case{2, true, true}})
  {
    tools::background_synced_tx_t t = sample_synced_tx(1);
    t.tx.version = c.version;
    if (!c.inputs)
      t.tx.vin.clear();
    if (c.version == 1)
      t.tx.rct_signatures = rct::rctSig{};
    const std::string bytes = dump(t);
    const std::string prefix = dump(static_cast<const zazorededa::transaction_prefix&>(t.tx));
    // version 00, index 01, prefix, [base], indices 02 63 64, height, timestamp, flag.
    const std::size_t base = bytes.size() - 2 - prefix.size() - 3 - 2 - dump(std::uint64_t(1700000300)).size() - 1;
    EXPECT_EQ(base != 0, c.base) << c.version << c.inputs;
    if (c.base)
    {
      EXPECT_EQ(base, 1u + 2 + 8 + 32); // type, fee 4000, one compact amount, one commitment
    }
    tools::background_synced_tx_t back;
    ASSERT_TRUE(serialization::parse_binary(bytes, back));
    EXPECT_TRUE(back.tx.pruned);
    EXPECT_EQ(back.height, 1300u);
  }
}
} // namespace
