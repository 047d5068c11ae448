// Growable, move-only write buffer whose storage can become a byte_slice
// without copying (see byte_slice(byte_stream&&, bool)).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "orvik/byte_slice.h"
#include "orvik/span.h"

namespace orvik
{
  class byte_stream
  {
  public:
    byte_stream() noexcept : buffer_(nullptr), next_write_(nullptr), end_(nullptr) {}
    byte_stream(byte_stream&& source) noexcept;
    byte_stream& operator=(byte_stream&& source) noexcept;
    byte_stream(const byte_stream&) = delete;
    byte_stream& operator=(const byte_stream&) = delete;
    ~byte_stream() noexcept = default;

    const std::uint8_t* data() const noexcept { return buffer_.get(); }
    const std::uint8_t* tellp() const noexcept { return next_write_; }
    std::size_t size() const noexcept { return std::size_t(next_write_ - buffer_.get()); }
    std::size_t capacity() const noexcept { return std::size_t(end_ - buffer_.get()); }
    std::size_t available() const noexcept { return std::size_t(end_ - next_write_); }

    // Makes room for at least n more bytes.
    void reserve(std::size_t n)
    {
      if (available() < n)
        overflow(n);
    }

    void write(const std::uint8_t* ptr, std::size_t n)
    {
      reserve(n);
      if (n)
        std::memcpy(next_write_, ptr, n);
      next_write_ += n;
    }
    void write(const char* ptr, std::size_t n) { write(reinterpret_cast<const std::uint8_t*>(ptr), n); }
    void write(span<const std::uint8_t> bytes) { write(bytes.data(), bytes.size()); }

    void put(std::uint8_t byte)
    {
      reserve(1);
      *next_write_++ = byte;
    }

    // Grows so at least `requested` more bytes fit: by max(4096, capacity,
    // shortfall). On failure the stream is left empty and std::bad_alloc thrown.
    void overflow(std::size_t requested);

    // Hands out the buffer and leaves the stream empty.
    byte_buffer take_buffer() noexcept;

  private:
    byte_buffer buffer_;
    std::uint8_t* next_write_;
    std::uint8_t* end_;
  };
} // namespace orvik
