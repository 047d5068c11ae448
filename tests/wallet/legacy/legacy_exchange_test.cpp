// Exchange-file payloads of older wallet versions, from portable archives Boost wrote.
#include <gtest/gtest.h>

#include <cstring>

#include "legacy_support.h"
#include "wallet/legacy/legacy_exchange.h"
#include "wallet/legacy/legacy_readers.h"

using namespace legacy_test;
namespace lg = tools::legacy;

namespace
{
template <class T>
T read_payload(const std::string& name)
{
  T v{};
  lg::read_legacy_payload(fixture(name, archive_kind::portable), v);
  return v;
}

template <class T, class F>
T read_record(const std::string& name, F reader)
{
  return read_fixture<T>(name, archive_kind::portable, reader);
}

bool zero(const crypto::secret_key& k)
{
  const crypto::ec_scalar& s = k;
  for (char c : s.data)
    if (c)
      return false;
  return true;
}
} // namespace

TEST(legacy_exchange, construction_data_versions)
{
  struct row
  {
    int version;
    std::int32_t kind;
    std::int32_t bp;
    std::uint32_t account;
    std::size_t indices;
  };
  const row rows[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 2}, {2, 0, 0, 1, 2}, {3, 3, 0, 1, 2}, {4, 4, 2, 1, 2}};
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.version);
    const auto c = read_record<tools::tx_construction_data>("construction_v" + std::to_string(r.version),
                                                            lg::read_construction_data);
    EXPECT_EQ(c.rct_config.range_proof_kind, r.kind);
    EXPECT_EQ(c.rct_config.bulletproof_version, r.bp);
    EXPECT_EQ(c.subaddr_account, r.account);
    EXPECT_EQ(c.subaddr_indices.size(), r.indices);
    EXPECT_EQ(c.selected_transfers, (std::vector<std::uint64_t>{4, 2}));
    EXPECT_FALSE(c.tagged_outputs);
    ASSERT_EQ(c.sources.size(), 1u);
    EXPECT_EQ(c.sources[0].outputs.at(0).first, 17u);
    EXPECT_EQ(c.sources[0].real_output_additional_tx_keys.size(), 1u);
    EXPECT_EQ(c.destinations.at(0).address_text, "dest");
    EXPECT_TRUE(c.destinations.at(0).is_integrated);
    EXPECT_EQ(c.extra, (std::vector<std::uint8_t>{1, 2, 3}));
  }
}

TEST(legacy_exchange, pending_transaction_versions)
{
  for (int version = 0; version <= 3; ++version)
  {
    SCOPED_TRACE(version);
    const auto p = read_record<tools::pending_tx>("pending_v" + std::to_string(version), lg::read_pending_tx);
    EXPECT_EQ(p.fee, 30u);
    EXPECT_TRUE(p.dust_in_fee);
    EXPECT_EQ(p.key_image_list, "ki list");
    EXPECT_EQ(p.selected_transfers, std::vector<std::uint64_t>{3});
    EXPECT_EQ(p.additional_tx_keys.size(), version >= 1 ? 1u : 0u);
    EXPECT_EQ(p.multisig_sigs.size(), version >= 3 ? 1u : 0u);
    EXPECT_TRUE(zero(p.multisig_tx_key_entropy));
    EXPECT_EQ(p.construction_data.rct_config.range_proof_kind, 4);
    if (version == 3)
    {
      const auto& sig = p.multisig_sigs[0];
      EXPECT_EQ(sig.rct_signatures.type, 6);
      EXPECT_EQ(sig.ignore.size(), 1u);
      EXPECT_EQ(sig.used_L.size(), 1u);
      EXPECT_EQ(sig.multisig_output.mu_values.size(), 1u);
      EXPECT_EQ(sig.c_0.size(), 1u);
    }
  }
}

