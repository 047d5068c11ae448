#pragma once

#include <sstream>
#include <string>

#include "serialization/serialization.h"

inline std::string bytes(std::initializer_list<int> b)
{
  std::string s;
  for (int c : b)
    s.push_back(static_cast<char>(c));
  return s;
}

template <typename T>
std::string dump(const T& v)
{
  std::string out;
  EXPECT_TRUE(serialization::dump_binary(v, out));
  return out;
}
