// The transfer command: its words are read by transfer_words, the engine's planner builds
// the transactions, the questions are asked (backlog, very old outputs, confirmation with
// the ring display), and the result is relayed or written as raw files. Every error
// thrown from planning on is reported once, by handle_transfer_exception.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <boost/format.hpp>

#include "common/command_line.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/console_input.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/lines/ring_display.h"
#include "zurezudozaza/spend_questions.h"
#include "zurezudozaza/words/transfer_words.h"
#include "zurezudozaza/usage_texts.h"
#include "zurezudozaza/write_failures.h"

namespace zazorededa {

namespace {
constexpr const char* SHELL_LOG_CAT = "wallet.zurezudozaza";
// Blocks after which an output counts as very old.
constexpr std::uint64_t very_old_output_age = 43200;
// RPC versions up to 1.3 cannot tell where ring members come from.
constexpr std::uint32_t last_rpc_version_without_ring_heights = (1u << 16) | 3u;

std::string id_text(const crypto::hash& id)
{
  std::ostringstream s;
  s << id;
  return s.str();
}

bool same_key(const crypto::public_key& a, const crypto::public_key& b)
{
  const unsigned char* x = reinterpret_cast<const unsigned char*>(&a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
  unsigned char diff = 0;
  for (std::size_t i = 0; i < sizeof(a); ++i)
    diff |= x[i] ^ y[i];
  return diff == 0;
}
} // namespace

bool answered_yes(const std::string& question)
{
  const std::string answer = input_line(question, true);
  if (std::cin.eof())
  {
    note_nothing_confirmed();
    return false;
  }
  if (!command_line::is_yes(answer))
  {
    declined_msg_writer() << simple_wallet::tr("transaction cancelled.");
    return false;
  }
  return true;
}

void append_spending_addresses(const std::vector<tools::pending_tx>& ptx_vector, std::ostream& prompt)
{
  for (std::size_t n = 0; n < ptx_vector.size(); ++n)
  {
    prompt << simple_wallet::tr("\nTransaction ") << (n + 1) << "/" << ptx_vector.size() << ":\n";
    const std::set<std::uint32_t>& spent_from = ptx_vector[n].construction_data.subaddr_indices;
    for (const std::uint32_t minor : spent_from)
      prompt << boost::format(simple_wallet::tr("Spending from address index %d\n")) % minor;
    if (spent_from.size() > 1)
      prompt << simple_wallet::tr("WARNING: Outputs of multiple addresses are being used together, which might potentially compromise your privacy.\n");
  }
}

std::string oa_prompter(const std::string& url, const std::vector<std::string>& addresses, bool dnssec_valid)
{
  if (addresses.empty())
    return {};
  std::string prompt = std::string(simple_wallet::tr("For URL: ")) + url + ", " +
                       (dnssec_valid ? simple_wallet::tr("DNSSEC validation passed")
                                     : simple_wallet::tr("WARNING: DNSSEC validation was unsuccessful, this address may not be correct!")) +
                       "\n" + simple_wallet::tr(" TVRL Address = ") + addresses[0] + "\n" + simple_wallet::tr("Is this OK?");
  const std::string answer = input_line(prompt, true);
  if (std::cin.eof())
    return {};
  if (command_line::is_yes(answer))
    return addresses[0];
  std::cout << simple_wallet::tr("you have cancelled the transfer request") << std::endl;
  return {};
}

namespace {
bool transfer(command_context& cx, const command_args& args)
{
  if (args.empty())
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("usage: %s")) % USAGE_TRANSFER;
    return true;
  }
  cx.backend().transfer_main(args, false);
  return true;
}
} // namespace

