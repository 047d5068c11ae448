// How the engine's multisig members refuse: the text logged under "wallet.vivero2" at error
// level, then thrown as std::runtime_error.
#pragma once

#include <stdexcept>
#include <string>

#include "orvik/log.h"
#include "wallet/errors/wallet_log_category.h"

namespace tools
{
[[noreturn]] inline void refuse_multisig(const std::string& text)
{
  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, text);
  throw std::runtime_error(text);
}
} // namespace tools
