// Transaction keys and payment proofs at the console: showing, storing and checking the
// secret keys of a transaction, transaction, spend and reserve proofs in files, and
// message signatures over files.
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <sstream>
#include <string_view>

#include <boost/format.hpp>
#include <boost/optional.hpp>

#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zurezudozaza/commands/backend.h"
#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/keys_unlock.h"
#include "zurezudozaza/message_writers.h"
#include "zurezudozaza/words/proof_words.h"
#include "zurezudozaza/spend_questions.h"
#include "zurezudozaza/lines/transfer_history_lines.h"
#include "zurezudozaza/usage_texts.h"

namespace zazorededa {

namespace {
constexpr const char* tx_proof_file = "pellar_tx_proof";
constexpr const char* spend_proof_file = "pellar_spend_proof";
constexpr const char* reserve_proof_file = "pellar_reserve_proof";

bool read_address_word(const tools::vivero2& w, const std::string& word, address_parse_info& info)
{
  return get_account_address_from_str_or_url(info, w.nettype(), word, oa_prompter);
}

// Each prints its failure line when the word does not read.
bool txid_word(const std::string& word, crypto::hash& txid)
{
  if (read_txid_word(word, txid))
    return true;
  fail_msg_writer() << simple_wallet::tr("failed to parse txid");
  return false;
}

bool address_word(const tools::vivero2& w, const std::string& word, address_parse_info& info)
{
  if (read_address_word(w, word, info))
    return true;
  fail_msg_writer() << simple_wallet::tr("failed to parse address");
  return false;
}

// A file shorter than shortest (an empty one, or a device such as /dev/zero, which reads as
// empty) holds no proof: it is refused as unreadable rather than handed to a check that
// would fail on it with a library's text.
bool signature_file(const std::string& path, std::string& signature, std::size_t shortest = 0)
{
  if (tools::vivero2::load_from_file(path, signature) && signature.size() >= shortest)
    return true;
  fail_msg_writer() << simple_wallet::tr("failed to load signature file");
  return false;
}

std::string txid_text(const crypto::hash& txid)
{
  std::ostringstream s;
  s << txid;
  return s.str();
}

void save_proof(const tools::vivero2& w, const std::string& proof, const char* file)
{
  const file_write_step proof_step;
  if (w.save_to_file(file, proof, true))
    success_msg_writer() << simple_wallet::tr("signature file saved to: ") << file;
  else
    proof_step.failure_writer() << simple_wallet::tr("failed to save signature file");
}

// Runs an engine call; an exception becomes one failure line, its text after prefix.
template <typename Call> void reporting_errors(const std::string& prefix, Call call)
{
  try
  {
    call();
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << prefix << e.what();
  }
}

// What the address received in txid, and how deep the transaction is.
void print_verdict(const tools::vivero2& w, const address_parse_info& info, const crypto::hash& txid,
                   std::uint64_t received, bool in_pool, std::uint64_t confirmations)
{
  const std::string address = get_account_address_as_str(w.nettype(), info.is_subaddress, info.address);
  if (received == 0)
  {
    fail_msg_writer() << address << " " << simple_wallet::tr("received nothing in txid") << " " << txid_text(txid);
    return;
  }
  success_msg_writer() << address << " " << simple_wallet::tr("received") << " " << print_money(received) << " "
                       << simple_wallet::tr("in txid") << " " << txid_text(txid);
  if (in_pool)
    success_msg_writer() << simple_wallet::tr("WARNING: this transaction is not yet included in the blockchain!");
  else if (confirmations == std::numeric_limits<std::uint64_t>::max())
    success_msg_writer() << simple_wallet::tr("WARNING: failed to determine number of confirmations!");
  else
    success_msg_writer() << boost::format(simple_wallet::tr("This transaction has %u confirmations")) % confirmations;
}

bool get_tx_key(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (args.size() != 1)
    return print_export_usage(USAGE_GET_TX_KEY);
  crypto::hash txid{};
  if (!txid_word(args[0], txid))
    return true;
  keys_unlock_scope keys;
  if (!cx.unlock_keys(keys))
    return true;
  crypto::secret_key tx_key{};
  std::vector<crypto::secret_key> additional;
  if (!w.get_tx_key(txid, tx_key, additional))
  {
    fail_msg_writer() << simple_wallet::tr("no tx keys found for this txid");
    return true;
  }
  // The key is a secret: shown, never logged, its text only in wiped buffers.
  const orvik::wipeable_string key_text = get_tx_key_stream(tx_key, additional);
  secret_msg_writer() << simple_wallet::tr("Tx key: ") << std::string_view(key_text.data(), key_text.size());
  return true;
}

bool set_tx_key(command_context& cx, const command_args& args_in)
{
  if (args_in.size() != 2 && args_in.size() != 3)
    return print_export_usage(USAGE_SET_TX_KEY);
  tools::vivero2& w = cx.wallet();
  command_args args = args_in;
  boost::optional<account_public_address> single_destination;
  address_parse_info info{};
  if (read_address_word(w, args.back(), info))
  {
    if (!info.is_subaddress)
    {
      fail_msg_writer() << simple_wallet::tr("Last argument is an address, but not a subaddress");
      return true;
    }
    single_destination = info.address;
    args.pop_back();
  }
  // A subaddress as the second of two words leaves no key text.
  if (args.size() < 2)
    return print_export_usage(USAGE_SET_TX_KEY);
  crypto::hash txid{};
  if (!txid_word(args[0], txid))
    return true;
  crypto::secret_key tx_key{};
  std::vector<crypto::secret_key> additional;
  if (!read_tx_key_text(args[1], tx_key, additional))
  {
    fail_msg_writer() << simple_wallet::tr("failed to parse tx_key");
    return true;
  }
  auto pause = cx.shell().idle_pause_scope();
  try
  {
    w.set_tx_key(txid, tx_key, additional, single_destination);
    success_msg_writer() << simple_wallet::tr("Tx key successfully stored.");
  }
  catch (const std::exception& e)
  {
    fail_msg_writer() << simple_wallet::tr("Failed to store tx key: ") << e.what();
    if (!single_destination)
      fail_msg_writer() << simple_wallet::tr(
        "It could be because the transfer was to a subaddress. If this is the case, pass the subaddress last");
  }
  return true;
}

bool check_tx_key(command_context& cx, const command_args& args)
{
  if (args.size() != 3)
    return print_export_usage(USAGE_CHECK_TX_KEY);
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  if (!cx.backend().engine())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is null");
    return true;
  }
  tools::vivero2& w = cx.wallet();
  crypto::hash txid{};
  if (!txid_word(args[0], txid))
    return true;
  crypto::secret_key tx_key{};
  std::vector<crypto::secret_key> additional;
  if (!read_tx_key_text(args[1], tx_key, additional))
  {
    fail_msg_writer() << simple_wallet::tr("failed to parse tx key");
    return true;
  }
  address_parse_info info{};
  if (!address_word(w, args[2], info))
    return true;
  reporting_errors(simple_wallet::tr("error: "), [&] {
    std::uint64_t received = 0, confirmations = 0;
    bool in_pool = false;
    w.check_tx_key(txid, tx_key, additional, info.address, received, in_pool, confirmations);
    print_verdict(w, info, txid, received, in_pool, confirmations);
  });
  return true;
}

bool get_tx_proof(command_context& cx, const command_args& args)
{
  if (args.size() != 2 && args.size() != 3)
    return print_export_usage(USAGE_GET_TX_PROOF);
  tools::vivero2& w = cx.wallet();
  crypto::hash txid{};
  if (!txid_word(args[0], txid))
    return true;
  address_parse_info info{};
  if (!address_word(w, args[1], info))
    return true;
  keys_unlock_scope keys;
  if (!cx.unlock_keys(keys))
    return true;
  reporting_errors(simple_wallet::tr("error: "), [&] {
    save_proof(w, w.get_tx_proof(txid, info.address, info.is_subaddress, args.size() == 3 ? args[2] : ""),
               tx_proof_file);
  });
  return true;
}

bool check_tx_proof(command_context& cx, const command_args& args)
{
  if (args.size() != 3 && args.size() != 4)
    return print_export_usage(USAGE_CHECK_TX_PROOF);
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  tools::vivero2& w = cx.wallet();
  crypto::hash txid{};
  if (!txid_word(args[0], txid))
    return true;
  address_parse_info info{};
  if (!address_word(w, args[1], info))
    return true;
  std::string signature;
  if (!signature_file(args[2], signature, std::strlen("InProofV1")))
    return true;
  reporting_errors(simple_wallet::tr("error: "), [&] {
    std::uint64_t received = 0, confirmations = 0;
    bool in_pool = false;
    if (!w.check_tx_proof(txid, info.address, info.is_subaddress, args.size() == 4 ? args[3] : "", signature,
                          received, in_pool, confirmations))
    {
      fail_msg_writer() << simple_wallet::tr("Bad signature");
      return;
    }
    success_msg_writer() << simple_wallet::tr("Good signature");
    print_verdict(w, info, txid, received, in_pool, confirmations);
  });
  return true;
}

bool get_spend_proof(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (args.size() != 1 && args.size() != 2)
    return print_export_usage(USAGE_GET_SPEND_PROOF);
  if (w.watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and cannot generate the proof");
    return true;
  }
  crypto::hash txid{};
  if (!txid_word(args[0], txid))
    return true;
  cx.backend().make_proof_file([&] { return w.get_spend_proof(txid, args.size() == 2 ? args[1] : ""); }, spend_proof_file);
  return true;
}

bool check_spend_proof(command_context& cx, const command_args& args)
{
  if (args.size() != 2 && args.size() != 3)
    return print_export_usage(USAGE_CHECK_SPEND_PROOF);
  crypto::hash txid{};
  if (!txid_word(args[0], txid))
    return true;
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  std::string signature;
  if (!signature_file(args[1], signature))
    return true;
  reporting_errors("", [&] {
    if (cx.wallet().check_spend_proof(txid, args.size() == 3 ? args[2] : "", signature))
      success_msg_writer() << simple_wallet::tr("Good signature");
    else
      fail_msg_writer() << simple_wallet::tr("Bad signature");
  });
  return true;
}

bool get_reserve_proof(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (args.size() != 1 && args.size() != 2)
    return print_export_usage(USAGE_GET_RESERVE_PROOF);
  if (w.watch_only() || w.multisig())
  {
    fail_msg_writer() << simple_wallet::tr("The reserve proof can be generated only by a full wallet");
    return true;
  }
  boost::optional<std::pair<std::uint32_t, std::uint64_t>> request;
  if (!read_reserve_request(args[0], cx.shell().current_subaddress_account(), request))
  {
    fail_msg_writer() << simple_wallet::tr("amount is wrong: ") << args[0];
    return true;
  }
  cx.backend().make_proof_file([&] { return w.get_reserve_proof(request, args.size() == 2 ? args[1] : ""); }, reserve_proof_file);
  return true;
}
} // namespace

