// Binary form: a 9-byte header, then the root section. Integers are little
// endian; counts and string lengths are varints whose low two bits give the
// width. The reader checks every count and length against the bytes left and
// the limits before it allocates.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <sstream>
#include <stdexcept>

#include "orvik/storages/portable_storage.h"
#include "orvik/storages/portable_storage_to_bin.h"
#include "section_block_pool.h"

namespace orvik
{
namespace serialization
{
  namespace
  {
    constexpr std::uint32_t signature_a = 0x01011101;
    constexpr std::uint32_t signature_b = 0x01020101;
    constexpr std::uint8_t format_version = 1;
    constexpr std::size_t header_size = 9;
    constexpr unsigned recursion_limit = 100;

    enum : std::uint8_t
    {
      type_int64 = 1,
      type_int32 = 2,
      type_int16 = 3,
      type_int8 = 4,
      type_uint64 = 5,
      type_uint32 = 6,
      type_uint16 = 7,
      type_uint8 = 8,
      type_double = 9,
      type_string = 10,
      type_bool = 11,
      type_object = 12,
      type_array = 13,
      flag_array = 0x80,
    };

    [[noreturn]] void fail(const std::string& message)
    {
      LOG_ERROR_CAT("serialization", message);
      throw std::runtime_error(message);
    }

    template<typename T>
    struct type_code;
    template<> struct type_code<std::int64_t> { static constexpr std::uint8_t value = type_int64; };
    template<> struct type_code<std::int32_t> { static constexpr std::uint8_t value = type_int32; };
    template<> struct type_code<std::int16_t> { static constexpr std::uint8_t value = type_int16; };
    template<> struct type_code<std::int8_t> { static constexpr std::uint8_t value = type_int8; };
    template<> struct type_code<std::uint64_t> { static constexpr std::uint8_t value = type_uint64; };
    template<> struct type_code<std::uint32_t> { static constexpr std::uint8_t value = type_uint32; };
    template<> struct type_code<std::uint16_t> { static constexpr std::uint8_t value = type_uint16; };
    template<> struct type_code<std::uint8_t> { static constexpr std::uint8_t value = type_uint8; };
    template<> struct type_code<double> { static constexpr std::uint8_t value = type_double; };
    template<> struct type_code<std::string> { static constexpr std::uint8_t value = type_string; };
    template<> struct type_code<bool> { static constexpr std::uint8_t value = type_bool; };
    template<> struct type_code<section> { static constexpr std::uint8_t value = type_object; };
    template<> struct type_code<array_entry> { static constexpr std::uint8_t value = type_array; };

    // ---------------------------------------------------------------- writer
    template<typename T>
    void put_le(byte_stream& out, T value)
    {
      std::uint8_t bytes[sizeof(T)];
      std::uint64_t bits = 0;
      static_assert(sizeof(T) <= 8, "fixed-size values only");
      std::memcpy(&bits, &value, sizeof(T));
      for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = std::uint8_t(bits >> (8 * i));
      out.write(bytes, sizeof(T));
    }

    void pack_string(byte_stream& out, const std::string& s)
    {
      pack_varint(out, s.size());
      out.write(s.data(), s.size());
    }

    void pack_section(byte_stream& out, const section& s);

    struct array_entry_store_visitor
    {
      byte_stream& out;

      template<typename T>
      void operator()(const array_entry_t<T>& a) const
      {
        out.put(std::uint8_t(flag_array | type_code<T>::value));
        pack_varint(out, a.m_values.size());
        for (const auto& v : a.m_values)
          element(v);
      }

      template<typename T>
      void element(const T& v) const
      {
        put_le<T>(out, v);
      }
      void element(bool v) const { out.put(v ? 1 : 0); }
      void element(const std::string& v) const { pack_string(out, v); }
      void element(const section& v) const { pack_section(out, v); }
      void element(const array_entry& v) const { visit_array(*this, v); }
    };

