// The miner's template requests. The manager's template builder is still being built;
// until it is here both forms refuse, so the miner stops instead of mining nothing.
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

} // namespace zazorededa
