// Rings for the inputs of a new transaction: decoys drawn from the daemon's output
// distribution (RingCT) or by index among the outputs of one clear amount, rings the ring
// database already holds reused, outputs known to be spent avoided while others remain,
// members fetched from the daemon and checked before they are used.
//
// No log line here tells which member of a ring is the spent one: a debug log of a
// wallet must not undo what the ring hides.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/threadpool.h"
#include "crypto/random.h"
#include "orvik/log.h"
#include "ringct/rctOps.h"
#include "rpc/core_rpc_server_commands_defs.h"
#include "wallet/engine/vivero2.h"
#include "wallet/rings/gamma_picker.h"
#include "wallet/spend/ring_fetch_sharing.h"
#include "wallet/spend/ring_member_picks.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_sanity_check.h"

namespace tools
{
namespace
{
using zazorededa::CORE_RPC_STATUS_OK;
using ring_picks::RECENT_OUTPUT_BLOCKS;
constexpr std::size_t ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE = 10;
constexpr std::size_t OUTS_PER_CALL = 1000;
constexpr std::size_t SANITY_ATTEMPTS = 3;
constexpr std::uint64_t SHORTLY_AFTER_FORK_BLOCKS = 1500;
constexpr std::uint64_t RECENT_CUTOFF_SECONDS = 155520;
constexpr std::uint64_t HISTOGRAM_COST_PER_AMOUNT = 25000;
constexpr std::uint64_t CLEAR_DISTRIBUTION_COST = 50000;
constexpr std::uint64_t RCT_DISTRIBUTION_COST = 20;
constexpr std::size_t EXTRA_RCT_REQUESTS = 50;
// Draws in a row that add nothing to a ring (outside the outputs their kind may use, or
// taken already) before the selection gives up: a window that no draw can reach, such as
// an empty or nearly empty set of outputs before the fork, would hold the wallet here for
// ever. Far above what any chain needs: a window hit once in a thousand draws still fills.
constexpr std::uint64_t FRUITLESS_DRAWS_LIMIT = 100000;

// Subgroup checks of public keys on the compute pool, several keys a job; the keys that
// pass go into the cache in the order given, so what it holds does not depend on the pool.
void check_keys_on_pool(const std::vector<crypto::public_key>& keys, std::unordered_set<crypto::public_key>& checked)
{
  constexpr std::size_t keys_per_job = 8;
  std::vector<std::uint8_t> good(keys.size(), 0);
  tools::threadpool& pool = tools::threadpool::getInstanceForCompute();
  tools::threadpool::waiter waiter(pool);
  for (std::size_t first = 0; first < keys.size(); first += keys_per_job)
    pool.submit(&waiter, [&keys, &good, first] {
      static_assert(sizeof(crypto::public_key) == sizeof(rct::key), "both are 32 bytes");
      const std::size_t end = std::min(keys.size(), first + keys_per_job);
      rct::areInMainSubgroup(reinterpret_cast<const rct::key*>(keys.data() + first), end - first, good.data() + first);
    }, true);
  if (!waiter.wait())
    return; // the assembly checks them itself
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (good[i])
      checked.insert(keys[i]);
}

// Work on the ring store or the height record: one fetch at a time while several run.
template <typename Work>
auto in_ring_store(ring_fetch_sharing* sharing, Work&& work)
{
  return sharing ? sharing->in_store(std::forward<Work>(work)) : work();
}

// The sharing the fetches on this thread use, if any.
thread_local ring_fetch_sharing* t_ring_fetch_sharing = nullptr;

// A request's signature drawn without the request: an answer taken from elsewhere
// leaves this thread's later draws where asking would have left them.
void draw_skipped_request_signature(const daemon_door& door)
{
  if (!door.offline())
    door.client_signature();
}

std::uint64_t request_amount(const transfer_details& td) { return td.is_rct() ? 0 : td.amount(); }

rct::key real_commitment(const transfer_details& td)
{
  return td.is_rct() ? rct::commit(td.amount(), td.m_mask) : rct::zeroCommit(td.amount());
}

bool ring_is_reusable(const transfer_details& td) { return td.m_key_image_known && !td.m_key_image_partial; }

std::string joined(const std::set<std::uint64_t>& indices)
{
  std::ostringstream s;
  bool first = true;
  for (const std::uint64_t i : indices)
  {
    s << (first ? "" : " ") << i;
    first = false;
  }
  return s.str();
}

const zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::entry*
histogram_entry_of(const std::vector<zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::entry>& histogram,
                   std::uint64_t amount)
{
  for (const auto& e : histogram)
    if (e.amount == amount)
      return &e;
  return nullptr;
}
} // namespace

ring_fetch_sharing::use::use(ring_fetch_sharing& sharing) : m_previous(t_ring_fetch_sharing)
{
  t_ring_fetch_sharing = &sharing;
}

ring_fetch_sharing::use::~use() { t_ring_fetch_sharing = m_previous; }

ring_fetch_sharing* ring_fetch_sharing::current() { return t_ring_fetch_sharing; }

std::pair<std::set<std::uint64_t>, std::size_t> outs_unique(const std::vector<std::vector<ring_member_entry>>& outs)
{
  std::set<std::uint64_t> unique;
  std::size_t count = 0;
  for (const auto& ring : outs)
  {
    count += ring.size();
    for (const auto& member : ring)
      unique.insert(std::get<0>(member));
  }
  return {std::move(unique), count};
}

namespace ring_picks
{
fork_counts fork_share(const fork_position& at, std::size_t requested_outputs_count)
{
  float pre_ratio = 0.0f, post_ratio = 0.0f;
  if (keeps_to_pre_fork(at))
  {
    // The input's decoys all come from before the fork, through its own window.
  }
  else if (at.after_fork && at.key_reuse_mitigation2)
  {
    if (at.input_before_fork)
    {
      pre_ratio = 0.167f;
      post_ratio = at.shortly_after_fork ? 0.0f : 0.167f;
    }
    else
      post_ratio = at.shortly_after_fork ? 0.0f : 0.339f;
  }
  fork_counts c;
  c.pre_fork = static_cast<std::uint64_t>(static_cast<float>(requested_outputs_count) * pre_ratio);
  c.post_fork = static_cast<std::uint64_t>(static_cast<float>(requested_outputs_count) * post_ratio);
  return c;
}

std::uint64_t recent_count(std::uint64_t rest, std::uint64_t num_recent_outs, bool real_is_recent)
{
  std::uint64_t count = static_cast<std::uint64_t>(static_cast<double>(rest) * 0.5);
  if (count == 0)
    count = 1;
  count = std::min(count, num_recent_outs);
  if (real_is_recent && count > 0)
    --count;
  return count;
}

std::uint64_t amount_index(const amount_window& w, std::uint64_t k, std::uint64_t random_bits, const char*& kind)
{
  // Rising density towards 1: newer outputs are drawn more often.
  const double f = std::sqrt(static_cast<double>(random_bits & ((std::uint64_t(1) << 53) - 1)) /
                             static_cast<double>(std::uint64_t(1) << 53));
  std::uint64_t i;
  if (k < w.recent)
  {
    kind = "recent";
    i = static_cast<std::uint64_t>(f * static_cast<double>(w.num_recent_outs)) + w.num_outs - w.num_recent_outs;
    if (i == w.num_outs)
      i = w.num_outs - 1;
  }
  else if (k < w.recent + w.pre_fork)
  {
    kind = " pre-fork";
    i = static_cast<std::uint64_t>(f * static_cast<double>(w.till_fork));
    if (i == w.till_fork)
      i = w.till_fork - 1;
  }
  else if (k < w.recent + w.pre_fork + w.post_fork)
  {
    kind = "post-fork";
    i = static_cast<std::uint64_t>(f * static_cast<double>(w.post_fork_outs)) + w.till_fork;
    if (i == w.post_fork_outs + w.till_fork)
      i = w.post_fork_outs + w.till_fork - 1;
  }
  else
  {
    kind = "triangular";
    i = static_cast<std::uint64_t>(f * static_cast<double>(w.num_outs));
    if (i == w.num_outs)
      i = w.num_outs - 1;
  }
  return i;
}
} // namespace ring_picks

bool vivero2::tx_add_fake_output(std::vector<std::vector<ring_member_entry>>& outs, std::uint64_t global_index,
                                 const crypto::public_key& output_public_key, const rct::key& mask,
                                 std::uint64_t real_index, bool unlocked,
                                 checked_key_set& valid_public_keys_cache) const
{
  if (!unlocked || global_index == real_index)
    return false;
  if (outs.empty())
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "internal error: outs is empty");
    return false;
  }
  std::vector<ring_member_entry>& ring = outs.back();
  const ring_member_entry item(global_index, output_public_key, mask);
  if (std::find(ring.begin(), ring.end(), item) != ring.end())
    return false;
  if (valid_public_keys_cache.find(output_public_key) == valid_public_keys_cache.end())
  {
    if (!rct::isInMainSubgroup(rct::pk2rct(output_public_key)))
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Key " << output_public_key << " at index " << global_index
                                           << " is not in the main subgroup");
      return false;
    }
    valid_public_keys_cache.insert(output_public_key);
  }
  const crypto::public_key mask_as_key = rct::rct2pk(mask);
  if (valid_public_keys_cache.find(mask_as_key) == valid_public_keys_cache.end())
  {
    if (!rct::isInMainSubgroup(mask))
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Commitment " << mask_as_key << " at index " << global_index
                                                  << " is not in the main subgroup");
      return false;
    }
    valid_public_keys_cache.insert(mask_as_key);
  }
  ring.push_back(item);
  return true;
}

