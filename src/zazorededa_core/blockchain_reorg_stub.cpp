// Link-only bodies until the reorganisation lands with the main-chain path.
#include <stdexcept>

#include "zazorededa_core/blockchain/blockchain.h"

namespace zazorededa {

bool Blockchain::switch_to_alternative_blockchain(std::list<block_extended_info>&, bool)
{
  throw std::logic_error("not implemented: switch_to_alternative_blockchain");
}

bool Blockchain::rollback_blockchain_switching(std::list<block>&, std::uint64_t)
{
  throw std::logic_error("not implemented: rollback_blockchain_switching");
}

} // namespace zazorededa
