// Generic encodings over the binary archive: strings, byte vectors, containers, pairs,
// variants and fixed-size byte records. `do_serialize` is the one dispatch point: containers
// and pairs go to `do_serialize_container`, variants to `variant_write_visitor` and
// `variant_reader`. Records provide `do_serialize(ar, record)` overloads in their own
// namespace (found by argument-dependent lookup), most forwarding to the record's own
// `do_serialize_object` or `member_do_serialize`.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/crypto_types.h"
#include "serialization/binary_archive.h"

namespace serialization {

// The map kinds that records hold; each is written as a count and (key, value) pairs.
template <typename K, typename V, typename C = std::less<K>>
using serializable_map = std::map<K, V, C>;
template <typename K, typename V, typename H = std::hash<K>, typename E = std::equal_to<K>>
using serializable_unordered_map = std::unordered_map<K, V, H, E>;
template <typename K, typename V, typename H = std::hash<K>, typename E = std::equal_to<K>>
using serializable_unordered_multimap = std::unordered_multimap<K, V, H, E>;

// Fixed-size byte records written as their raw bytes, with no count.
template <typename T> struct is_blob_type : std::false_type {};
template <> struct is_blob_type<crypto::hash> : std::true_type {};
template <> struct is_blob_type<crypto::hash8> : std::true_type {};
template <> struct is_blob_type<crypto::ec_point> : std::true_type {};
template <> struct is_blob_type<crypto::ec_scalar> : std::true_type {};
template <> struct is_blob_type<crypto::public_key> : std::true_type {};
template <> struct is_blob_type<crypto::key_derivation> : std::true_type {};
template <> struct is_blob_type<crypto::key_image> : std::true_type {};
template <> struct is_blob_type<crypto::signature> : std::true_type {};
template <> struct is_blob_type<crypto::view_tag> : std::true_type {};
template <> struct is_blob_type<crypto::secret_key> : std::true_type {};

// Tag byte of one alternative of a variant.
template <typename T> struct variant_tag_of;

// Reservation bound for a container of T being read: at most
// max(minimum, factor * bytes_left / sizeof(T)) elements, never above the count.
template <typename T>
struct reserve_rule
{
  static constexpr std::uint64_t factor =
    (is_blob_type<T>::value || sizeof(T) == 1) ? 1 : (std::is_integral<T>::value ? 8 : 4);
  static constexpr std::uint64_t minimum = 1;
};

template <typename T>
std::uint64_t reserve_bound(std::uint64_t count, std::uint64_t left)
{
  std::uint64_t n = left / sizeof(T);
  n = reserve_rule<T>::factor * (n < 1 ? 1 : n);
  if (n < reserve_rule<T>::minimum)
    n = reserve_rule<T>::minimum;
  return count < n ? count : n;
}

template <bool W> bool do_serialize(binary_archive<W>& ar, std::string& s);
template <bool W> bool do_serialize(binary_archive<W>& ar, std::vector<unsigned char>& v);
template <bool W, typename T> bool do_serialize(binary_archive<W>& ar, std::vector<T>& v);
template <bool W, typename T> bool do_serialize(binary_archive<W>& ar, std::deque<T>& v);
template <bool W, typename T, typename C> bool do_serialize(binary_archive<W>& ar, std::set<T, C>& v);
template <bool W, typename T, typename H, typename E>
bool do_serialize(binary_archive<W>& ar, std::unordered_set<T, H, E>& v);
template <bool W, typename K, typename V, typename C> bool do_serialize(binary_archive<W>& ar, std::map<K, V, C>& v);
template <bool W, typename K, typename V, typename H, typename E>
bool do_serialize(binary_archive<W>& ar, std::unordered_map<K, V, H, E>& v);
template <bool W, typename K, typename V, typename H, typename E>
bool do_serialize(binary_archive<W>& ar, std::unordered_multimap<K, V, H, E>& v);
template <bool W, typename A, typename B> bool do_serialize(binary_archive<W>& ar, std::pair<A, B>& p);
template <bool W, typename... Ts> bool do_serialize(binary_archive<W>& ar, std::variant<Ts...>& v);

// One value in its element form: integers as varints, byte records raw, the rest by
// their own serializer.
template <bool W, typename T>
bool serialize_element(binary_archive<W>& ar, T& e)
{
  if constexpr (std::is_same<T, bool>::value)
  {
    // Read through a byte: any non-zero byte is true, and a bool never holds another value.
    std::uint8_t byte = e ? 1 : 0;
    ar.serialize_blob(&byte, 1);
    if constexpr (!W)
      e = byte != 0;
    return ar.good();
  }
  else if constexpr (std::is_integral<T>::value)
  {
    ar.serialize_varint(e);
    return ar.good();
  }
  else if constexpr (is_blob_type<T>::value)
  {
    ar.serialize_blob(&e, sizeof(T));
    return ar.good();
  }
  else
  {
    return do_serialize(ar, e);
  }
}

template <bool W>
bool serialize_bytes(binary_archive<W>& ar, std::string& s)
{
  if constexpr (W)
  {
    ar.serialize_uvarint(static_cast<std::uint64_t>(s.size()));
    ar.serialize_blob(s.data(), s.size());
    return ar.good();
  }
  else
  {
    std::uint64_t n = 0;
    ar.serialize_uvarint(n);
    if (!ar.good() || n > ar.bytes_left())
    {
      ar.mark_failed();
      return false;
    }
    std::string fresh(static_cast<std::size_t>(n), '\0');
    ar.serialize_blob(&fresh[0], fresh.size());
    if (!ar.good())
      return false;
    s.swap(fresh);
    return true;
  }
}

template <bool W>
bool do_serialize(binary_archive<W>& ar, std::string& s) { return serialize_bytes(ar, s); }

template <bool W>
bool do_serialize(binary_archive<W>& ar, std::vector<unsigned char>& v)
{
  if constexpr (W)
  {
    ar.serialize_uvarint(static_cast<std::uint64_t>(v.size()));
    ar.serialize_blob(v.data(), v.size());
    return ar.good();
  }
  else
  {
    std::uint64_t n = 0;
    ar.serialize_uvarint(n);
    if (!ar.good() || n > ar.bytes_left())
    {
      ar.mark_failed();
      return false;
    }
    std::vector<unsigned char> fresh(static_cast<std::size_t>(n));
    ar.serialize_blob(fresh.data(), fresh.size());
    if (!ar.good())
      return false;
    v.swap(fresh);
    return true;
  }
}

namespace detail {

template <bool W, typename It>
bool write_elements(binary_archive<W>& ar, std::uint64_t count, It first, It last)
{
  ar.start_array(count);
  for (; first != last; ++first)
  {
    if (!ar.good())
      return false;
    auto& e = const_cast<std::remove_const_t<std::remove_reference_t<decltype(*first)>>&>(*first);
    if (!serialize_element(ar, e))
      return false;
  }
  ar.end_array();
  return ar.good();
}

// Capacity for a list being read, by reserve_bound, so that a forged count cannot make the
// reader allocate out of proportion to the input that is left.
template <typename T>
void do_reserve(std::vector<T>& v, std::uint64_t count, std::uint64_t left)
{
  v.reserve(static_cast<std::size_t>(reserve_bound<T>(count, left)));
}

// Reads count elements, handing each fresh one to add; the container is emptied once the
// count is read, and reserve is then told the count and the bytes left.
template <typename T, typename Clear, typename Reserve, typename Add>
bool read_elements(binary_archive<false>& ar, Clear clear, Reserve reserve, Add add)
{
  std::uint64_t count = 0;
  ar.start_array(count);
  if (!ar.good())
    return false;
  clear();
  if (count > ar.bytes_left())
  {
    ar.mark_failed();
    return false;
  }
  reserve(count, ar.bytes_left());
  for (std::uint64_t i = 0; i < count; ++i)
  {
    T e{};
    if (!serialize_element(ar, e) || !ar.good())
      return false;
    add(std::move(e));
  }
  ar.end_array();
  return true;
}

} // namespace detail

template <bool W, typename T>
bool do_serialize_container(binary_archive<W>& ar, std::vector<T>& v)
{
  if constexpr (W)
    return detail::write_elements(ar, v.size(), v.begin(), v.end());
  else
    return detail::read_elements<T>(
      ar, [&] { v.clear(); }, [&](std::uint64_t n, std::uint64_t left) { detail::do_reserve(v, n, left); },
      [&](T&& e) { v.push_back(std::move(e)); });
}

template <bool W, typename T>
bool do_serialize_container(binary_archive<W>& ar, std::deque<T>& v)
{
  if constexpr (W)
    return detail::write_elements(ar, v.size(), v.begin(), v.end());
  else
    return detail::read_elements<T>(
      ar, [&] { v.clear(); }, [](std::uint64_t, std::uint64_t) {}, [&](T&& e) { v.push_back(std::move(e)); });
}

template <bool W, typename T, typename C>
bool do_serialize_container(binary_archive<W>& ar, std::set<T, C>& v)
{
  if constexpr (W)
    return detail::write_elements(ar, v.size(), v.begin(), v.end());
  else
    return detail::read_elements<T>(
      ar, [&] { v.clear(); }, [](std::uint64_t, std::uint64_t) {}, [&](T&& e) { v.insert(std::move(e)); });
}

template <bool W, typename T, typename H, typename E>
bool do_serialize_container(binary_archive<W>& ar, std::unordered_set<T, H, E>& v)
{
  if constexpr (W)
    return detail::write_elements(ar, v.size(), v.begin(), v.end());
  else
    return detail::read_elements<T>(
      ar, [&] { v.clear(); },
      [&](std::uint64_t n, std::uint64_t left) { v.reserve(static_cast<std::size_t>(reserve_bound<T>(n, left))); },
      [&](T&& e) { v.insert(std::move(e)); });
}

template <bool W, typename A, typename B>
bool do_serialize_container(binary_archive<W>& ar, std::pair<A, B>& p)
{
  std::uint64_t two = 2;
  ar.start_array(two);
  if (!ar.good())
    return false;
  if (two != 2)
  {
    ar.mark_failed();
    return false;
  }
  if (!serialize_element(ar, p.first) || !ar.good())
    return false;
  if (!serialize_element(ar, p.second) || !ar.good())
    return false;
  ar.end_array();
  return true;
}

namespace detail {

template <typename T, typename = void> struct has_reserve : std::false_type {};
template <typename T>
struct has_reserve<T, std::void_t<decltype(std::declval<T&>().reserve(std::size_t()))>> : std::true_type {};

template <bool W, typename Map>
bool serialize_map(binary_archive<W>& ar, Map& m)
{
  using entry = std::pair<typename Map::key_type, typename Map::mapped_type>;
  if constexpr (W)
  {
    std::uint64_t count = m.size();
    ar.start_array(count);
    for (const auto& kv : m)
    {
      if (!ar.good())
        return false;
      entry e(kv.first, kv.second);
      if (!do_serialize(ar, e))
        return false;
    }
    return ar.good();
  }
  else
  {
    // Entries are pairs; in a map or set the first of two equal keys wins.
    return read_elements<entry>(
      ar, [&] { m.clear(); },
      [&](std::uint64_t n, std::uint64_t left) {
        if constexpr (has_reserve<Map>::value)
          m.reserve(static_cast<std::size_t>(reserve_bound<entry>(n, left)));
      },
      [&](entry&& e) { m.emplace(std::move(e.first), std::move(e.second)); });
  }
}

} // namespace detail

template <bool W, typename K, typename V, typename C>
bool do_serialize_container(binary_archive<W>& ar, std::map<K, V, C>& v) { return detail::serialize_map(ar, v); }

template <bool W, typename K, typename V, typename H, typename E>
bool do_serialize_container(binary_archive<W>& ar, std::unordered_map<K, V, H, E>& v) { return detail::serialize_map(ar, v); }

// Every entry read is kept, equal keys included.
template <bool W, typename K, typename V, typename H, typename E>
bool do_serialize_container(binary_archive<W>& ar, std::unordered_multimap<K, V, H, E>& v) { return detail::serialize_map(ar, v); }

template <bool W, typename T>
bool do_serialize(binary_archive<W>& ar, std::vector<T>& v) { return do_serialize_container(ar, v); }
template <bool W, typename T>
bool do_serialize(binary_archive<W>& ar, std::deque<T>& v) { return do_serialize_container(ar, v); }
template <bool W, typename T, typename C>
bool do_serialize(binary_archive<W>& ar, std::set<T, C>& v) { return do_serialize_container(ar, v); }
template <bool W, typename T, typename H, typename E>
bool do_serialize(binary_archive<W>& ar, std::unordered_set<T, H, E>& v) { return do_serialize_container(ar, v); }
template <bool W, typename K, typename V, typename C>
bool do_serialize(binary_archive<W>& ar, std::map<K, V, C>& v) { return do_serialize_container(ar, v); }
template <bool W, typename K, typename V, typename H, typename E>
bool do_serialize(binary_archive<W>& ar, std::unordered_map<K, V, H, E>& v) { return do_serialize_container(ar, v); }
template <bool W, typename K, typename V, typename H, typename E>
bool do_serialize(binary_archive<W>& ar, std::unordered_multimap<K, V, H, E>& v) { return do_serialize_container(ar, v); }
template <bool W, typename A, typename B>
bool do_serialize(binary_archive<W>& ar, std::pair<A, B>& p) { return do_serialize_container(ar, p); }

namespace detail {

template <typename T, typename... Ts>
bool read_alternative(binary_archive<false>& ar, std::uint8_t t, std::variant<Ts...>& v, bool& found)
{
  if (found || t != variant_tag_of<T>::value)
    return true;
  found = true;
  T fresh{};
  if (!serialize_element(ar, fresh) || !ar.good())
    return false;
  v = std::move(fresh);
  return true;
}

} // namespace detail

// Writes one alternative of a variant: its tag byte, then its body. A failed body leaves
// the stream failed, as the list writers expect.
template <bool W>
struct variant_write_visitor
{
  binary_archive<W>& ar;

