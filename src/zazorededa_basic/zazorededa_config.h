// Constants that differ between the main, test and staging networks, one record per
// network. The records are built on first use and never change afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace config {

// The genesis miner transaction is the same on all three networks. Inline: one copy and one
// initializer in the program, not one per file that includes this header.
inline const std::string GENESIS_TX =
    "013c01ff00018080a7b9df87d502024eb467fd997cbbcb1f7dbfcff1f12bbefe04d1f701740cb2d787ad0a9d9c3758"
    "210160be0acb209537a1223b9af7c38446e7769411ac1c4f19c42131e1c56ce5f379";

constexpr std::uint64_t ZAZOREDEDA_PUBLIC_ADDRESS_BASE58_PREFIX = 118;
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_INTEGRATED_ADDRESS_BASE58_PREFIX = 119;
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_SUBADDRESS_BASE58_PREFIX = 120;
constexpr std::uint16_t P2P_DEFAULT_PORT = 31780;
constexpr std::uint16_t RPC_DEFAULT_PORT = 31781;
constexpr std::uint16_t ZMQ_RPC_DEFAULT_PORT = 31782;
constexpr std::array<std::uint8_t, 16> NETWORK_ID = {0x09, 0x39, 0x0a, 0xf6, 0xb7, 0x70, 0x3a, 0xb6,
                                                     0xa1, 0x12, 0x78, 0x98, 0xa9, 0x18, 0x6a, 0x87};
constexpr std::uint32_t GENESIS_NONCE = 317001;

// Outputs below this, summed lowest digit first, are paid as one dust output in
// version-1 coinbases and pre-RingCT transactions.
constexpr std::uint64_t DEFAULT_DUST_THRESHOLD = 200000;

// Domain byte of the in-memory key encryption; wallet files depend on it, never change it.
constexpr unsigned char HASH_KEY_MEMORY = 'k';

namespace testnet {
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_ADDRESS_BASE58_PREFIX = 121;
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_INTEGRATED_ADDRESS_BASE58_PREFIX = 122;
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_SUBADDRESS_BASE58_PREFIX = 123;
constexpr std::uint16_t P2P_DEFAULT_PORT = 41780;
constexpr std::uint16_t RPC_DEFAULT_PORT = 41781;
constexpr std::uint16_t ZMQ_RPC_DEFAULT_PORT = 41782;
constexpr std::array<std::uint8_t, 16> NETWORK_ID = {0x6c, 0x85, 0xd9, 0xf7, 0x1b, 0x89, 0x29, 0x1f,
                                                     0xff, 0xad, 0x66, 0x48, 0x9f, 0x67, 0x17, 0xa0};
inline const std::string GENESIS_TX = config::GENESIS_TX;
constexpr std::uint32_t GENESIS_NONCE = 417001;
} // namespace testnet

namespace stagenet {
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_ADDRESS_BASE58_PREFIX = 124;
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_INTEGRATED_ADDRESS_BASE58_PREFIX = 125;
constexpr std::uint64_t ZAZOREDEDA_PUBLIC_SUBADDRESS_BASE58_PREFIX = 126;
constexpr std::uint16_t P2P_DEFAULT_PORT = 51780;
constexpr std::uint16_t RPC_DEFAULT_PORT = 51781;
constexpr std::uint16_t ZMQ_RPC_DEFAULT_PORT = 51782;
constexpr std::array<std::uint8_t, 16> NETWORK_ID = {0xe0, 0x71, 0x89, 0x75, 0xef, 0x43, 0x0f, 0x9e,
                                                     0xf6, 0x5d, 0x7b, 0x9a, 0x67, 0xfc, 0x5d, 0x58};
inline const std::string GENESIS_TX = config::GENESIS_TX;
constexpr std::uint32_t GENESIS_NONCE = 517001;
} // namespace stagenet

} // namespace config

namespace zazorededa {

enum network_type : std::uint8_t {
  MAINNET = 0,
  TESTNET,
  STAGENET,
  FAKECHAIN,
  UNDEFINED = 255
};

struct config_t
{
  std::uint64_t const ADDRESS_PREFIX;
  std::uint64_t const INTEGRATED_ADDRESS_PREFIX;
  std::uint64_t const SUBADDRESS_PREFIX;
  std::uint16_t const FIRST_PORT;
  std::uint16_t const RPC_PORT;
  std::uint16_t const THIRD_PORT;
  std::array<std::uint8_t, 16> const NETWORK_ID;
  std::string const GENESIS_TX;
  std::uint32_t const GENESIS_NONCE;
};

// Fake chain shares the main network's record; any other value throws
// std::runtime_error("Invalid network type").
const config_t& get_config(network_type nettype);

} // namespace zazorededa
