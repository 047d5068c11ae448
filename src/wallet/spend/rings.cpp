// The engine's ring database: opening it, the ring key, and the ring and known-spent calls,
// all through the access layer so that a missing or failing store only ever answers false.
#include <exception>
#include <string>
#include <vector>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/span.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/rings/ringdb.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
} // namespace

bool vivero2::set_ring_database(const std::string& directory)
{
  m_ringdb_dir = directory;
  const bool opened = ringdb_access::set_ring_database(m_shared_ringdb, directory, [this] {
    zazorededa::block b;
    generate_genesis(b);
    return orvik::to_hex::string(orvik::as_byte_span(zazorededa::get_block_hash(b)));
  });
  if (!opened)
    m_ringdb_dir.clear();
  return opened;
}

namespace
{
// The derivation behind the ring key cache.
ringdb_access::key_derivation ring_key_of(vivero2& w)
{
  return [&w](crypto::chacha_key& key) {
    // From the keys in clear only: the protected form changes with every IV, and a key
    // taken from it would not find the rings again after the next open.
    WALLET_THROW_IF(w.keys_encrypted(), error::wallet_internal_error,
                    "The ring database key needs the secret keys in clear");
    w.generate_chacha_key_from_secret_keys(key);
  };
}
} // namespace

crypto::chacha_key vivero2::get_ringdb_key() { return m_ringdb_key_cache.get(ring_key_of(*this)); }

bool vivero2::add_rings(const zazorededa::transaction_prefix& tx)
{
  return ringdb_access::add_rings(m_shared_ringdb.get(), m_ringdb_key_cache, ring_key_of(*this), tx);
}

bool vivero2::add_rings(const crypto::chacha_key& key, const zazorededa::transaction_prefix& tx)
{
  return ringdb_access::add_rings(m_shared_ringdb.get(), key, tx);
}

bool vivero2::remove_rings(const zazorededa::transaction_prefix& tx)
{
  return ringdb_access::remove_rings(m_shared_ringdb.get(), m_ringdb_key_cache, ring_key_of(*this), tx);
}

bool vivero2::get_ring(const crypto::key_image& key_image, std::vector<std::uint64_t>& outs)
{
  return ringdb_access::get_ring(m_shared_ringdb.get(), m_ringdb_key_cache, ring_key_of(*this), key_image, outs);
}

bool vivero2::get_ring(const crypto::chacha_key& key, const crypto::key_image& key_image,
                       std::vector<std::uint64_t>& outs)
{
  return ringdb_access::get_ring(m_shared_ringdb.get(), key, key_image, outs);
}

bool vivero2::get_rings(const crypto::chacha_key& key, const std::vector<crypto::key_image>& key_images,
                        std::vector<std::vector<std::uint64_t>>& outs)
{
  return ringdb_access::get_rings(m_shared_ringdb.get(), key, key_images, outs);
}

bool vivero2::set_ring(const crypto::key_image& key_image, const std::vector<std::uint64_t>& outs, bool relative)
{
  return ringdb_access::set_ring(m_shared_ringdb.get(), m_ringdb_key_cache, ring_key_of(*this), key_image, outs,
                                 relative);
}

bool vivero2::set_rings(const std::vector<keyed_ring>& rings, bool relative)
{
  return ringdb_access::set_rings(m_shared_ringdb.get(), m_ringdb_key_cache, ring_key_of(*this), rings, relative);
}

bool vivero2::unset_ring(const std::vector<crypto::key_image>& key_images)
{
  return ringdb_access::unset_ring(m_shared_ringdb.get(), m_ringdb_key_cache, ring_key_of(*this), key_images);
}

bool vivero2::get_rings(const crypto::hash& txid, std::vector<keyed_ring>& outs)
{
  // A transaction in both maps is answered from its mined record.
  const auto confirmed = m_confirmed_txs.find(txid);
  if (confirmed != m_confirmed_txs.end())
  {
    ringdb_access::append_absolute_rings(confirmed->second.m_rings, outs);
    return true;
  }
  const auto unconfirmed = m_unconfirmed_txs.find(txid);
  if (unconfirmed != m_unconfirmed_txs.end())
  {
    ringdb_access::append_absolute_rings(unconfirmed->second.m_rings, outs);
    return true;
  }
  return false;
}

bool vivero2::unset_ring(const crypto::hash& txid)
{
  if (!m_shared_ringdb)
    return false;

  // Unsigned and unbooked: the daemon hands out transactions for free.
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::request req{};
  zazorededa::COMMAND_RPC_GET_TRANSACTIONS::response res{};
  req.txs_hashes.push_back(orvik::to_hex::string(orvik::as_byte_span(txid)));
  req.decode_as_json = false;
  req.prune = true;
  req.split = false;
  // Offline the call counts as failed, with the same text.
  m_daemon_door.call_judged(
    json_call{"/gettransactions", "gettransactions", nullptr, false, true, false}, req, res,
    [&](const daemon_outcome& outcome) {
      const bool ok = outcome.sent;
      WALLET_THROW_IF(!ok, error::wallet_internal_error, "Failed to get transaction from daemon");
      return false;
    },
    daemon_door::unbooked);
  WALLET_THROW_IF(res.txs.size() != 1, error::wallet_internal_error, "Failed to get transaction from daemon");

  zazorededa::transaction tx;
  crypto::hash tx_hash{};
  if (!get_pruned_tx(res.txs.front(), tx, tx_hash))
    return false;
  WALLET_THROW_IF(tx_hash != txid, error::wallet_internal_error, "Failed to get the right transaction from daemon");
  return remove_rings(tx);
}

bool vivero2::blackball_output(const ringdb_output& output)
{
  return ringdb_access::blackball_output(m_shared_ringdb.get(), output);
}

bool vivero2::set_blackballed_outputs(const std::vector<ringdb_output>& outputs, bool add)
{
  return ringdb_access::set_blackballed_outputs(m_shared_ringdb.get(), outputs, add);
}

bool vivero2::unblackball_output(const ringdb_output& output)
{
  return ringdb_access::unblackball_output(m_shared_ringdb.get(), output);
}

bool vivero2::is_output_blackballed(const ringdb_output& output) const
{
  return ringdb_access::is_output_blackballed(m_shared_ringdb.get(), output);
}

bool vivero2::find_and_save_rings(bool force)
{
  // Rings are recorded as the wallet's own spends are scanned; nothing is left to collect.
  if (force)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "vivero2::find_and_save_rings() is deprecated");
    return false;
  }
  m_ring_scan_done = true;
  return true;
}

} // namespace tools
