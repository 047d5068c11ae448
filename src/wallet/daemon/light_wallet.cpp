#include "wallet/daemon/light_wallet.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <unordered_set>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>

#include "crypto/crypto-ops.h"
#include "crypto/random.h"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/net/http_client.h"
#include "orvik/net/net_parse_helpers.h"
#include "orvik/serialization/keyvalue_serialization.h"
#include "ringct/rctOps.h"
#include "wallet/daemon/engine_links.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/errors/wallet_log_category.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_extra.h"

namespace tools
{
key_text_wiper::~key_text_wiper()
{
  if (!text.empty())
    memwipe(&text[0], text.size());
}

namespace
{
  // The stub transaction of an owned output holds index + 1 outputs; no
  // transaction of this chain comes near this many, so a larger index is a
  // server fault, not something to allocate for.
  constexpr std::uint64_t max_output_index = 32768;

  template <typename T>
  bool hex_to_pod(const std::string& text, T& out)
  {
    T decoded;
    if (!orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&decoded), sizeof(T)),
                                    text))
      return false;
    std::memcpy(&out, &decoded, sizeof(T));
    return true;
  }

  template <typename T>
  std::string pod_hex(const T& v)
  {
    return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&v), sizeof(T)));
  }

  template <typename T>
  std::string bracket_hex(const T& v)
  {
    std::ostringstream ss;
    orvik::to_hex::formatted(ss, orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&v), sizeof(T)));
    return ss.str();
  }

  template <typename T>
  bool same_bytes(const T& a, const T& b)
  {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  }

  bool is_loopback_host(std::string host)
  {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
    if (host == "localhost")
      return true;
    in_addr v4;
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
      return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
      return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
  }

  // l·P is the identity exactly for points of the prime-order subgroup.
  bool in_prime_order_subgroup(const unsigned char* bytes)
  {
    static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                            0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                            0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    ge_p3 point;
    if (ge_frombytes_vartime(&point, bytes) != 0)
      return false;
    ge_p3 product;
    ge_scalarmult_p3(&product, order, &point);
    return ge_p3_is_point_at_infinity_vartime(&product) != 0;
  }

  // Offers a candidate to the last ring: not the real output, unlocked, not
  // already there, key and commitment in the prime-order subgroup.
  bool add_fake_output(std::vector<std::vector<ring_member_entry>>& outs, std::uint64_t global_index,
                       const crypto::public_key& output_public_key, const rct::key& commitment,
                       std::uint64_t real_index, bool unlocked, std::unordered_set<crypto::public_key>& valid_keys)
  {
    if (global_index == real_index)
      return false;
    if (!unlocked)
      return false;
    if (outs.empty())
    {
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "internal error: outs is empty");
      return false;
    }
    const ring_member_entry item(global_index, output_public_key, commitment);
    auto& ring = outs.back();
    for (const auto& member : ring)
      if (std::get<0>(member) == global_index && same_bytes(std::get<1>(member), output_public_key) &&
          std::get<2>(member) == commitment)
        return false;
    crypto::public_key commitment_key;
    std::memcpy(&commitment_key, commitment.bytes, sizeof(commitment_key));
    if (!valid_keys.count(output_public_key) &&
        !in_prime_order_subgroup(reinterpret_cast<const unsigned char*>(&output_public_key)))
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                      "Key " << bracket_hex(output_public_key) << " at index " << global_index << " is not in the main subgroup");
      return false;
    }
    if (!valid_keys.count(commitment_key) && !in_prime_order_subgroup(commitment.bytes))
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                      "Commitment " << bracket_hex(commitment) << " at index " << global_index << " is not in the main subgroup");
      return false;
    }
    valid_keys.insert(output_public_key);
    valid_keys.insert(commitment_key);
    ring.push_back(item);
    return true;
  }

  // A uniform position in [0, bound) from the process's random generator.
  std::size_t random_below(std::size_t bound)
  {
    const std::uint64_t n = bound;
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    std::uint64_t v;
    do
      crypto::generate_random_bytes_thread_safe(sizeof(v), reinterpret_cast<std::uint8_t*>(&v));
    while (v >= limit);
    return static_cast<std::size_t>(v % n);
  }

  std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

  void set_unspent(owned_output_list& transfers, std::size_t idx)
  {
    if (idx >= transfers.size())
      throw std::runtime_error("Invalid index");
    transfer_details& td = transfers[idx];
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY,
                  "Setting UNSPENT: ki " << bracket_hex(td.m_key_image) << ", amount " << zazorededa::print_money(td.m_amount));
    td.m_spent = false;
    td.m_spent_height = 0;
  }
} // namespace

