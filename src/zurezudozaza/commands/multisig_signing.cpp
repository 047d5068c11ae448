// The console side of a multisig transaction set's way from signer to signer: adding
// this wallet's signatures, relaying a fully signed set, and writing its transactions
// as raw files for relaying elsewhere. With called_by_mms the set comes from a message
// content and a signed set goes back to the message store.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <boost/format.hpp>

#include "orvik/log.h"
#include "orvik/hex.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/usage_texts.h"
#include "zurezudozaza/write_failures.h"

namespace zazorededa {

namespace {
const char* const SIGNING_SHELL_LOG_CAT = "wallet.zurezudozaza";
const char* const RAW_MULTISIG_TX_PREFIX = "raw_multisig_pellar_tx_";

void print_under_signed(std::uint32_t signers, std::uint32_t threshold)
{
  fail_msg_writer() << boost::format(
                         simple_wallet::tr("Multisig transaction signed by only %u signers, needs %u more signatures")) %
                         signers % (threshold - signers);
}

std::string joined_ids(const std::vector<crypto::hash>& txids)
{
  std::string text;
  for (const crypto::hash& id : txids)
  {
    if (!text.empty())
      text += ", ";
    text += orvik::to_hex::string(orvik::as_byte_span(id));
  }
  return text;
}

bool sign_multisig(command_context& cx, const command_args& args)
{
  cx.backend().sign_multisig_main(args, false);
  return true;
}
} // namespace

bool wallet_backend::sign_multisig_main(const args_t& args, bool called_by_mms)
{
  if (finalized_multisig_refusal("This is not a multisig wallet", args, USAGE_SIGN_MULTISIG))
    return false;
  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return false;

  std::string shown_name = args[0];
  std::uint32_t signers_before = 0;
  const auto accept = [this, &signers_before](const tools::multisig_tx_set& txs) {
    signers_before = static_cast<std::uint32_t>(txs.m_signers.size());
    return accept_loaded_tx(txs);
  };
  std::vector<crypto::hash> txids;
  // The signed set goes back into its file, or into the message store's.
  const file_write_step sign_step;
  try
  {
    if (called_by_mms)
    {
      tools::multisig_tx_set exported_txs;
      bool signed_ok = m_wallet->load_multisig_tx(args[0], exported_txs, accept) &&
                       m_wallet->sign_multisig_tx(exported_txs, txids);
      std::string signed_set;
      if (signed_ok)
        signed_set = m_wallet->save_multisig_tx(exported_txs);
      if (signed_set.empty())
      {
        sign_step.failure_writer() << simple_wallet::tr("Failed to sign multisig transaction");
        return false;
      }
      hand_to_message_store(txids.empty() ? mms::message_type::partially_signed_tx : mms::message_type::fully_signed_tx,
                            signed_set);
      shown_name = "MMS";
    }
    else if (!m_wallet->sign_multisig_tx_from_file(args[0], txids, accept))
    {
      sign_step.failure_writer() << simple_wallet::tr("Failed to sign multisig transaction");
      return false;
    }
  }
  catch (const tools::error::multisig_export_needed& e)
  {
    fail_msg_writer() << simple_wallet::tr("Multisig error: ") << e.what();
    return false;
  }
  catch (const std::exception& e)
  {
    sign_step.failure_writer() << simple_wallet::tr("Failed to sign multisig transaction: ") << e.what();
    return false;
  }

  if (txids.empty())
  {
    std::uint32_t threshold = 0;
    m_wallet->multisig(nullptr, &threshold, nullptr);
    // A set that already held every other signature would have completed.
    const std::uint32_t still_needed = threshold > signers_before + 1 ? threshold - signers_before - 1 : 0;
    success_msg_writer(true) << simple_wallet::tr("Transaction successfully signed to file ") << shown_name << ", "
                             << still_needed << simple_wallet::tr(" more signer(s) needed");
    return true;
  }
  success_msg_writer(true) << simple_wallet::tr("Transaction successfully signed to file ") << shown_name
                           << simple_wallet::tr(", txid ") << joined_ids(txids);
  success_msg_writer(true) << simple_wallet::tr("It may be relayed to the network with submit_multisig");
  return true;
}

namespace {
bool submit_multisig(command_context& cx, const command_args& args)
{
  cx.backend().submit_multisig_main(args, false);
  return true;
}
} // namespace

bool wallet_backend::submit_multisig_main(const args_t& args, bool called_by_mms)
{
  if (finalized_multisig_refusal("This is not a multisig wallet", args, USAGE_SUBMIT_MULTISIG))
    return false;
  if (!try_connect_to_daemon(false, nullptr))
    return false;
  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return false;

  std::uint32_t threshold = 0;
  m_wallet->multisig(nullptr, &threshold, nullptr);
  const auto accept = [this](const tools::multisig_tx_set& txs) { return accept_loaded_tx(txs); };
  const file_write_step spend_step;
  try
  {
    tools::multisig_tx_set txs;
    if (called_by_mms)
    {
      if (!m_wallet->load_multisig_tx(args[0], txs, accept))
      {
        fail_msg_writer() << simple_wallet::tr("Failed to load multisig transaction from MMS");
        return false;
      }
    }
    else if (!m_wallet->load_multisig_tx_from_file(args[0], txs, accept))
    {
      fail_msg_writer() << simple_wallet::tr("Failed to load multisig transaction from file");
      return false;
    }
    const std::uint32_t signers = static_cast<std::uint32_t>(txs.m_signers.size());
    if (signers < threshold)
    {
      print_under_signed(signers, threshold);
      return false;
    }
    commit_or_save(txs.m_ptx, false);
  }
  catch (const std::exception&)
  {
    handle_transfer_exception(std::current_exception(), m_wallet->is_trusted_daemon(), spend_step);
    return false;
  }
  catch (...)
  {
    LOG_ERROR_CAT(SIGNING_SHELL_LOG_CAT, "unknown error");
    fail_msg_writer() << simple_wallet::tr("unknown error");
    return false;
  }
  return true;
}

namespace {
bool export_raw_multisig(command_context& cx, const command_args& args)
{
  if (cx.backend().multisig_ready_refusal("This is not a multisig wallet"))
    return true;
  if (args.size() != 1)
  {
    fail_usage(USAGE_EXPORT_RAW_MULTISIG_TX);
    return true;
  }
  keys_unlock_scope keys;
  if (!cx.unlock_keys(keys))
    return true;

  std::uint32_t threshold = 0;
  cx.wallet().multisig(nullptr, &threshold, nullptr);
  try
  {
    tools::multisig_tx_set txs;
    if (!cx.wallet().load_multisig_tx_from_file(
          args[0], txs, [&cx](const tools::multisig_tx_set& loaded) { return cx.backend().accept_loaded_tx(loaded); }))
    {
      fail_msg_writer() << simple_wallet::tr("Failed to load multisig transaction from file");
      return true;
    }
    const std::uint32_t signers = static_cast<std::uint32_t>(txs.m_signers.size());
    if (signers < threshold)
    {
      print_under_signed(signers, threshold);
      return true;
    }
    // The files this writes are the ones that may replace something, not the set it
    // reads: every name is cleared with the user before the first is written.
    std::vector<std::string> names;
    for (const tools::pending_tx& ptx : txs.m_ptx)
    {
      names.push_back(RAW_MULTISIG_TX_PREFIX + orvik::to_hex::string(orvik::as_byte_span(get_transaction_hash(ptx.tx))));
      if (!cx.backend().check_file_overwrite(names.back()))
        return true;
    }
    std::string written;
    const file_write_step export_step;
    for (std::size_t i = 0; i < txs.m_ptx.size(); ++i)
    {
      if (!written.empty())
        written += ", ";
      written += names[i];
      if (!cx.wallet().save_to_file(names[i], tx_to_blob(txs.m_ptx[i].tx)))
      {
        export_step.failure_writer() << simple_wallet::tr("Failed to export multisig transaction to file ") << names[i];
        return true;
      }
    }
    success_msg_writer() << simple_wallet::tr("Saved exported multisig transaction file(s): ") << written;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(SIGNING_SHELL_LOG_CAT, "unexpected error: " << e.what());
    fail_msg_writer() << simple_wallet::tr("unexpected error: ") << e.what();
  }
  catch (...)
  {
    LOG_ERROR_CAT(SIGNING_SHELL_LOG_CAT, "Unknown error");
    fail_msg_writer() << simple_wallet::tr("unknown error");
  }
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_SIGN_MULTISIG = "sign_multisig <filename>";
extern constexpr const char* USAGE_SUBMIT_MULTISIG = "submit_multisig <filename>";
extern constexpr const char* USAGE_EXPORT_RAW_MULTISIG_TX = "export_raw_multisig_tx <filename>";

namespace {
constexpr shell_command multisig_signing_records[] = {
  {"sign_multisig", USAGE_SIGN_MULTISIG,
   "Sign a multisig transaction from a file",
   &sign_multisig,
   refused_without_multisig()},
  {"submit_multisig", USAGE_SUBMIT_MULTISIG,
   "Submit a signed multisig transaction from a file",
   &submit_multisig,
   refused_without_multisig()},
  {"export_raw_multisig_tx", USAGE_EXPORT_RAW_MULTISIG_TX,
   "Export a signed multisig transaction to a file",
   &export_raw_multisig,
   refused_without_multisig().software_keys()},
};
} // namespace

extern constexpr shell_command_list multisig_signing_commands{multisig_signing_records};

} // namespace zazorededa