void vivero2::get_outs(std::vector<std::vector<ring_member_entry>>& outs,
                       const std::vector<std::size_t>& selected_transfers, std::size_t fake_outputs_count, bool rct,
                       checked_key_set& valid_public_keys_cache)
{
  for (const std::size_t idx : selected_transfers)
    WALLET_THROW_IF(idx >= m_transfers.size(), error::wallet_internal_error, "selected_transfers entry out of range");

  ring_fetch_sharing* const sharing = ring_fetch_sharing::current();
  std::vector<std::uint64_t> rct_offsets;
  for (std::size_t attempts = 0; attempts < SANITY_ATTEMPTS; ++attempts)
  {
    get_outs(outs, selected_transfers, fake_outputs_count, rct_offsets, valid_public_keys_cache);
    if (!rct)
      return;
    const auto unique = outs_unique(outs);
    if (zazorededa::tx_sanity_check(unique.first, unique.second, rct_offsets.empty() ? 0 : rct_offsets.back()))
      return;
    // Only the rings this call recorded are taken back.
    std::vector<crypto::key_image> key_images;
    for (const std::size_t idx : selected_transfers)
      if (ring_is_reusable(m_transfers[idx]))
        key_images.push_back(m_transfers[idx].m_key_image);
    in_ring_store(sharing, [&] { return unset_ring(key_images); });
  }
  WALLET_THROW(error::wallet_internal_error, tr("Transaction sanity check failed"));
}

// One attempt of get_outs in its steps: the state the steps share, and each step as a
// member. The order the steps run in is get_outs' own; every draw and every daemon call
// comes in the same order as before the steps had names.
class ring_member_selection
{
public:
  ring_member_selection(vivero2& wallet, std::vector<std::vector<ring_member_entry>>& outs,
                        const std::vector<std::size_t>& selected_transfers, std::size_t fake_outputs_count,
                        std::vector<std::uint64_t>& rct_offsets, vivero2::checked_key_set& valid_public_keys_cache)
    : m_wallet(wallet), m_transfers(wallet.m_transfers), m_outs(outs), m_selected_transfers(selected_transfers),
      m_fake_outputs_count(fake_outputs_count), m_rct_offsets(rct_offsets),
      m_valid_public_keys_cache(valid_public_keys_cache), m_sharing(ring_fetch_sharing::current())
  {
  }

