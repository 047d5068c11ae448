// What one transaction means for the wallet: its received outputs, its spends of owned
// outputs, the outgoing and payment records, and the user's notification.
//
// A transaction is worked out in full before anything of it is written: every check that
// can refuse it runs first, so a refused transaction leaves the wallet as it was.
#include <algorithm>
#include <cstring>
#include <limits>
#include <set>
#include <variant>

#include "common/scope_timing.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "wallet/rings/ringdb_access.h"
#include "wallet/engine/block_undo_log.h"
#include "wallet/sync/held_block_events.h"
#include "wallet/engine/vivero2.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/money.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"

namespace tools
{
namespace
{
const char* const PROCESS_PERF_CAT = "perf.wallet.vivero2";

crypto::key_derivation identity_derivation()
{
  crypto::key_derivation d{};
  d.data[0] = 1;
  return d;
}

rct::key identity_mask()
{
  rct::key k{};
  k.bytes[0] = 1;
  return k;
}

// Holds the device for one scope in the given mode, then puts it back to mode 0.
struct device_session
{
  device_session(hw::device& d, hw::device::device_mode mode, bool reset_after) : dev(d), reset(reset_after)
  {
    dev.lock();
    dev.set_mode(mode);
  }
  ~device_session()
  {
    if (reset)
      dev.set_mode(hw::device::NONE);
    dev.unlock();
  }
  device_session(const device_session&) = delete;
  device_session& operator=(const device_session&) = delete;
  hw::device& dev;
  bool reset;
};

} // namespace

// The records one transaction's scan works out: named, since the scan's state holds them.
namespace tx_scan_parts
{
// One accepted output, decided before anything is written.
struct receipt_step
{
  enum kind_t
  {
    add_new,
    replace_owned,
  } kind = add_new;
  std::size_t out_index = 0;
  std::uint64_t pk_index = 0;
  std::uint64_t amount = 0;
  std::uint64_t burnt = 0;
  // replace_owned: the owned output's index, or the earlier step of this transaction that
  // adds the output being replaced.
  std::size_t owned_index = 0;
  bool owned_is_step = false;
  std::size_t step_index = 0;
  zazorededa::subaddress_index subaddr{0, 0};
  crypto::public_key output_key{};
  crypto::key_image key_image{};
  rct::key mask{};
};

// The scan records of one transaction, handed on to the thread's next transaction: every
// record holds a secret in locked pages, and locking and unlocking them per transaction
// costs more than the scan of a foreign output. Records go back wiped to their fresh state.
class scan_record_lease
{
public:
  using record = scan_records::tx_scan_info_t;

  explicit scan_record_lease(std::size_t n) : m_count(n)
  {
    shelf& s = thread_shelf();
    if (!s.lent)
    {
      s.lent = true;
      m_shelf = &s;
      m_records = &s.records;
    }
    else
      m_records = &m_own;  // a transaction processed from within another
    if (m_records->size() < n)
      m_records->resize(n);
  }
  ~scan_record_lease()
  {
    for (std::size_t i = 0; i < m_count; ++i)
      wipe((*m_records)[i]);
    if (m_shelf)
    {
      // A transaction with a great many outputs does not keep its records.
      if (m_records->size() > kept_records)
        m_records->resize(kept_records);
      m_shelf->lent = false;
    }
  }
  scan_record_lease(const scan_record_lease&) = delete;
  scan_record_lease& operator=(const scan_record_lease&) = delete;

  record& operator[](std::size_t i) { return (*m_records)[i]; }

private:
  static constexpr std::size_t kept_records = 64;
  struct shelf
  {
    std::vector<record> records;
    bool lent = false;
  };
  static shelf& thread_shelf()
  {
    thread_local shelf s;
    return s;
  }
  static void wipe(record& r)
  {
    r.in_ephemeral.pub = crypto::public_key{};
    memwipe(&r.in_ephemeral.sec, sizeof(r.in_ephemeral.sec));
    r.key_image = crypto::key_image{};
    memwipe(&r.mask, sizeof(r.mask));
    r.amount = 0;
    r.money_transfered = 0;
    r.error = true;
    r.received.reset();  // wipes the derivation
  }

  std::size_t m_count;
  shelf* m_shelf = nullptr;
  std::vector<record>* m_records;
  std::vector<record> m_own;
};

// One spend of an owned output.
struct spend_step
{
  std::size_t owned_index = 0;
  std::uint64_t amount = 0;
  std::size_t input_index = 0;
};

// The owned outputs an input uses as ring members, for the use tracking.
struct use_step
{
  std::vector<std::size_t> members;
};
} // namespace tx_scan_parts
using tx_scan_parts::receipt_step;
using tx_scan_parts::scan_record_lease;
using tx_scan_parts::spend_step;
using tx_scan_parts::use_step;

// One transaction on its way through the scan: what it came with, and what the steps work
// out before anything of it is recorded.
struct vivero2::new_tx_scan
{
  new_tx_scan(const crypto::hash& txid_, const zazorededa::transaction& tx_, const std::vector<std::uint64_t>& o_indices_,
              std::uint64_t height_, std::uint8_t block_version_, std::uint64_t timestamp_, bool miner_tx_, bool pool_,
              bool double_spend_seen_, const tx_cache_data& cache_, output_tracker_map* output_tracker_cache_,
              hw::device& hwdev_, bool report_)
    : txid(txid_), tx(tx_), o_indices(o_indices_), height(height_), block_version(block_version_),
      timestamp(timestamp_), miner_tx(miner_tx_), pool(pool_), double_spend_seen(double_spend_seen_), cache(cache_),
      output_tracker_cache(output_tracker_cache_), hwdev(hwdev_), report(report_), tx_scan_info(tx_.vout.size()),
      output_found(tx_.vout.size(), 0)
  {
  }

