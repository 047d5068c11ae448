// The engine state the light-wallet client works on, and the engine operations
// it is given done on that state, over any HTTP client and event sink: the
// client suites use a real HTTP client on loopback, the reply fuzz target one
// that answers every request itself. Kept apart from light_wallet_support.h, whose
// stand-in server the fuzz target does not link.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "wallet/daemon/daemon_link_mutex.h"
#include "wallet/daemon/light_wallet.h"

namespace lw_test
{
template <typename http_client_type, typename events_type = tools::i_vivero2_callback>
struct engine_members
{
  engine_members() = default;
  engine_members(const engine_members&) = delete;
  engine_members& operator=(const engine_members&) = delete;

  // What the client is given: the engine's operations done on the members below.
  tools::light_wallet_engine& link() { return m_link; }

  http_client_type client;
  tools::daemon_link_mutex lock;
  bool offline = false;
  // What the engine was told about its server; the HTTP client stays where it was
  // pointed whatever this says.
  std::string address = "127.0.0.1:1";
  orvik::net_utils::ssl_options_t ssl{orvik::net_utils::ssl_support_t::autodetect};
  zazorededa::account_base account;
  zazorededa::network_type nettype = zazorededa::MAINNET;
  bool watch_only = false;
  bool multisig = false;
  events_type events;
  tools::i_vivero2_callback* callback = &events;
  tools::owned_output_list transfers;
  std::unordered_map<crypto::key_image, std::size_t> key_images;
  std::unordered_map<crypto::public_key, std::size_t> pub_keys;
  tools::payment_container payments;
  std::unordered_map<crypto::hash, tools::unconfirmed_transfer_details> unconfirmed_txs;
  std::unordered_map<crypto::hash, tools::confirmed_transfer_details> confirmed_txs;
  tools::pool_payment_container pool_payments;
  bool link_up = false;
  std::uint64_t fee_per_kb = tools::light_wallet::initial_fee_per_kb;
  std::uint64_t server_scanned_height = 0;
  std::uint64_t server_chain_height = 0;
  std::uint64_t balance_total = 0;
  std::uint64_t balance_unlocked = 0;
  std::unordered_map<crypto::hash, tools::address_tx> address_txs;
  tools::light_wallet_key_image_map key_image_cache;

private:
  struct members_link final : tools::light_wallet_engine
  {
    explicit members_link(engine_members& members) : m(members) {}

    const zazorededa::account_keys& account_keys() const override { return m.account.get_keys(); }
    std::string account_address() const override { return m.account.get_public_address_str(m.nettype); }
    bool watch_only() const override { return m.watch_only; }
    bool multisig() const override { return m.multisig; }
    tools::daemon_door server_door() override { return tools::daemon_door(m.client, m.lock, m.offline); }
    const std::string& server_address() const override { return m.address; }
    const orvik::net_utils::ssl_options_t& server_ssl() const override { return m.ssl; }
    tools::i_vivero2_callback* callback() const override { return m.callback; }

    const tools::transfer_details& owned_output(std::size_t index) const override { return m.transfers.at(index); }
    void replace_owned_outputs(tools::owned_output_list&& outputs,
                               std::unordered_map<crypto::key_image, std::size_t>&& images,
                               std::unordered_map<crypto::public_key, std::size_t>&& keys) override
    {
      m.transfers = std::move(outputs);
      m.key_images = std::move(images);
      m.pub_keys = std::move(keys);
    }

    std::unordered_set<crypto::hash> payment_txids() const override
    {
      std::unordered_set<crypto::hash> out;
      for (const auto& p : m.payments)
        out.insert(p.second.m_tx_hash);
      return out;
    }
    void add_payment(const crypto::hash& txid, const tools::payment_details& payment) override
    {
      m.payments.emplace(txid, payment);
    }
    std::unordered_set<crypto::hash> pool_payment_txids() const override
    {
      std::unordered_set<crypto::hash> out;
      for (const auto& p : m.pool_payments)
        out.insert(p.second.m_pd.m_tx_hash);
      return out;
    }
    void record_pool_payment(const crypto::hash& payment_id, const tools::pool_payment_details& payment) override
    {
      tools::replace_or_add_pool_payment(m.pool_payments, payment_id, payment);
    }
    void keep_pool_payments_of(const std::unordered_set<crypto::hash>& txids) override
    {
      tools::drop_pool_payments_outside(m.pool_payments, txids);
    }

    template <typename map_type>
    static const typename map_type::mapped_type* entry_or_null(const map_type& map, const typename map_type::key_type& key)
    {
      const auto found = map.find(key);
      return found == map.end() ? nullptr : &found->second;
    }
    const tools::unconfirmed_transfer_details* unconfirmed_transfer(const crypto::hash& txid) const override
    {
      return entry_or_null(m.unconfirmed_txs, txid);
    }
    void record_unconfirmed_transfer(const crypto::hash& txid, const tools::unconfirmed_transfer_details& t) override
    {
      m.unconfirmed_txs.insert_or_assign(txid, t);
    }
    void forget_unconfirmed_transfer(const crypto::hash& txid) override { m.unconfirmed_txs.erase(txid); }
    const tools::confirmed_transfer_details* confirmed_transfer(const crypto::hash& txid) const override
    {
      return entry_or_null(m.confirmed_txs, txid);
    }
    void record_confirmed_transfer(const crypto::hash& txid, const tools::confirmed_transfer_details& t) override
    {
      m.confirmed_txs.insert_or_assign(txid, t);
    }

    void set_link_up(bool up) override { m.link_up = up; }
    void set_fee_per_kb(std::uint64_t fee) override { m.fee_per_kb = fee; }
    std::uint64_t server_chain_height() const override { return m.server_chain_height; }
    void set_server_heights(std::uint64_t scanned, std::uint64_t chain) override
    {
      m.server_scanned_height = scanned;
      m.server_chain_height = chain;
    }
    void set_balances(std::uint64_t total, std::uint64_t unlocked) override
    {
      m.balance_total = total;
      m.balance_unlocked = unlocked;
    }

    void add_address_tx(const crypto::hash& txid, const tools::address_tx& tx) override { m.address_txs.emplace(txid, tx); }
    const tools::address_tx* find_address_tx(const crypto::hash& txid) const override
    {
      return entry_or_null(m.address_txs, txid);
    }

    bool cached_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                          crypto::key_image& image) const override
    {
      const auto* per_tx = entry_or_null(m.key_image_cache, tx_public_key);
      const auto* cached = per_tx ? entry_or_null(*per_tx, out_index) : nullptr;
      if (cached)
        image = *cached;
      return cached != nullptr;
    }
    void cache_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                         const crypto::key_image& image) override
    {
      m.key_image_cache[tx_public_key][out_index] = image;
    }

    engine_members& m;
  };
  members_link m_link{*this};
};
} // namespace lw_test
