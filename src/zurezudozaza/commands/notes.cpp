// Notes on transactions, the wallet's description and the wallet summary.
#include <cstdint>
#include <cstring>
#include <string>

#include <boost/format.hpp>

#include "orvik/hex.h"
#include "wallet/engine/vivero2.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
// 64 hex digits into txid; prints the refusal.
bool read_txid(const std::string& word, crypto::hash& txid)
{
  std::string bytes;
  if (!orvik::from_hex::to_string(bytes, word) || bytes.size() != sizeof(txid))
  {
    fail_msg_writer() << simple_wallet::tr("failed to parse txid");
    return false;
  }
  std::memcpy(&txid, bytes.data(), sizeof(txid));
  return true;
}

bool set_tx_note(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_SET_TX_NOTE;
    return true;
  }
  crypto::hash txid{};
  if (!read_txid(args[0], txid))
    return true;
  cx.wallet().set_tx_note(txid, words_from(args, 1));
  return true;
}

bool get_tx_note(command_context& cx, const command_args& args)
{
  if (args.size() != 1)
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_GET_TX_NOTE;
    return true;
  }
  crypto::hash txid{};
  if (!read_txid(args[0], txid))
    return true;
  const std::string note = cx.wallet().get_tx_note(txid);
  if (note.empty())
    success_msg_writer() << "no note found";
  else
    success_msg_writer() << "note found: " << note;
  return true;
}

bool set_description(command_context& cx, const command_args& args)
{
  cx.wallet().set_description(words_from(args, 0));
  return true;
}

bool get_description(command_context& cx, const command_args& args)
{
  if (!args.empty())
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_GET_DESCRIPTION;
    return true;
  }
  const std::string description = cx.wallet().get_description();
  if (description.empty())
    success_msg_writer() << simple_wallet::tr("no description found");
  else
    success_msg_writer() << simple_wallet::tr("description found: ") << description;
  return true;
}

bool wallet_info(command_context& cx, const command_args& args)
{
  const tools::vivero2& w = cx.wallet();
  const std::string description = w.get_description();
  message_writer() << simple_wallet::tr("Filename: ") << w.get_wallet_file();
  message_writer() << simple_wallet::tr("Description: ") << (description.empty() ? "<Not set>" : description);
  message_writer() << simple_wallet::tr("Address: ") << w.get_account().get_public_address_str(w.nettype());

  std::string type;
  bool ready = false;
  std::uint32_t threshold = 0, total = 0;
  if (w.watch_only())
    type = simple_wallet::tr("Watch only");
  else if (w.multisig(&ready, &threshold, &total))
    type = boost::str(boost::format(simple_wallet::tr("%u/%u multisig%s")) % threshold % total %
                      (ready ? "" : " (not yet finalized)"));
  else if (w.is_background_wallet())
    type = simple_wallet::tr("Background wallet");
  else
    type = simple_wallet::tr("Normal");
  message_writer() << simple_wallet::tr("Type: ") << type;

  const char* network = simple_wallet::tr("Mainnet");
  if (w.nettype() == TESTNET)
    network = simple_wallet::tr("Testnet");
  else if (w.nettype() == STAGENET)
    network = simple_wallet::tr("Stagenet");
  message_writer() << simple_wallet::tr("Network type: ") << network;
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_SET_TX_NOTE = "set_tx_note <txid> [free text note]";
extern constexpr const char* USAGE_GET_TX_NOTE = "get_tx_note <txid>";
extern constexpr const char* USAGE_GET_DESCRIPTION = "get_description";

namespace {
constexpr shell_command notes_records[] = {
  {"set_tx_note", USAGE_SET_TX_NOTE,
   "Set an arbitrary string note for a <txid>.",
   &set_tx_note,
   refused_in_background("cannot set tx note")},
  {"get_tx_note", USAGE_GET_TX_NOTE,
   "Get a string note for a txid.",
   &get_tx_note,
   refused_in_background("cannot get tx note")},
  {"set_description", "set_description [free text note]",
   "Set an arbitrary description for the wallet.",
   &set_description,
   refused_in_background("cannot set description")},
  {"get_description", USAGE_GET_DESCRIPTION,
   "Get the description of the wallet.",
   &get_description,
   refused_in_background("cannot get description")},
  {"wallet_info", "Show the wallet's information.",
   &wallet_info},
};
} // namespace

extern constexpr shell_command_list notes_commands{notes_records};

} // namespace zazorededa
