// Feeds arbitrary bytes to the stand-in's HTTP request reader; the first byte
// picks the read size, so requests are cut at every place.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "daemon_standin/http_request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  const std::size_t piece = std::size_t(data[0] % 64) + 1;
  ++data;
  --size;
  daemon_standin::http_request_reader reader;
  std::size_t fed = 0;
  for (std::size_t off = 0; off < size; off += piece)
  {
    const std::size_t n = piece < size - off ? piece : size - off;
    reader.feed(reinterpret_cast<const char*>(data + off), n);
    fed += n;
    for (;;)
    {
      daemon_standin::http_request request;
      const auto s = reader.next(request);
      if (s == daemon_standin::http_request_reader::status::complete)
      {
        // What comes out was in the input, and nothing grows past it.
        if (request.body.size() > fed || request.method.empty() || request.target.empty())
          std::abort();
        request.keep_alive();
        continue;
      }
      if (s != daemon_standin::http_request_reader::status::need_more)
        return 0;
      break;
    }
    if (reader.buffered() > fed)
      std::abort();
  }
  return 0;
}
