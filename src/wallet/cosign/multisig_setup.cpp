// Turning an ordinary wallet into a member of an M-of-N group: the round-1 message, the
// conversion with the other signers' round-1 messages, and each later round.
//
// Every round is worked out on copies (the key-exchange account, a copy of the account
// keys) and committed only when all of it succeeded; the files are written after that.
// Any failure, a failed file write included, puts the wallet back as it was, in memory
// and on disk. A round is done once its keys file is in place: given again, it answers
// with its message again, made from that file, so a stop before the reply was seen loses
// nothing. The messages are never logged: the round-1 text holds a private key.
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "multisig/multisig.h"
#include "multisig/multisig_account.h"
#include "multisig/multisig_kex_msg.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "wallet/cosign/multisig_refusal.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"

namespace tools
{
namespace
{
bool file_exists(const std::string& path)
{
  boost::system::error_code ignored;
  return boost::filesystem::exists(path, ignored);
}

std::vector<crypto::public_key> origin_keys(const multisig::multisig_account& account)
{
  std::vector<crypto::public_key> keys;
  keys.reserve(account.get_kex_keys_to_origins_map().size());
  for (const auto& entry : account.get_kex_keys_to_origins_map())
    keys.push_back(entry.first);
  return keys;
}

// The account as the last completed round left it, from what the keys file holds.
multisig::multisig_account rebuilt_account(std::uint32_t threshold, const std::vector<crypto::public_key>& signers,
                                           const zazorededa::account_keys& keys,
                                           const zazorededa::account_public_address& address,
                                           std::uint32_t rounds_passed,
                                           const std::vector<crypto::public_key>& derivations)
{
  multisig::multisig_keyset_map_memsafe_t origins;
  for (const crypto::public_key& key : derivations)
  {
    crypto::public_key_memsafe held;
    std::memcpy(static_cast<void*>(&held), &key, sizeof(key));
    origins[held];
  }
  return multisig::multisig_account(threshold, signers, keys.m_spend_secret_key, crypto::null_skey,
                                    keys.m_multisig_keys, keys.m_view_secret_key, address.m_spend_public_key,
                                    address.m_view_public_key, rounds_passed, std::move(origins), "");
}
} // namespace

// What a set-up round may change, taken before it starts; put back when the round fails.
struct vivero2::multisig_setup_backup
{
  zazorededa::account_base account;
  zazorededa::account_public_address address{};
  bool multisig = false;
  std::uint32_t threshold = 0;
  std::vector<crypto::public_key> signers;
  std::vector<crypto::public_key> derivations;
  std::uint32_t rounds_passed = 0;
  bool original_keys_available = false;
  zazorededa::account_public_address original_address{};
  crypto::secret_key original_view_secret_key;
  bool watch_only = false;
  hw::device::device_type device = hw::device::SOFTWARE;
  bool keys_encrypted = false;
  wallet_cache_record chain;
  std::uint64_t skip_to_height = 0;
  std::uint64_t pool_snapshot_time = 0;
  bool had_address_file = false;
  // Set once this round has replaced the keys file.
  bool keys_file_written = false;

  explicit multisig_setup_backup(const vivero2& w)
    : account(w.m_account), address(w.m_account_public_address), multisig(w.m_multisig),
      threshold(w.m_multisig_threshold), signers(w.m_multisig_signers), derivations(w.m_multisig_derivations),
      rounds_passed(w.m_multisig_rounds_passed), original_keys_available(w.m_original_keys_available),
      original_address(w.m_original_address), original_view_secret_key(w.m_original_view_secret_key),
      watch_only(w.m_watch_only), device(w.key_on_device), keys_encrypted(w.m_keys_encrypted),
      chain(w.make_cache_record()), skip_to_height(w.m_skip_to_height), pool_snapshot_time(w.m_pool_snapshot_time),
      had_address_file(!w.m_wallet_file.empty() && file_exists(w.m_wallet_file + ".address.txt"))
  {
  }

  // Called with the round's keys back at rest (its unlock scope has ended).
  void restore(vivero2& w, const orvik::wipeable_string& password)
  {
    w.m_account = account;
    w.m_multisig = multisig;
    w.m_multisig_threshold = threshold;
    w.m_multisig_signers = signers;
    w.m_multisig_derivations = derivations;
    w.m_multisig_rounds_passed = rounds_passed;
    w.m_original_keys_available = original_keys_available;
    w.m_original_address = original_address;
    w.m_original_view_secret_key = original_view_secret_key;
    w.m_watch_only = watch_only;
    w.key_on_device = device;
    w.m_keys_encrypted = keys_encrypted;
    w.take_cache_record(std::move(chain));
    w.m_account_public_address = address;
    w.m_skip_to_height = skip_to_height;
    w.m_pool_snapshot_time = pool_snapshot_time;
    if (!keys_file_written)
      return;
    // The old keys (and address) go back on disk; the cache was written last, so it
    // still is the old one.
    try
    {
      w.create_keys_file(w.m_wallet_file, false, password, had_address_file);
    }
    catch (const std::exception&)
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to restore the keys file after a failed multisig round");
    }
  }
};

