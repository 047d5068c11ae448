// Transactions prepared by a view-only wallet and signed by the wallet of the same account
// that holds the spend key: the unsigned set (construction records and the outputs the
// signer has to learn), signing it, and the signed set that comes back.
//
// Both sets travel under the view-key envelope. Their bodies carry every input's amount
// and mask, so logs name sizes only. A body version this build does not know is refused
// rather than read as a known one.
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <variant>

#include <boost/filesystem.hpp>

#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/rctOps.h"
#include "serialization/binary_archive.h"
#include "wallet/engine/vivero2.h"
#include "wallet/offline/tx_set_files.h"
#include "wallet/legacy/legacy_exchange.h"
#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_construction.h"

namespace tools
{
namespace
{
// Views, not strings: nothing to build or free at start and exit.
constexpr std::string_view UNSIGNED_TX_MAGIC = "Pellar unsigned tx set";
constexpr std::string_view SIGNED_TX_MAGIC = "Pellar signed tx set";
constexpr char CURRENT_SET_FILE_VERSION = '\005';
constexpr std::uint64_t HIGHEST_UNSIGNED_BODY_VERSION = 2;
constexpr std::uint64_t HIGHEST_SIGNED_BODY_VERSION = 0;
constexpr std::size_t LARGEST_SET_FILE = 1000000000;

// A set's body, or false when it cannot be written (a record the writer refuses or throws on).
template <typename Set>
bool set_body_of(const Set& set, std::string& body)
{
  try
  {
    return write_exchange_payload(set, body);
  }
  catch (...)
  {
    return false;
  }
}

// The body's leading version, or false when it has none.
bool body_version_of(const std::string& body, std::uint64_t& version)
{
  if (body.empty())
    return false;
  binary_archive<false> ar(body);
  ar.serialize_varint(version);
  return ar.good();
}

bool is_all_zero(const crypto::secret_key& key)
{
  unsigned char any = 0;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&key);
  for (std::size_t i = 0; i < sizeof(key); ++i)
    any |= bytes[i];
  return any == 0;
}

// The scalar 1: what a signed set carries in place of a transaction's secret key.
crypto::secret_key scalar_one()
{
  crypto::secret_key one{};
  reinterpret_cast<unsigned char*>(&one)[0] = 1;
  return one;
}

// What a reader of one kind of set says when it refuses a text.
struct set_texts
{
  std::string_view magic;
  const char* bad_magic;
  const char* unsupported;
  const char* decrypt_failure;
  const char* plain_legacy_failure;
  const char* sealed_legacy_failure;
  const char* body_failure;
  std::uint64_t highest_body_version;
};
const set_texts UNSIGNED_SET_TEXTS{UNSIGNED_TX_MAGIC,
                                   "Bad magic from unsigned tx",
                                   "Unsupported version in unsigned tx",
                                   "Failed to decrypt unsigned tx: ",
                                   "Failed to parse data from unsigned tx",
                                   "Failed to parse data from unsigned tx",
                                   "Failed to parse data from unsigned tx",
                                   HIGHEST_UNSIGNED_BODY_VERSION};
const set_texts SIGNED_SET_TEXTS{SIGNED_TX_MAGIC,
                                 "Bad magic from signed transaction",
                                 "Unsupported version in signed transaction",
                                 "Failed to decrypt signed transaction: ",
                                 "Failed to parse data from signed transaction",
                                 "Failed to parse decrypted data from signed transaction",
                                 "Failed to deserialize signed transaction",
                                 HIGHEST_SIGNED_BODY_VERSION};

// Magic, version byte, then the older portable form (3: plain, 4: sealed) or the sealed
// body (5). False, after one warning line, for anything else.
template <typename Set, typename Decrypt>
bool read_set_text(const std::string& text, const set_texts& t, bool load_deprecated, Decrypt&& decrypt, Set& set)
{
  const std::size_t magiclen = t.magic.size();
  if (text.size() < magiclen || text.compare(0, magiclen, t.magic) != 0)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, t.bad_magic);
    return false;
  }
  // The magic alone has no version byte: as unsupported as any unknown one.
  const char version = text.size() > magiclen ? text[magiclen] : '\0';
  if (version != '\003' && version != '\004' && version != CURRENT_SET_FILE_VERSION)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, t.unsupported);
    return false;
  }
  if (version != CURRENT_SET_FILE_VERSION && !load_deprecated)
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Not loading deprecated format");
    return false;
  }
  std::string payload = text.substr(magiclen + 1);
  if (version != '\003')
  {
    try
    {
      payload = decrypt(payload);
    }
    catch (const std::exception& e)
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, t.decrypt_failure << e.what());
      return false;
    }
  }
  bool read = false;
  try
  {
    if (version == CURRENT_SET_FILE_VERSION)
    {
      std::uint64_t body_version = 0;
      read = body_version_of(payload, body_version) && body_version <= t.highest_body_version &&
             read_exchange_payload(payload, set);
    }
    else
    {
      legacy::read_legacy_payload(payload, set);
      read = true;
    }
  }
  catch (...)
  {
    read = false;
  }
  if (!payload.empty())
    memwipe(&payload[0], payload.size());
  if (!read)
  {
    const char* why = version == CURRENT_SET_FILE_VERSION ? t.body_failure
                      : version == '\004'                ? t.sealed_legacy_failure
                                                         : t.plain_legacy_failure;
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, why);
  }
  return read;
}

