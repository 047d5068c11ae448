// Shared helpers of the engine suites: a fresh engine on the real HTTP client, and the
// engine's private state through its test view.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "net/http.h"
#include "test_view.h"
#include "wallet/engine/vivero2.h"

namespace engine_test
{
inline std::unique_ptr<tools::vivero2> make_engine(zazorededa::network_type nettype = zazorededa::MAINNET,
                                                   std::uint64_t kdf_rounds = 1, bool unattended = false,
                                                   bool light_wallet_mode = false)
{
  return std::unique_ptr<tools::vivero2>(new tools::vivero2(
    nettype, kdf_rounds, unattended, std::make_unique<net::http::client_factory>(), light_wallet_mode));
}

// One generated account for the cases of a process that need no account of their own, so
// its subaddress table is derived once; each case still writes and opens its own files.
inline const zazorededa::account_base& shared_account()
{
  static const zazorededa::account_base account = [] {
    zazorededa::account_base a;
    a.generate();
    return a;
  }();
  return account;
}
} // namespace engine_test
