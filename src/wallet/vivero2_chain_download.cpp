// Block download: the sparse chain history, one "/getblocks.bin" batch, and the pool task
// that fetches and parses the next batch while the previous one is scanned.
#include <stdexcept>

#include "wallet/vivero2.h"
#include "wallet/vivero2_chain.h"

namespace tools
{
void vivero2::get_short_chain_history(std::list<crypto::hash>& short_chain_history, std::uint64_t granularity) const
{
  (void)short_chain_history;
  (void)granularity;
  throw std::logic_error("chain history not built yet");
}

void vivero2::pull_blocks(bool, bool, std::uint64_t, std::uint64_t&, const std::list<crypto::hash>&,
                          std::vector<zazorededa::block_complete_entry>&,
                          std::vector<zazorededa::COMMAND_RPC_GET_BLOCKS_FAST::block_output_indices>&, std::uint64_t&)
{
  throw std::logic_error("block download not built yet");
}

void vivero2::pull_and_parse_next_blocks(bool, bool, std::uint64_t, std::uint64_t&, std::list<crypto::hash>&,
                                         const std::vector<zazorededa::block_complete_entry>&,
                                         const std::vector<parsed_block>&,
                                         std::vector<zazorededa::block_complete_entry>&, std::vector<parsed_block>&,
                                         bool& last, bool& error, std::exception_ptr& exception)
{
  last = false;
  error = true;
  exception = std::make_exception_ptr(std::logic_error("block download not built yet"));
}

void vivero2::parse_block_round(const zazorededa::blobdata&, zazorededa::block&, crypto::hash&, bool& error)
{
  error = true;
}
} // namespace tools
