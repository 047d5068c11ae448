// The sweeps: every unlocked output of an account (or of chosen addresses, or below a
// threshold), one output by key image, or the outputs too rare to hide in a ring, sent
// whole to one address after one question. Errors from planning on are reported once,
// by handle_transfer_exception.
#include <iostream>
#include <set>
#include <sstream>

#include <boost/format.hpp>

#include "common/command_line.h"
#include "orvik/get_xtype_from_string.h"
#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/spend_questions.h"
#include "zurezudozaza/words/sweep_words.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
constexpr const char* SWEEP_LOG_CAT = "wallet.zurezudozaza";

void print_multisig_disabled()
{
  fail_msg_writer() << simple_wallet::tr("Multisig is disabled.");
  fail_msg_writer() << simple_wallet::tr("Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds sent to a multisig wallet can't be spent at all, can only be spent with the participation of a malicious group member, or can be stolen by a malicious group member.");
  fail_msg_writer() << simple_wallet::tr("You can enable it with:");
  fail_msg_writer() << simple_wallet::tr("  set enable-multisig-experimental 1");
}

std::string sweeping_question(std::uint64_t amount, std::size_t transactions, std::uint64_t fee)
{
  if (transactions == 1)
    return boost::str(boost::format(simple_wallet::tr("Sweeping %s for a total fee of %s.  Is this okay?")) %
                      print_money(amount) % print_money(fee));
  return boost::str(boost::format(simple_wallet::tr("Sweeping %s in %llu transactions for a total fee of %s.  Is this okay?")) %
                    print_money(amount) % static_cast<unsigned long long>(transactions) % print_money(fee));
}

// Prints what the grammar refused; true when the words were taken.
bool words_taken(sweep_words_result read, const std::vector<std::string>& errors, const char* usage)
{
  for (const std::string& line : errors)
    fail_msg_writer() << line;
  if (read == sweep_words_result::refused_with_usage)
    fail_usage(usage);
  return read == sweep_words_result::accepted;
}

std::uint64_t swept_amount(const tools::vivero2& w, const std::vector<tools::pending_tx>& ptx_vector)
{
  std::uint64_t total = 0;
  for (const tools::pending_tx& ptx : ptx_vector)
    for (const std::uint64_t idx : ptx.selected_transfers)
      total += w.get_transfer_details(idx).amount();
  return total;
}

std::uint64_t total_fee(const std::vector<tools::pending_tx>& ptx_vector)
{
  std::uint64_t fee = 0;
  for (const tools::pending_tx& ptx : ptx_vector)
    fee += ptx.fee;
  return fee;
}
} // namespace

sweep_word_rules wallet_backend::sweep_rules()
{
  tools::vivero2& w = *m_wallet;
  sweep_word_rules rules;
  rules.common.adjust_priority = [&w](std::uint32_t p) { return w.adjust_priority(p); };
  rules.common.min_ring_size = [&w] { return w.get_min_ring_size(); };
  rules.common.adjust_mixin = [&w](std::uint64_t m) { return w.adjust_mixin(m); };
  const network_type nettype = w.nettype();
  rules.common.resolve_address = [nettype](address_parse_info& info, const std::string& text) {
    return get_account_address_from_str_or_url(info, nettype, text, oa_prompter);
  };
  rules.address_count = [&w](std::uint32_t account) {
    return account < w.get_num_subaddress_accounts() ? w.get_num_subaddresses(account) : std::size_t(0);
  };
  return rules;
}

namespace {
bool sweep_all(command_context& cx, const command_args& args)
{
  cx.backend().sweep_main(cx.shell().current_subaddress_account(), 0, args);
  return true;
}

bool sweep_account(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_usage(USAGE_SWEEP_ACCOUNT);
    return true;
  }
  std::uint32_t account = 0;
  if (!orvik::string_tools::get_xtype_from_string(account, args[0]))
  {
    fail_msg_writer() << simple_wallet::tr("Invalid account");
    return true;
  }
  cx.backend().sweep_main(account, 0, command_args(args.begin() + 1, args.end()));
  return true;
}

bool sweep_below(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("missing threshold amount");
    fail_usage(USAGE_SWEEP_BELOW);
    return true;
  }
  std::uint64_t below = 0;
  if (!parse_amount(below, args[0]))
  {
    fail_msg_writer() << simple_wallet::tr("invalid amount threshold");
    return true;
  }
  cx.backend().sweep_main(cx.shell().current_subaddress_account(), below, command_args(args.begin() + 1, args.end()));
  return true;
}
} // namespace

