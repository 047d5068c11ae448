// The legacy wallet cache, version by version, in both archive kinds.
#include <gtest/gtest.h>

#include "legacy_support.h"
#include "orvik/hex.h"
#include "wallet/legacy/legacy_readers.h"

using namespace legacy_test;
namespace lg = tools::legacy;

#include <cstring>
#include <dirent.h>

#include "wallet/legacy/legacy_records_internal.h"
#include "test_paths.h"

namespace
{
template <class T>
T filled_legacy_cache(int b)
{
  T t;
  std::memset(&t, b, sizeof(t));
  return t;
}

// A record with a value in every member a short cache version must leave alone.
tools::wallet_cache_record preset()
{
  tools::wallet_cache_record r;
  r.m_blockchain.push_back(filled_legacy_cache<crypto::hash>(0xEE));
  r.m_unconfirmed_txs[filled_legacy_cache<crypto::hash>(0xE1)] = {};
  r.m_tx_notes[filled_legacy_cache<crypto::hash>(0xE2)] = "kept";
  r.m_unconfirmed_payments.emplace(filled_legacy_cache<crypto::hash>(0xE3), tools::pool_payment_details{});
  r.m_pub_keys[filled_legacy_cache<crypto::public_key>(0xE4)] = 9;
  r.m_last_block_reward = 7;
  r.m_has_ever_refreshed_from_node = true;
  r.m_background_sync_data.start_height = 5;
  return r;
}

tools::wallet_cache_record read_cache(int version, archive_kind kind, std::size_t* left = nullptr)
{
  const std::string bytes = fixture("cache_v" + std::to_string(version), kind);
  legacy_archive ar(bytes.data(), bytes.size(), kind);
  tools::wallet_cache_record r = preset();
  lg::read_wallet_cache(ar, r);
  if (left)
    *left = ar.remaining();
  return r;
}

std::string dump(const tools::wallet_cache_record& r)
{
  std::string out;
  EXPECT_TRUE(tools::dump_wallet_cache(r, out));
  return out;
}

const int CACHE_VERSIONS[] = {3, 5, 9, 10, 11, 12, 13, 14, 18, 21, 29, 30, 31, 32};
} // namespace

TEST(legacy_cache, both_kinds_fill_identical_members_and_read_everything)
{
  for (int version : CACHE_VERSIONS)
  {
    SCOPED_TRACE(version);
    std::size_t left_native = 1, left_portable = 1;
    const auto native = read_cache(version, archive_kind::native, &left_native);
    const auto portable = read_cache(version, archive_kind::portable, &left_portable);
    EXPECT_EQ(dump(native), dump(portable));
    EXPECT_EQ(left_native, 0u);
    EXPECT_EQ(left_portable, 0u);
  }
}

