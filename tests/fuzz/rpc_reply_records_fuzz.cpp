// Daemon reply bodies read into representative response records through
// their bindings, JSON or binary as the first byte chooses. A reply that loads
// must write back out, load again, and write the same binary bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvik/net/jsonrpc_structs.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"
#include "wallet/message_store/transport_message.h"
#include "zazorededa_basic/daemon_reply_entries.h"

using namespace orvik::serialization;
using orvik::misc_utils::struct_init;

namespace {

struct blocks_reply
{
  std::string status;
  std::vector<zazorededa::block_complete_entry> blocks;
  std::uint64_t start_height;
  std::uint64_t current_height;
  std::vector<crypto::hash> ids;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(status)
    STORAGE_FIELD(blocks)
    STORAGE_FIELD(start_height)
    STORAGE_FIELD(current_height)
    STORAGE_FIELD_PACKED(ids)
  STORAGE_MAP_END()
};

struct distributions_reply
{
  std::string status;
  std::vector<zazorededa::output_distribution_entry> distributions;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(status)
    STORAGE_FIELD(distributions)
  STORAGE_MAP_END()
};

struct status_result
{
  std::string status;
  bool untrusted;
  std::uint32_t version;
  std::uint8_t major;
  unsigned short port;
  std::int64_t offset;
  std::vector<std::string> names;
  crypto::hash top_hash;
  STORAGE_MAP_BEGIN()
    STORAGE_FIELD(status)
    STORAGE_FIELD(untrusted)
    STORAGE_FIELD(version)
    STORAGE_FIELD(major)
    STORAGE_FIELD(port)
    STORAGE_FIELD(offset)
    STORAGE_FIELD(names)
    STORAGE_FIELD_BLOB(top_hash)
  STORAGE_MAP_END()
};

using rpc_reply = orvik::json_rpc::response<status_result, orvik::json_rpc::error>;

// JSON takes names of any length, the binary form only up to 254 bytes, so a
// JSON reply with a longer string may rightly fail to be written as binary.
bool has_name_too_long_for_binary(const std::string& body)
{
  std::size_t run = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : body)
  {
    const bool quote = c == '"' && !escaped;
    escaped = in_string && c == '\\' && !escaped;
    if (quote)
    {
      in_string = !in_string;
      run = 0;
    }
    else if (in_string && ++run > 254)
      return true;
  }
  return false;
}

bool load_body(portable_storage& ps, const std::string& body, bool binary)
{
  static const portable_storage::limits_t limits{196608, 196608, 196608};
  return binary ? ps.load_from_binary(body, &limits) : ps.load_from_json(body);
}

template <typename R>
void check(const std::string& body, bool binary)
{
  portable_storage ps;
  if (!load_body(ps, body, binary))
    return;
  struct_init<R> r;
  if (!r.load(ps, nullptr))
    return;

  orvik::byte_slice first;
  if (!store_t_to_binary(r, first))
  {
    if (binary || !has_name_too_long_for_binary(body))
      std::abort();
    struct_init<R> from_json;
    if (!load_t_from_json(from_json, store_t_to_json(r)))
      std::abort();
    return;
  }
  struct_init<R> again;
  if (!load_t_from_binary(again, first.portion()))
    std::abort();
  orvik::byte_slice second;
  if (!store_t_to_binary(again, second) || second.size() != first.size() ||
      !std::equal(first.begin(), first.end(), second.begin()))
    std::abort();

  struct_init<R> from_json;
  if (!load_t_from_json(from_json, store_t_to_json(r)))
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const bool binary = data[0] & 0x10;
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] & 0x03)
  {
  case 0: check<blocks_reply>(body, binary); break;
  case 1: check<distributions_reply>(body, binary); break;
  case 2: check<rpc_reply>(body, binary); break;
  default: check<mms::transport_message_t>(body, binary); break;
  }
  return 0;
}
