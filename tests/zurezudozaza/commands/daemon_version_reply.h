// The scripted daemon's answer to "get_version": an RPC version, a height, and the
// wallet's own mainnet fork table, so the connection check passes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "daemon_standin/scenario.h"

namespace shell_test {

inline daemon_standin::scripted_reply daemon_version_reply(std::uint32_t version = 0x30005,
                                                           std::uint64_t height = 10)
{
  namespace ps = orvik::serialization;
  daemon_standin::scripted_reply r;
  r.tree.m_entry_map["version"] = std::uint64_t(version);
  r.tree.m_entry_map["current_height"] = height;
  r.tree.m_entry_map["target_height"] = height;
  ps::array_entry forks(std::in_place_type<ps::array_entry_t<ps::section>>);
  for (const auto& f : std::vector<std::pair<std::uint8_t, std::uint64_t>>{{1, 0}, {16, 1}, {17, 100000}})
  {
    ps::section s;
    s.m_entry_map["hf_version"] = f.first;
    s.m_entry_map["height"] = f.second;
    std::get<ps::array_entry_t<ps::section>>(forks.base()).m_values.push_back(s);
  }
  r.tree.m_entry_map["hard_forks"] = forks;
  r.status_text = std::string("OK");
  return r;
}

} // namespace shell_test
