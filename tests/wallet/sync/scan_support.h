// Shared pieces of the scanning suites: the engine's scan state, a wallet on
// known keys, and the Python model.
#pragma once

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "orvik/hex.h"
#include "../support/test_view.h"
#include "wallet/engine/vivero2.h"
#include "wallet/files/wallet_cache_record.h"

namespace scan_test
{
template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::as_byte_span(v));
}

inline std::string run(const std::string& cmd) { return files_test::run(cmd); }
} // namespace scan_test