  // Rings of one (no decoys): each the wallet's own output, recorded as such.
  void take_own_outputs_only();
  // The daemon height and where it stands to the segregation fork, and which kinds of
  // input are spent. Throws when the height cannot be had.
  void read_chain_position();
  // rct_offsets filled (when empty) and checked, when RingCT inputs are spent; throws
  // each distribution failure.
  void obtain_rct_distribution();
  // The daemon's histogram of the clear amounts spent, when any are.
  void fetch_clear_histogram();
  // Outputs up to the fork, and in the blocks just before it, per request amount, when
  // the fork's rules ask for them.
  void fetch_pre_fork_counts();
  // The rings the ring database holds for the inputs whose key images are known.
  void read_stored_rings();
  // The request size per input, the gamma picker and the RingCT outputs it draws from.
  void prepare_picking();
  // Each input's run of requested outputs: stored members, the spent output, decoys.
  void build_requests();
  // Asks the daemon for every requested output, at most OUTS_PER_CALL a call.
  void fetch_requested_outputs();
  // Notes each candidate's height while a plan records them.
  void record_candidate_heights();
  // Subgroup checks of the members each ring is likely to take, on the compute pool.
  void check_likely_members();
  // Each input's ring from its run; throws when the real output is missing or a ring
  // stays short of decoys.
  void assemble_rings();
  // Rings recorded only under key images the wallet really knows: a made-up or partial
  // image would file the ring where no spend of ours can ever find it.
  void record_rings();

private:
  // The plan's shared RingCT distribution when it asked for one, else the daemon's own
  // answer; false when neither was obtained.
  bool get_rct_distribution(std::uint64_t& start_height, std::vector<std::uint64_t>& totals);
  std::pair<std::uint64_t, std::uint64_t> till_fork_of(std::uint64_t amount) const;
  const std::vector<std::uint64_t>* stored_ring_of(const transfer_details& td) const;
  ring_picks::fork_position fork_position_of(const transfer_details& td) const;
  // Outputs of the input's amount that may be drawn or used.
  std::uint64_t num_outs_of(const transfer_details& td) const;
  std::size_t requested_count_of(const transfer_details& td) const;
  void append(std::uint64_t amount, std::uint64_t index);
  // The input's window of outputs to draw from, by kind; logs its makeup.
  ring_picks::amount_window window_of(const transfer_details& td, std::size_t requested_outputs_count);
  // The members of the input's stored ring that its amount may use; counts them in.
  void request_stored_members(const transfer_details& td, std::uint64_t num_outs, std::size_t& num_found,
                              std::set<std::uint64_t>& seen_indices);
  // Decoys drawn until the run is full, or every usable output is in it.
  void draw_decoys(std::uint64_t amount, const ring_picks::amount_window& window, std::size_t requested_outputs_count,
                   std::size_t& num_found, std::set<std::uint64_t>& seen_indices);
  // One input's ring from its run of requested outputs, starting at base.
  void assemble_ring(const transfer_details& td, std::size_t base,
                     error::not_enough_outs_to_mix::scanty_outs_t& scanty_outs);

  vivero2& m_wallet;
  const owned_output_list& m_transfers;
  std::vector<std::vector<ring_member_entry>>& m_outs;
  const std::vector<std::size_t>& m_selected_transfers;
  const std::size_t m_fake_outputs_count;
  std::vector<std::uint64_t>& m_rct_offsets;
  vivero2::checked_key_set& m_valid_public_keys_cache;
  ring_fetch_sharing* const m_sharing;

  std::uint64_t m_segregation_fork_height = 0;
  bool m_is_after_segregation_fork = false;
  bool m_is_shortly_after_segregation_fork = false;
  bool m_has_rct = false;
  bool m_has_clear = false;
  std::uint64_t m_max_rct_index = 0;
  std::vector<zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::entry> m_histogram;
  // (outputs up to the fork, of them in the blocks just before it) per request amount.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> m_pre_fork_output_counts;
  std::unordered_map<crypto::key_image, std::vector<std::uint64_t>> m_stored_rings;
  std::size_t m_base_requested_outputs_count = 0;
  std::unique_ptr<gamma_picker> m_gamma;
  std::uint64_t m_num_rct_outputs = 0;
  zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::request m_req{};
  std::vector<zazorededa::get_outputs_out> m_secret_picking_order;
  std::vector<zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::outkey> m_daemon_outs;
};

void ring_member_selection::record_rings()
{
  std::vector<vivero2::keyed_ring> rings;
  for (std::size_t n = 0; n < m_selected_transfers.size(); ++n)
  {
    const transfer_details& td = m_transfers[m_selected_transfers[n]];
    if (!ring_is_reusable(td))
      continue;
    std::vector<std::uint64_t> indices;
    for (const auto& member : m_outs[n])
      indices.push_back(std::get<0>(member));
    rings.emplace_back(td.m_key_image, std::move(indices));
  }
  if (!rings.empty() && !in_ring_store(m_sharing, [&] { return m_wallet.set_rings(rings, false); }))
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to set rings");
}

void ring_member_selection::take_own_outputs_only()
{
  for (const std::size_t idx : m_selected_transfers)
  {
    const transfer_details& td = m_transfers[idx];
    m_outs.push_back({ring_member_entry(td.m_global_output_index, td.get_public_key(), real_commitment(td))});
    // A ring of one is the wallet's own output: its height is the wallet's record.
    if (m_wallet.m_ring_height_record)
      in_ring_store(m_sharing, [&] {
        (*m_wallet.m_ring_height_record)[{request_amount(td), td.m_global_output_index}] = td.m_block_height;
      });
  }
  record_rings();
}

void ring_member_selection::read_chain_position()
{
  m_segregation_fork_height = m_wallet.get_segregation_fork_height();
  std::uint64_t height = 0;
  const boost::optional<std::string> result = m_wallet.m_daemon_cache.get_height(height);
  WALLET_THROW_IF(result, error::wallet_internal_error, "Failed to get height");
  m_is_after_segregation_fork = height >= m_segregation_fork_height;
  m_is_shortly_after_segregation_fork =
    m_is_after_segregation_fork && height < m_segregation_fork_height + SHORTLY_AFTER_FORK_BLOCKS;

  for (const std::size_t idx : m_selected_transfers)
  {
    const transfer_details& td = m_transfers[idx];
    if (td.is_rct())
    {
      m_has_rct = true;
      m_max_rct_index = std::max(m_max_rct_index, td.m_global_output_index);
    }
    else
      m_has_clear = true;
  }
}

bool ring_member_selection::get_rct_distribution(std::uint64_t& start_height, std::vector<std::uint64_t>& totals)
{
  bool obtained = false;
  if (const std::vector<std::uint64_t>* kept = m_sharing ? m_sharing->rct_distribution(obtained) : nullptr)
  {
    draw_skipped_request_signature(m_wallet.m_daemon_door);
    totals = *kept;
    return obtained;
  }
  return m_wallet.get_rct_distribution(start_height, totals);
}

