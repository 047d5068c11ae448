// Host checks shared by the Tor and I2P address types.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <system_error>

#include <boost/utility/string_ref.hpp>

#include "net/error.h"

namespace net {
namespace detail {

// ASCII only, so the locale cannot change a host name.
inline void ascii_lower(std::string& text)
{
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
}

// A base32 name of one of `lengths` characters followed by `tld`.
inline std::error_code check_hidden_host(boost::string_ref host, boost::string_ref tld,
                                         std::initializer_list<std::size_t> lengths, error invalid)
{
  static constexpr char base32_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz234567";
  if (host.size() < tld.size() || !host.ends_with(tld))
    return error::expected_top_level_domain;
  const boost::string_ref name = host.substr(0, host.size() - tld.size());
  if (std::find(lengths.begin(), lengths.end(), name.size()) == lengths.end())
    return invalid;
  for (char c : name)
    if (c == '\0' || !std::strchr(base32_alphabet, c))
      return invalid;
  return {};
}

} // namespace detail
} // namespace net
