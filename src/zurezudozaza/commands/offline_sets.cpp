// Offline signing from the console: the signer's "sign_transfer" and the view-only wallet's
// "submit_transfer" over the set files, the one summary question both ask before the
// engine acts on a loaded set, and the hand-over to a key device that signs whole sets.
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <system_error>

#include <boost/format.hpp>

#include "common/command_line.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
constexpr const char* OFFLINE_SETS_LOG_CAT = "wallet.zurezudozaza";
const char* const UNSIGNED_SET_FILE = "unsigned_pellar_tx";
const char* const SIGNED_SET_FILE = "signed_pellar_tx";

// The engine only logs a set file it could not read; the user is told which file was
// looked for, and where, before the command's own failure line.
void say_if_set_file_missing(const std::string& name)
{
  std::error_code ec;
  if (std::filesystem::exists(name, ec) || ec)
    return;
  const std::filesystem::path where = std::filesystem::absolute(name, ec);
  fail_msg_writer() << simple_wallet::tr("File not found: ") << (ec ? name : where.string());
}

std::string set_hex(const crypto::hash& h)
{
  return orvik::to_hex::string(orvik::as_byte_span(h));
}

std::string set_hex(const crypto::hash8& h)
{
  return orvik::to_hex::string(orvik::as_byte_span(h));
}

// One paid address of the summary, in the order the set first names it.
struct summary_entry
{
  account_public_address address;
  std::string shown;
  std::uint64_t amount = 0;
};

summary_entry* find_summary_entry(std::vector<summary_entry>& table, const account_public_address& a)
{
  for (summary_entry& p : table)
    if (p.address == a)
      return &p;
  return nullptr;
}

bool add_without_wrap(std::uint64_t& sum, std::uint64_t value)
{
  if (sum > std::numeric_limits<std::uint64_t>::max() - value)
    return false;
  sum += value;
  return true;
}
} // namespace

