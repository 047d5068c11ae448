#include "zazorededa_core/tx_construction.h"

#include <sodium/utils.h>
#include <sodium/crypto_verify_32.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <sstream>
#include <typeinfo>

#include "common/combinator.h"
#include "crypto/random.h"
#include "device/device.hpp"
#include "device/device_default.hpp"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "orvik/mlocker.h"
#include "orvik/scope_leave_handler.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/json_form.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"
#include "zazorededa_core/destination_classification.h"
#include "zazorededa_core/spent_output_keys.h"

namespace zazorededa {
namespace {
constexpr const char* log_category = "serialization";
constexpr const char* created_category = "construct_tx";

bool refuse(const std::string& message)
{
  LOG_ERROR_CAT(log_category, message);
  return false;
}

bool is_zero_key(const crypto::public_key& k)
{
  static const crypto::public_key zero{};
  return std::memcmp(&k, &zero, sizeof(k)) == 0;
}

bool is_zero_secret(const crypto::secret_key& k)
{
  unsigned char acc = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(&k);
  for (std::size_t i = 0; i < sizeof(k); ++i)
    acc |= p[i];
  return acc == 0;
}

// Uniform in [0, bound) from the program's random source; rejection keeps it unbiased.
std::uint64_t uniform_below(std::uint64_t bound)
{
  const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
  for (;;)
  {
    std::uint64_t v = 0;
    crypto::generate_random_bytes_thread_safe(sizeof(v), reinterpret_cast<std::uint8_t*>(&v));
    if (v < limit)
      return v % bound;
  }
}

template <typename T>
void shuffle_uniformly(std::vector<T>& v)
{
  for (std::size_t i = v.size(); i > 1; --i)
    std::swap(v[i - 1], v[uniform_below(i)]);
}

bool add_overflows(std::uint64_t a, std::uint64_t b) { return b > std::numeric_limits<std::uint64_t>::max() - a; }

// Steps 1.1 to 1.9: the extra rules of deposit transactions.
bool check_staking_request(const account_keys& keys, const std::vector<tx_source_entry>& sources,
                           const std::vector<tx_destination_entry>& destinations,
                           const std::vector<std::uint8_t>& extra, bool rct, const rct::RCTConfig& rct_config,
                           bool use_view_tags, const std::vector<std::uint16_t>& terms)
{
  if (terms.size() != destinations.size())
    return refuse("Staking metadata/destination count mismatch");
  if (!rct || !use_view_tags || rct_config.range_proof_kind != rct::range_proof_kinds::padded_bulletproof ||
      rct_config.bulletproof_version != 4)
    return refuse("Staking construction requires BP+ and view tags");
  hw::device& hwdev = keys.get_device();
  if (hwdev.get_type() != hw::device::SOFTWARE || hwdev.get_mode() == hw::device::TRANSACTION_CREATE_FAKE)
    return refuse("Staking construction requires real software signing");
  if (sources.empty() || sources.size() > STAKING_MAX_SOURCES || destinations.size() < STAKING_MIN_DESTINATIONS ||
      destinations.size() > STAKING_MAX_DESTINATIONS || extra.size() > MAX_CONSTRUCTED_TX_EXTRA_SIZE)
    return refuse("Staking construction bounds exceeded");
  std::uint64_t inputs = 0;
  for (const tx_source_entry& s : sources)
  {
    if (!s.is_rct || s.outputs.size() != STAKING_RING_SIZE || s.real_output >= STAKING_RING_SIZE ||
        add_overflows(inputs, s.amount))
      return refuse("Invalid staking funding source");
    inputs += s.amount;
  }
  std::uint64_t outputs = 0;
  for (const tx_destination_entry& d : destinations)
  {
    if (add_overflows(outputs, d.amount))
      return refuse("Staking destination amount overflow");
    outputs += d.amount;
  }
  if (outputs > inputs)
    return refuse("Insufficient staking funds");
  bool any_stake = false;
  for (std::size_t i = 0; i < destinations.size(); ++i)
  {
    if (terms[i] == 0)
      continue;
    const std::uint64_t rate = staking_term_rate(terms[i]);
    std::uint64_t reward = 0;
    if (rate == 0 || destinations[i].amount == 0 || !staking_reward(destinations[i].amount, rate, reward) ||
        reward == 0 || add_overflows(reward, destinations[i].amount))
      return refuse("Invalid staking amount or term");
    any_stake = true;
  }
  if (!any_stake)
    return refuse("No staking destination");
  return true;
}

// The software device's derivation of the payment id's view key with the transaction
// key, kept for the build (locked, wiped) so that the output to that key takes it again.
struct build_derivation
{
  hw::core::device_default* software = nullptr;
  orvik::mlocked<tools::scrubbed<hw::core::device_default::destination_derivation>> made;
  bool kept = false;