  const crypto::hash& txid;
  const zazorededa::transaction& tx;
  const std::vector<std::uint64_t>& o_indices;
  const std::uint64_t height;
  const std::uint8_t block_version;
  const std::uint64_t timestamp;
  const bool miner_tx;
  const bool pool;
  const bool double_spend_seen;
  const tx_cache_data& cache;
  output_tracker_map* const output_tracker_cache;
  hw::device& hwdev;
  const bool report;
  bool version_rct = false;
  std::vector<zazorededa::tx_extra_field_variant> parsed_fields;
  const std::vector<zazorededa::tx_extra_field_variant>* fields = nullptr;

  // received outputs
  scan_record_lease tx_scan_info;
  std::vector<char> output_found;
  scan_records::subaddress_amounts tx_money_got_in_outs;
  scan_records::subaddress_amount_lists tx_amounts_individual_outs;
  std::uint64_t total_received_1 = 0;
  bool notify = false;
  bool skipped = false;
  crypto::public_key tx_pub_key = crypto::null_pkey;
  std::vector<receipt_step> receipts;
  // Output keys this transaction adds, to step index: a later output with the same key
  // meets them as owned.
  std::unordered_map<crypto::public_key, std::size_t> planned_keys;

  // spends
  std::vector<spend_step> spends;
  std::vector<std::pair<std::size_t, use_step>> uses;
  std::uint64_t tx_money_spent_in_ins = 0;
  boost::optional<std::uint32_t> subaddr_account;
  std::set<std::uint32_t> subaddr_indices;

  // fee, change and payments
  std::uint64_t fee = 0;
  std::uint64_t self_received = 0;
  scan_records::subaddress_amounts payments_left;
  scan_records::subaddress_amount_lists amounts_left;
  std::uint64_t total_received_2 = 0;
  crypto::hash payment_id = crypto::null_hash;

  // recording
  crypto::hash event_txid{};
  bool is_change = false;
};

// The derivations of one transaction key and the outputs found with them.
struct vivero2::tx_key_scan
{
  std::vector<std::size_t> outs;
  int received_count = 0;
  std::vector<crypto::public_key> additional_tx_pub_keys;
  std::vector<crypto::key_derivation> additional_derivations;
  crypto::key_derivation derivation{};
  const is_out_data* precomputed = nullptr;
};

void vivero2::process_new_transaction(const crypto::hash& txid, const zazorededa::transaction& tx,
                                      const std::vector<std::uint64_t>& o_indices, std::uint64_t height,
                                      std::uint8_t block_version, std::uint64_t timestamp, bool miner_tx, bool pool,
                                      bool double_spend_seen, const tx_cache_data& tx_cache_data,
                                      output_tracker_map* output_tracker_cache, bool ignore_callbacks)
{
  LoggingPerformanceTimer timer("process_new_transaction", PROCESS_PERF_CAT, 1000000,
                                tools::performance_timer_log_level);
  new_tx_scan s(txid, tx, o_indices, height, block_version, timestamp, miner_tx, pool, double_spend_seen,
                tx_cache_data, output_tracker_cache, m_account.get_device(), m_event_receiver && !ignore_callbacks);

  // Hidden amount, or a transaction version whose clear amounts still count as RingCT.
  s.version_rct = miner_tx ? (tx.version == 2 || tx.version == 3) : tx.version == 3;

  // ---- extra fields
  s.fields = &tx_cache_data.tx_extra_fields;
  if (tx_cache_data.tx_extra_fields.empty())
  {
    if (!zazorededa::parse_tx_extra(tx.extra, s.parsed_fields))
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Transaction extra has unsupported format: " << txid);
    s.fields = &s.parsed_fields;
  }

  // ---- received outputs: match, scan and decide
  for (std::size_t pk_index = 1; !tx.vout.empty(); ++pk_index)
    if (!scan_outputs_of_tx_key(s, pk_index))
      break;
  WALLET_THROW_IF(s.tx_money_got_in_outs.size() != s.tx_amounts_individual_outs.size(), error::wallet_internal_error,
                  "Inconsistent size of output arrays");

  // ---- spends: found by key image, nothing marked yet
  find_owned_spends(s);

  // ---- fee, change and payment id
  work_out_fee_and_payments(s);
  if (!s.payments_left.empty())
    find_payment_id(s);
  check_amounts_received(s);
  // Refused here, not halfway through the receipts below.
  if (m_multisig && !s.receipts.empty())
    check_held_multisig_import();

  // ---- from here on the transaction is recorded
  if (!miner_tx && !pool)
    process_unconfirmed(txid, tx, height);
  // Events capture the id by value: the caller's may be a temporary.
  s.event_txid = txid;
  if (s.skipped && s.report)
    held_block_events::raise(
      [this, height, event_txid = s.event_txid, &tx]() { m_event_receiver->on_skip_transaction(height, event_txid, tx); });
  s.is_change = spends_one_of_ours(tx);
  if (!s.receipts.empty() && m_background_syncing)
    add_background_record(s, "Adding received tx ");
  record_receipts(s);
  record_spends_and_uses(s);

  // ---- outgoing record
  if (s.tx_money_spent_in_ins > 0)
    record_outgoing(s);

  // ---- incoming payments
  record_payments(s);
  if (s.notify)
  {
    std::shared_ptr<tools::Notify> notifier = m_tx_notifier;
    if (notifier)
      held_block_events::raise(
        [notifier, id = orvik::to_hex::bytes_of(txid)]() { notifier->notify("%s", id.c_str(), nullptr); });
  }
}

bool vivero2::scan_outputs_of_tx_key(new_tx_scan& s, std::size_t pk_index)
{
  const crypto::hash& txid = s.txid;
  const tx_cache_data& tx_cache_data = s.cache;
  zazorededa::tx_extra_pub_key pub_key_field;
  if (!zazorededa::find_tx_extra_field_by_type(*s.fields, pub_key_field, pk_index - 1))
  {
    if (pk_index == 1)
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                      "Public key wasn't found in the transaction extra. Skipping transaction " << txid);
      s.skipped = true;
    }
    return false;
  }
  if (!tx_cache_data.primary.empty())
  {
    WALLET_THROW_IF(tx_cache_data.primary.size() < pk_index ||
                      pub_key_field.pub_key != tx_cache_data.primary[pk_index - 1].pkey,
                    error::wallet_internal_error, "tx_cache_data is out of sync");
  }
  s.tx_pub_key = pub_key_field.pub_key;
  tx_key_scan k;
  derive_tx_key(s, k, pk_index);
  match_tx_key_outputs(s, k);
  if (k.outs.empty() || k.received_count <= 0)
    return true;

  if (!s.pool)
  {
    WALLET_THROW_IF(s.tx.vout.size() != s.o_indices.size(), error::wallet_internal_error,
                    "transactions outputs size=" + std::to_string(s.tx.vout.size()) +
                      " not match with daemon response size=" + std::to_string(s.o_indices.size()));
  }
  for (std::size_t o : k.outs)
    decide_receipt(s, pk_index, o);
  return true;
}

