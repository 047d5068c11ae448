// Auto-configuration of the multisig signer list: the manager issues one token per other
// signer, each signer sends its own data back with its token, and the completed list
// goes out to everybody. Questions come before the idle pause so the poll may run while
// the user answers; every store change and snapshot is taken inside it.
#include <cstdint>
#include <string>
#include <vector>

#include "wallet/engine/vivero2.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

void wallet_backend::mms_start_auto_config(const args_t& args)
{
  mms::message_store& ms = m_wallet->get_message_store();
  const std::uint32_t other_signers = ms.get_num_authorized_signers() - 1;
  if (!args.empty() && args.size() != other_signers)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms start_auto_config [<label> <label> ...]");
    return;
  }
  if (args.empty() && !ms.signer_labels_complete())
  {
    fail_msg_writer() << simple_wallet::tr("There are signers without a label set. Complete labels before "
                                           "auto-config or specify them as parameters here.");
    return;
  }
  if (ms.get_signer(0).auto_config_running &&
      !command_confirmed(simple_wallet::tr("Auto-config is already running. Cancel and restart?")))
    return;

  auto pause = m_shell->idle_pause_scope();
  const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
  for (std::uint32_t i = 1; i <= args.size(); ++i)
    ms.set_signer(state, i, args[i - 1], boost::none, boost::none);
  ms.start_auto_config(state);
  list_signers(ms.get_all_signers());
}

void wallet_backend::mms_auto_config(const args_t& args)
{
  if (args.size() != 1)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms auto_config <auto_config_token>");
    return;
  }
  mms::message_store& ms = m_wallet->get_message_store();
  std::string adjusted_token;
  if (!ms.check_auto_config_token(args[0], adjusted_token))
  {
    fail_msg_writer() << simple_wallet::tr("Invalid auto-config token");
    return;
  }
  if (!user_confirms_auto_config())
  {
    note_nothing_confirmed();
    return;
  }
  if (ms.get_signer(0).auto_config_running &&
      !command_confirmed(simple_wallet::tr("Auto-config already running. Cancel and restart?")))
    return;

  auto pause = m_shell->idle_pause_scope();
  const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
  ms.add_auto_config_data_message(state, adjusted_token);
  ask_send_all_ready_messages();
}

void wallet_backend::mms_stop_auto_config(const args_t& args)
{
  if (!args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms stop_auto_config");
    return;
  }
  if (!command_confirmed(simple_wallet::tr("Delete any auto-config tokens and stop auto-config?")))
    return;
  auto pause = m_shell->idle_pause_scope();
  m_wallet->get_message_store().stop_auto_config();
}

void wallet_backend::mms_config_checksum(const args_t& args)
{
  if (!args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms config_checksum");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  message_writer() << m_wallet->get_message_store().get_config_checksum();
}

void wallet_backend::mms_send_signer_config(const args_t& args)
{
  if (!args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms send_signer_config");
    return;
  }
  if (!m_wallet->get_message_store().signer_config_complete())
  {
    fail_msg_writer() << simple_wallet::tr("Signer config not yet complete");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  add_signer_config_messages();
  ask_send_all_ready_messages();
}

} // namespace zazorededa
