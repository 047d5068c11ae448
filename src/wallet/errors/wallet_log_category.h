// The log category of the wallet engine and of the services it drives, spelled once.
#pragma once

namespace tools
{
constexpr const char* WALLET_LOG_CATEGORY = "wallet.vivero2";
} // namespace tools

// The throw macros' default category (wallet_throw_category.h). They name it unqualified, so
// it is found by ordinary lookup from the throwing code: a namespace that declares its own (the
// message store's) throws under that one and all other code under the engine's, with nothing
// for a unit to set or to forget.
constexpr const char* wallet_throw_log_category = tools::WALLET_LOG_CATEGORY;
