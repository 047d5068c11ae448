#include "orvik/byte_slice.h"

#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "orvik/byte_stream.h"

namespace orvik
{
  namespace
  {
    // Bytes follow the header in the same block.
    struct raw_byte_slice final : byte_slice_data
    {
      ~raw_byte_slice() noexcept override = default;
    };
    static_assert(sizeof(raw_byte_slice) == byte_buffer_prefix, "prefix must hold the header exactly");

    template<typename T>
    struct adapted_byte_slice final : byte_slice_data
    {
      explicit adapted_byte_slice(T&& source) noexcept : buffer(std::move(source)) {}
      ~adapted_byte_slice() noexcept override = default;
      T buffer;
    };

    template<typename T>
    byte_slice_data* adopt(T& source, span<const std::uint8_t>& portion)
    {
      // Allocate first so a failure leaves the source untouched.
      void* const block = std::malloc(sizeof(adapted_byte_slice<T>));
      if (!block)
        throw std::bad_alloc{};
      auto* owner = new (block) adapted_byte_slice<T>{std::move(source)};
      portion = {reinterpret_cast<const std::uint8_t*>(owner->buffer.data()), owner->buffer.size()};
      return owner;
    }

    std::uint8_t* block_of(std::uint8_t* buffer) noexcept
    {
      return buffer - byte_buffer_prefix;
    }
  } // namespace

  byte_slice_data::~byte_slice_data() noexcept = default;

  void release_byte_slice::call(void*, void* ptr) noexcept
  {
    if (!ptr)
      return;
    auto* owner = static_cast<byte_slice_data*>(ptr);
    if (owner->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
      owner->~byte_slice_data();
      std::free(ptr);
    }
  }

  void release_byte_buffer::operator()(std::uint8_t* buffer) const noexcept
  {
    if (buffer)
      std::free(block_of(buffer));
  }

  byte_buffer byte_buffer_resize(byte_buffer buffer, std::size_t length) noexcept
  {
    if (std::numeric_limits<std::size_t>::max() - byte_buffer_prefix < length)
      return nullptr;
    void* const old_block = buffer ? block_of(buffer.get()) : nullptr;
    void* const new_block = std::realloc(old_block, byte_buffer_prefix + length);
    if (!new_block)
      return nullptr; // `buffer` still owns the old block and frees it
    buffer.release();
    return byte_buffer{static_cast<std::uint8_t*>(new_block) + byte_buffer_prefix};
  }

  byte_buffer byte_buffer_increase(byte_buffer buffer, std::size_t current, std::size_t more)
  {
    if (std::numeric_limits<std::size_t>::max() - current < more)
      throw std::range_error{"byte_buffer_increase size_t overflow"};
    return byte_buffer_resize(std::move(buffer), current + more);
  }

  byte_slice::byte_slice(byte_slice_data* owner, span<const std::uint8_t> portion) noexcept
    : storage_(owner), portion_(portion)
  {
    if (owner)
      owner->ref_count.fetch_add(1, std::memory_order_relaxed);
  }

  byte_slice::byte_slice(std::initializer_list<span<const std::uint8_t>> sources)
    : byte_slice()
  {
    std::size_t total = 0;
    for (const auto& source : sources)
    {
      if (std::numeric_limits<std::size_t>::max() - total < source.size())
        throw std::bad_alloc{};
      total += source.size();
    }
    if (total == 0)
      return;
    if (std::numeric_limits<std::size_t>::max() - byte_buffer_prefix < total)
      throw std::bad_alloc{};

    void* const block = std::malloc(byte_buffer_prefix + total);
    if (!block)
      throw std::bad_alloc{};
    storage_.reset(new (block) raw_byte_slice{});

    std::uint8_t* const bytes = static_cast<std::uint8_t*>(block) + byte_buffer_prefix;
    std::uint8_t* out = bytes;
    for (const auto& source : sources)
    {
      if (source.size())
        std::memcpy(out, source.data(), source.size());
      out += source.size();
    }
    portion_ = {bytes, total};
  }

  byte_slice::byte_slice(std::string&& buffer) : byte_slice()
  {
    if (!buffer.empty())
      storage_.reset(adopt(buffer, portion_));
  }

  byte_slice::byte_slice(std::vector<std::uint8_t>&& buffer) : byte_slice()
  {
    if (!buffer.empty())
      storage_.reset(adopt(buffer, portion_));
  }

  byte_slice::byte_slice(byte_stream&& stream, const bool shrink) : byte_slice()
  {
    const std::size_t used = stream.size();
    if (used == 0)
      return;
    const std::size_t unused = stream.available();
    byte_buffer buffer = stream.take_buffer();
    if (shrink && 4095 < unused)
    {
      buffer = byte_buffer_resize(std::move(buffer), used);
      if (!buffer)
        throw std::bad_alloc{};
    }
    std::uint8_t* const bytes = buffer.release();
    storage_.reset(new (block_of(bytes)) raw_byte_slice{});
    portion_ = {bytes, used};
  }

  byte_slice::byte_slice(byte_slice&& source) noexcept
    : storage_(std::move(source.storage_)), portion_(source.portion_)
  {
    source.portion_ = {};
  }

  byte_slice& byte_slice::operator=(byte_slice&& source) noexcept
  {
    if (this != &source)
    {
      storage_ = std::move(source.storage_);
      portion_ = source.portion_;
      source.portion_ = {};
    }
    return *this;
  }

  std::size_t byte_slice::remove_prefix(const std::size_t n) noexcept
  {
    if (n < portion_.size())
    {
      portion_ = {portion_.data() + n, portion_.size() - n};
      return n;
    }
    const std::size_t removed = portion_.size();
    portion_ = {portion_.data() + removed, 0};
    storage_.reset();
    return removed;
  }

  byte_slice byte_slice::take_slice(const std::size_t n) noexcept
  {
    byte_slice out;
    if (n == 0)
      return out;
    const std::size_t count = n < portion_.size() ? n : portion_.size();
    const span<const std::uint8_t> taken{portion_.data(), count};
    if (count < portion_.size())
    {
      out = byte_slice{storage_.get(), taken};
      portion_ = {portion_.data() + count, portion_.size() - count};
    }
    else
    {
      out.storage_ = std::move(storage_);
      out.portion_ = taken;
      portion_ = {portion_.data() + count, 0};
    }
    return out;
  }

  byte_slice byte_slice::get_slice(const std::size_t begin, const std::size_t end) const
  {
    if (end < begin || portion_.size() < end)
      throw std::out_of_range{"bad slice range"};
    if (begin == end)
      return {};
    return {storage_.get(), {portion_.data() + begin, end - begin}};
  }

  byte_slice::storage_ptr byte_slice::take_buffer() noexcept
  {
    portion_ = {};
    return std::move(storage_);
  }
} // namespace orvik