    struct storage_entry_store_visitor
    {
      byte_stream& out;

      template<typename T>
      void operator()(const T& v) const
      {
        out.put(type_code<T>::value);
        put_le<T>(out, v);
      }
      void operator()(bool v) const
      {
        out.put(type_bool);
        out.put(v ? 1 : 0);
      }
      void operator()(const std::string& v) const
      {
        out.put(type_string);
        pack_string(out, v);
      }
      void operator()(const section& v) const
      {
        out.put(type_object);
        pack_section(out, v);
      }
      void operator()(const array_entry& v) const { visit_array(array_entry_store_visitor{out}, v); }
    };

    void pack_section(byte_stream& out, const section& s)
    {
      pack_varint(out, s.m_entry_map.size());
      for (const auto& [name, entry] : s.m_entry_map)
      {
        if (name.empty())
          fail("storage_entry_name is empty");
        if (name.size() > 254)
        {
          std::ostringstream ss;
          ss << "storage_entry_name is too long: " << name.size() << ", val: " << name;
          fail(ss.str());
        }
        out.put(std::uint8_t(name.size()));
        out.write(name.data(), name.size());
        visit_entry(storage_entry_store_visitor{out}, entry);
      }
    }

    // ---------------------------------------------------------------- reader
    // Every read counts as a fixed number of nesting levels below the section
    // it is in, and input that goes past recursion_limit - 1 levels is refused.
    // The counts are those the reader has always used, so the same inputs pass
    // and fail with the same message; the depth checks stay in the order the
    // other checks had relative to them.
    class throwable_buffer_reader
    {
    public:
      throwable_buffer_reader(const std::uint8_t* data, std::size_t size, const portable_storage::limits_t* limits)
        : m_ptr(data), m_count(size)
      {
        if (limits)
        {
          m_max_objects = limits->max_objects;
          m_max_fields = limits->max_fields;
          m_max_strings = limits->max_strings;
        }
      }

      void read_root(section& s) { read_section(s, 0); }

    private:
      static constexpr unsigned deepest = recursion_limit - 1;

      static void need_depth(unsigned depth)
      {
        if (depth > deepest)
          fail_recursion();
      }

