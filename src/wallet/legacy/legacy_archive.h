// A reader of the two Boost.Serialization binary archive kinds that older wallet
// versions wrote: the native binary archive and the portable binary archive. It reads
// bytes only; nothing here writes either kind.
//
// The reader owns every count and length it meets: a collection count or string length
// that the bytes left cannot hold is refused before anything is allocated, so a short
// input can never ask for a large allocation. Every failure throws legacy_archive_error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>

namespace tools
{
namespace legacy
{
enum class archive_kind
{
  native,
  portable
};

// What went wrong, in the words the archive library uses for the same conditions.
class legacy_archive_error : public std::runtime_error
{
public:
  enum code_t
  {
    input_stream_error,
    invalid_signature,
    unsupported_version,
    incompatible_native_format,
    array_size_too_short,
    integer_cannot_be_represented,
    unsupported_class_version,
    malformed_data,
  };
  legacy_archive_error(code_t code, const std::string& what) : std::runtime_error(what), m_code(code) {}
  code_t code() const { return m_code; }

private:
  code_t m_code;
};

// Highest archive library version the reader takes: that of Boost 1.74, whose writers
// made the test fixtures. Native archives of versions 3 to 18 are read with the branches
// Boost 1.74's reader keeps for each; others are refused as an unsupported version.
// Portable archives are read alike whatever version they store, up to 18.
constexpr std::uint16_t NEWEST_ARCHIVE_LIBRARY_VERSION = 18;
constexpr std::uint16_t OLDEST_ARCHIVE_LIBRARY_VERSION = 3;

class legacy_archive
{
public:
  // Reads and checks the archive header. REQUIRES: data outlives the reader.
  legacy_archive(const void* data, std::size_t size, archive_kind kind);

  archive_kind kind() const { return m_kind; }
  std::uint16_t library_version() const { return m_library_version; }
  std::size_t remaining() const { return m_size - m_pos; }
  std::size_t position() const { return m_pos; }

  // Unsigned and signed integers of the given width in bytes (1, 2, 4 or 8). Plain
  // 8-bit values (char, unsigned char) are read_byte: both kinds store them raw.
  std::uint64_t read_unsigned(unsigned width);
  std::int64_t read_signed(unsigned width);
  std::uint64_t read_u64() { return read_unsigned(8); }
  std::uint32_t read_u32() { return static_cast<std::uint32_t>(read_unsigned(4)); }
  std::uint16_t read_u16() { return static_cast<std::uint16_t>(read_unsigned(2)); }
  std::int32_t read_i32() { return static_cast<std::int32_t>(read_signed(4)); }
  std::uint8_t read_byte();
  bool read_bool();
  std::string read_string();
  void read_raw(void* out, std::size_t size);

  // A collection count. min_element_bytes is the least any element can take: counts
  // that the bytes left cannot hold are refused here.
  std::uint64_t read_collection_count(std::size_t min_element_bytes = 1);
  // The item version after a collection count, where this archive holds one: every
  // collection of records, and collections of plain values in the portable kind.
  void read_item_version_of_records();
  // The same for a vector of plain values (held only in the portable kind, or in native
  // archives of library versions 4 and 5).
  void read_item_version_of_plain_vector();
  // The count of a fixed-size array whose capacity is size: anything but size is refused.
  void read_fixed_array_count(std::size_t size);

  // Starts an object of the class named class_key. The first object of each class
  // carries the class's tracking flag and stored version; version receives it. Returns
  // false when the object is a reference to one read before, which has no data.
  bool begin_object(const char* class_key, std::uint32_t& version);

  // Least bytes any integer takes in this archive kind (a portable zero is one byte).
  std::size_t min_integer_bytes(unsigned width) const { return m_kind == archive_kind::portable ? 1 : width; }

private:
  [[noreturn]] void fail_short() const;
  void read_header();
  std::uint64_t read_native(unsigned width);
  std::uint64_t read_portable(unsigned width, bool& negative);

  struct class_state
  {
    bool tracking = false;
    std::uint32_t version = 0;
  };

  const unsigned char* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  archive_kind m_kind;
  std::uint16_t m_library_version = NEWEST_ARCHIVE_LIBRARY_VERSION;
  bool m_big_endian_values = false;
  std::uint32_t m_tracked_objects = 0;
  std::map<std::string, class_state> m_classes;
};
} // namespace legacy
} // namespace tools
