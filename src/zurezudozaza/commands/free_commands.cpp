// Console commands that work without a wallet engine: they touch only the log
// settings or print fixed texts.
#include <cstdint>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "orvik/get_xtype_from_string.h"
#include "orvik/log.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/simple_wallet.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
void fail_with_usage(const char* format, const char* usage)
{
  std::string text = simple_wallet::tr(format);
  boost::replace_first(text, "%s", usage);
  fail_msg_writer() << text;
}
} // namespace

bool simple_wallet::set_log(const args_t& args)
{
  if (args.size() > 1)
  {
    fail_with_usage("usage: %s", USAGE_SET_LOG);
    return true;
  }
  if (!args.empty())
  {
    std::uint16_t level = 0;
    if (orvik::string_tools::get_xtype_from_string(level, args[0]))
    {
      if (level > 4)
      {
        fail_with_usage("wrong number range, use: %s", USAGE_SET_LOG);
        return true;
      }
      mlog_set_log_level(level);
    }
    else
    {
      mlog_set_log(args[0].c_str());
    }
  }
  success_msg_writer() << "New log categories: " << mlog_get_categories();
  return true;
}

bool simple_wallet::payment_id(const args_t& args)
{
  fail_msg_writer() << tr("Error: Long payment IDs are obsolete.");
  fail_msg_writer() << tr("Long payment IDs were not encrypted on the blockchain and would harm your privacy.");
  fail_msg_writer() << tr("If the party you're sending to still requires a long payment ID, please notify them.");
  return true;
}

bool simple_wallet::donate(const args_t& args)
{
  fail_msg_writer() << tr("The upstream donation command is disabled in TVRL. No donation destination is configured.");
  return true;
}

} // namespace zazorededa
