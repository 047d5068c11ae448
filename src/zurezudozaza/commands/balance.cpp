// The balance summary of the current account, the account table and the account
// subcommands, all inside an idle pause so an automatic refresh cannot change the
// records while they are changed or printed.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include <boost/algorithm/string/join.hpp>
#include <boost/format.hpp>

#include "orvik/get_xtype_from_string.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/lines/balance_display.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
const char* tr(const char* text)
{
  return simple_wallet::tr(text);
}

std::string first_six(const std::string& address)
{
  return address.substr(0, 6);
}
} // namespace

std::string get_human_readable_timespan(std::chrono::seconds seconds)
{
  const std::uint64_t s = static_cast<std::uint64_t>(seconds.count());
  if (s < 60)
    return std::to_string(s) + tr(" seconds");
  if (s < 3600)
    return std::to_string(s / 60) + tr(" minutes");
  if (s < 86400)
    return std::to_string(s / 3600) + tr(" hours");
  const double d = static_cast<double>(s);
  if (d < 2635200.0)
    return std::to_string(s / 86400) + tr(" days");
  // A month of 30.5 days.
  if (d < 31557600.0)
    return std::to_string(static_cast<std::uint64_t>(d * 3.794778384942319e-07)) + tr(" months");
  return tr("a long time");
}

namespace {
bool show_balance(command_context& cx, const command_args& args)
{
  if (args.size() > 1 || (args.size() == 1 && args[0] != "detail"))
  {
    fail_msg_writer() << boost::str(boost::format(tr("usage: %s")) % USAGE_SHOW_BALANCE);
    return true;
  }
  auto pause = cx.shell().idle_pause_scope();
  return cx.backend().show_balance_unlocked(args.size() == 1);
}
} // namespace

bool wallet_backend::show_balance_unlocked(bool detailed)
{
  tools::vivero2& w = *m_wallet;
  const std::uint32_t account = m_shell->current_subaddress_account();

  std::string extra;
  if (w.has_multisig_partial_key_images())
    extra = tr(" (Some owned outputs have partial key images - import_multisig_info needed)");
  else if (w.has_unknown_key_images())
    extra = tr(" (Some owned outputs have missing key images - export_outputs, import_outputs, export_key_images, and import_key_images needed)");

  success_msg_writer() << tr("Currently selected account: [") << account << tr("] ")
                       << w.get_subaddress_label({account, 0});
  const std::vector<std::string>& tags = w.get_account_tags().second;
  const std::string tag = account < tags.size() ? tags[account] : std::string();
  success_msg_writer() << tr("Tag: ") << (tag.empty() ? std::string(tr("(No tag assigned)")) : tag);

  std::uint64_t blocks_to_unlock = 0;
  std::uint64_t time_to_unlock = 0;
  const std::uint64_t unlocked = w.unlocked_balance(account, false, &blocks_to_unlock, &time_to_unlock);
  std::string unlock_note;
  if (blocks_to_unlock > 0 && time_to_unlock > 0)
    unlock_note = boost::str(boost::format(" (%lu block(s) and %s to unlock)") % blocks_to_unlock %
                             get_human_readable_timespan(std::chrono::seconds(time_to_unlock)));
  else if (blocks_to_unlock > 0)
    unlock_note = boost::str(boost::format(" (%lu block(s) to unlock)") % blocks_to_unlock);
  else if (time_to_unlock > 0)
    unlock_note = boost::str(boost::format(" (%s to unlock)") %
                             get_human_readable_timespan(std::chrono::seconds(time_to_unlock)));
  success_msg_writer() << tr("Balance: ") << print_money(w.balance(account, false)) << ", "
                       << tr("unlocked balance: ") << print_money(unlocked) << unlock_note << extra;

  const std::map<std::uint32_t, std::uint64_t> balances = w.balance_per_subaddress(account, false);
  const std::map<std::uint32_t, tools::vivero2::unlocked_entry> unlocked_balances =
    w.unlocked_balance_per_subaddress(account, false);
  if (!detailed || balances.empty())
    return true;

  success_msg_writer() << tr("Balance per address:");
  success_msg_writer() << boost::format("%15s %21s %21s %7s %21s") % tr("Address") % tr("Balance") %
                            tr("Unlocked balance") % tr("Outputs") % tr("Label");
  tools::owned_output_list transfers;
  w.get_transfers(transfers);
  for (const auto& entry : balances)
  {
    const zazorededa::subaddress_index index{account, entry.first};
    std::size_t outputs = 0;
    for (const tools::transfer_details& td : transfers)
      if (!td.m_spent && td.m_subaddr_index == index)
        ++outputs;
    const auto found = unlocked_balances.find(entry.first);
    const std::uint64_t unlocked_here = found == unlocked_balances.end() ? 0 : found->second.first;
    success_msg_writer() << boost::format(tr("%8u %6s %21s %21s %7u %21s")) % entry.first %
                              first_six(w.get_subaddress_as_str(index)) % print_money(entry.second) %
                              print_money(unlocked_here) % outputs % w.get_subaddress_label(index);
  }
  return true;
}