void ring_member_selection::obtain_rct_distribution()
{
  if (!m_has_rct)
    return;
  std::vector<std::uint64_t>& rct_offsets = m_rct_offsets;
  if (rct_offsets.empty())
  {
    std::uint64_t rct_start_height = 0;
    WALLET_THROW_IF(!get_rct_distribution(rct_start_height, rct_offsets), error::get_output_distribution,
                    "Could not obtain output distribution.");
  }
  WALLET_THROW_IF(rct_offsets.size() <= ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE, error::get_output_distribution,
                  "Not enough rct outputs");
  WALLET_THROW_IF(!std::is_sorted(rct_offsets.begin(), rct_offsets.end()), error::get_output_distribution,
                  "Daemon reports non-monotonic rct output distribution");
  const std::uint64_t max_rct_index = m_max_rct_index;
  WALLET_THROW_IF(rct_offsets.back() <= max_rct_index, error::get_output_distribution,
                  "Daemon reports suspicious number of rct outputs");
}

void ring_member_selection::fetch_clear_histogram()
{
  if (!m_has_clear)
    return;
  std::vector<std::uint64_t> amounts;
  for (const std::size_t idx : m_selected_transfers)
    if (!m_transfers[idx].is_rct())
      amounts.push_back(m_transfers[idx].amount());
  std::sort(amounts.begin(), amounts.end());
  amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());

  zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::request req_t{};
  zazorededa::COMMAND_RPC_GET_OUTPUT_HISTOGRAM::response resp_t{};
  req_t.amounts = amounts;
  req_t.unlocked = true;
  req_t.recent_cutoff = static_cast<std::uint64_t>(m_wallet.now()) - RECENT_CUTOFF_SECONDS;
  req_t.min_count = 0;
  req_t.max_count = 0;
  m_wallet.m_daemon_door.call(
    rpc_call{"get_output_histogram", "get_output_histogram"}, req_t, resp_t,
    [&] {
      WALLET_THROW_IF(resp_t.status != CORE_RPC_STATUS_OK, error::get_histogram_error,
                      m_wallet.get_rpc_status(resp_t.status));
    },
    HISTOGRAM_COST_PER_AMOUNT * amounts.size());
  m_histogram = std::move(resp_t.histogram);
}

void ring_member_selection::fetch_pre_fork_counts()
{
  if (!m_is_after_segregation_fork || !(m_wallet.m_segregate_pre_fork_outputs || m_wallet.m_key_reuse_mitigation2))
    return;
  const std::uint64_t segregation_fork_height = m_segregation_fork_height;
  std::vector<std::uint64_t> amounts;
  for (const std::size_t idx : m_selected_transfers)
    amounts.push_back(request_amount(m_transfers[idx]));
  std::sort(amounts.begin(), amounts.end());
  amounts.erase(std::unique(amounts.begin(), amounts.end()), amounts.end());

  zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::request req_t{};
  zazorededa::COMMAND_RPC_GET_OUTPUT_DISTRIBUTION::response resp_t{};
  req_t.amounts = amounts;
  req_t.from_height = std::max<std::uint64_t>(segregation_fork_height, RECENT_OUTPUT_BLOCKS) - RECENT_OUTPUT_BLOCKS;
  req_t.to_height = segregation_fork_height + 1;
  req_t.cumulative = true;
  req_t.binary = true;
  req_t.compress = false;
  double expected_cost = 0;
  for (const std::uint64_t amount : amounts)
    expected_cost += amount ? CLEAR_DISTRIBUTION_COST : RCT_DISTRIBUTION_COST;
  m_wallet.m_daemon_door.call(
    rpc_call{"get_output_distribution", "get_output_distribution"}, req_t, resp_t,
    [&] {
      WALLET_THROW_IF(resp_t.status != CORE_RPC_STATUS_OK, error::get_output_distribution,
                      m_wallet.get_rpc_status(resp_t.status));
    },
    expected_cost);

  for (const std::size_t idx : m_selected_transfers)
  {
    const std::uint64_t amount = request_amount(m_transfers[idx]);
    bool found = false;
    for (const auto& d : resp_t.distributions)
    {
      if (d.amount != amount)
        continue;
      found = true;
      WALLET_THROW_IF(d.data.start_height > segregation_fork_height, error::get_output_distribution,
                      "Distribution start_height too high");
      WALLET_THROW_IF(segregation_fork_height - d.data.start_height >= d.data.distribution.size(),
                      error::get_output_distribution, "Distribution size too small");
      {
        // Signed on purpose: a fork closer to the start than the recent span counts as too small.
        const double segregation_fork_height = static_cast<double>(m_wallet.get_segregation_fork_height());
        const double RECENT_OUTPUT_BLOCKS = static_cast<double>(ring_picks::RECENT_OUTPUT_BLOCKS);
        WALLET_THROW_IF(segregation_fork_height - RECENT_OUTPUT_BLOCKS - d.data.start_height >=
                          d.data.distribution.size(),
                        error::get_output_distribution, "Distribution size too small");
      }
      WALLET_THROW_IF(segregation_fork_height <= RECENT_OUTPUT_BLOCKS, error::wallet_internal_error,
                      "Fork height too low");
      WALLET_THROW_IF(segregation_fork_height - RECENT_OUTPUT_BLOCKS < d.data.start_height,
                      error::get_output_distribution, "Bad start height");
      const std::uint64_t till_fork = d.data.distribution[segregation_fork_height - d.data.start_height];
      const std::uint64_t recent =
        till_fork - d.data.distribution[segregation_fork_height - RECENT_OUTPUT_BLOCKS - d.data.start_height];
      m_pre_fork_output_counts[amount] = std::make_pair(till_fork, recent);
      break;
    }
    WALLET_THROW_IF(!found, error::get_output_distribution, "Requested amount not found in response");
  }
}

std::pair<std::uint64_t, std::uint64_t> ring_member_selection::till_fork_of(std::uint64_t amount) const
{
  const auto it = m_pre_fork_output_counts.find(amount);
  return it == m_pre_fork_output_counts.end() ? std::make_pair(std::uint64_t(0), std::uint64_t(0)) : it->second;
}

