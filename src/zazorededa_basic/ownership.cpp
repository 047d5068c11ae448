#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/key_image_room.h"

#include <cstring>
#include <stdexcept>

#include <sodium/crypto_verify_32.h>

#include "crypto/crypto-ops.h"
#include "crypto/crypto.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"

namespace zazorededa {

namespace {

// Matches no output: the encoding of the identity point, never a valid derivation result.
crypto::key_derivation identity_derivation()
{
  crypto::key_derivation d{};
  d.data[0] = 1;
  return d;
}

} // namespace

void set_tx_out(std::uint64_t amount, const crypto::public_key& output_key, bool use_view_tags,
                const crypto::view_tag& view_tag, tx_out& out)
{
  out.amount = amount;
  if (use_view_tags)
    out.target = txout_to_tagged_key{output_key, view_tag};
  else
    out.target = txout_to_key{output_key};
}

bool out_can_be_to_acc(const std::optional<crypto::view_tag>& view_tag, const crypto::key_derivation& derivation,
                       std::size_t output_index, hw::device* device)
{
  if (!view_tag)
    return true;
  crypto::view_tag derived{};
  if (device)
  {
    if (!device->derive_view_tag(derivation, output_index, derived))
    {
      LOG_ERROR_CAT("cn", "Failed to derive view tag");
      return false;
    }
  }
  else
    crypto::derive_view_tag(derivation, output_index, derived);
  return derived == *view_tag;
}

bool is_out_to_acc(const account_keys& acc, const crypto::public_key& output_key, const crypto::public_key& tx_pub_key,
                   const std::vector<crypto::public_key>& additional_tx_pub_keys, std::size_t output_index,
                   const std::optional<crypto::view_tag>& view_tag)
{
  hw::device& hwdev = acc.get_device();
  crypto::key_derivation derivation;
  if (!hwdev.generate_key_derivation(tx_pub_key, acc.m_view_secret_key, derivation))
  {
    LOG_ERROR_CAT("cn", "Failed to generate key derivation");
    return false;
  }
  crypto::public_key pk;
  if (out_can_be_to_acc(view_tag, derivation, output_index, &hwdev))
  {
    if (!hwdev.derive_public_key(derivation, output_index, acc.m_account_address.m_spend_public_key, pk))
    {
      LOG_ERROR_CAT("cn", "Failed to derive public key");
      return false;
    }
    if (pk == output_key)
      return true;
  }
  if (additional_tx_pub_keys.empty())
    return false;
  if (output_index >= additional_tx_pub_keys.size())
  {
    LOG_ERROR_CAT("cn", "wrong number of additional tx pubkeys");
    return false;
  }
  if (!hwdev.generate_key_derivation(additional_tx_pub_keys[output_index], acc.m_view_secret_key, derivation))
  {
    LOG_ERROR_CAT("cn", "Failed to generate key derivation");
    return false;
  }
  if (!out_can_be_to_acc(view_tag, derivation, output_index, &hwdev))
    return false;
  if (!hwdev.derive_public_key(derivation, output_index, acc.m_account_address.m_spend_public_key, pk))
  {
    LOG_ERROR_CAT("cn", "Failed to derive public key");
    return false;
  }
  return pk == output_key;
}

std::optional<subaddress_receive_info> is_out_to_acc_precomp(
  const subaddress_table& subaddresses, const crypto::public_key& output_key, const crypto::key_derivation& derivation,
  const std::vector<crypto::key_derivation>& additional_derivations, std::size_t output_index, hw::device& device,
  const std::optional<crypto::view_tag>& view_tag)
{
  crypto::public_key candidate;
  if (out_can_be_to_acc(view_tag, derivation, output_index, &device))
  {
    if (!device.derive_subaddress_public_key(output_key, derivation, output_index, candidate))
    {
      LOG_ERROR_CAT("cn", "Failed to derive subaddress public key");
      return std::nullopt;
    }
    const auto found = subaddresses.find(candidate);
    if (found != subaddresses.end())
      return subaddress_receive_info{found->second, derivation};
  }
  if (!additional_derivations.empty())
  {
    if (output_index >= additional_derivations.size())
    {
      LOG_ERROR_CAT("cn", "wrong number of additional derivations");
      return std::nullopt;
    }
    const crypto::key_derivation& extra = additional_derivations[output_index];
    if (out_can_be_to_acc(view_tag, extra, output_index, &device))
    {
      if (!device.derive_subaddress_public_key(output_key, extra, output_index, candidate))
      {
        LOG_ERROR_CAT("cn", "Failed to derive subaddress public key");
        return std::nullopt;
      }
      const auto found = subaddresses.find(candidate);
      if (found != subaddresses.end())
        return subaddress_receive_info{found->second, extra};
    }
  }
  return std::nullopt;
}

std::optional<subaddress_receive_info> is_out_to_acc_derived(
  const subaddress_table& subaddresses, const crypto::key_derivation& derivation,
  const std::vector<crypto::key_derivation>& additional_derivations, std::size_t output_index,
  const derived_candidate& primary, const derived_candidate& extra)
{
  // A tag hit ends the search when its key was refused or is one of ours.
  bool done = false;
  const auto look_up = [&](const derived_candidate& c,
                           const crypto::key_derivation& d) -> std::optional<subaddress_receive_info> {
    done = true;
    if (!c.derived)
    {
      LOG_ERROR_CAT("cn", "Failed to derive subaddress public key");
      return std::nullopt;
    }
    const auto found = subaddresses.find(c.key);
    if (found != subaddresses.end())
      return subaddress_receive_info{found->second, d};
    done = false;
    return std::nullopt;
  };
  if (primary.tag_matches)
  {
    std::optional<subaddress_receive_info> r = look_up(primary, derivation);
    if (done)
      return r;
  }
  if (!additional_derivations.empty())
  {
    if (output_index >= additional_derivations.size())
    {
      LOG_ERROR_CAT("cn", "wrong number of additional derivations");
      return std::nullopt;
    }
    if (extra.tag_matches)
      return look_up(extra, additional_derivations[output_index]);
  }
  return std::nullopt;
}

bool lookup_acc_outs(const account_keys& acc, const transaction& tx, const crypto::public_key& tx_pub_key,
                     const std::vector<crypto::public_key>& additional_tx_pub_keys, std::vector<std::size_t>& outs,
                     std::uint64_t& money_transfered)
{
  if (!additional_tx_pub_keys.empty() && additional_tx_pub_keys.size() != tx.vout.size())
  {
    LOG_ERROR_CAT("cn", "wrong number of additional pubkeys");
    return false;
  }
  money_transfered = 0;
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    crypto::public_key key;
    if (!get_output_public_key(tx.vout[i], key))
    {
      LOG_ERROR_CAT("cn", "unable to get output public key from transaction out");
      return false;
    }
    if (is_out_to_acc(acc, key, tx_pub_key, additional_tx_pub_keys, i, get_output_view_tag(tx.vout[i])))
    {
      outs.push_back(i);
      money_transfered += tx.vout[i].amount;
    }
  }
  return true;
}

