// The test node's paths that need the node core rather than the chain alone:
// transaction intake, the miner, and the node's own test methods that mine, pop and
// flush on request. Added to a node_replies next to its chain paths.
#pragma once

#include <memory>
#include <mutex>

#include "common/thread_annotations.h"
#include "testnode/node_replies.h"
#include "zazorededa_basic/tx_block.h" // core_interfaces.h needs blobdata first
#include "zazorededa_core/node/core_interfaces.h"
#include "zazorededa_core/node/zazorededa_core.h" // the core's lock, named in the lock order

namespace zazorededa {
class core;
}

namespace testnode {

// The node's peer layer: there are no peers, so every relay the core asks for is
// reported straight back to the core as broadcast, and relay state and pool events
// move as they would on a connected node.
class loopback_protocol : public zazorededa::i_zazorededa_protocol
{
public:
  void attach(zazorededa::core* core) { m_core = core; }
  bool is_synchronized() const override { return true; }
  bool relay_block(zazorededa::NOTIFY_NEW_FLUFFY_BLOCK::request&, zazorededa::zazorededa_connection_context&) override
  {
    return true;
  }
  bool relay_transactions(zazorededa::NOTIFY_NEW_TRANSACTIONS::request& arg, const boost::uuids::uuid& source,
                          orvik::net_utils::zone zone, zazorededa::relay_method tx_relay) override;

private:
  zazorededa::core* m_core = nullptr;
};

class node_core_paths
{
public:
  // Registers "/sendrawtransaction", the three miner paths and the test methods on
  // replies; both objects must outlive the server that calls them.
  node_core_paths(zazorededa::core& core, zazorededa::i_zazorededa_protocol& protocol, node_replies& replies);

private:
  daemon_standin::scripted_reply send_raw_tx(orvik::serialization::portable_storage& call,
                                             orvik::serialization::portable_storage::hsection params);
  daemon_standin::scripted_reply start_mining(orvik::serialization::portable_storage& call,
                                              orvik::serialization::portable_storage::hsection params);
  daemon_standin::scripted_reply mining_status();
  daemon_standin::scripted_reply mine_blocks(orvik::serialization::portable_storage& call,
                                             orvik::serialization::portable_storage::hsection params);
  daemon_standin::scripted_reply pop_blocks(orvik::serialization::portable_storage& call,
                                            orvik::serialization::portable_storage::hsection params);
  daemon_standin::scripted_reply flush_pool(orvik::serialization::portable_storage& call,
                                            orvik::serialization::portable_storage::hsection params);

  zazorededa::core& m_core;
  zazorededa::i_zazorededa_protocol& m_protocol;
  // One chain-changing test method at a time: a mined run builds each block on the last.
  // Taken before any lock of the chain side, never under one.
  tools::checked_mutex<std::mutex> m_chain_change_lock ACQUIRED_BEFORE(m_core.incoming_tx_lock_ref());
};

} // namespace testnode