std::string raw_file_name(const std::string& signed_filename, std::size_t index, std::size_t count)
{
  return signed_filename + "_raw" + (count == 1 ? std::string() : "_" + std::to_string(index));
}
} // namespace

namespace detail
{
// A copy of the pending transaction's construction record, with the short payment id put
// back in the clear so that the signer can encrypt it again for its own transaction key.
tx_construction_data get_construction_data_with_decrypted_short_payment_id(const pending_tx& ptx,
                                                                            hw::device& hwdev)
{
  tx_construction_data construction_data = ptx.construction_data;
  std::vector<zazorededa::tx_extra_field_variant> fields;
  // A partly readable extra still gives the fields before the damage.
  zazorededa::parse_tx_extra(ptx.tx.extra, fields);
  const zazorededa::tx_extra_nonce* nonce = nullptr;
  for (const auto& field : fields)
    if ((nonce = std::get_if<zazorededa::tx_extra_nonce>(&field)))
      break;
  crypto::hash8 payment_id8{};
  bool found = false;
  if (nonce && zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce->nonce, payment_id8))
  {
    if (!ptx.user_dests.empty())
      found = hwdev.encrypt_payment_id(payment_id8, ptx.user_dests[0].addr.m_view_public_key, ptx.tx_key);
    else
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Encrypted payment id found, but no destinations public key, cannot decrypt");
  }
  if (found)
  {
    zazorededa::remove_field_from_tx_extra<zazorededa::tx_extra_nonce>(construction_data.extra);
    std::string extra_nonce;
    zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(extra_nonce, payment_id8);
    WALLET_THROW_IF(!zazorededa::add_extra_nonce_to_tx_extra(construction_data.extra, extra_nonce),
                    error::wallet_internal_error, "Failed to add decrypted payment id to tx extra");
    // The id itself stays out of the log.
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Decrypted the payment ID of a transaction");
  }
  memwipe(&payment_id8, sizeof(payment_id8));
  return construction_data;
}

// The whole file, or false after the line that says why: a missing file, or one that
// cannot be read or is larger than any set.
bool read_set_file(const std::string& filename, std::string& text)
{
  boost::system::error_code errcode;
  if (!boost::filesystem::exists(filename, errcode))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "File " << filename << " does not exist: " << errcode);
    return false;
  }
  if (!vivero2::load_from_file(filename, text, LARGEST_SET_FILE))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to load from " << filename);
    return false;
  }
  return true;
}
} // namespace detail

