// Light-wallet ring members: the request, rings sorted with the real output in
// them, candidates passed over, refusals, a uniform order, and debug lines
// that do not point at the real output.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "light_wallet_support.h"
#include "log_capture.h"
#include "ringct/rctOps.h"
#include "wallet/errors/wallet_errors.h"

using namespace lw_test;
using tools::light_wallet;
using tools::ring_member_entry;

namespace {

rapidjson::Value copy_of(const rapidjson::Value& v, rapidjson::Document& d)
{
  rapidjson::Value out;
  out.CopyFrom(v, d.GetAllocator());
  return out;
}

struct rings_fixture : ::testing::Test
{
  light_wallet_server server;
  engine_state engine{server.port()};
  light_wallet client{engine.link()};
  const rapidjson::Value& cands = fixture()["ring_candidates"];

  // History and outputs as the stand-in serves them from the fixture.
  void SetUp() override
  {
    client.light_wallet_get_address_txs();
    client.light_wallet_get_unspent_outs();
  }

  // One element per (amount, candidates) pair.
  void serve(const std::vector<std::pair<std::uint64_t, std::vector<const rapidjson::Value*>>>& elements,
             const std::string& error = "")
  {
    rapidjson::Document d;
    d.SetObject();
    rapidjson::Value list(rapidjson::kArrayType);
    for (const auto& e : elements)
    {
      rapidjson::Value ao(rapidjson::kObjectType);
      ao.AddMember("amount", rapidjson::Value(e.first), d.GetAllocator());
      rapidjson::Value outs(rapidjson::kArrayType);
      for (const auto* v : e.second)
        outs.PushBack(copy_of(*v, d), d.GetAllocator());
      ao.AddMember("outputs", outs, d.GetAllocator());
      list.PushBack(ao, d.GetAllocator());
    }
    d.AddMember("amount_outs", list, d.GetAllocator());
    d.AddMember("Error", rapidjson::Value(error.c_str(), d.GetAllocator()), d.GetAllocator());
    server.reply("/get_random_outs", json_text(d));
  }

  // The three traps, then RingCT candidates up to count.
  std::vector<const rapidjson::Value*> rct_with_traps(std::size_t count)
  {
    std::vector<const rapidjson::Value*> v;
    for (const auto& t : cands["traps"].GetArray())
      v.push_back(&t);
    for (rapidjson::SizeType k = 0; v.size() < count; ++k)
      v.push_back(&cands["rct"][k]);
    return v;
  }