void replace_or_add_pool_payment(pool_payment_container& payments, const crypto::hash& payment_id,
                                 const pool_payment_details& payment)
{
  auto range = payments.equal_range(payment_id);
  for (auto i = range.first; i != range.second; ++i)
  {
    if (same_bytes(i->second.m_pd.m_tx_hash, payment.m_pd.m_tx_hash) &&
        i->second.m_pd.m_subaddr_index == payment.m_pd.m_subaddr_index)
    {
      i->second = payment;
      return;
    }
  }
  payments.emplace(payment_id, payment);
}

void drop_pool_payments_outside(pool_payment_container& payments, const std::unordered_set<crypto::hash>& txids)
{
  for (auto i = payments.begin(); i != payments.end();)
  {
    if (!txids.count(i->second.m_pd.m_tx_hash))
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Removing " << bracket_hex(i->second.m_pd.m_tx_hash) << " from unconfirmed payments");
      i = payments.erase(i);
    }
    else
      ++i;
  }
}

std::string light_wallet::view_key_text() const
{
  return pod_hex(static_cast<const crypto::ec_scalar&>(m_engine.account_keys().m_view_secret_key));
}

bool light_wallet::may_send_view_key() const
{
  // The same reading of the address as the HTTP client's, so the host judged
  // here is the one the request goes to.
  orvik::net_utils::http::url_content parsed{};
  if (m_engine.server_address().empty() || !orvik::net_utils::parse_url(m_engine.server_address(), parsed))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Light-wallet requests carry the secret view key: no usable server address");
    return false;
  }
  // Autodetection may fall back to plain HTTP, so only a connection that must
  // use TLS counts.
  const bool tls = m_engine.server_ssl().support == orvik::net_utils::ssl_support_t::enabled ||
                   boost::algorithm::iequals(parsed.schema, "https");
  if (tls || is_loopback_host(parsed.host))
    return true;
  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Light-wallet requests carry the secret view key: refusing plain HTTP to "
                               << parsed.host << "; use TLS");
  return false;
}

template <typename request_type, typename response_type>
bool light_wallet::account_call(const char* path, request_type& request, response_type& response,
                                daemon_outcome* outcome)
{
  // The key text is wiped when the call ends, whatever its outcome.
  request.address = m_engine.account_address();
  request.view_key = view_key_text();
  key_text_wiper key_wiper{request.view_key};
  return call(path, request, response, outcome);
}

template <typename request_type, typename response_type>
bool light_wallet::call(const char* path, request_type& request, response_type& response, daemon_outcome* outcome)
{
  if (outcome)
    *outcome = daemon_outcome{false, 0, false, false};
  // The light-wallet server takes the daemon's place: the same door, carrying only.
  const daemon_door door = m_engine.server_door();
  const auto lock = door.hold();
  if (door.offline())
    return false;
  if (!may_send_view_key())
    return false;
  const bool sent = door.send(json_call{path, path}, request, response);
  if (outcome)
    *outcome = daemon_outcome{sent, 0, true, door.reply_lost(sent)};
  return sent;
}

// ------------------------------------------------------------ login and account

