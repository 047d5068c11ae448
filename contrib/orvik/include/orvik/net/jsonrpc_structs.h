// The JSON-RPC 2.0 envelope around a request record and its reply.
//
// The id travels as whatever entry the caller put in it; the program always
// sends the string "0". The reply's "jsonrpc" and "id" are read and never
// compared with anything. An error with code 0 and an empty message is no
// error.
#pragma once

#include <cstdint>
#include <string>

#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"

namespace orvik
{
namespace json_rpc
{
  template<typename P>
  struct request
  {
    std::string jsonrpc;
    std::string method;
    serialization::storage_entry id;
    P params;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(jsonrpc)
      STORAGE_FIELD(id)
      STORAGE_FIELD(method)
      STORAGE_FIELD(params)
    STORAGE_MAP_END()
  };

  struct error
  {
    std::int64_t code = 0;
    std::string message;

    bool is_error() const noexcept { return code != 0 || !message.empty(); }

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(code)
      STORAGE_FIELD(message)
    STORAGE_MAP_END()
  };

  template<typename R, typename E = error>
  struct response
  {
    std::string jsonrpc;
    R result;
    serialization::storage_entry id;
    E error;

    STORAGE_MAP_BEGIN()
      STORAGE_FIELD(jsonrpc)
      STORAGE_FIELD(id)
      STORAGE_FIELD(result)
      STORAGE_FIELD(error)
    STORAGE_MAP_END()
  };
} // namespace json_rpc
} // namespace orvik
