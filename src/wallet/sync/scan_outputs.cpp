// Deciding whether one output pays the wallet, and turning an output that does into its
// one-time keys, key image, amount and mask.
#include <algorithm>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <variant>

#include <boost/thread/recursive_mutex.hpp>

#include "orvik/log.h"
#include "orvik/scope_leave_handler.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/key_image_room.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"

namespace tools
{
namespace
{
// One prompt at a time for every wallet of the process.
boost::recursive_mutex& key_image_password_lock()
{
  static boost::recursive_mutex lock;
  return lock;
}

// Holds the device for one scope, whatever leaves it.
struct device_hold
{
  explicit device_hold(hw::device& d) : dev(d) { dev.lock(); }
  ~device_hold() { dev.unlock(); }
  device_hold(const device_hold&) = delete;
  device_hold& operator=(const device_hold&) = delete;
  hw::device& dev;
};

using spend_key_table = std::unordered_map<crypto::public_key, zazorededa::subaddress_index>;

bool derive_and_find(const spend_key_table& subaddresses, const crypto::public_key& output_key,
                     const crypto::key_derivation& derivation, std::size_t i, hw::device& hwdev,
                     const std::optional<crypto::view_tag>& view_tag, zazorededa::subaddress_index& found)
{
  if (!zazorededa::out_can_be_to_acc(view_tag, derivation, i, &hwdev))
    return false;
  crypto::public_key candidate;
  if (!hwdev.derive_subaddress_public_key(output_key, derivation, i, candidate))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to derive subaddress public key");
    return false;
  }
  const auto it = subaddresses.find(candidate);
  if (it == subaddresses.end())
    return false;
  found = it->second;
  return true;
}

// The receiving subaddress and the derivation that matched, under the main derivation
// first and then the output's own additional one. Looks the wallet's table up in place:
// it can hold many thousand keys.
std::optional<zazorededa::subaddress_receive_info>
match_output(const spend_key_table& subaddresses, const crypto::public_key& output_key,
             const crypto::key_derivation& derivation, const std::vector<crypto::key_derivation>& additional,
             std::size_t i, hw::device& hwdev, const std::optional<crypto::view_tag>& view_tag)
{
  zazorededa::subaddress_index index{0, 0};
  if (derive_and_find(subaddresses, output_key, derivation, i, hwdev, view_tag, index))
    return zazorededa::subaddress_receive_info{index, derivation};
  if (additional.empty())
    return std::nullopt;
  if (i >= additional.size())
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "wrong number of additional derivations");
    return std::nullopt;
  }
  if (derive_and_find(subaddresses, output_key, additional[i], i, hwdev, view_tag, index))
    return zazorededa::subaddress_receive_info{index, additional[i]};
  return std::nullopt;
}
} // namespace

namespace
{
// Amount of output i of rv under the derivation; 0 on any failure. The amount scalar goes
// to the caller's page-locked room and is wiped before the return; with scalar_ready the
// caller has put it there already.
std::uint64_t decode_amount(const rct::rctSig& rv, const crypto::key_derivation& derivation, unsigned int i,
                            rct::key& mask, hw::device& hwdev, crypto::secret_key& scalar, bool scalar_ready = false)
{
  const auto wipe_scalar =
    orvik::misc_utils::create_scope_leave_handler([&scalar]() { memwipe(&scalar, sizeof(scalar)); });
  if (!scalar_ready)
    hwdev.derivation_to_scalar(derivation, i, scalar);
  rct::key amount_key;
  std::memcpy(amount_key.bytes, &scalar, sizeof(amount_key.bytes));
  std::uint64_t amount = 0;
  try
  {
    switch (rv.type)
    {
    case rct::rct_type::full:
      amount = rct::decodeRct(rv, amount_key, i, mask, hwdev);
      break;
    case rct::rct_type::simple:
    case rct::rct_type::bulletproof:
    case rct::rct_type::bulletproof2:
    case rct::rct_type::clsag:
    case rct::rct_type::bulletproof_plus:
      amount = rct::decodeRctSimple(rv, amount_key, i, mask, hwdev);
      break;
    default:
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Unsupported rct type: " << static_cast<int>(rv.type));
      break;
    }
  }
  catch (const std::exception&)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to decode input " << i);
    amount = 0;
  }
  memwipe(amount_key.bytes, sizeof(amount_key.bytes));
  return amount;
}