TEST(legacy_cache, versions_stop_where_their_members_end)
{
  const std::string untouched = dump(preset());
  for (archive_kind kind : KINDS)
  {
    EXPECT_EQ(dump(read_cache(3, kind)), untouched);

    const auto v5 = read_cache(5, kind);
    EXPECT_EQ(v5.m_transfers.size(), 1u);
    EXPECT_EQ(v5.m_key_images.at(filled_legacy_cache<crypto::key_image>(0xC1)), 0u);
    EXPECT_EQ(static_cast<unsigned char>(v5.m_account_public_address.m_view_public_key.data[0]), 0xc9u);
    EXPECT_EQ(v5.m_unconfirmed_txs.count(filled_legacy_cache<crypto::hash>(0xE1)), 1u);
    EXPECT_EQ(v5.m_blockchain.size(), 2u);
    EXPECT_EQ(orvik::to_hex::string(orvik::as_byte_span(v5.m_blockchain.stored_genesis())),
              "086f98cd1c352bec1064cf57a7f4ede4249b4992e8ff3461cb3e2ca2f80b411c");

    for (int version : {9, 10, 11})
    {
      const auto r = read_cache(version, kind);
      EXPECT_EQ(r.m_confirmed_txs.at(filled_legacy_cache<crypto::hash>(0x10)).m_amount_out, 90u);
      EXPECT_EQ(r.m_tx_keys.size(), 1u);
      EXPECT_EQ(r.m_tx_notes.at(filled_legacy_cache<crypto::hash>(0xE2)), "kept");
    }
    const auto v12 = read_cache(12, kind);
    EXPECT_EQ(v12.m_tx_notes.at(filled_legacy_cache<crypto::hash>(0x11)), "a note");
    EXPECT_EQ(v12.m_unconfirmed_payments.count(filled_legacy_cache<crypto::hash>(0xE3)), 1u);

    const auto v13 = read_cache(13, kind);
    ASSERT_EQ(v13.m_unconfirmed_payments.size(), 1u);
    EXPECT_FALSE(v13.m_unconfirmed_payments.begin()->second.m_double_spend_seen);
    EXPECT_EQ(v13.m_unconfirmed_payments.begin()->second.m_pd.m_amount, 300u);
    EXPECT_EQ(v13.m_pub_keys.at(filled_legacy_cache<crypto::public_key>(0xE4)), 9u);

    const auto v14 = read_cache(14, kind);
    ASSERT_EQ(v14.m_transfers.size(), 2u);
    ASSERT_EQ(v14.m_pub_keys.size(), 1u);
    EXPECT_EQ(v14.m_pub_keys.at(filled_legacy_cache<crypto::public_key>(0x61)), 0u);

    const auto v18 = read_cache(18, kind);
    EXPECT_EQ(v18.m_blockchain.size(), 0u);
    EXPECT_TRUE(v18.m_blockchain.stored_genesis() == filled_legacy_cache<crypto::hash>(0xEE));
    EXPECT_EQ(v18.m_scanned_pool_txs[1].size(), 2u);
    EXPECT_EQ(v18.m_address_book.at(0).m_description, "friend");
    EXPECT_TRUE(v18.m_subaddresses.empty());

    const auto v21 = read_cache(21, kind);
    EXPECT_EQ(v21.m_unconfirmed_payments.count(filled_legacy_cache<crypto::hash>(0x16)), 2u);
    for (const auto& e : v21.m_unconfirmed_payments)
      EXPECT_FALSE(e.second.m_double_spend_seen);
    EXPECT_EQ(v21.m_attributes.at("colour"), "green");
    EXPECT_EQ(v21.m_subaddress_labels.at(0).at(1), "sub one");
    EXPECT_EQ(v21.m_additional_tx_keys.at(filled_legacy_cache<crypto::hash>(0x1D)).size(), 2u);
    EXPECT_EQ(v21.m_blockchain.size(), 3u);

    const auto v29 = read_cache(29, kind);
    EXPECT_FALSE(v29.m_has_ever_refreshed_from_node);
    EXPECT_EQ(std::memcmp(&v29.m_rpc_client_secret_key, std::string(32, '\x25').data(), 32), 0);
    EXPECT_EQ(v29.m_account_tags.first.at("tag"), "description");
    EXPECT_EQ(v29.m_cold_key_images.size(), 1u);
    EXPECT_EQ(v29.m_background_sync_data.start_height, 5u);

    const auto v30 = read_cache(30, kind);
    EXPECT_TRUE(v30.m_has_ever_refreshed_from_node);
    EXPECT_EQ(v30.m_background_sync_data.start_height, 0u);

    const auto v31 = read_cache(31, kind);
    EXPECT_EQ(v31.m_background_sync_data.start_height, 700u);
    EXPECT_EQ(v31.m_background_sync_data.refresh_type, 2u);
    ASSERT_EQ(v31.m_background_sync_data.txs.size(), 1u);
    EXPECT_EQ(v31.m_background_sync_data.txs.begin()->second.output_indices, (std::vector<std::uint64_t>{8, 9}));
    EXPECT_EQ(v31.m_unconfirmed_payments.size(), 1u);
    EXPECT_TRUE(v31.m_unconfirmed_payments.begin()->second.m_double_spend_seen);
    EXPECT_EQ(v31.m_device_last_key_image_sync, 1234567u);
    EXPECT_EQ(dump(read_cache(32, kind)), dump(v31));
  }
}

TEST(legacy_cache, repeated_transaction_id_keeps_the_first_record)
{
  for (archive_kind kind : KINDS)
  {
    const std::string bytes = fixture("unconfirmed_map_repeated", kind);
    // The record stored first, as the entry order of the bytes has it: its change is
    // either 1 or 2, and its change and sending time sit first in the file.
    const std::string one = u64(kind, 1) + u64(kind, 1600000000);
    const std::string two = u64(kind, 2) + u64(kind, 1600000000);
    ASSERT_NE(bytes.find(one), std::string::npos);
    ASSERT_NE(bytes.find(two), std::string::npos);
    const std::uint64_t first_change = bytes.find(one) < bytes.find(two) ? 1 : 2;
    legacy_archive ar(bytes.data(), bytes.size(), kind);
    std::unordered_map<crypto::hash, tools::unconfirmed_transfer_details> map;
    map[filled_legacy_cache<crypto::hash>(0x77)] = {};
    lg::read_unconfirmed_transfers(ar, map);
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->second.m_change, first_change);
    EXPECT_EQ(ar.remaining(), 0u);
  }
}

