#include "staking/tvrl_staking_funding.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <variant>

#include "blockchain_db/db_exceptions.h"
#include "ringct/rctOps.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa::tvrl_staking {

namespace {

constexpr std::size_t parent_clock_blocks = 60;
constexpr std::uint64_t funding_depth = 10;
constexpr std::uint64_t unlock_time_is_height_below = 500000000;

void check_state(const chain_funding_view::state& s)
{
  if (!pthread_equal(s.owner, pthread_self()))
    throw DB_ERROR("Cross-thread native staking chain view");
  if (!s.read_txn)
    throw DB_ERROR("Closed native staking chain view");
  if (s.db.height() != s.height || s.db.top_block_hash() != s.tip)
    throw DB_ERROR("Native staking parent changed inside validation view");
}

std::shared_ptr<chain_funding_view::state> live(const std::weak_ptr<chain_funding_view::state>& weak)
{
  auto s = weak.lock();
  if (!s)
    throw DB_ERROR("Expired native staking chain view");
  check_state(*s);
  return s;
}

} // namespace

bool deterministic_parent_time(const std::vector<std::uint64_t>& timestamps, std::uint64_t& out)
{
  if (timestamps.size() != parent_clock_blocks)
    return false;
  std::vector<std::uint64_t> sorted = timestamps;
  std::sort(sorted.begin(), sorted.end());
  const std::uint64_t lower = sorted[29], upper = sorted[30];
  const std::uint64_t median = lower + (upper - lower) / 2;
  const std::uint64_t largest = sorted.back();
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  if (median > max - 1830 || largest > max - 60)
    return false;
  out = std::min(median + 1830, largest + 60);
  return true;
}

bool canonical_funding_unlocked(std::uint64_t output_height, std::uint64_t unlock_time, std::uint64_t chain_height,
                                std::uint64_t chain_time)
{
  if (output_height >= chain_height || chain_height - output_height < funding_depth)
    return false;
  if (unlock_time < unlock_time_is_height_below)
    return unlock_time <= chain_height;
  // chain_time + 60 cannot be formed near 2^64; compare without the sum.
  return unlock_time <= chain_time || unlock_time - chain_time <= 60;
}

chain_funding_view::chain_funding_view(BlockchainDB& db) : m_state(std::make_shared<state>(db))
{
  state& s = *m_state;
  try
  {
    s.read_txn = std::make_unique<db_rtxn_guard>(&db);
    s.owner = pthread_self();
    s.height = db.height();
    if (s.height < parent_clock_blocks)
      throw DB_ERROR("Insufficient parent history for native staking clock");
    s.tip = db.top_block_hash();
    s.genesis = db.get_block_hash_from_height(0);
    std::vector<std::uint64_t> stamps;
    for (std::uint64_t h = s.height - parent_clock_blocks; h < s.height; ++h)
      stamps.push_back(db.get_block_timestamp(h));
    if (!deterministic_parent_time(stamps, s.chain_time))
      throw DB_ERROR("Native staking parent clock overflow");
  }
  catch (...)
  {
    m_state.reset();
    throw;
  }
}

chain_funding_view::~chain_funding_view()
{
  try
  {
    close();
  }
  catch (...)
  {
  }
}

void chain_funding_view::close()
{
  if (!m_state)
    return;
  std::unique_ptr<db_rtxn_guard> txn = std::move(m_state->read_txn);
  txn.reset();
  m_state.reset();
}

const chain_funding_view::state& chain_funding_view::checked() const
{
  if (!m_state)
    throw DB_ERROR("Closed chain view");
  check_state(*m_state);
  return *m_state;
}

std::uint64_t chain_funding_view::height() const { return checked().height; }
std::uint64_t chain_funding_view::chain_time() const { return checked().chain_time; }
crypto::hash chain_funding_view::tip() const { return checked().tip; }
crypto::hash chain_funding_view::genesis() const { return checked().genesis; }

context chain_funding_view::candidate_context(network_type network, std::uint8_t hf_version) const
{
  const state& s = checked();
  const config_t& cfg = get_config(network);
  block g;
  if (!generate_genesis_block(g, cfg.GENESIS_TX, cfg.GENESIS_NONCE) || get_block_hash(g) != s.genesis)
    throw DB_ERROR("Native funding view network/genesis mismatch");
  return make_context(network, s.genesis, hf_version, s.chain_time);
}

funding_ledger chain_funding_view::ledger() const
{
  checked();
  std::weak_ptr<state> weak = m_state;
  funding_ledger l;
  l.output = [weak](std::uint64_t index, funding_output& out) {
    auto s = live(weak);
    BlockchainDB& db = s->db;
    if (index >= db.get_num_outputs(0))
      return false;
    const output_data_t stored = db.get_output_key(0, index, true);
    const tx_out_index origin = db.get_output_tx_and_index(0, index);
    const transaction tx = db.get_pruned_tx(origin.first);
    if (origin.second >= tx.vout.size() || stored.height != db.get_tx_block_height(origin.first) ||
        stored.unlock_time != tx.unlock_time)
      throw DB_ERROR("Inconsistent native funding output origin");
    const tx_out& o = tx.vout[origin.second];
    crypto::public_key key{};
    bool stake = false;
    if (const auto* k = std::get_if<txout_to_key>(&o.target))
      key = k->key;
    else if (const auto* t = std::get_if<txout_to_tagged_key>(&o.target))
      key = t->key;
    else if (const auto* st = std::get_if<txout_to_stake>(&o.target))
    {
      key = st->key;
      stake = true;
    }
    else
      throw DB_ERROR("Unsupported canonical funding output type");
    if (key != stored.pubkey)
      throw DB_ERROR("Inconsistent native funding output key");
    const bool transparent = (tx.vin.size() == 1 && std::holds_alternative<txin_gen>(tx.vin[0])) || tx.version == 3;
    if (transparent)
    {
      const rct::key expected = rct::zeroCommit(o.amount);
      if (std::memcmp(expected.bytes, stored.commitment.bytes, 32) != 0)
        throw DB_ERROR("Inconsistent transparent native funding commitment");
    }
    else if (origin.second >= tx.rct_signatures.outPk.size() ||
             std::memcmp(tx.rct_signatures.outPk[origin.second].mask.bytes, stored.commitment.bytes, 32) != 0)
      throw DB_ERROR("Inconsistent confidential native funding commitment");
    const bool unlocked =
        !stake && canonical_funding_unlocked(stored.height, stored.unlock_time, s->height, s->chain_time);
    check_state(*s);
    out.key = stored.pubkey;
    out.commitment = stored.commitment;
    out.unlocked = unlocked;
    out.stake = stake;
    return true;
  };
  l.key_image_spent = [weak](const crypto::key_image& image) {
    auto s = live(weak);
    const bool spent = s->db.has_key_image(image);
    check_state(*s);
    return spent;
  };
  return l;
}

} // namespace zazorededa::tvrl_staking