bool wallet_backend::sweep_main(std::uint32_t account, std::uint64_t below, const args_t& args)
{
  const char* usage = below != 0 ? USAGE_SWEEP_BELOW
                      : account == m_shell->current_subaddress_account() ? USAGE_SWEEP_ALL
                                                                          : USAGE_SWEEP_ACCOUNT;
  if (refuse_in_background("cannot sweep"))
    return false;
  if (args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("No address given");
    fail_usage(usage);
    return true;
  }
  if (!try_connect_to_daemon(false, nullptr))
    return true;

  sweep_request request;
  std::vector<std::string> errors;
  if (!words_taken(read_sweep_words(args, account, sweep_rules(), request, errors), errors, usage))
    return true;

  return spend_with_unlocked_keys([&](tools::vivero2& w) {
    // The questions' facts come with the plan: nothing is asked again before the commit.
    tools::plan_facts facts;
    std::vector<tools::pending_tx> ptx_vector =
      w.create_transactions_all(below, request.destination.address, request.destination.is_subaddress, request.outputs,
                                request.fake_outs_count, request.priority, request.extra, account,
                                request.subaddr_indices, &facts);
    if (ptx_vector.empty())
    {
      fail_msg_writer() << simple_wallet::tr("No outputs found, or daemon is not ready");
      return true;
    }
    if (!prompt_if_old(ptx_vector, facts))
    {
      declined_msg_writer() << simple_wallet::tr("transaction cancelled.");
      return true;
    }
    std::ostringstream prompt;
    append_spending_addresses(ptx_vector, prompt);
    if (!process_ring_members(ptx_vector, facts, prompt, w.m_print_ring_members))
      return true;
    prompt << sweeping_question(swept_amount(w, ptx_vector), ptx_vector.size(), total_fee(ptx_vector));
    if (!answered_yes(prompt.str()))
      return true;
    hand_over_sweep(ptx_vector, &request.destination);
    return true;
  });
}

bool wallet_backend::hand_over_sweep(std::vector<tools::pending_tx>& ptx_vector,
                                     const address_parse_info* destination)
{
  tools::vivero2& w = *m_wallet;
  if (w.multisig() && !w.m_enable_multisig)
  {
    print_multisig_disabled();
    return false;
  }
  const file_write_step set_step;
  const auto report_set = [&set_step](bool written, const char* file) {
    if (written)
      success_msg_writer() << simple_wallet::tr("Unsigned transaction(s) successfully written to file: ") << file;
    else
      set_step.failure_writer() << simple_wallet::tr("Failed to write transaction(s) to file");
    return true;
  };
  // A multisig sweep leaves as a set for the co-signers.
  if (w.multisig())
    return report_set(w.save_multisig_tx(ptx_vector, "multisig_pellar_tx"), "multisig_pellar_tx");
  // The unmixable sweep names no destination and never signs on the device.
  if (destination && w.get_account().get_device().has_tx_cold_sign())
  {
    // Errors of the device's signing are reported here, and the command ends.
    try
    {
      sign_on_device_and_commit(ptx_vector, {*destination});
    }
    catch (const std::exception&)
    {
      handle_transfer_exception(std::current_exception(), w.is_trusted_daemon(), set_step);
    }
    catch (...)
    {
      LOG_ERROR_CAT(SWEEP_LOG_CAT, "Unknown error");
      fail_msg_writer() << simple_wallet::tr("unknown error");
    }
    return true;
  }
  if (w.watch_only())
    return report_set(w.save_tx(ptx_vector, "unsigned_pellar_tx"), "unsigned_pellar_tx");
  commit_or_save(ptx_vector, m_do_not_relay);
  return true;
}