// ---------------------------------------------------------------- unsigned sets

std::string vivero2::dump_tx_to_str(const std::vector<pending_tx>& ptx_vector) const
{
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "saving " << ptx_vector.size() << " transactions");
  unsigned_tx_set txs;
  for (const pending_tx& tx : ptx_vector)
    txs.construction_list.push_back(detail::get_construction_data_with_decrypted_short_payment_id(tx, m_account.get_device()));
  txs.exported_outputs = export_outputs(false, 0, 0xffffffff);

  std::string body;
  if (!set_body_of(txs, body))
    return std::string();
  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Saving unsigned tx data: " << body.size() << " bytes");
  const std::string envelope = encrypt_with_view_secret_key(body, true);
  memwipe(&body[0], body.size());
  return std::string(UNSIGNED_TX_MAGIC) + CURRENT_SET_FILE_VERSION + envelope;
}

bool vivero2::save_tx(const std::vector<pending_tx>& ptx_vector, const std::string& filename) const
{
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "saving " << ptx_vector.size() << " transactions");
  const std::string text = dump_tx_to_str(ptx_vector);
  if (text.empty())
    return false;
  return save_to_file(filename, text, false);
}

bool vivero2::parse_unsigned_tx_from_str(const std::string& unsigned_tx_st, unsigned_tx_set& exported_txs) const
{
  const auto decrypt = [this](const std::string& payload) { return decrypt_with_view_secret_key(payload, true); };
  if (!read_set_text(unsigned_tx_st, UNSIGNED_SET_TEXTS, m_load_deprecated_formats, decrypt, exported_txs))
    return false;
  LOG_INFO_CAT(WALLET_LOG_CATEGORY,
               "Loaded tx unsigned data from binary: " << exported_txs.construction_list.size() << " transactions");
  return true;
}

bool vivero2::load_unsigned_tx(const std::string& unsigned_filename, unsigned_tx_set& exported_txs) const
{
  std::string s;
  return detail::read_set_file(unsigned_filename, s) && parse_unsigned_tx_from_str(s, exported_txs);
}

// ---------------------------------------------------------------- signing

void vivero2::sign_construction_record(const tx_construction_data& sd, std::size_t n, std::vector<pending_tx>& ptx,
                                       signed_tx_set& signed_txes)
{
  WALLET_THROW_IF(sd.sources.empty(), error::wallet_internal_error, "Empty sources");
  WALLET_THROW_IF(sd.unlock_time, error::nonzero_unlock_time);
  LOG_INFO_CAT(WALLET_LOG_CATEGORY, " " << (n + 1) << ": " << sd.sources.size() << " inputs, ring size "
                                    << sd.sources[0].outputs.size());
  signed_txes.pending_txs.push_back(pending_tx());
  pending_tx& entry = signed_txes.pending_txs.back();
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional_tx_keys;
  std::vector<zazorededa::tx_source_entry> sources = sd.sources;
  std::vector<zazorededa::tx_destination_entry> splitted_dsts = sd.splitted_dsts;
  const zazorededa::subaddress_table subaddresses(m_subaddresses.begin(), m_subaddresses.end());
  const bool r = zazorededa::construct_tx_and_get_tx_key(m_account.get_keys(), subaddresses, sources, splitted_dsts,
                                                         sd.change_dts.addr, sd.extra, entry.tx, tx_key,
                                                         additional_tx_keys, sd.use_rct, sd.rct_config,
                                                         sd.tagged_outputs);
  WALLET_THROW_IF(!r, error::tx_not_constructed, sd.sources, sd.splitted_dsts, m_nettype);

  if (m_store_tx_info && !is_all_zero(tx_key))
  {
    const crypto::hash txid = zazorededa::get_transaction_hash(entry.tx);
    m_tx_secret_keys[txid] = tx_key;
    m_additional_tx_secret_keys[txid] = additional_tx_keys;
  }

  entry.key_image_list = key_image_list_of(entry.tx);
  std::uint64_t amount_in = 0, amount_out = 0;
  for (const auto& source : sd.sources)
    amount_in += source.amount;
  for (const auto& destination : sd.splitted_dsts)
    amount_out += destination.amount;
  entry.fee = amount_in - amount_out;
  entry.dust = 0;
  entry.dust_in_fee = false;
  entry.change_dts = sd.change_dts;
  entry.selected_transfers = sd.selected_transfers;
  entry.tx_key = scalar_one();
  entry.additional_tx_keys.clear();
  entry.user_dests = sd.destinations;
  entry.construction_data = sd;

  ptx.push_back(entry);
  ptx.back().tx_key = tx_key;
  ptx.back().additional_tx_keys = additional_tx_keys;
  memwipe(&tx_key, sizeof(tx_key));
  for (crypto::secret_key& k : additional_tx_keys)
    memwipe(&k, sizeof(k));
}

