// Keys behind the committed address vectors (tests/data/zazorededa_basic/address_vectors.txt,
// made by address_vectors.py), shared by the address suites.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace address_samples {

template <typename T>
T from_hex(const std::string& h)
{
  std::string raw;
  EXPECT_TRUE(orvik::from_hex::to_string(raw, h));
  T v;
  EXPECT_EQ(raw.size(), sizeof(T));
  std::memcpy(&v, raw.data(), sizeof(T));
  return v;
}

inline zazorededa::account_public_address sample_address()
{
  zazorededa::account_public_address a;
  a.m_spend_public_key = from_hex<crypto::public_key>("5866666666666666666666666666666666666666666666666666666666666666");
  a.m_view_public_key = from_hex<crypto::public_key>("4eb467fd997cbbcb1f7dbfcff1f12bbefe04d1f701740cb2d787ad0a9d9c3758");
  return a;
}

} // namespace address_samples
