// What the node core and the peer-to-peer side know of each other: the events the
// core takes from the peer layer, the relay calls the core makes on it, the stand-in
// used while no peer layer is attached, and the two relay messages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "orvik/net/network_address.h"
#include "orvik/span.h"
#include "orvik/struct_init.h"
#include "zazorededa_basic/daemon_reply_entries.h"
#include "zazorededa_basic/relay_method.h"
#include "zazorededa_basic/zazorededa_basic.h"

namespace zazorededa {

// One peer connection as the core sees it.
struct zazorededa_connection_context : orvik::net_utils::connection_context_base
{
};

// A new block announced to peers; its entry carries the block blob only.
struct NOTIFY_NEW_FLUFFY_BLOCK
{
  struct request_t
  {
    block_complete_entry b;
    std::uint64_t current_blockchain_height = 0;
  };
  using request = orvik::misc_utils::struct_init<request_t>;
};

// Transaction blobs sent to peers.
struct NOTIFY_NEW_TRANSACTIONS
{
  struct request_t
  {
    std::vector<blobdata> txs;
    std::string filler;  // left empty by the core
    bool fluff = false;
  };
  using request = orvik::misc_utils::struct_init<request_t>;
};

// Implemented by the core for the peer layer.
struct i_core_events
{
  virtual ~i_core_events() = default;
  virtual std::uint64_t get_current_blockchain_height() const = 0;
  virtual bool is_synchronized() const = 0;
  // The peer layer sent these pool transactions by that method.
  virtual void on_transactions_relayed(orvik::span<const blobdata> tx_blobs, relay_method tx_relay) = 0;
};

// Implemented by the peer layer for the core.
struct i_zazorededa_protocol
{
  virtual bool is_synchronized() const = 0;
  virtual bool relay_block(NOTIFY_NEW_FLUFFY_BLOCK::request& arg, zazorededa_connection_context& exclude_context) = 0;
  virtual bool relay_transactions(NOTIFY_NEW_TRANSACTIONS::request& arg, const boost::uuids::uuid& source,
                                  orvik::net_utils::zone zone, relay_method tx_relay) = 0;

protected:
  ~i_zazorededa_protocol() = default;
};

// Stands in while no peer layer is attached: nothing is relayed, nothing is in sync.
struct zazorededa_protocol_stub : i_zazorededa_protocol
{
  bool is_synchronized() const override { return false; }
  bool relay_block(NOTIFY_NEW_FLUFFY_BLOCK::request&, zazorededa_connection_context&) override { return false; }
  bool relay_transactions(NOTIFY_NEW_TRANSACTIONS::request&, const boost::uuids::uuid&, orvik::net_utils::zone,
                          relay_method) override
  {
    return false;
  }
};

} // namespace zazorededa