void vivero2::derive_tx_key(new_tx_scan& s, tx_key_scan& k, std::size_t pk_index)
{
  const crypto::hash& txid = s.txid;
  const tx_cache_data& tx_cache_data = s.cache;
  hw::device& hwdev = s.hwdev;
  if (tx_cache_data.primary.empty())
  {
    device_session session(hwdev, hw::device::TRANSACTION_PARSE, true);
    if (!hwdev.generate_key_derivation(s.tx_pub_key, m_account.get_keys().m_view_secret_key, k.derivation))
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                      "Failed to generate key derivation from tx pubkey in " << txid << ", skipping");
      k.derivation = identity_derivation();
    }
    if (pk_index == 1)
    {
      zazorededa::tx_extra_additional_pub_keys additional_field;
      if (zazorededa::find_tx_extra_field_by_type(*s.fields, additional_field))
      {
        for (const auto& key : additional_field.data)
        {
          k.additional_tx_pub_keys.push_back(key);
          crypto::key_derivation d{};
          if (!hwdev.generate_key_derivation(key, m_account.get_keys().m_view_secret_key, d))
          {
            LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                            "Failed to generate key derivation from additional tx pubkey in " << txid << ", skipping");
            d = identity_derivation();
          }
          k.additional_derivations.push_back(d);
        }
      }
    }
  }
  else
  {
    WALLET_THROW_IF(pk_index - 1 >= tx_cache_data.primary.size(), error::wallet_internal_error,
                    "pk_index out of range of tx_cache_data");
    k.precomputed = &tx_cache_data.primary[pk_index - 1];
    k.derivation = k.precomputed->derivation;
    if (pk_index == 1)
    {
      for (const auto& extra : tx_cache_data.additional)
      {
        k.additional_tx_pub_keys.push_back(extra.pkey);
        k.additional_derivations.push_back(extra.derivation);
      }
    }
  }
}