void wallet_backend::make_proof_file(const std::function<std::string()>& make, const char* file)
{
  if (!try_connect_to_daemon(false, nullptr))
    return;
  keys_unlock_scope keys;
  if (!scoped_wallet_unlock(*m_wallet, *m_shell, [this](auto& key) { return verified_password(key); }, keys))
    return;
  reporting_errors("", [&] { save_proof(*m_wallet, make(), file); });
}

namespace {
bool check_reserve_proof(command_context& cx, const command_args& args)
{
  if (args.size() != 2 && args.size() != 3)
    return print_export_usage(USAGE_CHECK_RESERVE_PROOF);
  if (!cx.backend().try_connect_to_daemon(false, nullptr))
    return true;
  tools::vivero2& w = cx.wallet();
  address_parse_info info{};
  if (!address_word(w, args[0], info))
    return true;
  if (info.is_subaddress)
  {
    fail_msg_writer() << simple_wallet::tr("Address must not be a subaddress");
    return true;
  }
  std::string signature;
  if (!signature_file(args[1], signature))
    return true;
  auto pause = cx.shell().idle_pause_scope();
  reporting_errors("", [&] {
    std::uint64_t total = 0, spent = 0;
    if (w.check_reserve_proof(info.address, args.size() == 3 ? args[2] : "", signature, total, spent))
      success_msg_writer() << boost::format(simple_wallet::tr("Good signature -- total: %s, spent: %s, unspent: %s")) %
                                print_money(total) % print_money(spent) % print_money(total - spent);
    else
      fail_msg_writer() << simple_wallet::tr("Bad signature");
  });
  return true;
}

bool sign(command_context& cx, const command_args& args)
{
  tools::vivero2& w = cx.wallet();
  if (args.empty() || args.size() > 3)
    return print_export_usage(USAGE_SIGN);
  if (w.watch_only())
  {
    fail_msg_writer() << simple_wallet::tr("wallet is watch-only and cannot sign");
    return true;
  }
  if (w.multisig())
  {
    fail_msg_writer() << simple_wallet::tr("This wallet is multisig and cannot sign");
    return true;
  }
  subaddress_index index{0, 0};
  tools::vivero2::message_signature_type_t type = tools::vivero2::sign_with_spend_key;
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
  {
    if (!read_sign_option(args[i], index, type))
    {
      fail_msg_writer() << simple_wallet::tr("Invalid subaddress index format, and not a signature type: ") << args[i];
      return true;
    }
  }
  const std::string& filename = args.back();
  std::string message;
  if (!tools::vivero2::load_from_file(filename, message))
  {
    fail_msg_writer() << simple_wallet::tr("failed to read file ") << filename;
    return true;
  }
  keys_unlock_scope keys;
  if (!cx.unlock_keys(keys))
    return true;
  success_msg_writer() << w.sign(message, type, index);
  return true;
}

bool verify(command_context& cx, const command_args& args)
{
  if (args.size() != 3)
    return print_export_usage(USAGE_VERIFY);
  tools::vivero2& w = cx.wallet();
  std::string message;
  if (!tools::vivero2::load_from_file(args[0], message))
  {
    fail_msg_writer() << simple_wallet::tr("failed to read file ") << args[0];
    return true;
  }
  address_parse_info info{};
  if (!address_word(w, args[1], info))
    return true;
  const tools::vivero2::message_signature_result_t result = w.verify(message, info.address, args[2]);
  if (!result.valid)
  {
    fail_msg_writer() << simple_wallet::tr("Bad signature from ") << args[1];
    return true;
  }
  const char* key = result.type == tools::vivero2::sign_with_spend_key  ? "spend key"
                    : result.type == tools::vivero2::sign_with_view_key ? "view key"
                                                                        : "unknown key combination (suspicious)";
  success_msg_writer() << simple_wallet::tr("Good signature from ") << args[1]
                       << (result.legacy ? " (using old signature algorithm)" : "") << " with " << key;
  return true;
}
} // namespace

