#include "zurezudozaza/words/setting_parsers.h"

#include <locale>

#include "common/command_line.h"
#include "common/value_format.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

const char* const allowed_priority_strings[5] = {"default", "unimportant", "normal", "elevated", "priority"};

const refresh_type_name refresh_type_names[5] = {
  {"full", tools::scan_all_outputs},
  {"optimize-coinbase", tools::scan_coinbase_optimized},
  {"optimized-coinbase", tools::scan_coinbase_optimized},
  {"no-coinbase", tools::scan_without_coinbase},
  {"default", tools::default_refresh_type},
};

const background_sync_type_name background_sync_type_names[3] = {
  {"off", tools::BackgroundSyncOff},
  {"reuse-wallet-password", tools::BackgroundSyncReusePassword},
  {"custom-background-password", tools::BackgroundSyncCustomPassword},
};

namespace {
bool equals_ignoring_case(const std::string& a, const std::string& b)
{
  if (a.size() != b.size())
    return false;
  const std::locale loc;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(a[i], loc) != std::tolower(b[i], loc))
      return false;
  return true;
}
} // namespace

bool parse_bool(const std::string& s, bool& result)
{
  if (s == "1" || command_line::is_yes(s))
  {
    result = true;
    return true;
  }
  if (s == "0" || command_line::is_no(s))
  {
    result = false;
    return true;
  }
  if (equals_ignoring_case(s, "true") || equals_ignoring_case(s, simple_wallet::tr("true")))
  {
    result = true;
    return true;
  }
  if (equals_ignoring_case(s, "false") || equals_ignoring_case(s, simple_wallet::tr("false")))
  {
    result = false;
    return true;
  }
  return false;
}

bool parse_priority(const std::string& s, std::uint32_t& priority)
{
  for (std::uint32_t n = 0; n < 5; ++n)
  {
    if (s == allowed_priority_strings[n])
    {
      priority = n;
      return true;
    }
  }
  return false;
}

std::string join_priority_strings(const char* separator)
{
  std::string s;
  for (std::size_t n = 0; n < 5; ++n)
  {
    if (n > 0)
      s += separator;
    s += allowed_priority_strings[n];
  }
  return s;
}

bool parse_refresh_type(const std::string& s, tools::RefreshType& type)
{
  for (const refresh_type_name& entry : refresh_type_names)
  {
    if (s == entry.name)
    {
      type = entry.type;
      return true;
    }
  }
  fail_msg_writer() << simple_wallet::tr("failed to parse refresh type");
  return false;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_subaddress_lookahead(const std::string& s)
{
  auto r = tools::parse_subaddress_lookahead(s);
  if (!r)
    fail_msg_writer() << simple_wallet::tr("invalid format for subaddress lookahead; must be <major>:<minor>");
  return r;
}

const char* background_sync_type_name_of(int type)
{
  for (const background_sync_type_name& entry : background_sync_type_names)
    if (int(entry.type) == type)
      return entry.name;
  return "invalid";
}

bool parse_background_sync_type(const std::string& s, tools::BackgroundSyncType& type)
{
  for (const background_sync_type_name& entry : background_sync_type_names)
  {
    if (s == entry.name)
    {
      type = entry.type;
      return true;
    }
  }
  return false;
}

} // namespace zazorededa