  explicit build_derivation(hw::device& hwdev)
  {
    // Exactly the software device: a class built on it may do these steps its own way.
    if (typeid(hwdev) == typeid(hw::core::device_default))
      software = static_cast<hw::core::device_default*>(&hwdev);
  }
  const hw::core::device_default::destination_derivation* kept_one() const { return kept ? &made : nullptr; }
};

// Step 5: encrypts a short payment id for its single recipient, or adds a dummy one so
// that payments with and without an id look alike.
bool handle_payment_id(transaction& tx, const std::vector<tx_destination_entry>& destinations,
                       const boost::optional<account_public_address>& change_addr, const crypto::secret_key& tx_key,
                       hw::device& hwdev, build_derivation& shared)
{
  const auto encrypt = [&](crypto::hash8& id, const crypto::public_key& view_key) {
    if (!shared.software)
      return hwdev.encrypt_payment_id(id, view_key, tx_key);
    shared.made.view_key = view_key;
    shared.kept = shared.software->generate_key_derivation(view_key, tx_key, shared.made.derivation);
    return shared.kept && shared.software->encrypt_payment_id_with(id, shared.made);
  };
  std::vector<tx_extra_field_variant> fields;
  if (!parse_tx_extra(tx.extra, fields))
  {
    LOG_WARNING_CAT(log_category, "Failed to parse tx extra");
    return true;
  }
  bool has_payment_id = false;
  tx_extra_nonce nonce;
  if (find_tx_extra_field_by_type(fields, nonce))
  {
    crypto::hash8 short_id;
    crypto::hash long_id;
    if (get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, short_id))
    {
      // The clear id stays out of the log: it ties the payment to the recipient.
      LOG_DEBUG_CAT(log_category, "Encrypting payment id");
      const crypto::public_key view_key = get_destination_view_key_pub(destinations, change_addr);
      if (is_zero_key(view_key))
        return refuse("Destinations have to have exactly one output to support encrypted payment ids");
      if (!encrypt(short_id, view_key))
        return refuse("Failed to encrypt payment id");
      blobdata new_nonce;
      set_encrypted_payment_id_to_tx_extra_nonce(new_nonce, short_id);
      remove_field_from_tx_extra<tx_extra_nonce>(tx.extra);
      if (!add_extra_nonce_to_tx_extra(tx.extra, new_nonce))
        return refuse("Failed to add encrypted payment id to tx extra");
      LOG_INFO_CAT(log_category, "Encrypted payment ID: " << short_id);
      has_payment_id = true;
    }
    else if (get_payment_id_from_tx_extra_nonce(nonce.nonce, long_id))
      has_payment_id = true;
  }
  if (has_payment_id || destinations.size() > MAX_DESTINATIONS_WITH_DUMMY_PAYMENT_ID)
    return true;
  const crypto::public_key view_key = get_destination_view_key_pub(destinations, change_addr);
  if (is_zero_key(view_key))
  {
    LOG_ERROR_CAT(log_category, "Failed to get key to encrypt dummy payment id with");
    return true;
  }
  crypto::hash8 dummy{};
  encrypt(dummy, view_key);
  blobdata dummy_nonce;
  set_encrypted_payment_id_to_tx_extra_nonce(dummy_nonce, dummy);
  if (!add_extra_nonce_to_tx_extra(tx.extra, dummy_nonce))
    LOG_ERROR_CAT(log_category, "Failed to add dummy encrypted payment id to tx extra");
  return true;
}

// The inputs from the sources, each with its one-time keys (the secrets page-locked by
// their type) and key image, kept ones taken from kept_keys; their amounts summed into
// inputs_money. False, refused, on a bad source or an overflowing sum.
bool add_inputs(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                const std::vector<tx_source_entry>& sources, spent_output_keys* kept_keys, hw::device& hwdev,
                transaction& tx, std::vector<keypair>& in_keys, std::uint64_t& inputs_money)
{
  in_keys.reserve(sources.size());
  for (std::size_t i = 0; i < sources.size(); ++i)
  {
    const tx_source_entry& src = sources[i];
    if (src.real_output >= src.outputs.size())
    {
      std::ostringstream m;
      m << "real_output index (" << src.real_output << ")bigger than output_keys.size()=" << src.outputs.size();
      return refuse(m.str());
    }
    // A wrapped sum would misstate the fee and let outputs pass for covered.
    if (add_overflows(inputs_money, src.amount))
      return refuse("Transaction inputs money overflows");
    inputs_money += src.amount;
    in_keys.emplace_back();
    keypair& in_ephemeral = in_keys.back();
    std::memset(&in_ephemeral.pub, 0, sizeof(in_ephemeral.pub));
    crypto::key_image image;
    const crypto::public_key spent_key = rct::rct2pk(src.outputs[src.real_output].second.dest);
    const spent_output_keys::entry* kept = kept_keys ? kept_keys->find(spent_key) : nullptr;
    if (kept)
    {
      in_ephemeral.pub = spent_key;
      in_ephemeral.sec = kept->sec;
      image = kept->image;
    }
    else if (!generate_key_image_helper(sender_account_keys, subaddresses, spent_key, src.real_output_tx_key,
                                        src.real_output_additional_tx_keys, src.real_output_in_tx_index,
                                        in_ephemeral, image, hwdev))
      return refuse("Key image generation failed!");
    if (crypto_verify_32(reinterpret_cast<const unsigned char*>(&in_ephemeral.pub),
                         reinterpret_cast<const unsigned char*>(&spent_key)) != 0)
    {
      // Neither the ring position nor the spent member's key or origin: they would name
      // the real input of a ring.
      LOG_ERROR_CAT(log_category, "derived public key mismatch with output public key at index "
                                    << i << "! \nderived_key:"
                                    << orvik::to_hex::string(orvik::as_byte_span(in_ephemeral.pub)));
      LOG_ERROR_CAT(log_category, "amount " << src.amount << ", rct " << (src.is_rct ? 1 : 0));
      return false;
    }
    if (kept_keys && !kept)
      kept_keys->add(spent_key, in_ephemeral.sec, image);
    txin_to_key in;
    in.amount = src.amount;
    in.k_image = image;
    std::vector<std::uint64_t> absolute;
    absolute.reserve(src.outputs.size());
    for (const auto& member : src.outputs)
      absolute.push_back(member.first);
    in.key_offsets = absolute_output_offsets_to_relative(absolute);
    tx.vin.push_back(in);
  }
  return true;
}

// The destinations (and their staking terms, in step) in a uniformly random order when
// shuffle_outs; the terms in their new order.
std::vector<std::uint16_t> shuffle_destinations(std::vector<tx_destination_entry>& destinations, bool shuffle_outs,
                                                const std::vector<std::uint16_t>* staking_terms)
{
  std::vector<std::uint16_t> terms;
  if (staking_terms)
    terms = *staking_terms;
  if (shuffle_outs)
  {
    if (!staking_terms)
      shuffle_uniformly(destinations);
    else
    {
      std::vector<std::size_t> order(destinations.size());
      std::iota(order.begin(), order.end(), 0);
      shuffle_uniformly(order);
      tools::apply_permutation(order, [&](std::size_t a, std::size_t b) {
        std::swap(destinations[a], destinations[b]);
        std::swap(terms[a], terms[b]);
      });
    }
  }
  return terms;
}

// Inputs in descending key-image order; sources and keys follow.
void order_inputs_by_key_image(transaction& tx, std::vector<keypair>& in_keys, std::vector<tx_source_entry>& sources)
{
  std::vector<std::size_t> by_image(sources.size());
  std::iota(by_image.begin(), by_image.end(), 0);
  std::sort(by_image.begin(), by_image.end(), [&](std::size_t a, std::size_t b) {
    const txin_to_key& ia = std::get<txin_to_key>(tx.vin[a]);
    const txin_to_key& ib = std::get<txin_to_key>(tx.vin[b]);
    return std::memcmp(&ia.k_image, &ib.k_image, sizeof(ia.k_image)) > 0;
  });
  tools::apply_permutation(by_image, [&](std::size_t a, std::size_t b) {
    std::swap(tx.vin[a], tx.vin[b]);
    std::swap(in_keys[a], in_keys[b]);
    std::swap(sources[a], sources[b]);
  });
}

// One output per destination, in their order, with the keys the software device (or the
// device) derives; amounts summed into outputs_money. False, refused, on a destination
// that cannot be paid or an overflowing sum.
bool add_outputs(const account_keys& sender_account_keys, const std::vector<tx_destination_entry>& destinations,
                 const boost::optional<account_public_address>& change_addr, bool change_is_own,
                 const crypto::public_key& tx_pub, const crypto::secret_key& tx_key,
                 const std::vector<crypto::secret_key>& additional_tx_keys, bool need_additional_txkeys, bool rct,
                 bool use_view_tags, const std::vector<std::uint16_t>* staking_terms,
                 const std::vector<std::uint16_t>& terms, hw::device& hwdev, build_derivation& shared,
                 transaction& tx, std::vector<crypto::public_key>& additional_tx_public_keys,
                 std::vector<rct::key>& amount_keys, std::uint64_t& outputs_money)
{
  const std::optional<account_public_address> change_for_device =
    change_addr ? std::optional<account_public_address>(*change_addr) : std::nullopt;
  for (std::size_t output_index = 0; output_index < destinations.size(); ++output_index)
  {
    const tx_destination_entry& dst = destinations[output_index];
    if (!rct && dst.amount == 0)
      return refuse("Destination with wrong amount: " + std::to_string(dst.amount));
    if (change_addr && dst.addr == *change_addr && dst.amount != 0 && !change_is_own)
      return refuse("Non-zero amount change address is not recognized as belonging to the sender account");
    crypto::public_key out_key;
    crypto::view_tag view_tag{};
    const bool made =
      shared.software
        ? shared.software->generate_output_ephemeral_keys_with(
            shared.kept_one(), tx.version, sender_account_keys, tx_pub, tx_key, dst, change_for_device, output_index,
            need_additional_txkeys, additional_tx_keys, additional_tx_public_keys, amount_keys, out_key, use_view_tags,
            view_tag)
        : hwdev.generate_output_ephemeral_keys(tx.version, sender_account_keys, tx_pub, tx_key, dst,
                                               change_for_device, output_index, need_additional_txkeys,
                                               additional_tx_keys, additional_tx_public_keys, amount_keys, out_key,
                                               use_view_tags, view_tag);
    if (!made)
      return refuse("Failed to generate output ephemeral keys");
    tx_out out;
    set_tx_out(dst.amount, out_key, use_view_tags, view_tag, out);
    if (staking_terms && terms[output_index] != 0)
    {
      txout_to_stake stake;
      stake.key = out_key;
      stake.view_tag = view_tag;
      stake.principal = dst.amount;
      stake.term_days = terms[output_index];
      out.target = stake;
    }
    tx.vout.push_back(out);
    if (add_overflows(outputs_money, dst.amount))
      return refuse("Transaction outputs money overflows");
    outputs_money += dst.amount;
  }
  return true;
}

// Version 1: a ring signature per input (none under a null spend key), and the
// transaction logged with its rings and signatures.
void sign_with_rings(const std::vector<tx_source_entry>& sources, const std::vector<keypair>& in_keys,
                     bool zero_secret, transaction& tx)
{
  const crypto::hash prefix_hash = get_transaction_prefix_hash(static_cast<const transaction_prefix&>(tx));
  std::ostringstream collected;
  for (std::size_t i = 0; i < sources.size(); ++i)
  {
    const tx_source_entry& src = sources[i];
    std::vector<crypto::public_key> ring_keys;
    ring_keys.reserve(src.outputs.size());
    for (const auto& member : src.outputs)
      ring_keys.push_back(rct::rct2pk(member.second.dest));
    std::vector<const crypto::public_key*> ring_pointers;
    for (const crypto::public_key& k : ring_keys)
      ring_pointers.push_back(&k);
    tx.signatures.emplace_back();
    std::vector<crypto::signature>& sigs = tx.signatures.back();
    sigs.resize(src.outputs.size());
    if (!zero_secret)
      crypto::generate_ring_signature(prefix_hash, std::get<txin_to_key>(tx.vin[i]).k_image, ring_pointers.data(),
                                      ring_pointers.size(), in_keys[i].sec, src.real_output, sigs.data());
    collected << "pub_keys:\n";
    for (const crypto::public_key& k : ring_keys)
      collected << k << "\n";
    collected << "signatures:\n";
    for (const crypto::signature& s : sigs)
      collected << s << "\n";
    // The ring position is left out: it names the spent member.
    collected << "prefix_hash:" << prefix_hash << "\n";
  }
  LOG_INFO_CAT(created_category, "transaction_created: " << get_transaction_hash(tx) << "\n"
                                                         << obj_to_json_str(tx) << "\n"
                                                         << collected.str());
}

// Version 2: the amounts hidden and the RingCT signatures made, the input secrets and
// output masks wiped however signing ends. False, refused, when the signer's masks do
// not match the outputs.
bool sign_ringct(const std::vector<tx_source_entry>& sources, const std::vector<keypair>& in_keys,
                 const std::vector<rct::key>& amount_keys, const rct::RCTConfig& rct_config,
                 const std::vector<std::uint16_t>* staking_terms, const std::vector<std::uint16_t>& terms,
                 hw::device& hwdev, transaction& tx)
{
  const bool simple = sources.size() > 1 || rct_config.range_proof_kind != rct::range_proof_kinds::borromean;
  std::uint64_t amount_in = 0, amount_out = 0;
  // A normal return, a refusal or a throw of the signer or the device: the input
  // secrets here and the output masks further down are wiped all the same.
  rct::ctkeyV inSk;
  const auto wipe_inSk = orvik::misc_utils::create_scope_leave_handler(
    [&inSk]() { memwipe(inSk.data(), inSk.size() * sizeof(rct::ctkey)); });
  inSk.reserve(sources.size()); // exact, so no reallocation leaves a copy behind
  rct::keyV destination_keys;
  std::vector<std::uint64_t> inamounts, outamounts;
  std::vector<unsigned int> index;
  for (std::size_t i = 0; i < sources.size(); ++i)
  {
    amount_in += sources[i].amount;
    inamounts.push_back(sources[i].amount);
    index.push_back(static_cast<unsigned int>(sources[i].real_output));
    rct::ctkey secret;
    secret.dest = rct::to_key(in_keys[i].sec);
    secret.mask = sources[i].mask;
    inSk.push_back(secret);
    memwipe(&secret, sizeof(secret));
  }
  for (const tx_out& out : tx.vout)
  {
    crypto::public_key k;
    get_output_public_key(out, k);
    destination_keys.push_back(rct::pk2rct(k));
    outamounts.push_back(out.amount);
    amount_out += out.amount;
  }
  rct::ctkeyM mixRing;
  if (simple)
  {
    mixRing.resize(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
      for (const auto& member : sources[i].outputs)
        mixRing[i].push_back(member.second);
  }
  else
  {
    const std::size_t ring_size = sources[0].outputs.size();
    mixRing.resize(ring_size);
    for (std::size_t n = 0; n < ring_size; ++n)
      for (const tx_source_entry& s : sources)
        mixRing[n].push_back(s.outputs[n].second);
  }
  if (!simple && amount_in > amount_out)
    outamounts.push_back(amount_in - amount_out);
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (sources[i].is_rct)
      std::get<txin_to_key>(tx.vin[i]).amount = 0;
  for (tx_out& out : tx.vout)
    out.amount = 0;

  crypto::hash prefix_hash;
  get_transaction_prefix_hash(tx, prefix_hash, hwdev);
  rct::ctkeyV outSk;
  const auto wipe_outSk = orvik::misc_utils::create_scope_leave_handler(
    [&outSk]() { memwipe(outSk.data(), outSk.size() * sizeof(rct::ctkey)); });
  outSk.reserve(tx.vout.size());
  if (staking_terms)
  {
    std::vector<bool> public_outputs;
    for (std::uint16_t t : terms)
      public_outputs.push_back(t != 0);
    tx.rct_signatures = rct::genRctSimpleWithPublicOutputs(rct::to_key(prefix_hash), inSk, destination_keys,
                                                           inamounts, outamounts, amount_in - amount_out, mixRing,
                                                           amount_keys, index, outSk, rct_config, hwdev,
                                                           public_outputs);
  }
  else if (simple)
    tx.rct_signatures = rct::genRctSimple(rct::to_key(prefix_hash), inSk, destination_keys, inamounts, outamounts,
                                          amount_in - amount_out, mixRing, amount_keys, index, outSk, rct_config,
                                          hwdev);
  else
    tx.rct_signatures = rct::genRct(rct::to_key(prefix_hash), inSk, destination_keys, outamounts, mixRing,
                                    amount_keys, static_cast<unsigned int>(sources[0].real_output), outSk,
                                    rct_config, hwdev);
  if (outSk.size() != tx.vout.size())
    return refuse("outSk size does not match vout");
  LOG_INFO_CAT(created_category, "transaction_created: " << get_transaction_hash(tx) << "\n"
                                                         << obj_to_json_str(tx) << "\n");
  return true;
}

bool construct_tx_with_tx_key_impl(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                                   std::vector<tx_source_entry>& sources,
                                   std::vector<tx_destination_entry>& destinations,
                                   const boost::optional<account_public_address>& change_addr,
                                   const std::vector<std::uint8_t>& extra, transaction& tx,
                                   const crypto::secret_key& tx_key,
                                   const std::vector<crypto::secret_key>& additional_tx_keys, bool rct,
                                   const rct::RCTConfig& rct_config, bool shuffle_outs, bool use_view_tags,
                                   const std::vector<std::uint16_t>* staking_terms, spent_output_keys* kept_keys)
{
  hw::device& hwdev = sender_account_keys.get_device();
  // Another device may hand out secrets that hold for one of its runs only.
  if (hwdev.get_type() != hw::device::SOFTWARE)
    kept_keys = nullptr;
  if (staking_terms &&
      !check_staking_request(sender_account_keys, sources, destinations, extra, rct, rct_config, use_view_tags,
                             *staking_terms))
    return false;
  if (sources.empty())
    return refuse("Empty sources");

  bool change_is_own = false;
  if (change_addr)
  {
    const auto found = subaddresses.find(change_addr->m_spend_public_key);
    const subaddress_index index = found == subaddresses.end() ? subaddress_index{0, 0} : found->second;
    change_is_own = hwdev.get_subaddress(sender_account_keys, index) == *change_addr;
  }

  tx.set_null();
  tx.version = rct ? 2 : 1;
  tx.unlock_time = 0;
  tx.extra = extra;

  build_derivation shared(hwdev);
  if (!handle_payment_id(tx, destinations, change_addr, tx_key, hwdev, shared))
    return false;

  std::vector<keypair> in_keys;
  std::uint64_t inputs_money = 0;
  if (!add_inputs(sender_account_keys, subaddresses, sources, kept_keys, hwdev, tx, in_keys, inputs_money))
    return false;

  const std::vector<std::uint16_t> terms = shuffle_destinations(destinations, shuffle_outs, staking_terms);

  order_inputs_by_key_image(tx, in_keys, sources);

  std::uint64_t standard_count = 0, subaddress_count = 0;
  account_public_address single_subaddress{};
  classify_addresses(destinations, change_addr, standard_count, subaddress_count, single_subaddress);

  crypto::public_key tx_pub;
  {
    rct::key r;
    if (standard_count == 0 && subaddress_count == 1)
      hwdev.scalarmultKey(r, rct::pk2rct(single_subaddress.m_spend_public_key), rct::to_key(tx_key));
    else
      hwdev.scalarmultBase(r, rct::to_key(tx_key));
    tx_pub = rct::rct2pk(r);
  }
  remove_field_from_tx_extra<tx_extra_pub_key>(tx.extra);
  add_tx_pub_key_to_extra(tx, tx_pub);

  const bool need_additional_txkeys = subaddress_count > 0 && (standard_count > 0 || subaddress_count > 1);
  if (need_additional_txkeys && additional_tx_keys.size() != destinations.size())
    return refuse("Wrong amount of additional tx keys");

  std::vector<crypto::public_key> additional_tx_public_keys;
  std::vector<rct::key> amount_keys;
  std::uint64_t outputs_money = 0;
  if (!add_outputs(sender_account_keys, destinations, change_addr, change_is_own, tx_pub, tx_key, additional_tx_keys,
                   need_additional_txkeys, rct, use_view_tags, staking_terms, terms, hwdev, shared, tx,
                   additional_tx_public_keys, amount_keys, outputs_money))
    return false;

  if (additional_tx_public_keys.size() != additional_tx_keys.size())
    return refuse("Internal error creating additional public keys");

  remove_field_from_tx_extra<tx_extra_additional_pub_keys>(tx.extra);
  LOG_DEBUG_CAT(log_category, "tx pubkey: " << tx_pub);
  if (need_additional_txkeys)
  {
    LOG_DEBUG_CAT(log_category, "additional tx pubkeys: ");
    for (const crypto::public_key& k : additional_tx_public_keys)
      LOG_DEBUG_CAT(log_category, k);
    add_additional_tx_pub_keys_to_extra(tx.extra, additional_tx_public_keys);
  }
  if (!sort_tx_extra(tx.extra, tx.extra, false))
    return false;
  if (tx.extra.size() > MAX_CONSTRUCTED_TX_EXTRA_SIZE)
  {
    std::ostringstream m;
    m << "TX extra size (" << tx.extra.size() << ") is greater than max allowed (" << MAX_CONSTRUCTED_TX_EXTRA_SIZE
      << ")";
    return refuse(m.str());
  }
  if (outputs_money > inputs_money)
  {
    std::ostringstream m;
    m << "Transaction inputs money (" << inputs_money << ") less than outputs money (" << outputs_money << ")";
    return refuse(m.str());
  }

  const bool zero_secret = is_zero_secret(sender_account_keys.m_spend_secret_key);
  if (zero_secret)
    LOG_DEBUG_CAT(log_category, "Null secret key, skipping signatures");

  if (tx.version == 1)
    sign_with_rings(sources, in_keys, zero_secret, tx);
  else if (!sign_ringct(sources, in_keys, amount_keys, rct_config, staking_terms, terms, hwdev, tx))
    return false;
  tx.forget_cached_hashes();
  return true;
}
} // namespace

std::uint64_t staking_term_rate(std::uint16_t term_days)
{
  switch (term_days)
  {
  case 10: return 33;
  case 30: return 100;
  case 90: return 300;
  case 180: return 500;
  case 365: return 1000;
  default: return 0;
  }
}

bool staking_reward(std::uint64_t principal, std::uint64_t rate, std::uint64_t& reward)
{
  const std::uint64_t whole = principal / 10000, part = principal % 10000;
  if (whole != 0 && rate > std::numeric_limits<std::uint64_t>::max() / whole)
    return false;
  const std::uint64_t first = rate * whole;
  const std::uint64_t second = rate * part / 10000; // rate and part are small: no overflow
  if (add_overflows(first, second))
    return false;
  reward = first + second;
  return true;
}

bool construct_tx_with_tx_key(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                              std::vector<tx_source_entry>& sources, std::vector<tx_destination_entry>& destinations,
                              const boost::optional<account_public_address>& change_addr,
                              const std::vector<std::uint8_t>& extra, transaction& tx,
                              const crypto::secret_key& tx_key,
                              const std::vector<crypto::secret_key>& additional_tx_keys, bool rct,
                              const rct::RCTConfig& rct_config, bool shuffle_outs, bool use_view_tags,
                              spent_output_keys* kept_keys)
{
  return construct_tx_with_tx_key_impl(sender_account_keys, subaddresses, sources, destinations, change_addr, extra, tx,
                                       tx_key, additional_tx_keys, rct, rct_config, shuffle_outs, use_view_tags,
                                       nullptr, kept_keys);
}

bool construct_staking_tx_with_tx_key(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                                      std::vector<tx_source_entry>& sources,
                                      std::vector<tx_destination_entry>& destinations,
                                      const boost::optional<account_public_address>& change_addr,
                                      const std::vector<std::uint8_t>& extra, transaction& tx,
                                      const crypto::secret_key& tx_key,
                                      const std::vector<crypto::secret_key>& additional_tx_keys, bool rct,
                                      const rct::RCTConfig& rct_config, bool shuffle_outs, bool use_view_tags,
                                      const std::vector<std::uint16_t>& staking_terms)
{
  return construct_tx_with_tx_key_impl(sender_account_keys, subaddresses, sources, destinations, change_addr, extra, tx,
                                       tx_key, additional_tx_keys, rct, rct_config, shuffle_outs, use_view_tags,
                                       &staking_terms, nullptr);
}

bool construct_tx_and_get_tx_key(const account_keys& sender_account_keys, const subaddress_table& subaddresses,
                                 std::vector<tx_source_entry>& sources,
                                 std::vector<tx_destination_entry>& destinations,
                                 const boost::optional<account_public_address>& change_addr,
                                 const std::vector<std::uint8_t>& extra, transaction& tx, crypto::secret_key& tx_key,
                                 std::vector<crypto::secret_key>& additional_tx_keys, bool rct,
                                 const rct::RCTConfig& rct_config, bool use_view_tags, spent_output_keys* kept_keys)
{
  hw::device& hwdev = sender_account_keys.get_device();
  struct close_on_exit
  {
    hw::device& d;
    ~close_on_exit() { d.close_tx(); }
  } closer{hwdev};
  hwdev.open_tx(tx_key);

  std::uint64_t standard_count = 0, subaddress_count = 0;
  account_public_address single_subaddress{};
  classify_addresses(destinations, change_addr, standard_count, subaddress_count, single_subaddress);
  const bool need_additional_txkeys = subaddress_count > 0 && (standard_count > 0 || subaddress_count > 1);
  if (need_additional_txkeys)
  {
    additional_tx_keys.clear(); // each key wipes itself
    for (std::size_t i = 0; i < destinations.size(); ++i)
    {
      crypto::public_key pub;
      crypto::secret_key sec;
      hwdev.generate_keys(pub, sec, crypto::secret_key(), false);
      additional_tx_keys.push_back(sec);
    }
  }
  return construct_tx_with_tx_key(sender_account_keys, subaddresses, sources, destinations, change_addr, extra, tx,
                                  tx_key, additional_tx_keys, rct, rct_config, true, use_view_tags, kept_keys);
}

bool construct_tx(const account_keys& sender_account_keys, std::vector<tx_source_entry>& sources,
                  const std::vector<tx_destination_entry>& destinations,
                  const boost::optional<account_public_address>& change_addr, const std::vector<std::uint8_t>& extra,
                  transaction& tx)
{
  subaddress_table subaddresses;
  subaddresses[sender_account_keys.m_account_address.m_spend_public_key] = {0, 0};
  std::vector<tx_destination_entry> destinations_copy = destinations;
  crypto::secret_key tx_key;
  std::vector<crypto::secret_key> additional_tx_keys;
  const bool ok = construct_tx_and_get_tx_key(sender_account_keys, subaddresses, sources, destinations_copy,
                                              change_addr, extra, tx, tx_key, additional_tx_keys, false,
                                              {rct::range_proof_kinds::borromean, 0}, false);
  additional_tx_keys.clear();
  return ok; // tx_key wipes itself on leaving
}

} // namespace zazorededa