void vivero2::collect_new_output_key_images(const pending_tx& signed_entry, const pending_tx& with_keys,
                                            signed_tx_set& signed_txes)
{
  const zazorededa::transaction& tx = signed_entry.tx;
  const crypto::hash txid = zazorededa::get_transaction_hash(tx);
  crypto::public_key tx_pub_key;
  crypto::secret_key_to_public_key(with_keys.tx_key, tx_pub_key);
  std::vector<crypto::public_key> additional_tx_pub_keys;
  for (const crypto::secret_key& k : with_keys.additional_tx_keys)
  {
    additional_tx_pub_keys.resize(additional_tx_pub_keys.size() + 1);
    crypto::secret_key_to_public_key(k, additional_tx_pub_keys.back());
  }

  hw::device& hwdev = m_account.get_device();
  hwdev.set_mode(hw::device::TRANSACTION_PARSE);
  const crypto::key_derivation identity_derivation = [] {
    crypto::key_derivation d;
    const rct::key id = rct::identity();
    std::memcpy(&d, id.bytes, sizeof(d));
    return d;
  }();
  crypto::key_derivation derivation;
  if (!hwdev.generate_key_derivation(tx_pub_key, m_account.get_keys().m_view_secret_key, derivation))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to generate key derivation from tx pubkey in <" << txid << ">, skipping");
    derivation = identity_derivation;
  }
  std::vector<crypto::key_derivation> additional_derivations;
  for (const crypto::public_key& key : additional_tx_pub_keys)
  {
    additional_derivations.push_back({});
    if (!hwdev.generate_key_derivation(key, m_account.get_keys().m_view_secret_key, additional_derivations.back()))
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                      "Failed to generate key derivation from additional tx pubkey in <" << txid << ">, skipping");
      additional_derivations.back() = identity_derivation;
    }
  }

  const zazorededa::subaddress_table subaddresses(m_subaddresses.begin(), m_subaddresses.end());
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    crypto::public_key output_public_key;
    if (!zazorededa::get_output_public_key(tx.vout[i], output_public_key))
      continue;
    // Stake outputs are spent by their own rules, never with a key image.
    if (std::holds_alternative<zazorededa::txout_to_stake>(tx.vout[i].target))
      continue;
    if (!zazorededa::is_out_to_acc_precomp(subaddresses, output_public_key, derivation, additional_derivations, i,
                                           hwdev, zazorededa::get_output_view_tag(tx.vout[i])))
      continue;
    zazorededa::keypair in_ephemeral;
    crypto::key_image ki;
    const bool ok = zazorededa::generate_key_image_helper(m_account.get_keys(), subaddresses, output_public_key,
                                                          tx_pub_key, additional_tx_pub_keys, i, in_ephemeral, ki,
                                                          hwdev);
    memwipe(&in_ephemeral.sec, sizeof(in_ephemeral.sec));
    if (ok)
      signed_txes.output_key_images[output_public_key] = ki;
    else
      LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "Failed to calculate key image");
  }
  memwipe(&derivation, sizeof(derivation));
  for (crypto::key_derivation& d : additional_derivations)
    memwipe(&d, sizeof(d));
}