void vivero2::match_tx_key_outputs(new_tx_scan& s, tx_key_scan& k)
{
  const zazorededa::transaction& tx = s.tx;
  const bool miner_tx = s.miner_tx;
  hw::device& hwdev = s.hwdev;
  scan_record_lease& tx_scan_info = s.tx_scan_info;
  std::vector<char>& output_found = s.output_found;
  const crypto::public_key& tx_pub_key = s.tx_pub_key;
  auto accept = [&](std::size_t i, bool as_miner) {
    device_session session(hwdev, hw::device::NONE, false);
    scrubbed<crypto::key_derivation> concealed{tx_scan_info[i].received->derivation};
    hwdev.conceal_derivation(concealed, tx_pub_key, k.additional_tx_pub_keys, k.derivation, k.additional_derivations);
    tx_scan_info[i].received->derivation = concealed;
    scan_output(tx, as_miner, tx_pub_key, i, tx_scan_info[i], k.received_count, s.tx_money_got_in_outs, k.outs, s.pool,
                &s.cache.owned);
    if (!tx_scan_info[i].error)
      s.tx_amounts_individual_outs[tx_scan_info[i].received->index].push_back(tx_scan_info[i].money_transfered);
  };
  auto refuse_lookup = [&](std::size_t i) {
    if (tx_scan_info[i].error)
      WALLET_THROW(error::acc_outs_lookup_error, tx, tx_pub_key, m_account.get_keys());
  };
  bool already_seen_0 = output_found[0] != 0;

  if (miner_tx && m_refresh_type == scan_without_coinbase)
  {
    // nothing of a miner transaction is looked at
  }
  else if (miner_tx && m_refresh_type == scan_coinbase_optimized && tx.version <= 1)
  {
    check_acc_out_precomp_once(tx.vout[0], k.derivation, k.additional_derivations, 0, k.precomputed, tx_scan_info[0],
                               already_seen_0);
    output_found[0] = already_seen_0 ? 1 : 0;
    refuse_lookup(0);
    if (tx_scan_info[0].received)
    {
      // A miner transaction pays one address: the rest is checked only when the first
      // output is ours.
      for (std::size_t i = 1; i < tx.vout.size(); ++i)
      {
        bool seen = output_found[i] != 0;
        check_acc_out_precomp_once(tx.vout[i], k.derivation, k.additional_derivations, i, k.precomputed,
                                   tx_scan_info[i], seen);
        output_found[i] = seen ? 1 : 0;
      }
      for (std::size_t i = 0; i < tx.vout.size(); ++i)
      {
        refuse_lookup(i);
        if (tx_scan_info[i].received)
          accept(i, true);
      }
    }
  }
  else
  {
    for (std::size_t i = 0; i < tx.vout.size(); ++i)
    {
      bool seen = output_found[i] != 0;
      check_acc_out_precomp_once(tx.vout[i], k.derivation, k.additional_derivations, i, k.precomputed, tx_scan_info[i],
                                 seen);
      output_found[i] = seen ? 1 : 0;
      refuse_lookup(i);
      if (tx_scan_info[i].received)
        accept(i, miner_tx);
    }
  }
}

void vivero2::decide_receipt(new_tx_scan& s, std::size_t pk_index, std::size_t o)
{
  const crypto::hash& txid = s.txid;
  const zazorededa::transaction& tx = s.tx;
  std::vector<receipt_step>& receipts = s.receipts;
  WALLET_THROW_IF(o >= tx.vout.size(), error::wallet_internal_error,
                  "wrong out in transaction: internal index=" + std::to_string(o) +
                    ", total_outs=" + std::to_string(tx.vout.size()));
  const tx_scan_info_t& info = s.tx_scan_info[o];
  const crypto::public_key& out_key = info.in_ephemeral.pub;
  const zazorededa::subaddress_index subaddr = info.received->index;
  const std::uint64_t amount = tx.vout[o].amount ? tx.vout[o].amount : info.amount;

  // The owned output with this key: from earlier transactions, or added by this one.
  bool known = false;
  bool owned_spent = false;
  std::uint64_t owned_amount = 0;
  crypto::hash owned_txid{};
  std::size_t owned_index = 0;
  bool owned_is_step = false;
  const auto planned = s.planned_keys.find(out_key);
  if (planned != s.planned_keys.end())
  {
    known = true;
    owned_is_step = true;
    owned_index = planned->second;
    owned_amount = receipts[planned->second].amount;
    for (const auto& r : receipts)
      if (r.kind == receipt_step::replace_owned && r.owned_is_step && r.step_index == planned->second)
        owned_amount = r.amount;
    owned_txid = txid;
  }
  else
  {
    const auto found = m_pub_keys.find(out_key);
    if (found != m_pub_keys.end())
    {
      WALLET_THROW_IF(found->second >= m_transfers.size(), error::wallet_internal_error,
                      std::string("Unexpected transfer index from public key: ") + "got " +
                        std::to_string(found->second) + ", m_transfers.size() is " +
                        std::to_string(m_transfers.size()));
      known = true;
      owned_index = found->second;
      const transfer_details& td = m_transfers[owned_index];
      owned_spent = td.m_spent;
      owned_amount = td.amount();
      owned_txid = td.m_txid;
    }
  }

  receipt_step step;
  step.out_index = o;
  step.pk_index = pk_index - 1;
  step.amount = amount;
  step.subaddr = subaddr;
  step.output_key = out_key;
  step.key_image = info.key_image;
  step.mask = (tx.vout[o].amount == 0) ? info.mask : identity_mask();

  if (!known)
  {
    s.total_received_1 += amount;
    s.notify = true;
    if (!s.pool)
    {
      s.planned_keys[out_key] = receipts.size();
      receipts.push_back(step);
    }
    return;
  }

  std::uint64_t& got = s.tx_money_got_in_outs[subaddr];
  if (owned_spent || owned_amount >= info.amount)
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Public key " << orvik::to_hex::bytes_of(out_key) << " from received "
                                                 << zazorededa::print_money(info.amount)
                                                 << " output already exists with "
                                                 << (owned_spent ? "spent" : "unspent") << " "
                                                 << zazorededa::print_money(owned_amount) << " in tx "
                                                 << owned_txid << ", received output ignored");
    WALLET_THROW_IF(got < info.amount, error::wallet_internal_error, "Unexpected values of new and old outputs");
    got -= info.amount;
    std::vector<std::uint64_t>& tx_amounts_this_out = s.tx_amounts_individual_outs[subaddr];
    const auto same = std::find(tx_amounts_this_out.begin(), tx_amounts_this_out.end(), info.amount);
    WALLET_THROW_IF(same == tx_amounts_this_out.end(), error::wallet_internal_error,
                    "Unexpected values of new and old outputs");
    tx_amounts_this_out.erase(same);
    return;
  }

  LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Public key " << orvik::to_hex::bytes_of(out_key) << " from received "
                                               << zazorededa::print_money(info.amount)
                                               << " output already exists with "
                                               << zazorededa::print_money(owned_amount)
                                               << ", replacing with new output");
  WALLET_THROW_IF(got < info.amount || owned_amount > info.amount, error::wallet_internal_error,
                  "Unexpected values of new and old outputs");
  got -= owned_amount;
  step.kind = receipt_step::replace_owned;
  step.burnt = owned_amount;
  step.owned_is_step = owned_is_step;
  if (owned_is_step)
    step.step_index = owned_index;
  else
  {
    step.owned_index = owned_index;
    const transfer_details& td = m_transfers[owned_index];
    WALLET_THROW_IF(td.get_public_key() != out_key, error::wallet_internal_error, "Inconsistent public keys");
    WALLET_THROW_IF(td.m_spent, error::wallet_internal_error, "Inconsistent spent status");
  }
  s.total_received_1 += amount - owned_amount;
  s.notify = true;
  if (!s.pool)
    receipts.push_back(step);
}

