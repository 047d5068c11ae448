#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "zazorededa_basic/zazorededa_config.h"

using zazorededa::get_config;
using zazorededa::network_type;

namespace {

struct net_case
{
  network_type type;
  std::uint64_t prefixes[3];
  std::uint16_t ports[3];
  const char* id_hex;
  std::uint32_t nonce;
};

std::string hex(const std::array<std::uint8_t, 16>& b)
{
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (auto c : b)
  {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

const net_case cases[] = {
    {zazorededa::MAINNET, {118, 119, 120}, {31780, 31781, 31782}, "09390af6b7703ab6a1127898a9186a87", 317001},
    {zazorededa::TESTNET, {121, 122, 123}, {41780, 41781, 41782}, "6c85d9f71b89291fffad66489f6717a0", 417001},
    {zazorededa::STAGENET, {124, 125, 126}, {51780, 51781, 51782}, "e0718975ef430f9ef65d7b9a67fc5d58", 517001},
    {zazorededa::FAKECHAIN, {118, 119, 120}, {31780, 31781, 31782}, "09390af6b7703ab6a1127898a9186a87", 317001},
};

} // namespace

TEST(network_config, records_per_network)
{
  for (const auto& c : cases)
  {
    SCOPED_TRACE(int(c.type));
    const auto& cfg = get_config(c.type);
    EXPECT_EQ(cfg.ADDRESS_PREFIX, c.prefixes[0]);
    EXPECT_EQ(cfg.INTEGRATED_ADDRESS_PREFIX, c.prefixes[1]);
    EXPECT_EQ(cfg.SUBADDRESS_PREFIX, c.prefixes[2]);
    EXPECT_EQ(cfg.FIRST_PORT, c.ports[0]);
    EXPECT_EQ(cfg.RPC_PORT, c.ports[1]);
    EXPECT_EQ(cfg.THIRD_PORT, c.ports[2]);
    EXPECT_EQ(hex(cfg.NETWORK_ID), c.id_hex);
    EXPECT_EQ(cfg.GENESIS_NONCE, c.nonce);
    EXPECT_EQ(cfg.GENESIS_TX.size(), 162u);
    EXPECT_EQ(cfg.GENESIS_TX, config::GENESIS_TX);
  }
}

TEST(network_config, fake_chain_is_the_mainnet_record)
{
  EXPECT_EQ(&get_config(zazorededa::FAKECHAIN), &get_config(zazorededa::MAINNET));
  EXPECT_NE(&get_config(zazorededa::TESTNET), &get_config(zazorededa::MAINNET));
}

TEST(network_config, genesis_texts_agree)
{
  EXPECT_EQ(config::testnet::GENESIS_TX, config::GENESIS_TX);
  EXPECT_EQ(config::stagenet::GENESIS_TX, config::GENESIS_TX);
  EXPECT_EQ(config::GENESIS_TX.substr(0, 10), "013c01ff00");
  EXPECT_EQ(config::GENESIS_TX.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(network_config, invalid_types_throw)
{
  for (auto v : {network_type(4), zazorededa::UNDEFINED})
  {
    try
    {
      get_config(v);
      ADD_FAILURE() << "no throw for " << int(v);
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "Invalid network type");
    }
  }
}

TEST(network_config, concurrent_first_use)
{
  std::vector<std::thread> threads;
  std::vector<const zazorededa::config_t*> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] { seen[i] = &get_config(network_type(i % 3)); });
  for (auto& t : threads)
    t.join();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(seen[i], &get_config(network_type(i % 3)));
}
