// The pool's per-transaction record as the chain store keeps it (192 bytes, host byte
// order), and the relay categories its flag bytes are matched against.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/crypto_types.h"
#include "zazorededa_basic/relay_method.h"

namespace zazorededa {

enum class relay_category : std::uint8_t
{
  public_txs = 0,
  relayable = 1,
  public_or_unrelayed = 2,
  all = 3
};

bool matches_category(relay_method method, relay_category category) noexcept;

#pragma pack(push, 1)
struct txpool_tx_meta_t
{
  crypto::hash max_used_block_id;
  crypto::hash last_failed_id;
  std::uint64_t weight;
  std::uint64_t fee;
  std::uint64_t max_used_block_height;
  std::uint64_t last_failed_height;
  std::uint64_t receive_time;
  std::uint64_t last_relayed_time;
  std::uint8_t kept_by_block;
  std::uint8_t relayed;
  std::uint8_t do_not_relay;
  std::uint8_t double_spend_seen : 1;
  std::uint8_t pruned : 1;
  std::uint8_t is_local : 1;
  std::uint8_t embargoed : 1;
  std::uint8_t forwarding : 1;
  std::uint8_t bits_unused : 3;
  std::uint8_t padding[76];

  void set_relay_method(relay_method method) noexcept;
  relay_method get_relay_method() const noexcept;
  // True when the record moved to the given, higher method.
  bool upgrade_relay_method(relay_method method) noexcept;
};
#pragma pack(pop)
static_assert(sizeof(txpool_tx_meta_t) == 192, "txpool_tx_meta_t layout");
static_assert(offsetof(txpool_tx_meta_t, kept_by_block) == 112, "txpool_tx_meta_t layout");
static_assert(offsetof(txpool_tx_meta_t, padding) == 116, "txpool_tx_meta_t layout");

} // namespace zazorededa
