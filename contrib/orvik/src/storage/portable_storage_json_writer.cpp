// JSON text of a tree: one entry per line (CR LF) when line breaks are on,
// two blanks per level, keys in the section's order, arrays on one line.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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
    // this buffer lets go of is overwritten first. The text is kept in chunks
    // of a size the heap hands out again from call to call, so a long text
    // neither grows by copying nor touches fresh pages more than once; the
    // chunks are joined once, at the end.
    class wiping_text
    {
    public:
      wiping_text() = default;
      wiping_text(const wiping_text&) = delete;
      wiping_text& operator=(const wiping_text&) = delete;
      ~wiping_text() { release(); }

      void put(char c)
      {
        if (m_end == m_next)
          next_chunk(1);
        *m_next++ = c;
      }
      void append(const char* s, std::size_t n)
      {
        if (std::size_t(m_end - m_next) < n)
          next_chunk(n);
        std::memcpy(m_next, s, n);
        m_next += n;
      }
      template<std::size_t N>
      void append(const char (&s)[N])
      {
        append(s, N - 1);
      }
      // Room for n more bytes, written through tail() and committed with commit().
      char* tail(std::size_t n)
      {
        if (std::size_t(m_end - m_next) < n)
          next_chunk(n);
        return m_next;
      }
      void commit(std::size_t n) noexcept { m_next += n; }

      // The whole text into out, which is left as it was on a throw.
      void copy_to(std::string& out)
      {
        close_chunk();
        std::size_t total = 0;
        for (const chunk& c : m_chunks)
          total += c.used;
        if (out.capacity() >= total)
        {
          // No allocation, so nothing here can throw.
          out.clear();
          join(out);
          return;
        }
        std::string joined;
        joined.reserve(total);
        join(joined);
        out.swap(joined);
        // What out held before may be an earlier text.
        memwipe(&joined[0], joined.size());
      }

    private:
      static constexpr std::size_t chunk_size = 64 * 1024;

      struct chunk
      {
        char* data;
        std::size_t capacity;
        std::size_t used;
      };

      void join(std::string& out) const
      {
        for (const chunk& c : m_chunks)
          out.append(c.data, c.used);
      }

      void close_chunk() noexcept
      {
        if (!m_chunks.empty())
          m_chunks.back().used = std::size_t(m_next - m_chunks.back().data);
      }

      void next_chunk(std::size_t more)
      {
        close_chunk();
        const std::size_t capacity = std::max(chunk_size, more);
        m_chunks.reserve(m_chunks.size() + 1);
        char* const data = new char[capacity];
        m_chunks.push_back(chunk{data, capacity, 0});
        m_next = data;
        m_end = data + capacity;
      }

      void release() noexcept
      {
        close_chunk();
        for (const chunk& c : m_chunks)
        {
          memwipe(c.data, c.used);
          delete[] c.data;
        }
        m_chunks.clear();
        m_next = m_end = nullptr;
      }

      std::vector<chunk> m_chunks;
      char* m_next = nullptr;
      char* m_end = nullptr;
    };

    // Bytes a JSON string cannot hold as they are.
    struct escape_table
    {
      bool needs[256] = {};
      constexpr escape_table()
      {
        for (int c = 0; c < 0x20; ++c)
          needs[c] = true;
        needs[int('"')] = true;
        needs[int('/')] = true;
        needs[int('\\')] = true;
      }
    };
    constexpr escape_table escapes{};

    struct json_layout
    {
      wiping_text& out;
      bool newlines;

      void nl() const
      {
        if (newlines)
          out.append("\r\n");
      }
      void indent(std::size_t level) const
      {
        static const char blanks[] = "                                "; // 32
        std::size_t n = 2 * level;
        while (n > 32)
        {
          out.append(blanks, 32);
          n -= 32;
        }
        // One fixed-size copy: the bytes past n are claimed by what follows.
        char* p = out.tail(32);
        std::memcpy(p, blanks, 32);
        out.commit(n);
      }
    };

    template<typename T>
    void write_integer(wiping_text& out, T v)
    {
      char* p = out.tail(24);
      const auto res = std::to_chars(p, p + 24, v);
      out.commit(std::size_t(res.ptr - p));
    }

    void write_double(wiping_text& out, double v)
    {
      // Shortest text that reads back to the same double. The reader takes a
      // number without "." or exponent as an integer (and refuses one past 64
      // bits), so an integral value keeps a ".0" to stay a double.
      char buf[64];
      const auto res = std::to_chars(buf, buf + sizeof(buf), v);
      out.append(buf, std::size_t(res.ptr - buf));
      if (std::all_of(buf, res.ptr, [](char c) { return c == '-' || (c >= '0' && c <= '9'); }))
        out.append(".0");
    }

    // Escapes straight into the output: a temporary escaped copy would be one
    // more freed block holding the text.
    // The offset of the first byte from i on that needs an escape, or n; eight
    // bytes at a time, as ids and blobs are long runs of plain text.
    std::size_t plain_run_end(const char* data, std::size_t i, std::size_t n) noexcept
    {
      constexpr std::uint64_t ones = 0x0101010101010101ull;
      constexpr std::uint64_t highs = 0x8080808080808080ull;
      const auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
      for (; n - i >= 8; i += 8)
      {
        std::uint64_t w;
        std::memcpy(&w, data + i, sizeof(w));
        // Bytes below 0x20 (a high byte is never below it), quotes, slashes, backslashes.
        const std::uint64_t low = (w - ones * 0x20) & ~w & highs;
        if (low | zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '/')) | zero_byte(w ^ (ones * '\\')))
          break;
      }
      while (i < n && !escapes.needs[static_cast<unsigned char>(data[i])])
        ++i;
      return i;
    }

    void write_string(wiping_text& out, const std::string& v)
    {
      static const char hex[] = "0123456789abcdef";
      out.put('"');
      const char* const data = v.data();
      const std::size_t n = v.size();
      std::size_t plain = 0;
      for (std::size_t i = plain_run_end(data, 0, n); i < n; i = plain_run_end(data, i + 1, n))
      {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        out.append(data + plain, i - plain);
        plain = i + 1;
        switch (c)
        {
        case '\b': out.append("\\b"); break;
        case '\t': out.append("\\t"); break;
        case '\n': out.append("\\n"); break;
        case '\f': out.append("\\f"); break;
        case '\r': out.append("\\r"); break;
        case '"': out.append("\\\""); break;
        case '/': out.append("\\/"); break;
        case '\\': out.append("\\\\"); break;
        default:
        {
          // Raw control bytes are not JSON; \v is not a JSON escape either.
          const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0x0f]};
          out.append(u, sizeof(u));
        }
        }
      }
      out.append(data + plain, n - plain);
      out.put('"');
    }

    void write_section(const json_layout& j, const section& s, std::size_t level);

    struct array_entry_store_to_json_visitor
    {
      const json_layout& j;
      std::size_t level;

      template<typename T>
      void operator()(const array_entry_t<T>& a) const
      {
        j.out.put('[');
        bool first = true;
        for (const auto& v : a.m_values)
        {
          if (!first)
            j.out.put(',');
          first = false;
          element(v);
        }
        j.out.put(']');
      }

      template<typename T>
      void element(const T& v) const
      {
        if constexpr (std::is_signed<T>::value && std::is_integral<T>::value)
          write_integer(j.out, static_cast<std::int64_t>(v));
        else
          write_integer(j.out, static_cast<std::uint64_t>(v));
      }
      void element(bool v) const
      {
        if (v)
          j.out.append("true");
        else
          j.out.append("false");
      }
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
          write_integer(j.out, static_cast<std::int64_t>(v));
        else
          write_integer(j.out, static_cast<std::uint64_t>(v));
      }
      void operator()(bool v) const
      {
        if (v)
          j.out.append("true");
        else
          j.out.append("false");
      }
      void operator()(double v) const { write_double(j.out, v); }
      void operator()(const std::string& v) const { write_string(j.out, v); }
      void operator()(const section& v) const { write_section(j, v, level); }
      void operator()(const array_entry& v) const { visit_array(array_entry_store_to_json_visitor{j, level}, v); }
    };

    void write_section(const json_layout& j, const section& s, std::size_t level)
    {
      j.out.put('{');
      j.nl();
      std::size_t left = s.m_entry_map.size();
      for (const auto& [name, entry] : s.m_entry_map)
      {
        j.indent(level + 1);
        write_string(j.out, name);
        j.out.append(": ");
        visit_entry(storage_entry_store_to_json_visitor{j, level + 1}, entry);
        if (--left)
          j.out.put(',');
        j.nl();
      }
      j.indent(level);
      j.out.put('}');
    }
  } // namespace

  bool portable_storage::dump_as_json(std::string& out, std::size_t indent, bool insert_newlines)
  {
    try
    {
      wiping_text text;
      write_section(json_layout{text, insert_newlines}, m_root_section, indent);
      text.copy_to(out);
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::dump_as_json", "serialization", false)
  }
} // namespace serialization
} // namespace orvik
