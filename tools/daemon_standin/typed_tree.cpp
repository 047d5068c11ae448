#include "daemon_standin/typed_tree.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace daemon_standin {

namespace ps = orvik::serialization;

namespace {

template <typename T>
const ps::array_entry_t<T>* typed_array(const ps::storage_entry& e)
{
  const ps::array_entry* a = std::get_if<ps::array_entry>(&e.base());
  return a ? std::get_if<ps::array_entry_t<T>>(&a->base()) : nullptr;
}

bool parse_decimal_u64(const std::string& s, std::uint64_t& out)
{
  if (s.empty() || s.size() > 20)
    return false;
  std::uint64_t v = 0;
  for (char c : s)
  {
    if (c < '0' || c > '9')
      return false;
    const std::uint64_t d = std::uint64_t(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
      return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

bool parse_decimal_i64(const std::string& s, std::int64_t& out)
{
  const bool negative = !s.empty() && s[0] == '-';
  std::uint64_t magnitude = 0;
  if (!parse_decimal_u64(negative ? s.substr(1) : s, magnitude))
    return false;
  const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                       : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (magnitude > limit)
    return false;
  out = negative ? std::int64_t(0 - magnitude) : std::int64_t(magnitude);
  return true;
}

template <typename T>
bool narrow_unsigned(std::uint64_t v, T& out)
{
  if (v > std::numeric_limits<T>::max())
    return false;
  out = T(v);
  return true;
}

template <typename T>
bool narrow_signed(std::int64_t v, T& out)
{
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
    return false;
  out = T(v);
  return true;
}

// A scalar of the named kind from one scenario value; plain is text or hex-decoded bytes.
bool make_scalar(const std::string& kind, const ps::storage_entry* value, const std::string* bytes,
                 ps::storage_entry& out)
{
  if (kind == "string")
  {
    if (bytes)
    {
      out = *bytes;
      return true;
    }
    std::string s;
    if (!value || !entry_text(*value, s))
      return false;
    out = std::move(s);
    return true;
  }
  if (!value)
    return false;
  if (kind == "bool")
  {
    bool b = false;
    if (!entry_bool(*value, b))
      return false;
    out = b;
    return true;
  }
  if (kind == "double")
  {
    if (const double* d = std::get_if<double>(&value->base()))
      out = *d;
    else if (const std::uint64_t* u = std::get_if<std::uint64_t>(&value->base()))
      out = double(*u);
    else if (const std::int64_t* i = std::get_if<std::int64_t>(&value->base()))
      out = double(*i);
    else
      return false;
    return true;
  }
  if (kind.compare(0, 4, "uint") == 0)
  {
    std::uint64_t v = 0;
    if (!entry_u64(*value, v))
      return false;
    if (kind == "uint64") { out = v; return true; }
    if (kind == "uint32") { std::uint32_t n; if (!narrow_unsigned(v, n)) return false; out = n; return true; }
    if (kind == "uint16") { std::uint16_t n; if (!narrow_unsigned(v, n)) return false; out = n; return true; }
    if (kind == "uint8") { std::uint8_t n; if (!narrow_unsigned(v, n)) return false; out = n; return true; }
    return false;
  }
  if (kind.compare(0, 3, "int") == 0)
  {
    std::int64_t v = 0;
    if (!entry_i64(*value, v))
      return false;
    if (kind == "int64") { out = v; return true; }
    if (kind == "int32") { std::int32_t n; if (!narrow_signed(v, n)) return false; out = n; return true; }
    if (kind == "int16") { std::int16_t n; if (!narrow_signed(v, n)) return false; out = n; return true; }
    if (kind == "int8") { std::int8_t n; if (!narrow_signed(v, n)) return false; out = n; return true; }
    return false;
  }
  return false;
}

// Elements of a scenario array as single entries, whatever kind the JSON reader gave them.
bool array_elements(const ps::storage_entry& e, std::vector<ps::storage_entry>& out)
{
  const ps::array_entry* a = std::get_if<ps::array_entry>(&e.base());
  if (!a)
    return false;
  return std::visit(
    [&out](const auto& typed) {
      using A = std::decay_t<decltype(typed)>;
      if constexpr (std::is_same<A, ps::array_entry_t<ps::array_entry>>::value)
        return false;
      else
      {
        for (const auto& v : typed.m_values)
          out.emplace_back(v);
        return true;
      }
    },
    a->base());
}

// Gives out the empty array of the named element kind.
bool start_array(const std::string& element, ps::array_entry& out)
{
  if (element == "object") out.base().emplace<ps::array_entry_t<ps::section>>();
  else if (element == "uint64") out.base().emplace<ps::array_entry_t<std::uint64_t>>();
  else if (element == "uint32") out.base().emplace<ps::array_entry_t<std::uint32_t>>();
  else if (element == "uint16") out.base().emplace<ps::array_entry_t<std::uint16_t>>();
  else if (element == "uint8") out.base().emplace<ps::array_entry_t<std::uint8_t>>();
  else if (element == "int64") out.base().emplace<ps::array_entry_t<std::int64_t>>();
  else if (element == "int32") out.base().emplace<ps::array_entry_t<std::int32_t>>();
  else if (element == "int16") out.base().emplace<ps::array_entry_t<std::int16_t>>();
  else if (element == "int8") out.base().emplace<ps::array_entry_t<std::int8_t>>();
  else if (element == "double") out.base().emplace<ps::array_entry_t<double>>();
  else if (element == "bool") out.base().emplace<ps::array_entry_t<bool>>();
  else if (element == "string") out.base().emplace<ps::array_entry_t<std::string>>();
  else return false;
  return true;
}

bool make_array(const std::string& element, const ps::section& described, ps::array_entry& out, std::string& error)
{
  if (!start_array(element, out))
  {
    error = "unknown array element kind " + element;
    return false;
  }
  const ps::storage_entry* value = find_entry(described, "value");
  const ps::storage_entry* hex = find_entry(described, "hex");
  std::vector<ps::storage_entry> items;
  if (!(hex ? array_elements(*hex, items) : value ? array_elements(*value, items) : true))
  {
    error = "array value must be a list";
    return false;
  }
  if (element == "object")
  {
    auto& target = std::get<ps::array_entry_t<ps::section>>(out.base()).m_values;
    for (auto& item : items)
    {
      const ps::section* s = std::get_if<ps::section>(&item.base());
      const ps::storage_entry* fields = s ? find_entry(*s, "fields") : nullptr;
      const ps::array_entry* list = fields ? std::get_if<ps::array_entry>(&fields->base()) : nullptr;
      ps::section child;
      if (!s || (fields && !list))
      {
        error = "object elements are {\"fields\": [ entries ]}";
        return false;
      }
      if (list && !read_typed_entries(*list, child, error))
        return false;
      target.push_back(std::move(child));
    }
    return true;
  }
  for (auto& item : items)
  {
    ps::storage_entry scalar;
    std::string bytes;
    if (hex)
    {
      std::string text;
      if (element != "string" || !entry_text(item, text) || !hex_to_bytes(text, bytes))
      {
        error = "hex array elements must be hex text of a string array";
        return false;
      }
    }
    if (!make_scalar(element, &item, hex ? &bytes : nullptr, scalar))
    {
      error = "array element does not fit " + element;
      return false;
    }
    std::visit(
      [&out](auto&& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (ps::is_storage_scalar<V>)
          std::get<ps::array_entry_t<V>>(out.base()).m_values.push_back(std::move(v));
      },
      std::move(scalar.base()));
  }
  return true;
}

} // namespace

const ps::storage_entry* find_entry(const ps::section& s, const std::string& key)
{
  const auto it = s.m_entry_map.find(key);
  return it == s.m_entry_map.end() ? nullptr : &it->second;
}

bool entry_text(const ps::storage_entry& e, std::string& out)
{
  const std::string* s = std::get_if<std::string>(&e.base());
  if (!s)
    return false;
  out = *s;
  return true;
}

bool entry_u64(const ps::storage_entry& e, std::uint64_t& out)
{
  if (const std::uint64_t* u = std::get_if<std::uint64_t>(&e.base()))
  {
    out = *u;
    return true;
  }
  if (const std::int64_t* i = std::get_if<std::int64_t>(&e.base()))
  {
    if (*i < 0)
      return false;
    out = std::uint64_t(*i);
    return true;
  }
  if (const std::string* s = std::get_if<std::string>(&e.base()))
    return parse_decimal_u64(*s, out);
  return false;
}

bool entry_i64(const ps::storage_entry& e, std::int64_t& out)
{
  if (const std::int64_t* i = std::get_if<std::int64_t>(&e.base()))
  {
    out = *i;
    return true;
  }
  if (const std::uint64_t* u = std::get_if<std::uint64_t>(&e.base()))
  {
    if (*u > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      return false;
    out = std::int64_t(*u);
    return true;
  }
  if (const std::string* s = std::get_if<std::string>(&e.base()))
    return parse_decimal_i64(*s, out);
  return false;
}

bool entry_bool(const ps::storage_entry& e, bool& out)
{
  const bool* b = std::get_if<bool>(&e.base());
  if (!b)
    return false;
  out = *b;
  return true;
}

bool hex_to_bytes(const std::string& hex, std::string& out)
{
  if (hex.size() % 2)
    return false;
  out.clear();
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2)
  {
    int v = 0;
    for (std::size_t j = i; j < i + 2; ++j)
    {
      const char c = hex[j];
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return false;
      v = v * 16 + d;
    }
    out.push_back(char(v));
  }
  return true;
}

std::string bytes_to_hex(const std::string& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes)
  {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

bool read_typed_entries(const ps::array_entry& entries, ps::section& out, std::string& error)
{
  const ps::array_entry_t<ps::section>* list = std::get_if<ps::array_entry_t<ps::section>>(&entries.base());
  if (!list)
  {
    // An empty JSON list arrives as some other (empty) kind.
    bool empty = std::visit([](const auto& a) { return a.m_values.empty(); }, entries.base());
    if (empty)
      return true;
    error = "entries must be a list of {\"key\", \"type\", \"value\"} objects";
    return false;
  }
  for (const ps::section& described : list->m_values)
  {
    std::string key, kind;
    const ps::storage_entry* k = find_entry(described, "key");
    const ps::storage_entry* t = find_entry(described, "type");
    if (!k || !entry_text(*k, key) || key.empty() || !t || !entry_text(*t, kind))
    {
      error = "an entry needs a non-empty \"key\" and a \"type\"";
      return false;
    }
    ps::storage_entry made;
    if (kind == "object")
    {
      const ps::storage_entry* v = find_entry(described, "value");
      const ps::array_entry* children = v ? std::get_if<ps::array_entry>(&v->base()) : nullptr;
      ps::section child;
      if (v && !children)
      {
        error = "object \"" + key + "\" needs a list of entries";
        return false;
      }
      if (children && !read_typed_entries(*children, child, error))
        return false;
      made = std::move(child);
    }
    else if (kind == "array")
    {
      std::string element;
      const ps::storage_entry* el = find_entry(described, "element");
      if (!el || !entry_text(*el, element))
      {
        error = "array \"" + key + "\" needs an \"element\" kind";
        return false;
      }
      ps::array_entry a;
      if (!make_array(element, described, a, error))
      {
        error = "array \"" + key + "\": " + error;
        return false;
      }
      made = std::move(a);
    }
    else
    {
      const ps::storage_entry* hex = find_entry(described, "hex");
      std::string bytes, text;
      if (hex && (kind != "string" || !entry_text(*hex, text) || !hex_to_bytes(text, bytes)))
      {
        error = "\"hex\" of \"" + key + "\" must be hex text of a string";
        return false;
      }
      if (!make_scalar(kind, find_entry(described, "value"), hex ? &bytes : nullptr, made))
      {
        error = "value of \"" + key + "\" does not fit " + kind;
        return false;
      }
    }
    out.m_entry_map[key] = std::move(made);
  }
  return true;
}

} // namespace daemon_standin
