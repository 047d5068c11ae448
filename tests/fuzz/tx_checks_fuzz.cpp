// The chain-free transaction checks on transactions parsed from arbitrary bytes, as a
// peer would send them. A refusal must say why through exactly the flags its check
// owns; an acceptance sets none; expansion against rings of the right sizes must give
// back those rings. A key image that is no point may throw std::runtime_error.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ringct/rctOps.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"
#include "zazorededa_core/tx_verification_utils.h"
#include "zazorededa_core/node/zazorededa_core.h"

namespace {

using zazorededa::tx_verification_context;

int reason_count(const tx_verification_context& t)
{
  return int(t.m_invalid_input) + int(t.m_invalid_output) + int(t.m_overspend);
}

void check_semantics(const zazorededa::transaction& tx, std::uint8_t hf)
{
  tx_verification_context tvc{};
  bool ok = false;
  try
  {
    ok = zazorededa::core::check_tx_semantic(tx, tvc, hf);
  }
  catch (const std::runtime_error&)
  {
    if (tvc.m_verification_failed || reason_count(tvc) != 0)
      std::abort();
    return;
  }
  if (ok != !tvc.m_verification_failed || reason_count(tvc) != (ok ? 0 : 1) || tvc.m_too_big)
    std::abort();
}

void check_outputs(const zazorededa::transaction& tx, std::uint8_t hf)
{
  tx_verification_context tvc{};
  const bool ok = zazorededa::Blockchain::check_tx_outputs(tx, tvc, hf);
  tx_verification_context expected{};
  expected.m_invalid_output = !ok;
  if (std::memcmp(&tvc, &expected, sizeof(tvc)) != 0)
    std::abort();
}

void check_expansion(zazorededa::transaction tx)
{
  if (tx.version != 2 || tx.rct_signatures.type < rct::rct_type::simple ||
      tx.rct_signatures.type > rct::rct_type::bulletproof_plus)
    return;
  rct::ctkeyM rings;
  for (const auto& in : tx.vin)
  {
    const auto* k = std::get_if<zazorededa::txin_to_key>(&in);
    if (!k || k->key_offsets.empty() || k->key_offsets.size() > 64)
      return;
    rings.emplace_back(k->key_offsets.size(), rct::ctkey{rct::G, rct::H});
  }
  const crypto::hash prefix = zazorededa::get_transaction_prefix_hash(tx);
  if (!zazorededa::Blockchain::expand_transaction_2(tx, prefix, rings))
    return;
  if (tx.rct_signatures.mixRing.size() != rings.size())
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string blob(reinterpret_cast<const char*>(data), size);
  zazorededa::transaction tx;
  if (!zazorededa::parse_and_validate_tx_from_blob(blob, tx))
    return 0;
  for (std::uint8_t hf : {1, 6, 8, 14, 16, 17})
  {
    check_semantics(tx, hf);
    check_outputs(tx, hf);
  }
  check_expansion(tx);
  return 0;
}