bool vivero2::sign_tx(unsigned_tx_set& exported_txs, std::vector<pending_tx>& ptx, signed_tx_set& signed_txes)
{
  if (!std::get<2>(exported_txs.exported_outputs).empty())
    import_outputs(exported_txs.exported_outputs);
  else if (!std::get<2>(exported_txs.legacy_outputs).empty())
    import_outputs(exported_txs.legacy_outputs);

  for (std::size_t n = 0; n < exported_txs.construction_list.size(); ++n)
    sign_construction_record(exported_txs.construction_list[n], n, ptx, signed_txes);

  for (std::size_t n = 0; n < signed_txes.pending_txs.size(); ++n)
    collect_new_output_key_images(signed_txes.pending_txs[n], ptx[ptx.size() - signed_txes.pending_txs.size() + n],
                                  signed_txes);

  // The sender's view-only wallet takes every entry by position; an output whose key
  // image this wallet does not know gets the all-zero image, which the reader skips,
  // rather than a stored value that was never computed.
  signed_txes.all_key_images.assign(m_transfers.size(), crypto::key_image{});
  for (std::size_t i = 0; i < m_transfers.size(); ++i)
  {
    const transfer_details& td = m_transfers[i];
    if (!td.m_key_image_known || td.m_key_image_partial)
    {
      LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "WARNING: key image not known in signing wallet at index " << i);
      continue;
    }
    signed_txes.all_key_images[i] = td.m_key_image;
  }
  return true;
}

std::string vivero2::sign_tx_dump_to_str(unsigned_tx_set& exported_txs, std::vector<pending_tx>& ptx,
                                         signed_tx_set& signed_txes)
{
  sign_tx(exported_txs, ptx, signed_txes);
  std::string body;
  if (!set_body_of(signed_txes, body))
    return std::string();
  LOG_TRACE_CAT(WALLET_LOG_CATEGORY, "Saving signed tx data (with encryption): " << body.size() << " bytes");
  return std::string(SIGNED_TX_MAGIC) + CURRENT_SET_FILE_VERSION + encrypt_with_view_secret_key(body, true);
}

bool vivero2::sign_tx(unsigned_tx_set& exported_txs, const std::string& signed_filename, std::vector<pending_tx>& ptx,
                      bool export_raw)
{
  signed_tx_set signed_txes;
  const std::string text = sign_tx_dump_to_str(exported_txs, ptx, signed_txes);
  if (text.empty())
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to sign unsigned_tx_set");
    return false;
  }
  if (!save_to_file(signed_filename, text, false))
  {
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to save file to " << signed_filename);
    return false;
  }
  if (export_raw)
  {
    const std::size_t count = signed_txes.pending_txs.size();
    for (std::size_t i = 0; i < count; ++i)
    {
      const std::string blob = zazorededa::tx_to_blob(signed_txes.pending_txs[i].tx);
      const std::string hex = orvik::to_hex::string(
        orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size()));
      const std::string name = raw_file_name(signed_filename, i, count);
      if (!save_to_file(name, hex, false))
      {
        LOG_WARNING_CAT(WALLET_LOG_CATEGORY, "Failed to save file to " << name);
        return false;
      }
    }
  }
  return true;
}

bool vivero2::sign_tx(const std::string& unsigned_filename, const std::string& signed_filename,
                      std::vector<pending_tx>& ptx, std::function<bool(const unsigned_tx_set&)> accept_func,
                      bool export_raw)
{
  unsigned_tx_set exported_txs;
  if (!load_unsigned_tx(unsigned_filename, exported_txs))
    return false;
  if (accept_func && !accept_func(exported_txs))
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Transactions rejected by callback");
    return false;
  }
  return sign_tx(exported_txs, signed_filename, ptx, export_raw);
}

