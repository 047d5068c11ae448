// Light-wallet unspent outputs against the Python model's fixture: spent
// flags, masks, commitments and key images as the model computed them, and
// the replies that must leave the owned outputs as they were.
#include <gtest/gtest.h>

#include <functional>

#include "light_wallet_support.h"
#include "log_capture.h"
#include "ringct/rctOps.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_extra.h"

using namespace lw_test;
using tools::light_wallet;

namespace {

std::string edited(const rapidjson::Value& part, const std::function<void(rapidjson::Document&)>& edit)
{
  rapidjson::Document d;
  d.CopyFrom(part, d.GetAllocator());
  if (edit)
    edit(d);
  return json_text(d);
}

void set_text(rapidjson::Document& d, rapidjson::Value& v, const std::string& s)
{
  v.SetString(s.c_str(), static_cast<rapidjson::SizeType>(s.size()), d.GetAllocator());
}

struct unspent_fixture : ::testing::Test
{
  light_wallet_server server;
  engine_state engine{server.port()};
  light_wallet client{engine.link()};

  // The history and the outputs as the stand-in serves them from the fixture.
  void SetUp() override { client.light_wallet_get_address_txs(); }

  // The fixture's outputs, or an edited copy of them as the server's reply.
  void serve_unspent(const std::function<void(rapidjson::Document&)>& edit = nullptr)
  {
    if (edit)
      server.reply("/get_unspent_outs", edited(fixture()["unspent_outs"], edit));
    else
      server.answer_from_fixture("/get_unspent_outs");
  }

