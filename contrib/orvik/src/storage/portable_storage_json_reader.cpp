// JSON text into a tree. A state machine per object, recursing for nested
// objects up to 100 levels. The top level must be an object, every array holds
// one kind of element and arrays of arrays are refused. The text must hold the
// root object complete: input that ends before its closing brace is an error.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>

#include "orvik/char_tables.h"
#include "orvik/storages/portable_storage_from_json.h"
#include "section_block_pool.h"

namespace orvik
{
namespace serialization
{
namespace json
{
  namespace
  {
    namespace lut = misc_utils::parse;

    using iterator = std::string::const_iterator;

    [[noreturn]] void fail(const std::string& message)
    {
      LOG_ERROR_CAT("serialization", message);
      throw std::runtime_error(message);
    }

    [[noreturn]] void fail_at(const char* what, iterator from, iterator end)
    {
      fail(std::string(what) + std::string(from, end));
    }

    [[noreturn]] void fail_truncated()
    {
      fail("Wrong JSON data: unexpected end of input");
    }

    bool is_class(char c, std::uint8_t mask)
    {
      return (lut::lut[static_cast<std::uint8_t>(c)] & mask) != 0;
    }

    bool is_letter(char c)
    {
      return is_class(c, lut::lut_letter);
    }

    bool iequals(std::string_view a, const char* b)
    {
      std::size_t i = 0;
      for (; i < a.size() && b[i]; ++i)
      {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
          x = char(x - 'A' + 'a');
        if (x != y)
          return false;
      }
      return i == a.size() && !b[i];
    }

    void append_utf8(std::string& out, unsigned v)
    {
      if (v < 0x80)
        out += char(v);
      else if (v < 0x800)
      {
        out += char(0xC0 | (v >> 6));
        out += char(0x80 | (v & 0x3F));
      }
      else
      {
        out += char(0xE0 | (v >> 12));
        out += char(0x80 | ((v >> 6) & 0x3F));
        out += char(0x80 | (v & 0x3F));
      }
    }

    // The first quote or backslash in [it, end), eight bytes at a time: long
    // strings (hex blobs) are most of a reply.
    iterator find_string_stop(iterator it, iterator end)
    {
      constexpr std::uint64_t ones = 0x0101010101010101ull;
      constexpr std::uint64_t highs = 0x8080808080808080ull;
      constexpr std::uint64_t quotes = ones * std::uint8_t('"');
      constexpr std::uint64_t backslashes = ones * std::uint8_t('\\');
      while (end - it >= 8)
      {
        std::uint64_t w;
        std::memcpy(&w, &*it, sizeof(w));
        const std::uint64_t q = w ^ quotes, b = w ^ backslashes;
        const std::uint64_t found = ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs);
        if (found)
        {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
          // The lowest marked byte is a true match: a false mark only follows one.
          return it + __builtin_ctzll(found) / 8;
#else
          break;
#endif
        }
        it += 8;
      }
      while (it != end && !is_class(*it, lut::lut_string_stop))
        ++it;
      return it;
    }

    // pos is on the opening quote; leaves it on the closing quote.
    void match_string2(iterator& pos, iterator end, std::string& out)
    {
      const iterator start = pos;
      iterator it = find_string_stop(pos + 1, end);
      out.assign(pos + 1, it);
      while (it != end)
      {
        const char c = *it;
        if (c == '"')
        {
          pos = it;
          return;
        }
        if (c != '\\')
        {
          const iterator stop = find_string_stop(it, end);
          out.append(it, stop);
          it = stop;
          continue;
        }
        ++it;
        if (it == end)
          break;
        const char e = *it;
        switch (e)
        {
        case '"': out += '"'; break;
        case '\'': out += '\''; break;
        case '/': out += '/'; break;
        case '\\': out += '\\'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'v': out += '\v'; break;
        case 'u':
        {
          if (end - it < 5)
            fail("Invalid Unicode escape sequence");
          unsigned v = 0;
          for (int k = 1; k <= 4; ++k)
          {
            const std::uint8_t d = lut::isx[static_cast<std::uint8_t>(it[k])];
            if (d > 15)
              fail("Bad Unicode encoding");
            v = (v << 4) | d;
          }
          append_utf8(out, v);
          it += 4;
          break;
        }
        default:
          LOG_WARNING_CAT("serialization", "Unknown escape sequence :\"\\" << e << "\"");
          out += e;
        }
        ++it;
      }
      fail_at("Failed to match string in json entry: ", start, end);
    }