  std::vector<const rapidjson::Value*> plain(std::size_t count)
  {
    std::vector<const rapidjson::Value*> v;
    for (rapidjson::SizeType k = 0; k < count; ++k)
      v.push_back(&cands["plain"][k]);
    return v;
  }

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

// The stand-in answers "0" with the fixture's traps first, then RingCT
// candidates, as many as asked.
TEST_F(rings_fixture, ten_decoys_ask_seventeen_and_rings_are_sorted)
{
  std::vector<std::vector<ring_member_entry>> outs;
  client.light_wallet_get_outs(outs, {0, 2}, 10);
  const auto reqs = server.requests();
  ASSERT_EQ("/get_random_outs", reqs.back().path);
  EXPECT_NE(std::string::npos, reqs.back().body.find("\"count\": 17")) << reqs.back().body;
  EXPECT_NE(std::string::npos, reqs.back().body.find("\"0\"")) << reqs.back().body;
  EXPECT_EQ(std::string::npos, reqs.back().body.find("view_key"));

  ASSERT_EQ(2u, outs.size());
  const std::size_t real[] = {0, 2};
  for (std::size_t r = 0; r < 2; ++r)
  {
    const auto& ring = outs[r];
    const auto& td = engine.transfers[real[r]];
    ASSERT_EQ(11u, ring.size());
    for (std::size_t k = 1; k < ring.size(); ++k)
      EXPECT_LT(std::get<0>(ring[k - 1]), std::get<0>(ring[k]));
    std::size_t with_real_index = 0;
    std::set<std::string> keys;
    for (const auto& m : ring)
    {
      keys.insert(hex(std::get<1>(m)));
      EXPECT_NE(9999u, std::get<0>(m)); // the RingCT candidate without "rct"
      if (std::get<0>(m) == td.m_global_output_index)
      {
        ++with_real_index;
        EXPECT_EQ(hex(td.get_public_key()), hex(std::get<1>(m)));
        EXPECT_EQ(hex(rct::commit(td.m_amount, td.m_mask)), hex(std::get<2>(m)));
      }
      else
      {
        // Every decoy carries the key and commitment the server sent for it
        // (the trap at the first ring's real index is a fair decoy for the second).
        bool found = false;
        for (const char* list : {"rct", "traps"})
          for (const auto& c : cands[list].GetArray())
            if (c["global_index"].GetUint64() == std::get<0>(m) && hex(std::get<1>(m)) == c["public_key"].GetString())
            {
              found = true;
              EXPECT_EQ(std::string(c["rct"].GetString()).substr(0, 64), hex(std::get<2>(m)));
            }
        EXPECT_TRUE(found) << std::get<0>(m);
      }
    }
    EXPECT_EQ(1u, with_real_index);
    EXPECT_EQ(ring.size(), keys.size()); // no duplicate member
  }
}

TEST_F(rings_fixture, plain_ring_commits_with_mask_one)
{
  const std::uint64_t amount = cands["plain_amount"].GetUint64();
  std::vector<std::vector<ring_member_entry>> outs;
  client.light_wallet_get_outs(outs, {4}, 10);
  EXPECT_NE(std::string::npos, server.requests().back().body.find("\"" + std::to_string(amount) + "\""));
  ASSERT_EQ(1u, outs.size());
  ASSERT_EQ(11u, outs[0].size());
  for (const auto& m : outs[0])
    EXPECT_EQ(hex(rct::zeroCommit(amount)), hex(std::get<2>(m)));
}

TEST_F(rings_fixture, refusals)
{
  std::vector<std::vector<ring_member_entry>> outs;
  // Too few usable candidates: 9 good ones and 8 RingCT candidates without "rct".
  {
    std::vector<const rapidjson::Value*> v;
    for (rapidjson::SizeType k = 0; k < 9; ++k)
      v.push_back(&cands["rct"][k]);
    while (v.size() < 17)
      v.push_back(&cands["traps"][2]);
    serve({{0, v}});
    EXPECT_EQ("Not enough fake outputs found", internal_error_of([&] { client.light_wallet_get_outs(outs, {0}, 10); }));
  }
  serve({{0, rct_with_traps(17)}, {5, rct_with_traps(16)}});
  outs.clear();
  EXPECT_EQ("Not enough outputs for amount: 5", internal_error_of([&] { client.light_wallet_get_outs(outs, {0}, 10); }));
  serve({}, "nothing here");
  outs.clear();
  EXPECT_EQ("No outputs received from light wallet node. Error: nothing here",
            internal_error_of([&] { client.light_wallet_get_outs(outs, {0}, 10); }));
  serve({{0, rct_with_traps(17)}});
  outs.clear();
  EXPECT_EQ("Outputs for amount " + std::to_string(cands["plain_amount"].GetUint64()) + " not found",
            internal_error_of([&] { client.light_wallet_get_outs(outs, {4}, 10); }));
  server.reply("/get_random_outs", "{}", 500);
  outs.clear();
  EXPECT_THROW(client.light_wallet_get_outs(outs, {0}, 10), tools::error::no_connection_to_daemon);
}

TEST_F(rings_fixture, offline_makes_no_call)
{
  serve({{0, rct_with_traps(17)}});
  engine.offline = true;
  const std::size_t before = server.requests().size();
  std::vector<std::vector<ring_member_entry>> outs;
  EXPECT_THROW(client.light_wallet_get_outs(outs, {0}, 10), tools::error::no_connection_to_daemon);
  EXPECT_EQ(before, server.requests().size());
}

TEST_F(rings_fixture, debug_lines_do_not_name_the_real_output)
{
  serve({{0, rct_with_traps(17)}});
  log_capture logs("*:FATAL,wallet.vivero2:TRACE");
  std::vector<std::vector<ring_member_entry>> outs;
  client.light_wallet_get_outs(outs, {0}, 10);
  ASSERT_EQ(1u, outs.size());
  const auto& td = engine.transfers[0];
  EXPECT_TRUE(logs.has("LIGHTWALLET - Getting random outs"));
  EXPECT_TRUE(logs.has("added fake output "));
  EXPECT_TRUE(logs.has("11 outputs added. Sorting outputs by index:"));
  EXPECT_FALSE(logs.has(hex(td.get_public_key()))) << logs.text();
  EXPECT_FALSE(logs.has("(real ")) << logs.text();
  EXPECT_FALSE(logs.has("real output")) << logs.text();
}

// With one decoy wanted and four candidates, each ring takes the first usable
// candidate of its own shuffled order: every candidate equally often.
TEST_F(rings_fixture, order_is_uniform)
{
  std::vector<const rapidjson::Value*> four;
  for (rapidjson::SizeType k = 0; k < 4; ++k)
    four.push_back(&cands["rct"][k]);
  serve({{0, four}});
  const std::size_t rings = 4000;
  std::vector<std::vector<ring_member_entry>> outs;
  client.light_wallet_get_outs(outs, std::vector<std::size_t>(rings, 0), 1);
  ASSERT_EQ(rings, outs.size());
  std::map<std::uint64_t, std::size_t> counts;
  const std::uint64_t real = engine.transfers[0].m_global_output_index;
  for (const auto& ring : outs)
  {
    ASSERT_EQ(2u, ring.size());
    for (const auto& m : ring)
      if (std::get<0>(m) != real)
        ++counts[std::get<0>(m)];
  }
  ASSERT_EQ(4u, counts.size());
  double chi2 = 0;
  const double expect = rings / 4.0;
  for (const auto& kv : counts)
    chi2 += (kv.second - expect) * (kv.second - expect) / expect;
  // 3 degrees of freedom; 21.11 is the 0.9999 quantile.
  EXPECT_LT(chi2, 21.11);
}

} // namespace
