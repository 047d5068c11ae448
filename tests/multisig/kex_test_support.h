// What the key-exchange suites share: hex forms, the Python model and fresh keys.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "command_output.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "ringct/rctOps.h"
#include "test_paths.h"

namespace kex_test
{
template <typename T>
std::string hex(const T& v)
{
  return orvik::to_hex::string(orvik::as_byte_span(v));
}

inline std::string unhex(const std::string& text)
{
  std::string out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

template <typename T>
T from_hex(const std::string& text)
{
  T v;
  const std::string bytes = unhex(text);
  EXPECT_EQ(sizeof(T), bytes.size()) << text;
  std::memcpy(static_cast<void*>(&v), bytes.data(), std::min(sizeof(T), bytes.size()));
  return v;
}

// One run of tests/multisig/multisig_model.py; its printed lines.
inline std::vector<std::string> model(const std::string& args)
{
  return test_support::command_output_lines(std::string(TAVREL_PYTHON) + " " +
                                            test_paths::source("tests/multisig/multisig_model.py") + " " + args);
}

inline crypto::secret_key fresh_secret()
{
  return rct::rct2sk(rct::skGen());
}

inline crypto::public_key public_of(const crypto::secret_key& k)
{
  crypto::public_key p;
  EXPECT_TRUE(crypto::crypto_ops::secret_key_to_public_key(k, p));
  return p;
}

inline crypto::public_key fresh_point()
{
  return public_of(fresh_secret());
}

// The point of order 2; added to a key it leaves the prime-order subgroup.
inline crypto::public_key order_two_point()
{
  return from_hex<crypto::public_key>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
}

inline crypto::public_key outside_subgroup(const crypto::public_key& p)
{
  return rct::rct2pk(rct::addKeys(rct::pk2rct(p), rct::pk2rct(order_two_point())));
}

inline crypto::public_key_memsafe memsafe(const crypto::public_key& p)
{
  crypto::public_key_memsafe out;
  std::memcpy(static_cast<void*>(&out), &p, sizeof(p));
  return out;
}

inline crypto::public_key identity_key()
{
  return rct::rct2pk(rct::identity());
}
} // namespace kex_test