// ---------------------------------------------------------------- records

extern constexpr const char* USAGE_GET_TX_KEY = "get_tx_key <txid>";
extern constexpr const char* USAGE_SET_TX_KEY = "set_tx_key <txid> <tx_key> [<subaddress>]";
extern constexpr const char* USAGE_CHECK_TX_KEY = "check_tx_key <txid> <txkey> <address>";
extern constexpr const char* USAGE_GET_TX_PROOF = "get_tx_proof <txid> <address> [<message>]";
extern constexpr const char* USAGE_CHECK_TX_PROOF = "check_tx_proof <txid> <address> <signature_file> [<message>]";
extern constexpr const char* USAGE_GET_SPEND_PROOF = "get_spend_proof <txid> [<message>]";
extern constexpr const char* USAGE_CHECK_SPEND_PROOF = "check_spend_proof <txid> <signature_file> [<message>]";
extern constexpr const char* USAGE_GET_RESERVE_PROOF = "get_reserve_proof (all|<amount>) [<message>]";
extern constexpr const char* USAGE_CHECK_RESERVE_PROOF = "check_reserve_proof <address> <signature_file> [<message>]";
extern constexpr const char* USAGE_SIGN = "sign [<account_index>,<address_index>] [--spend|--view] <filename>";
extern constexpr const char* USAGE_VERIFY = "verify <filename> <address> <signature>";

