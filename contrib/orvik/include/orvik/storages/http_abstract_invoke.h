// The three ways a record is sent to a daemon: a JSON body, a portable-storage
// binary body (".bin" paths) and a JSON-RPC 2.0 call to a method. Each writes
// the request through its record binding, posts it on the caller's client,
// and reads the reply into the response record. They keep no state, take no
// lock and never retry: the caller serialises calls on one client.
//
// True only for a 200 reply whose body parsed, which carried no JSON-RPC
// error and whose record was read. Reading failures are logged under the
// category the caller names with a reading_category_scope around the call
// ("serialization" by default); the transport lines always go to "net.http".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include <boost/utility/string_ref.hpp>

#include "orvik/byte_slice.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/net/http_client.h"
#include "orvik/net/jsonrpc_structs.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/span.h"
#include "orvik/storages/portable_storage.h"
#include "orvik/storages/portable_storage_wipe.h"
#include "orvik/struct_init.h"

namespace orvik
{
namespace net_utils
{
  namespace invoke_detail
  {
    // Posts one body; null when the transport or the status refused.
    inline const http::http_response_info* post(boost::string_ref uri, boost::string_ref method,
                                                boost::string_ref body, http::abstract_http_client& transport,
                                                std::chrono::milliseconds timeout, const http::fields_list& fields)
    {
      const http::http_response_info* info = nullptr;
      if (!transport.invoke(uri, method, body, timeout, &info, fields))
      {
        LOG_INFO_CAT("net.http", "Failed to invoke http request to  " << uri);
        return nullptr;
      }
      if (!info)
      {
        LOG_INFO_CAT("net.http", "Failed to invoke http request to  " << uri << ", internal error (null response ptr)");
        return nullptr;
      }
      if (info->m_response_code != 200)
      {
        LOG_INFO_CAT("net.http", "Failed to invoke http request to  " << uri << ", wrong response code: "
                                                                     << info->m_response_code);
        return nullptr;
      }
      return info;
    }

    // A light-wallet request carries the view key: its tree and body are wiped.
    using serialization::wipe_text;
    using serialization::wipe_texts;

    // Binary replies are bounded: 65536 * 3 objects, fields and strings.
    inline constexpr serialization::portable_storage::limits_t default_http_bin_limits{196608, 196608, 196608};
  } // namespace invoke_detail

  template<typename t_request, typename t_response, typename t_transport>
  bool invoke_http_json(const boost::string_ref uri, const t_request& out_struct, t_response& result_struct,
                        t_transport& transport, std::chrono::milliseconds timeout = std::chrono::seconds(15),
                        const boost::string_ref method = "POST")
  {
    // The body and the tree it is written from are wiped before they are
    // freed: requests may carry keys. The record itself is the caller's.
    std::string body;
    struct body_wiper
    {
      std::string& text;
      ~body_wiper() { invoke_detail::wipe_text(text); }
    } wipe_body{body};
    {
      serialization::portable_storage request_tree;
      out_struct.store(request_tree, nullptr);
      const bool written = request_tree.dump_as_json(body, 0, true);
      invoke_detail::wipe_texts(request_tree.root());
      if (!written)
        return false;
    }
    const http::fields_list fields{{"Content-Type", "application/json; charset=utf-8"}};
    const http::http_response_info* info = invoke_detail::post(uri, method, body, transport, timeout, fields);
    if (!info)
      return false;
    serialization::portable_storage tree;
    if (!tree.load_from_json(info->m_body))
      return false;
    return result_struct.load(tree, nullptr);
  }

  template<typename t_request, typename t_response, typename t_transport>
  bool invoke_http_bin(const boost::string_ref uri, const t_request& out_struct, t_response& result_struct,
                       t_transport& transport, std::chrono::milliseconds timeout = std::chrono::seconds(15),
                       const boost::string_ref method = "POST")
  {
    byte_slice body;
    if (!serialization::store_t_to_binary(out_struct, body, 16384))
      return false;
    const boost::string_ref text(reinterpret_cast<const char*>(body.data()), body.size());
    const http::http_response_info* info = invoke_detail::post(uri, method, text, transport, timeout, {});
    if (!info)
      return false;
    serialization::portable_storage tree;
    if (!tree.load_from_binary(info->m_body, &invoke_detail::default_http_bin_limits))
      return false;
    return result_struct.load(tree, nullptr);
  }

  template<typename t_request, typename t_response, typename t_transport>
  bool invoke_http_json_rpc(const boost::string_ref uri, std::string method_name, const t_request& out_struct,
                            t_response& result_struct, json_rpc::error& error_struct, t_transport& transport,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15),
                            const boost::string_ref http_method = "POST", const std::string& req_id = "0")
  {
    misc_utils::struct_init<json_rpc::request<t_request>> req;
    req.jsonrpc = "2.0";
    req.id = serialization::storage_entry(req_id);
    req.method = method_name;
    req.params = out_struct;
    misc_utils::struct_init<json_rpc::response<t_response, json_rpc::error>> resp;
    if (!invoke_http_json(uri, req, resp, transport, timeout, http_method))
    {
      error_struct = json_rpc::error{};
      return false;
    }
    if (resp.error.is_error())
    {
      error_struct = resp.error;
      LOG_ERROR_CAT("net.http", "RPC call of \"" << req.method << "\" returned error: " << resp.error.code
                                                 << ", message: " << resp.error.message);
      return false;
    }
    result_struct = std::move(resp.result);
    return true;
  }

  template<typename t_request, typename t_response, typename t_transport>
  bool invoke_http_json_rpc(const boost::string_ref uri, std::string method_name, const t_request& out_struct,
                            t_response& result_struct, t_transport& transport,
                            std::chrono::milliseconds timeout = std::chrono::seconds(15),
                            const boost::string_ref http_method = "POST", const std::string& req_id = "0")
  {
    json_rpc::error error_struct{};
    return invoke_http_json_rpc(uri, std::move(method_name), out_struct, result_struct, error_struct, transport,
                                timeout, http_method, req_id);
  }
} // namespace net_utils
} // namespace orvik
