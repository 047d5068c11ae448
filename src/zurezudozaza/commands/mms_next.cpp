// "mms next": asks the store which multisig step is possible, lets the user pick one
// when there are several, runs it and marks what it consumed as processed. Messages keep
// their state unless the step succeeded, so a failed step is offered again.
#include <iostream>
#include <string>
#include <vector>

#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

namespace {
using mms::message_processing;

const char* step_label(message_processing p)
{
  switch (p)
  {
  case message_processing::prepare_multisig:
    return "prepare_multisig";
  case message_processing::make_multisig:
    return "make_multisig";
  case message_processing::exchange_multisig_keys:
    return "exchange_multisig_keys";
  case message_processing::create_sync_data:
    return "export_multisig_info";
  case message_processing::process_sync_data:
    return "import_multisig_info";
  case message_processing::sign_tx:
    return "sign_multisig";
  case message_processing::send_tx:
    return "Send tx";
  case message_processing::submit_tx:
    return "submit_multisig";
  case message_processing::process_signer_config:
    return "Process signer config";
  case message_processing::process_auto_config_data:
    return "Process auto config data";
  }
  return "Nothing ready to process";
}
} // namespace

bool wallet_backend::choose_mms_processing(const std::vector<mms::processing_data>& data_list, std::uint32_t& choice)
{
  if (data_list.size() == 1)
  {
    choice = 0;
    return true;
  }
  mms::message_store& ms = m_wallet->get_message_store();
  message_writer() << simple_wallet::tr("Choose processing:");
  for (std::size_t i = 0; i < data_list.size(); ++i)
  {
    const mms::processing_data& d = data_list[i];
    std::string text;
    switch (d.processing)
    {
    case message_processing::send_tx:
    {
      const mms::message m = ms.get_message_by_id(d.message_ids[0]);
      text = m.type == mms::message_type::fully_signed_tx ? simple_wallet::tr("Send the tx for submission to ")
                                                          : simple_wallet::tr("Send the tx for signing to ");
      text += mms::message_store::signer_to_string(ms.get_signer(d.receiving_signer_index), 50);
      break;
    }
    case message_processing::submit_tx:
      text = simple_wallet::tr("Submit tx");
      break;
    case message_processing::sign_tx:
      text = simple_wallet::tr("Sign tx");
      break;
    default:
      text = simple_wallet::tr("unknown");
      break;
    }
    message_writer() << (i + 1) << ": " << text;
  }
  const std::string line = input_line(simple_wallet::tr("Choice"));
  if (std::cin.eof() || line.empty())
    return false;
  std::uint32_t number = 0;
  if (!get_number_from_arg(line, number, 1, static_cast<std::uint32_t>(data_list.size())))
  {
    fail_msg_writer() << simple_wallet::tr("Wrong choice");
    return false;
  }
  choice = number - 1;
  return true;
}

void wallet_backend::mms_next(const args_t& args)
{
  if (args.size() > 1 || (args.size() == 1 && args[0] != "sync"))
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms next [sync]");
    return;
  }
  const bool force_sync = args.size() == 1;
  mms::message_store& ms = m_wallet->get_message_store();
  std::vector<mms::processing_data> data_list;
  std::uint32_t choice = 0;
  bool chosen = false;
  {
    auto pause = m_shell->idle_pause_scope();
    std::string wait_reason;
    if (ms.get_processable_messages(m_wallet->get_multisig_wallet_state(), force_sync, data_list, wait_reason))
      chosen = !data_list.empty() && choose_mms_processing(data_list, choice);
    else if (!wait_reason.empty())
      message_writer() << simple_wallet::tr("No next step: ") << wait_reason;
  }
  if (!chosen)
    return;

  const mms::processing_data data = data_list[choice];
  message_writer() << simple_wallet::tr(step_label(data.processing));
  const auto contents = [&](std::size_t from_id) {
    args_t words;
    for (std::size_t i = from_id; i < data.message_ids.size(); ++i)
      words.push_back(ms.get_message_by_id(data.message_ids[i]).content);
    return words;
  };
  const auto first_content = [&] { return args_t{ms.get_message_by_id(data.message_ids.at(0)).content}; };

  bool done = false;
  switch (data.processing)
  {
  case message_processing::prepare_multisig:
    done = prepare_multisig_main({}, true);
    break;
  case message_processing::make_multisig:
  {
    // The key sets are round-1 texts: read in place and copied once, wiped.
    wiped_words words;
    words.words.reserve(1 + data.message_ids.size());
    words.words.push_back(std::to_string(ms.get_num_required_signers()));
    for (std::uint32_t id : data.message_ids)
      words.words.push_back(ms.get_message_ref_by_id(id).content);
    done = make_multisig_main(words.words, true);
    break;
  }
  case message_processing::exchange_multisig_keys:
    done = exchange_multisig_keys_by_mms(contents(0), true);
    break;
  case message_processing::create_sync_data:
    done = export_multisig_main({"MMS"}, true);
    break;
  case message_processing::process_sync_data:
    done = import_multisig_main(contents(0), true);
    break;
  case message_processing::sign_tx:
    done = sign_multisig_main(first_content(), true);
    break;
  case message_processing::submit_tx:
    done = submit_multisig_main(first_content(), true);
    break;
  case message_processing::send_tx:
  {
    auto pause = m_shell->idle_pause_scope();
    const mms::message m = ms.get_message_by_id(data.message_ids.at(0));
    ms.add_message(m_wallet->get_multisig_wallet_state(), data.receiving_signer_index, m.type,
                   mms::message_direction::out, m.content);
    done = true;
    break;
  }
  case message_processing::process_signer_config:
  {
    auto pause = m_shell->idle_pause_scope();
    const mms::message m = ms.get_message_by_id(data.message_ids.at(0));
    const mms::authorized_signer me = ms.get_signer(0);
    const mms::multisig_wallet_state state = m_wallet->get_multisig_wallet_state();
    if (!me.auto_config_running)
    {
      std::vector<mms::authorized_signer> signers;
      ms.unpack_signer_config(state, m.content, signers);
      list_signers(signers);
      if (!simple_wallet::user_confirms(simple_wallet::tr("Replace current signer config with the one displayed above?")))
        break;
      if (!user_confirms_auto_config())
      {
        message_writer() << simple_wallet::tr("You can use the \"mms delete\" command to delete any unwanted message");
        break;
      }
    }
    ms.process_signer_config(state, m.content);
    ms.stop_auto_config();
    list_signers(ms.get_all_signers());
    done = true;
    break;
  }
  case message_processing::process_auto_config_data:
  {
    auto pause = m_shell->idle_pause_scope();
    for (std::uint32_t id : data.message_ids)
      ms.process_auto_config_data_message(id);
    ms.stop_auto_config();
    list_signers(ms.get_all_signers());
    add_signer_config_messages();
    done = true;
    break;
  }
  }
  if (!done)
    return;
  auto pause = m_shell->idle_pause_scope();
  ms.set_messages_processed(data);
  ask_send_all_ready_messages();
}

} // namespace zazorededa
