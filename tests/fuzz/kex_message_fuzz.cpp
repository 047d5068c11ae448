// Multisig key-exchange message texts from other signers, read by the message reader. The
// input is either the text itself, edits of a valid text (so that decoding, the payload and
// the signature check are reached), or a raw payload put under one of the two magics.
// Nothing may crash, hang or allocate beyond the input; an accepted message must keep its
// text and hold the fields of its kind; an unedited text must be accepted.
//
// Input: byte 0: mode (0 plain text, 1 edits, 2 payload under "MultisigxV2R1", 3 payload
// under "MultisigxV2Rn"). Edits: byte 1 picks the text (round 1, round 2 with keys, round 3
// without keys), then three bytes per edit (see fuzz_text_edits.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/base58.h"
#include "crypto/crypto.h"
#include "multisig/multisig_kex_msg.h"
#include "ringct/rctOps.h"
#include "fuzz_log_levels.h"
#include "fuzz_text_edits.h"

namespace
{
crypto::secret_key fixed_scalar(const char* label)
{
  rct::key k;
  rct::hash_to_scalar(k, label, std::string(label).size());
  return rct::rct2sk(k);
}

crypto::public_key fixed_point(const char* label)
{
  crypto::public_key p;
  crypto::secret_key_to_public_key(fixed_scalar(label), p);
  return p;
}

struct known_texts
{
  std::string texts[3];
  known_texts()
  {
    const crypto::secret_key signer = fixed_scalar("fuzz kex signer");
    texts[0] = multisig::multisig_kex_msg(1, signer, {}, fixed_scalar("fuzz kex contribution")).get_msg();
    texts[1] = multisig::multisig_kex_msg(2, signer, {fixed_point("a"), fixed_point("b")}, crypto::null_skey).get_msg();
    texts[2] = multisig::multisig_kex_msg(3, signer, {}, crypto::null_skey).get_msg();
  }
};

const known_texts& known()
{
  static const known_texts k;
  return k;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size < 1)
    return 0;
  const unsigned mode = data[0] % 4;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text;
  bool must_hold = false;
  switch (mode)
  {
  case 0:
    text = rest;
    break;
  case 1:
  {
    const unsigned which = size > 1 ? data[1] % 3 : 0;
    text = size > 2 ? fuzz_edited_text(known().texts[which], data + 2, size - 2) : known().texts[which];
    must_hold = size <= 2;
    break;
  }
  case 2:
    text = multisig::MULTISIG_KEX_MSG_V2_MAGIC_1 + tools::base58::encode(rest);
    break;
  default:
    text = multisig::MULTISIG_KEX_MSG_V2_MAGIC_N + tools::base58::encode(rest);
    break;
  }

  try
  {
    const multisig::multisig_kex_msg msg(text);
    if (msg.get_msg() != text || msg.get_round() == 0)
      std::abort();
    if (msg.get_round() == 1 && !msg.get_msg_pubkeys().empty())
      std::abort();
    if (msg.get_round() > 1 && msg.get_msg_privkey() != crypto::null_skey)
      std::abort();
  }
  catch (const std::runtime_error&)
  {
    if (must_hold)
      std::abort();
  }
  return 0;
}
