// Every scalar field of the wide records, from a typed tree holding each key
// with the type the daemon sends and a value of its own: a wrong key leaves a
// field at its initial value, a wrong width refuses or truncates the value.
// Narrow integer fields must also refuse one more than their largest value.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/daemon/wallet_light_rpc.h"

using namespace zazorededa;
using orvik::serialization::portable_storage;

namespace
{
template<typename R>
using member = std::variant<std::uint64_t R::*, std::uint32_t R::*, std::uint16_t R::*, std::uint8_t R::*,
                            bool R::*, std::string R::*>;

// The kind a Part gives the field, checked against the member's own type.
enum kind
{
  u64,
  u32,
  u16,
  u8,
  flag,
  text,
};

template<typename R>
struct field
{
  const char* key;
  kind k;
  member<R> m;
};

template<typename M>
struct member_type;
template<typename T, typename C>
struct member_type<T C::*>
{
  using type = T;
};

// Values that do not fit the next narrower width, distinct per position.
template<typename T>
T value_for(std::size_t i, const char* key)
{
  if constexpr (std::is_same<T, std::uint64_t>::value)
    return 0x100000000ull * (i + 1) + i;
  else if constexpr (std::is_same<T, std::uint32_t>::value)
    return std::uint32_t(70000 + i);
  else if constexpr (std::is_same<T, std::uint16_t>::value)
    return std::uint16_t(300 + i);
  else if constexpr (std::is_same<T, std::uint8_t>::value)
    return std::uint8_t(1 + i);
  else if constexpr (std::is_same<T, bool>::value)
    return true;
  else
    return std::string("text of ") + key;
}

template<typename T>
constexpr kind kind_of()
{
  if constexpr (std::is_same<T, std::uint64_t>::value)
    return u64;
  else if constexpr (std::is_same<T, std::uint32_t>::value)
    return u32;
  else if constexpr (std::is_same<T, std::uint16_t>::value)
    return u16;
  else if constexpr (std::is_same<T, std::uint8_t>::value)
    return u8;
  else if constexpr (std::is_same<T, bool>::value)
    return flag;
  else
    return text;
}

template<typename R>
void check_fields(const std::vector<field<R>>& fields, const char* record)
{
  portable_storage tree;
  for (std::size_t i = 0; i < fields.size(); ++i)
    std::visit(
      [&](auto mp) {
        using T = typename member_type<decltype(mp)>::type;
        EXPECT_EQ(kind_of<T>(), fields[i].k) << record << "." << fields[i].key << " has the wrong type";
        ASSERT_TRUE(tree.set_value(fields[i].key, value_for<T>(i, fields[i].key), nullptr));
      },
      fields[i].m);
  R r;
  ASSERT_TRUE(r.load(tree, nullptr)) << record;
  for (std::size_t i = 0; i < fields.size(); ++i)
    std::visit(
      [&](auto mp) {
        using T = typename member_type<decltype(mp)>::type;
        EXPECT_EQ(r.*mp, value_for<T>(i, fields[i].key)) << record << "." << fields[i].key;
      },
      fields[i].m);

  for (const auto& f : fields)
    std::visit(
      [&](auto mp) {
        using T = typename member_type<decltype(mp)>::type;
        if constexpr (std::is_integral<T>::value && !std::is_same<T, bool>::value && sizeof(T) < 8)
        {
          portable_storage largest, beyond;
          largest.set_value(f.key, std::uint64_t(std::numeric_limits<T>::max()), nullptr);
          beyond.set_value(f.key, std::uint64_t(std::numeric_limits<T>::max()) + 1, nullptr);
          R ok, refused;
          EXPECT_TRUE(ok.load(largest, nullptr)) << record << "." << f.key;
          EXPECT_EQ(ok.*mp, std::numeric_limits<T>::max()) << record << "." << f.key;
          EXPECT_FALSE(refused.load(beyond, nullptr)) << record << "." << f.key;
        }
      },
      f.m);
}
} // namespace