namespace {
bool account(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    auto pause = cx.shell().idle_pause_scope();
    cx.backend().print_accounts();
    return true;
  }
  const std::string& sub = args[0];
  const command_args rest(args.begin() + 1, args.end());
  if (sub == "new")
    return cx.backend().account_new(rest);
  if (sub == "switch" && rest.size() == 1)
    return cx.backend().account_switch(rest[0]);
  if (sub == "label" && !rest.empty())
    return cx.backend().account_label(rest);
  if (sub == "tag" && rest.size() >= 2)
    return cx.backend().account_tag(rest[0], command_args(rest.begin() + 1, rest.end()));
  if (sub == "untag" && !rest.empty())
    return cx.backend().account_tag(std::string(), rest);
  if (sub == "tag_description" && !rest.empty())
    return cx.backend().account_tag_description(rest);
  fail_msg_writer() << boost::format(tr("usage: %s")) % USAGE_ACCOUNT;
  return true;
}
} // namespace

bool wallet_backend::account_new(const args_t& label_words)
{
  if (refuse_in_background("cannot create new account"))
    return false;
  std::string label = boost::algorithm::join(label_words, " ");
  if (label.empty())
    label = tr("(Untitled account)");
  auto pause = m_shell->idle_pause_scope();
  m_wallet->add_subaddress_account(label);
  m_shell->set_current_subaddress_account(static_cast<std::uint32_t>(m_wallet->get_num_subaddress_accounts() - 1));
  print_accounts();
  return true;
}

bool wallet_backend::account_switch(const std::string& index_text)
{
  std::uint32_t index = 0;
  if (!orvik::string_tools::get_xtype_from_string(index, index_text))
  {
    fail_msg_writer() << tr("failed to parse index: ") << index_text;
    return true;
  }
  const std::size_t accounts = m_wallet->get_num_subaddress_accounts();
  if (index >= accounts)
  {
    fail_msg_writer() << tr("specify an index between 0 and ") << (accounts - 1);
    return true;
  }
  m_shell->set_current_subaddress_account(index);
  command_context context(*this, *m_wallet, m_shell);
  return show_balance(context, {});
}

bool wallet_backend::account_label(const args_t& args)
{
  if (refuse_in_background("cannot modify account"))
    return false;
  std::uint32_t index = 0;
  if (!orvik::string_tools::get_xtype_from_string(index, args[0]))
  {
    fail_msg_writer() << tr("failed to parse index: ") << args[0];
    return true;
  }
  const std::string label = boost::algorithm::join(args_t(args.begin() + 1, args.end()), " ");
  auto pause = m_shell->idle_pause_scope();
  try
  {
    m_wallet->set_subaddress_label({index, 0}, label);
    print_accounts();
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << e.what();
  }
  return true;
}

bool wallet_backend::account_tag(const std::string& tag, const args_t& index_texts)
{
  if (refuse_in_background("cannot modify account"))
    return false;
  std::set<std::uint32_t> accounts;
  for (const std::string& text : index_texts)
  {
    std::uint32_t index = 0;
    if (!orvik::string_tools::get_xtype_from_string(index, text))
    {
      fail_msg_writer() << tr("failed to parse index: ") << text;
      return true;
    }
    accounts.insert(index);
  }
  auto pause = m_shell->idle_pause_scope();
  try
  {
    m_wallet->set_account_tag(accounts, tag);
    if (tag.empty())
      print_accounts();
    else
      print_accounts(tag);
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << e.what();
  }
  return true;
}

bool wallet_backend::account_tag_description(const args_t& args)
{
  if (refuse_in_background("cannot modify account"))
    return false;
  const std::string& tag = args[0];
  const std::string description = boost::algorithm::join(args_t(args.begin() + 1, args.end()), " ");
  auto pause = m_shell->idle_pause_scope();
  try
  {
    m_wallet->set_account_tag_description(tag, description);
    print_accounts(tag);
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << e.what();
  }
  return true;
}