std::string loaded_set_summary(network_type nettype, std::size_t count,
                               const std::function<const tools::tx_construction_data&(std::size_t)>& record,
                               const std::string& extra_message, std::string& refusal)
{
  refusal.clear();
  std::uint64_t amount = 0;
  std::uint64_t amount_to_dests = 0;
  std::uint64_t change = 0;
  // None until an input is seen: a set without inputs has no ring, and shows 0.
  std::optional<std::uint64_t> min_ring_size;
  std::vector<summary_entry> table;
  std::optional<std::size_t> first_with_change;
  std::string payment_id_text;
  // Sums that wrap would show a fee the set does not pay.
  bool sums_hold = true;

  for (std::size_t n = 0; n < count; ++n)
  {
    const tools::tx_construction_data& cd = record(n);
    std::optional<crypto::hash8> payment_id;
    std::vector<tx_extra_field_variant> fields;
    tx_extra_nonce nonce;
    if (parse_tx_extra(cd.extra, fields) && find_tx_extra_field_by_type(fields, nonce))
    {
      crypto::hash8 id8;
      crypto::hash id32;
      if (get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, id8))
      {
        if (!payment_id_text.empty())
          payment_id_text += ", ";
        bool integrated = false;
        for (const tx_destination_entry& d : cd.destinations)
          integrated = integrated || d.is_integrated;
        if (!integrated)
          payment_id_text += simple_wallet::tr("dummy encrypted payment ID");
        else
        {
          payment_id_text += std::string(simple_wallet::tr("encrypted payment ID ")) + set_hex(id8);
          payment_id = id8;
        }
      }
      else if (get_payment_id_from_tx_extra_nonce(nonce.nonce, id32))
      {
        if (!payment_id_text.empty())
          payment_id_text += ", ";
        payment_id_text += std::string(simple_wallet::tr("unencrypted payment ID ")) + set_hex(id32) +
                           simple_wallet::tr(" (OBSOLETE)");
      }
    }

    for (const tx_source_entry& src : cd.sources)
    {
      sums_hold = add_without_wrap(amount, src.amount) && sums_hold;
      if (!min_ring_size || src.outputs.size() < *min_ring_size)
        min_ring_size = src.outputs.size();
    }

    for (const tx_destination_entry& d : cd.splitted_dsts)
    {
      const std::string standard = get_account_address_as_str(nettype, d.is_subaddress, d.addr);
      std::string shown = standard;
      if (payment_id && !d.is_subaddress && standard != d.address_text)
        shown = get_account_integrated_address_as_str(nettype, d.addr, *payment_id) + " (" + standard +
                simple_wallet::tr(" with encrypted payment id ") + set_hex(*payment_id) + ")";
      if (summary_entry* p = find_summary_entry(table, d.addr))
        sums_hold = add_without_wrap(p->amount, d.amount) && sums_hold;
      else
        table.push_back({d.addr, shown, d.amount});
      sums_hold = add_without_wrap(amount_to_dests, d.amount) && sums_hold;
    }

    if (cd.change_dts.amount > 0)
    {
      summary_entry* p = find_summary_entry(table, cd.change_dts.addr);
      if (!p)
      {
        refusal = simple_wallet::tr("Claimed change does not go to a paid address");
        return {};
      }
      if (p->amount < cd.change_dts.amount)
      {
        refusal = simple_wallet::tr("Claimed change is larger than payment to the change address");
        return {};
      }
      if (!first_with_change)
        first_with_change = n;
      if (record(*first_with_change).change_dts.addr != cd.change_dts.addr)
      {
        refusal = simple_wallet::tr("Change goes to more than one address");
        return {};
      }
      change += cd.change_dts.amount;
      p->amount -= cd.change_dts.amount;
      if (p->amount == 0)
        table.erase(table.begin() + (p - table.data()));
    }
  }

  if (!sums_hold || amount_to_dests > amount)
  {
    refusal = simple_wallet::tr("Transaction set pays more than its inputs");
    return {};
  }

  if (payment_id_text.empty())
    payment_id_text = simple_wallet::tr("no payment ID");

  std::string dest_text;
  std::size_t dummy_outputs = 0;
  for (const summary_entry& p : table)
  {
    if (p.amount == 0)
    {
      ++dummy_outputs;
      continue;
    }
    if (!dest_text.empty())
      dest_text += ", ";
    dest_text += boost::str(boost::format(simple_wallet::tr("sending %s to %s")) % print_money(p.amount) % p.shown);
  }
  if (dummy_outputs > 0)
  {
    if (!dest_text.empty())
      dest_text += ", ";
    dest_text += std::to_string(dummy_outputs) + simple_wallet::tr(" dummy output(s)");
  }
  if (dest_text.empty())
    dest_text = simple_wallet::tr("with no destinations");

  std::string change_text = simple_wallet::tr("no change");
  if (change > 0)
  {
    // The record that carries the change names its address (every change was checked to
    // go to that one address above).
    const tools::tx_construction_data& cd = record(*first_with_change);
    change_text = boost::str(boost::format(simple_wallet::tr("%s change to %s")) % print_money(change) %
                             get_account_address_as_str(nettype, cd.subaddr_account > 0, cd.change_dts.addr));
  }

  return boost::str(boost::format(simple_wallet::tr(
                      "Loaded %lu transactions, for %s, fee %s, %s, %s, with min ring size %lu, %s. %sIs this okay?")) %
                    static_cast<unsigned long>(count) % print_money(amount) % print_money(amount - amount_to_dests) %
                    dest_text % change_text % min_ring_size.value_or(0) % payment_id_text % extra_message);
}

std::string raw_file_names(const std::string& signed_file, std::size_t count)
{
  const std::string raw = signed_file + "_raw";
  if (count == 1)
    return raw;
  std::string names;
  for (std::size_t i = 0; i < count; ++i)
    names += (i == 0 ? "" : ", ") + raw + "_" + std::to_string(i);
  return names;
}

bool wallet_backend::accept_loaded_tx(const std::function<std::size_t()>& get_num_txes,
                                      const std::function<const tools::tx_construction_data&(std::size_t)>& get_tx,
                                      const std::string& extra_message, loaded_set_answer* answer)
{
  if (answer)
    *answer = loaded_set_answer::not_asked;
  if (refuse_in_background("cannot load tx"))
    return false;
  std::string refusal;
  const std::string question = loaded_set_summary(m_wallet->nettype(), get_num_txes(), get_tx, extra_message, refusal);
  if (!refusal.empty())
  {
    fail_msg_writer() << refusal;
    return false;
  }
  const std::string typed = input_line(question, true);
  const bool yes = !std::cin.eof() && command_line::is_yes(typed);
  if (answer)
    *answer = yes ? loaded_set_answer::accepted
                  : std::cin.eof() ? loaded_set_answer::no_answer : loaded_set_answer::declined;
  return yes;
}

