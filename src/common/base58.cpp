#include "common/base58.h"

#include <array>
#include <cstring>

#include "crypto/hash.h"

namespace tools {
namespace base58 {
namespace {

const char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr std::size_t alphabet_size = sizeof(alphabet) - 1;
constexpr std::size_t full_block_size = 8;
constexpr std::size_t full_encoded_block_size = 11;
constexpr std::size_t checksum_size = 4;
constexpr int encoded_block_sizes[] = {0, 2, 3, 5, 6, 7, 9, 10, 11};

struct tables
{
  std::array<int, full_encoded_block_size + 1> decoded_block_sizes;
  std::array<signed char, 'z' - '1' + 1> reverse_alphabet;
  tables()
  {
    decoded_block_sizes.fill(-1);
    for (std::size_t i = 0; i <= full_block_size; ++i)
      decoded_block_sizes[encoded_block_sizes[i]] = static_cast<int>(i);
    reverse_alphabet.fill(-1);
    for (std::size_t i = 0; i < alphabet_size; ++i)
      reverse_alphabet[alphabet[i] - '1'] = static_cast<signed char>(i);
  }
};
const tables g_tables;

void encode_block(const char* block, std::size_t size, char* out)
{
  std::uint64_t num = 0;
  for (std::size_t i = 0; i < size; ++i)
    num = (num << 8) | static_cast<unsigned char>(block[i]);
  int i = encoded_block_sizes[size] - 1;
  while (num > 0) {
    out[i--] = alphabet[num % alphabet_size];
    num /= alphabet_size;
  }
}

bool decode_block(const char* text, std::size_t size, char* out)
{
  const int res_size = g_tables.decoded_block_sizes[size];
  if (res_size <= 0)
    return false;
  unsigned __int128 num = 0;
  unsigned __int128 order = 1;
  for (std::size_t i = size; i-- > 0;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '1' || c > 'z')
      return false;
    const int digit = g_tables.reverse_alphabet[c - '1'];
    if (digit < 0)
      return false;
    const unsigned __int128 product = static_cast<unsigned __int128>(digit) * order;
    if (product >> 64)
      return false;
    num += product;
    if (num >> 64)
      return false;
    order *= alphabet_size;
  }
  if (static_cast<std::size_t>(res_size) < full_block_size &&
      (static_cast<std::uint64_t>(1) << (8 * res_size)) <= num)
    return false;
  std::uint64_t v = static_cast<std::uint64_t>(num);
  for (int i = res_size; i-- > 0;) {
    out[i] = static_cast<char>(v & 0xff);
    v >>= 8;
  }
  return true;
}

std::string write_varint(std::uint64_t v)
{
  std::string out;
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7f) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
  return out;
}

// Reads the tag; returns the number of bytes used, or -1 for a malformed tag.
int read_varint(const std::string& s, std::size_t end, std::uint64_t& tag)
{
  tag = 0;
  int shift = 0;
  std::size_t i = 0;
  for (; i < end; ++i, shift += 7) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (i > 0 && b == 0)
      return -1; // not the shortest form
    if (shift == 63 && b >= 2)
      return -1; // overflow
    tag |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80))
      return static_cast<int>(i + 1);
  }
  return static_cast<int>(i);
}

} // namespace

std::string encode(const std::string& data)
{
  if (data.empty())
    return std::string();
  const std::size_t full_blocks = data.size() / full_block_size;
  const std::size_t last = data.size() % full_block_size;
  std::string res(full_blocks * full_encoded_block_size + encoded_block_sizes[last], alphabet[0]);
  for (std::size_t i = 0; i < full_blocks; ++i)
    encode_block(data.data() + i * full_block_size, full_block_size, &res[i * full_encoded_block_size]);
  if (last > 0)
    encode_block(data.data() + full_blocks * full_block_size, last, &res[full_blocks * full_encoded_block_size]);
  return res;
}

bool decode(const std::string& text, std::string& data)
{
  data.clear();
  if (text.empty())
    return true;
  const std::size_t full_blocks = text.size() / full_encoded_block_size;
  const std::size_t last = text.size() % full_encoded_block_size;
  const int last_size = g_tables.decoded_block_sizes[last];
  if (last_size < 0)
    return false;
  data.resize(full_blocks * full_block_size + static_cast<std::size_t>(last_size));
  for (std::size_t i = 0; i < full_blocks; ++i) {
    if (!decode_block(text.data() + i * full_encoded_block_size, full_encoded_block_size,
                      &data[i * full_block_size]))
      return false;
  }
  if (last > 0 &&
      !decode_block(text.data() + full_blocks * full_encoded_block_size, last, &data[full_blocks * full_block_size]))
    return false;
  return true;
}

std::string encode_addr(std::uint64_t tag, const std::string& data)
{
  std::string buf = write_varint(tag) + data;
  const crypto::hash h = crypto::cn_fast_hash(buf.data(), buf.size());
  buf.append(h.data, checksum_size);
  return encode(buf);
}

bool decode_addr(const std::string& text, std::uint64_t& tag, std::string& data)
{
  std::string buf;
  if (!decode(text, buf))
    return false;
  if (buf.size() <= checksum_size)
    return false;
  const std::size_t body = buf.size() - checksum_size;
  const crypto::hash h = crypto::cn_fast_hash(buf.data(), body);
  if (std::memcmp(h.data, buf.data() + body, checksum_size) != 0)
    return false;
  const int used = read_varint(buf, body, tag);
  if (used < 0)
    return false;
  data = buf.substr(static_cast<std::size_t>(used), body - static_cast<std::size_t>(used));
  return true;
}

} // namespace base58
} // namespace tools
