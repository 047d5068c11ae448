// Immutable, reference-counted views of serialised bytes.
//
// A byte_slice shows a run of bytes owned by a byte_slice_data. Several slices
// may share one owner; the owner's count is the only shared mutable state and
// is changed atomically, so slices sharing an owner may live on different
// threads. Every owner sits in a malloc block and is disposed of by its virtual
// destructor followed by free(), always inside release_byte_slice::call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "orvik/span.h"

namespace orvik
{
  class byte_stream;

  struct byte_slice_data
  {
    byte_slice_data() noexcept : ref_count(1) {}
    byte_slice_data(const byte_slice_data&) = delete;
    byte_slice_data& operator=(const byte_slice_data&) = delete;
    virtual ~byte_slice_data() noexcept;

    std::atomic<std::size_t> ref_count;
  };

  // Release callback of an owner; the first argument is unused.
  struct release_byte_slice
  {
    static void call(void* user, void* owner) noexcept;
    void operator()(byte_slice_data* owner) const noexcept { call(nullptr, owner); }
  };

  // Owning pointer to a stream buffer. It points just after a reserved prefix
  // of sizeof(byte_slice_data) bytes, where a slice header is written in place
  // when the buffer becomes a slice.
  struct release_byte_buffer
  {
    void operator()(std::uint8_t* buffer) const noexcept;
  };
  using byte_buffer = std::unique_ptr<std::uint8_t, release_byte_buffer>;

  constexpr std::size_t byte_buffer_prefix = sizeof(byte_slice_data);

  // Reallocates to `length` usable bytes; null on failure (the old buffer is
  // then released) or when the prefix would not fit.
  byte_buffer byte_buffer_resize(byte_buffer buffer, std::size_t length) noexcept;

  // REQUIRES: current is the usable size of buffer. Throws std::range_error
  // when current + more overflows.
  byte_buffer byte_buffer_increase(byte_buffer buffer, std::size_t current, std::size_t more);

  class byte_slice
  {
  public:
    using storage_ptr = std::unique_ptr<byte_slice_data, release_byte_slice>;

    byte_slice() noexcept : storage_(nullptr), portion_() {}

    // Shares `owner` (count + 1); `portion` must lie inside its memory.
    byte_slice(byte_slice_data* owner, span<const std::uint8_t> portion) noexcept;

    // Copies the spans, in order, into one new block.
    explicit byte_slice(std::initializer_list<span<const std::uint8_t>> sources);

    // Adopt the container without copying; an empty source is not taken.
    explicit byte_slice(std::string&& buffer);
    explicit byte_slice(std::vector<std::uint8_t>&& buffer);

    // Adopts the stream's buffer in place. With shrink, a buffer wasting more
    // than 4095 bytes is cut down to the used size first.
    byte_slice(byte_stream&& stream, bool shrink = true);

    byte_slice(byte_slice&& source) noexcept;
    byte_slice& operator=(byte_slice&& source) noexcept;
    byte_slice(const byte_slice&) = delete;
    byte_slice& operator=(const byte_slice&) = delete;
    ~byte_slice() noexcept = default;

    const std::uint8_t* begin() const noexcept { return portion_.data(); }
    const std::uint8_t* end() const noexcept { return portion_.data() + portion_.size(); }
    const std::uint8_t* data() const noexcept { return portion_.data(); }
    std::size_t size() const noexcept { return portion_.size(); }
    bool empty() const noexcept { return portion_.size() == 0; }
    span<const std::uint8_t> portion() const noexcept { return portion_; }

    // Drops up to n leading bytes; returns how many were dropped. Consuming
    // everything releases the owner.
    std::size_t remove_prefix(std::size_t n) noexcept;

    // Moves the first min(n, size()) bytes into a new slice.
    byte_slice take_slice(std::size_t n) noexcept;

    // Bytes [begin, end) sharing the owner; std::out_of_range "bad slice range".
    byte_slice get_slice(std::size_t begin, std::size_t end) const;

    // Hands out the owner and leaves this slice empty.
    storage_ptr take_buffer() noexcept;

  private:
    storage_ptr storage_;
    span<const std::uint8_t> portion_;
  };
} // namespace orvik