bool wallet_backend::accept_loaded_tx(const tools::unsigned_tx_set& txs)
{
  std::string extra_message;
  const std::size_t current = std::get<2>(txs.exported_outputs).size();
  const std::size_t legacy = std::get<2>(txs.legacy_outputs).size();
  const std::size_t outputs = current > 0 ? current : legacy;
  if (outputs > 0)
    extra_message = (boost::format("%u outputs to import. ") % static_cast<std::uint32_t>(outputs)).str();
  return accept_loaded_tx([&txs] { return txs.construction_list.size(); },
                          [&txs](std::size_t n) -> const tools::tx_construction_data& { return txs.construction_list[n]; },
                          extra_message);
}

bool wallet_backend::accept_loaded_tx(const tools::signed_tx_set& txs, loaded_set_answer* answer)
{
  std::string extra_message;
  if (!txs.all_key_images.empty())
    extra_message =
      (boost::format("%u key images to import. ") % static_cast<std::uint32_t>(txs.all_key_images.size())).str();
  return accept_loaded_tx([&txs] { return txs.pending_txs.size(); },
                          [&txs](std::size_t n) -> const tools::tx_construction_data& {
                            return txs.pending_txs[n].construction_data;
                          },
                          extra_message, answer);
}

bool wallet_backend::accept_loaded_tx(const tools::multisig_tx_set& txs)
{
  return accept_loaded_tx([&txs] { return txs.m_ptx.size(); },
                          [&txs](std::size_t n) -> const tools::tx_construction_data& {
                            return txs.m_ptx[n].construction_data;
                          },
                          std::string());
}

namespace {
bool sign_transfer(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (w.get_device_type() != hw::device::SOFTWARE)
  {
    fail_msg_writer() << simple_wallet::tr("command not supported by HW wallet");
    return true;
  }
  if (w.multisig())
  {
    fail_msg_writer() << simple_wallet::tr("This is a multisig wallet, it can only sign with sign_multisig");
    return true;
  }
  if (w.watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("This is a watch only wallet");
    return true;
  }
  if (cx.refuse_in_background("cannot sign transfer"))
    return false;

  bool export_raw = false;
  std::string unsigned_filename = UNSIGNED_SET_FILE;
  if (args.size() > 2 || (args.size() == 2 && args[0] != "export_raw"))
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_SIGN_TRANSFER;
    return true;
  }
  if (args.size() == 2)
  {
    export_raw = true;
    unsigned_filename = args[1];
  }
  else if (args.size() == 1)
  {
    if (args[0] == "export_raw")
      export_raw = true;
    else
      unsigned_filename = args[0];
  }

  keys_unlock_scope keys;
  if (!cx.unlock_keys(keys))
    return true;

  say_if_set_file_missing(unsigned_filename);
  std::vector<tools::pending_tx> ptx;
  // The engine says only false when the signed set or a raw file could not be written.
  const file_write_step sign_step;
  try
  {
    const bool r = w.sign_tx(unsigned_filename, SIGNED_SET_FILE, ptx,
                             [&cx](const tools::unsigned_tx_set& txs) { return cx.backend().accept_loaded_tx(txs); }, export_raw);
    if (!r)
    {
      sign_step.failure_writer() << simple_wallet::tr("Failed to sign transaction");
      return true;
    }
  }
  catch (const std::exception& e)
  {
    sign_step.failure_writer() << simple_wallet::tr("Failed to sign transaction: ") << e.what();
    return true;
  }