bool light_wallet::light_wallet_login(bool& new_address)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Light wallet login request");
  m_engine.set_link_up(false);
  COMMAND_RPC_LOGIN::request request;
  COMMAND_RPC_LOGIN::response response;
  request.create_account = true;
  const bool r = account_call("/login", request, response);
  const bool link_up = r && (response.status.empty() || response.status == "success");
  m_engine.set_link_up(link_up);
  new_address = response.new_address;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Status: " << response.status);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Reason: " << response.reason);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "New wallet: " << (response.new_address ? 1 : 0));
  return link_up;
}

bool light_wallet::light_wallet_import_wallet_request(COMMAND_RPC_IMPORT_WALLET_REQUEST::response& response)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Light wallet import wallet request");
  COMMAND_RPC_IMPORT_WALLET_REQUEST::request request;
  const bool r = account_call("/import_wallet_request", request, response);
  WALLET_THROW_IF(!r, error::no_connection_to_daemon, "import_wallet_request");
  return true;
}

bool light_wallet::light_wallet_get_address_info(COMMAND_RPC_GET_ADDRESS_INFO::response& response)
{
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "light_wallet_get_address_info");
  COMMAND_RPC_GET_ADDRESS_INFO::request request;
  const bool r = account_call("/get_address_info", request, response);
  WALLET_THROW_IF(!r, error::no_connection_to_daemon, "get_address_info");
  return true;
}

void light_wallet::refresh()
{
  COMMAND_RPC_GET_ADDRESS_INFO::response info;
  if (!light_wallet_get_address_info(info))
  {
    m_engine.set_link_up(false);
    return;
  }
  const std::uint64_t previous_height = m_engine.server_chain_height();
  const std::uint64_t scanned_height = info.scanned_block_height;
  const std::uint64_t chain_height = info.blockchain_height;
  m_engine.set_server_heights(scanned_height, chain_height);
  if (chain_height != previous_height)
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "new block since last time!");
    if (i_vivero2_callback* callback = m_engine.callback())
      callback->on_lw_new_block(chain_height - 1);
  }
  m_engine.set_link_up(true);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "lw scanned block height: " << scanned_height);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "lw blockchain height: " << chain_height);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, chain_height - scanned_height << " blocks behind");
  light_wallet_get_address_txs();
}

// ------------------------------------------------------------ unspent outputs

bool light_wallet::light_wallet_parse_rct_str(const std::string& rct_string, const crypto::public_key& tx_pub_key,
                                              std::uint64_t internal_output_index, rct::key& decrypted_mask,
                                              rct::key& rct_commit, bool decrypt) const
{
  if (rct_string.empty())
    return false;
  const std::string rct_commit_str = rct_string.substr(0, 64);
  const std::string encrypted_mask_str = rct_string.substr(64, 64);
  rct::key commitment;
  WALLET_THROW_IF(!hex_to_pod(rct_commit_str, commitment), error::wallet_internal_error,
                  "Invalid rct commit hash: " + rct_commit_str);
  rct::key encrypted_mask;
  WALLET_THROW_IF(!hex_to_pod(encrypted_mask_str, encrypted_mask), error::wallet_internal_error,
                  "Invalid rct mask: " + encrypted_mask_str);
  rct_commit = commitment;
  if (decrypt)
  {
    crypto::key_derivation derivation;
    const bool r = crypto::generate_key_derivation(tx_pub_key, m_engine.account_keys().m_view_secret_key, derivation);
    WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to generate key derivation");
    crypto::secret_key scalar;
    crypto::derivation_to_scalar(derivation, internal_output_index, scalar);
    memwipe(&derivation, sizeof(derivation));
    rct::key scalar_key;
    std::memcpy(scalar_key.bytes, &scalar, sizeof(scalar_key.bytes));
    rct::key h = rct::hash_to_scalar(scalar_key);
    sc_sub(decrypted_mask.bytes, encrypted_mask.bytes, h.bytes);
    memwipe(&scalar_key, sizeof(scalar_key));
    memwipe(&h, sizeof(h));
  }
  return true;
}

