// The restore height of a date against the stand-in daemon serving a chain of chosen
// block timestamps: the heights found against Python's own calendar arithmetic, the
// requests made, the range checks and every failure text.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "../support/engine_support.h"
#include "factory_support.h"
#include "../support/rpc_client_rig.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace rpc_client_test;

namespace
{
// 2020-01-01 00:00:00 UTC.
constexpr std::uint64_t first_block_time = 1577836800;
constexpr std::uint64_t rpc_1_5 = (1u << 16) | 5u;
constexpr std::uint64_t rpc_1_6 = (1u << 16) | 6u;

// The version check also tells the engine the chain's height.
scripted_reply version_answer(std::uint32_t version, std::uint64_t height)
{
  std::vector<ps::section> forks;
  for (auto f : std::vector<std::pair<std::uint8_t, std::uint64_t>>{{1, 0}, {16, 1}, {17, 100000}})
  {
    ps::section s;
    s.m_entry_map["hf_version"] = f.first;
    s.m_entry_map["height"] = f.second;
    forks.push_back(std::move(s));
  }
  return reply({{"version", version},
                {"current_height", height},
                {"target_height", height},
                {"hard_forks", sections(forks)}});
}

// The engine on a stand-in whose chain has height blocks spaced seconds apart; TZ is UTC
// for the test and for the Python it runs.
struct dated_chain
{
  std::unique_ptr<daemon_standin::standin_server> server;
  std::unique_ptr<tools::vivero2> engine;
  daemon_standin::block_timeline chain;

  dated_chain(std::uint64_t height, std::uint64_t seconds, std::uint32_t version = rpc_1_6)
    : server(new daemon_standin::standin_server({}, {}))
  {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    std::string error;
    if (!server->start(error))
      throw std::runtime_error("stand-in did not start: " + error);
    chain.height = height;
    chain.first_timestamp = first_block_time;
    chain.seconds_per_block = seconds;
    server->script().set_chain(chain);
    server->script().add_method_reply("get_version", version_answer(version, height));
    server->script().add_method_reply("get_info",
                                      reply({{"height", height}, {"target_height", height}}));
    engine = engine_test::make_engine();
    if (!engine->init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true,
                      orvik::net_utils::ssl_support_t::disabled))
      throw std::runtime_error("init failed");
  }
  void list(std::uint64_t h, std::uint64_t t)
  {
    chain.listed[h] = t;
    server->script().set_chain(chain);
  }
  std::vector<std::vector<std::uint64_t>> block_requests() const
  {
    std::vector<std::vector<std::uint64_t>> out;
    for (const auto& r : server->requests())
    {
      if (r.target != "/getblocks_by_height.bin")
        continue;
      ps::portable_storage body;
      EXPECT_TRUE(body.load_from_binary(r.body));
      std::vector<std::uint64_t> heights;
      if (const ps::storage_entry* e = daemon_standin::find_entry(body.root(), "heights"))
        if (const auto* a = std::get_if<ps::array_entry>(&e->base()))
          if (const auto* v = std::get_if<ps::array_entry_t<std::uint64_t>>(&a->base()))
            heights = v->m_values;
      out.push_back(heights);
    }
    return out;
  }
  std::string failure(std::uint16_t y, std::uint8_t m, std::uint8_t d)
  {
    try
    {
      engine->get_blockchain_height_by_date(y, m, d);
    }
    catch (const std::runtime_error& e)
    {
      return e.what();
    }
    return "no failure";
  }
};

// Local midnight of the date with daylight saving time off, by Python's calendar code.
std::int64_t python_midnight(int y, int m, int d)
{
  const std::string code = "import datetime,time\n"
                           "t=datetime.datetime(" + std::to_string(y) + "," + std::to_string(m) + "," +
                           std::to_string(d) + ").timetuple()\n"
                           "print(int(time.mktime(t[:8]+(0,))))";
  return std::stoll(files_test::run("TZ=UTC " + std::string(TAVREL_PYTHON) + " -c " + files_test::quote(code)));
}
} // namespace

TEST(engine_restore_date, heights_found_for_dates)
{
  // 400000 blocks two minutes apart: about 555 days from 2020-01-01.
  dated_chain c(400000, 120);
  const struct
  {
    int y, m, d;
  } dates[] = {{2020, 1, 10}, {2020, 2, 29}, {2020, 7, 15}, {2020, 12, 31}, {2021, 3, 1}, {2021, 6, 30}};
  for (const auto& date : dates)
  {
    SCOPED_TRACE(std::to_string(date.y) + "-" + std::to_string(date.m) + "-" + std::to_string(date.d));
    const std::int64_t target = python_midnight(date.y, date.m, date.d);
    const std::uint64_t h = c.engine->get_blockchain_height_by_date(date.y, date.m, date.d);
    const std::int64_t block_time = static_cast<std::int64_t>(c.chain.timestamp_at(h));
    // A block from before the date, at most two days before it.
    EXPECT_LT(block_time, target);
    EXPECT_LE(target - block_time, 172800);
  }
  // Every request asks for the range's ends and middle.
  for (const auto& r : c.block_requests())
  {
    ASSERT_EQ(3u, r.size());
    EXPECT_EQ((r[0] + r[2]) / 2, r[1]);
  }
  EXPECT_EQ((std::vector<std::uint64_t>{0, 199999, 399999}), c.block_requests().front());
}

