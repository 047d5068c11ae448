#include "multisig/multisig_kex_msg.h"

#include <cstring>
#include <sstream>
#include <utility>

#include <sodium/utils.h>

#include "common/base58.h"
#include "crypto/crypto-ops.h"
#include "multisig/multisig_check.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "serialization/binary_archive.h"

namespace multisig
{
namespace
{
constexpr std::size_t KEX_MAGIC_SIZE = sizeof(MULTISIG_KEX_MSG_V2_MAGIC_1) - 1;

// The payload always starts right after the magic, whichever of the two it is, and the
// older prefixes can be told apart within that span.
static_assert(sizeof(MULTISIG_KEX_MSG_V2_MAGIC_1) == sizeof(MULTISIG_KEX_MSG_V2_MAGIC_N) &&
                sizeof(MULTISIG_KEX_MSG_V2_MAGIC_1) >= sizeof(MULTISIG_KEX_V1_MAGIC) &&
                sizeof(MULTISIG_KEX_MSG_V2_MAGIC_1) >= sizeof(MULTISIG_KEX_MSG_V1_MAGIC),
              "Multisig kex msg magic inconsistency.");

constexpr std::size_t KEX_ROUND1_PAYLOAD_SIZE = 32 + 32 + 64;

bool bytes_all_zero(const void* p, std::size_t n)
{
  return sodium_is_zero(static_cast<const unsigned char*>(p), n) != 0;
}

bool is_identity_point(const crypto::public_key& key)
{
  return std::memcmp(&key, rct::I.bytes, sizeof(key)) == 0;
}

bool text_starts_with(const std::string& text, const char* prefix)
{
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}
} // namespace

multisig_kex_msg::multisig_kex_msg(std::uint32_t round, const crypto::secret_key& signing_privkey,
                                   std::vector<crypto::public_key> msg_pubkeys,
                                   const crypto::secret_key& msg_privkey)
  : m_kex_round(round)
{
  MULTISIG_CHECK(round > 0, "Kex round must be > 0.");
  MULTISIG_CHECK(sc_check(reinterpret_cast<const unsigned char*>(&signing_privkey)) == 0 &&
                   !bytes_all_zero(&signing_privkey, sizeof(signing_privkey)),
                 "Invalid msg signing key.");

  if (round == 1)
  {
    MULTISIG_CHECK(sc_check(reinterpret_cast<const unsigned char*>(&msg_privkey)) == 0 &&
                     !bytes_all_zero(&msg_privkey, sizeof(msg_privkey)),
                   "Invalid msg privkey.");
    m_msg_privkey = msg_privkey;
  }
  else
  {
    for (const crypto::public_key& key : msg_pubkeys)
    {
      MULTISIG_CHECK(!bytes_all_zero(&key, sizeof(key)) && !is_identity_point(key), "Pubkey for message was invalid.");
      MULTISIG_CHECK(rct::scalarmultKey(rct::pk2rct(key), rct::curveOrder()) == rct::identity(),
                     "Pubkey for message was not in prime subgroup.");
    }
    m_msg_pubkeys = std::move(msg_pubkeys);
  }

  MULTISIG_CHECK(crypto::crypto_ops::secret_key_to_public_key(signing_privkey, m_signing_pubkey),
                 "Failed to derive public key");
  construct_msg(signing_privkey);
}

multisig_kex_msg::multisig_kex_msg(std::string msg) : m_msg(std::move(msg))
{
  parse_and_validate_msg();
}

multisig_kex_msg::~multisig_kex_msg()
{
  if (!m_msg.empty())
    memwipe(&m_msg[0], m_msg.size());
}

crypto::hash multisig_kex_msg::get_msg_to_sign() const
{
  // magic || round (4 bytes LE) || signing key || private key or public keys
  std::string data;
  data.reserve(KEX_MAGIC_SIZE + 4 + 32 + 32 * (m_kex_round == 1 ? 1 : m_msg_pubkeys.size()));
  data.append(m_kex_round == 1 ? MULTISIG_KEX_MSG_V2_MAGIC_1 : MULTISIG_KEX_MSG_V2_MAGIC_N, KEX_MAGIC_SIZE);
  for (int i = 0; i < 4; ++i)
    data.push_back(static_cast<char>((m_kex_round >> (8 * i)) & 0xff));
  data.append(reinterpret_cast<const char*>(&m_signing_pubkey), sizeof(m_signing_pubkey));
  if (m_kex_round == 1)
    data.append(reinterpret_cast<const char*>(&m_msg_privkey), sizeof(m_msg_privkey));
  else
    for (const crypto::public_key& key : m_msg_pubkeys)
      data.append(reinterpret_cast<const char*>(&key), sizeof(key));

  const crypto::hash h = crypto::cn_fast_hash(data.data(), data.size());
  memwipe(&data[0], data.size());
  return h;
}

void multisig_kex_msg::construct_msg(const crypto::secret_key& signing_privkey)
{
  crypto::signature signature;
  crypto::crypto_ops::generate_signature(get_msg_to_sign(), m_signing_pubkey, signing_privkey, signature);

  m_msg.clear();
  m_msg.append(m_kex_round == 1 ? MULTISIG_KEX_MSG_V2_MAGIC_1 : MULTISIG_KEX_MSG_V2_MAGIC_N, KEX_MAGIC_SIZE);

  std::string payload;
  if (m_kex_round == 1)
  {
    payload.reserve(KEX_ROUND1_PAYLOAD_SIZE);
    payload.append(reinterpret_cast<const char*>(&m_msg_privkey), sizeof(m_msg_privkey));
    payload.append(reinterpret_cast<const char*>(&m_signing_pubkey), sizeof(m_signing_pubkey));
    payload.append(reinterpret_cast<const char*>(&signature), sizeof(signature));
  }
  else
  {
    std::ostringstream stream;
    binary_archive<true> ar(stream);
    ar.serialize_uvarint(m_kex_round);
    ar.start_array(m_msg_pubkeys.size());
    for (const crypto::public_key& key : m_msg_pubkeys)
      ar.serialize_blob(&key, sizeof(key));
    ar.serialize_blob(&m_signing_pubkey, sizeof(m_signing_pubkey));
    ar.serialize_blob(&signature, sizeof(signature));
    MULTISIG_CHECK(ar.good(), "Failed to serialize multisig kex msg");
    payload = stream.str();
  }

  // A round-1 payload holds the private contribution, and so does its text.
  std::string encoded = tools::base58::encode(payload);
  memwipe(&payload[0], payload.size());
  m_msg += encoded;
  if (!encoded.empty())
    memwipe(&encoded[0], encoded.size());
}

void multisig_kex_msg::parse_and_validate_msg()
{
  MULTISIG_CHECK(m_msg.size() >= KEX_MAGIC_SIZE, "Kex message unexpectedly small.");
  MULTISIG_CHECK(!text_starts_with(m_msg, MULTISIG_KEX_V1_MAGIC), "V1 multisig kex messages are deprecated (unsafe).");
  MULTISIG_CHECK(!text_starts_with(m_msg, MULTISIG_KEX_MSG_V1_MAGIC), "V1 multisig kex messages are deprecated (unsafe).");

  // Wipe the text's copy and whatever part of a round-1 payload the decoder left behind,
  // on every way out.
  struct wipe_on_exit
  {
    std::string& s;
    ~wipe_on_exit()
    {
      if (!s.empty())
        memwipe(&s[0], s.size());
    }
  };
  std::string encoded(m_msg, KEX_MAGIC_SIZE);
  const wipe_on_exit wipe_encoded{encoded};
  std::string payload;
  const wipe_on_exit wipe{payload};
  const bool decoded = tools::base58::decode(encoded, payload);
  MULTISIG_CHECK(decoded, "Multisig kex msg decoding error.");

  crypto::signature signature;
  if (text_starts_with(m_msg, MULTISIG_KEX_MSG_V2_MAGIC_1))
  {
    MULTISIG_CHECK(payload.size() == KEX_ROUND1_PAYLOAD_SIZE, "Deserializing kex msg failed.");
    m_kex_round = 1;
    std::memcpy(static_cast<void*>(&m_msg_privkey), payload.data(), 32);
    std::memcpy(&m_signing_pubkey, payload.data() + 32, 32);
    std::memcpy(&signature, payload.data() + 64, 64);
  }
  else if (text_starts_with(m_msg, MULTISIG_KEX_MSG_V2_MAGIC_N))
  {
    binary_archive<false> ar(payload);
    std::uint32_t round = 0;
    ar.serialize_uvarint(round);
    std::uint64_t count = 0;
    if (ar.good())
      ar.start_array(count);
    // Never reserve more keys than the bytes left could hold.
    MULTISIG_CHECK(ar.good() && count <= ar.bytes_left() / sizeof(crypto::public_key), "Deserializing kex msg failed.");
    std::vector<crypto::public_key> keys(static_cast<std::size_t>(count));
    for (crypto::public_key& key : keys)
      ar.serialize_blob(&key, sizeof(key));
    crypto::public_key signing_pubkey;
    ar.serialize_blob(&signing_pubkey, sizeof(signing_pubkey));
    ar.serialize_blob(&signature, sizeof(signature));
    MULTISIG_CHECK(ar.good() && ar.bytes_left() == 0, "Deserializing kex msg failed.");

    m_kex_round = round;
    m_msg_pubkeys = std::move(keys);
    m_signing_pubkey = signing_pubkey;
    memwipe(&m_msg_privkey, sizeof(m_msg_privkey));
    MULTISIG_CHECK(m_kex_round > 1, "Invalid kex message round (must be > 1 for the general msg type).");
  }
  else
  {
    MULTISIG_FAIL("Only v2 multisig kex messages are supported.");
  }

  for (const crypto::public_key& key : m_msg_pubkeys)
  {
    MULTISIG_CHECK(!bytes_all_zero(&key, sizeof(key)) && !is_identity_point(key), "Pubkey from message was invalid.");
    MULTISIG_CHECK(rct::isInMainSubgroup(rct::pk2rct(key)), "Pubkey from message was not in prime subgroup.");
  }
  MULTISIG_CHECK(!bytes_all_zero(&m_signing_pubkey, sizeof(m_signing_pubkey)) && !is_identity_point(m_signing_pubkey),
                 "Message signing key was invalid.");
  MULTISIG_CHECK(rct::isInMainSubgroup(rct::pk2rct(m_signing_pubkey)), "Message signing key was not in prime subgroup.");

  MULTISIG_CHECK(crypto::crypto_ops::check_signature(get_msg_to_sign(), m_signing_pubkey, signature),
                 "Multisig kex msg signature invalid.");
}
} // namespace multisig