TEST(rpc_fields, get_info)
{
  using R = COMMAND_RPC_GET_INFO::response_t;
  check_fields<R>({{"status", text, &R::status},
                   {"untrusted", flag, &R::untrusted},
                   {"credits", u64, &R::credits},
                   {"top_hash", text, &R::top_hash},
                   {"height", u64, &R::height},
                   {"target_height", u64, &R::target_height},
                   {"difficulty", u64, &R::difficulty},
                   {"wide_difficulty", text, &R::wide_difficulty},
                   {"difficulty_top64", u64, &R::difficulty_top64},
                   {"target", u64, &R::target},
                   {"tx_count", u64, &R::tx_count},
                   {"tx_pool_size", u64, &R::tx_pool_size},
                   {"alt_blocks_count", u64, &R::alt_blocks_count},
                   {"outgoing_connections_count", u64, &R::outgoing_connections_count},
                   {"incoming_connections_count", u64, &R::incoming_connections_count},
                   {"rpc_connections_count", u64, &R::rpc_connections_count},
                   {"white_peerlist_size", u64, &R::white_peerlist_size},
                   {"grey_peerlist_size", u64, &R::grey_peerlist_size},
                   {"mainnet", flag, &R::mainnet},
                   {"testnet", flag, &R::testnet},
                   {"stagenet", flag, &R::stagenet},
                   {"nettype", text, &R::nettype},
                   {"top_block_hash", text, &R::top_block_hash},
                   {"cumulative_difficulty", u64, &R::cumulative_difficulty},
                   {"wide_cumulative_difficulty", text, &R::wide_cumulative_difficulty},
                   {"cumulative_difficulty_top64", u64, &R::cumulative_difficulty_top64},
                   {"block_size_limit", u64, &R::block_size_limit},
                   {"block_weight_limit", u64, &R::block_weight_limit},
                   {"block_size_median", u64, &R::block_size_median},
                   {"block_weight_median", u64, &R::block_weight_median},
                   {"adjusted_time", u64, &R::adjusted_time},
                   {"start_time", u64, &R::start_time},
                   {"free_space", u64, &R::free_space},
                   {"offline", flag, &R::offline},
                   {"bootstrap_daemon_address", text, &R::bootstrap_daemon_address},
                   {"height_without_bootstrap", u64, &R::height_without_bootstrap},
                   {"was_bootstrap_ever_used", flag, &R::was_bootstrap_ever_used},
                   {"database_size", u64, &R::database_size},
                   {"update_available", flag, &R::update_available},
                   {"busy_syncing", flag, &R::busy_syncing},
                   {"version", text, &R::version},
                   {"synchronized", flag, &R::synchronized},
                   {"restricted", flag, &R::restricted},
                   {"tvrl_policy_accounting_version", u32, &R::tvrl_policy_accounting_version},
                   {"tvrl_original_mined_atomic", u64, &R::tvrl_original_mined_atomic},
                   {"tvrl_staking_issued_atomic", u64, &R::tvrl_staking_issued_atomic},
                   {"tvrl_staking_reserved_atomic", u64, &R::tvrl_staking_reserved_atomic},
                   {"tvrl_safety_issued_atomic", u64, &R::tvrl_safety_issued_atomic},
                   {"tvrl_staking_active", flag, &R::tvrl_staking_active}},
                  "get_info");
}

TEST(rpc_fields, version_headers_forks_and_fees)
{
  using V = COMMAND_RPC_GET_VERSION::response_t;
  check_fields<V>({{"status", text, &V::status},
                   {"untrusted", flag, &V::untrusted},
                   {"version", u32, &V::version},
                   {"release", flag, &V::release},
                   {"current_height", u64, &V::current_height},
                   {"target_height", u64, &V::target_height}},
                  "get_version");
  using F = COMMAND_RPC_GET_VERSION::hf_entry;
  check_fields<F>({{"hf_version", u8, &F::hf_version}, {"height", u64, &F::height}}, "hf_entry");

  using H = block_header_response;
  check_fields<H>({{"major_version", u8, &H::major_version},
                   {"minor_version", u8, &H::minor_version},
                   {"timestamp", u64, &H::timestamp},
                   {"prev_hash", text, &H::prev_hash},
                   {"nonce", u32, &H::nonce},
                   {"orphan_status", flag, &H::orphan_status},
                   {"height", u64, &H::height},
                   {"depth", u64, &H::depth},
                   {"hash", text, &H::hash},
                   {"difficulty", u64, &H::difficulty},
                   {"wide_difficulty", text, &H::wide_difficulty},
                   {"difficulty_top64", u64, &H::difficulty_top64},
                   {"cumulative_difficulty", u64, &H::cumulative_difficulty},
                   {"wide_cumulative_difficulty", text, &H::wide_cumulative_difficulty},
                   {"cumulative_difficulty_top64", u64, &H::cumulative_difficulty_top64},
                   {"reward", u64, &H::reward},
                   {"block_size", u64, &H::block_size},
                   {"block_weight", u64, &H::block_weight},
                   {"num_txes", u64, &H::num_txes},
                   {"pow_hash", text, &H::pow_hash},
                   {"long_term_weight", u64, &H::long_term_weight},
                   {"miner_tx_hash", text, &H::miner_tx_hash}},
                  "block_header_response");

  using K = COMMAND_RPC_HARD_FORK_INFO::response_t;
  check_fields<K>({{"credits", u64, &K::credits},
                   {"version", u8, &K::version},
                   {"enabled", flag, &K::enabled},
                   {"window", u32, &K::window},
                   {"votes", u32, &K::votes},
                   {"threshold", u32, &K::threshold},
                   {"voting", u8, &K::voting},
                   {"state", u32, &K::state},
                   {"earliest_height", u64, &K::earliest_height}},
                  "hard_fork_info");

  using E = COMMAND_RPC_GET_BASE_FEE_ESTIMATE::response_t;
  check_fields<E>({{"top_hash", text, &E::top_hash},
                   {"fee", u64, &E::fee},
                   {"quantization_mask", u64, &E::quantization_mask}},
                  "get_fee_estimate");
}