TEST(legacy_cache, huge_counts_fail_at_once)
{
  for (archive_kind kind : KINDS)
  {
    const std::string item_version = kind == archive_kind::native ? le(0, 4) : u64(kind, 0);
    // A version 5 cache: no block ids, then 2^40 transfers in 100 bytes.
    const std::string bytes = header(kind) + class_record(kind, 5) + class_record(kind) + u64(kind, 0) + item_version +
                              class_record(kind) + u64(kind, std::uint64_t(1) << 40) + item_version +
                              std::string(100, '\0');
    tools::wallet_cache_record r;
    EXPECT_THROW(lg::load_wallet_cache(bytes, kind, r), legacy_archive_error);
    EXPECT_TRUE(r.m_transfers.empty());
  }
}

// Every fixture cut short fails, and never crashes or leaks: at every offset but the inner
// bytes of long runs of one byte (cut_lengths).
TEST(legacy_cache, every_truncation_fails)
{
  const std::pair<const char*, std::function<void(legacy_archive&)>> readers[] = {
    {"cache_", [](legacy_archive& ar) { tools::wallet_cache_record r; lg::read_wallet_cache(ar, r); }},
    {"tx_prefix", [](legacy_archive& ar) { zazorededa::transaction_prefix p; lg::read_transaction_prefix(ar, p); }},
    {"tx_", [](legacy_archive& ar) { zazorededa::transaction t; lg::read_transaction(ar, t); }},
    {"rct_prunable", [](legacy_archive& ar) { rct::rctSigPrunable p; lg::read_rct_sig_prunable(ar, p); }},
    {"rct_sig", [](legacy_archive& ar) { rct::rctSig s; lg::read_rct_sig(ar, s); }},
    {"multisig_out", [](legacy_archive& ar) { rct::multisig_out m; lg::read_multisig_out(ar, m); }},
    {"transfer_", [](legacy_archive& ar) { tools::transfer_details t; lg::read_transfer(ar, t); }},
    {"unconfirmed_v", [](legacy_archive& ar) { tools::unconfirmed_transfer_details u; lg::read_unconfirmed_transfer(ar, u); }},
    {"confirmed_", [](legacy_archive& ar) { tools::confirmed_transfer_details c; lg::read_confirmed_transfer(ar, c); }},
    {"payment_", [](legacy_archive& ar) { tools::payment_details p; lg::read_payment(ar, p); }},
  };
  std::size_t checked = 0;
  DIR* dir = ::opendir(test_paths::test_data("wallet/legacy").c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  while (dirent* e = ::readdir(dir))
    names.push_back(e->d_name);
  ::closedir(dir);
  for (const std::string& file : names)
  {
    for (archive_kind kind : KINDS)
    {
      const std::string sfx = suffix(kind);
      if (file.size() <= sfx.size() || file.compare(file.size() - sfx.size(), sfx.size(), sfx) != 0)
        continue;
      const std::string name = file.substr(0, file.size() - sfx.size());
      for (const auto& r : readers)
      {
        if (name.rfind(r.first, 0) != 0)
          continue;
        const std::string whole = fixture(name, kind);
        bool whole_reads = true;
        try
        {
          legacy_archive ar(whole.data(), whole.size(), kind);
          r.second(ar);
        }
        catch (const std::exception&)
        {
          whole_reads = false;
        }
        if (!whole_reads)
          break; // the fixtures made to be refused
        for (const std::size_t n : cut_lengths(whole))
        {
          const std::string cut = whole.substr(0, n);
          bool failed = false;
          try
          {
            legacy_archive ar(cut.data(), cut.size(), kind);
            r.second(ar);
          }
          catch (const std::exception&)
          {
            failed = true;
          }
          EXPECT_TRUE(failed) << file << " cut at " << n;
        }
        ++checked;
        break;
      }
    }
  }
  EXPECT_GE(checked, 80u);
}

TEST(legacy_cache, a_count_of_zero_empties_the_container)
{
  for (archive_kind kind : KINDS)
  {
    const std::string bytes = header(kind) + class_record(kind) + u64(kind, 0);
    legacy_archive ar(bytes.data(), bytes.size(), kind);
    std::unordered_map<crypto::hash, tools::unconfirmed_transfer_details> map;
    map[filled_legacy_cache<crypto::hash>(0x77)] = {};
    lg::read_unconfirmed_transfers(ar, map);
    EXPECT_TRUE(map.empty());
    EXPECT_EQ(ar.remaining(), 0u);
  }
}