      // Failures are out of line, so the reads themselves stay small enough to inline.
      [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void fail_recursion()
      {
        std::ostringstream ss;
        ss << "Wrong blob data in portable storage: recursion limitation (" << recursion_limit << ") exceeded";
        fail(ss.str());
      }
      [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void fail_short(std::size_t n, std::size_t left)
      {
        std::ostringstream ss;
        ss << " attempt to read " << n << " bytes from buffer with " << left << " bytes remained";
        fail(ss.str());
      }
      [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void fail_bool(std::uint8_t byte)
      {
        std::ostringstream ss;
        ss << "Invalid bool value " << unsigned(byte);
        fail(ss.str());
      }
      [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void fail_type(std::uint8_t code)
      {
        std::ostringstream ss;
        ss << "unknown entry_type code = " << unsigned(code);
        fail(ss.str());
      }
      [[noreturn]] [[gnu::cold]] [[gnu::noinline]] static void fail_duplicate(const std::string& name)
      {
        fail("duplicate key: " + name);
      }

      void need_bytes(std::size_t n)
      {
        if (m_count < n)
          fail_short(n, m_count);
      }

      // REQUIRES: sizeof(T) bytes left.
      template<typename T>
      T take_le() noexcept
      {
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
          bits |= std::uint64_t(m_ptr[i]) << (8 * i);
        T v;
        std::memcpy(&v, &bits, sizeof(T));
        m_ptr += sizeof(T);
        m_count -= sizeof(T);
        return v;
      }

      // A one-byte field (a type code or a name length) read from depth d.
      std::uint8_t read_byte(unsigned d)
      {
        need_depth(d + 2);
        need_bytes(1);
        return take_le<std::uint8_t>();
      }

      // A fixed-size value read from depth d.
      template<typename T>
      T read_fixed(unsigned d)
      {
        need_depth(d + 3);
        need_bytes(sizeof(T));
        return take_le<T>();
      }

      bool read_bool(unsigned d)
      {
        need_depth(d + 3);
        need_bytes(1);
        const std::uint8_t byte = take_le<std::uint8_t>();
        if (byte > 1)
          fail_bool(byte);
        return byte != 0;
      }

      std::uint64_t read_varint(unsigned d)
      {
        need_depth(d + 1);
        if (m_count == 0)
          fail("empty buff, expected place for varint");
        need_depth(d + 4);
        switch (*m_ptr & 3)
        {
        case 0: need_bytes(1); return take_le<std::uint8_t>() >> 2;
        case 1: need_bytes(2); return take_le<std::uint16_t>() >> 2;
        case 2: need_bytes(4); return take_le<std::uint32_t>() >> 2;
        default: need_bytes(8); return take_le<std::uint64_t>() >> 2;
        }
      }

      // A length and the text; the view points into the buffer.
      std::string_view read_text(unsigned d)
      {
        need_depth(d + 1);
        const std::uint64_t len = read_varint(d + 1);
        if (len > 1999999999)
        {
          std::ostringstream ss;
          ss << "to big string len value in storage: " << len;
          fail(ss.str());
        }
        if (len > m_count)
        {
          std::ostringstream ss;
          ss << "string len count value " << len << " goes out of remain storage len " << m_count;
          fail(ss.str());
        }
        const std::string_view text(reinterpret_cast<const char*>(m_ptr), std::size_t(len));
        m_ptr += len;
        m_count -= len;
        return text;
      }

      void read_section(section& s, unsigned d)
      {
        need_depth(d + 1);
        auto& entries = s.m_entry_map;
        entries.clear();
        const std::uint64_t count = read_varint(d + 1);
        if (count > m_max_fields - m_fields)
          fail("Too many object fields");
        m_fields += count;
        // The smallest entry takes four bytes, which bounds what a count can reserve.
        entries.reserve(std::size_t(std::min<std::uint64_t>(count, m_count / 4)), m_pool);
        for (std::uint64_t i = 0; i < count; ++i)
        {
          const std::uint8_t len = read_byte(d + 2);
          if (len == 0)
            fail("Section name is missing");
          need_bytes(len);
          const std::string_view name(reinterpret_cast<const char*>(m_ptr), len);
          m_ptr += len;
          m_count -= len;
          section_entries::value_type* const added = entries.try_add(name);
          if (!added)
            fail_duplicate(std::string(name));
          try
          {
            read_entry(added->second, d + 1);
          }
          catch (...)
          {
            // As if the entry had never been started.
            entries.erase(name);
            throw;
          }
        }
      }

      void read_entry(storage_entry& e, unsigned d)
      {
        need_depth(d + 1);
        const std::uint8_t type = read_byte(d + 1);
        if (type & flag_array)
        {
          read_array(e, type & 0x7F, d + 1);
          return;
        }
        auto& v = e.base();
        switch (type)
        {
        case type_int64: v.emplace<std::int64_t>(read_fixed<std::int64_t>(d + 1)); return;
        case type_int32: v.emplace<std::int32_t>(read_fixed<std::int32_t>(d + 1)); return;
        case type_int16: v.emplace<std::int16_t>(read_fixed<std::int16_t>(d + 1)); return;
        case type_int8: v.emplace<std::int8_t>(read_fixed<std::int8_t>(d + 1)); return;
        case type_uint64: v.emplace<std::uint64_t>(read_fixed<std::uint64_t>(d + 1)); return;
        case type_uint32: v.emplace<std::uint32_t>(read_fixed<std::uint32_t>(d + 1)); return;
        case type_uint16: v.emplace<std::uint16_t>(read_fixed<std::uint16_t>(d + 1)); return;
        case type_uint8: v.emplace<std::uint8_t>(read_fixed<std::uint8_t>(d + 1)); return;
        case type_double: v.emplace<double>(read_fixed<double>(d + 1)); return;
        case type_bool: v.emplace<bool>(read_bool(d + 1)); return;
        case type_string:
          need_depth(d + 2);
          if (m_strings + 1 > m_max_strings)
            fail("Too many strings");
          ++m_strings;
          need_depth(d + 3);
          {
            const std::string_view text = read_text(d + 3);
            v.emplace<std::string>(text.data(), text.size());
          }
          return;
        case type_object:
          need_depth(d + 2);
          if (m_objects >= m_max_objects)
            fail("Too many objects");
          ++m_objects;
          read_section(v.emplace<section>(), d + 2);
          return;
        case type_array:
        {
          need_depth(d + 2);
          const std::uint8_t inner = read_byte(d + 2);
          if (!(inner & flag_array))
            fail("wrong type sequenses");
          read_array(e, inner & 0x7F, d + 2);
          return;
        }
        default: fail_type(type);
        }
      }

      void read_array(storage_entry& e, std::uint8_t code, unsigned d)
      {
        need_depth(d + 1);
        switch (code)
        {
        case type_int64: return read_elements<std::int64_t>(e, 8, d + 1);
        case type_int32: return read_elements<std::int32_t>(e, 4, d + 1);
        case type_int16: return read_elements<std::int16_t>(e, 2, d + 1);
        case type_int8: return read_elements<std::int8_t>(e, 1, d + 1);
        case type_uint64: return read_elements<std::uint64_t>(e, 8, d + 1);
        case type_uint32: return read_elements<std::uint32_t>(e, 4, d + 1);
        case type_uint16: return read_elements<std::uint16_t>(e, 2, d + 1);
        case type_uint8: return read_elements<std::uint8_t>(e, 1, d + 1);
        case type_double: return read_elements<double>(e, 8, d + 1);
        // An empty string is one byte: a larger minimum would refuse arrays
        // of short strings that the writer itself produces.
        case type_string: return read_elements<std::string>(e, 1, d + 1);
        case type_bool: return read_elements<bool>(e, 1, d + 1);
        case type_object: return read_elements<section>(e, 1, d + 1);
        case type_array: return read_elements<array_entry>(e, 1, d + 1);
        default: fail_type(code);
        }
      }

      template<typename T>
      void read_elements(storage_entry& e, std::size_t min_size, unsigned d)
      {
        need_depth(d + 1);
        const std::uint64_t count = read_varint(d + 1);
        if (count > m_count / min_size)
          fail("Size sanity check failed");
        if constexpr (std::is_same<T, std::string>::value)
        {
          if (count > m_max_strings - m_strings)
            fail("Too many strings");
          m_strings += count;
        }
        if constexpr (std::is_same<T, section>::value)
        {
          if (count > m_max_objects - m_objects)
            fail("Too many objects");
          m_objects += count;
        }
        auto& values =
          std::get<array_entry_t<T>>(e.base().emplace<array_entry>(std::in_place_type<array_entry_t<T>>).base())
            .m_values;
        if constexpr (std::is_same<T, array_entry>::value)
        {
          if (count > 0)
          {
            need_depth(d + 2);
            fail("Reading array entry is not supported");
          }
        }
        else if constexpr (std::is_same<T, section>::value)
        {
          values.resize(std::size_t(count));
          for (auto& s : values)
          {
            need_depth(d + 2);
            read_section(s, d + 2);
          }
        }
        else if constexpr (std::is_same<T, std::string>::value)
        {
          values.reserve(std::size_t(count));
          for (std::uint64_t i = 0; i < count; ++i)
          {
            need_depth(d + 2);
            const std::string_view text = read_text(d + 2);
            values.emplace_back(text.data(), text.size());
          }
        }
        else if constexpr (std::is_same<T, bool>::value)
        {
          values.reserve(std::size_t(count));
          for (std::uint64_t i = 0; i < count; ++i)
            values.push_back(read_bool(d + 1));
        }
        else
        {
          if (count == 0)
            return;
          need_depth(d + 4);
          // The size check above leaves sizeof(T) bytes for every element.
          values.reserve(std::size_t(count));
          for (std::uint64_t i = 0; i < count; ++i)
            values.push_back(take_le<T>());
        }
      }

      section_entries::block_pool m_pool;
      const std::uint8_t* m_ptr;
      std::size_t m_count;
      std::size_t m_objects = 0;
      std::size_t m_fields = 0;
      std::size_t m_strings = 0;
      std::size_t m_max_objects = std::numeric_limits<std::size_t>::max();
      std::size_t m_max_fields = std::numeric_limits<std::size_t>::max();
      std::size_t m_max_strings = std::numeric_limits<std::size_t>::max();
    };
  } // namespace

  void pack_varint(byte_stream& out, std::uint64_t v)
    {
      if (v <= 63)
        put_le<std::uint8_t>(out, std::uint8_t(v << 2));
      else if (v <= 16383)
        put_le<std::uint16_t>(out, std::uint16_t((v << 2) | 1));
      else if (v <= 1073741823)
        put_le<std::uint32_t>(out, std::uint32_t((v << 2) | 2));
      else if (v <= 4611686018427387903ull)
        put_le<std::uint64_t>(out, (v << 2) | 3);
      else
      {
        std::ostringstream ss;
        ss << "failed to pack varint - too big amount = " << v;
        fail(ss.str());
      }
    }

  bool portable_storage::store_to_binary(byte_stream& out)
  {
    try
    {
      static const std::uint8_t header[header_size] = {0x01, 0x11, 0x01, 0x01, 0x01, 0x01, 0x02, 0x01, format_version};
      out.reserve(header_size);
      out.write(header, header_size);
      pack_section(out, m_root_section);
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::store_to_binary", "serialization", false)
  }

  bool portable_storage::store_to_binary(byte_slice& target, std::size_t initial_size)
  {
    try
    {
      byte_stream stream;
      if (initial_size)
        stream.reserve(initial_size);
      const bool ok = store_to_binary(stream);
      target = byte_slice{std::move(stream), false};
      return ok;
    }
    ORVIK_PS_CATCH("portable_storage::store_to_binary", "serialization", false)
  }

  bool portable_storage::load_from_binary(span<const std::uint8_t> source, const limits_t* limits)
  {
    try
    {
      m_root_section.m_entry_map.clear();
      if (source.size() < header_size)
      {
        LOG_ERROR_CAT("serialization", "portable_storage: wrong binary format, packet size = "
                                   << source.size() << " less than expected sizeof(storage_block_header)="
                                   << header_size);
        return false;
      }
      const std::uint8_t* const p = source.data();
      const std::uint32_t a = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                              std::uint32_t(p[3]) << 24;
      const std::uint32_t b = std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 | std::uint32_t(p[6]) << 16 |
                              std::uint32_t(p[7]) << 24;
      if (a != signature_a || b != signature_b)
      {
        LOG_ERROR_CAT("serialization", "portable_storage: wrong binary format - signature mismatch");
        return false;
      }
      if (p[8] != format_version)
      {
        LOG_ERROR_CAT("serialization", "portable_storage: wrong binary format - unknown format ver = " << unsigned(p[8]));
        return false;
      }
      if (source.size() == header_size)
        throw std::runtime_error("throwable_buffer_reader: sz==0");
      throwable_buffer_reader reader{p + header_size, source.size() - header_size, limits};
      reader.read_root(m_root_section);
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::load_from_binary", "serialization", false)
  }
} // namespace serialization
} // namespace orvik