    enum class number_class
    {
      unsigned_int,
      signed_int,
      floating
    };

    struct number
    {
      number_class cls;
      std::uint64_t u = 0;
      std::int64_t i = 0;
      double d = 0;
    };

    // The longest decimal prefix of [first, last) as the C library would read
    // it, for results that are normal numbers or a true zero; false leaves the
    // rest (range errors, subnormals, odd tokens) to strtod.
    bool quick_double(const char* first, const char* last, double& out)
    {
      double d = 0;
      const std::from_chars_result r = std::from_chars(first, last, d);
      if (r.ec != std::errc())
        return false;
      if (d == 0)
      {
        // Zero only when no digit before the exponent is: else it underflowed.
        for (const char* p = first; p != r.ptr && *p != 'e' && *p != 'E'; ++p)
          if (*p >= '1' && *p <= '9')
            return false;
      }
      else if (!std::isnormal(d))
        return false;
      out = d;
      return true;
    }

    // pos on the first byte; leaves it on the token's last byte.
    number match_number2(iterator& pos, iterator end)
    {
      const iterator start = pos;
      iterator it = pos;
      const bool is_signed = *it == '-';
      if (is_signed)
        ++it;
      const iterator run = it;
      bool is_float = false;
      bool plain = true;  // digits only
      std::uint64_t v = 0;  // their value, meaningful for up to 19 of them
      for (; it != end; ++it)
      {
        const std::uint8_t cls = lut::lut[static_cast<std::uint8_t>(*it)];
        if (!(cls & lut::lut_number_char))
          break;
        if (cls & lut::lut_float_mark)
          is_float = true;
        if (cls & lut::lut_digit)
          v = v * 10 + std::uint64_t(*it - '0');
        else
          plain = false;
      }
      if (it == run || it == end)
        fail_at("wrong number in json entry: ", start, end);

      number n;
      // Up to 19 plain digits cannot overflow 64 bits: read them here, and a
      // plain decimal through the library's exact conversion. Everything else
      // goes through the C library as before.
      if (plain && it - run <= 19)
      {
        if (!is_signed || v <= (std::uint64_t(1) << 63))
        {
          if (is_signed)
          {
            n.cls = number_class::signed_int;
            n.i = std::int64_t(0 - v);
          }
          else
          {
            n.cls = number_class::unsigned_int;
            n.u = v;
          }
          pos = it - 1;
          return n;
        }
      }
      if (is_float && quick_double(&*start, &*start + (it - start), n.d))
      {
        n.cls = number_class::floating;
        pos = it - 1;
        return n;
      }
      // A private copy: the conversion must not read past the token.
      const std::string token(start, it);
      errno = 0;
      if (is_float)
      {
        n.cls = number_class::floating;
        n.d = std::strtod(token.c_str(), nullptr);
        // A subnormal result also sets ERANGE, yet it is the exact value the writer
        // wrote for it; only overflow and underflow to zero lose the number.
        if (errno == ERANGE && std::isfinite(n.d) && n.d != 0)
          errno = 0;
      }
      else if (is_signed)
      {
        n.cls = number_class::signed_int;
        n.i = std::strtoll(token.c_str(), nullptr, 10);
      }
      else
      {
        n.cls = number_class::unsigned_int;
        n.u = std::strtoull(token.c_str(), nullptr, 10);
      }
      if (errno)
        throw std::runtime_error("Invalid number: " + token);
      pos = it - 1;
      return n;
    }

    // pos on the first letter; leaves it on the last.
    std::string_view match_word2(iterator& pos, iterator end)
    {
      iterator it = pos;
      while (it != end && is_class(*it, lut::lut_letter))
        ++it;
      if (it == pos || it == end)
        fail_at("failed to match word number in json entry: ", pos, end);
      const std::string_view word(&*pos, std::size_t(it - pos));
      pos = it - 1;
      return word;
    }

