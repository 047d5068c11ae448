// The daemon's "get_output_histogram" reply as the wallet reads and uses it. The engine's
// HTTP client is a stand-in that answers every call with the input's body, so the whole
// client path runs (JSON-RPC envelope, record binding, status and cost checks) and then
// the engine's own use of the histogram. The first byte picks the caller: the count of
// RingCT outputs, or the wallet's mixable outputs. Anything may be refused with a wallet
// error; nothing may crash, hang or leak.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "canned_reply_client.h"
#include "fuzz_log_levels.h"
#include "orvik/net/http_client.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"

namespace
{
namespace http = orvik::net_utils::http;

std::string g_body;

class reply_factory : public http::http_client_factory
{
public:
  std::unique_ptr<http::abstract_http_client> create() override
  {
    auto client = std::make_unique<canned_reply_client>();
    client->shared_body = &g_body;
    return client;
  }
};

tools::vivero2& engine()
{
  static std::unique_ptr<tools::vivero2> w = [] {
    const std::string label = "histogram reply fuzz account";
    rct::key seed;
    rct::hash_to_scalar(seed, label.data(), label.size());
    auto e = std::make_unique<tools::vivero2>(zazorededa::MAINNET, 1, true, std::make_unique<reply_factory>());
    e->m_ask_password = tools::vivero2::prompt_never;
    e->set_subaddress_lookahead(1, 2);
    e->generate("", orvik::wipeable_string("fuzz"), rct::rct2sk(seed), true);
    return e;
  }();
  return *w;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  set_fuzz_log_levels_once("*:FATAL");
  if (size < 1)
    return 0;
  tools::vivero2& w = engine();
  g_body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  try
  {
    if (data[0] & 1)
      (void)w.select_available_mixable_outputs();
    else
      (void)w.get_num_rct_outputs();
  }
  catch (const tools::error::wallet_logic_error&)
  {
  }
  catch (const tools::error::wallet_runtime_error&)
  {
  }
  return 0;
}