  std::string txids;
  for (const tools::pending_tx& p : ptx)
    txids += (txids.empty() ? "" : ", ") + set_hex(get_transaction_hash(p.tx));
  success_msg_writer(true) << simple_wallet::tr("Transaction successfully signed to file ") << SIGNED_SET_FILE
                           << simple_wallet::tr(", txid ") << txids;
  if (export_raw)
    success_msg_writer(true) << simple_wallet::tr("Transaction raw hex data exported to ")
                             << raw_file_names(SIGNED_SET_FILE, ptx.size());
  return true;
}

bool submit_transfer(command_context& cx, const command_args& args)
{
  // The set read is always the fixed file: a name given would be silently passed over and
  // another set sent in its place.
  if (!args.empty())
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("submit_transfer takes no words: it submits the file %s")) %
                           SIGNED_SET_FILE;
    return true;
  }
  tools::vivero2& w = cx.wallet();
  if (w.get_device_type() != hw::device::SOFTWARE)
  {
    fail_msg_writer() << simple_wallet::tr("command not supported by HW wallet");
    return true;
  }
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;

  // Loading imports key images and relaying marks outputs spent: the idle refresh waits.
  const scope_guard pause = cx.shell().idle_pause_scope();
  const file_write_step spend_step;
  try
  {
    say_if_set_file_missing(SIGNED_SET_FILE);
    std::vector<tools::pending_tx> ptx;
    wallet_backend::loaded_set_answer answer = wallet_backend::loaded_set_answer::not_asked;
    if (!w.load_tx(SIGNED_SET_FILE, ptx,
                   [&cx, &answer](const tools::signed_tx_set& txs) { return cx.backend().accept_loaded_tx(txs, &answer); }))
    {
      // The set loaded and the user kept it back: a load failure would send them looking
      // for a fault in the file. As at every spending question, end of input says nothing.
      if (answer == wallet_backend::loaded_set_answer::declined)
        declined_msg_writer() << simple_wallet::tr("transaction cancelled.");
      else if (answer == wallet_backend::loaded_set_answer::no_answer)
        note_nothing_confirmed();
      else
        fail_msg_writer() << simple_wallet::tr("Failed to load transaction from file");
      return true;
    }
    // A relay cannot be taken back: with "do-not-relay" the raw files are written instead.
    cx.commit_or_save(ptx, cx.backend().m_do_not_relay);
  }
  catch (const std::exception&)
  {
    cx.backend().handle_transfer_exception(std::current_exception(), w.is_trusted_daemon(), spend_step);
  }
  catch (...)
  {
    LOG_ERROR_CAT(OFFLINE_SETS_LOG_CAT, "Unknown error");
    fail_msg_writer() << simple_wallet::tr("unknown error");
  }
  return true;
}
} // namespace

bool wallet_backend::cold_sign_tx(const std::vector<tools::pending_tx>& ptx_vector, tools::signed_tx_set& exported_txs,
                                  const std::vector<address_parse_info>& dsts_info,
                                  const std::function<bool(const tools::signed_tx_set&)>& accept_func)
{
  message_writer(orvik::console_color_white, false) << simple_wallet::tr("Please confirm the transaction on the device");
  std::vector<std::string> tx_aux;
  m_wallet->cold_sign_tx(ptx_vector, exported_txs, dsts_info, tx_aux);
  if (accept_func && !accept_func(exported_txs))
  {
    LOG_ERROR_CAT(OFFLINE_SETS_LOG_CAT, "Transactions rejected by callback");
    return false;
  }
  m_wallet->cold_tx_aux_import(exported_txs.pending_txs, tx_aux);
  return m_wallet->import_key_images(exported_txs, 0, true);
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_SIGN_TRANSFER = "sign_transfer [export_raw] [<filename>]";

namespace {
constexpr shell_command offline_sets_records[] = {
  {"sign_transfer", USAGE_SIGN_TRANSFER,
   "Sign a transaction from a file. If the parameter \"export_raw\" is specified, transaction raw hex data suitable for the daemon RPC /sendrawtransaction is exported.\nUse the parameter <filename> to specify the file to read from. If not specified, the default \"unsigned_pellar_tx\" will be used.",
   &sign_transfer},
  {"submit_transfer", "Submit a signed transaction from a file.",
   &submit_transfer},
};
} // namespace

extern constexpr shell_command_list offline_sets_commands{offline_sets_records};

} // namespace zazorededa