void vivero2::find_owned_spends(new_tx_scan& s)
{
  const zazorededa::transaction& tx = s.tx;
  const bool pool = s.pool;
  output_tracker_map* output_tracker_cache = s.output_tracker_cache;
  auto ring_members = [&](const zazorededa::txin_to_key& in) {
    use_step use;
    const std::vector<std::uint64_t> ring = zazorededa::relative_output_offsets_to_absolute(in.key_offsets);
    if (output_tracker_cache)
    {
      for (std::uint64_t index : ring)
      {
        const auto hit = output_tracker_cache->find(std::make_pair(in.amount, index));
        if (hit == output_tracker_cache->end())
          continue;
        WALLET_THROW_IF(hit->second >= m_transfers.size(), error::wallet_internal_error,
                        "Output tracker cache index out of range");
        use.members.push_back(hit->second);
      }
    }
    else
    {
      for (std::size_t k = 0; k < m_transfers.size(); ++k)
      {
        const transfer_details& td = m_transfers[k];
        const std::uint64_t amount_class = td.m_rct ? 0 : td.amount();
        if (amount_class == in.amount &&
            std::find(ring.begin(), ring.end(), td.m_global_output_index) != ring.end())
          use.members.push_back(k);
      }
    }
    return use;
  };
  for (std::size_t n = 0; n < tx.vin.size(); ++n)
  {
    const auto* in = std::get_if<zazorededa::txin_to_key>(&tx.vin[n]);
    if (!in)
      continue;
    const auto found = m_key_images.find(in->k_image);
    if (found == m_key_images.end() || found->second >= m_transfers.size())
    {
      if (!pool && (m_track_uses || m_background_syncing))
      {
        LoggingPerformanceTimer use_timer("track_uses", PROCESS_PERF_CAT, 1000000, tools::performance_timer_log_level);
        s.uses.emplace_back(n, ring_members(*in));
      }
      continue;
    }
    const transfer_details& td = m_transfers[found->second];
    std::uint64_t amount = td.amount();
    if (in->amount != 0 && in->amount != td.amount())
    {
      // The owned record is what the wallet received and proved; an input that claims
      // another amount does not rewrite it.
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Inconsistent amount in tx input: got " << zazorededa::print_money(in->amount)
                                                                            << ", expected "
                                                                            << zazorededa::print_money(td.amount()));
    }
    s.tx_money_spent_in_ins += amount;
    if (s.subaddr_account && *s.subaddr_account != td.m_subaddr_index.major)
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "spent funds are from different subaddress accounts; count of "
                                     "incoming/outgoing payments will be incorrect");
    s.subaddr_account = td.m_subaddr_index.major;
    s.subaddr_indices.insert(td.m_subaddr_index.minor);
    s.spends.push_back(spend_step{found->second, amount, n});
    if (!pool && m_track_uses)
    {
      LoggingPerformanceTimer use_timer("track_uses", PROCESS_PERF_CAT, 1000000, tools::performance_timer_log_level);
      s.uses.emplace_back(n, ring_members(*in));
    }
  }
}

void vivero2::work_out_fee_and_payments(new_tx_scan& s)
{
  const zazorededa::transaction& tx = s.tx;
  if (!s.miner_tx)
  {
    if (tx.version == 1)
    {
      const std::uint64_t outs_amount = zazorededa::get_outs_money_amount(tx);
      s.fee = s.tx_money_spent_in_ins > outs_amount ? s.tx_money_spent_in_ins - outs_amount : 0;
    }
    else
      s.fee = tx.rct_signatures.txnFee;
  }
  if (s.subaddr_account)
    for (const auto& entry : s.tx_money_got_in_outs)
      if (entry.first.major == *s.subaddr_account)
        s.self_received += entry.second;

  s.payments_left = s.tx_money_got_in_outs;
  s.amounts_left = s.tx_amounts_individual_outs;
  if (s.subaddr_account)
  {
    for (auto it = s.payments_left.begin(); it != s.payments_left.end();)
    {
      if (it->first.major == *s.subaddr_account)
      {
        s.total_received_2 += it->second;
        s.amounts_left.erase(it->first);
        it = s.payments_left.erase(it);
      }
      else
        ++it;
    }
  }
}