bool light_wallet::own_key_image(const crypto::public_key& tx_public_key, std::uint64_t out_index,
                                 crypto::key_image& image)
{
  if (m_engine.cached_key_image(tx_public_key, out_index, image))
    return true;
  const auto& keys = m_engine.account_keys();
  crypto::key_derivation derivation;
  if (!crypto::generate_key_derivation(tx_public_key, keys.m_view_secret_key, derivation))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to generate_key_derivation(" << bracket_hex(tx_public_key) << ")");
    return false;
  }
  crypto::public_key output_key;
  if (!crypto::derive_public_key(derivation, out_index, keys.m_account_address.m_spend_public_key, output_key))
  {
    memwipe(&derivation, sizeof(derivation));
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to derive_public_key (" << out_index << ", "
                                                                << bracket_hex(keys.m_account_address.m_spend_public_key) << ")");
    return false;
  }
  crypto::secret_key output_secret;
  crypto::derive_secret_key(derivation, out_index, keys.m_spend_secret_key, output_secret);
  memwipe(&derivation, sizeof(derivation));
  crypto::public_key from_secret;
  if (!crypto::secret_key_to_public_key(output_secret, from_secret))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "failed to secret_key_to_public_key(" << ")");
    return false;
  }
  if (!same_bytes(from_secret, output_key))
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "derived secret key doesn't match derived public key");
    return false;
  }
  crypto::generate_key_image(output_key, output_secret, image);
  m_engine.cache_key_image(tx_public_key, out_index, image);
  return true;
}

bool light_wallet::light_wallet_key_image_is_ours(const crypto::key_image& key_image,
                                                  const crypto::public_key& tx_public_key, std::uint64_t out_index)
{
  crypto::key_image own;
  if (!own_key_image(tx_public_key, out_index, own))
    return false;
  return same_bytes(own, key_image);
}

