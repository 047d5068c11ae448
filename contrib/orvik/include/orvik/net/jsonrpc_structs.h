// The JSON-RPC 2.0 envelope around a request record and its reply.
//
// The id travels as whatever entry the caller put in it; the program always
// sends the string "0". The reply's "jsonrpc" and "id" are read and never
// compared with anything. An error with code 0 and an empty message is no
// error.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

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

  // A reply read through the envelope logs its reading failures where its record
  // says: the record's own category, or the one it names for JSON-RPC replies
  // (json_rpc_reading_category()) when the same record is also read as a plain
  // JSON body elsewhere and logs there under another.
  template<typename R, typename = void>
  struct reply_category
  {
    static const char* get() noexcept { return R::storage_reading_category(); }
  };
  template<typename R>
  struct reply_category<R, std::void_t<decltype(R::json_rpc_reading_category())>>
  {
    static const char* get() noexcept { return R::json_rpc_reading_category(); }
  };

  template<typename R, typename E = error>
  struct response
  {
    std::string jsonrpc;
    R result;
    serialization::storage_entry id;
    E error;

    STORAGE_MAP_BEGIN_CATEGORY(reply_category<R>::get())
      STORAGE_FIELD(jsonrpc)
      STORAGE_FIELD(id)
      STORAGE_FIELD(result)
      STORAGE_FIELD(error)
    STORAGE_MAP_END()
  };
} // namespace json_rpc
} // namespace orvik
