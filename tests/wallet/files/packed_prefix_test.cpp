// Owned outputs keep their transaction prefix in its binary form: the record a wallet
// wrote before reads and stores back to the same bytes, and every reading of the prefix
// gives what the decoded prefix gives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "prefix_shapes.h"
#include "../support/log_support.h"
#include "serialization/serialization.h"
#include "test_paths.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_checks.h"

namespace
{
template <typename T>
std::string dump(const T& v)
{
  std::string out;
  EXPECT_TRUE(serialization::dump_binary(v, out));
  return out;
}

std::string committed_record()
{
  std::ifstream in(test_paths::test_data("wallet/owned_outputs.hex"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string hex = text.str();
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(packed_tx_prefix, stores_back_the_bytes_written_before)
{
  const std::string before = committed_record();
  ASSERT_GT(before.size(), 1000u);
  EXPECT_EQ(dump(prefix_shapes::transfers()), before);

  tools::owned_output_list back;
  ASSERT_TRUE(serialization::parse_binary(before, back));
  EXPECT_EQ(dump(back), before);
}

TEST(packed_tx_prefix, reads_as_the_decoded_prefix)
{
  tools::owned_output_list back;
  ASSERT_TRUE(serialization::parse_binary(committed_record(), back));
  const std::vector<zazorededa::transaction_prefix> expected = prefix_shapes::prefixes();
  ASSERT_EQ(back.size(), expected.size());
  for (std::size_t i = 0; i < back.size(); ++i)
  {
    const tools::transfer_details& td = back[i];
    const zazorededa::transaction_prefix& p = expected[i];
    EXPECT_EQ(dump(td.m_tx.unpack()), dump(p)) << i;
    const zazorededa::transaction_prefix converted = td.m_tx;
    EXPECT_EQ(dump(converted), dump(p)) << i;
    EXPECT_EQ(td.m_tx.unlock_time(), p.unlock_time) << i;
    EXPECT_EQ(td.m_tx.output_count(), p.vout.size()) << i;
    EXPECT_EQ(dump(td.m_tx.outputs()), dump(p.vout)) << i;
    EXPECT_EQ(td.m_tx.extra(), p.extra) << i;
    zazorededa::tx_out out;
    for (std::size_t j = 0; j < p.vout.size(); ++j)
    {
      ASSERT_TRUE(td.m_tx.output(j, out)) << i;
      EXPECT_EQ(dump(out), dump(p.vout[j])) << i << " " << j;
    }
    EXPECT_FALSE(td.m_tx.output(p.vout.size(), out)) << i;
    EXPECT_EQ(zazorededa::get_tx_pub_key_from_extra(td.m_tx, 0), zazorededa::get_tx_pub_key_from_extra(p, 0)) << i;
    crypto::public_key key{};
    if (td.m_internal_output_index < p.vout.size() &&
        zazorededa::get_output_public_key(p.vout[td.m_internal_output_index], key))
      EXPECT_EQ(td.get_public_key(), key) << i;
    else
      EXPECT_THROW(td.get_public_key(), tools::error::wallet_internal_error) << i;
  }
}

// Each refusal of the output key lookup logs its condition as the decoded record names it.
TEST(packed_tx_prefix, key_lookup_refusals_log_their_conditions)
{
  zazorededa::transaction_prefix script_out;
  script_out.vout.push_back({0, zazorededa::txout_to_script{}});
  const struct
  {
    const char* name;
    zazorededa::transaction_prefix prefix;
    std::uint64_t index;
    std::string logged;
    std::string what;
  } rows[] = {
    {"index past the outputs", prefix_shapes::prefixes()[1], 2, "m_tx.vout.size() <= m_internal_output_index",
     "Too few outputs, outputs may be corrupted"},
    {"output without a key", script_out, 0,
     "!get_output_public_key(m_tx.vout[m_internal_output_index], output_public_key)",
     "Unable to get output public key from output"},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    tools::transfer_details td;
    td.m_tx = r.prefix;
    td.m_internal_output_index = r.index;
    log_test::capture log("wallet.vivero2:ERROR");
    try
    {
      td.get_public_key();
      ADD_FAILURE() << "no refusal";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_EQ(r.what, e.what());
    }
    EXPECT_TRUE(log.has("wallet.vivero2|ERROR|" + r.logged + ". THROW EXCEPTION: error::wallet_internal_error"))
      << log.text();
  }
}

TEST(packed_tx_prefix, edits_and_copies_stand_apart)
{
  tools::transfer_details td = prefix_shapes::transfers()[1];
  const tools::transfer_details copy = td;
  td.m_tx.edit([](zazorededa::transaction_prefix& p) { p.unlock_time = 99; });
  EXPECT_EQ(td.m_tx.unlock_time(), 99u);
  EXPECT_EQ(copy.m_tx.unlock_time(), 0u);
  zazorededa::transaction_prefix changed = prefix_shapes::prefixes()[1];
  changed.unlock_time = 99;
  EXPECT_EQ(dump(td.m_tx.unpack()), dump(changed));
}

// A prefix of a version the format refuses stores no more than it did decoded.
TEST(packed_tx_prefix, prefix_without_binary_form_still_fails_to_store)
{
  for (std::uint64_t version : {0u, 4u})
  {
    tools::transfer_details td;
    zazorededa::transaction_prefix p = prefix_shapes::prefixes()[1];
    p.version = version;
    td.m_tx = p;
    EXPECT_EQ(td.m_tx.unpack().version, version);
    EXPECT_EQ(td.m_tx.unlock_time(), p.unlock_time);
    EXPECT_EQ(td.m_tx.output_count(), 2u);
    std::string out;
    EXPECT_FALSE(serialization::dump_binary(td, out)) << version;
    const tools::transfer_details copy = td;
    EXPECT_EQ(copy.m_tx.unpack().vin.size(), 2u);
  }
}
} // namespace