void light_wallet::light_wallet_get_unspent_outs()
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Getting unspent outs");
  COMMAND_RPC_GET_UNSPENT_OUTS::request request;
  COMMAND_RPC_GET_UNSPENT_OUTS::response response;
  request.amount = "0";
  request.mixin = 0;
  request.use_dust = true;
  request.dust_threshold = std::to_string(dust_threshold);
  const bool r = account_call("/get_unspent_outs", request, response);
  WALLET_THROW_IF(!r, error::no_connection_to_daemon, "get_unspent_outs");
  WALLET_THROW_IF(response.status == "error", error::wallet_internal_error, response.reason);
  m_engine.set_fee_per_kb(response.per_kb_fee);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "FOUND " << response.outputs.size() << " outputs");
  if (response.outputs.empty())
    return;

  // Built aside and swapped in only when every output passed, so a bad reply
  // leaves the previous list and its indexes whole.
  owned_output_list transfers;
  std::unordered_map<crypto::key_image, std::size_t> key_images;
  std::unordered_map<crypto::public_key, std::size_t> pub_keys;
  const bool key_image_known = !m_engine.watch_only() && !m_engine.multisig();

  for (const auto& o : response.outputs)
  {
    crypto::public_key tx_pub_key;
    WALLET_THROW_IF(!hex_to_pod(o.tx_pub_key, tx_pub_key), error::wallet_internal_error, "Invalid tx_pub_key field");

    bool spent = false;
    for (const auto& candidate_text : o.spend_key_images)
    {
      crypto::key_image candidate;
      WALLET_THROW_IF(!hex_to_pod(candidate_text, candidate), error::wallet_internal_error, "Invalid key image");
      if (light_wallet_key_image_is_ours(candidate, tx_pub_key, o.index))
      {
        LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "Output " << o.public_key << " is spent. Key image: " << candidate_text);
        spent = true;
        break;
      }
      LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "Unspent output found. " << o.public_key);
    }

    crypto::hash txid;
    crypto::public_key public_key;
    WALLET_THROW_IF(!hex_to_pod(o.tx_hash, txid), error::wallet_internal_error, "Invalid tx_hash field");
    WALLET_THROW_IF(!hex_to_pod(o.public_key, public_key), error::wallet_internal_error, "Invalid public_key field");
    WALLET_THROW_IF(!hex_to_pod(o.tx_pub_key, tx_pub_key), error::wallet_internal_error, "Invalid tx_pub_key field");

    const auto listed = pub_keys.find(public_key);
    if (listed != pub_keys.end())
    {
      transfers[listed->second].m_spent = spent;
      continue;
    }

    WALLET_THROW_IF(o.index >= max_output_index, error::wallet_internal_error, "Invalid index field");

    transfer_details td;
    td.m_block_height = o.height;
    zazorededa::transaction_prefix prefix;
    zazorededa::add_tx_pub_key_to_extra(prefix, tx_pub_key);
    prefix.vout.resize(o.index + 1);
    prefix.vout[o.index].amount = o.amount;
    prefix.vout[o.index].target = zazorededa::txout_to_key{public_key};
    td.m_txid = txid;
    td.m_internal_output_index = o.index;
    td.m_global_output_index = o.global_index;
    td.m_spent = spent;
    td.m_frozen = false;
    // The record carries the wallet's own key image, never a candidate of
    // some other spend; a wallet that cannot derive it leaves it unknown.
    crypto::key_image own_image{};
    const bool have_image = key_image_known && own_key_image(tx_pub_key, o.index, own_image);
    td.m_key_image = own_image;
    td.m_amount = o.amount;
    td.m_rct = !o.rct.empty();
    td.m_key_image_known = key_image_known;
    td.m_key_image_request = false;
    td.m_pk_index = 0;
    td.m_key_image_partial = m_engine.multisig();

    const address_tx* const tx = m_engine.find_address_tx(txid);
    WALLET_THROW_IF(tx == nullptr, error::wallet_internal_error,
                    "Lightwallet: tx not found in m_light_wallet_address_txs");
    prefix.unlock_time = tx->m_unlock_time;
    td.m_tx = prefix;
    const bool coinbase = tx->m_coinbase;

    td.m_mask = rct::I;
    if (!o.rct.empty())
    {
      rct::key commitment;
      rct::key expected;
      if (coinbase)
      {
        // Mask 1 is trusted only when the commitment says so.
        rct::key unused = rct::I;
        light_wallet_parse_rct_str(o.rct, tx_pub_key, o.index, unused, commitment, false);
        expected = rct::zeroCommit(o.amount);
      }
      else
      {
        light_wallet_parse_rct_str(o.rct, tx_pub_key, o.index, td.m_mask, commitment, true);
        expected = rct::commit(o.amount, td.m_mask);
      }
      if (!(expected == commitment))
      {
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "output index: " << o.global_index);
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "calculated commit: " << pod_hex(expected));
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "expected commit: " << pod_hex(commitment));
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "amount: " << o.amount);
      }
      WALLET_THROW_IF(!(expected == commitment), error::wallet_internal_error, "Lightwallet: rct commit hash mismatch!");
    }

    const std::size_t position = transfers.size();
    transfers.push_back(std::move(td));
    if (!spent)
      set_unspent(transfers, position);
    if (have_image)
      key_images[own_image] = position;
    pub_keys[public_key] = position;
  }

  m_engine.replace_owned_outputs(std::move(transfers), std::move(key_images), std::move(pub_keys));
}

// ------------------------------------------------------------ ring members

