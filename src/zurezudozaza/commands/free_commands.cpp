// Console commands that work without a wallet engine: they touch only the log
// settings or print fixed texts.
#include <cstdint>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "orvik/get_xtype_from_string.h"
#include "orvik/log.h"
#include "zurezudozaza/commands/command_record.h"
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

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_SET_LOG = "set_log <level>|{+,-,}<categories>";

namespace {
constexpr shell_command free_commands_records[] = {
  {"donate", "donate [index=<N1>[,<N2>,...]] [<priority>] [<ring_size>] <amount> [<payment_id (obsolete)>]",
   "Donation command is disabled in TVRL; no donation destination is configured.",
   &simple_wallet::donate},
  {"set_log", USAGE_SET_LOG,
   "Change the current log detail (level must be <0-4>).",
   &simple_wallet::set_log},
  {"payment_id", "payment_id",
   "Generate a new random full size payment id (obsolete). These will be unencrypted on the blockchain, see integrated_address for encrypted short payment ids.",
   &simple_wallet::payment_id},
};
} // namespace

extern constexpr shell_command_list walletless_commands{free_commands_records};

} // namespace zazorededa
