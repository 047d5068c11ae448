// The shell and the network configuration share one network type: a unit that sees
// both headers compiles, and the backend's answer is the configuration's own type.
#include <type_traits>

#include <gtest/gtest.h>

#include "zazorededa_basic/zazorededa_config.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/shell_backend.h"

static_assert(std::is_same<decltype(std::declval<const zazorededa::shell_backend&>().nettype()),
                           zazorededa::network_type>::value,
              "the shell must speak the network configuration's type");

TEST(network_type, shell_and_configuration_agree)
{
  zazorededa::wallet_backend backend;
  EXPECT_EQ(backend.nettype(), zazorededa::MAINNET);
  // The value goes straight into the configuration lookup.
  EXPECT_EQ(zazorededa::get_config(backend.nettype()).ADDRESS_PREFIX, config::ZAZOREDEDA_PUBLIC_ADDRESS_BASE58_PREFIX);
}