void ring_member_selection::read_stored_rings()
{
  std::vector<crypto::key_image> key_images;
  for (const std::size_t idx : m_selected_transfers)
    if (ring_is_reusable(m_transfers[idx]))
      key_images.push_back(m_transfers[idx].m_key_image);
  std::vector<std::vector<std::uint64_t>> rings;
  if (!key_images.empty() &&
      in_ring_store(m_sharing, [&] { return m_wallet.get_rings(m_wallet.get_ringdb_key(), key_images, rings); }) &&
      rings.size() == key_images.size())
    for (std::size_t n = 0; n < key_images.size(); ++n)
      m_stored_rings[key_images[n]] = std::move(rings[n]);
}

const std::vector<std::uint64_t>* ring_member_selection::stored_ring_of(const transfer_details& td) const
{
  if (!ring_is_reusable(td))
    return nullptr;
  const auto it = m_stored_rings.find(td.m_key_image);
  return it == m_stored_rings.end() ? nullptr : &it->second;
}

void ring_member_selection::prepare_picking()
{
  m_base_requested_outputs_count =
    static_cast<std::size_t>((static_cast<double>(m_fake_outputs_count) + 1) * 1.5 + 1);
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "base_requested_outputs_count: " << m_base_requested_outputs_count);

  if (m_has_rct)
    m_gamma.reset(new gamma_picker(m_rct_offsets));
  m_num_rct_outputs = m_has_rct ? m_rct_offsets[m_rct_offsets.size() - ZAZOREDEDA_DEFAULT_TX_SPENDABLE_AGE] : 0;

  m_req.outputs.reserve((m_base_requested_outputs_count + 60) * m_selected_transfers.size());
  m_secret_picking_order.reserve(m_req.outputs.capacity());
  m_daemon_outs.reserve(m_req.outputs.capacity());
}

ring_picks::fork_position ring_member_selection::fork_position_of(const transfer_details& td) const
{
  ring_picks::fork_position at;
  at.after_fork = m_is_after_segregation_fork;
  at.shortly_after_fork = m_is_shortly_after_segregation_fork;
  at.input_before_fork = td.m_block_height < m_segregation_fork_height;
  at.segregate_pre_fork_outputs = m_wallet.m_segregate_pre_fork_outputs;
  at.key_reuse_mitigation2 = m_wallet.m_key_reuse_mitigation2;
  return at;
}

std::uint64_t ring_member_selection::num_outs_of(const transfer_details& td) const
{
  if (td.is_rct())
    return m_num_rct_outputs;
  if (ring_picks::keeps_to_pre_fork(fork_position_of(td)))
    return till_fork_of(td.amount()).first;
  const auto* e = histogram_entry_of(m_histogram, td.amount());
  return e ? e->unlocked_instances : 0;
}

std::size_t ring_member_selection::requested_count_of(const transfer_details& td) const
{
  return m_base_requested_outputs_count + (td.is_rct() ? EXTRA_RCT_REQUESTS : 0);
}

void ring_member_selection::append(std::uint64_t amount, std::uint64_t index)
{
  m_req.outputs.push_back({amount, index});
  m_secret_picking_order.push_back({amount, index});
}

ring_picks::amount_window ring_member_selection::window_of(const transfer_details& td,
                                                           std::size_t requested_outputs_count)
{
  const std::uint64_t amount = request_amount(td);
  const ring_picks::fork_position at = fork_position_of(td);
  const ring_picks::fork_counts shares = ring_picks::fork_share(at, requested_outputs_count);
  ring_picks::amount_window window;
  window.pre_fork = shares.pre_fork;
  window.post_fork = shares.post_fork;
  std::uint64_t num_outs = 0;
  if (td.is_rct())
  {
    num_outs = m_num_rct_outputs;
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, num_outs << " unlocked rct outputs");
    WALLET_THROW_IF(num_outs == 0, error::wallet_internal_error,
                    "histogram reports no unlocked rct outputs, not even ours");
  }
  else
  {
    std::uint64_t num_recent_outs = 0;
    const auto fork_counts = till_fork_of(amount);
    if (ring_picks::keeps_to_pre_fork(at))
    {
      num_outs = fork_counts.first;
      num_recent_outs = fork_counts.second;
      window.post_fork_outs = 0;
    }
    else
    {
      if (const auto* e = histogram_entry_of(m_histogram, amount))
      {
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Found " << zazorededa::print_money(amount) << ": " << e->total_instances
                                             << " total, " << e->unlocked_instances << " unlocked, "
                                             << e->recent_instances << " recent");
        num_outs = e->unlocked_instances;
        num_recent_outs = e->recent_instances;
      }
      window.post_fork_outs = num_outs - fork_counts.first;
    }
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, num_outs << " unlocked outputs of size " << zazorededa::print_money(amount));
    WALLET_THROW_IF(num_outs == 0, error::wallet_internal_error,
                    "histogram reports no unlocked outputs for " + std::to_string(amount) + ", not even ours");
    WALLET_THROW_IF(num_recent_outs > num_outs, error::wallet_internal_error,
                    "histogram reports more recent outs than outs for " + std::to_string(amount));
    window.num_recent_outs = num_recent_outs;
    window.till_fork = fork_counts.first;
    const std::uint64_t rest = requested_outputs_count - window.pre_fork - window.post_fork;
    window.recent = ring_picks::recent_count(rest, num_recent_outs,
                                             td.m_global_output_index >= num_outs - num_recent_outs);
  }
  window.num_outs = num_outs;
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Fake output makeup: " << requested_outputs_count << " requested: " << window.recent
                                                    << " recent, " << window.pre_fork << " pre-fork, "
                                                    << window.post_fork << " post-fork, "
                                                    << (requested_outputs_count - window.recent - window.pre_fork -
                                                        window.post_fork)
                                                    << " full-chain");
  return window;
}

void ring_member_selection::request_stored_members(const transfer_details& td, std::uint64_t num_outs,
                                                   std::size_t& num_found, std::set<std::uint64_t>& seen_indices)
{
  const std::vector<std::uint64_t>* ring = stored_ring_of(td);
  if (!ring)
    return;
  const std::size_t fake_outputs_count = m_fake_outputs_count;
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, "This output has a known ring, reusing (size " << ring->size() << ")");
  WALLET_THROW_IF(ring->size() > fake_outputs_count + 1, error::wallet_internal_error,
                  "An output in this transaction was previously spent on another chain with ring size " +
                    std::to_string(ring->size()) + ", it cannot be spent now with ring size " +
                    std::to_string(fake_outputs_count + 1) + " as it is smaller: use a higher ring size");
  bool own_found = false;
  // Members are not named one by one: the spent one would be the member missing from
  // the later lines, or the one added to them.
  for (const std::uint64_t out : *ring)
  {
    if (out < num_outs)
    {
      append(request_amount(td), out);
      ++num_found;
      seen_indices.emplace(out);
      own_found = own_found || out == td.m_global_output_index;
    }
    else
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Ignoring output " << out << ", too recent");
  }
  if (!own_found)
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Known ring does not include the spent output, there may have been a reorg "
                                  "that moved the spent output's position in the chain");
}

