#include "multisig/multisig_account.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "multisig/multisig_check.h"
#include "ringct/rctOps.h"

namespace multisig
{
namespace
{
crypto::public_key identity_public_key()
{
  return rct::rct2pk(rct::identity());
}
} // namespace

multisig_account::multisig_account(const crypto::secret_key& base_privkey,
                                   const crypto::secret_key& base_common_privkey)
  : m_base_privkey(base_privkey),
    m_base_common_privkey(base_common_privkey),
    m_multisig_pubkey(identity_public_key()),
    m_common_pubkey(identity_public_key())
{
  m_next_round_kex_message = multisig_kex_msg(1, base_privkey, {}, base_common_privkey).get_msg();
  MULTISIG_CHECK(crypto::crypto_ops::secret_key_to_public_key(m_base_privkey, m_base_pubkey),
                 "Failed to derive public key");
}

multisig_account::multisig_account(std::uint32_t threshold, std::vector<crypto::public_key> signers,
                                   const crypto::secret_key& base_privkey,
                                   const crypto::secret_key& base_common_privkey,
                                   std::vector<crypto::secret_key> multisig_privkeys,
                                   const crypto::secret_key& common_privkey,
                                   const crypto::public_key& multisig_pubkey,
                                   const crypto::public_key& common_pubkey, std::uint32_t kex_rounds_complete,
                                   multisig_keyset_map_memsafe_t kex_origins_map, std::string next_round_kex_message)
  : m_base_privkey(base_privkey),
    m_base_common_privkey(base_common_privkey),
    m_multisig_privkeys(std::move(multisig_privkeys)),
    m_common_privkey(common_privkey),
    m_multisig_pubkey(multisig_pubkey),
    m_common_pubkey(common_pubkey),
    m_kex_rounds_complete(kex_rounds_complete),
    m_kex_keys_to_origins_map(std::move(kex_origins_map)),
    m_next_round_kex_message(std::move(next_round_kex_message))
{
  MULTISIG_CHECK(m_kex_rounds_complete > 0, "multisig account: can't reconstruct account if its kex wasn't initialized");
  MULTISIG_CHECK(crypto::crypto_ops::secret_key_to_public_key(m_base_privkey, m_base_pubkey),
                 "Failed to derive public key");
  set_multisig_config(threshold, std::move(signers));
  MULTISIG_CHECK(m_kex_rounds_complete <= multisig_kex_rounds_required(m_signers.size(), m_threshold) + 1,
                 "multisig account: tried to reconstruct account, but kex rounds complete counter is invalid.");
  if (main_kex_rounds_done())
  {
    m_next_round_kex_message = multisig_kex_msg(multisig_kex_rounds_required(m_signers.size(), m_threshold) + 1,
                                                m_base_privkey, {m_multisig_pubkey, m_common_pubkey},
                                                crypto::null_skey)
                                 .get_msg();
  }
}

bool multisig_account::account_is_active() const
{
  return m_kex_rounds_complete > 0;
}

bool multisig_account::main_kex_rounds_done() const
{
  if (!account_is_active())
    return false;
  return m_kex_rounds_complete >= multisig_kex_rounds_required(m_signers.size(), m_threshold);
}

bool multisig_account::multisig_is_ready() const
{
  return main_kex_rounds_done() &&
         m_kex_rounds_complete >= multisig_setup_rounds_required(m_signers.size(), m_threshold);
}

void multisig_account::set_multisig_config(std::size_t threshold, std::vector<crypto::public_key> signers)
{
  MULTISIG_CHECK(threshold > 0 && threshold <= signers.size(), "multisig account: tried to set invalid threshold.");
  MULTISIG_CHECK(signers.size() <= MULTISIG_MAX_SIGNERS && signers.size() != 1,
                 "multisig account: tried to set invalid number of signers.");
  const crypto::public_key identity = identity_public_key();
  for (const crypto::public_key& signer : signers)
  {
    MULTISIG_CHECK(rct::isInMainSubgroup(rct::pk2rct(signer)) && signer != identity,
                   "multisig account: tried to set signers, but a signer pubkey is invalid.");
  }
  MULTISIG_CHECK(std::find(signers.begin(), signers.end(), m_base_pubkey) != signers.end(),
                 "multisig account: tried to set signers, but did not find the account's base pubkey in signer list.");
  std::sort(signers.begin(), signers.end());
  MULTISIG_CHECK(std::adjacent_find(signers.begin(), signers.end()) == signers.end(),
                 "multisig account: tried to set signers, but there are duplicate signers unexpectedly.");
  m_threshold = static_cast<std::uint32_t>(threshold);
  m_signers = std::move(signers);
}

void multisig_account::initialize_kex(std::uint32_t threshold, std::vector<crypto::public_key> signers,
                                      const std::vector<multisig_kex_msg>& expanded_msgs_rnd1)
{
  MULTISIG_CHECK(!account_is_active(), "multisig account: tried to initialize kex, but already initialized");
  multisig_account working(*this);
  working.set_multisig_config(threshold, std::move(signers));
  working.kex_update_impl(expanded_msgs_rnd1, false);
  *this = working;
}

void multisig_account::kex_update(const std::vector<multisig_kex_msg>& expanded_msgs,
                                  bool force_update_use_with_caution)
{
  MULTISIG_CHECK(account_is_active(), "multisig account: tried to update kex, but kex isn't initialized yet.");
  MULTISIG_CHECK(!multisig_is_ready(), "multisig account: tried to update kex, but kex is already complete.");
  multisig_account working(*this);
  working.kex_update_impl(expanded_msgs, force_update_use_with_caution);
  *this = working;
}
} // namespace multisig