bool wallet_backend::transfer_main(const args_t& args, bool from_message_store)
{
  if (refuse_in_background("cannot transfer"))
    return false;
  if (!try_connect_to_daemon(false, nullptr))
    return false;

  tools::vivero2& w = *m_wallet;
  transfer_word_rules rules;
  rules.default_priority = w.m_default_priority;
  rules.adjust_priority = [&w](std::uint32_t p) { return w.adjust_priority(p); };
  rules.min_ring_size = [&w] { return w.get_min_ring_size(); };
  rules.adjust_mixin = [&w](std::uint64_t m) { return w.adjust_mixin(m); };
  const network_type nettype = w.nettype();
  rules.resolve_address = [nettype](address_parse_info& info, const std::string& text) {
    return get_account_address_from_str_or_url(info, nettype, text, oa_prompter);
  };
  rules.parse_uri = [&w](const std::string& word, std::string& address, std::string& payment_id,
                         std::uint64_t& amount, std::string& error) {
    std::string description, recipient_name;
    std::vector<std::string> unknown_parameters;
    return w.parse_uri(word, address, payment_id, amount, description, recipient_name, unknown_parameters, error);
  };
  transfer_request request;
  std::vector<std::string> errors;
  const transfer_words_result read = read_transfer_words(args, rules, request, errors);
  for (const std::string& line : errors)
    fail_msg_writer() << line;
  if (read != transfer_words_result::accepted)
    return read == transfer_words_result::handled;

  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(w, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return false;

  const file_write_step spend_step;
  try
  {
    // Everything the questions below need comes with the plan: nothing is asked of the
    // daemon again before the commit.
    tools::plan_facts facts;
    facts.want_backlog = w.m_confirm_backlog;
    std::vector<tools::pending_tx> ptx_vector =
      w.create_transactions_2(request.dsts, request.fake_outs_count, request.priority, request.extra,
                              m_shell->current_subaddress_account(), request.subaddr_indices,
                              request.subtract_fee_from, &facts);
    if (ptx_vector.empty())
    {
      fail_msg_writer() << simple_wallet::tr("No outputs found, or daemon is not ready");
      return false;
    }

    if (w.m_confirm_backlog)
    {
      std::string question;
      const auto& backlog = facts.backlog;
      if (facts.backlog_failed)
        question = std::string(simple_wallet::tr("Failed to check for backlog: ")) + facts.backlog_error + "\n" + simple_wallet::tr("Is this okay anyway?");
      else if (backlog.size() != 1)
        question = std::string(simple_wallet::tr("Internal error checking for backlog. ")) + simple_wallet::tr("Is this okay anyway?");
      else if (backlog[0].first > w.m_confirm_backlog_threshold)
        question = boost::str(boost::format(simple_wallet::tr("There is currently a %u block backlog at that fee level. Is this okay?")) %
                              backlog[0].first);
      if (!question.empty() && !answered_yes(question))
        return false;
    }

    if (!prompt_if_old(ptx_vector, facts))
    {
      declined_msg_writer() << simple_wallet::tr("transaction cancelled.");
      return false;
    }

    if (!w.is_unattended() && (w.m_always_confirm_transfers || ptx_vector.size() > 1))
    {
      std::uint64_t total_fee = 0;
      std::uint64_t total_sent = 0;
      std::uint64_t dust_in_fee = 0;
      std::uint64_t dust_not_in_fee = 0;
      for (const tools::pending_tx& ptx : ptx_vector)
      {
        total_fee += ptx.fee;
        for (const std::uint64_t idx : ptx.selected_transfers)
          total_sent += w.get_transfer_details(idx).amount();
        total_sent -= ptx.change_dts.amount + ptx.fee;
        if (ptx.dust_in_fee)
          dust_in_fee += ptx.dust;
        else
          dust_not_in_fee += ptx.dust;
      }

      std::ostringstream prompt;
      append_spending_addresses(ptx_vector, prompt);
      prompt << boost::format(simple_wallet::tr("Sending %s.  ")) % print_money(total_sent);
      if (ptx_vector.size() > 1)
        prompt << boost::format(simple_wallet::tr("Your transaction needs to be split into %llu transactions.  This will result in a transaction fee being applied to each transaction, for a total fee of %s")) %
                    ptx_vector.size() % print_money(total_fee);
      else
        prompt << boost::format(simple_wallet::tr("The transaction fee is %s")) % print_money(total_fee);
      if (dust_in_fee != 0)
        prompt << boost::format(simple_wallet::tr(", of which %s is dust from change")) % print_money(dust_in_fee);
      if (dust_not_in_fee != 0)
        prompt << simple_wallet::tr(".") << "\n"
               << boost::format(simple_wallet::tr("A total of %s from dust change will be sent to dust address")) %
                    print_money(dust_not_in_fee);
      if (!process_ring_members(ptx_vector, facts, prompt, w.m_print_ring_members))
        return false;
      bool default_ring_size = true;
      const std::uint64_t min_ring_size = w.get_min_ring_size();
      for (const tools::pending_tx& ptx : ptx_vector)
        for (const txin_v& in : ptx.tx.vin)
          if (const auto* key_in = std::get_if<txin_to_key>(&in))
            if (key_in->key_offsets.size() != min_ring_size)
              default_ring_size = false;
      if (w.m_confirm_non_default_ring_size && !default_ring_size)
        prompt << simple_wallet::tr("WARNING: this is a non default ring size, which may harm your privacy. Default is recommended.");
      prompt << "\n" << simple_wallet::tr("Is this okay?");
      if (!answered_yes(prompt.str()))
        return false;
    }

    // A multisig spend leaves as a set for the co-signers: in the message store when it
    // runs the command, else in the set file.
    if (w.multisig() && from_message_store)
    {
      const std::string set_text = w.save_multisig_tx(ptx_vector);
      if (set_text.empty())
      {
        // Nothing reached the store: the command must not count as done.
        fail_msg_writer() << simple_wallet::tr("Failed to write transaction(s) to MMS");
        return false;
      }
      w.get_message_store().process_wallet_created_data(w.get_multisig_wallet_state(),
                                                        mms::message_type::partially_signed_tx, set_text);
      success_msg_writer(true) << simple_wallet::tr("Unsigned transaction(s) successfully written to MMS");
      return true;
    }
    const file_write_step set_step;
    if (w.multisig())
    {
      if (!w.save_multisig_tx(ptx_vector, "multisig_pellar_tx"))
      {
        set_step.failure_writer() << simple_wallet::tr("Failed to write transaction(s) to file");
        return false;
      }
      success_msg_writer(true) << simple_wallet::tr("Unsigned transaction(s) successfully written to file: ")
                               << "multisig_pellar_tx";
      return true;
    }
    if (w.get_account().get_device().has_tx_cold_sign())
      return sign_on_device_and_commit(ptx_vector, request.parsed_addresses);
    if (w.watch_only())
    {
      if (!w.save_tx(ptx_vector, "unsigned_pellar_tx"))
      {
        set_step.failure_writer() << simple_wallet::tr("Failed to write transaction(s) to file");
        return false;
      }
      success_msg_writer(true) << simple_wallet::tr("Unsigned transaction(s) successfully written to file: ")
                               << "unsigned_pellar_tx";
      return true;
    }
    commit_or_save(ptx_vector, m_do_not_relay);
  }
  catch (const std::exception&)
  {
    handle_transfer_exception(std::current_exception(), w.is_trusted_daemon(), spend_step);
    return false;
  }
  catch (...)
  {
    LOG_ERROR_CAT(SHELL_LOG_CAT, "unknown error");
    fail_msg_writer() << simple_wallet::tr("unknown error");
    return false;
  }
  return true;
}

bool wallet_backend::sign_on_device_and_commit(std::vector<tools::pending_tx>& ptx_vector,
                                               const std::vector<address_parse_info>& dsts_info)
{
  tools::signed_tx_set signed_tx;
  if (!cold_sign_tx(ptx_vector, signed_tx, dsts_info,
                    [this](const tools::signed_tx_set& txs) { return accept_loaded_tx(txs); }))
  {
    fail_msg_writer() << simple_wallet::tr("Failed to cold sign transaction with HW wallet");
    return false;
  }
  commit_or_save(signed_tx.pending_txs, m_do_not_relay);
  return true;
}

bool wallet_backend::prompt_if_old(const std::vector<tools::pending_tx>& ptx_vector, const tools::plan_facts& facts)
{
  // The ages were taken with the chain height the plan read; without it nothing is asked.
  if (!facts.chain_height_error.empty() || facts.input_ages.size() != ptx_vector.size())
    return true;
  std::size_t most_old = 0;
  for (const std::vector<std::uint64_t>& ages : facts.input_ages)
  {
    std::size_t old = 0;
    for (const std::uint64_t age : ages)
      if (age > very_old_output_age)
        ++old;
    most_old = std::max(most_old, old);
  }
  if (most_old < 2)
    return true;
  const std::string answer =
    input_line(std::string(simple_wallet::tr("Transaction spends more than one very old output. Privacy would be better if they were sent separately.")) +
                 "\n" + simple_wallet::tr("Spend them now anyway?"),
               true);
  return !std::cin.eof() && command_line::is_yes(answer);
}

void wallet_backend::commit_or_save(std::vector<tools::pending_tx>& ptx_vector, bool do_not_relay)
{
  std::size_t counter = 0;
  while (!ptx_vector.empty())
  {
    const tools::pending_tx& ptx = ptx_vector.back();
    const crypto::hash txid = get_transaction_hash(ptx.tx);
    if (do_not_relay)
    {
      const blobdata blob = tx_to_blob(ptx.tx);
      const std::string hex =
        orvik::to_hex::string({reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()});
      std::string name = "raw_pellar_tx";
      if (ptx_vector.size() > 1)
        name += "_" + std::to_string(counter++);
      const file_write_step raw_step;
      if (m_wallet->save_to_file(name, hex, true))
        success_msg_writer() << simple_wallet::tr("Transaction successfully saved to ") << name << simple_wallet::tr(", txid ") << txid;
      else
        raw_step.failure_writer() << simple_wallet::tr("Failed to save transaction to ") << name << simple_wallet::tr(", txid ") << txid;
    }
    else
    {
      // The record goes to disk before the request leaves; one that cannot be stored stops
      // the send, as a crash after the relay would lose what proves the payment.
      struct record_not_stored
      {
      };
      const file_write_step record_step;
      try
      {
        m_wallet->commit_tx(ptx, [this] {
          if (!store_sent_record())
            throw record_not_stored{};
        });
      }
      catch (const tools::error::submit_reply_lost&)
      {
        note_outcome_unknown();
        throw;
      }
      catch (const record_not_stored&)
      {
        record_step.failure_writer() << simple_wallet::tr("transaction ") << txid
                                     << simple_wallet::tr(" was not sent: the wallet could not be stored");
        return;
      }
      success_msg_writer() << simple_wallet::tr("Transaction successfully submitted, transaction ") << txid << "\n"
                           << simple_wallet::tr("You can check its status by using the `show_transfers` command.");
    }
    ptx_vector.pop_back();
  }
}

bool wallet_backend::store_sent_record()
{
  const file_write_step store_step;
  try
  {
    m_wallet->store();
    return true;
  }
  catch (const std::exception& e)
  {
    store_step.failure_writer() << e.what();
    return false;
  }
}

void wallet_backend::handle_transfer_exception(const std::exception_ptr& e, bool trusted_daemon,
                                               const file_write_step& spend_step)
{
  bool warn_of_possible_attack = !trusted_daemon;
  try
  {
    std::rethrow_exception(e);
  }
  catch (const tools::error::payment_required&)
  {
    fail_msg_writer() << simple_wallet::tr("Payment required, see the 'rpc_payment_info' command");
    m_rpc_payment_needed.exchange(true);
  }
  catch (const tools::error::no_connection_to_daemon&)
  {
    fail_msg_writer() << no_daemon_connection_text();
  }
  catch (const tools::error::submit_reply_lost& x)
  {
    message_writer(orvik::console_color_yellow, true)
      << boost::format(simple_wallet::tr("The daemon may have received the transaction %s; it is kept as pending and "
                                         "a refresh will show whether it was accepted.")) %
           id_text(x.txid());
  }
  catch (const tools::error::daemon_busy&)
  {
    fail_msg_writer() << simple_wallet::tr("daemon is busy. Please try again later.");
  }
  catch (const tools::error::wallet_rpc_error& x)
  {
    LOG_ERROR_CAT(SHELL_LOG_CAT, "RPC error: " << x.to_string());
    fail_msg_writer() << simple_wallet::tr("RPC error: ") << x.what();
  }
  catch (const tools::error::get_outs_error& x)
  {
    fail_msg_writer() << simple_wallet::tr("failed to get random outputs to mix: ") << x.what();
  }
  catch (const tools::error::not_enough_unlocked_money& x)
  {
    LOG_WARNING_CAT(SHELL_LOG_CAT, boost::format(simple_wallet::tr("not enough money to transfer, available only %s, sent amount %s")) %
                                     print_money(x.available()) % print_money(x.tx_amount()));
    fail_msg_writer() << simple_wallet::tr("Not enough money in unlocked balance");
    warn_of_possible_attack = false;
  }
  catch (const tools::error::not_enough_money& x)
  {
    LOG_WARNING_CAT(SHELL_LOG_CAT, boost::format(simple_wallet::tr("not enough money to transfer, available only %s, sent amount %s")) %
                                     print_money(x.available()) % print_money(x.tx_amount()));
    fail_msg_writer() << simple_wallet::tr("Not enough money in unlocked balance");
    warn_of_possible_attack = false;
  }
  catch (const tools::error::tx_not_possible& x)
  {
    LOG_WARNING_CAT(SHELL_LOG_CAT,
                    boost::format(simple_wallet::tr("not enough money to transfer, available only %s, transaction amount %s = %s + %s (fee)")) %
                      print_money(x.available()) % print_money(x.tx_amount() + x.fee()) % print_money(x.tx_amount()) %
                      print_money(x.fee()));
    fail_msg_writer() << simple_wallet::tr("Failed to find a way to create transactions. This is usually due to dust which is so small it cannot pay for itself in fees, or trying to send more money than the unlocked balance, or not leaving enough for fees");
    warn_of_possible_attack = false;
  }
  catch (const tools::error::not_enough_outs_to_mix& x)
  {
    auto writer = fail_msg_writer();
    writer << simple_wallet::tr("not enough outputs for specified ring size") << " = " << (x.mixin_count() + 1) << ":";
    for (const auto& outs_for_amount : x.scanty_outs())
      writer << "\n" << simple_wallet::tr("output amount") << " = " << print_money(outs_for_amount.first) << ", "
             << simple_wallet::tr("found outputs to use") << " = " << outs_for_amount.second;
    writer << simple_wallet::tr("Please use sweep_unmixable.");
  }
  catch (const tools::error::tx_not_constructed&)
  {
    fail_msg_writer() << simple_wallet::tr("transaction was not constructed");
    warn_of_possible_attack = false;
  }
  catch (const tools::error::tx_rejected& x)
  {
    fail_msg_writer() << boost::format(simple_wallet::tr("transaction %s was rejected by daemon")) % id_text(get_transaction_hash(x.tx()));
    if (!x.reason().empty())
      fail_msg_writer() << simple_wallet::tr("Reason: ") << x.reason();
  }
  catch (const tools::error::tx_sum_overflow& x)
  {
    fail_msg_writer() << x.what();
    warn_of_possible_attack = false;
  }
  catch (const tools::error::zero_amount&)
  {
    fail_msg_writer() << simple_wallet::tr("destination amount is zero");
    warn_of_possible_attack = false;
  }
  catch (const tools::error::zero_destination&)
  {
    fail_msg_writer() << simple_wallet::tr("transaction has no destination");
    warn_of_possible_attack = false;
  }
  catch (const tools::error::tx_too_big&)
  {
    fail_msg_writer() << simple_wallet::tr("failed to find a suitable way to split transactions");
    warn_of_possible_attack = false;
  }
  catch (const tools::error::transfer_error& x)
  {
    LOG_ERROR_CAT(SHELL_LOG_CAT, "unknown transfer error: " << x.to_string());
    fail_msg_writer() << simple_wallet::tr("unknown transfer error: ") << x.what();
  }
  catch (const tools::error::multisig_export_needed& x)
  {
    LOG_ERROR_CAT(SHELL_LOG_CAT, "Multisig error: " << x.to_string());
    fail_msg_writer() << simple_wallet::tr("Multisig error: ") << x.what();
    warn_of_possible_attack = false;
  }
  catch (const tools::error::wallet_internal_error& x)
  {
    LOG_ERROR_CAT(SHELL_LOG_CAT, "internal error: " << x.to_string());
    spend_step.failure_writer() << simple_wallet::tr("internal error: ") << x.what();
  }
  catch (const std::exception& x)
  {
    // A file that could not be written (the message store's among them) ends up here.
    LOG_ERROR_CAT(SHELL_LOG_CAT, "unexpected error: " << x.what());
    spend_step.failure_writer() << simple_wallet::tr("unexpected error: ") << x.what();
  }

  if (warn_of_possible_attack)
    fail_msg_writer() << simple_wallet::tr("There was an error, which could mean the node may be trying to get you to retry creating a transaction, and zero in on which outputs you own. Or it could be a bona fide error. It may be prudent to disconnect from this node, and not try to send a transaction immediately. Alternatively, connect to another node so the original node cannot correlate information.");
}

bool wallet_backend::process_ring_members(const std::vector<tools::pending_tx>& ptx_vector,
                                          const tools::plan_facts& facts, std::ostream& ostr, bool verbose)
{
  // The connection and the version as the plan found them at its end.
  const std::uint32_t version = facts.rpc_version;
  if (!facts.connected)
  {
    fail_msg_writer() << simple_wallet::tr("failed to connect to daemon");
    return false;
  }
  if (version <= last_rpc_version_without_ring_heights)
    return true;
  std::string err = facts.chain_height_error;
  if (!err.empty() && !m_wallet->is_trusted_daemon())
    err = "daemon error";
  const std::uint64_t blockchain_height = err.empty() ? facts.chain_height : 0;
  if (!err.empty())
  {
    fail_msg_writer() << simple_wallet::tr("failed to get blockchain height: ") << err;
    return false;
  }

  for (std::size_t n = 0; n < ptx_vector.size(); ++n)
  {
    const tools::pending_tx& ptx = ptx_vector[n];
    const transaction& tx = ptx.tx;
    const tools::tx_construction_data& construction_data = ptx.construction_data;
    if (verbose)
      ostr << boost::format(simple_wallet::tr("\nTransaction %llu/%llu: txid=%s")) % (n + 1) % ptx_vector.size() %
                id_text(get_transaction_hash(tx));
    std::vector<std::uint64_t> spent_key_height(tx.vin.size(), 0);
    std::vector<crypto::hash> spent_key_txid(tx.vin.size(), crypto::null_hash);
    for (std::size_t i = 0; i < tx.vin.size(); ++i)
    {
      const auto* in_key = std::get_if<txin_to_key>(&tx.vin[i]);
      if (!in_key)
        continue;
      const tools::transfer_details* td = nullptr;
      if (i < construction_data.selected_transfers.size())
        td = &m_wallet->get_transfer_details(construction_data.selected_transfers[i]);
      const tx_source_entry* source = nullptr;
      if (td)
      {
        const crypto::public_key key = td->get_public_key();
        for (const tx_source_entry& src : construction_data.sources)
          if (src.real_output < src.outputs.size() &&
              same_key(rct::rct2pk(src.outputs[src.real_output].second.dest), key))
            source = &src;
      }
      if (!source)
      {
        fail_msg_writer() << simple_wallet::tr("failed to find construction data for tx input");
        return false;
      }
      if (verbose)
        ostr << boost::format(simple_wallet::tr("\nInput %llu/%llu (%s): amount=%s")) % (i + 1) % tx.vin.size() %
                  orvik::to_hex::string(orvik::as_byte_span(in_key->k_image)) % print_money(source->amount);

      // The members' heights as the node gave them with the ring; the reads below index
      // them by ring position, so a ring without all of them is refused.
      static const std::vector<std::uint64_t> none;
      const std::vector<std::uint64_t>& heights =
        n < facts.ring_heights.size() && i < facts.ring_heights[n].size() ? facts.ring_heights[n][i] : none;
      if (heights.size() != in_key->key_offsets.size() || source->real_output >= heights.size())
      {
        fail_msg_writer() << simple_wallet::tr("failed to get output: ") << simple_wallet::tr("wrong number of outputs");
        return false;
      }
      for (const std::uint64_t height : heights)
        if (height >= blockchain_height)
        {
          fail_msg_writer() << simple_wallet::tr("output key's originating block height shouldn't be higher than the blockchain height");
          return false;
        }
      if (verbose)
        ostr << simple_wallet::tr("\nOriginating block heights: ");
      spent_key_height[i] = heights[source->real_output];
      // The real output is the wallet's own: the transaction that paid it is on record.
      spent_key_txid[i] = td->m_txid;
      const std::pair<std::string, std::string> lines =
        show_outputs_line(heights, blockchain_height, source->real_output);
      if (verbose)
        ostr << lines.first << simple_wallet::tr("\n|") << lines.second << simple_wallet::tr("|\n");
    }

    bool are_keys_from_same_tx = false;
    bool are_keys_from_close_height = false;
    for (std::size_t i = 0; i + 1 < tx.vin.size(); ++i)
      for (std::size_t j = i + 1; j < tx.vin.size(); ++j)
      {
        if (spent_key_txid[i] == spent_key_txid[j])
          are_keys_from_same_tx = true;
        const std::int64_t apart = std::int64_t(spent_key_height[i] - spent_key_height[j]);
        if (apart < 5 && apart > -5)
          are_keys_from_close_height = true;
      }
    if (are_keys_from_same_tx || are_keys_from_close_height)
      ostr << simple_wallet::tr("\nWarning: Some input keys being spent are from ")
           << (are_keys_from_same_tx ? simple_wallet::tr("the same transaction") : simple_wallet::tr("blocks that are temporally very close"))
           << simple_wallet::tr(", which can break the anonymity of ring signatures. Make sure this is intentional!");
    ostr << "\n";
  }
  return true;
}

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_TRANSFER = "transfer [index=<N1>[,<N2>,...]] [<priority>] [<ring_size>] (<URI> | <address> <amount>) [subtractfeefrom=<D0>[,<D1>,all,...]] [<payment_id>]";

namespace {
constexpr shell_command transfer_records[] = {
  {"transfer", USAGE_TRANSFER,
   "Transfer <address> <amount>. If the parameter \"index=<N1>[,<N2>,...]\" is specified, the wallet uses outputs received by addresses of those indices. If omitted, the wallet randomly chooses address indices to be used. In any case, it tries its best not to combine outputs across multiple addresses. <priority> is the priority of the transaction. The higher the priority, the higher the transaction fee. Valid values in priority order (from lowest to highest) are: unimportant, normal, elevated, priority. If omitted, the default value (see the command \"set priority\") is used. <ring_size> is the number of inputs to include for untraceability. Multiple payments can be made at once by adding URI_2 or <address_2> <amount_2> etcetera (before the payment ID, if it's included). The \"subtractfeefrom=\" list allows you to choose which destinations to fund the tx fee from instead of the change output. The fee will be split across the chosen destinations proportionally equally. For example, to make 3 transfers where the fee is taken from the first and third destinations, one could do: \"transfer <addr1> 3 <addr2> 0.5 <addr3> 1 subtractfeefrom=0,2\". Let's say the tx fee is 0.1. The balance would drop by exactly 4.5 TVRL including fees, and addr1 & addr3 would receive 2.925 & 0.975 TVRL, respectively. Use \"subtractfeefrom=all\" to spread the fee across all destinations.",
   &transfer,
   refused_in_background("cannot transfer")},
};
} // namespace

extern constexpr shell_command_list transfer_commands{transfer_records};

} // namespace zazorededa
