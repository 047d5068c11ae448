#include "wallet/files/wallet_records.h"

#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/tx_checks.h"

namespace tools
{
crypto::public_key transfer_details::get_public_key() const
{
  WALLET_THROW_IF(m_tx.vout.size() <= m_internal_output_index, error::wallet_internal_error,
                  "Too few outputs, outputs may be corrupted");
  crypto::public_key output_public_key;
  WALLET_THROW_IF(!zazorededa::get_output_public_key(m_tx.vout[m_internal_output_index], output_public_key),
                  error::wallet_internal_error, "Unable to get output public key from output");
  return output_public_key;
}
} // namespace tools
