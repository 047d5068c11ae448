// Frozen outputs: a flag on the owned output that keeps every spending path away from
// it until it is thawed. Setting or clearing it twice is harmless; nothing here talks to
// the daemon or writes a file.
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <variant>

#include "orvik/log.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
namespace
{
[[noreturn]] void fail_frozen(const char* text)
{
  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, text);
  throw std::runtime_error(text);
}

crypto::key_image key_image_of(const rct::key& k)
{
  crypto::key_image ki;
  static_assert(sizeof(ki) == sizeof(k.bytes), "a key image is one key");
  std::memcpy(&ki, k.bytes, sizeof(ki));
  return ki;
}
} // namespace

void vivero2::freeze(std::size_t idx)
{
  if (idx >= m_transfers.size())
    fail_frozen("Invalid transfer_details index");
  m_transfers[idx].m_frozen = true;
}

void vivero2::thaw(std::size_t idx)
{
  if (idx >= m_transfers.size())
    fail_frozen("Invalid transfer_details index");
  m_transfers[idx].m_frozen = false;
}

bool vivero2::frozen(std::size_t idx) const
{
  if (idx >= m_transfers.size())
    fail_frozen("Invalid transfer_details index");
  return m_transfers[idx].m_frozen;
}

void vivero2::freeze(const crypto::key_image& ki) { freeze(get_transfer_details(ki)); }

void vivero2::thaw(const crypto::key_image& ki) { thaw(get_transfer_details(ki)); }

bool vivero2::frozen(const crypto::key_image& ki) const { return frozen(get_transfer_details(ki)); }

bool vivero2::frozen(const transfer_details& td) const { return td.m_frozen; }

bool vivero2::frozen(const multisig_tx_set& txs) const
{
  // Gathered first so the check is one pass over the transfers, not one per input.
  std::unordered_set<crypto::key_image> spent_images;
  for (const pending_tx& ptx : txs.m_ptx)
  {
    const std::vector<zazorededa::tx_source_entry>& sources = ptx.construction_data.sources;
    if (sources.size() != ptx.tx.vin.size())
      fail_frozen("mismatched multisg tx set source sizes");
    for (std::size_t i = 0; i < sources.size(); ++i)
    {
      const auto* in = std::get_if<zazorededa::txin_to_key>(&ptx.tx.vin[i]);
      if (!in)
        fail_frozen("multisig tx cannot be miner");
      spent_images.insert(key_image_of(sources[i].multisig_data.ki));
      spent_images.insert(in->k_image);
    }
  }
  for (const transfer_details& td : m_transfers)
    if (td.m_frozen && spent_images.count(td.m_key_image))
      return true;
  return false;
}
} // namespace tools