void vivero2::find_payment_id(new_tx_scan& s)
{
  const crypto::hash& txid = s.txid;
  crypto::hash& payment_id = s.payment_id;
  zazorededa::tx_extra_nonce nonce;
  if (!zazorededa::find_tx_extra_field_by_type(*s.fields, nonce))
    return;
  crypto::hash8 payment_id8 = crypto::null_hash8;
  if (zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, payment_id8))
  {
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Found encrypted payment ID: " << payment_id8);
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Consider using subaddresses instead of encrypted payment IDs");
    if (s.tx_pub_key != crypto::null_pkey)
    {
      if (!s.hwdev.decrypt_payment_id(payment_id8, s.tx_pub_key, m_account.get_keys().m_view_secret_key))
        LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to decrypt payment ID: " << payment_id8);
      else
      {
        LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Decrypted payment ID: " << payment_id8);
        std::memcpy(payment_id.data, payment_id8.data, sizeof(payment_id8.data));
        std::memset(payment_id.data + sizeof(payment_id8.data), 0, sizeof(payment_id.data) - sizeof(payment_id8.data));
      }
    }
    else
      LOG_INFO_CAT(WALLET_LOG_CATEGORY, "No public key found in tx, unable to decrypt payment id");
  }
  else if (zazorededa::get_payment_id_from_tx_extra_nonce(nonce.nonce, payment_id))
  {
    if (s.block_version >= 12)
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Found unencrypted payment ID in tx " << txid << " (ignored)");
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Found OBSOLETE AND IGNORED unencrypted payment ID: these are bad for "
                                       "privacy, use subaddresses instead");
      payment_id = crypto::null_hash;
    }
    else
    {
      LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Found unencrypted payment ID: " << payment_id);
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Found unencrypted payment ID: these are bad for privacy, consider using "
                                       "subaddresses instead");
    }
  }
}

void vivero2::check_amounts_received(const new_tx_scan& s) const
{
  std::uint64_t accounted = s.total_received_2;
  for (const auto& entry : s.payments_left)
    accounted += entry.second;
  if (accounted != s.total_received_1)
  {
    const std::string stars(70, '*');
    LOG_CAT_RED(::orvik::log::level_warning, "global", stars);
    LOG_CAT_RED(::orvik::log::level_warning, "global", "Consistency failure in amounts received");
    LOG_CAT_RED(::orvik::log::level_warning, "global", "Check transaction " << s.txid);
    LOG_CAT_RED(::orvik::log::level_warning, "global", stars);
    WALLET_THROW(error::wallet_internal_error,
                 "Consistency failure in amounts received, transaction " + orvik::to_hex::bytes_of(s.txid));
  }
}

void vivero2::add_background_record(new_tx_scan& s, const char* what)
{
  const crypto::hash& txid = s.txid;
  if (m_background_sync_state.txs.count(txid) != 0)
    return;
  background_synced_tx_t record;
  record.sync_index = m_background_sync_state.txs.size();
  record.tx = s.tx;
  record.output_indices = s.o_indices;
  record.height = s.height;
  record.block_timestamp = s.timestamp;
  record.double_spend_seen = s.double_spend_seen;
  const std::uint64_t sync_index = record.sync_index;
  if (m_block_undo)
    m_block_undo->background_txs.before_write(m_background_sync_state.txs, txid);
  m_background_sync_state.txs.emplace(txid, std::move(record));
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, what << txid << " to background sync data (idx=" << sync_index << ")");
}

void vivero2::record_receipts(new_tx_scan& s)
{
  std::vector<std::size_t> step_owned(s.receipts.size(), 0);
  for (std::size_t n = 0; n < s.receipts.size(); ++n)
  {
    const receipt_step& step = s.receipts[n];
    const bool rct_flag = s.tx.vout[step.out_index].amount == 0 || s.version_rct;
    if (step.kind == receipt_step::add_new)
      step_owned[n] = record_new_output(s, n, rct_flag);
    else
    {
      const std::size_t idx = step.owned_is_step ? step_owned[step.step_index] : step.owned_index;
      step_owned[n] = idx;
      record_replaced_output(s, n, rct_flag, idx);
    }
  }
}