bool lookup_acc_outs(const account_keys& acc, const transaction& tx, std::vector<std::size_t>& outs,
                     std::uint64_t& money_transfered)
{
  const crypto::public_key tx_pub_key = get_tx_pub_key_from_extra(tx);
  if (tx_pub_key == crypto::null_pkey)
    return false;
  return lookup_acc_outs(acc, tx, tx_pub_key, get_additional_tx_pub_keys_from_extra(tx), outs, money_transfered);
}

bool generate_key_image_helper(const account_keys& ack, const subaddress_table& subaddresses,
                               const crypto::public_key& out_key, const crypto::public_key& tx_public_key,
                               const std::vector<crypto::public_key>& additional_tx_public_keys,
                               std::size_t real_output_index, keypair& in_ephemeral, crypto::key_image& ki,
                               hw::device& device)
{
  crypto::key_derivation derivation;
  if (!device.generate_key_derivation(tx_public_key, ack.m_view_secret_key, derivation))
  {
    LOG_WARNING_CAT("cn", "key image helper: failed to generate_key_derivation("
                      << "<" << orvik::to_hex::string(orvik::as_byte_span(tx_public_key)) << ">, <viewkey>)");
    derivation = identity_derivation();
  }
  // A failed derivation keeps its place, so each later one still lines up with its output.
  std::vector<crypto::key_derivation> additional;
  additional.reserve(additional_tx_public_keys.size());
  for (const auto& key : additional_tx_public_keys)
  {
    crypto::key_derivation d;
    if (!device.generate_key_derivation(key, ack.m_view_secret_key, d))
    {
      LOG_WARNING_CAT("cn", "key image helper: failed to generate_key_derivation("
                        << "<" << orvik::to_hex::string(orvik::as_byte_span(key)) << ">, <viewkey>)");
      d = identity_derivation();
    }
    additional.push_back(d);
  }
  const auto received =
    is_out_to_acc_precomp(subaddresses, out_key, derivation, additional, real_output_index, device, std::nullopt);
  if (!received)
  {
    LOG_ERROR_CAT("cn", "key image helper: given output pubkey doesn't seem to belong to this address");
    return false;
  }
  return generate_key_image_helper_precomp(ack, out_key, received->derivation, real_output_index, received->index,
                                           in_ephemeral, ki, device);
}

bool generate_key_image_helper_precomp(const account_keys& ack, const crypto::public_key& out_key,
                                       const crypto::key_derivation& recv_derivation, std::size_t real_output_index,
                                       const subaddress_index& received_index, keypair& in_ephemeral,
                                       crypto::key_image& ki, hw::device& device)
{
  key_image_room room;
  return generate_key_image_in_room(ack, out_key, recv_derivation, real_output_index, received_index, in_ephemeral, ki,
                                    device, room);
}

} // namespace zazorededa
