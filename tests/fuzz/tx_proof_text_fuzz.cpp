// Transaction proof texts from outside, read by the engine's proof check against fixed
// transactions that pay one fixed address, with zero to three additional transaction
// keys. The input either is the proof text itself (with its message) or edits a proof
// that holds, so that the decoding and the checks behind it are reached as well as the
// header and size checks. Anything may be refused; nothing may crash or hang.
//
// Input: byte 0: bits 0-1 the number of additional keys, bit 2 the subaddress flag,
// bit 3 edit mode, bit 4 (edit mode) an in proof rather than an out proof; byte 1: the
// message length. Plain mode: the message, then the text. Edit mode: three bytes per
// edit (position, low byte first, and a value: 0 erases the character there, 1 cuts the
// text there, anything else replaces it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/base58.h"
#include "crypto/crypto.h"
#include "crypto/hash.h"
#include "net/http.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "fuzz_log_levels.h"
#include "fuzz_text_edits.h"

namespace
{
constexpr std::size_t max_additional = 3;

crypto::secret_key scalar_from(const char* label, std::size_t i)
{
  std::string data(label);
  data += static_cast<char>('0' + i);
  rct::key k;
  rct::hash_to_scalar(k, data.data(), data.size());
  return rct::rct2sk(k);
}

crypto::public_key times_base(const crypto::secret_key& s)
{
  crypto::public_key p;
  crypto::secret_key_to_public_key(s, p);
  return p;
}

crypto::public_key times(const crypto::public_key& p, const crypto::secret_key& s)
{
  rct::key scalar;
  std::memcpy(scalar.bytes, &s, sizeof(scalar.bytes));
  return rct::rct2pk(rct::scalarmultKey(rct::pk2rct(p), scalar));
}

template <typename T> std::string base58_text(const T& pod)
{
  return tools::base58::encode(std::string(reinterpret_cast<const char*>(&pod), sizeof(pod)));
}

// One transaction with its keys, and proofs of it that hold for the empty message.
struct proven_tx
{
  zazorededa::transaction tx;
  std::vector<crypto::secret_key> tx_keys; // the main key, then the additional ones
  std::string out_proof;
  std::string in_proof;
};

struct setting
{
  crypto::secret_key view_secret = scalar_from("fuzz view", 0);
  crypto::secret_key spend_secret = scalar_from("fuzz spend", 0);
  zazorededa::account_public_address address{times_base(spend_secret), times_base(view_secret)};
  std::array<proven_tx, max_additional + 1> txs;

  setting()
  {
    for (std::size_t extra_keys = 0; extra_keys <= max_additional; ++extra_keys)
      make(txs[extra_keys], extra_keys);
  }

  void make(proven_tx& p, std::size_t extra_keys)
  {
    for (std::size_t i = 0; i <= extra_keys; ++i)
      p.tx_keys.push_back(scalar_from(extra_keys ? "fuzz additional" : "fuzz main", i + 4 * extra_keys));
    zazorededa::transaction& tx = p.tx;
    tx.version = 2;
    tx.unlock_time = 0;
    tx.vin.push_back(zazorededa::txin_gen{7});
    zazorededa::add_tx_pub_key_to_extra(tx, times_base(p.tx_keys[0]));
    std::vector<crypto::public_key> additional;
    for (std::size_t i = 1; i <= extra_keys; ++i)
      additional.push_back(times_base(p.tx_keys[i]));
    if (!additional.empty())
      zazorededa::add_additional_tx_pub_keys_to_extra(tx.extra, additional);
    // Output i is paid through additional key i when there are any, else the main key.
    const std::size_t outputs = extra_keys ? extra_keys : 1;
    for (std::size_t i = 0; i < outputs; ++i)
    {
      const crypto::secret_key& r = p.tx_keys[extra_keys ? i + 1 : 0];
      crypto::key_derivation d;
      crypto::generate_key_derivation(address.m_view_public_key, r, d);
      zazorededa::txout_to_tagged_key target;
      crypto::derive_public_key(d, i, address.m_spend_public_key, target.key);
      crypto::derive_view_tag(d, i, target.view_tag);
      zazorededa::tx_out out;
      out.amount = 1000 + i;
      out.target = target;
      tx.vout.push_back(out);
    }
    tx.rct_signatures.type = rct::rct_type::null;

    const crypto::hash prefix_hash = proof_hash(tx, "");
    p.out_proof = "OutProofV2";
    p.in_proof = "InProofV2";
    for (std::size_t i = 0; i <= extra_keys; ++i)
    {
      const crypto::secret_key& r = p.tx_keys[i];
      const crypto::public_key tx_pub = times_base(r);
      crypto::signature sig;
      const crypto::public_key shared_out = times(address.m_view_public_key, r);
      crypto::generate_tx_proof(prefix_hash, tx_pub, address.m_view_public_key, std::nullopt, shared_out, r, sig);
      p.out_proof += base58_text(shared_out) + base58_text(sig);
      const crypto::public_key shared_in = times(tx_pub, view_secret);
      crypto::generate_tx_proof(prefix_hash, address.m_view_public_key, tx_pub, std::nullopt, shared_in, view_secret,
                                sig);
      p.in_proof += base58_text(shared_in) + base58_text(sig);
    }
  }

  static crypto::hash proof_hash(const zazorededa::transaction& tx, const std::string& message)
  {
    const crypto::hash id = zazorededa::get_transaction_hash(tx);
    std::string data(id.data, sizeof(id.data));
    data += message;
    return crypto::cn_fast_hash(data.data(), data.size());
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
  const proven_tx& p = s.txs[data[0] & 3];
  const bool is_subaddress = data[0] & 4;
  const bool edit_mode = data[0] & 8;
  std::string message;
  std::string text;
  if (edit_mode)
  {
    text = fuzz_edited_text((data[0] & 16) ? p.in_proof : p.out_proof, data + 2, size - 2);
  }
  else
  {
    const std::size_t message_size = std::min<std::size_t>(data[1], size - 2);
    message.assign(reinterpret_cast<const char*>(data + 2), message_size);
    text.assign(reinterpret_cast<const char*>(data + 2 + message_size), size - 2 - message_size);
  }
  std::uint64_t received = 0;
  try
  {
    const bool holds = engine().check_tx_proof(p.tx, s.address, is_subaddress, message, text, received);
    // An unedited proof holds, and counts what the transaction paid the address.
    if (edit_mode && size == 2 && !is_subaddress)
    {
      std::uint64_t paid = 0;
      for (const auto& out : p.tx.vout)
        paid += out.amount;
      if (!holds || received != paid)
        std::abort();
    }
  }
  catch (const std::exception&)
  {
    if (edit_mode && size == 2 && !is_subaddress)
      std::abort();
  }
  return 0;
}