void light_wallet::light_wallet_get_outs(std::vector<std::vector<ring_member_entry>>& outs,
                                         const std::vector<std::size_t>& selected_transfers,
                                         std::size_t fake_outputs_count)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "LIGHTWALLET - Getting random outs");
  const std::size_t light_wallet_requested_outputs_count =
    static_cast<std::size_t>((static_cast<double>(fake_outputs_count) + 1) * 1.5 + 1);
  const std::size_t ring_size = fake_outputs_count + 1;

  COMMAND_RPC_GET_RANDOM_OUTS::request request;
  COMMAND_RPC_GET_RANDOM_OUTS::response response;
  for (std::size_t idx : selected_transfers)
  {
    const transfer_details& td = m_engine.owned_output(idx);
    request.amounts.push_back(std::to_string(td.is_rct() ? 0 : td.amount()));
  }
  request.count = static_cast<std::uint32_t>(light_wallet_requested_outputs_count);

  {
    const auto lock = m_engine.server_door().hold();
    const bool r = call("/get_random_outs", request, response);
    WALLET_THROW_IF(!r, error::no_connection_to_daemon, "get_random_outs");
    WALLET_THROW_IF(response.amount_outs.empty(), error::wallet_internal_error,
                    "No outputs received from light wallet node. Error: " + response.Error);
  }

  for (const auto& ao : response.amount_outs)
  {
    WALLET_THROW_IF(ao.outputs.size() < light_wallet_requested_outputs_count, error::wallet_internal_error,
                    "Not enough outputs for amount: " + std::to_string(ao.amount));
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, ao.outputs.size() << " outputs for amount " << ao.amount << " received from light wallet node");
  }

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "selected transfers size: " << selected_transfers.size());

  std::unordered_set<crypto::public_key> valid_keys;
  for (std::size_t idx : selected_transfers)
  {
    const transfer_details& td = m_engine.owned_output(idx);
    const std::uint64_t amount = td.is_rct() ? 0 : td.amount();
    outs.emplace_back();
    outs.back().reserve(ring_size);

    // Nothing logged here may tell the real member from the decoys.
    outs.back().push_back(
      ring_member_entry(td.m_global_output_index, td.get_public_key(), rct::commit(td.amount(), td.m_mask)));

    std::vector<std::size_t> order(light_wallet_requested_outputs_count);
    for (std::size_t n = 0; n < order.size(); ++n)
      order[n] = n;
    for (std::size_t n = order.size(); n > 1; --n)
      std::swap(order[n - 1], order[random_below(n)]);

    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Looking for " << ring_size << " outputs with amounts " << zazorededa::print_money(amount));
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "OUTS SIZE: " << outs.back().size());

    for (std::size_t o = 0; o < light_wallet_requested_outputs_count && outs.back().size() < ring_size; ++o)
    {
      const std::size_t i = order[o];
      const auto found = std::find_if(response.amount_outs.begin(), response.amount_outs.end(),
                                      [amount](const COMMAND_RPC_GET_RANDOM_OUTS::amount_out& ao) { return ao.amount == amount; });
      WALLET_THROW_IF(found == response.amount_outs.end(), error::wallet_internal_error,
                      "Outputs for amount " + std::to_string(amount) + " not found");
      const auto& candidate = found->outputs[i];
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Index " << i << "/" << light_wallet_requested_outputs_count << ": idx "
                                          << candidate.global_index << ", unlocked "
                                          << "(always in light)"
                                          << ", key " << candidate.public_key);
      crypto::public_key key;
      WALLET_THROW_IF(!hex_to_pod(candidate.public_key, key), error::wallet_internal_error, "Invalid public_key");
      rct::key commitment;
      if (candidate.rct.empty())
      {
        // A RingCT member needs its own commitment; one made from the spent
        // output's amount would give that amount away.
        if (td.is_rct())
          continue;
        commitment = rct::zeroCommit(td.amount());
      }
      else
      {
        rct::key unused = rct::I;
        light_wallet_parse_rct_str(candidate.rct, key, 0, unused, commitment, false);
      }
      if (add_fake_output(outs, candidate.global_index, key, commitment, td.m_global_output_index, true, valid_keys))
      {
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "added fake output " << candidate.public_key);
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "index " << candidate.global_index);
      }
    }

    WALLET_THROW_IF(outs.back().size() < ring_size, error::wallet_internal_error, "Not enough fake outputs found");

    LOG_TRACE_CAT(WALLET_LOG_CATEGORY, outs.back().size() << " outputs added. Sorting outputs by index:");
    std::sort(outs.back().begin(), outs.back().end(),
              [](const ring_member_entry& a, const ring_member_entry& b) { return std::get<0>(a) < std::get<0>(b); });
    for (const auto& member : outs.back())
      LOG_TRACE_CAT(WALLET_LOG_CATEGORY, std::get<0>(member));
  }
}

