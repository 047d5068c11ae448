// The one-time key pair and key image of an owned output, with its intermediate secrets in
// room the caller keeps: a caller that computes many (the refresh) keeps one room pinned
// for all of them instead of locking and unlocking a stack page for every output.
#pragma once

#include <cstddef>

#include "crypto/crypto.h"
#include "device/account_keys.hpp"
#include "device/device.hpp"
#include "zazorededa_basic/subaddress_index.h"

namespace zazorededa {

// Wiped after every use.
struct key_image_room
{
  crypto::secret_key spend_key;
  crypto::secret_key output_scalar;
  crypto::secret_key subaddress_secret;
  void wipe();
};

// An owned output's one-time public key and key image, made ahead of its processing.
struct known_output_keys
{
  crypto::public_key pub{};
  crypto::key_image image{};
};

// The one-time secret of an owned output, as generate_key_image_in_room makes it for a
// device that leaves the key image to the software (not for a view-only wallet).
void one_time_secret_in_room(const account_keys& ack, const crypto::key_derivation& recv_derivation,
                             std::size_t real_output_index, const subaddress_index& received_index,
                             hw::device& device, key_image_room& room, crypto::secret_key& sec,
                             const crypto::secret_key* output_scalar = nullptr);

// What generate_key_image_helper_precomp does, step for step, its secrets held in room.
// A caller that has the output's scalar (derivation_to_scalar of recv_derivation and
// real_output_index on this device) passes it as output_scalar, and it is not made again;
// only for a device whose derive_secret_key adds that scalar (the software one). known,
// for a wallet without multisig keys, holds the public key and image of this output's
// secret made beforehand; they stand for the ones the device would make.
bool generate_key_image_in_room(const account_keys& ack, const crypto::public_key& out_key,
                                const crypto::key_derivation& recv_derivation, std::size_t real_output_index,
                                const subaddress_index& received_index, keypair& in_ephemeral, crypto::key_image& ki,
                                hw::device& device, key_image_room& room,
                                const crypto::secret_key* output_scalar = nullptr,
                                const known_output_keys* known = nullptr);

} // namespace zazorededa