    // An array element's keyword: true or false, anything else refused.
    bool match_boolean_word(iterator& pos, iterator end)
    {
      const std::string_view word = match_word2(pos, end);
      if (iequals(word, "true"))
        return true;
      if (!iequals(word, "false"))
        fail("Unknown value keyword " + std::string(word));
      return false;
    }

    // A name: a view of the input when no escape is in it, else decoded into
    // scratch. pos is left on the closing quote, as by match_string2.
    std::string_view match_name(iterator& pos, iterator end, std::string& scratch)
    {
      const iterator stop = find_string_stop(pos + 1, end);
      if (stop != end && *stop == '"')
      {
        const std::string_view view(&*pos + 1, std::size_t(stop - pos - 1));
        pos = stop;
        return view;
      }
      match_string2(pos, end, scratch);
      return scratch;
    }

    // Sets a scalar as the tree's set-value does. A new name, the common case,
    // goes straight into a fresh entry; the rest (a name seen before, the empty
    // name, a failure) takes the tree's own path, which the value is still
    // whole for, as nothing has taken it yet.
    template<typename V>
    void store(portable_storage& stg, section* sec, std::string_view name, V&& value, std::string& scratch)
    {
      if (!name.empty())
      {
        try
        {
          if (section_entries::value_type* const fresh = sec->m_entry_map.try_add(name))
          {
            fresh->second.base().template emplace<std::decay_t<V>>(std::forward<V>(value));
            return;
          }
        }
        catch (...)
        {
        }
      }
      if (name.data() != scratch.data() || name.size() != scratch.size())
        scratch.assign(name.data(), name.size());
      stg.set_value(scratch, std::forward<V>(value), sec);
    }

    enum class kind
    {
      none,
      objects,
      strings,
      numbers,
      booleans
    };

    enum class state
    {
      expect_object,
      expect_name,
      expect_colon,
      expect_value,
      after_value,
      expect_first_element,
      after_element,
      expect_next_element
    };

    // Slots for a fresh child section from the memory shared by the whole read,
    // so a reply of many small records neither allocates for each nor scatters
    // them over the heap. Records repeat their shapes: the guess of a section's
    // size is the size of the last one read under a name of the same hash, and
    // for elements of an array the size of the previous element.
    constexpr std::size_t first_guess = 4;
    constexpr std::size_t largest_guess = 1024;

    struct read_memory
    {
      section_entries::block_pool pool;
      std::size_t sizes[64] = {};

      std::size_t& last_size(std::string_view name) noexcept
      {
        std::uint32_t h = 2166136261u;
        for (const char c : name)
          h = (h ^ std::uint8_t(c)) * 16777619u;
        return sizes[h % 64];
      }
    };

    void prepare(section* child, std::size_t guess, read_memory& memory)
    {
      if (!guess)
        guess = first_guess;
      if (child->m_entry_map.empty())
        child->m_entry_map.reserve(std::min(guess, largest_guess), memory.pool);
    }

    // Parses one object; pos is at or before its opening brace and is left on
    // its closing brace.
    struct object_read;
    void run_handler(portable_storage::hsection current, iterator& pos, iterator end, portable_storage& stg,
                     unsigned recursion, read_memory& memory);

    // What one object's reading holds between characters: the section it fills, the name
    // being read, and the array being filled.
    struct object_read
    {
      portable_storage& stg;
      section* const sec;
      const unsigned recursion;
      read_memory& memory;
      // The name as a view: into the input when it has no escapes, else into
      // name_text, which also holds it whole for the calls that take a string.
      std::string_view name{};
      std::string name_text{};
      std::string text{};
      kind array_kind = kind::none;
      portable_storage::harray array = nullptr;
      std::size_t sibling_size = 0;

      const std::string& name_string()
      {
        if (name.data() != name_text.data() || name.size() != name_text.size())
          name_text.assign(name.data(), name.size());
        return name_text;
      }
    };