TEST(engine_restore_date, near_the_first_block_and_in_the_future)
{
  dated_chain c(400000, 120);
  EXPECT_EQ(0u, c.engine->get_blockchain_height_by_date(2019, 6, 1)); // before the first block
  EXPECT_EQ(0u, c.engine->get_blockchain_height_by_date(1969, 12, 31)); // before 1970 too
  EXPECT_EQ(0u, c.engine->get_blockchain_height_by_date(2020, 1, 3));  // two days after it
  EXPECT_EQ(3u, c.block_requests().size());                            // one request each
  EXPECT_EQ("specified date is in the future", c.failure(2022, 1, 1));
  EXPECT_EQ("specified date is in the future", c.failure(2099, 1, 1));
}

TEST(engine_restore_date, timestamps_out_of_order_end_the_search)
{
  dated_chain c(400000, 120);
  c.list(199999, first_block_time - 1);
  EXPECT_EQ(0u, c.engine->get_blockchain_height_by_date(2020, 6, 1));
  EXPECT_EQ(1u, c.block_requests().size());
}

TEST(engine_restore_date, a_range_of_1440_ends_it_and_1441_asks_again)
{
  // Four minutes a block: the middle block of 2882 is 4 days in, past the two-day margin.
  {
    dated_chain c(2882, 240);
    EXPECT_EQ(0u, c.engine->get_blockchain_height_by_date(2020, 1, 4));
    EXPECT_EQ(1u, c.block_requests().size());
  }
  {
    dated_chain c(2884, 240);
    EXPECT_EQ(720u, c.engine->get_blockchain_height_by_date(2020, 1, 4));
    const auto asked = c.block_requests();
    ASSERT_EQ(2u, asked.size());
    EXPECT_EQ((std::vector<std::uint64_t>{0, 720, 1441}), asked[1]);
  }
}

TEST(engine_restore_date, dates_out_of_range)
{
  dated_chain c(400000, 120);
  for (auto d : std::vector<std::pair<int, int>>{{0, 1}, {13, 1}, {1, 0}, {1, 32}})
    EXPECT_EQ("month or day out of range", c.failure(2020, d.first, d.second));
  EXPECT_TRUE(c.block_requests().empty());
  // Day 31 passes the check in every month; the calendar carries it over.
  EXPECT_NO_THROW(c.engine->get_blockchain_height_by_date(2020, 2, 31));

  dated_chain old(400000, 120, rpc_1_5);
  EXPECT_EQ("this function requires RPC version 1.6 or higher", old.failure(2020, 13, 40));
  dated_chain new_enough(400000, 120, rpc_1_6);
  EXPECT_EQ("month or day out of range", new_enough.failure(2020, 13, 40));
}

TEST(engine_restore_date, failures_of_the_daemon)
{
  {
    dated_chain c(400000, 120);
    c.server->script().add_path_reply("/getblocks_by_height.bin", reply({}, "BUSY"));
    EXPECT_EQ("failed to get blocks by heights: 0 199999 399999 \nreason: daemon is busy", c.failure(2020, 6, 1));
  }
  {
    dated_chain c(400000, 120);
    scripted_reply closed;
    closed.close_without_reply = true;
    c.server->script().add_path_reply("/getblocks_by_height.bin", closed);
    EXPECT_EQ("failed to get blocks by heights: 0 199999 399999 \nreason: possibly lost connection to daemon",
              c.failure(2020, 6, 1));
  }
  {
    dated_chain c(400000, 120);
    c.engine->set_trusted_daemon(false);
    c.server->script().add_path_reply("/getblocks_by_height.bin", reply({}, "Something odd"));
    EXPECT_EQ("failed to get blocks by heights: 0 199999 399999 \nreason: <error>", c.failure(2020, 6, 1));
  }
  auto blocks = [](std::vector<std::string> blobs) {
    std::vector<ps::section> list;
    for (auto& b : blobs)
    {
      ps::section s;
      s.m_entry_map["block"] = b;
      list.push_back(std::move(s));
    }
    return reply({{"blocks", sections(list)}});
  };
  {
    dated_chain c(400000, 120);
    c.server->script().add_path_reply("/getblocks_by_height.bin", blocks({"x", "y"}));
    EXPECT_EQ("Not enough blocks returned from daemon", c.failure(2020, 6, 1));
  }
  {
    dated_chain c(400000, 120);
    zazorededa::block b;
    const auto& config = zazorededa::get_config(zazorededa::MAINNET);
    ASSERT_TRUE(zazorededa::generate_genesis_block(b, config.GENESIS_TX, config.GENESIS_NONCE));
    const std::string good = zazorededa::block_to_blob(b);
    c.server->script().add_path_reply("/getblocks_by_height.bin", blocks({good, "garbage", good}));
    EXPECT_EQ("failed to parse blob at height 199999", c.failure(2020, 6, 1));
  }
  {
    dated_chain c(400000, 120);
    c.server->stop();
    EXPECT_EQ("failed to connect to daemon: 127.0.0.1:" + std::to_string(c.server->port()), c.failure(2020, 6, 1));
  }
}
