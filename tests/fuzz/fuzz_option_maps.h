// The options two parses stored, compared value by value: a secret the second parse holds as
// a wipeable string must be the text the first one read in the clear.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/program_options/variables_map.hpp>

#include "orvik/wipeable_string.h"

template <typename IsSecret>
bool same_option_values(const boost::program_options::variables_map& plain,
                        const boost::program_options::variables_map& held, IsSecret is_secret)
{
  if (plain.size() != held.size())
    return false;
  for (const auto& [name, value] : plain)
  {
    const auto other = held.find(name);
    if (other == held.end() || other->second.defaulted() != value.defaulted())
      return false;
    const boost::any& mine = value.value();
    const boost::any& theirs = other->second.value();
    if (is_secret(name))
    {
      const orvik::wipeable_string& kept = boost::any_cast<const orvik::wipeable_string&>(theirs);
      if (std::string(kept.data(), kept.size()) != boost::any_cast<const std::string&>(mine))
        return false;
    }
    else if (const std::string* text = boost::any_cast<std::string>(&mine))
    {
      if (*text != boost::any_cast<const std::string&>(theirs))
        return false;
    }
    else if (const std::vector<std::string>* list = boost::any_cast<std::vector<std::string>>(&mine))
    {
      if (*list != boost::any_cast<const std::vector<std::string>&>(theirs))
        return false;
    }
    else if (const int* n = boost::any_cast<int>(&mine))
    {
      if (*n != boost::any_cast<int>(theirs))
        return false;
    }
    else if (const std::uint32_t* u = boost::any_cast<std::uint32_t>(&mine))
    {
      if (*u != boost::any_cast<std::uint32_t>(theirs))
        return false;
    }
    else if (const bool* b = boost::any_cast<bool>(&mine))
    {
      if (*b != boost::any_cast<bool>(theirs))
        return false;
    }
    else
      // A type this does not know would pass unchecked.
      return false;
  }
  return true;
}
