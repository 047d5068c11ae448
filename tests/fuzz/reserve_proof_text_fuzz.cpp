// Reserve proof texts from outside, read as the proof check reads them before it asks the
// daemon anything: header, base58, body (the older Boost form as well when that is on) and
// the uniqueness of the entries. A text that reads must hold entries without a repeated
// key image or output, and its body must read back the same once written again. Nothing
// may crash or hang.
//
// Input: byte 0: bit 0 the older form allowed, bit 1 edit mode, bits 2-4 (edit mode) the
// number of entries, bit 5 the "V1" header. Plain mode: the text follows. Edit mode: a
// well-formed text is made from the bytes, then edited by the last three bytes times byte
// 1 modulo 8 (three bytes an edit).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <set>
#include <string>
#include <utility>

#include "common/base58.h"
#include "wallet/proofs/reserve_proof_text.h"
#include "wallet/exchange/exchange_records.h"
#include "fuzz_log_levels.h"
#include "fuzz_text_edits.h"

namespace
{
template <typename T> void fill(T& pod, const std::uint8_t* data, std::size_t size, std::size_t& at)
{
  auto* bytes = reinterpret_cast<std::uint8_t*>(&pod);
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = data[at++ % size];
}

std::string well_formed(const std::uint8_t* data, std::size_t size)
{
  tools::reserve_proof_payload p;
  std::size_t at = 1;
  const std::size_t entries = (data[0] >> 2) & 7u;
  for (std::size_t i = 0; i < entries; ++i)
  {
    tools::reserve_proof_entry e;
    fill(e.txid, data, size, at);
    e.index_in_tx = data[at++ % size];
    fill(e.shared_secret, data, size, at);
    fill(e.key_image, data, size, at);
    // Distinct, or the text would stop at the first check.
    e.key_image.data[0] = static_cast<char>(i);
    fill(e.shared_secret_signature, data, size, at);
    fill(e.key_image_signature, data, size, at);
    p.proofs.push_back(e);
  }
  crypto::public_key k;
  fill(k, data, size, at);
  crypto::signature s;
  fill(s, data, size, at);
  p.subaddr_spendkeys.emplace(k, s);
  std::string blob;
  tools::write_exchange_payload(p, blob);
  return std::string((data[0] & 32) ? "ReserveProofV1" : "ReserveProofV2") + tools::base58::encode(blob);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size < 1)
    return 0;
  const bool legacy = data[0] & 1;
  std::string text;
  if (data[0] & 2)
  {
    const std::size_t edits = size < 2 ? 0 : std::min<std::size_t>(data[1] % 8, (size - 2) / 3);
    text = fuzz_edited_text(well_formed(data, size), data + size - 3 * edits, 3 * edits);
  }
  else
    text.assign(reinterpret_cast<const char*>(data + 1), size - 1);

  tools::reserve_proof_payload payload;
  int version = 0;
  try
  {
    tools::read_reserve_proof_text(text, legacy, payload, version);
  }
  catch (const std::exception&)
  {
    return 0;
  }
  if (version != 1 && version != 2)
    std::abort();
  std::set<std::string> images, outputs;
  for (const tools::reserve_proof_entry& e : payload.proofs)
  {
    if (!images.insert(std::string(reinterpret_cast<const char*>(&e.key_image), sizeof(e.key_image))).second)
      std::abort();
    if (!outputs.insert(std::string(reinterpret_cast<const char*>(&e.txid), sizeof(e.txid)) +
                        std::to_string(e.index_in_tx))
           .second)
      std::abort();
  }
  std::string blob;
  if (!tools::write_exchange_payload(payload, blob))
    std::abort();
  tools::reserve_proof_payload again;
  if (!tools::read_exchange_payload(blob, again) || again.proofs.size() != payload.proofs.size() ||
      again.subaddr_spendkeys != payload.subaddr_spendkeys)
    std::abort();
  for (std::size_t i = 0; i < again.proofs.size(); ++i)
  {
    const tools::reserve_proof_entry& a = again.proofs[i];
    const tools::reserve_proof_entry& b = payload.proofs[i];
    if (a.txid != b.txid || a.index_in_tx != b.index_in_tx || a.shared_secret != b.shared_secret ||
        a.key_image != b.key_image ||
        std::memcmp(&a.shared_secret_signature, &b.shared_secret_signature, sizeof(crypto::signature)) != 0 ||
        std::memcmp(&a.key_image_signature, &b.key_image_signature, sizeof(crypto::signature)) != 0)
      std::abort();
  }
  return 0;
}
