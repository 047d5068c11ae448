// Recognising an account's outputs and computing the key images needed to spend them.
// Every key operation goes through the key device bound to the keys or given by the caller.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "device/device.hpp"
#include "zazorededa_basic/account.h"
#include "zazorededa_basic/subaddress_index.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_block.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

struct subaddress_receive_info
{
  subaddress_index index;
  crypto::key_derivation derivation;
};

// The standard hash of a public key is its bytes hasher: the wallet's own table is one of these.
using subaddress_table = std::unordered_map<crypto::public_key, subaddress_index>;

void set_tx_out(std::uint64_t amount, const crypto::public_key& output_key, bool use_view_tags,
                const crypto::view_tag& view_tag, tx_out& out);

// device may be null: the tag is then derived directly.
bool out_can_be_to_acc(const std::optional<crypto::view_tag>& view_tag, const crypto::key_derivation& derivation,
                       std::size_t output_index, hw::device* device = nullptr);

bool is_out_to_acc(const account_keys& acc, const crypto::public_key& output_key, const crypto::public_key& tx_pub_key,
                   const std::vector<crypto::public_key>& additional_tx_pub_keys, std::size_t output_index,
                   const std::optional<crypto::view_tag>& view_tag);

std::optional<subaddress_receive_info> is_out_to_acc_precomp(
  const subaddress_table& subaddresses, const crypto::public_key& output_key, const crypto::key_derivation& derivation,
  const std::vector<crypto::key_derivation>& additional_derivations, std::size_t output_index, hw::device& device,
  const std::optional<crypto::view_tag>& view_tag);

// What the view tag and the subaddress key of one derivation gave for an output, worked
// out ahead of is_out_to_acc_derived (many outputs' keys at once).
struct derived_candidate
{
  bool tag_matches = false;
  bool derived = false;
  crypto::public_key key{};
};

// is_out_to_acc_precomp from candidates worked out ahead: primary for derivation, extra for
// additional_derivations[output_index] (unread when there are none). The same results and
// log lines.
std::optional<subaddress_receive_info> is_out_to_acc_derived(
  const subaddress_table& subaddresses, const crypto::key_derivation& derivation,
  const std::vector<crypto::key_derivation>& additional_derivations, std::size_t output_index,
  const derived_candidate& primary, const derived_candidate& extra);

bool lookup_acc_outs(const account_keys& acc, const transaction& tx, const crypto::public_key& tx_pub_key,
                     const std::vector<crypto::public_key>& additional_tx_pub_keys, std::vector<std::size_t>& outs,
                     std::uint64_t& money_transfered);
bool lookup_acc_outs(const account_keys& acc, const transaction& tx, std::vector<std::size_t>& outs,
                     std::uint64_t& money_transfered);

bool generate_key_image_helper(const account_keys& ack, const subaddress_table& subaddresses,
                               const crypto::public_key& out_key, const crypto::public_key& tx_public_key,
                               const std::vector<crypto::public_key>& additional_tx_public_keys,
                               std::size_t real_output_index, keypair& in_ephemeral, crypto::key_image& ki,
                               hw::device& device);
bool generate_key_image_helper_precomp(const account_keys& ack, const crypto::public_key& out_key,
                                       const crypto::key_derivation& recv_derivation, std::size_t real_output_index,
                                       const subaddress_index& received_index, keypair& in_ephemeral,
                                       crypto::key_image& ki, hw::device& device);

} // namespace zazorededa