void wallet_backend::print_accounts()
{
  tools::vivero2& w = *m_wallet;
  const auto account_tags = w.get_account_tags();
  const std::size_t accounts = w.get_num_subaddress_accounts();
  std::size_t untagged = accounts;
  for (const auto& entry : account_tags.first)
  {
    print_accounts(entry.first);
    for (const std::string& t : account_tags.second)
      if (t == entry.first)
        --untagged;
    success_msg_writer();
  }
  if (untagged > 0)
    print_accounts(std::string());
  if (untagged < accounts)
    success_msg_writer() << tr("\nGrand total:\n  Balance: ") << print_money(w.balance_all(false))
                         << tr(", unlocked balance: ") << print_money(w.unlocked_balance_all(false));
}

void wallet_backend::print_accounts(const std::string& tag)
{
  tools::vivero2& w = *m_wallet;
  const auto account_tags = w.get_account_tags();
  if (!tag.empty())
  {
    const auto found = account_tags.first.find(tag);
    if (found == account_tags.first.end())
    {
      fail_msg_writer() << boost::format(tr("Tag %s is unregistered.")) % tag;
      return;
    }
    success_msg_writer() << tr("Accounts with tag: ") << tag;
    success_msg_writer() << tr("Tag's description: ") << found->second;
  }
  else
  {
    success_msg_writer() << tr("Untagged accounts:");
  }
  success_msg_writer() << boost::format("  %15s %21s %21s %21s") % tr("Account") % tr("Balance") %
                            tr("Unlocked balance") % tr("Label");
  const std::uint32_t current = m_shell->current_subaddress_account();
  std::uint64_t total_balance = 0;
  std::uint64_t total_unlocked = 0;
  for (std::uint32_t i = 0; i < w.get_num_subaddress_accounts(); ++i)
  {
    const std::string own_tag = i < account_tags.second.size() ? account_tags.second[i] : std::string();
    if (own_tag != tag)
      continue;
    const std::uint64_t balance = w.balance(i, false);
    const std::uint64_t unlocked = w.unlocked_balance(i, false);
    success_msg_writer() << boost::format(tr(" %c%8u %6s %21s %21s %21s")) % (i == current ? '*' : ' ') % i %
                              first_six(w.get_subaddress_as_str({i, 0})) % print_money(balance) %
                              print_money(unlocked) % w.get_subaddress_label({i, 0});
    total_balance += balance;
    total_unlocked += unlocked;
  }
  success_msg_writer() << tr("------------------------------------------------------------------------------------");
  success_msg_writer() << boost::format(tr("%15s   %21s %21s")) % "Total" % print_money(total_balance) %
                            print_money(total_unlocked);
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_SHOW_BALANCE = "balance [detail]";
extern constexpr const char* USAGE_ACCOUNT = "account\n  account new <label text with white spaces allowed>\n  account switch <index> \n  account label <index> <label text with white spaces allowed>\n  account tag <tag_name> <account_index_1> [<account_index_2> ...]\n  account untag <account_index_1> [<account_index_2> ...]\n  account tag_description <tag_name> <description>";

namespace {
constexpr shell_command balance_records[] = {
  {"balance", USAGE_SHOW_BALANCE,
   "Show the wallet's balance of the currently selected account.",
   &show_balance},
  {"account", USAGE_ACCOUNT,
   "If no arguments are specified, the wallet shows all the existing accounts along with their balances.\nIf the \"new\" argument is specified, the wallet creates a new account with its label initialized by the provided label text (which can be empty).\nIf the \"switch\" argument is specified, the wallet switches to the account specified by <index>.\nIf the \"label\" argument is specified, the wallet sets the label of the account specified by <index> to the provided label text.\nIf the \"tag\" argument is specified, a tag <tag_name> is assigned to the specified accounts <account_index_1>, <account_index_2>, ....\nIf the \"untag\" argument is specified, the tags assigned to the specified accounts <account_index_1>, <account_index_2> ..., are removed.\nIf the \"tag_description\" argument is specified, the tag <tag_name> is assigned an arbitrary text <description>.",
   &account},
};
} // namespace

extern constexpr shell_command_list balance_commands{balance_records};

} // namespace zazorededa
