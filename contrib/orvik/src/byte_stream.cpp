#include "orvik/byte_stream.h"

#include <algorithm>
#include <new>
#include <utility>

namespace orvik
{
  byte_stream::byte_stream(byte_stream&& source) noexcept
    : buffer_(std::move(source.buffer_)), next_write_(source.next_write_), end_(source.end_)
  {
    source.next_write_ = nullptr;
    source.end_ = nullptr;
  }

  byte_stream& byte_stream::operator=(byte_stream&& source) noexcept
  {
    if (this != &source)
    {
      buffer_ = std::move(source.buffer_);
      next_write_ = source.next_write_;
      end_ = source.end_;
      source.next_write_ = nullptr;
      source.end_ = nullptr;
    }
    return *this;
  }

  void byte_stream::overflow(const std::size_t requested)
  {
    const std::size_t used = size();
    const std::size_t cap = capacity();
    const std::size_t room = available();
    byte_buffer buffer = take_buffer();

    const std::size_t shortfall = requested > room ? requested - room : 0;
    const std::size_t growth = std::max({std::size_t(4096), cap, shortfall});
    buffer = byte_buffer_increase(std::move(buffer), cap, growth);
    if (!buffer)
      throw std::bad_alloc{};

    buffer_ = std::move(buffer);
    next_write_ = buffer_.get() + used;
    end_ = buffer_.get() + cap + growth;
  }

  byte_buffer byte_stream::take_buffer() noexcept
  {
    next_write_ = nullptr;
    end_ = nullptr;
    return std::move(buffer_);
  }
} // namespace orvik