    // A member's value at c: stored, read as a child object, or an array begun.
    void read_value(object_read& o, state& st, char c, iterator& it, iterator end)
    {
      if (c == '"')
      {
        match_string2(it, end, o.text);
        store(o.stg, o.sec, o.name, std::move(o.text), o.name_text);
        st = state::after_value;
      }
      else if (c == '-' || is_class(c, lut::lut_digit))
      {
        const number n = match_number2(it, end);
        if (n.cls == number_class::floating)
          store(o.stg, o.sec, o.name, double(n.d), o.name_text);
        else if (n.cls == number_class::signed_int)
          store(o.stg, o.sec, o.name, std::int64_t(n.i), o.name_text);
        else
          store(o.stg, o.sec, o.name, std::uint64_t(n.u), o.name_text);
        st = state::after_value;
      }
      else if (is_letter(c))
      {
        const std::string_view word = match_word2(it, end);
        if (iequals(word, "true"))
          store(o.stg, o.sec, o.name, true, o.name_text);
        else if (iequals(word, "false"))
          store(o.stg, o.sec, o.name, false, o.name_text);
        else if (!iequals(word, "null"))
          fail("Unknown value keyword " + std::string(word));
        st = state::after_value;
      }
      else if (c == '{')
      {
        portable_storage::hsection child = o.stg.open_section(o.name_string(), o.sec, true);
        if (!child)
          fail_at("Failed to insert new section in json: ", it, end);
        std::size_t& remembered = o.memory.last_size(o.name);
        prepare(child, remembered, o.memory);
        run_handler(child, it, end, o.stg, o.recursion + 1, o.memory);
        remembered = child->m_entry_map.size();
        st = state::after_value;
      }
      else if (c == '[')
        st = state::expect_first_element;
      else
        fail_at("Wrong JSON character at: ", it, end);
    }

    // An array's first element at c, which fixes the kind of all its elements.
    void read_first_element(object_read& o, state& st, char c, iterator& it, iterator end)
    {
      if (c == '[')
        fail("array of array not suppoerted yet :( sorry");
      else if (c == '{')
      {
        portable_storage::hsection child = nullptr;
        o.array = o.stg.insert_first_section(o.name_string(), child, o.sec);
        if (!o.array || !child)
          fail("failed to create new section");
        std::size_t& remembered = o.memory.last_size(o.name);
        prepare(child, remembered, o.memory);
        run_handler(child, it, end, o.stg, o.recursion + 1, o.memory);
        o.sibling_size = remembered = child->m_entry_map.size();
        o.array_kind = kind::objects;
        st = state::after_element;
      }
      else if (c == '"')
      {
        match_string2(it, end, o.text);
        o.array = o.stg.insert_first_value(o.name_string(), std::move(o.text), o.sec);
        if (!o.array)
          fail(" failed to insert values entry");
        o.array_kind = kind::strings;
        st = state::after_element;
      }
      else if (c == '-' || is_class(c, lut::lut_digit))
      {
        const number n = match_number2(it, end);
        if (n.cls == number_class::floating)
          o.array = o.stg.insert_first_value(o.name_string(), double(n.d), o.sec);
        else if (n.cls == number_class::signed_int)
          o.array = o.stg.insert_first_value(o.name_string(), std::int64_t(n.i), o.sec);
        else
          o.array = o.stg.insert_first_value(o.name_string(), std::uint64_t(n.u), o.sec);
        if (!o.array)
          fail(" failed to insert values section entry");
        o.array_kind = kind::numbers;
        st = state::after_element;
      }
      else if (c == ']')
        st = state::after_value;
      else if (is_letter(c))
      {
        const bool value = match_boolean_word(it, end);
        o.array = o.stg.insert_first_value(o.name_string(), value, o.sec);
        if (!o.array)
          fail(" failed to insert values section entry");
        o.array_kind = kind::booleans;
        st = state::after_element;
      }
      else
        fail_at("Wrong JSON character at: ", it, end);
    }