std::size_t vivero2::record_new_output(new_tx_scan& s, std::size_t n, bool rct_flag)
{
  const receipt_step& step = s.receipts[n];
  const crypto::hash& txid = s.txid;
  const zazorededa::transaction& tx = s.tx;
  const std::uint64_t height = s.height;
  output_tracker_map* output_tracker_cache = s.output_tracker_cache;
  transfer_details td;
  td.m_block_height = height;
  td.m_internal_output_index = step.out_index;
  td.m_global_output_index = s.o_indices[step.out_index];
  td.m_tx = static_cast<const zazorededa::transaction_prefix&>(tx);
  td.m_txid = txid;
  td.m_key_image = step.key_image;
  if (m_watch_only || m_multisig || m_background_syncing)
  {
    td.m_key_image_known = false;
    const auto cold = m_device_key_images.find(step.output_key);
    if (cold != m_device_key_images.end())
    {
      td.m_key_image = cold->second;
      td.m_key_image_known = true;
    }
  }
  else
    td.m_key_image_known = true;
  td.m_key_image_request = m_watch_only;
  td.m_key_image_partial = m_multisig;
  td.m_amount = step.amount;
  td.m_pk_index = step.pk_index;
  td.m_subaddr_index = step.subaddr;
  td.m_rct = rct_flag;
  td.m_mask = step.mask;
  td.m_frozen = false;
  m_transfers.push_back(std::move(td));
  const std::size_t idx = m_transfers.size() - 1;
  if (should_expand(step.subaddr))
    expand_subaddresses(step.subaddr);
  set_unspent(idx);
  if (m_block_undo)
  {
    if (m_transfers[idx].m_key_image_known)
      m_block_undo->key_images.before_write(m_key_images, m_transfers[idx].m_key_image);
    m_block_undo->pub_keys.before_write(m_pub_keys, step.output_key);
  }
  if (m_transfers[idx].m_key_image_known)
    m_key_images[m_transfers[idx].m_key_image] = idx;
  m_pub_keys[step.output_key] = idx;
  if (output_tracker_cache)
    (*output_tracker_cache)[std::make_pair(rct_flag ? 0 : step.amount, m_transfers[idx].m_global_output_index)] =
      idx;
  if (m_multisig)
    apply_held_multisig_import(idx);
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                  "Received money: " << zazorededa::print_money(step.amount) << ", with tx: " << txid);
  if (s.report)
    held_block_events::raise(
      [this, height, event_txid = s.event_txid, &tx, amount = step.amount, subaddr = step.subaddr,
       is_change = s.is_change]() {
        m_event_receiver->on_money_received(height, event_txid, tx, amount, 0, subaddr, is_change, tx.unlock_time);
      });
  return idx;
}

void vivero2::record_replaced_output(new_tx_scan& s, std::size_t n, bool rct_flag, std::size_t idx)
{
  const receipt_step& step = s.receipts[n];
  const crypto::hash& txid = s.txid;
  const zazorededa::transaction& tx = s.tx;
  const std::uint64_t height = s.height;
  output_tracker_map* output_tracker_cache = s.output_tracker_cache;
  if (m_block_undo)
    m_block_undo->transfers.before_change(m_transfers, idx);
  transfer_details& td = m_transfers[idx];
  td.m_internal_output_index = step.out_index;
  td.m_block_height = height;
  td.m_global_output_index = s.o_indices[step.out_index];
  td.m_tx = static_cast<const zazorededa::transaction_prefix&>(tx);
  td.m_txid = txid;
  td.m_pk_index = step.pk_index;
  td.m_amount = step.amount;
  td.m_subaddr_index = step.subaddr;
  if (should_expand(step.subaddr))
    expand_subaddresses(step.subaddr);
  td.m_rct = rct_flag;
  td.m_mask = step.mask;
  if (output_tracker_cache)
    (*output_tracker_cache)[std::make_pair(rct_flag ? 0 : step.amount, td.m_global_output_index)] = idx;
  if (m_multisig)
    apply_held_multisig_import(idx);
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Received money: " << zazorededa::print_money(td.amount()) << ", with tx: " << txid);
  if (s.report)
    held_block_events::raise([this, height, event_txid = s.event_txid, &tx, amount = step.amount, burnt = step.burnt,
                              subaddr = step.subaddr, is_change = s.is_change]() {
      m_event_receiver->on_money_received(height, event_txid, tx, amount, burnt, subaddr, is_change,
                                          tx.unlock_time);
    });
}

void vivero2::record_spends_and_uses(new_tx_scan& s)
{
  const crypto::hash& txid = s.txid;
  const zazorededa::transaction& tx = s.tx;
  const std::uint64_t height = s.height;
  auto apply_uses = [&](std::size_t input_index) {
    for (const auto& use : s.uses)
    {
      if (use.first != input_index)
        continue;
      for (std::size_t k : use.second.members)
      {
        if (m_track_uses && m_block_undo)
          m_block_undo->transfers.before_change(m_transfers, k);
        transfer_details& td = m_transfers[k];
        if (m_track_uses)
          td.m_uses.emplace_back(height, txid);
        if (m_background_syncing && !td.m_key_image_known)
          add_background_record(s, "Adding plausible spent tx ");
      }
    }
  };

  std::size_t next_spend = 0;
  for (std::size_t n = 0; n < tx.vin.size(); ++n)
  {
    if (next_spend < s.spends.size() && s.spends[next_spend].input_index == n)
    {
      const spend_step& spend = s.spends[next_spend++];
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                      "Spent money: " << zazorededa::print_money(spend.amount) << ", with tx: " << txid);
      set_spent(spend.owned_index, height);
      if (!s.pool)
      {
        if (s.report)
          held_block_events::raise([this, height, event_txid = s.event_txid, &tx, amount = spend.amount,
                                    subaddr = m_transfers[spend.owned_index].m_subaddr_index]() {
            m_event_receiver->on_money_spent(height, event_txid, tx, amount, tx, subaddr);
          });
        if (m_background_syncing)
          add_background_record(s, "Adding spent tx ");
        apply_uses(n);
      }
      continue;
    }
    apply_uses(n);
  }
}

