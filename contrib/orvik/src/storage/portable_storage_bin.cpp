// Binary form: a 9-byte header, then the root section. Integers are little
// endian; counts and string lengths are varints whose low two bits give the
// width. The reader checks every count and length against the bytes left and
// the limits before it allocates.
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <stdexcept>

#include "orvik/storages/portable_storage.h"
#include "orvik/storages/portable_storage_to_bin.h"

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

      void read_section(section& s)
      {
        level guard{*this};
        s.m_entry_map.clear();
        const std::uint64_t count = read_varint();
        if (count > m_max_fields - m_fields)
          fail("Too many object fields");
        m_fields += count;
        auto& entries = s.m_entry_map;
        std::string name;
        for (std::uint64_t i = 0; i < count; ++i)
        {
          read_sec_name(name);
          // Writers send names in ascending order: with the end as hint such a name
          // goes in after one comparison. The value is read into its place.
          const std::size_t before = entries.size();
          const auto at = entries.emplace_hint(entries.end(), std::move(name), storage_entry{});
          if (entries.size() == before)
            fail("duplicate key: " + at->first);
          try
          {
            load_storage_entry(at->second);
          }
          catch (...)
          {
            // As if the entry had never been started.
            entries.erase(at);
            throw;
          }
        }
      }

    private:
      // One nesting level of the reader; the limit bounds the stack.
      struct level
      {
        explicit level(throwable_buffer_reader& r) : m_r(r)
        {
          if (m_r.m_recursion + 1 > recursion_limit - 1)
            fail_recursion();
          ++m_r.m_recursion;
        }
        ~level() { --m_r.m_recursion; }
        level(const level&) = delete;
        level& operator=(const level&) = delete;
        throwable_buffer_reader& m_r;
      };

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

      void raw_read(void* target, std::size_t n)
      {
        level guard{*this};
        if (m_count < n)
          fail_short(n, m_count);
        if (n)
          std::memcpy(target, m_ptr, n);
        m_ptr += n;
        m_count -= n;
      }

      template<typename T>
      void read_into(T& v)
      {
        level guard{*this};
        std::uint8_t bytes[sizeof(T)];
        raw_read(bytes, sizeof(T));
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
          bits |= std::uint64_t(bytes[i]) << (8 * i);
        std::memcpy(&v, &bits, sizeof(T));
      }

      void read_into(bool& v)
      {
        level guard{*this};
        std::uint8_t byte = 0;
        raw_read(&byte, 1);
        if (byte > 1)
        {
          std::ostringstream ss;
          ss << "Invalid bool value " << unsigned(byte);
          fail(ss.str());
        }
        v = byte != 0;
      }

      void read_into(std::string& s)
      {
        level guard{*this};
        const std::uint64_t len = read_varint();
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
        s.assign(reinterpret_cast<const char*>(m_ptr), std::size_t(len));
        m_ptr += len;
        m_count -= len;
      }

      template<typename T>
      T read_value()
      {
        level guard{*this};
        T v{};
        read_into(v);
        return v;
      }

      std::uint64_t read_varint()
      {
        level guard{*this};
        if (m_count == 0)
          fail("empty buff, expected place for varint");
        switch (*m_ptr & 3)
        {
        case 0: return read_value<std::uint8_t>() >> 2;
        case 1: return read_value<std::uint16_t>() >> 2;
        case 2: return read_value<std::uint32_t>() >> 2;
        default: return read_value<std::uint64_t>() >> 2;
        }
      }

      void read_sec_name(std::string& name)
      {
        level guard{*this};
        std::uint8_t len = 0;
        read_into(len);
        if (len == 0)
          fail("Section name is missing");
        // raw_read's own level and check, then the name straight from the buffer.
        level inner{*this};
        if (m_count < len)
          fail_short(len, m_count);
        name.assign(reinterpret_cast<const char*>(m_ptr), len);
        m_ptr += len;
        m_count -= len;
      }

      void read_se_string(storage_entry& e)
      {
        level guard{*this};
        if (m_strings + 1 > m_max_strings)
          fail("Too many strings");
        ++m_strings;
        // read_value's own level, then the string straight into the entry.
        level inner{*this};
        read_into(e.base().emplace<std::string>());
      }

      void read_se_object(storage_entry& e)
      {
        level guard{*this};
        if (m_objects >= m_max_objects)
          fail("Too many objects");
        ++m_objects;
        read_section(e.base().emplace<section>());
      }

      void read_se_array(storage_entry& e)
      {
        level guard{*this};
        std::uint8_t type = 0;
        read_into(type);
        if (!(type & flag_array))
          fail("wrong type sequenses");
        e.base().emplace<array_entry>(load_storage_array_entry(type & 0x7F));
      }

      void load_storage_entry(storage_entry& e)
      {
        level guard{*this};
        std::uint8_t type = 0;
        read_into(type);
        if (type & flag_array)
        {
          e.base().emplace<array_entry>(load_storage_array_entry(type & 0x7F));
          return;
        }
        switch (type)
        {
        case type_int64: e.base().emplace<std::int64_t>(read_value<std::int64_t>()); return;
        case type_int32: e.base().emplace<std::int32_t>(read_value<std::int32_t>()); return;
        case type_int16: e.base().emplace<std::int16_t>(read_value<std::int16_t>()); return;
        case type_int8: e.base().emplace<std::int8_t>(read_value<std::int8_t>()); return;
        case type_uint64: e.base().emplace<std::uint64_t>(read_value<std::uint64_t>()); return;
        case type_uint32: e.base().emplace<std::uint32_t>(read_value<std::uint32_t>()); return;
        case type_uint16: e.base().emplace<std::uint16_t>(read_value<std::uint16_t>()); return;
        case type_uint8: e.base().emplace<std::uint8_t>(read_value<std::uint8_t>()); return;
        case type_double: e.base().emplace<double>(read_value<double>()); return;
        case type_bool: e.base().emplace<bool>(read_value<bool>()); return;
        case type_string: read_se_string(e); return;
        case type_object: read_se_object(e); return;
        case type_array: read_se_array(e); return;
        default:
        {
          std::ostringstream ss;
          ss << "unknown entry_type code = " << unsigned(type);
          fail(ss.str());
        }
        }
      }

      array_entry load_storage_array_entry(std::uint8_t code)
      {
        level guard{*this};
        switch (code)
        {
        case type_int64: return read_ae<std::int64_t>(8);
        case type_int32: return read_ae<std::int32_t>(4);
        case type_int16: return read_ae<std::int16_t>(2);
        case type_int8: return read_ae<std::int8_t>(1);
        case type_uint64: return read_ae<std::uint64_t>(8);
        case type_uint32: return read_ae<std::uint32_t>(4);
        case type_uint16: return read_ae<std::uint16_t>(2);
        case type_uint8: return read_ae<std::uint8_t>(1);
        case type_double: return read_ae<double>(8);
        // An empty string is one byte: a larger minimum would refuse arrays
        // of short strings that the writer itself produces.
        case type_string: return read_ae<std::string>(1);
        case type_bool: return read_ae<bool>(1);
        case type_object: return read_ae<section>(1);
        case type_array: return read_ae<array_entry>(1);
        default:
        {
          std::ostringstream ss;
          ss << "unknown entry_type code = " << unsigned(code);
          fail(ss.str());
        }
        }
      }

      template<typename T>
      array_entry read_ae(std::size_t min_size)
      {
        level guard{*this};
        const std::uint64_t count = read_varint();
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
        array_entry result(std::in_place_type<array_entry_t<T>>);
        auto& values = std::get<array_entry_t<T>>(result.base()).m_values;
        if constexpr (std::is_same<T, array_entry>::value)
        {
          if (count > 0)
          {
            level inner{*this};
            fail("Reading array entry is not supported");
          }
        }
        else if constexpr (std::is_same<T, section>::value)
        {
          values.resize(std::size_t(count));
          for (auto& s : values)
          {
            level inner{*this};
            read_section(s);
          }
        }
        else
        {
          if constexpr (!std::is_same<T, bool>::value)
            values.reserve(std::size_t(count));
          for (std::uint64_t i = 0; i < count; ++i)
            values.push_back(read_value<T>());
        }
        return result;
      }

      const std::uint8_t* m_ptr;
      std::size_t m_count;
      unsigned m_recursion = 0;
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
      reader.read_section(m_root_section);
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::load_from_binary", "serialization", false)
  }
} // namespace serialization
} // namespace orvik