namespace {
bool sweep_single(command_context& cx, const command_args& args)
{
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  sweep_request request;
  std::vector<std::string> errors;
  if (!words_taken(read_sweep_single_words(args, cx.backend().sweep_rules(), request, errors), errors, USAGE_SWEEP_SINGLE))
    return true;

  return cx.backend().spend_with_unlocked_keys([&](tools::vivero2& w) {
    tools::plan_facts facts;
    std::vector<tools::pending_tx> ptx_vector =
      w.create_transactions_single(request.key_image, request.destination.address, request.destination.is_subaddress,
                                   request.outputs, request.fake_outs_count, request.priority, request.extra, &facts);
    if (ptx_vector.empty())
    {
      fail_msg_writer() << simple_wallet::tr("No outputs found");
      return true;
    }
    if (ptx_vector.size() > 1)
    {
      fail_msg_writer() << simple_wallet::tr("Multiple transactions are created, which is not supposed to happen");
      return true;
    }
    if (ptx_vector[0].selected_transfers.size() != 1)
    {
      fail_msg_writer() << simple_wallet::tr("The transaction uses multiple or no inputs, which is not supposed to happen");
      return true;
    }
    std::ostringstream prompt;
    if (!cx.backend().process_ring_members(ptx_vector, facts, prompt, w.m_print_ring_members))
      return true;
    prompt << sweeping_question(swept_amount(w, ptx_vector), 1, ptx_vector[0].fee);
    if (!answered_yes(prompt.str()))
      return true;
    return cx.backend().hand_over_sweep(ptx_vector, &request.destination);
  });
}

bool sweep_unmixable(command_context& cx, const command_args& args)
{
  (void)args;
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  return cx.backend().spend_with_unlocked_keys([&](tools::vivero2& w) {
    try
    {
      std::vector<tools::pending_tx> ptx_vector = w.create_unmixable_sweep_transactions();
      if (ptx_vector.empty())
      {
        fail_msg_writer() << simple_wallet::tr("No unmixable outputs found");
        return true;
      }
      if (!answered_yes(sweeping_question(swept_amount(w, ptx_vector), ptx_vector.size(), total_fee(ptx_vector))))
        return true;
      return cx.backend().hand_over_sweep(ptx_vector, nullptr);
    }
    catch (const tools::error::not_enough_unlocked_money& e)
    {
      fail_msg_writer() << simple_wallet::tr("Not enough money in unlocked balance");
      const std::string question =
        boost::str(boost::format(simple_wallet::tr("Discarding %s of unmixable outputs that cannot be spent, which can be undone by \"rescan_spent\".  Is this okay?")) %
                   print_money(e.available()));
      const std::string answer = input_line(question, true);
      if (!std::cin.eof() && command_line::is_yes(answer))
      {
        try
        {
          w.discard_unmixable_outputs();
        }
        catch (...)
        {
        }
      }
      return true;
    }
  });
}
} // namespace

bool wallet_backend::spend_with_unlocked_keys(const std::function<bool(tools::vivero2&)>& body)
{
  tools::vivero2& w = *m_wallet;
  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(w, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return true;
  const file_write_step spend_step;
  try
  {
    return body(w);
  }
  catch (const std::exception&)
  {
    handle_transfer_exception(std::current_exception(), w.is_trusted_daemon(), spend_step);
  }
  catch (...)
  {
    LOG_ERROR_CAT(SWEEP_LOG_CAT, "unknown error");
    fail_msg_writer() << simple_wallet::tr("unknown error");
  }
  return true;
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_SWEEP_ALL = "sweep_all [index=<N1>[,<N2>,...] | index=all] [<priority>] [<ring_size>] [outputs=<N>] <address> [<payment_id (obsolete)>]";
extern constexpr const char* USAGE_SWEEP_ACCOUNT = "sweep_account <account> [index=<N1>[,<N2>,...] | index=all] [<priority>] [<ring_size>] [outputs=<N>] <address> [<payment_id (obsolete)>]";
extern constexpr const char* USAGE_SWEEP_BELOW = "sweep_below <amount_threshold> [index=<N1>[,<N2>,...]] [<priority>] [<ring_size>] <address> [<payment_id (obsolete)>]";
extern constexpr const char* USAGE_SWEEP_SINGLE = "sweep_single [<priority>] [<ring_size>] [outputs=<N>] <key_image> <address> [<payment_id (obsolete)>]";

namespace {
constexpr shell_command sweep_records[] = {
  {"sweep_unmixable", "Send all unmixable outputs to yourself with ring_size 1",
   &sweep_unmixable,
   refused_in_background("cannot sweep")},
  {"sweep_all", USAGE_SWEEP_ALL,
   "Send all unlocked balance to an address. If the parameter \"index=<N1>[,<N2>,...]\" or \"index=all\" is specified, the wallet sweeps outputs received by those or all address indices, respectively. If omitted, the wallet randomly chooses an address index to be used. If the parameter \"outputs=<N>\" is specified and  N > 0, wallet splits the transaction into N even outputs.",
   &sweep_all,
   refused_in_background("cannot sweep")},
  {"sweep_account", USAGE_SWEEP_ACCOUNT,
   "Send all unlocked balance from a given account to an address. If the parameter \"index=<N1>[,<N2>,...]\" or \"index=all\" is specified, the wallet sweeps outputs received by those or all address indices, respectively. If omitted, the wallet randomly chooses an address index to be used. If the parameter \"outputs=<N>\" is specified and  N > 0, wallet splits the transaction into N even outputs.",
   &sweep_account,
   refused_in_background("cannot sweep")},
  {"sweep_below", USAGE_SWEEP_BELOW,
   "Send all unlocked outputs below the threshold to an address.",
   &sweep_below,
   refused_in_background("cannot sweep")},
  {"sweep_single", USAGE_SWEEP_SINGLE,
   "Send a single output of the given key image to an address without change.",
   &sweep_single,
   refused_in_background("cannot sweep")},
};
} // namespace

extern constexpr shell_command_list sweep_commands{sweep_records};

} // namespace zazorededa
