#include "wallet/files/hashchain.h"

namespace tools
{
const crypto::hash& hashchain::genesis() const
{
  static const crypto::hash none = crypto::null_hash;
  return empty() ? none : m_genesis;
}

void hashchain::push_back(const crypto::hash& id)
{
  if (empty())
    m_genesis = id;
  m_block_hashes.push_back(id);
}

void hashchain::trim(std::uint64_t height)
{
  if (height > m_offset)
  {
    while (m_block_hashes.size() > 1)
    {
      m_block_hashes.pop_front();
      ++m_offset;
      if (m_offset >= height)
        break;
    }
  }
  m_block_hashes.shrink_to_fit();
}

void hashchain::clear()
{
  m_offset = 0;
  m_block_hashes.clear();
}

void hashchain::crop(std::uint64_t height)
{
  if (height < m_offset)
    return;
  const std::uint64_t keep = height - m_offset;
  if (keep < m_block_hashes.size())
    m_block_hashes.resize(static_cast<std::size_t>(keep));
}

void hashchain::refill(const crypto::hash& id)
{
  m_block_hashes.push_back(id);
  --m_offset;
}

void hashchain::reset(std::uint64_t offset, const crypto::hash& genesis, const std::vector<crypto::hash>& ids)
{
  m_offset = offset;
  m_genesis = genesis;
  m_block_hashes.assign(ids.begin(), ids.end());
}

exported_hashchain export_hashchain(const hashchain& chain)
{
  std::vector<crypto::hash> ids(chain.held().begin(), chain.held().end());
  return exported_hashchain(chain.offset(), chain.genesis(), std::move(ids));
}

void import_hashchain(hashchain& chain, const exported_hashchain& bc)
{
  chain.clear();
  chain.reset(std::get<0>(bc), std::get<1>(bc), std::get<2>(bc));
}

std::optional<std::uint64_t> hashchain_trim_height(std::uint64_t max_checkpoint_height,
                                                   const std::vector<std::uint64_t>& output_heights,
                                                   std::uint64_t chain_size)
{
  std::uint64_t max_height = max_checkpoint_height;
  for (const std::uint64_t h : output_heights)
    if (h < max_height)
      max_height = h;
  if (max_height == 0 || max_height >= chain_size)
    return std::nullopt;
  return max_height - 1;
}
} // namespace tools
