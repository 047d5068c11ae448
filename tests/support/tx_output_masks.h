// The masks of a built RingCT transaction's outputs, found again from its transaction keys
// and destinations: secrets a build log must not hold. An output no destination decodes
// is left out, so a caller compares the count with the outputs'.
#pragma once

#include <cstring>
#include <vector>

#include "crypto/crypto.h"
#include "device/device.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "wallet/exchange/exchange_records.h"
#include "zazorededa_basic/tx_checks.h"

inline std::vector<rct::key> output_masks(const zazorededa::transaction& tx, const tools::pending_tx& ptx)
{
  std::vector<rct::key> masks;
  hw::device& hwdev = hw::get_device("default");
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
    for (const auto& d : ptx.construction_data.splitted_dsts)
    {
      const crypto::secret_key& key = ptx.additional_tx_keys.empty() ? ptx.tx_key : ptx.additional_tx_keys[i];
      crypto::key_derivation derivation;
      crypto::public_key expected, actual;
      if (!crypto::generate_key_derivation(d.addr.m_view_public_key, key, derivation) ||
          !crypto::derive_public_key(derivation, i, d.addr.m_spend_public_key, expected) ||
          !zazorededa::get_output_public_key(tx.vout[i], actual) || !(expected == actual))
        continue;
      crypto::ec_scalar shared;
      crypto::derivation_to_scalar(derivation, i, shared);
      rct::key amount_key, mask;
      std::memcpy(amount_key.bytes, &shared, 32);
      const std::uint64_t amount =
        rct::decodeRctSimple(tx.rct_signatures, amount_key, static_cast<unsigned>(i), mask, hwdev);
      if (rct::commit(amount, mask) == tx.rct_signatures.outPk[i].mask)
      {
        masks.push_back(mask);
        break;
      }
    }
  return masks;
}
