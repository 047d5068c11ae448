// JSON text of a tree: one entry per line (CR LF) when line breaks are on,
// two blanks per level, keys in the section's order, arrays on one line.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>
#include <streambuf>

#include "orvik/memwipe.h"
#include "orvik/storages/parserse_base_utils.h"
#include "orvik/storages/portable_storage.h"

namespace orvik
{
namespace misc_utils
{
namespace parse
{
  namespace
  {
    bool needs_escape(unsigned char c) noexcept
    {
      return c < 0x20 || c == '"' || c == '/' || c == '\\';
    }
  } // namespace

  std::string transform_to_escape_sequence(const std::string& src)
  {
    std::size_t first = 0;
    while (first < src.size() && !needs_escape(static_cast<unsigned char>(src[first])))
      ++first;
    if (first == src.size())
      return src;

    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(src.size() * 2);
    out.append(src, 0, first);
    for (std::size_t i = first; i < src.size(); ++i)
    {
      const unsigned char c = static_cast<unsigned char>(src[i]);
      switch (c)
      {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '/': out += "\\/"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20)
        {
          // Raw control bytes are not JSON; \v is not a JSON escape either.
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0x0f];
        }
        else
          out += char(c);
      }
    }
    return out;
  }
} // namespace parse
} // namespace misc_utils

namespace serialization
{
  namespace
  {
    // The text being written may hold keys (requests carry them): every block
    // this buffer lets go of, while growing or at the end, is overwritten first.
    class wiping_text_buffer : public std::streambuf
    {
    public:
      wiping_text_buffer() = default;
      wiping_text_buffer(const wiping_text_buffer&) = delete;
      wiping_text_buffer& operator=(const wiping_text_buffer&) = delete;
      ~wiping_text_buffer() override { release(); }

      const char* data() const noexcept { return m_data; }
      std::size_t size() const noexcept { return std::size_t(pptr() - pbase()); }

    protected:
      int_type overflow(int_type c) override
      {
        if (traits_type::eq_int_type(c, traits_type::eof()))
          return traits_type::not_eof(c);
        grow(1);
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
      }

      std::streamsize xsputn(const char* s, std::streamsize n) override
      {
        if (n <= 0)
          return 0;
        if (epptr() - pptr() < n)
          grow(std::size_t(n));
        std::memcpy(pptr(), s, std::size_t(n));
        advance(std::size_t(n));
        return n;
      }

    private:
      void grow(std::size_t more)
      {
        const std::size_t used = size();
        std::size_t capacity = m_capacity ? m_capacity : 256;
        while (capacity - used < more)
          capacity *= 2;
        if (capacity == m_capacity)
          return;
        char* const next = new char[capacity];
        if (used)
          std::memcpy(next, m_data, used);
        release();
        m_data = next;
        m_capacity = capacity;
        setp(m_data, m_data + m_capacity);
        advance(used);
      }

      // pbump takes an int: move in steps for texts past 2 GiB.
      void advance(std::size_t n)
      {
        while (n)
        {
          const int step = int(std::min<std::size_t>(n, 1u << 30));
          pbump(step);
          n -= std::size_t(step);
        }
      }

      void release() noexcept
      {
        if (m_data)
        {
          memwipe(m_data, m_capacity);
          delete[] m_data;
        }
        m_data = nullptr;
        m_capacity = 0;
      }

      char* m_data = nullptr;
      std::size_t m_capacity = 0;
    };

    struct json_layout
    {
      std::ostream& out;
      bool newlines;

      void nl() const
      {
        if (newlines)
          out << "\r\n";
      }
      void indent(std::size_t level) const
      {
        for (std::size_t i = 0; i < level; ++i)
          out << "  ";
      }
    };

    void write_double(std::ostream& out, double v)
    {
      // Shortest text that reads back to the same double. The reader takes a
      // number without "." or exponent as an integer (and refuses one past 64
      // bits), so an integral value keeps a ".0" to stay a double.
      char buf[64];
      const auto res = std::to_chars(buf, buf + sizeof(buf), v);
      out.write(buf, res.ptr - buf);
      if (std::all_of(buf, res.ptr, [](char c) { return c == '-' || (c >= '0' && c <= '9'); }))
        out << ".0";
    }