void ring_member_selection::draw_decoys(std::uint64_t amount, const ring_picks::amount_window& window,
                                        std::size_t requested_outputs_count, std::size_t& num_found,
                                        std::set<std::uint64_t>& seen_indices)
{
  const std::uint64_t num_outs = window.num_outs;
  std::uint64_t num_usable_outs = num_outs;
  bool allow_blackballed = false;
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Starting gamma picking with " << num_outs << ", num_usable_outs "
                                                             << num_usable_outs << ", requested_outputs_count "
                                                             << requested_outputs_count);
  const std::unique_ptr<gamma_picker>& gamma = m_gamma;
  std::map<std::string, std::set<std::uint64_t>> picks;
  crypto::random_device random;
  std::uint64_t fruitless = 0;
  const auto fruitless_draw = [&](const char* kind) {
    // A label of the clear-amount draws starts with a blank; the text goes without it.
    while (*kind == ' ')
      ++kind;
    WALLET_THROW_IF(++fruitless >= FRUITLESS_DRAWS_LIMIT, error::wallet_internal_error,
                    std::string("Could not find enough usable outputs for ") + kind + " picking after " +
                      std::to_string(FRUITLESS_DRAWS_LIMIT) + " draws");
  };
  // A gamma draw in [lo, hi); bad picks are never below hi.
  const auto gamma_in = [&](std::uint64_t lo, std::uint64_t hi, const char* kind) {
    for (;;)
    {
      const std::uint64_t i = gamma->pick();
      if (i >= lo && i < hi)
        return i;
      fruitless_draw(kind);
    }
  };
  while (num_found < requested_outputs_count)
  {
    if (seen_indices.size() == num_usable_outs)
    {
      if (allow_blackballed)
        break;
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Not enough output not marked as spent, we'll allow outputs marked as spent");
      allow_blackballed = true;
      num_usable_outs = num_outs;
    }
    std::uint64_t i;
    const char* kind = "";
    const std::uint64_t k = num_found - 1;
    if (amount == 0)
    {
      WALLET_THROW_IF(!gamma, error::wallet_internal_error, "No gamma picker");
      const std::uint64_t pre_fork_outs = till_fork_of(0).first;
      if (k < window.recent + window.pre_fork)
      {
        kind = "pre-fork gamma";
        i = gamma_in(0, pre_fork_outs, kind);
      }
      else if (k < window.recent + window.pre_fork + window.post_fork)
      {
        kind = "post-fork gamma";
        i = gamma_in(pre_fork_outs, num_outs, kind);
      }
      else
      {
        kind = "gamma";
        i = gamma_in(0, num_outs, kind);
      }
    }
    else
    {
      i = ring_picks::amount_index(window, k, random(), kind);
      // An empty window of its kind wraps the index past the outputs of the amount.
      if (i >= num_outs)
      {
        fruitless_draw(kind);
        continue;
      }
    }

    if (seen_indices.count(i))
    {
      fruitless_draw(kind);
      continue;
    }
    if (!allow_blackballed &&
        in_ring_store(m_sharing, [&] { return m_wallet.is_output_blackballed(std::make_pair(amount, i)); }))
    {
      --num_usable_outs;
      continue;
    }
    seen_indices.emplace(i);
    picks[kind].insert(i);
    append(amount, i);
    ++num_found;
    fruitless = 0;
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, num_found << " now picked");
  }
  // Counts only: the decoys by name would leave the spent output as the one asked for
  // but never picked.
  for (const auto& kind_picks : picks)
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "picking " << kind_picks.first << " outputs: " << kind_picks.second.size());
  for (; num_found < requested_outputs_count; ++num_found)
    append(amount, 0);
}

void ring_member_selection::build_requests()
{
  for (const std::size_t idx : m_selected_transfers)
  {
    const transfer_details& td = m_transfers[idx];
    const std::uint64_t amount = request_amount(td);
    const std::size_t requested_outputs_count = requested_count_of(td);
    const std::size_t start = m_req.outputs.size();
    const ring_picks::amount_window window = window_of(td, requested_outputs_count);
    const std::uint64_t num_outs = window.num_outs;

    std::size_t num_found = 0;
    std::set<std::uint64_t> seen_indices;
    request_stored_members(td, num_outs, num_found, seen_indices);

    // The spent output is always asked for, also when a stored ring lacks it.
    if (seen_indices.count(td.m_global_output_index) == 0 && num_found < requested_outputs_count)
    {
      seen_indices.emplace(td.m_global_output_index);
      append(amount, td.m_global_output_index);
      ++num_found;
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Selecting the spent output for " << zazorededa::print_money(amount));
    }

    if (num_outs <= requested_outputs_count)
    {
      // Every output is asked for; stored members already in the run count towards its length.
      for (std::uint64_t i = 0; i < num_outs && num_found < requested_outputs_count; ++i)
        if (seen_indices.emplace(i).second)
        {
          append(amount, i);
          ++num_found;
        }
      for (; num_found < requested_outputs_count; ++num_found)
        append(amount, num_outs - 1);
    }
    else
      draw_decoys(amount, window, requested_outputs_count, num_found, seen_indices);

    std::sort(m_req.outputs.begin() + start, m_req.outputs.end(),
              [](const zazorededa::get_outputs_out& a, const zazorededa::get_outputs_out& b) {
                return a.index < b.index;
              });
  }
}

