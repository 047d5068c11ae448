#include "wallet/exchange/key_image_payload.h"

#include <cstring>
#include <utility>

namespace tools
{
namespace
{
template <typename T> void append(std::string& out, const T& pod)
{
  out.append(reinterpret_cast<const char*>(&pod), sizeof(pod));
}
template <typename T> void take(const std::string& in, std::size_t at, T& pod)
{
  std::memcpy(&pod, in.data() + at, sizeof(pod));
}
} // namespace

bool write_key_image_payload(const key_image_payload& payload, std::string& written)
{
  if (payload.offset > 0xffffffffull)
    return false;
  std::string out;
  out.reserve(key_image_payload::header_size + payload.records.size() * key_image_payload::record_size);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((payload.offset >> shift) & 0xff));
  append(out, payload.spend_public_key);
  append(out, payload.view_public_key);
  for (const auto& record : payload.records)
  {
    append(out, record.first);
    append(out, record.second);
  }
  written = std::move(out);
  return true;
}

key_image_payload_read read_key_image_payload(const std::string& bytes, key_image_payload& payload)
{
  static_assert(sizeof(crypto::key_image) == 32 && sizeof(crypto::signature) == 64, "record layout");
  payload.records.clear();
  if (bytes.size() < key_image_payload::header_size)
    return key_image_payload_read::too_short;
  payload.offset = 0;
  for (int i = 3; i >= 0; --i)
    payload.offset = (payload.offset << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  take(bytes, 4, payload.spend_public_key);
  take(bytes, 36, payload.view_public_key);
  const std::size_t body = bytes.size() - key_image_payload::header_size;
  if (body % key_image_payload::record_size != 0)
    return key_image_payload_read::ragged;
  const std::size_t n = body / key_image_payload::record_size;
  payload.records.resize(n);
  for (std::size_t i = 0; i < n; ++i)
  {
    const std::size_t at = key_image_payload::header_size + i * key_image_payload::record_size;
    take(bytes, at, payload.records[i].first);
    take(bytes, at + 32, payload.records[i].second);
  }
  return key_image_payload_read::ok;
}
} // namespace tools