void vivero2::record_outgoing(new_tx_scan& s)
{
  const crypto::hash& txid = s.txid;
  const zazorededa::transaction& tx = s.tx;
  const std::uint64_t tx_money_spent_in_ins = s.tx_money_spent_in_ins;
  if (s.pool)
  {
    if (m_unconfirmed_txs.find(txid) == m_unconfirmed_txs.end())
    {
      add_unconfirmed_tx(txid, tx, tx_money_spent_in_ins, {}, crypto::null_hash, s.self_received,
                         s.subaddr_account.value_or(0), s.subaddr_indices);
      const auto it = m_unconfirmed_txs.find(txid);
      WALLET_THROW_IF(it == m_unconfirmed_txs.end(), error::wallet_internal_error,
                      "unconfirmed tx wasn't found: " + orvik::to_hex::bytes_of(txid));
      const std::uint64_t txn_fee = tx.rct_signatures.txnFee;
      it->second.m_amount_out = tx.version == 1 ? zazorededa::get_outs_money_amount(tx)
                                                : (tx_money_spent_in_ins > txn_fee ? tx_money_spent_in_ins - txn_fee : 0);
    }
  }
  else
  {
    process_outgoing(txid, tx, s.height, s.timestamp, tx_money_spent_in_ins, s.self_received,
                     s.subaddr_account.value_or(0), s.subaddr_indices);
    if (tx_money_spent_in_ins == s.self_received + s.fee)
    {
      if (m_block_undo)
        m_block_undo->confirmed_txs.before_write(m_confirmed_txs, txid);
      const auto it = m_confirmed_txs.find(txid);
      WALLET_THROW_IF(it == m_confirmed_txs.end(), error::wallet_internal_error,
                      "confirmed tx wasn't found: " + orvik::to_hex::bytes_of(txid));
      it->second.m_change = s.self_received;
    }
  }
}

void vivero2::record_payments(new_tx_scan& s)
{
  const crypto::hash& txid = s.txid;
  const zazorededa::transaction& tx = s.tx;
  const bool pool = s.pool;
  bool all_same = true;
  for (const auto& entry : s.payments_left)
  {
    payment_details payment;
    payment.m_tx_hash = txid;
    payment.m_fee = s.fee;
    payment.m_amount = entry.second;
    const auto list = s.amounts_left.find(entry.first);
    if (list != s.amounts_left.end())
      payment.m_amounts = list->second;
    payment.m_block_height = s.height;
    payment.m_unlock_time = tx.unlock_time;
    payment.m_timestamp = s.timestamp;
    payment.m_coinbase = s.miner_tx;
    payment.m_subaddr_index = entry.first;
    if (pool)
    {
      pool_payment_details pool_payment;
      pool_payment.m_pd = payment;
      pool_payment.m_double_spend_seen = s.double_spend_seen;
      if (emplace_or_replace(m_pool_payments, s.payment_id, pool_payment))
        all_same = false;
      if (m_event_receiver)
        m_event_receiver->on_unconfirmed_money_received(s.height, txid, tx, payment.m_amount, payment.m_subaddr_index);
    }
    else
    {
      if (m_block_undo)
        m_block_undo->payments.before(m_payments);
      const auto added = m_payments.emplace(s.payment_id, payment);
      if (m_block_undo)
        m_block_undo->payments.after(added);
    }
    LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Payment found in " << (pool ? "pool" : "block") << ": " << s.payment_id
                                                       << " / " << txid << " / " << payment.m_amount);
  }
  if (pool && !s.payments_left.empty() && all_same)
    s.notify = false;
}

void vivero2::process_outgoing(const crypto::hash& txid, const zazorededa::transaction& tx, std::uint64_t height,
                               std::uint64_t timestamp, std::uint64_t spent, std::uint64_t received,
                               std::uint32_t subaddr_account, const std::set<std::uint32_t>& subaddr_indices)
{
  if (m_block_undo)
    m_block_undo->confirmed_txs.before_write(m_confirmed_txs, txid);
  auto inserted = m_confirmed_txs.emplace(txid, confirmed_transfer_details());
  confirmed_transfer_details& ctd = inserted.first->second;
  if (inserted.second)
  {
    ctd.m_amount_in = spent;
    const std::uint64_t txn_fee = tx.rct_signatures.txnFee;
    ctd.m_amount_out = tx.version == 1 ? zazorededa::get_outs_money_amount(tx) : (spent > txn_fee ? spent - txn_fee : 0);
    ctd.m_change = received;
    std::vector<zazorededa::tx_extra_field_variant> fields;
    zazorededa::parse_tx_extra(tx.extra, fields);
    zazorededa::tx_extra_nonce nonce;
    if (zazorededa::find_tx_extra_field_by_type(fields, nonce))
    {
      crypto::hash8 encrypted{};
      crypto::hash payment_id{};
      if (!zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, encrypted) &&
          zazorededa::get_payment_id_from_tx_extra_nonce(nonce.nonce, payment_id))
        ctd.m_payment_id = payment_id;
    }
    ctd.m_subaddr_account = subaddr_account;
    ctd.m_subaddr_indices = subaddr_indices;
  }
  ctd.m_rings.clear();
  for (const auto& in : tx.vin)
  {
    const auto* key_in = std::get_if<zazorededa::txin_to_key>(&in);
    if (key_in)
      ctd.m_rings.emplace_back(key_in->k_image, key_in->key_offsets);
  }
  ctd.m_block_height = height;
  ctd.m_timestamp = timestamp;
  ctd.m_unlock_time = tx.unlock_time;
  record_rings(tx);
}

void vivero2::record_rings(const zazorededa::transaction& tx)
{
  if (m_shared_ringdb && !add_rings(tx))
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to save rings, will not be able to reuse them");
}
} // namespace tools
