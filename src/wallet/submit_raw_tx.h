// Transaction submission to a light-wallet server. It sits with the daemon
// message records once those exist; kept apart until then.
#pragma once

#include <string>

#include "orvik/serialization/keyvalue_serialization.h"
#include "orvik/struct_init.h"

namespace zazorededa
{
struct COMMAND_RPC_SUBMIT_RAW_TX
{
  struct request_t
  {
    std::string address;
    std::string view_key;
    std::string tx;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      STORAGE_FIELD(address)
      STORAGE_FIELD(view_key)
      STORAGE_FIELD(tx)
    STORAGE_MAP_END()
  };
  typedef orvik::misc_utils::struct_init<request_t> request;

  struct response_t
  {
    std::string status;
    std::string error;

    STORAGE_MAP_BEGIN_CATEGORY("net.http")
      STORAGE_FIELD(status)
      STORAGE_FIELD(error)
    STORAGE_MAP_END()
  };
  typedef orvik::misc_utils::struct_init<response_t> response;
};
} // namespace zazorededa
