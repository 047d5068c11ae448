#include "zazorededa_basic/key_image_room.h"

#include <stdexcept>

#include <sodium/crypto_verify_32.h>

#include "crypto/crypto-ops.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/scope_leave_handler.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

namespace {

void add_points(crypto::public_key& sum, const crypto::public_key& a, const crypto::public_key& b)
{
  ge_p3 pb, pa;
  if (ge_frombytes_vartime(&pb, reinterpret_cast<const unsigned char*>(b.data)) != 0)
  {
    LOG_WARNING_CAT("cn", "ge_frombytes_vartime failed at 96");
    throw std::runtime_error("ge_frombytes_vartime failed at 96");
  }
  if (ge_frombytes_vartime(&pa, reinterpret_cast<const unsigned char*>(a.data)) != 0)
  {
    LOG_WARNING_CAT("cn", "ge_frombytes_vartime failed at 97");
    throw std::runtime_error("ge_frombytes_vartime failed at 97");
  }
  ge_cached cb;
  ge_p3_to_cached(&cb, &pb);
  ge_p1p1 r;
  ge_add(&r, &pa, &cb);
  ge_p3 out;
  ge_p1p1_to_p3(&out, &r);
  ge_p3_tobytes(reinterpret_cast<unsigned char*>(sum.data), &out);
}

} // namespace

void key_image_room::wipe()
{
  memwipe(&spend_key, sizeof(spend_key));
  memwipe(&output_scalar, sizeof(output_scalar));
  memwipe(&subaddress_secret, sizeof(subaddress_secret));
}

void one_time_secret_in_room(const account_keys& ack, const crypto::key_derivation& recv_derivation,
                             std::size_t real_output_index, const subaddress_index& received_index,
                             hw::device& device, key_image_room& room, crypto::secret_key& sec,
                             const crypto::secret_key* output_scalar)
{
  crypto::secret_key& spend_key = room.spend_key;
  spend_key = ack.m_spend_secret_key;
  if (!ack.m_multisig_keys.empty())
  {
    spend_key = crypto::secret_key();
    for (const auto& share : ack.m_multisig_keys)
      sc_add(reinterpret_cast<unsigned char*>(&spend_key), reinterpret_cast<const unsigned char*>(&spend_key),
             reinterpret_cast<const unsigned char*>(&share));
  }

  crypto::secret_key& scalar_step1 = room.output_scalar;
  if (output_scalar)
    device.sc_secret_add(scalar_step1, spend_key, *output_scalar);
  else
    device.derive_secret_key(recv_derivation, real_output_index, spend_key, scalar_step1);

  crypto::secret_key& subaddr_sk = room.subaddress_secret;
  const bool is_main = received_index.major == 0 && received_index.minor == 0;
  if (is_main)
    sec = scalar_step1;
  else
  {
    subaddr_sk = device.get_subaddress_secret_key(ack.m_view_secret_key, received_index);
    device.sc_secret_add(sec, scalar_step1, subaddr_sk);
  }
}

bool generate_key_image_in_room(const account_keys& ack, const crypto::public_key& out_key,
                                const crypto::key_derivation& recv_derivation, std::size_t real_output_index,
                                const subaddress_index& received_index, keypair& in_ephemeral, crypto::key_image& ki,
                                hw::device& device, key_image_room& room, const crypto::secret_key* output_scalar,
                                const known_output_keys* known)
{
  const auto wipe_room = orvik::misc_utils::create_scope_leave_handler([&room]() { room.wipe(); });
  if (device.compute_key_image(ack, out_key, recv_derivation, real_output_index, received_index, in_ephemeral, ki))
    return true;

  static const unsigned char zero[32] = {};
  if (crypto_verify_32(reinterpret_cast<const unsigned char*>(&ack.m_spend_secret_key), zero) == 0)
  {
    // View-only wallet: the key image cannot be known, one from a zero secret stands in.
    in_ephemeral.pub = out_key;
    in_ephemeral.sec = crypto::secret_key();
    device.generate_key_image(in_ephemeral.pub, in_ephemeral.sec, ki);
    return true;
  }

  one_time_secret_in_room(ack, recv_derivation, real_output_index, received_index, device, room, in_ephemeral.sec,
                          output_scalar);
  const crypto::secret_key& subaddr_sk = room.subaddress_secret;
  const bool is_main = received_index.major == 0 && received_index.minor == 0;

  if (ack.m_multisig_keys.empty())
  {
    // The public key and the image together: the device may share work between them.
    crypto::key_image image;
    bool ok = false;
    if (known)
    {
      in_ephemeral.pub = known->pub;
      image = known->image;
      ok = true;
    }
    else
      device.public_keys_and_key_images(&in_ephemeral.sec, &out_key, 1, &in_ephemeral.pub, &image, &ok);
    if (!ok)
    {
      LOG_ERROR_CAT("cn", "Failed to derive public key");
      return false;
    }
    if (in_ephemeral.pub != out_key)
    {
      LOG_ERROR_CAT("cn", "key image helper precomp: given output pubkey doesn't match the derived one");
      return false;
    }
    ki = image;
    return true;
  }
  else
  {
    if (!device.derive_public_key(recv_derivation, real_output_index, ack.m_account_address.m_spend_public_key,
                                  in_ephemeral.pub))
    {
      LOG_ERROR_CAT("cn", "Failed to derive public key");
      return false;
    }
    if (!is_main)
    {
      crypto::public_key subaddr_pk;
      if (!device.secret_key_to_public_key(subaddr_sk, subaddr_pk))
      {
        LOG_ERROR_CAT("cn", "Failed to derive public key");
        return false;
      }
      add_points(in_ephemeral.pub, in_ephemeral.pub, subaddr_pk);
    }
  }

  if (in_ephemeral.pub != out_key)
  {
    LOG_ERROR_CAT("cn", "key image helper precomp: given output pubkey doesn't match the derived one");
    return false;
  }
  device.generate_key_image(in_ephemeral.pub, in_ephemeral.sec, ki);
  return true;
}

} // namespace zazorededa