    // Escapes straight into the output: a temporary escaped copy would be one
    // more freed block holding the text.
    void write_string(std::ostream& out, const std::string& v)
    {
      static const char hex[] = "0123456789abcdef";
      out << '"';
      std::size_t plain = 0;
      for (std::size_t i = 0; i < v.size(); ++i)
      {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        if (!(c < 0x20 || c == '"' || c == '/' || c == '\\'))
          continue;
        out.write(v.data() + plain, std::streamsize(i - plain));
        plain = i + 1;
        switch (c)
        {
        case '\b': out << "\\b"; break;
        case '\t': out << "\\t"; break;
        case '\n': out << "\\n"; break;
        case '\f': out << "\\f"; break;
        case '\r': out << "\\r"; break;
        case '"': out << "\\\""; break;
        case '/': out << "\\/"; break;
        case '\\': out << "\\\\"; break;
        default:
          // Raw control bytes are not JSON; \v is not a JSON escape either.
          out << "\\u00" << hex[c >> 4] << hex[c & 0x0f];
        }
      }
      out.write(v.data() + plain, std::streamsize(v.size() - plain));
      out << '"';
    }

    void write_section(const json_layout& j, const section& s, std::size_t level);

    struct array_entry_store_to_json_visitor
    {
      const json_layout& j;
      std::size_t level;

      template<typename T>
      void operator()(const array_entry_t<T>& a) const
      {
        j.out << '[';
        bool first = true;
        for (const auto& v : a.m_values)
        {
          if (!first)
            j.out << ',';
          first = false;
          element(v);
        }
        j.out << ']';
      }

      template<typename T>
      void element(const T& v) const
      {
        if constexpr (std::is_signed<T>::value && std::is_integral<T>::value)
          j.out << static_cast<std::int64_t>(v);
        else
          j.out << static_cast<std::uint64_t>(v);
      }
      void element(bool v) const { j.out << (v ? "true" : "false"); }
      void element(double v) const { write_double(j.out, v); }
      void element(const std::string& v) const { write_string(j.out, v); }
      void element(const section& v) const { write_section(j, v, level); }
      void element(const array_entry& v) const { visit_array(*this, v); }
    };

    struct storage_entry_store_to_json_visitor
    {
      const json_layout& j;
      std::size_t level;

      template<typename T>
      void operator()(const T& v) const
      {
        if constexpr (std::is_signed<T>::value)
          j.out << static_cast<std::int64_t>(v);
        else
          j.out << static_cast<std::uint64_t>(v);
      }
      void operator()(bool v) const { j.out << (v ? "true" : "false"); }
      void operator()(double v) const { write_double(j.out, v); }
      void operator()(const std::string& v) const { write_string(j.out, v); }
      void operator()(const section& v) const { write_section(j, v, level); }
      void operator()(const array_entry& v) const { visit_array(array_entry_store_to_json_visitor{j, level}, v); }
    };

    void write_section(const json_layout& j, const section& s, std::size_t level)
    {
      j.out << '{';
      j.nl();
      std::size_t left = s.m_entry_map.size();
      for (const auto& [name, entry] : s.m_entry_map)
      {
        j.indent(level + 1);
        write_string(j.out, name);
        j.out << ": ";
        visit_entry(storage_entry_store_to_json_visitor{j, level + 1}, entry);
        if (--left)
          j.out << ',';
        j.nl();
      }
      j.indent(level);
      j.out << '}';
    }
  } // namespace

  bool portable_storage::dump_as_json(std::string& out, std::size_t indent, bool insert_newlines)
  {
    try
    {
      wiping_text_buffer text;
      std::ostream ss(&text);
      ss.imbue(std::locale::classic());
      ss.exceptions(std::ios::badbit);
      write_section(json_layout{ss, insert_newlines}, m_root_section, indent);
      out.assign(text.data(), text.size());
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::dump_as_json", "serialization", false)
  }
} // namespace serialization
} // namespace orvik
