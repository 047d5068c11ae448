// Turning words typed at the console into setting values. Stateless; the
// refresh-type and lookahead parsers print their own failure line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "wallet/engine/background_sync_type.h"
#include "wallet/engine/refresh_type.h"

namespace zazorededa {

// Position in the table is the priority.
extern const char* const allowed_priority_strings[5];

struct refresh_type_name
{
  const char* name;
  tools::RefreshType type;
};
extern const refresh_type_name refresh_type_names[5];

struct background_sync_type_name
{
  const char* name;
  tools::BackgroundSyncType type;
};
extern const background_sync_type_name background_sync_type_names[3];

// result is written only when true is returned.
bool parse_bool(const std::string& s, bool& result);
// Exact names only; digits are not priorities here.
bool parse_priority(const std::string& s, std::uint32_t& priority);
std::string join_priority_strings(const char* separator);
bool parse_refresh_type(const std::string& s, tools::RefreshType& type);
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_subaddress_lookahead(const std::string& s);

// Name of a background-sync type, "invalid" for anything else.
const char* background_sync_type_name_of(int type);
// Parses one of background_sync_type_names exactly.
bool parse_background_sync_type(const std::string& s, tools::BackgroundSyncType& type);

} // namespace zazorededa