TEST(rpc_fields, access_mining_nodes_outputs)
{
  using A = COMMAND_RPC_ACCESS_INFO::response_t;
  check_fields<A>({{"status", text, &A::status},
                   {"credits", u64, &A::credits},
                   {"top_hash", text, &A::top_hash},
                   {"hashing_blob", text, &A::hashing_blob},
                   {"seed_height", u64, &A::seed_height},
                   {"seed_hash", text, &A::seed_hash},
                   {"next_seed_hash", text, &A::next_seed_hash},
                   {"cookie", u32, &A::cookie},
                   {"diff", u64, &A::diff},
                   {"credits_per_hash_found", u64, &A::credits_per_hash_found},
                   {"height", u64, &A::height}},
                  "rpc_access_info");

  using M = COMMAND_RPC_MINING_STATUS::response_t;
  check_fields<M>({{"status", text, &M::status},
                   {"untrusted", flag, &M::untrusted},
                   {"active", flag, &M::active},
                   {"speed", u64, &M::speed},
                   {"threads_count", u32, &M::threads_count},
                   {"address", text, &M::address},
                   {"pow_algorithm", text, &M::pow_algorithm},
                   {"is_background_mining_enabled", flag, &M::is_background_mining_enabled},
                   {"bg_idle_threshold", u8, &M::bg_idle_threshold},
                   {"bg_min_idle_seconds", u8, &M::bg_min_idle_seconds},
                   {"bg_ignore_battery", flag, &M::bg_ignore_battery},
                   {"bg_target", u8, &M::bg_target},
                   {"block_target", u32, &M::block_target},
                   {"block_reward", u64, &M::block_reward},
                   {"difficulty", u64, &M::difficulty},
                   {"wide_difficulty", text, &M::wide_difficulty},
                   {"difficulty_top64", u64, &M::difficulty_top64}},
                  "mining_status");

  using N = public_node;
  check_fields<N>({{"host", text, &N::host},
                   {"last_seen", u64, &N::last_seen},
                   {"rpc_port", u16, &N::rpc_port},
                   {"rpc_credits_per_hash", u32, &N::rpc_credits_per_hash}},
                  "public_node");

  using O = COMMAND_RPC_GET_OUTPUTS_BIN::outkey;
  check_fields<O>({{"unlocked", flag, &O::unlocked}, {"height", u64, &O::height}}, "outkey");
  using I = COMMAND_RPC_GET_OUTPUT_HISTOGRAM::entry;
  check_fields<I>({{"amount", u64, &I::amount},
                   {"total_instances", u64, &I::total_instances},
                   {"unlocked_instances", u64, &I::unlocked_instances},
                   {"recent_instances", u64, &I::recent_instances}},
                  "histogram entry");

  using T = COMMAND_RPC_GET_TRANSACTIONS::entry;
  check_fields<T>({{"tx_hash", text, &T::tx_hash},
                   {"as_hex", text, &T::as_hex},
                   {"pruned_as_hex", text, &T::pruned_as_hex},
                   {"prunable_as_hex", text, &T::prunable_as_hex},
                   {"prunable_hash", text, &T::prunable_hash},
                   {"as_json", text, &T::as_json},
                   {"double_spend_seen", flag, &T::double_spend_seen},
                   {"block_height", u64, &T::block_height},
                   {"confirmations", u64, &T::confirmations},
                   {"block_timestamp", u64, &T::block_timestamp}},
                  "transaction entry");
  check_fields<T>({{"in_pool", flag, &T::in_pool},
                   {"relayed", flag, &T::relayed},
                   {"received_timestamp", u64, &T::received_timestamp}},
                  "pool transaction entry");
}

