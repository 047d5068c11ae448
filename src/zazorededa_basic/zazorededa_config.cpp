#include "zazorededa_basic/zazorededa_config.h"

#include <stdexcept>

namespace zazorededa {

const config_t& get_config(network_type nettype)
{
  static const config_t mainnet = {
      ::config::ZAZOREDEDA_PUBLIC_ADDRESS_BASE58_PREFIX,
      ::config::ZAZOREDEDA_PUBLIC_INTEGRATED_ADDRESS_BASE58_PREFIX,
      ::config::ZAZOREDEDA_PUBLIC_SUBADDRESS_BASE58_PREFIX,
      ::config::P2P_DEFAULT_PORT,
      ::config::RPC_DEFAULT_PORT,
      ::config::ZMQ_RPC_DEFAULT_PORT,
      ::config::NETWORK_ID,
      ::config::GENESIS_TX,
      ::config::GENESIS_NONCE};
  static const config_t testnet = {
      ::config::testnet::ZAZOREDEDA_PUBLIC_ADDRESS_BASE58_PREFIX,
      ::config::testnet::ZAZOREDEDA_PUBLIC_INTEGRATED_ADDRESS_BASE58_PREFIX,
      ::config::testnet::ZAZOREDEDA_PUBLIC_SUBADDRESS_BASE58_PREFIX,
      ::config::testnet::P2P_DEFAULT_PORT,
      ::config::testnet::RPC_DEFAULT_PORT,
      ::config::testnet::ZMQ_RPC_DEFAULT_PORT,
      ::config::testnet::NETWORK_ID,
      ::config::testnet::GENESIS_TX,
      ::config::testnet::GENESIS_NONCE};
  static const config_t stagenet = {
      ::config::stagenet::ZAZOREDEDA_PUBLIC_ADDRESS_BASE58_PREFIX,
      ::config::stagenet::ZAZOREDEDA_PUBLIC_INTEGRATED_ADDRESS_BASE58_PREFIX,
      ::config::stagenet::ZAZOREDEDA_PUBLIC_SUBADDRESS_BASE58_PREFIX,
      ::config::stagenet::P2P_DEFAULT_PORT,
      ::config::stagenet::RPC_DEFAULT_PORT,
      ::config::stagenet::ZMQ_RPC_DEFAULT_PORT,
      ::config::stagenet::NETWORK_ID,
      ::config::stagenet::GENESIS_TX,
      ::config::stagenet::GENESIS_NONCE};
  switch (nettype)
  {
    case MAINNET:
    case FAKECHAIN:
      return mainnet;
    case TESTNET:
      return testnet;
    case STAGENET:
      return stagenet;
    default:
      throw std::runtime_error("Invalid network type");
  }
}

} // namespace zazorededa