// ---------------------------------------------------------------- signed sets

bool vivero2::parse_tx_from_str(const std::string& signed_tx_st, std::vector<pending_tx>& ptx,
                                std::function<bool(const signed_tx_set&)> accept_func)
{
  const auto decrypt = [this](const std::string& payload) { return decrypt_with_view_secret_key(payload, true); };
  signed_tx_set signed_txs;
  if (!read_set_text(signed_tx_st, SIGNED_SET_TEXTS, m_load_deprecated_formats, decrypt, signed_txs))
    return false;
  LOG_WARNING_CAT(WALLET_LOG_CATEGORY,
                  "Loaded signed tx data from binary: " << signed_txs.pending_txs.size() << " transactions");
  for (const pending_tx& p : signed_txs.pending_txs)
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, zazorededa::obj_to_json_str(p.tx));

  if (accept_func && !accept_func(signed_txs))
  {
    LOG_INFO_CAT(WALLET_LOG_CATEGORY, "Transactions rejected by callback");
    return false;
  }
  if (!import_key_images(signed_txs.all_key_images, 0, boost::none))
    return false;
  for (const auto& entry : signed_txs.output_key_images)
    m_device_key_images.emplace(entry.first, entry.second);
  ptx = signed_txs.pending_txs;
  return true;
}

bool vivero2::load_tx(const std::string& signed_filename, std::vector<pending_tx>& ptx,
                      std::function<bool(const signed_tx_set&)> accept_func)
{
  std::string s;
  return detail::read_set_file(signed_filename, s) && parse_tx_from_str(s, ptx, accept_func);
}

void vivero2::cold_sign_tx(const std::vector<pending_tx>& ptx_vector, signed_tx_set& exported_txs,
                           const std::vector<zazorededa::address_parse_info>& dsts_info,
                           std::vector<std::string>& tx_device_aux)
{
  hw::device& dev = m_account.get_device();
  if (!dev.has_tx_cold_sign())
    throw std::invalid_argument("Device does not support cold sign protocol");

  unsigned_tx_set txs;
  for (const pending_tx& tx : ptx_vector)
    txs.construction_list.push_back(detail::get_construction_data_with_decrypted_short_payment_id(tx, dev));
  txs.legacy_outputs = legacy_outputs_t(0, m_transfers.size(), m_transfers);

  hw::device_cold* cold = cold_interface_of(dev);
  hw::cold_wallet_hooks hooks = cold_hooks();
  hw::cold_sign_aux aux;
  aux.recipients = dsts_info;
  if (use_fork_rules(15, -10))
    aux.range_proof_version = 4;
  else if (use_fork_rules(13, -10))
    aux.range_proof_version = 3;
  else if (use_fork_rules(10, -10))
    aux.range_proof_version = 2;
  else
    aux.range_proof_version = 1;
  aux.hard_fork = get_current_hard_fork();

  cold->sign_transaction_set(&hooks, txs, exported_txs, aux);
  tx_device_aux = aux.device_aux;

  LOG_DEBUG_CAT(WALLET_LOG_CATEGORY, "Signed tx data from hw: " << exported_txs.pending_txs.size() << " transactions");
  for (const pending_tx& p : exported_txs.pending_txs)
    LOG_WARNING_CAT(WALLET_LOG_CATEGORY, zazorededa::obj_to_json_str(p.tx));
}

void vivero2::cold_tx_aux_import(const std::vector<pending_tx>& ptx, const std::vector<std::string>& tx_device_aux)
{
  if (ptx.size() != tx_device_aux.size())
  {
    LOG_ERROR_CAT(WALLET_LOG_CATEGORY, "TX aux has invalid size");
    throw std::runtime_error("TX aux has invalid size");
  }
  for (std::size_t i = 0; i < ptx.size(); ++i)
    set_tx_device_aux(zazorededa::get_transaction_hash(ptx[i].tx), tx_device_aux[i]);
}
} // namespace tools
