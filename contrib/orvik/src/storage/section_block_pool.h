// Large chunks of memory handed out in pieces to the sections of one read. A
// chunk goes back to the heap when the pool and every section holding a piece
// of it are gone; sections may end on different threads, so the count is atomic.
#pragma once

#include <atomic>
#include <cstddef>

#include "orvik/storages/portable_storage_tree.h"

namespace orvik
{
namespace serialization
{
  class section_entries::block_pool
  {
  public:
    struct chunk
    {
      std::atomic<std::size_t> holders;
    };

    block_pool() noexcept = default;
    block_pool(const block_pool&) = delete;
    block_pool& operator=(const block_pool&) = delete;
    ~block_pool()
    {
      if (m_chunk)
        release(m_chunk);
    }

    // size bytes aligned for any object and one more holder on owner, or null
    // for a piece too large to share: the caller then allocates it alone.
    void* carve(std::size_t size, chunk*& owner);
    static void release(chunk* c) noexcept;

  private:
    chunk* m_chunk = nullptr;
    unsigned char* m_next = nullptr;
    std::size_t m_left = 0;
  };
} // namespace serialization
} // namespace orvik