void ring_member_selection::fetch_requested_outputs()
{
  const zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::request& req = m_req;
  const std::vector<zazorededa::get_outputs_out>& secret_picking_order = m_secret_picking_order;
  WALLET_THROW_IF(req.outputs.size() != secret_picking_order.size(), error::wallet_internal_error,
                  "bug: we did not update req.outputs/secret_picking_order in tandem");
  if (orvik::log::allowed(orvik::log::level_debug, WALLET_LOG_CATEGORY))
  {
    std::map<std::uint64_t, std::set<std::uint64_t>> asked;
    for (const auto& o : m_req.outputs)
      asked[o.amount].insert(o.index);
    for (const auto& a : asked)
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY,
                    "asking for outputs with amount " << zazorededa::print_money(a.first) << ": " << joined(a.second));
  }
  for (std::size_t offset = 0; offset < m_req.outputs.size(); offset += OUTS_PER_CALL)
  {
    zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::request chunk_req{};
    zazorededa::COMMAND_RPC_GET_OUTPUTS_BIN::response chunk_daemon_resp{};
    const std::size_t end = std::min(m_req.outputs.size(), offset + OUTS_PER_CALL);
    chunk_req.outputs.assign(m_req.outputs.begin() + offset, m_req.outputs.begin() + end);
    chunk_req.get_txid = false;
    m_wallet.m_daemon_door.call(
      bin_call{"/get_outs.bin", "get_outs.bin"}, chunk_req, chunk_daemon_resp,
      [&] {
        WALLET_THROW_IF(chunk_daemon_resp.status != CORE_RPC_STATUS_OK, error::get_outs_error,
                        m_wallet.get_rpc_status(chunk_daemon_resp.status));
      },
      [&] {
        WALLET_THROW_IF(chunk_daemon_resp.outs.size() != chunk_req.outputs.size(), error::wallet_internal_error,
                        "daemon returned wrong response for get_outs.bin, wrong amounts count = " +
                          std::to_string(chunk_daemon_resp.outs.size()) + ", expected " +
                          std::to_string(chunk_req.outputs.size()));
        return chunk_req.outputs.size();
      });
    m_daemon_outs.insert(m_daemon_outs.end(), chunk_daemon_resp.outs.begin(), chunk_daemon_resp.outs.end());
  }
}

void ring_member_selection::record_candidate_heights()
{
  // The ring display shows these heights: no second request can tell it other rings.
  if (m_wallet.m_ring_height_record)
    in_ring_store(m_sharing, [&] {
      for (std::size_t n = 0; n < m_daemon_outs.size(); ++n)
        (*m_wallet.m_ring_height_record)[{m_req.outputs[n].amount, m_req.outputs[n].index}] = m_daemon_outs[n].height;
    });
}

void ring_member_selection::check_likely_members()
{
  // The assembly finds these in the cache and checks whatever else it offers itself.
  std::vector<crypto::public_key> unchecked;
  std::unordered_set<crypto::public_key> listed;
  const auto list = [&](const crypto::public_key& key) {
    if (m_valid_public_keys_cache.find(key) == m_valid_public_keys_cache.end() && listed.insert(key).second)
      unchecked.push_back(key);
  };
  std::size_t first = 0;
  for (const std::size_t idx : m_selected_transfers)
  {
    const transfer_details& td = m_transfers[idx];
    const std::size_t end = first + requested_count_of(td);
    std::size_t taken = 0;
    const auto take = [&](std::uint64_t index) {
      std::size_t n = first;
      while (n < end && m_req.outputs[n].index != index)
        ++n;
      if (n == end || index == td.m_global_output_index || !m_daemon_outs[n].unlocked)
        return;
      list(m_daemon_outs[n].key);
      list(rct::rct2pk(m_daemon_outs[n].mask));
      ++taken;
    };
    if (const std::vector<std::uint64_t>* stored = stored_ring_of(td))
      for (const std::uint64_t out : *stored)
        take(out);
    for (std::size_t o = first; o < end && taken < m_fake_outputs_count; ++o)
      take(m_secret_picking_order[o].index);
    first = end;
  }
  // Beside other fetches, a key another one checked is not checked again.
  if (m_sharing)
    unchecked = m_sharing->take_checked(unchecked, m_valid_public_keys_cache);
  check_keys_on_pool(unchecked, m_valid_public_keys_cache);
  if (m_sharing)
    m_sharing->add_checked(unchecked, m_valid_public_keys_cache);
}

void ring_member_selection::assemble_ring(const transfer_details& td, std::size_t base,
                                          error::not_enough_outs_to_mix::scanty_outs_t& scanty_outs)
{
  const std::size_t fake_outputs_count = m_fake_outputs_count;
  const std::uint64_t amount = request_amount(td);
  const std::size_t requested_outputs_count = requested_count_of(td);
  const std::uint64_t num_outs = num_outs_of(td);
  m_outs.emplace_back();
  std::vector<ring_member_entry>& ring = m_outs.back();
  ring.reserve(fake_outputs_count + 1);
  const rct::key mask = real_commitment(td);
  const crypto::public_key own_key = td.get_public_key();

  bool real_out_found = false;
  for (std::size_t n = base; n < base + requested_outputs_count && !real_out_found; ++n)
    real_out_found = m_req.outputs[n].index == td.m_global_output_index && m_daemon_outs[n].key == own_key &&
                     m_daemon_outs[n].mask == mask && m_daemon_outs[n].unlocked;
  WALLET_THROW_IF(!real_out_found, error::wallet_internal_error,
                  "Daemon response did not include the requested real output");
  ring.push_back(ring_member_entry(td.m_global_output_index, own_key, mask));

  // Candidates are not logged one by one: the spent output, taken first and offered in
  // its turn, would stand out by its place or by its absence.
  std::size_t offered = 0;
  const auto offer = [&](std::size_t n) {
    ++offered;
    m_wallet.tx_add_fake_output(m_outs, m_req.outputs[n].index, m_daemon_outs[n].key, m_daemon_outs[n].mask,
                                td.m_global_output_index, m_daemon_outs[n].unlocked, m_valid_public_keys_cache);
  };
  const auto position_of = [&](std::uint64_t index) {
    std::size_t n = base;
    while (n < base + requested_outputs_count && m_req.outputs[n].index != index)
      ++n;
    return n;
  };

  const std::size_t from_stored = ring.size();
  if (const std::vector<std::uint64_t>* stored = stored_ring_of(td))
  {
    for (const std::uint64_t out : *stored)
    {
      if (out >= num_outs || out == td.m_global_output_index)
        continue;
      const std::size_t n = position_of(out);
      const bool found = n < base + requested_outputs_count;
      WALLET_THROW_IF(!found, error::wallet_internal_error, "Falied to find existing ring output in daemon out data");
      offer(n);
    }
    // A stored ring without the spent output is one member too long with it: the
    // stored members go, last first.
    while (ring.size() > fake_outputs_count + 1 && ring.size() > from_stored)
      ring.pop_back();
  }

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Looking for " << (fake_outputs_count + 1) << " outputs of size "
                                             << zazorededa::print_money(amount));
  for (std::size_t o = base; o < base + requested_outputs_count && ring.size() < fake_outputs_count + 1; ++o)
  {
    const std::size_t i = position_of(m_secret_picking_order[o].index);
    WALLET_THROW_IF(i == base + requested_outputs_count, error::wallet_internal_error,
                    "Could not find index of picked output in requested outputs");
    offer(i);
  }

  if (ring.size() < fake_outputs_count + 1)
    scanty_outs[amount] = ring.size();
  else
  {
    std::sort(ring.begin(), ring.end(), [](const ring_member_entry& a, const ring_member_entry& b) {
      return std::get<0>(a) < std::get<0>(b);
    });
    // The whole ring in index order, as the chain will show it.
    std::set<std::uint64_t> members;
    for (const ring_member_entry& m : ring)
      members.insert(std::get<0>(m));
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Ring of " << ring.size() << " outputs of size " << zazorededa::print_money(amount)
                                           << " from " << offered << " candidates: " << joined(members));
  }
}

