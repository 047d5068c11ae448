#include "multisig/multisig_account_kex_impl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include <boost/math/special_functions/binomial.hpp>
#include <sodium/utils.h>

#include "crypto/crypto-ops.h"
#include "multisig/multisig.h"
#include "multisig/multisig_check.h"
#include "orvik/memwipe.h"
#include "orvik/scope_leave_handler.h"
#include "ringct/rctOps.h"

namespace multisig
{
namespace
{
// Domain key of the aggregation coefficients: the tag, then zero bytes to 32.
constexpr char KEY_AGGREGATION_TAG[] = "Multisig_key_agg";

// binom(n, k), 0 when n < k or when the value leaves the int range.
std::uint32_t n_choose_k(std::uint32_t n, std::uint32_t k)
{
  if (n < k)
    return 0;
  const double value = std::round(boost::math::binomial_coefficient<double>(n, k));
  if (!(value >= 0.0) || value > static_cast<double>(INT_MAX))
    return 0;
  return static_cast<std::uint32_t>(value);
}

crypto::public_key_memsafe to_memsafe(const crypto::public_key& key)
{
  crypto::public_key_memsafe out;
  std::memcpy(static_cast<void*>(&out), &key, sizeof(key));
  return out;
}

const crypto::public_key& as_plain_key(const crypto::public_key_memsafe& key)
{
  return key;
}

bool is_null_secret(const crypto::secret_key& key)
{
  return sodium_is_zero(reinterpret_cast<const unsigned char*>(&key), sizeof(key)) != 0;
}

bool key_listed(const std::vector<crypto::public_key>& keys, const crypto::public_key& key)
{
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string missing_signers_text(std::uint32_t round, std::size_t found, std::size_t required)
{
  return "Number of unique other signers recommending pubkeys does not equal number of required other signers (kex "
         "round: " +
         std::to_string(round) + ", num signers found: " + std::to_string(found) +
         ", num signers required: " + std::to_string(required) + ").";
}
} // namespace

void check_multisig_config(std::uint32_t round, std::uint32_t threshold, std::uint32_t num_signers)
{
  MULTISIG_CHECK(num_signers > 1, "Must be at least one other multisig signer.");
  MULTISIG_CHECK(num_signers <= MULTISIG_MAX_SIGNERS,
                 "Too many multisig signers specified (limit = 16 to prevent dangerous combinatorial explosion during "
                 "key exchange).");
  MULTISIG_CHECK(num_signers >= threshold, "Multisig threshold may not be larger than number of signers.");
  MULTISIG_CHECK(threshold > 0, "Multisig threshold must be > 0.");
  MULTISIG_CHECK(round > 0, "Multisig kex round must be > 0.");
  MULTISIG_CHECK(round <= multisig_setup_rounds_required(num_signers, threshold),
                 "Trying to process multisig kex for an invalid round.");
}

void check_messages_round(const std::vector<multisig_kex_msg>& expanded_msgs, std::uint32_t expected_round)
{
  MULTISIG_CHECK(!expanded_msgs.empty(), "At least one input message expected.");
  const std::uint32_t round = expanded_msgs[0].get_round();
  MULTISIG_CHECK(round == expected_round, "Messages don't have the expected kex round number.");
  for (const multisig_kex_msg& msg : expanded_msgs)
    MULTISIG_CHECK(msg.get_round() == round, "All messages must have the same kex round number.");
}

std::uint32_t multisig_kex_msgs_sanitize_pubkeys(const std::vector<multisig_kex_msg>& expanded_msgs,
                                                 const std::vector<crypto::public_key>& exclude_pubkeys,
                                                 multisig_keyset_map_memsafe_t& sanitized_pubkeys_out)
{
  MULTISIG_CHECK(!expanded_msgs.empty(), "At least one input message expected.");
  const std::uint32_t round = expanded_msgs[0].get_round();
  check_messages_round(expanded_msgs, round);

  sanitized_pubkeys_out.clear();
  for (const multisig_kex_msg& msg : expanded_msgs)
  {
    if (round == 1)
    {
      sanitized_pubkeys_out[to_memsafe(msg.get_signing_pubkey())].insert(msg.get_signing_pubkey());
      continue;
    }
    for (const crypto::public_key& key : msg.get_msg_pubkeys())
    {
      if (key_listed(exclude_pubkeys, key))
        continue;
      sanitized_pubkeys_out[to_memsafe(key)].insert(msg.get_signing_pubkey());
    }
  }
  return round;
}

multisig_keyset_map_memsafe_t evaluate_multisig_kex_round_msgs(const crypto::public_key& base_pubkey,
                                                               std::uint32_t expected_round,
                                                               const std::vector<crypto::public_key>& signers,
                                                               const std::vector<multisig_kex_msg>& expanded_msgs,
                                                               const std::vector<crypto::public_key>& exclude_pubkeys,
                                                               bool incomplete_signer_set)
{
  for (auto it = exclude_pubkeys.begin(); it != exclude_pubkeys.end(); ++it)
    MULTISIG_CHECK(std::find(it + 1, exclude_pubkeys.end(), *it) == exclude_pubkeys.end(),
                   "Found duplicate pubkeys for exclusion unexpectedly.");

  multisig_keyset_map_memsafe_t pubkey_origins_map;
  const std::uint32_t round = multisig_kex_msgs_sanitize_pubkeys(expanded_msgs, exclude_pubkeys, pubkey_origins_map);
  MULTISIG_CHECK(round == expected_round, "Kex messages were for round [" + std::to_string(round) +
                                            "], but expected round is [" + std::to_string(expected_round) + "]");

  // The local signer's own recommendations say nothing about the others.
  for (auto it = pubkey_origins_map.begin(); it != pubkey_origins_map.end();)
  {
    it->second.erase(base_pubkey);
    if (it->second.empty())
      it = pubkey_origins_map.erase(it);
    else
      ++it;
  }

  std::map<crypto::public_key, std::size_t> keys_per_origin;
  for (const auto& entry : pubkey_origins_map)
  {
    MULTISIG_CHECK(incomplete_signer_set ? entry.second.size() >= 1 : entry.second.size() >= round,
                   "A pubkey recommended by multisig kex messages had an unexpected number of recommendations.");
    for (const crypto::public_key& origin : entry.second)
      ++keys_per_origin[origin];
  }

  const std::size_t num_signers = signers.size();
  const std::size_t required_others = incomplete_signer_set ? (num_signers - 1) - (round - 1) : num_signers - 1;
  MULTISIG_CHECK(keys_per_origin.size() >= required_others,
                 missing_signers_text(round, keys_per_origin.size(), required_others));

  const std::uint32_t expected_other = n_choose_k(static_cast<std::uint32_t>(num_signers) - 2, round - 1);
  const std::uint32_t expected_local = n_choose_k(static_cast<std::uint32_t>(num_signers) - 1, round - 1);
  MULTISIG_CHECK(expected_other > 0 && expected_local > 0,
                 "Bad num signers or round num (possibly numerical limits exceeded).");
  MULTISIG_CHECK(exclude_pubkeys.size() == expected_local,
                 "Local account did not recommend expected number of multisig keys.");
  for (const auto& origin : keys_per_origin)
  {
    MULTISIG_CHECK(origin.second == expected_other, "A multisig signer recommended an unexpected number of pubkeys.");
    MULTISIG_CHECK(key_listed(signers, origin.first), "Multisig kex message with unexpected signer encountered.");
  }
  return pubkey_origins_map;
}

multisig_keyset_map_memsafe_t evaluate_multisig_post_kex_round_msgs(const crypto::public_key& base_pubkey,
                                                                    std::uint32_t expected_round,
                                                                    const std::vector<crypto::public_key>& signers,
                                                                    const std::vector<multisig_kex_msg>& expanded_msgs,
                                                                    bool incomplete_signer_set)
{
  multisig_keyset_map_memsafe_t pubkey_origins_map;
  const std::uint32_t round = multisig_kex_msgs_sanitize_pubkeys(expanded_msgs, {}, pubkey_origins_map);
  MULTISIG_CHECK(round == expected_round, "Kex messages were for round [" + std::to_string(round) +
                                            "], but expected round is [" + std::to_string(expected_round) + "]");
  MULTISIG_CHECK(pubkey_origins_map.size() == 2,
                 "Multisig post-kex round messages from other signers did not all contain two pubkeys.");

  const auto& first = pubkey_origins_map.begin()->second;
  const auto& second = std::next(pubkey_origins_map.begin())->second;
  bool same = first.size() == second.size();
  for (const crypto::public_key& origin : first)
    same = same && second.count(origin) != 0;
  MULTISIG_CHECK(same, "Multisig post-kex round messages from other signers did not all recommend the same pubkey pair.");

  std::unordered_set<crypto::public_key> origins = first;
  origins.insert(base_pubkey);
  // The flag may lower the count, never to the local signer's own word alone.
  const std::size_t required = incomplete_signer_set ? 2 : signers.size();
  MULTISIG_CHECK(origins.size() >= required,
                 "Multisig post-kex round message origins don't line up with multisig signer set (num signers found: " +
                   std::to_string(origins.size()) + ", num signers required: " + std::to_string(required) + ").");
  for (const crypto::public_key& origin : origins)
    MULTISIG_CHECK(key_listed(signers, origin), "An unknown origin recommended a multisig post-kex verification messsage.");
  return pubkey_origins_map;
}

void check_one_of_n_last_round_msgs(const crypto::public_key& base_pubkey, const std::vector<crypto::public_key>& signers,
                                    const std::vector<multisig_kex_msg>& expanded_msgs,
                                    const std::vector<crypto::public_key>& shared_share_pubkeys,
                                    bool incomplete_signer_set)
{
  MULTISIG_CHECK(shared_share_pubkeys.size() == 1,
                 "Local account did not recommend expected number of multisig keys.");
  std::unordered_set<crypto::public_key> senders;
  for (const multisig_kex_msg& msg : expanded_msgs)
  {
    MULTISIG_CHECK(key_listed(signers, msg.get_signing_pubkey()), "Multisig kex message with unexpected signer encountered.");
    MULTISIG_CHECK(senders.insert(msg.get_signing_pubkey()).second,
                   "Multisig kex round holds more than one message from one signer.");
    MULTISIG_CHECK(msg.get_msg_pubkeys().size() == 1 && msg.get_msg_pubkeys()[0] == shared_share_pubkeys[0],
                   "A multisig signer recommended an unexpected number of pubkeys.");
  }
  senders.erase(base_pubkey);
  const std::size_t required = incomplete_signer_set ? 1 : signers.size() - 1;
  MULTISIG_CHECK(senders.size() >= required,
                 missing_signers_text(expanded_msgs[0].get_round(), senders.size(), required));
}

void make_multisig_common_privkey(std::vector<crypto::secret_key> participant_base_common_privkeys,
                                  crypto::secret_key& common_privkey_out)
{
  std::sort(participant_base_common_privkeys.begin(), participant_base_common_privkeys.end(),
            [](const crypto::secret_key& a, const crypto::secret_key& b) { return std::memcmp(&a, &b, sizeof(a)) < 0; });
  std::string data;
  data.reserve(32 * participant_base_common_privkeys.size());
  for (const crypto::secret_key& key : participant_base_common_privkeys)
    data.append(reinterpret_cast<const char*>(&key), sizeof(key));
  crypto::hash_to_scalar(data.data(), data.size(), common_privkey_out);
  if (!data.empty())
    memwipe(&data[0], data.size());
  MULTISIG_CHECK(!is_null_secret(common_privkey_out), "Unexpected null secret key (danger!).");
}

void multisig_kex_make_round_keys(const crypto::secret_key& base_privkey, multisig_keyset_map_memsafe_t pubkey_origins_map,
                                  multisig_keyset_map_memsafe_t& derivation_origins_map_out)
{
  rct::key base_scalar = rct::to_key(base_privkey);
  const auto wipe_scalar = orvik::misc_utils::create_scope_leave_handler(
    [&base_scalar]() { memwipe(base_scalar.bytes, sizeof(base_scalar.bytes)); });
  for (auto& entry : pubkey_origins_map)
  {
    rct::key derivation;
    const auto wipe = orvik::misc_utils::create_scope_leave_handler(
      [&derivation]() { memwipe(derivation.bytes, sizeof(derivation.bytes)); });
    derivation = rct::scalarmultKey(rct::pk2rct(as_plain_key(entry.first)), base_scalar);
    derivation = rct::scalarmultKey(derivation, rct::EIGHT);
    derivation_origins_map_out[to_memsafe(rct::rct2pk(derivation))] = std::move(entry.second);
  }
}

crypto::secret_key calculate_multisig_keypair_from_derivation(const crypto::public_key_memsafe& derivation,
                                                              crypto::public_key& derived_pubkey_out)
{
  crypto::secret_key as_key;
  std::memcpy(static_cast<void*>(&as_key), &derivation, sizeof(as_key));
  crypto::secret_key share = get_multisig_blinded_secret_key(as_key);
  MULTISIG_CHECK(crypto::crypto_ops::secret_key_to_public_key(share, derived_pubkey_out), "Failed to derive public key");
  return share;
}

rct::key compute_multisig_aggregation_coefficient(const std::vector<crypto::public_key>& sorted_keys,
                                                  const crypto::public_key& aggregation_key)
{
  MULTISIG_CHECK(std::is_sorted(sorted_keys.begin(), sorted_keys.end()), "Keys for aggregation coefficient aren't sorted.");
  MULTISIG_CHECK(key_listed(sorted_keys, aggregation_key), "Aggregation key expected to be in input keyset.");

  rct::keyV data;
  data.reserve(sorted_keys.size() + 2);
  data.push_back(rct::pk2rct(aggregation_key));
  for (const crypto::public_key& key : sorted_keys)
    data.push_back(rct::pk2rct(key));
  rct::key domain = rct::Z;
  std::memcpy(domain.bytes, KEY_AGGREGATION_TAG, sizeof(KEY_AGGREGATION_TAG) - 1);
  data.push_back(domain);
  return rct::hash_to_scalar(data);
}

crypto::public_key generate_multisig_aggregate_key(std::vector<crypto::public_key> final_keys,
                                                   std::vector<crypto::secret_key>& privkeys_inout)
{
  final_keys.reserve(final_keys.size() + privkeys_inout.size());
  std::map<crypto::public_key, std::size_t> own_keys;
  for (std::size_t i = 0; i < privkeys_inout.size(); ++i)
  {
    crypto::public_key pubkey;
    MULTISIG_CHECK(crypto::crypto_ops::secret_key_to_public_key(privkeys_inout[i], pubkey), "Failed to derive public key");
    own_keys[pubkey] = i;
    final_keys.push_back(pubkey);
  }

  std::sort(final_keys.begin(), final_keys.end());
  MULTISIG_CHECK(std::adjacent_find(final_keys.begin(), final_keys.end()) == final_keys.end(),
                 "Unexpected duplicate found in input list.");

  rct::key aggregate = rct::identity();
  for (const crypto::public_key& key : final_keys)
  {
    const rct::key coefficient = compute_multisig_aggregation_coefficient(final_keys, key);
    const auto own = own_keys.find(key);
    if (own != own_keys.end())
    {
      unsigned char* share = reinterpret_cast<unsigned char*>(&privkeys_inout[own->second]);
      sc_mul(share, coefficient.bytes, share);
      MULTISIG_CHECK(!is_null_secret(privkeys_inout[own->second]),
                     "Multisig privkey with aggregation coefficient unexpectedly null.");
    }
    aggregate = rct::addKeys(aggregate, rct::scalarmultKey(rct::pk2rct(key), coefficient));
  }
  return rct::rct2pk(aggregate);
}

void multisig_account::kex_update_impl(const std::vector<multisig_kex_msg>& expanded_msgs,
                                       bool force_update_use_with_caution)
{
  const std::uint32_t round = m_kex_rounds_complete + 1;
  check_messages_round(expanded_msgs, round);

  const std::uint32_t num_signers = static_cast<std::uint32_t>(m_signers.size());
  const std::uint32_t kex_rounds_required = multisig_kex_rounds_required(num_signers, m_threshold);
  MULTISIG_CHECK(kex_rounds_required > 0, "Multisig kex rounds required unexpectedly 0.");
  MULTISIG_CHECK(m_kex_rounds_complete < kex_rounds_required + 1,
                 "Multisig kex has already completed all required rounds (including post-kex verification).");

  std::vector<crypto::public_key> local_round_keys;
  initialize_kex_update(expanded_msgs, kex_rounds_required, local_round_keys);
  check_multisig_config(round, m_threshold, num_signers);

  multisig_keyset_map_memsafe_t round_map;
  if (m_threshold == 1 && round == kex_rounds_required)
  {
    // Every signer holds the one share already; the others only confirm it.
    check_one_of_n_last_round_msgs(m_base_pubkey, m_signers, expanded_msgs, local_round_keys,
                                   force_update_use_with_caution);
  }
  else if (round > kex_rounds_required)
  {
    round_map = evaluate_multisig_post_kex_round_msgs(m_base_pubkey, round, m_signers, expanded_msgs,
                                                      force_update_use_with_caution);
  }
  else
  {
    round_map = evaluate_multisig_kex_round_msgs(m_base_pubkey, round, m_signers, expanded_msgs, local_round_keys,
                                                 force_update_use_with_caution);
  }

  if (round < kex_rounds_required)
  {
    multisig_keyset_map_memsafe_t derivations;
    multisig_kex_make_round_keys(m_base_privkey, std::move(round_map), derivations);
    round_map = std::move(derivations);
  }
  finalize_kex_update(kex_rounds_required, std::move(round_map));
}

void multisig_account::initialize_kex_update(const std::vector<multisig_kex_msg>& expanded_msgs,
                                             std::uint32_t kex_rounds_required,
                                             std::vector<crypto::public_key>& local_round_keys)
{
  if (m_kex_rounds_complete > 0)
  {
    for (const auto& entry : m_kex_keys_to_origins_map)
      local_round_keys.push_back(as_plain_key(entry.first));
    return;
  }

  std::vector<crypto::secret_key> contributions;
  contributions.reserve(expanded_msgs.size() + 1);
  contributions.push_back(m_base_common_privkey);
  for (const multisig_kex_msg& msg : expanded_msgs)
    if (msg.get_signing_pubkey() != m_base_pubkey)
      contributions.push_back(msg.get_msg_privkey());
  make_multisig_common_privkey(std::move(contributions), m_common_privkey);
  MULTISIG_CHECK(crypto::crypto_ops::secret_key_to_public_key(m_common_privkey, m_common_pubkey),
                 "Failed to derive public key");

  if (kex_rounds_required == 1)
  {
    m_multisig_privkeys.clear();
    m_multisig_privkeys.push_back(m_base_privkey);
  }
  local_round_keys.push_back(m_base_pubkey);
}

void multisig_account::finalize_kex_update(std::uint32_t kex_rounds_required,
                                           multisig_keyset_map_memsafe_t result_keys_to_origins_map)
{
  const std::uint32_t done = m_kex_rounds_complete;
  std::vector<crypto::public_key> next_keys;

  if (done == kex_rounds_required)
  {
    MULTISIG_CHECK(result_keys_to_origins_map.count(to_memsafe(m_multisig_pubkey)) != 0,
                   "Multisig post-kex round: expected multisig pubkey wasn't found in input messages.");
    MULTISIG_CHECK(result_keys_to_origins_map.count(to_memsafe(m_common_pubkey)) != 0,
                   "Multisig post-kex round: expected common pubkey wasn't found in input messages.");
    next_keys = {m_multisig_pubkey, m_common_pubkey};
  }
  else if (done + 1 == kex_rounds_required)
  {
    std::vector<crypto::public_key> final_keys;
    final_keys.reserve(result_keys_to_origins_map.size());
    for (const auto& entry : result_keys_to_origins_map)
      final_keys.push_back(as_plain_key(entry.first));
    m_multisig_pubkey = generate_multisig_aggregate_key(std::move(final_keys), m_multisig_privkeys);
    m_kex_keys_to_origins_map.clear();
    next_keys = {m_multisig_pubkey, m_common_pubkey};
  }
  else if (done + 2 == kex_rounds_required)
  {
    m_multisig_privkeys.clear();
    m_kex_keys_to_origins_map.clear();
    for (const auto& entry : result_keys_to_origins_map)
    {
      crypto::public_key share_pubkey;
      m_multisig_privkeys.push_back(calculate_multisig_keypair_from_derivation(entry.first, share_pubkey));
      m_kex_keys_to_origins_map[to_memsafe(share_pubkey)] = entry.second;
      next_keys.push_back(share_pubkey);
    }
  }
  else
  {
    for (const auto& entry : result_keys_to_origins_map)
      next_keys.push_back(as_plain_key(entry.first));
    m_kex_keys_to_origins_map = std::move(result_keys_to_origins_map);
  }

  m_kex_rounds_complete = done + 1;
  m_next_round_kex_message =
    multisig_kex_msg(std::min(done + 2, kex_rounds_required + 1), m_base_privkey, std::move(next_keys), crypto::null_skey)
      .get_msg();
}
} // namespace multisig