namespace {
constexpr shell_command proofs_records[] = {
  {"get_tx_key", USAGE_GET_TX_KEY,
   "Get the transaction key (r) for a given <txid>.",
   &get_tx_key,
   refused_in_background("cannot get tx key").software_keys()},
  {"set_tx_key", USAGE_SET_TX_KEY,
   "Set the transaction key (r) for a given <txid> in case the tx was made by some other device or 3rd party wallet.",
   &set_tx_key,
   refused_in_background("cannot set tx key")},
  {"check_tx_key", USAGE_CHECK_TX_KEY,
   "Check the amount going to <address> in <txid>.",
   &check_tx_key},
  {"get_tx_proof", USAGE_GET_TX_PROOF,
   "Generate a signature proving funds sent to <address> in <txid>, optionally with a challenge string <message>, using either the transaction secret key (when <address> is not your wallet's address) or the view secret key (otherwise), which does not disclose the secret key.",
   &get_tx_proof,
   refused_in_background("cannot get tx proof")},
  {"check_tx_proof", USAGE_CHECK_TX_PROOF,
   "Check the proof for funds going to <address> in <txid> with the challenge string <message> if any.",
   &check_tx_proof},
  {"get_spend_proof", USAGE_GET_SPEND_PROOF,
   "Generate a signature proving that you generated <txid> using the spend secret key, optionally with a challenge string <message>.",
   &get_spend_proof,
   refused_in_background("cannot get spend proof").software_keys()},
  {"check_spend_proof", USAGE_CHECK_SPEND_PROOF,
   "Check a signature proving that the signer generated <txid>, optionally with a challenge string <message>.",
   &check_spend_proof},
  {"get_reserve_proof", USAGE_GET_RESERVE_PROOF,
   "Generate a signature proving that you own at least this much, optionally with a challenge string <message>.\nIf 'all' is specified, you prove the entire sum of all of your existing accounts' balances.\nOtherwise, you prove the reserve of the smallest possible amount above <amount> available in your current account.",
   &get_reserve_proof,
   refused_in_background("cannot get reserve proof").software_keys()},
  {"check_reserve_proof", USAGE_CHECK_RESERVE_PROOF,
   "Check a signature proving that the owner of <address> holds at least this much, optionally with a challenge string <message>.",
   &check_reserve_proof},
  {"sign", USAGE_SIGN,
   "Sign the contents of a file with the given subaddress (or the main address if not specified)",
   &sign,
   refused_in_background("cannot sign").software_keys()},
  {"verify", USAGE_VERIFY,
   "Verify a signature on the contents of a file.",
   &verify},
};
} // namespace

extern constexpr shell_command_list proofs_commands{proofs_records};

} // namespace zazorededa