TEST(rpc_fields, light_wallet_records)
{
  using I = tools::COMMAND_RPC_GET_ADDRESS_INFO::response_t;
  check_fields<I>({{"locked_funds", u64, &I::locked_funds},
                   {"total_received", u64, &I::total_received},
                   {"total_sent", u64, &I::total_sent},
                   {"scanned_height", u64, &I::scanned_height},
                   {"scanned_block_height", u64, &I::scanned_block_height},
                   {"start_height", u64, &I::start_height},
                   {"transaction_height", u64, &I::transaction_height},
                   {"blockchain_height", u64, &I::blockchain_height}},
                  "get_address_info");
  using S = tools::COMMAND_RPC_GET_ADDRESS_INFO::spent_output;
  check_fields<S>({{"amount", u64, &S::amount},
                   {"key_image", text, &S::key_image},
                   {"tx_pub_key", text, &S::tx_pub_key},
                   {"out_index", u64, &S::out_index},
                   {"mixin", u32, &S::mixin}},
                  "address info spent_output");
  using S2 = tools::COMMAND_RPC_GET_ADDRESS_TXS::spent_output;
  check_fields<S2>({{"amount", u64, &S2::amount},
                    {"key_image", text, &S2::key_image},
                    {"tx_pub_key", text, &S2::tx_pub_key},
                    {"out_index", u64, &S2::out_index},
                    {"mixin", u32, &S2::mixin}},
                   "address txs spent_output");
  using X = tools::COMMAND_RPC_GET_ADDRESS_TXS::transaction;
  check_fields<X>({{"id", u64, &X::id},
                   {"hash", text, &X::hash},
                   {"timestamp", u64, &X::timestamp},
                   {"total_received", u64, &X::total_received},
                   {"total_sent", u64, &X::total_sent},
                   {"unlock_time", u64, &X::unlock_time},
                   {"height", u64, &X::height},
                   {"payment_id", text, &X::payment_id},
                   {"coinbase", flag, &X::coinbase},
                   {"mempool", flag, &X::mempool},
                   {"mixin", u32, &X::mixin}},
                  "address transaction");
  using XR = tools::COMMAND_RPC_GET_ADDRESS_TXS::response_t;
  check_fields<XR>({{"total_received", u64, &XR::total_received},
                    {"total_received_unlocked", u64, &XR::total_received_unlocked},
                    {"scanned_height", u64, &XR::scanned_height},
                    {"blockchain_height", u64, &XR::blockchain_height},
                    {"scanned_block_height", u64, &XR::scanned_block_height},
                    {"status", text, &XR::status}},
                   "get_address_txs");
  using U = tools::COMMAND_RPC_GET_UNSPENT_OUTS::output;
  check_fields<U>({{"amount", u64, &U::amount},
                   {"public_key", text, &U::public_key},
                   {"index", u64, &U::index},
                   {"global_index", u64, &U::global_index},
                   {"rct", text, &U::rct},
                   {"tx_hash", text, &U::tx_hash},
                   {"tx_pub_key", text, &U::tx_pub_key},
                   {"tx_prefix_hash", text, &U::tx_prefix_hash},
                   {"timestamp", u64, &U::timestamp},
                   {"height", u64, &U::height}},
                  "unspent output");
  using UR = tools::COMMAND_RPC_GET_UNSPENT_OUTS::response_t;
  check_fields<UR>({{"amount", u64, &UR::amount}, {"per_kb_fee", u64, &UR::per_kb_fee}, {"status", text, &UR::status},
                    {"reason", text, &UR::reason}},
                   "get_unspent_outs");
  using W = tools::COMMAND_RPC_IMPORT_WALLET_REQUEST::response_t;
  check_fields<W>({{"payment_id", text, &W::payment_id},
                   {"import_fee", u64, &W::import_fee},
                   {"new_request", flag, &W::new_request},
                   {"request_fulfilled", flag, &W::request_fulfilled},
                   {"payment_address", text, &W::payment_address},
                   {"status", text, &W::status}},
                  "import_wallet_request");
  using L = tools::COMMAND_RPC_LOGIN::response_t;
  check_fields<L>({{"status", text, &L::status},
                   {"reason", text, &L::reason},
                   {"new_address", flag, &L::new_address}},
                  "login");
  using RO = tools::COMMAND_RPC_GET_RANDOM_OUTS::output;
  check_fields<RO>({{"public_key", text, &RO::public_key},
                    {"global_index", u64, &RO::global_index},
                    {"rct", text, &RO::rct}},
                   "random output");
  using RR = tools::COMMAND_RPC_GET_RANDOM_OUTS::response_t;
  check_fields<RR>({{"Error", text, &RR::Error}}, "get_random_outs");
}