TEST(legacy_exchange, destination_versions)
{
  const auto d0 = read_record<zazorededa::tx_destination_entry>("destination_v0", lg::read_destination);
  EXPECT_EQ(d0.amount, 7u);
  EXPECT_FALSE(d0.is_subaddress);
  EXPECT_TRUE(d0.address_text.empty());
  const auto d1 = read_record<zazorededa::tx_destination_entry>("destination_v1", lg::read_destination);
  EXPECT_TRUE(d1.is_subaddress);
  EXPECT_TRUE(d1.address_text.empty());
  EXPECT_FALSE(d1.is_integrated);
  const auto d2 = read_record<zazorededa::tx_destination_entry>("destination_v2", lg::read_destination);
  EXPECT_EQ(d2.address_text, "typed");
  EXPECT_TRUE(d2.is_integrated);
  EXPECT_EQ(d2.addr.m_spend_public_key.data[0], '\x0f');
}

TEST(legacy_exchange, top_level_payloads)
{
  const auto u0 = read_payload<tools::unsigned_tx_set>("payload_unsigned_set_v0");
  EXPECT_EQ(u0.construction_list.size(), 1u);
  EXPECT_EQ(std::get<0>(u0.legacy_outputs), 10u);
  EXPECT_EQ(std::get<1>(u0.legacy_outputs), 14u);
  EXPECT_EQ(std::get<2>(u0.legacy_outputs).size(), 4u);
  try
  {
    read_payload<tools::unsigned_tx_set>("payload_unsigned_set_v1");
    ADD_FAILURE() << "newest unsigned set read";
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_STREQ(e.what(), "Boost serialization not supported for newest unsigned_tx_set");
  }

  const auto s0 = read_payload<tools::signed_tx_set>("payload_signed_set_v0");
  EXPECT_EQ(s0.pending_txs.size(), 1u);
  EXPECT_EQ(s0.all_key_images.size(), 1u);
  EXPECT_TRUE(s0.output_key_images.empty());
  const auto s1 = read_payload<tools::signed_tx_set>("payload_signed_set_v1");
  EXPECT_EQ(s1.output_key_images.size(), 1u);

  const auto ms = read_payload<tools::multisig_tx_set>("payload_multisig_set");
  EXPECT_EQ(ms.m_ptx.size(), 1u);
  EXPECT_EQ(ms.m_signers.size(), 1u);

  const auto outs = read_payload<tools::legacy_outputs_t>("payload_outputs");
  EXPECT_EQ(std::get<0>(outs), 2u);
  EXPECT_EQ(std::get<1>(outs), 3u);
  EXPECT_EQ(std::get<2>(outs).size(), 1u);

  const auto infos = read_payload<std::vector<tools::multisig_info>>("payload_multisig_info");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].m_LR.size(), 1u);
  EXPECT_EQ(infos[0].m_partial_key_images.size(), 1u);

  const auto proof = read_payload<tools::reserve_proof_payload>("payload_reserve_proof");
  ASSERT_EQ(proof.proofs.size(), 1u);
  EXPECT_EQ(proof.proofs[0].index_in_tx, 1u);
  EXPECT_EQ(proof.subaddr_spendkeys.size(), 1u);
}

TEST(legacy_exchange, every_truncated_payload_fails)
{
  const std::pair<const char*, std::function<void(const std::string&)>> payloads[] = {
    {"payload_unsigned_set_v0", [](const std::string& b) { tools::unsigned_tx_set v; lg::read_legacy_payload(b, v); }},
    {"payload_signed_set_v1", [](const std::string& b) { tools::signed_tx_set v; lg::read_legacy_payload(b, v); }},
    {"payload_multisig_set", [](const std::string& b) { tools::multisig_tx_set v; lg::read_legacy_payload(b, v); }},
    {"payload_outputs", [](const std::string& b) { tools::legacy_outputs_t v; lg::read_legacy_payload(b, v); }},
    {"payload_multisig_info", [](const std::string& b) { std::vector<tools::multisig_info> v; lg::read_legacy_payload(b, v); }},
    {"payload_reserve_proof", [](const std::string& b) { tools::reserve_proof_payload v; lg::read_legacy_payload(b, v); }},
  };
  for (const auto& p : payloads)
  {
    const std::string whole = fixture(p.first, archive_kind::portable);
    ASSERT_NO_THROW(p.second(whole)) << p.first;
    for (const std::size_t n : cut_lengths(whole))
      EXPECT_ANY_THROW(p.second(whole.substr(0, n))) << p.first << " cut at " << n;
  }
}