// ------------------------------------------------------------ history

void light_wallet::light_wallet_get_address_txs()
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Refreshing light wallet");
  COMMAND_RPC_GET_ADDRESS_TXS::request request;
  COMMAND_RPC_GET_ADDRESS_TXS::response response;
  const bool r = account_call("/get_address_txs", request, response);
  WALLET_THROW_IF(!r, error::no_connection_to_daemon, "get_address_txs");
  WALLET_THROW_IF(!(response.status.empty() || response.status == "success"), error::no_connection_to_daemon,
                  "get_address_txs");
  if (response.transactions.empty())
    return;

  // The whole reply is checked before anything is recorded, so a bad entry
  // leaves the history as it was.
  struct checked_tx
  {
    const COMMAND_RPC_GET_ADDRESS_TXS::transaction* tx;
    std::uint64_t received;
    std::uint64_t sent;
    crypto::hash hash;
    crypto::hash payment_id;
  };
  std::vector<checked_tx> checked;
  for (const auto& t : response.transactions)
  {
    checked_tx c{&t, t.total_received, t.total_sent, {}, {}};
    for (const auto& so : t.spent_outputs)
    {
      crypto::public_key tx_public_key;
      crypto::key_image key_image;
      WALLET_THROW_IF(!hex_to_pod(so.tx_pub_key, tx_public_key), error::wallet_internal_error, "Invalid tx_pub_key field");
      WALLET_THROW_IF(!hex_to_pod(so.key_image, key_image), error::wallet_internal_error, "Invalid key_image field");
      if (!light_wallet_key_image_is_ours(key_image, tx_public_key, so.out_index))
      {
        WALLET_THROW_IF(so.amount > c.sent, error::wallet_internal_error, "Lightwallet: total sent is negative!");
        c.sent -= so.amount;
      }
    }
    if (c.sent == 0 && c.received == 0)
      continue;
    WALLET_THROW_IF(!hex_to_pod(t.payment_id, c.payment_id), error::wallet_internal_error, "Invalid payment_id field");
    WALLET_THROW_IF(!hex_to_pod(t.hash, c.hash), error::wallet_internal_error, "Invalid hash field");
    checked.push_back(c);
  }

  const std::unordered_set<crypto::hash> known_payments = m_engine.payment_txids();
  const std::unordered_set<crypto::hash> known_pool_payments = m_engine.pool_payment_txids();
  std::uint64_t wallet_total_sent = 0;
  std::unordered_set<crypto::hash> pool_txs;

  for (const auto& c : checked)
  {
    const auto& t = *c.tx;
    const bool incoming = c.received > c.sent;
    address_tx entry;
    entry.m_tx_hash = c.hash;
    entry.m_amount = incoming ? c.received - c.sent : c.sent - c.received;
    entry.m_fee = 0;
    entry.m_block_height = t.height;
    entry.m_unlock_time = t.unlock_time;
    entry.m_timestamp = t.timestamp;
    entry.m_coinbase = t.coinbase;
    entry.m_subaddr_index = {0, 0};
    entry.m_mempool = t.mempool;
    entry.m_incoming = incoming;
    m_engine.add_address_tx(c.hash, entry);

    if (incoming)
    {
      const std::uint64_t amount = c.received - c.sent;
      payment_details payment;
      payment.m_tx_hash = c.hash;
      payment.m_amount = amount;
      payment.m_fee = 0;
      payment.m_block_height = t.height;
      payment.m_unlock_time = t.unlock_time;
      payment.m_timestamp = t.timestamp;
      payment.m_coinbase = t.coinbase;
      payment.m_subaddr_index = {0, 0};
      if (t.mempool)
      {
        pool_txs.insert(c.hash);
        if (!known_pool_payments.count(c.hash))
        {
          m_engine.record_pool_payment(c.payment_id, pool_payment_details{payment, false});
          if (i_vivero2_callback* callback = m_engine.callback())
            callback->on_lw_unconfirmed_money_received(t.height, c.hash, amount);
        }
      }
      else if (!known_payments.count(c.hash))
      {
        m_engine.add_payment(c.hash, payment);
        if (i_vivero2_callback* callback = m_engine.callback())
          callback->on_lw_money_received(t.height, c.hash, amount);
      }
      continue;
    }

    const std::uint64_t amount_sent = c.sent - c.received;
    wallet_total_sent += c.sent;
    if (t.mempool)
    {
      if (m_engine.unconfirmed_transfer(c.hash) == nullptr)
      {
        unconfirmed_transfer_details utd;
        utd.m_amount_in = amount_sent;
        utd.m_amount_out = amount_sent;
        utd.m_change = 0;
        utd.m_payment_id = c.payment_id;
        utd.m_timestamp = t.timestamp;
        utd.m_state = unconfirmed_transfer_details::pending;
        m_engine.record_unconfirmed_transfer(c.hash, utd);
      }
      continue;
    }
    if (const confirmed_transfer_details* const confirmed = m_engine.confirmed_transfer(c.hash))
    {
      if (confirmed->m_amount_in != amount_sent || confirmed->m_amount_out != amount_sent)
      {
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Adjusting amount sent/received for tx: <" << t.hash << ">. Is tx sent to own wallet? "
                                                                              << zazorededa::print_money(amount_sent) << " != "
                                                                              << zazorededa::print_money(confirmed->m_amount_in));
        confirmed_transfer_details adjusted = *confirmed;
        adjusted.m_amount_in = amount_sent;
        adjusted.m_amount_out = amount_sent;
        adjusted.m_change = 0;
        m_engine.record_confirmed_transfer(c.hash, adjusted);
      }
      continue;
    }
    if (const unconfirmed_transfer_details* const unconfirmed = m_engine.unconfirmed_transfer(c.hash))
    {
      m_engine.record_confirmed_transfer(c.hash, confirmed_transfer_details(*unconfirmed, t.height));
      m_engine.forget_unconfirmed_transfer(c.hash);
    }
    else
    {
      confirmed_transfer_details ctd;
      ctd.m_amount_in = amount_sent;
      ctd.m_amount_out = amount_sent;
      ctd.m_change = 0;
      ctd.m_payment_id = c.payment_id;
      ctd.m_block_height = t.height;
      ctd.m_timestamp = t.timestamp;
      m_engine.record_confirmed_transfer(c.hash, ctd);
    }
    if (i_vivero2_callback* callback = m_engine.callback())
      callback->on_lw_money_spent(t.height, c.hash, amount_sent);
  }

  m_engine.keep_pool_payments_of(pool_txs);

  // A server whose totals fall below what it reports as sent gives 0, not a
  // balance wrapped round to an enormous one.
  const std::uint64_t total = minus_or_zero(response.total_received, wallet_total_sent);
  m_engine.set_balances(total, response.total_received_unlocked != 0
                                 ? minus_or_zero(response.total_received_unlocked, wallet_total_sent)
                                 : total);
}

daemon_outcome light_wallet::light_wallet_submit_raw_tx(const std::string& tx_hex,
                                                        zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::response& response)
{
  zazorededa::COMMAND_RPC_SUBMIT_RAW_TX::request request;
  request.tx = tx_hex;
  daemon_outcome outcome{};
  account_call("/submit_raw_tx", request, response, &outcome);
  return outcome;
}
} // namespace tools
