// One fuzz input as a request to the test node: the first byte picks a path or a method,
// the rest is the body (binary for ".bin" paths, else JSON; for a method, the JSON-RPC
// "params" under a whole envelope).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "orvik/storages/portable_storage.h"
#include "testnode/node_replies.h"

namespace testnode_fuzz {

// What a request is: a path (method empty) or a method, and its parsed call.
struct request
{
  std::string path;
  std::string method;
  orvik::serialization::portable_storage call;
  orvik::serialization::portable_storage params; // a method's params as parsed
  bool parsed = false;
};

// False when the input names nothing or a method's params are not JSON.
template <std::size_t P, std::size_t M>
bool make_request(const std::uint8_t* data, std::size_t size, const char* const (&paths)[P],
                  const char* const (&methods)[M], request& out)
{
  if (size == 0)
    return false;
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t pick = data[0] % (P + M);
  if (pick < P)
  {
    out.path = paths[pick];
    const bool binary = out.path.size() > 4 && out.path.compare(out.path.size() - 4, 4, ".bin") == 0;
    out.parsed = binary ? out.call.load_from_binary(body) : out.call.load_from_json(body);
    return true;
  }
  if (!out.params.load_from_json(body))
    return false;
  out.path = "/json_rpc";
  out.method = methods[pick - P];
  *out.call.open_section("params", nullptr, true) = out.params.root();
  out.parsed = true;
  return true;
}

// Every path and method the node serves answers something.
inline void ask(testnode::node_replies& replies, request& r)
{
  if (!replies.answer(r.path, r.method, r.call, r.parsed))
    std::abort();
}

} // namespace testnode_fuzz
