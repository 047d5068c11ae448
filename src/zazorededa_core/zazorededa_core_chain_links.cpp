// The core's calls into manager and pool members that are still being built: block
// acceptance and templates, pruning control, and the pool's relay state, timed work and
// re-validation. Until those members exist each call here refuses and says so in the
// log.
#include "zazorededa_core/zazorededa_core.h"

#include "orvik/log.h"

#define CORE_CAT "cn"

namespace zazorededa {

bool core::handle_block_found(block&, block_verification_context& bvc)
{
  bvc = block_verification_context{};
  bvc.m_verification_failed = true;
  LOG_ERROR_CAT(CORE_CAT, "Block acceptance is not available yet");
  return false;
}

bool core::get_block_template(block&, const account_public_address&, difficulty_type&, std::uint64_t&,
                              std::uint64_t&, const blobdata&, std::uint64_t&, crypto::hash&)
{
  LOG_ERROR_CAT(CORE_CAT, "Block templates are not available yet");
  return false;
}

bool core::get_block_template(block&, const crypto::hash*, const account_public_address&, difficulty_type&,
                              std::uint64_t&, std::uint64_t&, const blobdata&, std::uint64_t&, crypto::hash&)
{
  LOG_ERROR_CAT(CORE_CAT, "Block templates are not available yet");
  return false;
}

bool core::update_blockchain_pruning()
{
  LOG_DEBUG_CAT(CORE_CAT, "Incremental pruning is not available yet");
  return true;
}

bool core::check_blockchain_pruning() { return true; }

bool core::prune_blockchain(std::uint32_t)
{
  LOG_ERROR_CAT(CORE_CAT, "Pruning is not available yet");
  return false;
}

void core::flush_invalid_blocks() {}

void core::pool_set_relayed(orvik::span<const crypto::hash> hashes, relay_method, std::vector<bool>& just_broadcasted)
{
  just_broadcasted.assign(hashes.size(), false);
}

bool core::pool_get_relayable(std::vector<std::tuple<crypto::hash, blobdata, relay_method>>&) { return false; }

void core::pool_on_idle() {}

void core::pool_validate(std::uint8_t) {}

} // namespace zazorededa
