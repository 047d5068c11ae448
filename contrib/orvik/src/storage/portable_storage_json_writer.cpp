// JSON text of a tree: one entry per line (CR LF) when line breaks are on,
// two blanks per level, keys in the section's order, arrays on one line.
#include <algorithm>
#include <charconv>
#include <sstream>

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
    struct json_layout
    {
      std::stringstream& out;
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

    void write_double(std::stringstream& out, double v)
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

    void write_string(std::stringstream& out, const std::string& v)
    {
      out << '"' << misc_utils::parse::transform_to_escape_sequence(v) << '"';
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
      std::stringstream ss;
      ss.imbue(std::locale::classic());
      write_section(json_layout{ss, insert_newlines}, m_root_section, indent);
      out = ss.str();
      return true;
    }
    ORVIK_PS_CATCH("portable_storage::dump_as_json", "serialization", false)
  }
} // namespace serialization
} // namespace orvik
