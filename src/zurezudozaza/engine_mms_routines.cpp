// What the mms commands take from the multisig console commands: their main routines
// by command name, and the auto-config pieces "mms next" shares with the auto-config
// subcommands.
#include <string>

#include "zurezudozaza/engine_backend.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

void engine_backend::register_mms_routines()
{
  // Main routines, each run with called_by_mms set:
  //   "prepare_multisig", "make_multisig", "exchange_multisig_keys", "export_multisig_info",
  //   "import_multisig_info", "sign_multisig", "submit_multisig".
  // Auto-config subcommands, by word: "send_signer_config", "start_auto_config",
  //   "config_checksum", "stop_auto_config", "auto_config".
  m_mms_routines = {
    {"prepare_multisig", &engine_backend::prepare_multisig_main},
    {"make_multisig", &engine_backend::make_multisig_main},
    {"exchange_multisig_keys", &engine_backend::exchange_multisig_keys_by_mms},
    {"export_multisig_info", &engine_backend::export_multisig_main},
    {"import_multisig_info", &engine_backend::import_multisig_main},
    {"sign_multisig", &engine_backend::sign_multisig_main},
    {"submit_multisig", &engine_backend::submit_multisig_main},
  };
  m_mms_extra_subcommands = {
    {"send_signer_config", &engine_backend::mms_send_signer_config},
    {"start_auto_config", &engine_backend::mms_start_auto_config},
    {"config_checksum", &engine_backend::mms_config_checksum},
    {"stop_auto_config", &engine_backend::mms_stop_auto_config},
    {"auto_config", &engine_backend::mms_auto_config},
  };
}

bool engine_backend::user_confirms_auto_config()
{
  message_writer(orvik::console_color_red, true) << simple_wallet::tr("WARNING: Using MMS auto-config mechanisms is not trustless");
  message_writer() << simple_wallet::tr("A malicious auto-config manager could send you info about own wallets instead of other "
                         "signers' info");
  message_writer() << simple_wallet::tr("If in doubt do not use auto-config or at least compare configs using the \"mms "
                         "config_checksum\" command");
  return simple_wallet::user_confirms(simple_wallet::tr("Accept the risks and continue?"));
}

void engine_backend::add_signer_config_messages()
{
  mms::message_store& ms = m_wallet->get_message_store();
  std::string signer_config;
  ms.get_signer_config(signer_config);
  const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
  for (std::uint32_t i = 1; i < ms.get_num_authorized_signers(); ++i)
    ms.add_message(state, i, mms::message_type::signer_config, mms::message_direction::out, signer_config);
}

} // namespace zazorededa
