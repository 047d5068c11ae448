// The auto-config pieces "mms next" shares with the auto-config subcommands.
#include <string>

#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

bool wallet_backend::user_confirms_auto_config()
{
  message_writer(orvik::console_color_red, true) << simple_wallet::tr("WARNING: Using MMS auto-config mechanisms is not trustless");
  message_writer() << simple_wallet::tr("A malicious auto-config manager could send you info about own wallets instead of other "
                         "signers' info");
  message_writer() << simple_wallet::tr("If in doubt do not use auto-config or at least compare configs using the \"mms "
                         "config_checksum\" command");
  return simple_wallet::user_confirms(simple_wallet::tr("Accept the risks and continue?"));
}

void wallet_backend::add_signer_config_messages()
{
  mms::message_store& ms = m_wallet->get_message_store();
  std::string signer_config;
  ms.get_signer_config(signer_config);
  const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
  for (std::uint32_t i = 1; i < ms.get_num_authorized_signers(); ++i)
    ms.add_message(state, i, mms::message_type::signer_config, mms::message_direction::out, signer_config);
}

} // namespace zazorededa
