// What the paid-call code borrows from the wallet engine: its daemon connection,
// daemon lock, credit state, node proxy and RPC client key. The engine owns all of
// them and outlives the borrower.
#pragma once

#include "crypto/crypto_types.h"
#include "wallet/daemon/wallet_rpc_helpers.h"

namespace boost
{
class recursive_mutex;
}

namespace orvik
{
namespace net_utils
{
namespace http
{
class abstract_http_client;
}
} // namespace net_utils
} // namespace orvik

namespace tools
{
class NodeRPCProxy;

struct engine_links
{
  orvik::net_utils::http::abstract_http_client& http_client;
  boost::recursive_mutex& daemon_rpc_mutex;
  rpc_payment_state_t& rpc_payment_state;
  NodeRPCProxy& node_rpc_proxy;
  const crypto::secret_key& rpc_client_secret_key;
};
} // namespace tools
