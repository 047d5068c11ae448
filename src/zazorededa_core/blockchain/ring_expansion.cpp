#include "zazorededa_core/blockchain/blockchain.h"

#include <variant>

#include "orvik/log.h"
#include "ringct/rctOps.h"

namespace zazorededa {

bool Blockchain::expand_transaction_2(transaction& tx, const crypto::hash& tx_prefix_hash,
                                      const rct::ctkeyM& pubkeys)
{
  if (tx.version != 2)
  {
    LOG_ERROR_CAT("blockchain", "Transaction version is not 2");
    return false;
  }

  rct::rctSig& rv = tx.rct_signatures;
  rv.message = rct::to_key(tx_prefix_hash);

  const unsigned type = rv.type;
  if (rv.type == rct::rct_type::full)
  {
    if (pubkeys.empty() || pubkeys[0].empty())
    {
      LOG_ERROR_CAT("blockchain", "empty pubkeys");
      return false;
    }
    // Full signatures take the ring transposed: row m holds member m of every input.
    rv.mixRing.resize(pubkeys[0].size());
    for (auto& row : rv.mixRing)
      row.clear();
    for (std::size_t n = 0; n < pubkeys.size(); ++n)
    {
      if (pubkeys[n].size() > pubkeys[0].size())
      {
        LOG_ERROR_CAT("blockchain", "More inputs that first ring");
        return false;
      }
      for (std::size_t m = 0; m < pubkeys[n].size(); ++m)
        rv.mixRing[m].push_back(pubkeys[n][m]);
    }
  }
  else if (rv.type >= rct::rct_type::simple && rv.type <= rct::rct_type::bulletproof_plus)
  {
    if (pubkeys.empty() || pubkeys[0].empty())
    {
      LOG_ERROR_CAT("blockchain", "empty pubkeys");
      return false;
    }
    rv.mixRing = pubkeys;
  }
  else
  {
    LOG_ERROR_CAT("blockchain", "Unsupported rct tx type: " << type);
    return false;
  }

  // A pruned transaction has no signatures to hold the key images.
  if (tx.pruned)
    return true;

  auto key_image_of = [&tx](std::size_t n) { return rct::to_key(std::get<txin_to_key>(tx.vin[n]).k_image); };

  if (rv.type == rct::rct_type::full)
  {
    if (rv.p.MGs.size() != 1)
    {
      LOG_ERROR_CAT("blockchain", "Bad MGs size");
      return false;
    }
    rv.p.MGs[0].keyImages.resize(tx.vin.size());
    for (std::size_t n = 0; n < tx.vin.size(); ++n)
      rv.p.MGs[0].keyImages[n] = key_image_of(n);
  }
  else if (rv.type == rct::rct_type::simple || rv.type == rct::rct_type::bulletproof ||
           rv.type == rct::rct_type::bulletproof2)
  {
    if (rv.p.MGs.size() != tx.vin.size())
    {
      LOG_ERROR_CAT("blockchain", "Bad MGs size");
      return false;
    }
    for (std::size_t n = 0; n < tx.vin.size(); ++n)
    {
      rv.p.MGs[n].keyImages.resize(1);
      rv.p.MGs[n].keyImages[0] = key_image_of(n);
    }
  }
  else if (rv.type == rct::rct_type::clsag || rv.type == rct::rct_type::bulletproof_plus)
  {
    if (rv.p.CLSAGs.size() != tx.vin.size())
    {
      LOG_ERROR_CAT("blockchain", "Bad CLSAGs size");
      return false;
    }
    for (std::size_t n = 0; n < tx.vin.size(); ++n)
      rv.p.CLSAGs[n].I = key_image_of(n);
  }
  else
  {
    LOG_ERROR_CAT("blockchain", "Unsupported rct tx type: " << type);
    return false;
  }
  return true;
}

} // namespace zazorededa
