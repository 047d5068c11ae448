// Whether a block is known and where, a block by id from the main chain or the stored
// alternative blocks, and the list of stored alternative blocks.
#include <mutex>
#include <stdexcept>

#include "blockchain_db/db_exceptions.h"
#include "orvik/log.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/blockchain/blockchain.h"

#define CHAIN_CAT "blockchain"

namespace zazorededa {

bool Blockchain::have_block_unlocked(const crypto::hash& id, int* where) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::have_block_unlocked");
  if (m_db->block_exists(id))
  {
    LOG_DEBUG_CAT(CHAIN_CAT, "block " << id << " found in main chain");
    if (where)
      *where = BLOCK_LOCATION_MAIN_CHAIN;
    return true;
  }
  if (m_db->get_alt_block(id, nullptr, nullptr))
  {
    LOG_DEBUG_CAT(CHAIN_CAT, "block " << id << " found in alternative chains");
    if (where)
      *where = BLOCK_LOCATION_ALT_BLOCKS;
    return true;
  }
  if (m_invalid_blocks.count(id))
  {
    LOG_DEBUG_CAT(CHAIN_CAT, "block " << id << " found in m_invalid_blocks");
    if (where)
      *where = BLOCK_LOCATION_INVALID;
    return true;
  }
  return false;
}

bool Blockchain::have_block(const crypto::hash& id, int* where) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return have_block_locked(id, where);
}

bool Blockchain::have_block_locked(const crypto::hash& id, int* where) const
{
  return have_block_unlocked(id, where);
}

bool Blockchain::get_block_by_hash(const crypto::hash& h, block& blk, bool* orphan) const
{
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  return get_block_by_hash_locked(h, blk, orphan);
}

bool Blockchain::get_block_by_hash_locked(const crypto::hash& h, block& blk, bool* orphan) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_block_by_hash");
  try
  {
    blk = m_db->get_block(h);
    if (orphan)
      *orphan = false;
    return true;
  }
  catch (const BLOCK_DNE&)
  {
    blobdata blob;
    if (!m_db->get_alt_block(h, nullptr, &blob))
      return false;
    // Parse into a copy: blk is left alone unless the answer is true.
    block parsed;
    if (!parse_and_validate_block_from_blob(blob, parsed))
    {
      LOG_ERROR_CAT(CHAIN_CAT, "Found block " << h << " in alt chain, but failed to parse it");
      throw std::runtime_error("Found block in alt chain, but failed to parse it");
    }
    blk = parsed;
    if (orphan)
      *orphan = true;
    return true;
  }
  catch (const std::exception& e)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Something went wrong fetching block by hash: " << e.what());
    throw;
  }
  catch (...)
  {
    LOG_ERROR_CAT(CHAIN_CAT, "Something went wrong fetching block hash by hash");
    throw;
  }
}

bool Blockchain::get_alternative_blocks(std::vector<block>& blocks) const
{
  LOG_TRACE_CAT(CHAIN_CAT, "Blockchain::get_alternative_blocks");
  tools::checked_lock_guard<std::recursive_mutex> l(m_blockchain_lock);
  blocks.reserve(blocks.size() + m_db->get_alt_block_count());
  m_db->for_all_alt_blocks(
    [&blocks](const crypto::hash&, const alt_block_data_t&, const blobdata_ref* blob) {
      if (!blob)
      {
        LOG_ERROR_CAT(CHAIN_CAT, "No blob, but blobs were requested");
        return false;
      }
      block b;
      if (parse_and_validate_block_from_blob(*blob, b))
        blocks.push_back(std::move(b));
      else
        LOG_ERROR_CAT(CHAIN_CAT, "Failed to parse block from blob");
      return true;
    },
    true);
  return true;
}

} // namespace zazorededa
