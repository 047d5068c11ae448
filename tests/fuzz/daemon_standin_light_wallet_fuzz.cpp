// Feeds arbitrary request bodies to the stand-in's light-wallet server: the
// first byte picks the path. Whatever comes in, an account's data goes out
// only to a request naming that account's address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "daemon_standin/light_wallet_book.h"
#include "orvik/storages/portable_storage.h"
#include "test_paths.h"

namespace {

daemon_standin::light_wallet_book& book()
{
  static daemon_standin::light_wallet_book* b = [] {
    auto* loaded = new daemon_standin::light_wallet_book;
    std::string error;
    if (!loaded->load_file(test_paths::test_data() + "/rpc/light_wallet_fixture.json", error))
      std::abort();
    return loaded;
  }();
  return *b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  if (size == 0)
    return 0;
  static const char* const paths[] = {"/login", "/import_wallet_request", "/get_address_info", "/get_address_txs",
                                      "/get_unspent_outs", "/get_random_outs", "/submit_raw_tx"};
  const std::string path = paths[data[0] % 7];
  const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
  daemon_standin::light_wallet_book& b = book();
  const daemon_standin::light_wallet_book::verdict v = b.answer(path, body);
  if (v.http_status != 200 && v.http_status != 400 && v.http_status != 403)
    std::abort();
  // A request that does not name the fixture's account sees an empty one.
  namespace ps = orvik::serialization;
  std::string named;
  ps::portable_storage request;
  try
  {
    if (request.load_from_json(body))
      request.get_value("address", named, nullptr);
  }
  catch (const std::exception&)
  {
    named.clear(); // not text: no account named
  }
  if (v.http_status == 200 && named != b.account_address())
  {
    for (const char* list : {"transactions", "outputs", "spent_outputs"})
    {
      const auto it = v.tree.m_entry_map.find(list);
      if (it == v.tree.m_entry_map.end())
        continue;
      const auto* a = std::get_if<ps::array_entry>(&it->second.base());
      const auto* s = a ? std::get_if<ps::array_entry_t<ps::section>>(&a->base()) : nullptr;
      if (!s || !s->m_values.empty())
        std::abort();
    }
  }
  return 0;
}
