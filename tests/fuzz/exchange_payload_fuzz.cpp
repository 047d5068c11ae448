// Exchange-file payloads as they arrive from another wallet, after decryption. The
// payload kind is fixed per target at build time. A payload that reads must write, and
// what it writes must read back and write again to as many bytes (unordered sets are
// written in their table's order, so the bytes themselves may move), which read once more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wallet/exchange/exchange_records.h"

#ifndef EXCHANGE_PAYLOAD_TYPE
#error "EXCHANGE_PAYLOAD_TYPE names the payload under test"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  using payload = EXCHANGE_PAYLOAD_TYPE;
  const std::string input(reinterpret_cast<const char*>(data), size);
  payload first;
  if (!tools::read_exchange_payload(input, first))
    return 0;
  std::string written;
  if (!tools::write_exchange_payload(first, written))
    std::abort();
  payload second;
  if (!tools::read_exchange_payload(written, second))
    std::abort();
  std::string again;
  if (!tools::write_exchange_payload(second, again) || again.size() != written.size())
    std::abort();
  payload third;
  if (!tools::read_exchange_payload(again, third))
    std::abort();
  return 0;
}
