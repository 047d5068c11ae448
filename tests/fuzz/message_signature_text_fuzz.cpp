// Message signature texts from outside, read by the engine's two checks: against a fixed
// address ("SigV1", "SigV2") and against one key ("SigMultisigPkV1"). The input either is
// the message and text themselves or edits a text that holds, so that decoding and the
// signature check are reached as well as the header check. Nothing may crash or hang, and
// an unedited text must hold.
//
// Input: byte 0: bit 0 edit mode, bits 1-2 which text is edited (0 spend key, 1 view key,
// 2 older form, 3 signer-key form); byte 1: the message length (plain mode). Plain mode:
// the message, then the text. Edit mode: three bytes per edit (position, low byte first,
// and a value: 0 erases the character there, 1 cuts the text there, else replaces it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/base58.h"
#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "net/http.h"
#include "ringct/rctOps.h"
#include "wallet/proofs/message_hash.h"
#include "wallet/engine/vivero2.h"
#include "fuzz_log_levels.h"
#include "fuzz_text_edits.h"

namespace
{
crypto::secret_key scalar_from(const char* label)
{
  rct::key k;
  rct::hash_to_scalar(k, label, std::string(label).size());
  return rct::rct2sk(k);
}

crypto::public_key times_base(const crypto::secret_key& s)
{
  crypto::public_key p;
  crypto::secret_key_to_public_key(s, p);
  return p;
}

std::string text_of(const char* header, const crypto::hash& h, const crypto::public_key& pub,
                    const crypto::secret_key& sec)
{
  crypto::signature sig;
  crypto::generate_signature(h, pub, sec, sig);
  return header + tools::base58::encode(std::string(reinterpret_cast<const char*>(&sig), sizeof(sig)));
}

struct setting
{
  crypto::secret_key spend = scalar_from("fuzz signer spend");
  crypto::secret_key view = scalar_from("fuzz signer view");
  zazorededa::account_public_address address{times_base(spend), times_base(view)};
  std::string texts[4];
  setting()
  {
    const crypto::hash plain = crypto::cn_fast_hash("", 0);
    texts[0] = text_of("SigV2", tools::get_message_hash("", address.m_spend_public_key, address.m_view_public_key, 0),
                       address.m_spend_public_key, spend);
    texts[1] = text_of("SigV2", tools::get_message_hash("", address.m_spend_public_key, address.m_view_public_key, 1),
                       address.m_view_public_key, view);
    texts[2] = text_of("SigV1", plain, address.m_spend_public_key, spend);
    texts[3] = text_of("SigMultisigPkV1", plain, address.m_spend_public_key, spend);
  }
};

const setting& fixed()
{
  static const setting s;
  return s;
}

tools::vivero2& engine()
{
  static tools::vivero2 w(zazorededa::MAINNET, 1, true, std::make_unique<net::http::client_factory>());
  return w;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size < 2)
    return 0;
  const setting& s = fixed();
  const bool edit_mode = data[0] & 1;
  const unsigned which = (data[0] >> 1) & 3;
  std::string message, text;
  if (edit_mode)
  {
    text = fuzz_edited_text(s.texts[which], data + 2, size - 2);
  }
  else
  {
    const std::size_t message_size = std::min<std::size_t>(data[1], size - 2);
    message.assign(reinterpret_cast<const char*>(data + 2), message_size);
    text.assign(reinterpret_cast<const char*>(data + 2 + message_size), size - 2 - message_size);
  }
  const auto result = engine().verify(message, s.address, text);
  const bool by_key = engine().verify_with_public_key(message, s.address.m_spend_public_key, text);
  if (result.valid && (result.version < 1 || result.version > 2))
    std::abort();
  if (edit_mode && size == 2 && (which == 3 ? !by_key : !result.valid))
    std::abort();
  return 0;
}