  // The message of the internal error a call throws, or "" when it does not.
  std::string internal_error_of(const std::function<void()>& f)
  {
    try
    {
      f();
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      return e.what();
    }
    return "";
  }
};

const rapidjson::Value& expected() { return fixture()["expected_outputs"]; }

TEST_F(unspent_fixture, records_match_the_model)
{
  serve_unspent();
  client.light_wallet_get_unspent_outs();
  EXPECT_EQ(180000u, engine.fee_per_kb);
  const auto& exp = expected();
  ASSERT_EQ(exp.Size(), engine.transfers.size());
  for (rapidjson::SizeType k = 0; k < exp.Size(); ++k)
  {
    const auto& e = exp[k];
    const auto& td = engine.transfers[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(e["spent"].GetBool(), td.m_spent);
    EXPECT_EQ(e["mask"].GetString(), hex(td.m_mask));
    EXPECT_EQ(e["commitment"].GetString(), hex(rct::commit(td.m_amount, td.m_mask)));
    EXPECT_EQ(e["key_image"].GetString(), hex(td.m_key_image));
    EXPECT_EQ(e["rct"].GetBool(), td.m_rct);
    EXPECT_EQ(e["amount"].GetUint64(), td.m_amount);
    EXPECT_EQ(e["global_index"].GetUint64(), td.m_global_output_index);
    EXPECT_EQ(e["index"].GetUint64(), td.m_internal_output_index);
    EXPECT_EQ(e["tx_hash"].GetString(), hex(td.m_txid));
    EXPECT_EQ(e["public_key"].GetString(), hex(td.get_public_key()));
    EXPECT_EQ(e["tx_pub_key"].GetString(), hex(zazorededa::get_tx_pub_key_from_extra(td.m_tx)));
    EXPECT_EQ(e["index"].GetUint64() + 1, td.m_tx.output_count());
    EXPECT_EQ(e["amount"].GetUint64(), td.m_tx.outputs()[td.m_internal_output_index].amount);
    EXPECT_EQ(fixture()["address_txs"]["transactions"][k]["unlock_time"].GetUint64(), td.m_tx.unlock_time());
    EXPECT_EQ(500 + k, td.m_block_height);
    EXPECT_TRUE(td.m_key_image_known);
    EXPECT_FALSE(td.m_key_image_partial);
    EXPECT_FALSE(td.m_frozen);
    EXPECT_EQ(0u, td.m_pk_index);
    EXPECT_EQ(k, engine.key_images.at(td.m_key_image));
    EXPECT_EQ(k, engine.pub_keys.at(td.get_public_key()));
  }
  // Indexed under the wallet's own key images only, never a candidate of another spend.
  EXPECT_EQ(exp.Size(), engine.key_images.size());
  EXPECT_EQ(exp.Size(), engine.pub_keys.size());
}

TEST_F(unspent_fixture, bad_output_keeps_the_previous_list)
{
  serve_unspent();
  client.light_wallet_get_unspent_outs();
  const auto before = engine.transfers;
  const auto images_before = engine.key_images;
  const auto keys_before = engine.pub_keys;
  struct row
  {
    const char* message;
    std::function<void(rapidjson::Document&)> edit;
  };
  const row rows[] = {
    {"Invalid public_key field", [](rapidjson::Document& d) { set_text(d, d["outputs"][4]["public_key"], "zz"); }},
    {"Invalid tx_hash field", [](rapidjson::Document& d) { set_text(d, d["outputs"][5]["tx_hash"], ""); }},
    {"Invalid key image", [](rapidjson::Document& d) { set_text(d, d["outputs"][2]["spend_key_images"][1], "1"); }},
    {"Lightwallet: rct commit hash mismatch!",
     [](rapidjson::Document& d) {
       std::string r = d["outputs"][5]["rct"].GetString();
       r[0] = r[0] == 'a' ? 'b' : 'a';
       set_text(d, d["outputs"][5]["rct"], r);
     }},
    {"Invalid index field", [](rapidjson::Document& d) { d["outputs"][5]["index"].SetUint64(1ull << 40); }},
    {"Lightwallet: tx not found in m_light_wallet_address_txs",
     [](rapidjson::Document& d) { set_text(d, d["outputs"][5]["tx_hash"], std::string(64, '7')); }},
  };
  for (const auto& r : rows)
  {
    serve_unspent(r.edit);
    EXPECT_EQ(r.message, internal_error_of([&] { client.light_wallet_get_unspent_outs(); }));
    ASSERT_EQ(before.size(), engine.transfers.size()) << r.message;
    for (std::size_t k = 0; k < before.size(); ++k)
    {
      EXPECT_EQ(hex(before[k].m_key_image), hex(engine.transfers[k].m_key_image));
      EXPECT_EQ(before[k].m_spent, engine.transfers[k].m_spent);
    }
    EXPECT_EQ(images_before, engine.key_images) << r.message;
    EXPECT_EQ(keys_before, engine.pub_keys) << r.message;
  }
}

TEST_F(unspent_fixture, indexes_rebuilt_with_the_list)
{
  // Positions left from an older list would point into the new one.
  engine.key_images[pod<crypto::key_image>(std::string(64, '1'))] = 40;
  engine.pub_keys[pod<crypto::public_key>(std::string(64, '2'))] = 41;
  serve_unspent();
  client.light_wallet_get_unspent_outs();
  EXPECT_EQ(expected().Size(), engine.key_images.size());
  EXPECT_EQ(expected().Size(), engine.pub_keys.size());
  for (const auto& kv : engine.key_images)
    EXPECT_EQ(hex(kv.first), hex(engine.transfers.at(kv.second).m_key_image));
}

TEST_F(unspent_fixture, unspent_output_keeps_its_own_key_image)
{
  serve_unspent();
  client.light_wallet_get_unspent_outs();
  // Output 2 lists two candidates of other spends and is not spent.
  const auto& td = engine.transfers[2];
  EXPECT_FALSE(td.m_spent);
  EXPECT_EQ(expected()[2]["key_image"].GetString(), hex(td.m_key_image));
  for (const auto& c : fixture()["unspent_outs"]["outputs"][2]["spend_key_images"].GetArray())
    EXPECT_EQ(0u, engine.key_images.count(pod<crypto::key_image>(c.GetString())));
}

TEST_F(unspent_fixture, coinbase_commitment_checked_against_mask_one)
{
  serve_unspent();
  client.light_wallet_get_unspent_outs();
  const auto& cb = engine.transfers[3];
  EXPECT_TRUE(cb.m_rct);
  EXPECT_EQ(hex(rct::I), hex(cb.m_mask));
  // A coinbase text whose commitment is not G + amount·H is refused.
  serve_unspent([](rapidjson::Document& d) {
    std::string r = d["outputs"][3]["rct"].GetString();
    const std::string other = hex(rct::zeroCommit(d["outputs"][3]["amount"].GetUint64() + 1));
    set_text(d, d["outputs"][3]["rct"], other + r.substr(64));
  });
  EXPECT_EQ("Lightwallet: rct commit hash mismatch!", internal_error_of([&] { client.light_wallet_get_unspent_outs(); }));
}

TEST_F(unspent_fixture, rct_text_lengths)
{
  const std::string full = fixture()["unspent_outs"]["outputs"][0]["rct"].GetString();
  struct row
  {
    std::string text;
    std::string message;
  };
  const row rows[] = {
    {full.substr(0, 64), "Invalid rct mask: "},
    {full.substr(0, 100), "Invalid rct mask: " + full.substr(64, 36)},
    {"zz" + full.substr(2), "Invalid rct commit hash: zz" + full.substr(2, 62)},
    {full + std::string(72, 'x'), ""},
  };
  for (const auto& r : rows)
  {
    serve_unspent([&](rapidjson::Document& d) { set_text(d, d["outputs"][0]["rct"], r.text); });
    EXPECT_EQ(r.message, internal_error_of([&] { client.light_wallet_get_unspent_outs(); })) << r.text;
  }
  // A non-empty text shorter than one key has no mask part at all.
  serve_unspent([&](rapidjson::Document& d) { set_text(d, d["outputs"][0]["rct"], "abcd"); });
  EXPECT_THROW(client.light_wallet_get_unspent_outs(), std::out_of_range);
}

TEST_F(unspent_fixture, status_empty_list_duplicates_and_view_only)
{
  serve_unspent();
  client.light_wallet_get_unspent_outs();
  const std::size_t n = engine.transfers.size();

  serve_unspent([](rapidjson::Document& d) {
    set_text(d, d["status"], "error");
    set_text(d, d["reason"], "server says no");
    d["per_kb_fee"].SetUint64(1);
  });
  EXPECT_EQ("server says no", internal_error_of([&] { client.light_wallet_get_unspent_outs(); }));
  EXPECT_EQ(180000u, engine.fee_per_kb);

  serve_unspent([](rapidjson::Document& d) {
    d["outputs"].SetArray();
    d["per_kb_fee"].SetUint64(5);
  });
  client.light_wallet_get_unspent_outs();
  EXPECT_EQ(5u, engine.fee_per_kb);
  EXPECT_EQ(n, engine.transfers.size());

  // Output 1 (spent) listed again without candidates: one record, not spent.
  serve_unspent([](rapidjson::Document& d) {
    rapidjson::Value again;
    again.CopyFrom(d["outputs"][1], d.GetAllocator());
    again["spend_key_images"].SetArray();
    d["outputs"].PushBack(again, d.GetAllocator());
  });
  client.light_wallet_get_unspent_outs();
  ASSERT_EQ(n, engine.transfers.size());
  EXPECT_FALSE(engine.transfers[1].m_spent);

  // Server has not yet told the history about a transaction: an engine whose
  // history is still empty.
  engine_state fresh_engine{server.port()};
  light_wallet fresh(fresh_engine.link());
  serve_unspent();
  EXPECT_EQ("Lightwallet: tx not found in m_light_wallet_address_txs",
            internal_error_of([&] { fresh.light_wallet_get_unspent_outs(); }));
}

TEST_F(unspent_fixture, view_only_wallet_leaves_key_images_unknown)
{
  log_capture quiet("*:FATAL");
  engine.watch_only = true;
  engine.account.get_keys_mut().m_spend_secret_key = crypto::secret_key();
  serve_unspent();
  client.light_wallet_get_unspent_outs();
  ASSERT_EQ(expected().Size(), engine.transfers.size());
  for (const auto& td : engine.transfers)
  {
    EXPECT_FALSE(td.m_key_image_known);
    EXPECT_FALSE(td.m_spent);
  }
  EXPECT_TRUE(engine.key_images.empty());
  EXPECT_EQ(expected().Size(), engine.pub_keys.size());
}

TEST_F(unspent_fixture, parse_without_decryption_and_key_image_cache)
{
  const auto& o = fixture()["unspent_outs"]["outputs"][0];
  const auto tx_key = pod<crypto::public_key>(o["tx_pub_key"].GetString());
  rct::key mask = rct::EIGHT, commitment{};
  EXPECT_TRUE(client.light_wallet_parse_rct_str(o["rct"].GetString(), crypto::public_key{}, 0, mask, commitment, false));
  EXPECT_EQ(hex(rct::EIGHT), hex(mask));
  EXPECT_EQ(expected()[0]["commitment"].GetString(), hex(commitment));
  EXPECT_FALSE(client.light_wallet_parse_rct_str("", tx_key, 0, mask, commitment, true));
  EXPECT_TRUE(client.light_wallet_parse_rct_str(o["rct"].GetString(), tx_key, o["index"].GetUint64(), mask, commitment, true));
  EXPECT_EQ(expected()[0]["mask"].GetString(), hex(mask));

  const auto image = pod<crypto::key_image>(expected()[0]["key_image"].GetString());
  engine.key_image_cache.clear();
  EXPECT_TRUE(client.light_wallet_key_image_is_ours(image, tx_key, o["index"].GetUint64()));
  EXPECT_FALSE(client.light_wallet_key_image_is_ours(image, tx_key, o["index"].GetUint64() + 1));
  EXPECT_EQ(2u, engine.key_image_cache.at(tx_key).size());
  // Answered from the cache: with the spend key gone nothing could be derived.
  engine.account.get_keys_mut().m_spend_secret_key = crypto::secret_key();
  EXPECT_TRUE(client.light_wallet_key_image_is_ours(image, tx_key, o["index"].GetUint64()));
  log_capture logs("*:FATAL,wallet.vivero2:ERROR");
  EXPECT_FALSE(client.light_wallet_key_image_is_ours(image, tx_key, 9));
  EXPECT_TRUE(logs.has("derived secret key doesn't match derived public key"));
  crypto::public_key not_a_point;
  std::memset(&not_a_point, 0xff, sizeof(not_a_point));
  EXPECT_FALSE(client.light_wallet_key_image_is_ours(image, not_a_point, 0));
  EXPECT_TRUE(logs.has("failed to generate_key_derivation(<ffff"));
}

} // namespace
