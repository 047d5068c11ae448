// The engine's side of the light-wallet client: the operations of
// light_wallet_engine done on the engine's own members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "wallet/daemon/light_wallet.h"
#include "wallet/engine/vivero2.h"

namespace tools
{
class vivero2::light_wallet_link final : public light_wallet_engine
{
public:
  explicit light_wallet_link(vivero2& engine) : m_wallet(engine) {}

  const zazorededa::account_keys& account_keys() const override;
  std::string account_address() const override;
  bool watch_only() const override;
  bool multisig() const override;
  daemon_door server_door() override;
  const std::string& server_address() const override;
  const orvik::net_utils::ssl_options_t& server_ssl() const override;
  i_vivero2_callback* callback() const override;

  const transfer_details& owned_output(std::size_t index) const override;
  void replace_owned_outputs(owned_output_list&& outputs, std::unordered_map<crypto::key_image, std::size_t>&& key_images,
                             std::unordered_map<crypto::public_key, std::size_t>&& pub_keys) override;

  std::unordered_set<crypto::hash> payment_txids() const override;
  void add_payment(const crypto::hash& txid, const payment_details& payment) override;
  std::unordered_set<crypto::hash> pool_payment_txids() const override;
  void record_pool_payment(const crypto::hash& payment_id, const pool_payment_details& payment) override;
  void keep_pool_payments_of(const std::unordered_set<crypto::hash>& txids) override;

  const unconfirmed_transfer_details* unconfirmed_transfer(const crypto::hash& txid) const override;
  void record_unconfirmed_transfer(const crypto::hash& txid, const unconfirmed_transfer_details& transfer) override;
  void forget_unconfirmed_transfer(const crypto::hash& txid) override;
  const confirmed_transfer_details* confirmed_transfer(const crypto::hash& txid) const override;
  void record_confirmed_transfer(const crypto::hash& txid, const confirmed_transfer_details& transfer) override;

  void set_link_up(bool up) override;
  void set_fee_per_kb(std::uint64_t fee) override;
  std::uint64_t server_chain_height() const override;
  void set_server_heights(std::uint64_t scanned, std::uint64_t chain) override;
  void set_balances(std::uint64_t total, std::uint64_t unlocked) override;

  void add_address_tx(const crypto::hash& txid, const address_tx& tx) override;
  const address_tx* find_address_tx(const crypto::hash& txid) const override;

  bool cached_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                        crypto::key_image& image) const override;
  void cache_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                       const crypto::key_image& image) override;

private:
  vivero2& m_wallet;
};
} // namespace tools