  template <typename T>
  bool operator()(T& alt) const
  {
    ar.variant_tag(variant_tag_of<T>::value);
    if (!serialize_element(ar, alt) || !ar.good())
    {
      ar.mark_failed();
      return false;
    }
    return true;
  }
};

// Reads one variant: the tag byte, then the body of the alternative it names; an unknown
// tag fails the stream.
template <typename... Ts>
bool variant_reader(binary_archive<false>& ar, std::variant<Ts...>& v)
{
  std::uint8_t t = 0;
  ar.variant_tag(t);
  if (!ar.good())
    return false;
  bool found = false;
  const bool ok = (detail::read_alternative<Ts>(ar, t, v, found) && ...);
  if (!found)
  {
    ar.mark_failed();
    return false;
  }
  return ok && ar.good();
}

template <bool W, typename... Ts>
bool do_serialize(binary_archive<W>& ar, std::variant<Ts...>& v)
{
  if constexpr (W)
    return std::visit(variant_write_visitor<true>{ar}, v);
  else
    return variant_reader(ar, v);
}

// Whole-input parse: the serializer succeeded, the reader is good and nothing is left.
template <typename T>
bool parse_binary(const std::string& blob, T& v)
{
  binary_archive<false> ar(blob);
  return serialize_element(ar, v) && ar.good() && ar.bytes_left() == 0;
}

// The output holds whatever was written, also on failure.
template <typename T>
bool dump_binary(const T& v, std::string& blob)
{
  std::ostringstream ss;
  binary_archive<true> ar(ss);
  const bool ok = serialize_element(ar, const_cast<T&>(v)) && ar.good();
  blob = ss.str();
  return ok;
}

} // namespace serialization

// Field helpers for record serializers: stop at the first failure.
#define TAVREL_FIELD(ar, f)                                                             \
  do {                                                                                  \
    (ar).tag(#f);                                                                       \
    if (!::serialization::serialize_element((ar), (f)) || !(ar).good()) return false;   \
  } while (0)
#define TAVREL_VARINT_FIELD(ar, f)                                                      \
  do {                                                                                  \
    (ar).tag(#f);                                                                       \
    (ar).serialize_varint(f);                                                           \
    if (!(ar).good()) return false;                                                     \
  } while (0)
#define TAVREL_UINT_FIELD(ar, f)                                                        \
  do {                                                                                  \
    (ar).tag(#f);                                                                       \
    (ar).serialize_uint(f);                                                             \
    if (!(ar).good()) return false;                                                     \
  } while (0)