void ring_member_selection::assemble_rings()
{
  error::not_enough_outs_to_mix::scanty_outs_t scanty_outs;
  std::size_t base = 0;
  for (const std::size_t idx : m_selected_transfers)
  {
    const transfer_details& td = m_transfers[idx];
    assemble_ring(td, base, scanty_outs);
    base += requested_count_of(td);
  }
  const std::size_t fake_outputs_count = m_fake_outputs_count;
  WALLET_THROW_IF(!scanty_outs.empty(), error::not_enough_outs_to_mix, scanty_outs, fake_outputs_count);
}

void vivero2::get_outs(std::vector<std::vector<ring_member_entry>>& outs,
                       const std::vector<std::size_t>& selected_transfers, std::size_t fake_outputs_count,
                       std::vector<std::uint64_t>& rct_offsets, checked_key_set& valid_public_keys_cache)
{
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "fake_outputs_count: " << fake_outputs_count);
  outs.clear();

  if (m_light_wallet_enabled && fake_outputs_count > 0)
  {
    light_wallet_get_outs(outs, selected_transfers, fake_outputs_count);
    return;
  }

  ring_member_selection selection(*this, outs, selected_transfers, fake_outputs_count, rct_offsets,
                                  valid_public_keys_cache);
  if (fake_outputs_count == 0)
  {
    selection.take_own_outputs_only();
    return;
  }
  selection.read_chain_position();
  selection.obtain_rct_distribution();
  selection.fetch_clear_histogram();
  selection.fetch_pre_fork_counts();
  selection.read_stored_rings();
  selection.prepare_picking();
  selection.build_requests();
  selection.fetch_requested_outputs();
  selection.record_candidate_heights();
  selection.check_likely_members();
  selection.assemble_rings();
  selection.record_rings();
}

void vivero2::note_plan_facts(const std::vector<pending_tx>& ptx_vector, const ring_height_map& heights,
                              plan_facts& facts)
{
  facts.connected = check_connection(&facts.rpc_version);
  facts.chain_height = get_daemon_blockchain_height(facts.chain_height_error);

  facts.ring_heights.clear();
  std::uint64_t newest_member = 0;
  bool any_member = false;
  for (const pending_tx& ptx : ptx_vector)
  {
    facts.ring_heights.emplace_back();
    for (const zazorededa::txin_v& in : ptx.tx.vin)
    {
      facts.ring_heights.back().emplace_back();
      const auto* key_in = std::get_if<zazorededa::txin_to_key>(&in);
      if (!key_in)
        continue;
      std::vector<std::uint64_t> ring;
      for (const std::uint64_t index : zazorededa::relative_output_offsets_to_absolute(key_in->key_offsets))
      {
        const auto found = heights.find({key_in->amount, index});
        if (found == heights.end())
          break;
        ring.push_back(found->second);
      }
      if (ring.size() != key_in->key_offsets.size())
        continue;
      for (const std::uint64_t height : ring)
        newest_member = std::max(newest_member, height);
      any_member = any_member || !ring.empty();
      facts.ring_heights.back().back() = std::move(ring);
    }
  }
  // The members come from the node's chain as it is now, the height may be a cached one
  // blocks older: a member at or above it is only the node's fault if a fresh answer says so.
  if (facts.chain_height_error.empty() && any_member && newest_member >= facts.chain_height)
  {
    std::uint64_t height = 0;
    if (const boost::optional<std::string> failed = m_daemon_cache.get_current_height(height))
      facts.chain_height_error = m_daemon_is_trusted ? *failed : "daemon error";
    // 0 on a failure, as get_daemon_blockchain_height gives it.
    facts.chain_height = height;
  }

  facts.input_ages.clear();
  for (const pending_tx& ptx : ptx_vector)
  {
    facts.input_ages.emplace_back();
    if (facts.chain_height_error.empty())
      for (const std::uint64_t idx : ptx.selected_transfers)
        facts.input_ages.back().push_back(facts.chain_height - m_transfers[idx].m_block_height);
  }

  facts.backlog.clear();
  facts.backlog_failed = false;
  facts.backlog_error.clear();
  if (!facts.want_backlog || ptx_vector.empty())
    return;
  // The worst fee per byte of the plan decides how long its slowest transaction waits.
  double worst_fee_per_byte = std::numeric_limits<double>::max();
  for (const pending_tx& ptx : ptx_vector)
  {
    const double fee_per_byte = double(ptx.fee) / double(zazorededa::tx_to_blob(ptx.tx).size());
    if (fee_per_byte < worst_fee_per_byte)
      worst_fee_per_byte = fee_per_byte;
  }
  try
  {
    facts.backlog = estimate_backlog({std::make_pair(worst_fee_per_byte, worst_fee_per_byte)});
  }
  catch (const std::exception& e)
  {
    facts.backlog_failed = true;
    facts.backlog_error = e.what();
  }
}

} // namespace tools