// The secrets of owned outputs, in a page that stays locked for the thread's life: a
// fresh stack page locked and unlocked for every output costs two system calls each.
struct owned_output_room
{
  zazorededa::key_image_room key_image;
  crypto::secret_key amount_scalar;
};

owned_output_room& output_room()
{
  thread_local owned_output_room room;
  return room;
}
} // namespace

std::uint64_t decodeRct(const rct::rctSig& rv, const crypto::key_derivation& derivation, unsigned int i,
                        rct::key& mask, hw::device& hwdev)
{
  crypto::secret_key scalar;
  return decode_amount(rv, derivation, i, mask, hwdev, scalar);
}

void vivero2::check_acc_out_precomp(const zazorededa::tx_out& o, const crypto::key_derivation& derivation,
                                    const std::vector<crypto::key_derivation>& additional_derivations, std::size_t i,
                                    tx_scan_info_t& tx_scan_info) const
{
  hw::device& hwdev = m_account.get_device();
  device_hold hold(hwdev);
  hwdev.set_mode(hw::device::TRANSACTION_PARSE);
  crypto::public_key output_key;
  if (!zazorededa::get_output_public_key(o, output_key))
  {
    tx_scan_info.error = true;
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "wrong type id in transaction out");
    return;
  }
  const std::optional<crypto::view_tag> view_tag = zazorededa::get_output_view_tag(o);
  std::optional<zazorededa::subaddress_receive_info> match =
    match_output(m_subaddresses, output_key, derivation, additional_derivations, i, hwdev, view_tag);
  scan_records::keep_match(tx_scan_info.received, match);
  if (match)
    memwipe(&match->derivation, sizeof(match->derivation));
  tx_scan_info.money_transfered = tx_scan_info.received ? o.amount : 0;
  tx_scan_info.error = false;
}

void vivero2::check_acc_out_precomp(const zazorededa::tx_out& o, const crypto::key_derivation& derivation,
                                    const std::vector<crypto::key_derivation>& additional_derivations, std::size_t i,
                                    const is_out_data* is_out_data, tx_scan_info_t& tx_scan_info) const
{
  if (!is_out_data || i >= is_out_data->received.size())
  {
    check_acc_out_precomp(o, derivation, additional_derivations, i, tx_scan_info);
    return;
  }
  scan_records::keep_match(tx_scan_info.received, is_out_data->received[i]);
  tx_scan_info.money_transfered = tx_scan_info.received ? o.amount : 0;
  tx_scan_info.error = false;
}

void vivero2::check_acc_out_precomp_once(const zazorededa::tx_out& o, const crypto::key_derivation& derivation,
                                         const std::vector<crypto::key_derivation>& additional_derivations,
                                         std::size_t i, const is_out_data* is_out_data, tx_scan_info_t& tx_scan_info,
                                         bool& already_seen) const
{
  tx_scan_info.received.reset();
  if (std::holds_alternative<zazorededa::txout_to_stake>(o.target))
  {
    // Stake principal is locked on the chain: no global index, no key image spends it.
    tx_scan_info.money_transfered = 0;
    tx_scan_info.error = false;
    return;
  }
  if (already_seen)
    return;
  check_acc_out_precomp(o, derivation, additional_derivations, i, is_out_data, tx_scan_info);
  if (tx_scan_info.received)
    already_seen = true;
}

