// The mms message subcommands: the message table, one message in detail, notes,
// deletion and export of a message's content.
#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "common/value_format.h"
#include "zurezudozaza/lines/balance_display.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/message_writers.h"

namespace zazorededa {

namespace {
// "<date and time>, <span> ago" style pieces of a past moment.
std::string since_text(std::uint64_t when)
{
  const std::uint64_t now = static_cast<std::uint64_t>(std::time(nullptr));
  return get_human_readable_timespan(std::chrono::seconds(static_cast<std::int64_t>(now - when)));
}

// Key sets carry the blinded private view key of their sender: they are never shown.
bool holds_key_exchange_data(mms::message_type type)
{
  return type == mms::message_type::key_set || type == mms::message_type::additional_key_set;
}
} // namespace

bool wallet_backend::get_message_from_arg(const std::string& arg, mms::message& m)
{
  std::uint32_t id = 0;
  const bool known = get_number_from_arg(arg, id, 0, 0xffffffffu) && m_wallet->get_message_store().get_message_by_id(id, m);
  if (!known)
    fail_msg_writer() << simple_wallet::tr("Invalid message id");
  return known;
}

void wallet_backend::list_mms_messages(const std::vector<mms::message>& messages)
{
  const mms::message_store& ms = m_wallet->get_message_store();
  const char* const row = "%4s %-4s %-30s %-21s %7s %3s %-15s %-40s";
  message_writer() << boost::format(row) % simple_wallet::tr("Id") % simple_wallet::tr("I/O") % simple_wallet::tr("Authorized Signer") % simple_wallet::tr("Message Type") %
                        simple_wallet::tr("Height") % simple_wallet::tr("R") % simple_wallet::tr("Message State") % simple_wallet::tr("Since");
  for (const mms::message& m : messages)
  {
    const mms::authorized_signer& signer = ms.get_signer(m.signer_index);
    const bool highlight = m.state == mms::message_state::ready_to_send || m.state == mms::message_state::waiting;
    const orvik::console_colors colour =
      m.direction == mms::message_direction::out ? orvik::console_color_green : orvik::console_color_magenta;
    const std::string since = tools::get_human_readable_timestamp(m.modified) + ", " + since_text(m.modified) + simple_wallet::tr(" ago");
    message_writer(colour, highlight)
      << boost::format(row) % m.id % ms.message_direction_to_string(m.direction) %
           mms::message_store::signer_to_string(signer, 30) % ms.message_type_to_string(m.type) % m.wallet_height %
           m.round % ms.message_state_to_string(m.state) % since;
  }
}

void wallet_backend::show_message(const mms::message& m)
{
  mms::message_store& ms = m_wallet->get_message_store();
  const mms::authorized_signer& signer = ms.get_signer(m.signer_index);
  message_writer() << "";
  message_writer() << simple_wallet::tr("Message ") << m.id;
  message_writer() << simple_wallet::tr("In/out: ") << ms.message_direction_to_string(m.direction);
  message_writer() << simple_wallet::tr("Type: ") << ms.message_type_to_string(m.type);
  message_writer() << simple_wallet::tr("State: ")
                   << boost::format(simple_wallet::tr("%s since %s, %s ago")) % ms.message_state_to_string(m.state) %
                        tools::get_human_readable_timestamp(m.modified) % since_text(m.modified);
  if (m.sent == 0)
    message_writer() << simple_wallet::tr("Sent: Never");
  else
    message_writer() << boost::format(simple_wallet::tr("Sent: %s, %s ago")) % tools::get_human_readable_timestamp(m.sent) %
                          since_text(m.sent);
  message_writer() << simple_wallet::tr("Authorized signer: ") << mms::message_store::signer_to_string(signer, 100);
  message_writer() << simple_wallet::tr("Content size: ") << m.content.length() << simple_wallet::tr(" bytes");
  if (holds_key_exchange_data(m.type))
    message_writer() << simple_wallet::tr("Content: ") << simple_wallet::tr("(key exchange data, not shown)");
  else if (m.type == mms::message_type::note)
    message_writer() << simple_wallet::tr("Content: ") << mms::message_store::get_sanitized_text(m.content, 1000);
  else
    message_writer() << simple_wallet::tr("Content: ") << simple_wallet::tr("(binary data)");
  if (m.type == mms::message_type::note)
    ms.set_message_processed_or_sent(m.id);
}

void wallet_backend::mms_list(const args_t& args)
{
  if (!args.empty())
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms list");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  list_mms_messages(m_wallet->get_message_store().get_all_messages());
}

void wallet_backend::mms_show(const args_t& args)
{
  if (args.size() != 1)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms show <message_id>");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  mms::message m;
  if (get_message_from_arg(args[0], m))
    show_message(m);
}

void wallet_backend::mms_note(const args_t& args)
{
  mms::message_store& ms = m_wallet->get_message_store();
  if (args.empty())
  {
    auto pause = m_shell->idle_pause_scope();
    // Copies: showing a note changes its state in the list.
    const std::vector<mms::message> messages = ms.get_all_messages();
    for (const mms::message& m : messages)
      if (m.type == mms::message_type::note && m.state == mms::message_state::waiting)
        show_message(m);
    return;
  }
  if (args.size() < 2)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms note [<label> <text>]");
    return;
  }
  std::uint32_t signer_index = 0;
  if (!ms.get_signer_index_by_label(args[0], signer_index))
  {
    fail_msg_writer() << simple_wallet::tr("No signer found with label ") << args[0];
    return;
  }
  std::string note = args[1];
  for (std::size_t i = 2; i < args.size(); ++i)
    note += " " + args[i];
  auto pause = m_shell->idle_pause_scope();
  ms.add_message(m_wallet->get_multisig_wallet_state(), signer_index, mms::message_type::note,
                 mms::message_direction::out, note);
  ask_send_all_ready_messages();
}

void wallet_backend::mms_delete(const args_t& args)
{
  if (args.size() != 1)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms delete (<message_id> | all)");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  mms::message_store& ms = m_wallet->get_message_store();
  if (args[0] == "all")
  {
    if (command_confirmed(simple_wallet::tr("Delete all messages?")))
      ms.delete_all_messages();
    return;
  }
  mms::message m;
  if (get_message_from_arg(args[0], m))
    ms.delete_message(m.id);
}

void wallet_backend::mms_export(const args_t& args)
{
  if (args.size() != 1)
  {
    fail_msg_writer() << simple_wallet::tr("Usage: mms export <message_id>");
    return;
  }
  auto pause = m_shell->idle_pause_scope();
  mms::message m;
  if (!get_message_from_arg(args[0], m))
    return;
  const std::string filename = "mms_message_content";
  if (!check_file_overwrite(filename))
    return;
  const file_write_step content_step;
  if (m_wallet->save_to_file(filename, m.content))
    success_msg_writer() << simple_wallet::tr("Message content saved to: ") << filename;
  else
    content_step.failure_writer() << simple_wallet::tr("Failed to to save message content");
}

} // namespace zazorededa
