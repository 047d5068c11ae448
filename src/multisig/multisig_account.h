// One signer's view of an M-of-N multisig group while its keys are agreed and after.
//
// The account holds the signer's base keys, the sorted signer list, the threshold, what the
// key-exchange rounds have produced so far and the text of the message the signer must send
// next. It writes nothing itself: the wallet keeps what the accessors return and may
// rebuild the account from that later. Every update runs on a copy that replaces the
// account only when the whole round succeeded, so a failure leaves the account as it was.
// Every secret lives in locked memory and is wiped when it goes. Failures log their text
// under "multisig" and throw std::runtime_error.
//
// Invariants: inactive (no round done) means no threshold, no signers and no derived keys;
// an active account has 2 <= N <= 16, 1 <= M <= N, strictly ascending signers in the prime
// subgroup that include the own base public key, and at most N - M + 2 rounds done.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crypto/crypto.h"
#include "multisig/multisig_kex_msg.h"
#include "multisig/multisig_rounds.h"
#include "orvik/wipeable_string.h"

namespace multisig
{
// The most signers a group may have; key sets grow as binomials of it.
constexpr std::uint32_t MULTISIG_MAX_SIGNERS = 16;

// Each key of a round mapped to the signers (by base public key) behind it.
using multisig_keyset_map_memsafe_t =
  std::unordered_map<crypto::public_key_memsafe, std::unordered_set<crypto::public_key>>;

class multisig_account
{
public:
  // An inactive account whose next message is its round-1 message.
  multisig_account(const crypto::secret_key& base_privkey, const crypto::secret_key& base_common_privkey);
  // An account in the state the arguments describe (as stored by the wallet).
  multisig_account(std::uint32_t threshold, std::vector<crypto::public_key> signers,
                   const crypto::secret_key& base_privkey, const crypto::secret_key& base_common_privkey,
                   std::vector<crypto::secret_key> multisig_privkeys, const crypto::secret_key& common_privkey,
                   const crypto::public_key& multisig_pubkey, const crypto::public_key& common_pubkey,
                   std::uint32_t kex_rounds_complete, multisig_keyset_map_memsafe_t kex_origins_map,
                   std::string next_round_kex_message);

  multisig_account(const multisig_account&) = default;
  multisig_account& operator=(const multisig_account&) = default;

  bool account_is_active() const;
  bool main_kex_rounds_done() const;
  bool multisig_is_ready() const;

  // Sets the group (signers in any order, the own key included) and processes the other
  // signers' round-1 messages.
  void initialize_kex(std::uint32_t threshold, std::vector<crypto::public_key> signers,
                      const std::vector<multisig_kex_msg>& expanded_msgs_rnd1);
  // Processes the messages of the next round. The flag lets a round complete with fewer
  // than all other signers; it never makes the account accept its own word alone.
  void kex_update(const std::vector<multisig_kex_msg>& expanded_msgs, bool force_update_use_with_caution);

  std::uint32_t get_threshold() const { return m_threshold; }
  const std::vector<crypto::public_key>& get_signers() const { return m_signers; }
  const crypto::secret_key& get_base_privkey() const { return m_base_privkey; }
  const crypto::public_key& get_base_pubkey() const { return m_base_pubkey; }
  const crypto::secret_key& get_base_common_privkey() const { return m_base_common_privkey; }
  const std::vector<crypto::secret_key>& get_multisig_privkeys() const { return m_multisig_privkeys; }
  const crypto::secret_key& get_common_privkey() const { return m_common_privkey; }
  const crypto::public_key& get_multisig_pubkey() const { return m_multisig_pubkey; }
  const crypto::public_key& get_common_pubkey() const { return m_common_pubkey; }
  std::uint32_t get_kex_rounds_complete() const { return m_kex_rounds_complete; }
  const multisig_keyset_map_memsafe_t& get_kex_keys_to_origins_map() const { return m_kex_keys_to_origins_map; }
  // A copy: the round-1 text carries a private key, which the caller wipes with it.
  std::string get_next_kex_round_msg() const
  {
    return std::string(m_next_round_kex_message.data(), m_next_round_kex_message.size());
  }

private:
  void set_multisig_config(std::size_t threshold, std::vector<crypto::public_key> signers);
  void kex_update_impl(const std::vector<multisig_kex_msg>& expanded_msgs, bool force_update_use_with_caution);
  void initialize_kex_update(const std::vector<multisig_kex_msg>& expanded_msgs, std::uint32_t kex_rounds_required,
                             std::vector<crypto::public_key>& local_round_keys);
  void finalize_kex_update(std::uint32_t kex_rounds_required, multisig_keyset_map_memsafe_t result_keys_to_origins_map);

  std::uint32_t m_threshold = 0;
  std::vector<crypto::public_key> m_signers;
  crypto::secret_key m_base_privkey{};
  crypto::public_key m_base_pubkey{};
  crypto::secret_key m_base_common_privkey{};
  std::vector<crypto::secret_key> m_multisig_privkeys;
  crypto::secret_key m_common_privkey{};
  crypto::public_key m_multisig_pubkey{};
  crypto::public_key m_common_pubkey{};
  std::uint32_t m_kex_rounds_complete = 0;
  multisig_keyset_map_memsafe_t m_kex_keys_to_origins_map;
  // May be the round-1 text, which carries a private key: wiped whenever it is replaced,
  // copied over or dropped.
  orvik::wipeable_string m_next_round_kex_message;
};
} // namespace multisig
