// Owned outputs carried between two wallets of one account: the view-only wallet exports
// them, the wallet holding the spend key imports them at the same positions and computes
// their key images, which come back by position too.
//
// An import is all or nothing: the outputs, their key-image and public-key indices and
// the subaddress table are put back as they were when any record fails, so a signer never
// keeps a half-replaced list of outputs. Each record rebuilds a prefix holding as many
// outputs as its index, so an import whose records would need more than one worst case
// plus a full transaction's worth each is refused before anything changes.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <utility>

#include "common/scope_timing.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "wallet/engine/vivero2.h"
#include "wallet/legacy/legacy_exchange.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace tools
{
namespace
{
const char* const OUTPUTS_PERF_CAT = "perf.wallet.vivero2";
const char OUTPUT_EXPORT_MAGIC[] = "Pellar output export";
constexpr std::size_t output_export_magic_size = sizeof(OUTPUT_EXPORT_MAGIC) - 1;
constexpr char output_export_version = '\004';
constexpr std::uint64_t highest_output_index_accepted = 65535;
// The rebuilt prefixes of one import may hold one worst-case record's outputs plus this
// many per record, which covers every output of ordinary transactions.
constexpr std::uint64_t placeholder_outputs_per_record = 16;

// Outputs the records' rebuilt prefixes would hold together; a record past the highest
// index counts as one more than the worst case (it is refused anyway).
std::uint64_t placeholder_outputs_needed(const std::vector<exported_transfer_details>& records)
{
  std::uint64_t needed = 0;
  for (const exported_transfer_details& r : records)
    needed += std::min<std::uint64_t>(r.m_internal_output_index, highest_output_index_accepted + 1) + 1;
  return needed;
}

void wipe_exchange_text(std::string& s)
{
  if (!s.empty())
    memwipe(&s[0], s.size());
}

// Wipes the string when the scope ends, also on a throw.
struct exchange_text_wiper
{
  std::string& s;
  ~exchange_text_wiper() { wipe_exchange_text(s); }
};

bool is_all_zero(const crypto::key_image& ki)
{
  unsigned char any = 0;
  for (std::size_t i = 0; i < sizeof(ki.data); ++i)
    any |= static_cast<unsigned char>(ki.data[i]);
  return any == 0;
}

// The stored output's key, or none when its prefix cannot give one.
bool stored_output_key(const transfer_details& td, crypto::public_key& key)
{
  const std::vector<zazorededa::tx_out> vout = td.m_tx.outputs();
  if (vout.size() <= td.m_internal_output_index)
    return false;
  return zazorededa::get_output_public_key(vout[td.m_internal_output_index], key);
}
} // namespace

// Everything an import may touch, kept to put back on failure.
struct vivero2::outputs_import_snapshot
{
  owned_output_list transfers;
  std::unordered_map<crypto::key_image, std::size_t> key_images;
  std::unordered_map<crypto::public_key, std::size_t> pub_keys;
  std::unordered_map<crypto::public_key, zazorededa::subaddress_index> subaddresses;
  std::vector<std::vector<std::string>> subaddress_labels;
  std::pair<std::map<std::string, std::string>, std::vector<std::string>> account_tags;
};

exported_outputs_t vivero2::export_outputs(bool all, std::uint32_t start, std::uint32_t count) const
{
  LoggingPerformanceTimer timer("export_outputs", OUTPUTS_PERF_CAT, 1000000, tools::performance_timer_log_level);
  WALLET_THROW_IF(count == 0, error::wallet_internal_error, "Nothing requested");
  WALLET_THROW_IF(!all && start != 0, error::wallet_internal_error,
                  "Incremental mode is incompatible with non-zero start");
  std::size_t offset = start;
  if (!all)
  {
    offset = 0;
    while (offset < m_transfers.size() &&
           (m_transfers[offset].m_key_image_known && !m_transfers[offset].m_key_image_request))
      ++offset;
  }
  std::vector<exported_transfer_details> records;
  for (std::size_t p = offset; p < m_transfers.size() && p - offset < count; ++p)
    records.push_back(export_transfer(m_transfers[p]));
  return exported_outputs_t{offset, m_transfers.size(), std::move(records)};
}

void vivero2::compute_imported_key_image(transfer_details& td, std::size_t position,
                                         const crypto::public_key& output_key, const crypto::public_key& tx_pub_key,
                                         const std::vector<crypto::public_key>& additional_tx_pub_keys,
                                         zazorededa::subaddress_table& table)
{
  const bool expand = should_expand(td.m_subaddr_index);
  if (expand)
  {
    create_one_off_subaddress(td.m_subaddr_index);
    table[get_subaddress_spend_public_key(td.m_subaddr_index)] = td.m_subaddr_index;
  }
  zazorededa::keypair in_ephemeral;
  const bool r = zazorededa::generate_key_image_helper(m_account.get_keys(), table, output_key, tx_pub_key,
                                                       additional_tx_pub_keys, td.m_internal_output_index,
                                                       in_ephemeral, td.m_key_image, m_account.get_device());
  memwipe(&in_ephemeral.sec, sizeof(in_ephemeral.sec));
  WALLET_THROW_IF(!r, error::wallet_internal_error, "Failed to generate key image");
  if (expand)
    expand_subaddresses(td.m_subaddr_index);
  td.m_key_image_known = true;
  td.m_key_image_request = true;
  td.m_key_image_partial = false;
  WALLET_THROW_IF(in_ephemeral.pub != output_key, error::wallet_internal_error,
                  "key_image generated ephemeral public key not matched with output_key at index " +
                    std::to_string(position));
  m_key_images[td.m_key_image] = position;
  m_pub_keys[output_key] = position;
}

template <typename F>
std::size_t vivero2::import_outputs_all_or_nothing(F&& import_records)
{
  outputs_import_snapshot before{m_transfers, m_key_images, m_pub_keys, m_subaddresses, m_subaddress_labels,
                                 m_account_tags};
  try
  {
    import_records();
  }
  catch (...)
  {
    m_transfers = std::move(before.transfers);
    m_key_images = std::move(before.key_images);
    m_pub_keys = std::move(before.pub_keys);
    m_subaddresses = std::move(before.subaddresses);
    m_subaddress_labels = std::move(before.subaddress_labels);
    m_account_tags = std::move(before.account_tags);
    throw;
  }
  return m_transfers.size();
}

void vivero2::check_outputs_import(std::uint64_t offset, std::uint64_t total, std::size_t count,
                                   const char* omitted_text, std::uint64_t placeholders)
{
  WALLET_THROW_IF(m_has_ever_refreshed_from_node, error::wallet_internal_error, "Hot wallets cannot import outputs");
  WALLET_THROW_IF(offset > m_transfers.size(), error::wallet_internal_error, omitted_text);
  WALLET_THROW_IF(offset > total || count > total - offset, error::wallet_internal_error,
                  "Offset is larger than total outputs");
  WALLET_THROW_IF(placeholders > highest_output_index_accepted + 1 + placeholder_outputs_per_record * count,
                  error::wallet_internal_error, "Imported outputs would need too many placeholder outputs, rejecting");
  const std::size_t before = m_transfers.size();
  if (offset + count > before)
  {
    m_transfers.resize(static_cast<std::size_t>(offset + count));
  }
  else if (total < before)
  {
    m_transfers.resize(static_cast<std::size_t>(total));
    // Entries of the dropped outputs would point past the end of the list.
    for (auto it = m_key_images.begin(); it != m_key_images.end();)
      it = it->second >= total ? m_key_images.erase(it) : std::next(it);
    for (auto it = m_pub_keys.begin(); it != m_pub_keys.end();)
      it = it->second >= total ? m_pub_keys.erase(it) : std::next(it);
  }
}

void vivero2::forget_output_keys_at(std::size_t position)
{
  const transfer_details& td = m_transfers[position];
  const auto image = m_key_images.find(td.m_key_image);
  if (image != m_key_images.end() && image->second == position)
    m_key_images.erase(image);
  crypto::public_key key{};
  if (stored_output_key(td, key))
  {
    const auto found = m_pub_keys.find(key);
    if (found != m_pub_keys.end() && found->second == position)
      m_pub_keys.erase(found);
  }
}

std::size_t vivero2::import_outputs(const exported_outputs_t& outputs)
{
  const std::uint64_t offset = std::get<0>(outputs);
  const std::uint64_t total = std::get<1>(outputs);
  const std::vector<exported_transfer_details>& records = std::get<2>(outputs);
  LoggingPerformanceTimer timer("import_outputs", OUTPUTS_PERF_CAT, 1000000, tools::performance_timer_log_level);
  return import_outputs_all_or_nothing([&] {
    const std::size_t known_before = m_transfers.size();
    check_outputs_import(offset, total, records.size(),
                         "Imported outputs omit more outputs that we know of. Try using export_outputs all.",
                         placeholder_outputs_needed(records));
    zazorededa::subaddress_table table(m_subaddresses.begin(), m_subaddresses.end());
    for (std::size_t i = 0; i < records.size(); ++i)
    {
      const exported_transfer_details& r = records[i];
      const std::size_t p = static_cast<std::size_t>(offset + i);
      transfer_details& td = m_transfers[p];
      td.m_block_height = 0;
      td.m_txid = crypto::hash{};
      td.m_global_output_index = r.m_global_output_index;
      td.m_spent = r.spent();
      td.m_frozen = r.frozen();
      td.m_spent_height = 0;
      td.m_mask = rct::identity();
      td.m_amount = r.m_amount;
      td.m_rct = r.rct();
      td.m_key_image_known = r.key_image_known();
      td.m_key_image_request = r.key_image_request();
      td.m_key_image_partial = false;
      td.m_subaddr_index = {r.m_subaddr_index_major, r.m_subaddr_index_minor};

      crypto::public_key current{};
      if (p < known_before && r.key_image_known() && td.m_internal_output_index == r.m_internal_output_index &&
          stored_output_key(td, current) && current == r.m_pubkey)
        continue;

      // The output at p is rebuilt: what pointed at its old keys goes.
      forget_output_keys_at(p);
      zazorededa::transaction_prefix prefix;
      WALLET_THROW_IF(r.m_internal_output_index > highest_output_index_accepted, error::wallet_internal_error,
                      "internal output index seems outrageously high, rejecting");
      td.m_internal_output_index = r.m_internal_output_index;
      // Only what the key derivation needs: the output at its own index and the public
      // keys of the extra field.
      prefix.vout.resize(static_cast<std::size_t>(r.m_internal_output_index));
      zazorededa::tx_out out;
      out.amount = r.m_amount;
      out.target = zazorededa::txout_to_key{r.m_pubkey};
      prefix.vout.push_back(out);
      td.m_pk_index = 0;
      zazorededa::add_tx_pub_key_to_extra(prefix, r.m_tx_pubkey);
      if (!r.m_additional_tx_keys.empty())
        zazorededa::add_additional_tx_pub_keys_to_extra(prefix.extra, r.m_additional_tx_keys);
      td.m_tx = prefix;
      compute_imported_key_image(td, p, r.m_pubkey, r.m_tx_pubkey, r.m_additional_tx_keys, table);
    }
  });
}

std::size_t vivero2::import_outputs(const legacy_outputs_t& outputs)
{
  const std::uint64_t offset = std::get<0>(outputs);
  const std::uint64_t total = std::get<1>(outputs);
  const std::vector<transfer_details>& records = std::get<2>(outputs);
  LoggingPerformanceTimer timer("import_outputs", OUTPUTS_PERF_CAT, 1000000, tools::performance_timer_log_level);
  return import_outputs_all_or_nothing([&] {
    const std::size_t known_before = m_transfers.size();
    // Older records carry their whole transaction: nothing is rebuilt.
    check_outputs_import(offset, total, records.size(), "Imported outputs omit more outputs that we know of", 0);
    zazorededa::subaddress_table table(m_subaddresses.begin(), m_subaddresses.end());
    hw::device& hwdev = m_account.get_device();
    for (std::size_t i = 0; i < records.size(); ++i)
    {
      transfer_details r = records[i];
      const std::size_t p = static_cast<std::size_t>(offset + i);
      const transfer_details& stored = m_transfers[p];
      const bool same = p < known_before && stored.m_key_image_known && r.m_txid == stored.m_txid &&
                        r.m_key_image == stored.m_key_image &&
                        r.m_internal_output_index == stored.m_internal_output_index &&
                        zazorededa::get_transaction_prefix_hash(r.m_tx, hwdev) ==
                          zazorededa::get_transaction_prefix_hash(stored.m_tx, hwdev);
      if (!same)
      {
        if (p < known_before)
          forget_output_keys_at(p);
        WALLET_THROW_IF(r.m_tx.output_count() == 0, error::wallet_internal_error,
                        "tx with no outputs at index " + std::to_string(p));
        const crypto::public_key tx_pub_key = get_tx_pub_key_from_received_outs(r);
        const std::vector<crypto::public_key> additional = zazorededa::get_additional_tx_pub_keys_from_extra(r.m_tx);
        WALLET_THROW_IF(r.m_internal_output_index >= r.m_tx.output_count(), error::wallet_internal_error,
                        "Internal index is out of range");
        const crypto::public_key out_key = r.get_public_key();
        compute_imported_key_image(r, p, out_key, tx_pub_key, additional, table);
      }
      m_transfers[p] = std::move(r);
    }
  });
}

std::string vivero2::export_outputs_to_str(bool all, std::uint32_t start, std::uint32_t count) const
{
  LoggingPerformanceTimer timer("export_outputs_to_str", OUTPUTS_PERF_CAT, 1000000,
                                tools::performance_timer_log_level);
  const exported_outputs_t outputs = export_outputs(all, start, count);
  std::string body;
  WALLET_THROW_IF(!write_exchange_payload(outputs, body), error::wallet_internal_error,
                  "Failed to serialize output data");
  const zazorededa::account_public_address& address = m_account.get_keys().m_account_address;
  std::string payload;
  payload.reserve(2 * sizeof(crypto::public_key) + body.size());
  payload.append(reinterpret_cast<const char*>(&address.m_spend_public_key), sizeof(crypto::public_key));
  payload.append(reinterpret_cast<const char*>(&address.m_view_public_key), sizeof(crypto::public_key));
  payload.append(body);
  wipe_exchange_text(body);
  std::string sealed;
  {
    LoggingPerformanceTimer encryption("export_outputs_encryption", OUTPUTS_PERF_CAT, 1000000,
                                       tools::performance_timer_log_level);
    sealed = encrypt_with_view_secret_key(payload);
  }
  wipe_exchange_text(payload);
  return std::string(OUTPUT_EXPORT_MAGIC, output_export_magic_size) + output_export_version + sealed;
}

std::size_t vivero2::import_outputs_from_str(const std::string& outputs_st)
{
  LoggingPerformanceTimer timer("import_outputs_from_str", OUTPUTS_PERF_CAT, 1000000,
                                tools::performance_timer_log_level);
  // The version byte is part of the test: another version is a wrong magic.
  WALLET_THROW_IF(outputs_st.size() < output_export_magic_size + 1 ||
                    outputs_st.compare(0, output_export_magic_size, OUTPUT_EXPORT_MAGIC) != 0 ||
                    outputs_st[output_export_magic_size] != output_export_version,
                  error::wallet_internal_error, "Bad magic from outputs");
  std::string payload;
  try
  {
    LoggingPerformanceTimer decryption("import_outputs_decrypt", OUTPUTS_PERF_CAT, 1000000,
                                       tools::performance_timer_log_level);
    payload = decrypt_with_view_secret_key(outputs_st.substr(output_export_magic_size + 1));
  }
  catch (const std::exception& e)
  {
    WALLET_THROW(error::wallet_internal_error, std::string("Failed to decrypt outputs: ") + e.what());
  }
  const exchange_text_wiper payload_scope{payload};

  constexpr std::size_t keys_size = 2 * sizeof(crypto::public_key);
  WALLET_THROW_IF(payload.size() < keys_size, error::wallet_internal_error, "Bad data size for outputs");
  const zazorededa::account_public_address& address = m_account.get_keys().m_account_address;
  WALLET_THROW_IF(std::memcmp(payload.data(), &address.m_spend_public_key, sizeof(crypto::public_key)) != 0 ||
                    std::memcmp(payload.data() + sizeof(crypto::public_key), &address.m_view_public_key,
                                sizeof(crypto::public_key)) != 0,
                  error::wallet_internal_error, "Outputs from are for a different account");

  try
  {
    std::string body = payload.substr(keys_size);
    const exchange_text_wiper body_scope{body};
    // Each form is tried on the whole body; a throw inside an attempt only makes it fail.
    exported_outputs_t records;
    bool read_records = false;
    try
    {
      read_records = read_exchange_payload(body, records);
    }
    catch (...)
    {
      read_records = false;
    }
    legacy_outputs_t older;
    bool read_older = false;
    if (!read_records)
    {
      records = exported_outputs_t{};
      try
      {
        read_older = read_exchange_payload(body, older);
      }
      catch (...)
      {
        read_older = false;
      }
      if (!read_older && m_load_deprecated_formats)
      {
        older = legacy_outputs_t{};
        try
        {
          legacy::read_legacy_payload(body, older);
          read_older = true;
        }
        catch (...)
        {
          read_older = false;
        }
      }
      if (!read_older)
        older = legacy_outputs_t{};
    }
    if (!std::get<2>(records).empty())
      return import_outputs(records);
    if (!std::get<2>(older).empty())
      return import_outputs(older);
    return 0;
  }
  catch (const std::exception& e)
  {
    WALLET_THROW(error::wallet_internal_error, std::string("Failed to import outputs: ") + e.what());
  }
}

bool vivero2::import_key_images(std::vector<crypto::key_image> key_images, std::size_t offset,
                                boost::optional<std::unordered_set<std::size_t>> selected_transfers)
{
  if (offset > m_transfers.size() || key_images.size() > m_transfers.size() - offset)
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "More key images returned that we know outputs for");
    return false;
  }
  // Every check first, so that a refusal changes nothing.
  std::vector<crypto::public_key> output_keys(key_images.size());
  for (std::size_t i = 0; i < key_images.size(); ++i)
  {
    const std::size_t p = offset + i;
    if ((selected_transfers && selected_transfers->count(p) == 0) || is_all_zero(key_images[i]))
      continue;
    const transfer_details& td = m_transfers[p];
    output_keys[i] = td.get_public_key();
    // An unchecked list must not replace a complete key image the wallet already has:
    // the old one would stay mapped and the output's spent state would follow the new one.
    if (td.m_key_image_known && !td.m_key_image_partial && td.m_key_image != key_images[i])
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "WARNING: imported key image differs from previously known key image at "
                                       "position "
                                         << p << ": key images not imported");
      return false;
    }
  }
  for (std::size_t i = 0; i < key_images.size(); ++i)
  {
    const std::size_t p = offset + i;
    // An all-zero entry is an image the sender did not know.
    if ((selected_transfers && selected_transfers->count(p) == 0) || is_all_zero(key_images[i]))
      continue;
    transfer_details& td = m_transfers[p];
    if (td.m_key_image_known && td.m_key_image != key_images[i])
    {
      // A partial image gives way to the complete one and leaves the index with it.
      const auto old = m_key_images.find(td.m_key_image);
      if (old != m_key_images.end() && old->second == p)
        m_key_images.erase(old);
    }
    td.m_key_image = key_images[i];
    m_key_images[td.m_key_image] = p;
    td.m_key_image_known = true;
    td.m_key_image_request = false;
    td.m_key_image_partial = false;
    m_pub_keys[output_keys[i]] = p;
  }
  return true;
}

bool vivero2::import_key_images(signed_tx_set& signed_tx, std::size_t offset, bool only_selected_transfers)
{
  if (!only_selected_transfers)
    return import_key_images(signed_tx.all_key_images, offset, boost::none);
  std::unordered_set<std::size_t> selected;
  for (const pending_tx& ptx : signed_tx.pending_txs)
    for (const std::uint64_t s : ptx.selected_transfers)
      selected.insert(static_cast<std::size_t>(s));
  return import_key_images(signed_tx.all_key_images, offset, std::move(selected));
}
} // namespace tools