std::string vivero2::get_multisig_first_kex_msg() const
{
  const zazorededa::account_keys& keys = m_account.get_keys();
  const multisig::multisig_account account(multisig::get_multisig_blinded_secret_key(keys.m_spend_secret_key),
                                           multisig::get_multisig_blinded_secret_key(keys.m_view_secret_key));
  return account.get_next_kex_round_msg();
}

void vivero2::write_multisig_round_files(const orvik::wipeable_string& password, bool new_chain,
                                         multisig_setup_backup& backup)
{
  if (m_wallet_file.empty())
  {
    if (new_chain)
      setup_new_blockchain();
    return;
  }
  backup.keys_file_written = true;
  create_keys_file(m_wallet_file, false, password, file_exists(m_wallet_file + ".address.txt"));
  if (new_chain)
    setup_new_blockchain();
  store();
}

std::string vivero2::make_multisig(const orvik::wipeable_string& password,
                                   const std::vector<std::string>& initial_kex_msgs, std::uint32_t threshold)
{
  if (m_multisig)
  {
    // Only a repeat of the conversion itself, with the same group, is answered.
    if (m_multisig_rounds_passed != 1 || threshold != m_multisig_threshold ||
        !repeats_last_multisig_round(initial_kex_msgs))
      refuse_multisig("This wallet is already multisig");
    std::vector<crypto::public_key> given{m_multisig_signers.back()};
    for (const std::string& text : initial_kex_msgs)
      given.push_back(multisig::multisig_kex_msg(text).get_signing_pubkey());
    for (const crypto::public_key& signer : m_multisig_signers)
      if (std::find(given.begin(), given.end(), signer) == given.end())
        refuse_multisig("This wallet is already multisig");
    return current_multisig_round_msg(password);
  }
  multisig_setup_backup backup(*this);
  std::string next_message;
  try
  {
    {
      const wallet_keys_unlocker unlock(*this, keeps_keys_encrypted(), password);
      const zazorededa::account_keys& keys = m_account.get_keys();
      multisig::multisig_account account(multisig::get_multisig_blinded_secret_key(keys.m_spend_secret_key),
                                         multisig::get_multisig_blinded_secret_key(keys.m_view_secret_key));

      std::vector<multisig::multisig_kex_msg> messages;
      std::vector<crypto::public_key> signers;
      messages.reserve(initial_kex_msgs.size());
      for (const std::string& text : initial_kex_msgs)
      {
        messages.emplace_back(text);
        const multisig::multisig_kex_msg& message = messages.back();
        if (message.get_round() != 1)
          refuse_multisig("Trying to make multisig with message that has invalid multisig kex round (should be '1').");
        const crypto::public_key& signer = message.get_signing_pubkey();
        if (std::find(signers.begin(), signers.end(), signer) != signers.end())
          refuse_multisig("Duplicate signers not allowed when converting a wallet to multisig.");
        // The own round-1 message may be among them; it adds no signer.
        if (!(signer == account.get_base_pubkey()))
          signers.push_back(signer);
      }
      signers.push_back(account.get_base_pubkey());

      account.initialize_kex(threshold, signers, messages);
      if (!account.account_is_active())
        refuse_multisig("Failed to activate multisig account.");

      zazorededa::account_base converted = m_account;
      if (!converted.make_multisig(account.get_common_privkey(), account.get_base_privkey(),
                                   account.get_multisig_pubkey(), account.get_multisig_privkeys()))
        refuse_multisig("Failed to create multisig wallet account due to bad keys");

      // Every check has passed: commit.
      if (!m_original_keys_available)
      {
        m_original_address = keys.m_account_address;
        m_original_view_secret_key = keys.m_view_secret_key;
      }
      clear();
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Creating multisig address...");
      m_account = converted;
      init_type(hw::device::SOFTWARE);
      m_original_keys_available = true;
      m_multisig = true;
      m_multisig_threshold = threshold;
      m_multisig_signers = signers;
      m_multisig_rounds_passed = 1;
      m_multisig_derivations = origin_keys(account);
      m_account_public_address.m_spend_public_key = account.get_multisig_pubkey();
      next_message = account.get_next_kex_round_msg();
    }
    write_multisig_round_files(password, true, backup);
  }
  catch (...)
  {
    backup.restore(*this, password);
    throw;
  }
  return next_message;
}