void vivero2::scan_output(const zazorededa::transaction& tx, bool miner_tx, const crypto::public_key& /*tx_pub_key*/,
                          std::size_t i, tx_scan_info_t& tx_scan_info, int& received_count,
                          scan_records::subaddress_amounts& tx_money_got_in_outs, std::vector<std::size_t>& outs,
                          bool pool, const std::vector<scan_records::owned_output_keys>* owned)
{
  WALLET_THROW_IF(i >= tx.vout.size(), error::wallet_internal_error, "Invalid vout index");
  WALLET_THROW_IF(!tx_scan_info.received, error::wallet_internal_error, "Output was not matched");
  const zazorededa::subaddress_receive_info& received = *tx_scan_info.received;

  if (m_ask_password == prompt_and_keep_keys_encrypted && !m_unattended && !m_watch_only && m_multisig_rescan_k.empty() &&
      !m_background_syncing)
  {
    boost::lock_guard<boost::recursive_mutex> prompt_guard(key_image_password_lock());
    if (!m_scan_unlock_scope && !m_applying_background_cache)
    {
      boost::optional<orvik::wipeable_string> password;
      if (m_event_receiver)
        password = m_event_receiver->on_get_password(pool ? "output found in pool" : "output received");
      WALLET_THROW_IF(!password, error::password_needed,
                      tr("Password is needed to compute key image for incoming pellar"));
      boost::optional<crypto::chacha_key> password_key;
      WALLET_THROW_IF(!verify_password_for_key(*password, password_key), error::password_needed,
                      tr("Invalid password: password is needed to compute key image for incoming pellar"));
      // The key that passed the check opens the scope: one derivation per unlock.
      const bool unlock = m_ask_password == prompt_and_keep_keys_encrypted && !m_unattended && !m_watch_only;
      m_scan_unlock_scope = password_key ? std::make_shared<wallet_keys_unlocker>(*this, unlock, *password_key)
                                         : std::make_shared<wallet_keys_unlocker>(*this, unlock, *password);
      password_key = boost::none;
    }
  }

  crypto::public_key output_key;
  WALLET_THROW_IF(!zazorededa::get_output_public_key(tx.vout[i], output_key), error::wallet_internal_error,
                  "Failed to get output public key");

  // On the software device the output's scalar serves both the one-time secret and the
  // amount: made once.
  hw::device& hwdev = m_account.get_device();
  crypto::secret_key& output_scalar = output_room().amount_scalar;
  const auto wipe_scalar = orvik::misc_utils::create_scope_leave_handler(
    [&output_scalar]() { memwipe(&output_scalar, sizeof(output_scalar)); });
  const bool scalar_shared = hwdev.get_type() == hw::device::SOFTWARE;
  if (scalar_shared)
    hwdev.derivation_to_scalar(received.derivation, i, output_scalar);

  // Made with the batch's other owned outputs, under the same derivation and subaddress.
  const scan_records::owned_output_keys* made = nullptr;
  if (owned && scalar_shared)
    for (const scan_records::owned_output_keys& k : *owned)
      if (k.out_index == i && k.derivation == received.derivation && k.index == received.index)
        made = &k;

  if (m_multisig || m_background_syncing)
  {
    // The spend secret is not here; the key image comes later from the signers or the
    // full wallet.
    tx_scan_info.in_ephemeral.pub = output_key;
    tx_scan_info.in_ephemeral.sec = crypto::null_skey;
    tx_scan_info.key_image = crypto::key_image{};
  }
  else
  {
    const zazorededa::known_output_keys* known = made ? &made->keys : nullptr;
    const bool r = zazorededa::generate_key_image_in_room(
      m_account.get_keys(), output_key, received.derivation, i, received.index, tx_scan_info.in_ephemeral,
      tx_scan_info.key_image, hwdev, output_room().key_image, scalar_shared ? &output_scalar : nullptr, known);
    WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to generate key image");
    WALLET_THROW_IF(tx_scan_info.in_ephemeral.pub != output_key, error::wallet_internal_error,
                    "key_image generated ephemeral public key not matched with output_key");
  }

  WALLET_THROW_IF(std::find(outs.begin(), outs.end(), i) != outs.end(), error::wallet_internal_error,
                  "Same output cannot be added twice");
  if (tx_scan_info.money_transfered == 0 && !miner_tx && made && made->commitment_checked)
  {
    // Decoded with the batch's commitments, under the checks the decoding makes.
    tx_scan_info.mask = made->mask;
    tx_scan_info.money_transfered = made->amount;
  }
  else if (tx_scan_info.money_transfered == 0 && !miner_tx)
    tx_scan_info.money_transfered =
      decode_amount(tx.rct_signatures, received.derivation, static_cast<unsigned int>(i), tx_scan_info.mask, hwdev,
                    output_scalar, scalar_shared);
  if (tx_scan_info.money_transfered == 0)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Invalid output amount, skipping");
    tx_scan_info.error = true;
    return;
  }
  outs.push_back(i);
  std::uint64_t& total = tx_money_got_in_outs[received.index];
  WALLET_THROW_IF(total >= std::numeric_limits<std::uint64_t>::max() - tx_scan_info.money_transfered,
                  error::wallet_internal_error, "Overflow in received amounts");
  total += tx_scan_info.money_transfered;
  tx_scan_info.amount = tx_scan_info.money_transfered;
  ++received_count;
}
} // namespace tools
