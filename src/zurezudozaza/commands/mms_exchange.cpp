// The mms subcommands that move messages between the store and the transport (send,
// receive, sync), the auto-send setting, the transfer into the store, and the idle
// thread's poll for new messages.
#include <exception>
#include <string>
#include <vector>

#include "orvik/log.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/words/setting_parsers.h"

namespace zazorededa {

bool wallet_backend::ask_send_all_ready_messages()
{
  mms::message_store& ms = m_wallet->get_message_store();
  std::vector<mms::message> ready;
  for (const mms::message& m : ms.get_all_messages())
    if (m.state == mms::message_state::ready_to_send)
      ready.push_back(m);
  if (ready.empty())
    return true;
  list_mms_messages(ready);
  if (!ms.get_auto_send() && !simple_wallet::user_confirms(simple_wallet::tr("Send these messages now?")))
    return false;
  const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
  for (const mms::message& m : ready)
  {
    ms.send_message(state, m.id);
    ms.set_message_processed_or_sent(m.id);
  }
  success_msg_writer() << simple_wallet::tr("Queued for sending.");
  return true;
}

void wallet_backend::mms_send(const args_t& args)
{
  if (args.empty())
  {
    auto pause = m_shell->idle_pause_scope();
    // Sending is the whole command here; after other commands it is only their last step.
    if (!ask_send_all_ready_messages())
      note_nothing_confirmed();
    return;
  }
  if (args.size() != 1)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms send [<message_id>]");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  mms::message m;
  if (get_message_from_arg(args[0], m))
    m_wallet->get_message_store().send_message(m_wallet->get_multisig_wallet_state(), m.id);
}

void wallet_backend::mms_receive(const args_t& args)
{
  if (!args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms receive");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  std::vector<mms::message> new_messages;
  std::vector<std::string> refusals;
  const bool any = m_wallet->get_message_store().check_for_messages(m_wallet->get_multisig_wallet_state(),
                                                                     new_messages, refusals);
  // Refused entries stay at the service (they may be the user's own mail); say which.
  for (const std::string& line : refusals)
    message_writer(orvik::console_color_red, true) << line;
  if (any)
    list_mms_messages(new_messages);
}

void wallet_backend::mms_sync(const args_t& args)
{
  if (!args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms sync");
    return;
  }
  message_writer() << "export_multisig_info";
  export_multisig_main({"MMS"}, true);
  auto pause = m_shell->idle_pause_scope();
  ask_send_all_ready_messages();
}

void wallet_backend::mms_set(const args_t& args)
{
  if (args.empty() || args.size() > 2)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms set <option_name> [<option_value>]");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  mms::message_store& ms = m_wallet->get_message_store();
  if (args[0] != "auto-send")
  {
    fail_msg_writer() << simple_wallet::tr("Unknown option");
    return;
  }
  if (args.size() == 1)
  {
    message_writer() << (ms.get_auto_send() ? simple_wallet::tr("Auto-send is on") : simple_wallet::tr("Auto-send is off"));
    return;
  }
  bool on = false;
  if (parse_bool(args[1], on))
    ms.set_auto_send(on);
  else
    fail_msg_writer() << simple_wallet::tr("Wrong option value");
}

bool wallet_backend::mms_transfer(const args_t& args)
{
  return transfer_main(args, true);
}

void wallet_backend::check_mms()
{
  if (!m_wallet || !m_shell || !m_shell->auto_refresh_enabled() || !m_wallet->get_message_store().get_active())
    return;
  check_for_messages();
}

void wallet_backend::check_for_messages()
{
  try
  {
    std::vector<mms::message> new_messages;
    if (!m_wallet->get_message_store().check_for_messages(m_wallet->get_multisig_wallet_state(), new_messages))
      return;
    message_writer(orvik::console_color_magenta, true) << simple_wallet::tr("MMS received new message");
    list_mms_messages(new_messages);
    m_shell->print_prompt();
  }
  catch (const std::exception& e)
  {
    // A missing or failing transport service must never disturb the console.
    LOG_DEBUG_CAT(mms::MMS_LOG_CATEGORY, "Background check for messages failed: " << e.what());
  }
}

} // namespace zazorededa
