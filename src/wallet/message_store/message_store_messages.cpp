// The message list of the store: adding messages, addressing what a multisig command
// made to the other signers, lookups, state changes and deletions (with the copies at
// the transport service). Adding saves the store; the other changes wait for the next save.
#include <ctime>

#include "orvik/log.h"
#include "wallet/message_store/message_store.h"

#include "wallet/errors/wallet_errors.h"

namespace mms
{
namespace error = ::tools::error;

namespace
{
std::uint64_t now_seconds()
{
  return static_cast<std::uint64_t>(std::time(nullptr));
}
} // namespace

message message_store::make_message(const multisig_wallet_state& state, std::uint32_t signer_index,
                                    message_type type, message_direction direction, const std::string& content)
{
  message m;
  m.id = m_next_message_id++;
  m.type = type;
  m.direction = direction;
  m.content = content;
  m.created = now_seconds();
  m.modified = m.created;
  m.sent = 0;
  m.signer_index = signer_index;
  m.state = direction == message_direction::out ? message_state::ready_to_send : message_state::waiting;
  m.wallet_height = static_cast<std::uint32_t>(state.num_transfer_details);
  m.round = type == message_type::additional_key_set ? state.multisig_rounds_passed : 0;
  m.hash = crypto::hash{};
  m.signature_count = 0;
  m.transport_id.clear();
  return m;
}

void message_store::log_added(const message& m) const
{
  LOG_INFO_CAT(MMS_LOG_CATEGORY, "Added " << message_direction_to_string(m.direction) << " message " << m.id
                                          << " for signer " << m.signer_index << " of type "
                                          << message_type_to_string(m.type));
}

std::size_t message_store::add_message(const multisig_wallet_state& state, std::uint32_t signer_index,
                                       message_type type, message_direction direction, const std::string& content)
{
  m_messages.push_back(make_message(state, signer_index, type, direction, content));
  save(state);
  log_added(m_messages.back());
  return m_messages.size() - 1;
}

void message_store::process_wallet_created_data(const multisig_wallet_state& state, message_type type,
                                                const std::string& content)
{
  const file_key_scope one_file_key(*this, state);
  switch (type)
  {
  case message_type::key_set:
  case message_type::additional_key_set:
  case message_type::multisig_sync_data:
    for (std::uint32_t i = 1; i < m_num_authorized_signers; ++i)
      add_message(state, i, type, message_direction::out, content);
    break;
  case message_type::partially_signed_tx:
    // With M = 1 nobody else has to sign.
    add_message(state, 0, m_num_required_signers == 1 ? message_type::fully_signed_tx : type,
                message_direction::in, content);
    break;
  case message_type::fully_signed_tx:
    add_message(state, 0, type, message_direction::in, content);
    break;
  default:
    WALLET_THROW(error::wallet_internal_error,
                 "Illegal message type " + std::to_string(static_cast<std::uint32_t>(type)));
  }
}

bool message_store::get_message_index_by_id(std::uint32_t id, std::size_t& index) const
{
  for (std::size_t i = 0; i < m_messages.size(); ++i)
    if (m_messages[i].id == id)
    {
      index = i;
      return true;
    }
  LOG_WARNING_CAT(MMS_LOG_CATEGORY, "No message found with an id of " << id);
  return false;
}

std::size_t message_store::get_message_index_by_id(std::uint32_t id) const
{
  std::size_t index = 0;
  const bool found = get_message_index_by_id(id, index);
  WALLET_THROW_IF(!found, error::wallet_internal_error, "Invalid message id " + std::to_string(id));
  return index;
}

bool message_store::get_message_by_id(std::uint32_t id, message& m) const
{
  std::size_t index = 0;
  if (!get_message_index_by_id(id, index))
    return false;
  m = m_messages[index];
  return true;
}

message message_store::get_message_by_id(std::uint32_t id) const
{
  return m_messages[get_message_index_by_id(id)];
}

message& message_store::get_message_ref_by_id(std::uint32_t id)
{
  return m_messages[get_message_index_by_id(id)];
}

void message_store::delete_transport_message(std::uint32_t id)
{
  const message m = get_message_by_id(id);
  if (!m.transport_id.empty())
    m_transporter.delete_message(m.transport_id);
}

void message_store::set_message_processed_or_sent(std::uint32_t id)
{
  message& m = get_message_ref_by_id(id);
  if (m.state == message_state::waiting)
  {
    delete_transport_message(id);
    m.state = message_state::processed;
  }
  else if (m.state == message_state::ready_to_send)
    m.state = message_state::sent;
  m.modified = now_seconds();
}

void message_store::set_messages_processed(const processing_data& data)
{
  for (const std::uint32_t id : data.message_ids)
    set_message_processed_or_sent(id);
}

void message_store::delete_message(std::uint32_t id)
{
  delete_transport_message(id);
  m_messages.erase(m_messages.begin() + static_cast<std::ptrdiff_t>(get_message_index_by_id(id)));
}

void message_store::delete_all_messages()
{
  for (const message& m : m_messages)
    if (!m.transport_id.empty())
      m_transporter.delete_message(m.transport_id);
  m_messages.clear();
}

bool message_store::any_message_of_type(message_type type, message_direction direction) const
{
  for (const message& m : m_messages)
    if (m.type == type && m.direction == direction)
      return true;
  return false;
}

bool message_store::any_message_with_hash(const crypto::hash& hash) const
{
  for (const message& m : m_messages)
    if (m.hash == hash)
      return true;
  return false;
}

std::uint32_t message_store::get_other_signers_id_count(const std::vector<std::uint32_t>& ids) const
{
  std::uint32_t count = 0;
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (ids[i] != 0)
      ++count;
  return count;
}

bool message_store::message_ids_complete(const std::vector<std::uint32_t>& ids) const
{
  return !ids.empty() && get_other_signers_id_count(ids) == ids.size() - 1;
}
} // namespace mms
