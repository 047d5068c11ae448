// Which multisig step the stored messages and the wallet's state allow next. The rules
// are tried in a fixed order and the first that decides wins; nothing is changed or saved.
#include <string>
#include <vector>

#include "wallet/message_store/message_store.h"

namespace mms
{
namespace
{
// One slot per signer; 0 is "none" because no message has id 0. Slot 0 is this wallet
// and stays empty. The oldest message of a signer wins, later ones are ignored.
void take_oldest(std::vector<std::uint32_t>& per_signer, const message& m)
{
  if (m.signer_index == 0 || m.signer_index >= per_signer.size())
    return;
  if (per_signer[m.signer_index] == 0)
    per_signer[m.signer_index] = m.id;
}

std::vector<std::uint32_t> filled_ids(const std::vector<std::uint32_t>& per_signer)
{
  std::vector<std::uint32_t> ids;
  for (std::size_t i = 1; i < per_signer.size(); ++i)
    if (per_signer[i] != 0)
      ids.push_back(per_signer[i]);
  return ids;
}

processing_data step(message_processing kind, std::vector<std::uint32_t> ids = {}, std::uint32_t receiver = 0)
{
  processing_data d;
  d.processing = kind;
  d.message_ids = std::move(ids);
  d.receiving_signer_index = receiver;
  return d;
}

bool waiting(const message& m)
{
  return m.state == message_state::waiting;
}

// Replaces the first "%s" of text by value.
void fill_first(std::string& text, const std::string& value)
{
  const std::size_t at = text.find("%s");
  if (at != std::string::npos)
    text.replace(at, 2, value);
}
} // namespace

bool message_store::get_processable_messages(const multisig_wallet_state& state, bool force_sync,
                                             std::vector<processing_data>& data_list, std::string& wait_reason)
{
  data_list.clear();
  wait_reason.clear();
  const std::size_t n = m_num_authorized_signers;
  const auto fresh = [n] { return std::vector<std::uint32_t>(n, 0); };

  // 1. Auto-config data blocks everything else while any of it waits.
  {
    std::vector<std::uint32_t> per_signer = fresh();
    bool any = false;
    for (const message& m : m_messages)
      if (m.type == message_type::auto_config_data && waiting(m))
      {
        any = true;
        take_oldest(per_signer, m);
      }
    if (any)
    {
      if (message_ids_complete(per_signer))
      {
        data_list.push_back(step(message_processing::process_auto_config_data, filled_ids(per_signer)));
        return true;
      }
      wait_reason = tr("Auto-config cannot proceed because auto config data from other signers is not complete");
      return false;
    }
  }

  // 2. A received signer config.
  for (const message& m : m_messages)
    if (m.type == message_type::signer_config && waiting(m))
    {
      data_list.push_back(step(message_processing::process_signer_config, {m.id}));
      return true;
    }

  // 3.
  if (!signer_config_complete())
  {
    wait_reason = tr("The signer config is not complete.");
    return false;
  }

  // 4. Not multisig yet: own key set out first, then everybody else's.
  if (!state.multisig)
  {
    if (!any_message_of_type(message_type::key_set, message_direction::out))
    {
      data_list.push_back(step(message_processing::prepare_multisig));
      return true;
    }
    std::vector<std::uint32_t> per_signer = fresh();
    for (const message& m : m_messages)
      if (m.type == message_type::key_set && waiting(m) && m.round == 0)
        take_oldest(per_signer, m);
    if (n > 0 && message_ids_complete(per_signer))
    {
      data_list.push_back(step(message_processing::make_multisig, filled_ids(per_signer)));
      return true;
    }
    wait_reason = tr("Wallet can't go multisig because key sets from other signers are missing or not complete.");
    return false;
  }

  // 5. Key exchange rounds still to run.
  if (!state.multisig_is_ready)
  {
    std::vector<std::uint32_t> per_signer = fresh();
    for (const message& m : m_messages)
      if (m.type == message_type::additional_key_set && waiting(m) && m.round == state.multisig_rounds_passed)
        take_oldest(per_signer, m);
    if (n > 0 && message_ids_complete(per_signer))
    {
      data_list.push_back(step(message_processing::exchange_multisig_keys, filled_ids(per_signer)));
      return true;
    }
    wait_reason = tr("Wallet can't start another key exchange round because key sets from other signers are missing "
                     "or not complete.");
    return false;
  }

  // 6. Sync data: own first, then the others'.
  if (force_sync || state.has_multisig_partial_key_images)
  {
    const std::uint32_t height = static_cast<std::uint32_t>(state.num_transfer_details);
    const auto relevant = [&](const message& m) {
      return m.type == message_type::multisig_sync_data && (force_sync || m.wallet_height == height);
    };
    bool own_sent = false;
    std::vector<std::uint32_t> per_signer = fresh();
    for (const message& m : m_messages)
    {
      if (!relevant(m))
        continue;
      if (m.direction == message_direction::out)
        own_sent = true;
      else if (waiting(m))
        take_oldest(per_signer, m);
    }
    if (!own_sent)
    {
      data_list.push_back(step(message_processing::create_sync_data));
      return true;
    }
    const std::uint32_t present = get_other_signers_id_count(per_signer);
    const std::uint32_t others = n > 0 ? static_cast<std::uint32_t>(n - 1) : 0;
    const std::uint32_t needed = m_num_required_signers > 0 ? m_num_required_signers - 1 : 0;
    if (present == others || (force_sync && present >= needed))
    {
      data_list.push_back(step(message_processing::process_sync_data, filled_ids(per_signer)));
      return true;
    }
    wait_reason = tr("Syncing not done because multisig sync data from other signers are missing or not complete.");
    if (present >= needed)
    {
      std::string hint = tr("\nUse \"mms next sync\" if you want to sync with just %s out of %s authorized signers "
                            "and transact just with them");
      fill_first(hint, std::to_string(needed));
      fill_first(hint, std::to_string(others));
      wait_reason += hint;
    }
    return false;
  }

  // 7. Transactions, in list order.
  bool any_waiting = false;
  bool sync_waiting = false;
  bool note_waiting = false;
  for (const message& m : m_messages)
  {
    if (!waiting(m))
      continue;
    any_waiting = true;
    switch (m.type)
    {
    case message_type::fully_signed_tx:
      data_list.push_back(step(message_processing::submit_tx, {m.id}));
      for (std::uint32_t i = 1; i < n; ++i)
        data_list.push_back(step(message_processing::send_tx, {m.id}, i));
      return true;
    case message_type::partially_signed_tx:
      if (m.signer_index == 0)
      {
        for (std::uint32_t i = 1; i < n; ++i)
          data_list.push_back(step(message_processing::send_tx, {m.id}, i));
      }
      else
      {
        data_list.push_back(step(message_processing::sign_tx, {m.id}));
      }
      if (!data_list.empty())
        return true;
      break;
    case message_type::multisig_sync_data:
      sync_waiting = true;
      break;
    case message_type::note:
      note_waiting = true;
      break;
    default:
      break;
    }
  }
  if (any_waiting)
  {
    wait_reason = tr("There are waiting messages, but nothing is ready to process under normal circumstances");
    if (sync_waiting)
      wait_reason += tr("\nUse \"mms next sync\" if you want to force processing of the waiting sync data");
    if (note_waiting)
      wait_reason += tr("\nUse \"mms note\" to display the waiting notes");
  }
  else
  {
    wait_reason = tr("There are no messages waiting to be processed.");
  }
  return false;
}
} // namespace mms