    // A further array element at c, of the kind the first one fixed.
    void read_next_element(object_read& o, state& st, char c, iterator& it, iterator end)
    {
      if (o.array_kind == kind::objects && c == '{')
      {
        portable_storage::hsection child = nullptr;
        if (!o.stg.insert_next_section(o.array, child) || !child)
          fail("failed to insert next section");
        prepare(child, o.sibling_size, o.memory);
        run_handler(child, it, end, o.stg, o.recursion + 1, o.memory);
        o.sibling_size = child->m_entry_map.size();
      }
      else if (o.array_kind == kind::strings && c == '"')
      {
        match_string2(it, end, o.text);
        if (!o.stg.insert_next_value(o.array, std::move(o.text)))
          fail("failed to insert values");
      }
      else if (o.array_kind == kind::numbers && (c == '-' || is_class(c, lut::lut_digit)))
      {
        const number n = match_number2(it, end);
        bool ok = false;
        if (n.cls == number_class::floating)
          ok = o.stg.insert_next_value(o.array, double(n.d));
        else if (n.cls == number_class::signed_int)
          ok = o.stg.insert_next_value(o.array, std::int64_t(n.i));
        else
          ok = o.stg.insert_next_value(o.array, std::uint64_t(n.u));
        if (!ok)
          fail("Failed to insert next value");
      }
      else if (o.array_kind == kind::booleans && is_letter(c))
      {
        if (!o.stg.insert_next_value(o.array, match_boolean_word(it, end)))
          fail(" failed to insert values section entry");
      }
      else
        fail_at("Wrong JSON character at: ", it, end);
      st = state::after_element;
    }

    void run_handler(portable_storage::hsection current, iterator& pos, iterator end, portable_storage& stg,
                     unsigned recursion, read_memory& memory)
    {
      if (recursion > 99)
      {
        std::ostringstream ss;
        ss << "Wrong JSON data: recursion limitation (" << 100 << ") exceeded";
        fail(ss.str());
      }
      object_read o{stg, current ? current : &stg.root(), recursion, memory};
      state st = state::expect_object;

      for (iterator it = pos; it != end; ++it)
      {
        const char c = *it;
        if (is_class(c, lut::lut_space))
          continue;
        switch (st)
        {
        case state::expect_object:
          if (c != '{')
            fail_at("Wrong JSON character at: ", it, end);
          st = state::expect_name;
          break;

        case state::expect_name:
          if (c == '"')
          {
            o.name = match_name(it, end, o.name_text);
            st = state::expect_colon;
          }
          else if (c == '}')
          {
            pos = it;
            return;
          }
          else
            fail_at("Wrong JSON character at: ", it, end);
          break;

        case state::expect_colon:
          if (c != ':')
            fail_at("Wrong JSON character at: ", it, end);
          st = state::expect_value;
          break;

        case state::expect_value:
          read_value(o, st, c, it, end);
          break;

        case state::after_value:
          if (c == ',')
            st = state::expect_name;
          else if (c == '}')
          {
            pos = it;
            return;
          }
          else
            fail_at("Wrong JSON character at: ", it, end);
          break;

        case state::expect_first_element:
          read_first_element(o, st, c, it, end);
          break;

        case state::after_element:
          if (c == ',')
            st = state::expect_next_element;
          else if (c == ']')
            st = state::after_value;
          else
            fail_at("Wrong JSON character at: ", it, end);
          break;

        case state::expect_next_element:
          read_next_element(o, st, c, it, end);
          break;
        }
      }
      fail_truncated();
    }
  } // namespace

  bool load_from_json(const std::string& source, portable_storage& storage)
  {
    try
    {
      iterator pos = source.begin();
      read_memory memory;
      run_handler(nullptr, pos, source.end(), storage, 0, memory);
      return true;
    }
    catch (const std::exception& e)
    {
      LOG_ERROR_CAT("serialization", "Failed to parse json, what: " << e.what());
      return false;
    }
    catch (...)
    {
      LOG_ERROR_CAT("serialization", "Failed to parse json");
      return false;
    }
  }
} // namespace json

  bool portable_storage::load_from_json(const std::string& source)
  {
    try
    {
      return json::load_from_json(source, *this);
    }
    ORVIK_PS_CATCH("portable_storage::load_from_json", "serialization", false)
  }
} // namespace serialization
} // namespace orvik
