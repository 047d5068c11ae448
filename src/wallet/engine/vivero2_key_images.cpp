// Key images handed over by a cold-signing key device and imported in signed form.
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include <boost/thread/locks.hpp>

#include "orvik/log.h"
#include "orvik/storages/http_abstract_invoke.h"
#include "orvik/hex.h"
#include "orvik/span.h"
#include "ringct/rctOps.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/money.h"

namespace tools
{
namespace
{
const char* const KEY_IMAGES_LOG_CAT = "wallet.vivero2";
constexpr std::chrono::milliseconds key_image_call_timeout{210000};


bool constant_time_equal(const rct::key& a, const rct::key& b)
{
  unsigned char diff = 0;
  for (std::size_t i = 0; i < sizeof(a.bytes); ++i)
    diff |= a.bytes[i] ^ b.bytes[i];
  return diff == 0;
}

// The message each record signs is its own key image.
crypto::hash key_image_as_hash(const crypto::key_image& ki)
{
  crypto::hash h;
  std::memcpy(&h, &ki, sizeof(h));
  return h;
}
} // namespace

std::uint64_t vivero2::import_key_images(
  const std::vector<std::pair<crypto::key_image, crypto::signature>>& signed_key_images, std::size_t offset,
  std::uint64_t& spent, std::uint64_t& unspent, bool check_spent)
{
  const std::size_t n = signed_key_images.size();
  WALLET_THROW_IF(offset > m_transfers.size(), error::wallet_internal_error, "Offset larger than known outputs");
  WALLET_THROW_IF(n > m_transfers.size() - offset, error::wallet_internal_error,
                  "The blockchain is out of date compared to the signed key images");
  if (n == 0 && offset == 0)
  {
    spent = 0;
    unspent = 0;
    return 0;
  }

  // Every record is checked before anything is stored.
  zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::request req{};
  const rct::key order = rct::curveOrder();
  const rct::key identity = rct::identity();
  for (std::size_t i = 0; i < n; ++i)
  {
    const transfer_details& td = m_transfers[offset + i];
    const crypto::key_image& ki = signed_key_images[i].first;
    const crypto::signature& sig = signed_key_images[i].second;
    const crypto::public_key pkey = td.get_public_key();
    if (!td.m_key_image_known || !(ki == td.m_key_image))
    {
      // A key image outside the prime-order subgroup would let one output be spent twice.
      rct::key image;
      std::memcpy(image.bytes, &ki, sizeof(image.bytes));
      const rct::key product = rct::scalarmultKey(image, order);
      if (!constant_time_equal(product, identity))
        WALLET_THROW(error::wallet_internal_error, "Key image out of validity domain: input " +
                                                     std::to_string(offset + i) + "/" + std::to_string(n) +
                                                     ", key image " + orvik::to_hex::bytes_of(ki));
      const crypto::public_key* ring[] = {&pkey};
      if (!crypto::check_ring_signature(key_image_as_hash(ki), ki, ring, 1, &sig))
        WALLET_THROW(error::signature_check_failed,
                     std::to_string(offset + i) + "/" + std::to_string(n) + ", key image " + orvik::to_hex::bytes_of(ki) +
                       ", signature " + orvik::to_hex::bytes_of(sig) + ", pubkey " + orvik::to_hex::bytes_of(pkey));
    }
    req.key_images.push_back(orvik::to_hex::bytes_of(ki));
  }

  for (std::size_t i = 0; i < n; ++i)
  {
    transfer_details& td = m_transfers[offset + i];
    td.m_key_image = signed_key_images[i].first;
    m_key_images[td.m_key_image] = offset + i;
    td.m_key_image_known = true;
    td.m_key_image_request = false;
    td.m_key_image_partial = false;
  }

  zazorededa::COMMAND_RPC_IS_KEY_IMAGE_SPENT::response daemon_resp{};
  if (check_spent)
  {
    const boost::lock_guard<boost::recursive_mutex> lock(m_daemon_lock);
    const std::uint64_t pre_call_credits = m_credit_state.credits;
    req.client = m_rpc_payments->get_client_signature();
    const bool r = !m_offline_mode && orvik::net_utils::invoke_http_json("/is_key_image_spent", req, daemon_resp,
                                                                         *m_daemon_client, key_image_call_timeout,
                                                                         "POST");
    throw_on_rpc_response_error(r, {}, daemon_resp.status, "is_key_image_spent");
    WALLET_THROW_IF(daemon_resp.status != zazorededa::CORE_RPC_STATUS_OK, error::wallet_generic_rpc_error,
                    "is_key_image_spent", daemon_resp.status);
    WALLET_THROW_IF(daemon_resp.spent_status.size() != n, error::wallet_internal_error,
                    "daemon returned wrong response for is_key_image_spent, wrong amounts count = " +
                      std::to_string(daemon_resp.spent_status.size()) + ", expected " + std::to_string(n));
    m_rpc_payments->check_rpc_cost("/is_key_image_spent", daemon_resp.credits, pre_call_credits, n * 0.01);
  }
  if (check_spent)
    for (std::size_t i = 0; i < n; ++i)
      m_transfers[offset + i].m_spent = daemon_resp.spent_status[i] != 0;

  spent = 0;
  unspent = 0;
  // Which owned transaction shows each key image among its inputs: the spender of an
  // output this wallet received change from.
  std::unordered_map<crypto::key_image, crypto::hash> spent_by;
  for (const transfer_details& td : m_transfers)
    for (const zazorededa::txin_v& in : td.m_tx.vin)
      if (const auto* to_key = std::get_if<zazorededa::txin_to_key>(&in))
        spent_by.emplace(to_key->k_image, td.m_txid);

  for (std::size_t i = 0; i < offset; ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (!td.m_frozen)
      (td.m_spent ? spent : unspent) += td.m_amount;
  }
  std::unordered_set<crypto::hash> spending_txids;
  std::vector<std::size_t> swept;
  for (std::size_t i = 0; i < n; ++i)
  {
    const transfer_details& td = m_transfers[offset + i];
    if (td.m_frozen)
      continue;
    (td.m_spent ? spent : unspent) += td.m_amount;
    LOG_DEBUG_CAT(KEY_IMAGES_LOG_CAT, "Transfer " << i << ": " << zazorededa::print_money(td.m_amount) << " ("
                                                  << td.m_global_output_index
                                                  << "): " << (td.m_spent ? "spent" : "unspent") << " (key image "
                                                  << orvik::to_hex::bytes_of(signed_key_images[i].first) << ")");
    if (check_spent && daemon_resp.spent_status[i] == 1)
    {
      const auto it = spent_by.find(td.m_key_image);
      if (it != spent_by.end())
        spending_txids.insert(it->second);
      else
        swept.push_back(offset + i);
    }
  }
  LOG_DEBUG_CAT(KEY_IMAGES_LOG_CAT, "Total: " << zazorededa::print_money(spent) << " spent, "
                                              << zazorededa::print_money(unspent) << " unspent");

  // Recording the outgoing transfers of spenders needs the scanner's output matching; the
  // daemon is not asked for transactions this build cannot use, and with no spender there
  // is nothing to ask for (an empty request would still be charged).
  WALLET_THROW_IF(!spending_txids.empty(), error::wallet_internal_error,
                  "recording the transactions that spent imported key images is not available in this build yet");
  for (const std::size_t position : swept)
  {
    const transfer_details& td = m_transfers[position];
    confirmed_transfer_details sweep;
    sweep.m_amount_in = td.m_amount;
    sweep.m_amount_out = td.m_amount;
    sweep.m_change = std::numeric_limits<std::uint64_t>::max();
    sweep.m_block_height = 0;
    m_confirmed_txs.emplace(crypto::hash{}, sweep);
  }
  return m_transfers[offset + n - 1].m_block_height;
}

hw::device_cold* vivero2::cold_interface_of(hw::device& dev) const
{
  auto* cold = dynamic_cast<hw::device_cold*>(&dev);
  if (!cold)
  {
    LOG_ERROR_CAT(KEY_IMAGES_LOG_CAT, "Device does not implement cold signing interface");
    throw std::runtime_error("Device does not implement cold signing interface");
  }
  return cold;
}

hw::cold_wallet_hooks vivero2::cold_hooks() const
{
  hw::cold_wallet_hooks hooks;
  hooks.get_tx_pub_key = [this](const transfer_details& td) { return get_tx_pub_key_from_received_outs(td); };
  return hooks;
}

std::uint64_t vivero2::cold_key_image_sync(std::uint64_t& spent, std::uint64_t& unspent)
{
  hw::device& dev = m_account.get_device();
  if (!dev.has_ki_cold_sync())
  {
    LOG_ERROR_CAT(KEY_IMAGES_LOG_CAT, "Device does not support cold ki sync protocol");
    throw std::runtime_error("Device does not support cold ki sync protocol");
  }
  hw::device_cold* cold = cold_interface_of(dev);
  hw::cold_wallet_hooks shim = cold_hooks();
  hw::device_cold::signed_key_images key_images;
  cold->sync_key_images(&shim, m_transfers, key_images);

  const std::uint64_t height = import_key_images(key_images, 0, spent, unspent, is_trusted_daemon());
  m_device_ki_sync_time = static_cast<std::uint64_t>(std::time(nullptr));
  return height;
}

} // namespace tools
