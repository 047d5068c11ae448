// Spent state of the owned outputs and the small questions the scanner asks about them.
#include <cstring>
#include <stdexcept>
#include <variant>

#include "crypto/keccak.h"
#include "orvik/log.h"
#include "wallet/engine/vivero2.h"
#include "wallet/engine/block_undo_log.h"
#include "zazorededa_basic/money.h"

namespace tools
{
namespace
{
[[noreturn]] void fail_with(const char* message)
{
  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, message);
  throw std::runtime_error(message);
}

void absorb_u64(keccak_stream& ctx, std::uint64_t value)
{
  std::uint8_t bytes[8];
  for (int k = 0; k < 8; ++k)
    bytes[k] = static_cast<std::uint8_t>(value >> (8 * k));
  keccak_update(&ctx, bytes, sizeof(bytes));
}
} // namespace

bool vivero2::is_spent(const transfer_details& td, bool strict) const
{
  if (strict)
    return td.m_spent && td.m_spent_height > 0;
  return td.m_spent;
}

bool vivero2::is_spent(std::uint64_t idx, bool strict) const
{
  if (idx >= m_transfers.size())
    fail_with("Invalid index");
  return is_spent(m_transfers[idx], strict);
}

void vivero2::set_spent(std::uint64_t idx, std::uint64_t height)
{
  if (idx >= m_transfers.size())
    fail_with("Invalid index");
  if (m_block_undo)
    m_block_undo->transfers.before_change(m_transfers, idx);
  transfer_details& td = m_transfers[idx];
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Setting SPENT at " << height << ": ki " << td.m_key_image << ", amount "
                                                   << zazorededa::print_money(td.m_amount));
  td.m_spent = true;
  td.m_spent_height = height;
}

void vivero2::set_unspent(std::uint64_t idx)
{
  if (idx >= m_transfers.size())
    fail_with("Invalid index");
  if (m_block_undo)
    m_block_undo->transfers.before_change(m_transfers, idx);
  transfer_details& td = m_transfers[idx];
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY,
                "Setting UNSPENT: ki " << td.m_key_image << ", amount " << zazorededa::print_money(td.m_amount));
  td.m_spent = false;
  td.m_spent_height = 0;
}

bool vivero2::spends_one_of_ours(const zazorededa::transaction& tx) const
{
  for (const auto& in : tx.vin)
  {
    // Stake claims carry no key image of ours.
    const auto* key_in = std::get_if<zazorededa::txin_to_key>(&in);
    if (key_in && m_key_images.count(key_in->k_image) != 0)
      return true;
  }
  return false;
}

bool vivero2::should_skip_block(const zazorededa::block& b, std::uint64_t height) const
{
  // The main network's genesis block may pay the wallet whatever its settings say.
  if (m_nettype == zazorededa::MAINNET && height == 0)
    return false;
  // A day of slack for clocks; written without the sum so a huge timestamp cannot wrap.
  const std::uint64_t created = m_account.get_createtime();
  const bool before_creation = created >= 86400 && b.timestamp <= created - 86400;
  return before_creation || height < m_refresh_from_block_height || height < m_skip_to_height;
}

bool vivero2::has_unknown_key_images() const
{
  for (const auto& td : m_transfers)
    if (!td.m_key_image_known)
      return true;
  return false;
}

void vivero2::hash_m_transfer(const transfer_details& td, crypto::hash& hash) const
{
  keccak_stream ctx;
  keccak_init(&ctx);
  keccak_update(&ctx, reinterpret_cast<const std::uint8_t*>(td.m_txid.data), sizeof(td.m_txid.data));
  absorb_u64(ctx, td.m_internal_output_index);
  absorb_u64(ctx, td.m_global_output_index);
  absorb_u64(ctx, td.amount());
  keccak_finish(&ctx, reinterpret_cast<std::uint8_t*>(hash.data));
}

std::uint64_t vivero2::hash_m_transfers(boost::optional<std::uint64_t> count, crypto::hash& hash) const
{
  if (count && *count > m_transfers.size())
    fail_with("Hash height is greater than number of transfers");
  keccak_stream ctx;
  keccak_init(&ctx);
  std::uint64_t n = 0;
  for (const auto& td : m_transfers)
  {
    if (count && n >= *count)
      break;
    crypto::hash one;
    hash_m_transfer(td, one);
    absorb_u64(ctx, td.m_block_height);
    keccak_update(&ctx, reinterpret_cast<const std::uint8_t*>(one.data), sizeof(one.data));
    ++n;
  }
  keccak_finish(&ctx, reinterpret_cast<std::uint8_t*>(hash.data));
  return n;
}
} // namespace tools
