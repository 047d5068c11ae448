// The engine's multisig state as the message store sees it, and the multisig counts the
// engine works with.
#include <cstdint>

#include "multisig/multisig_rounds.h"
#include "wallet/multisig/multisig_records.h"
#include "wallet/engine/vivero2.h"

#undef WALLET_THROW_CATEGORY
#define WALLET_THROW_CATEGORY "wallet.vivero2"

namespace tools
{
namespace
{
// Secret keys each signer holds after an M-of-N set-up: (N - 1 choose M - 1).
std::uint64_t num_priv_multisig_keys_post_setup(std::uint32_t threshold, std::uint32_t total)
{
  WALLET_THROW_IF(threshold < 1 || total < threshold || threshold > 16, error::wallet_internal_error,
                  "Invalid arguments to num_priv_multisig_keys_post_setup");
  std::uint64_t count = 0;
  // With N near 2^32 the count outgrows 64 bits; no wallet can hold that many keys.
  WALLET_THROW_IF(!multisig_key_share_count(threshold, total, count), error::wallet_internal_error,
                  "Number of multisig keys does not fit 64 bits");
  return count;
}
} // namespace

std::uint64_t vivero2::multisig_keys_per_signer(std::uint32_t threshold, std::uint32_t total)
{
  return num_priv_multisig_keys_post_setup(threshold, total);
}

bool vivero2::multisig(bool* ready, std::uint32_t* threshold, std::uint32_t* total) const
{
  if (!m_multisig)
    return false;
  const std::uint32_t signers = static_cast<std::uint32_t>(multisig_signers.size());
  if (threshold)
    *threshold = m_multisig_threshold;
  if (total)
    *total = signers;
  if (ready)
  {
    // A record whose threshold exceeds its signer list never counts as set up.
    *ready = m_multisig_threshold >= 1 && signers >= m_multisig_threshold &&
             multisig_rounds_passed == multisig::multisig_setup_rounds_required(signers, m_multisig_threshold);
  }
  return true;
}

mms::multisig_wallet_state vivero2::get_multisig_wallet_state() const
{
  mms::multisig_wallet_state state;
  state.nettype = m_nettype;
  state.multisig = multisig(&state.multisig_is_ready, nullptr, nullptr);
  state.has_multisig_partial_key_images = false;
  for (const transfer_details& td : m_transfers)
  {
    if (!td.m_spent && td.m_key_image_partial)
    {
      state.has_multisig_partial_key_images = true;
      break;
    }
  }
  state.multisig_rounds_passed = multisig_rounds_passed;
  state.num_transfer_details = m_transfers.size();
  if (state.multisig)
  {
    // The store is keyed to the signer's own wallet from before the conversion.
    WALLET_THROW_IF(!m_original_keys_available, error::wallet_internal_error,
                    "MMS use not possible because own original Pellar address not available");
    state.address = m_original_address;
    state.view_secret_key = m_original_view_secret_key;
  }
  else
  {
    state.address = m_account.get_keys().m_account_address;
    state.view_secret_key = m_account.get_keys().m_view_secret_key;
  }
  state.mms_file = m_message_store_file;
  return state;
}
} // namespace tools