std::string vivero2::exchange_multisig_keys(const orvik::wipeable_string& password,
                                            const std::vector<std::string>& kex_messages,
                                            bool force_update_use_with_caution)
{
  if (!multisig(nullptr, nullptr, nullptr))
    refuse_multisig("The wallet is not multisig");
  if (repeats_last_multisig_round(kex_messages))
    return current_multisig_round_msg(password);

  multisig_setup_backup backup(*this);
  std::string next_message;
  bool ready = false;
  try
  {
    {
      const wallet_keys_unlocker unlock(*this, keeps_keys_encrypted(), password);
      multisig::multisig_account account =
        rebuilt_account(m_multisig_threshold, m_multisig_signers, m_account.get_keys(), m_account_public_address,
                        m_multisig_rounds_passed, m_multisig_derivations);
      if (kex_messages.empty())
      {
        if (!account.main_kex_rounds_done())
          refuse_multisig("Exchange multisig keys: there are no kex messages but the main kex rounds are not done.");
        return account.get_next_kex_round_msg();
      }

      std::vector<multisig::multisig_kex_msg> messages;
      messages.reserve(kex_messages.size());
      for (const std::string& text : kex_messages)
        messages.emplace_back(text);
      account.kex_update(messages, force_update_use_with_caution);

      zazorededa::account_base updated = m_account;
      if (!updated.make_multisig(account.get_common_privkey(), account.get_base_privkey(),
                                 account.get_multisig_pubkey(), account.get_multisig_privkeys()))
        refuse_multisig("Failed to update multisig wallet account due to bad keys");

      // Every check has passed: commit.
      m_account = updated;
      m_account_public_address.m_spend_public_key = account.get_multisig_pubkey();
      m_multisig_derivations = origin_keys(account);
      m_multisig_rounds_passed = account.get_kex_rounds_complete();
      ready = account.multisig_is_ready();
      if (ready)
      {
        m_subaddresses.clear();
        m_subaddress_labels.clear();
        add_subaddress_account(tr("Primary account"));
      }
      next_message = account.get_next_kex_round_msg();
    }
    if (!m_wallet_file.empty())
    {
      backup.keys_file_written = true;
      create_keys_file(m_wallet_file, false, password, file_exists(m_wallet_file + ".address.txt"));
      if (ready)
        store();
    }
  }
  catch (...)
  {
    backup.restore(*this, password);
    throw;
  }
  return next_message;
}
bool vivero2::repeats_last_multisig_round(const std::vector<std::string>& kex_messages) const
{
  bool is_ready = false;
  if (!multisig(&is_ready, nullptr, nullptr) || is_ready || m_multisig_rounds_passed == 0 || kex_messages.empty())
    return false;
  try
  {
    for (const std::string& text : kex_messages)
    {
      const multisig::multisig_kex_msg message(text);
      if (message.get_round() != m_multisig_rounds_passed ||
          std::find(m_multisig_signers.begin(), m_multisig_signers.end(), message.get_signing_pubkey()) ==
            m_multisig_signers.end())
        return false;
    }
  }
  catch (const std::exception&)
  {
    return false;
  }
  return true;
}

std::string vivero2::current_multisig_round_msg(const orvik::wipeable_string& password)
{
  const wallet_keys_unlocker unlock(*this, keeps_keys_encrypted(), password);
  const multisig::multisig_account account =
    rebuilt_account(m_multisig_threshold, m_multisig_signers, m_account.get_keys(), m_account_public_address,
                    m_multisig_rounds_passed, m_multisig_derivations);
  if (!account.get_next_kex_round_msg().empty())
    return account.get_next_kex_round_msg();
  // Before the main rounds are done the next message carries the keys the last round
  // derived, which the keys file holds as the derivations: the same keys, signed again.
  return multisig::multisig_kex_msg(m_multisig_rounds_passed + 1, m_account.get_keys().m_spend_secret_key,
                                    m_multisig_derivations, crypto::null_skey)
    .get_msg();
}

void vivero2::finish_cut_multisig_round()
{
  bool is_ready = false;
  if (!multisig(&is_ready, nullptr, nullptr))
    return;
  const zazorededa::account_public_address& keys_address = m_account.get_keys().m_account_address;
  if (m_account_public_address == keys_address)
    return;
  if (!is_ready && m_original_keys_available && m_account_public_address == m_original_address)
  {
    // Cut in the conversion: the cache still is the old wallet's, which the conversion empties.
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "The cache predates the multisig conversion: starting its chain again");
    const std::uint32_t rounds = m_multisig_rounds_passed;
    clear();
    m_multisig_rounds_passed = rounds;
    setup_new_blockchain();
    m_account_public_address = keys_address;
    return;
  }
  if (!(m_account_public_address.m_view_public_key == keys_address.m_view_public_key))
    return;
  // Until the set-up is done the cache holds no chain data of the group.
  if (!is_ready)
  {
    m_account_public_address = keys_address;
    return;
  }
  // Cut in the last round of a group whose key came only in the round before: the cache
  // was written before the group key was known; the subaddress tables are made again as
  // the last round makes them.
  if (m_account_public_address.m_spend_public_key == rct::rct2pk(rct::identity()))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "The cache predates the last multisig set-up round: taking the group address");
    m_account_public_address = keys_address;
    m_subaddresses.clear();
    m_subaddress_labels.clear();
    add_subaddress_account(tr("Primary account"));
  }
}
} // namespace tools
