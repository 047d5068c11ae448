// Record data from DNS answers: every reader and the OpenAlias record reader must
// take any bytes without a crash, and give only what their forms allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/dns_utils.h"
#include "orvik/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const bool quiet = (mlog_set_log("net.dns:FATAL"), true);
  (void)quiet;
  const char* p = reinterpret_cast<const char*>(data);
  const std::string bytes(p, size);

  tools::ipv4_to_string(p, size);
  const auto v6 = tools::ipv6_to_string(p, size);
  const auto txt = tools::txt_to_string(p, size);
  const auto tlsa = tools::tlsa_to_string(p, size);
  if ((v6 && size != 16) || (txt && *txt != bytes.substr(1)) || (tlsa && *tlsa != bytes))
    std::abort();

  const std::string address = tools::dns_utils::address_from_txt_record(bytes);
  if (!address.empty() && address.size() != 95 && address.size() != 106)
    std::abort();
  return 0;
}
