// The core's calls into manager and pool members that are still being built: block
// templates, and the pool's relay state, timed work and re-validation. Until those
// members exist each call here refuses or does nothing.
#include "zazorededa_core/zazorededa_core.h"

#include "orvik/log.h"

#define CORE_CAT "cn"

namespace zazorededa {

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

void core::pool_set_relayed(orvik::span<const crypto::hash> hashes, relay_method, std::vector<bool>& just_broadcasted)
{
  just_broadcasted.assign(hashes.size(), false);
}

bool core::pool_get_relayable(std::vector<std::tuple<crypto::hash, blobdata, relay_method>>&) { return false; }

void core::pool_on_idle() {}

void core::pool_validate(std::uint8_t) {}

} // namespace zazorededa
