#include "multisig/multisig_tx_builder_ringct.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <unordered_set>

#include <boost/optional/optional.hpp>

#include "crypto/crypto.h"
#include "crypto/random.h"
#include "device/device.hpp"
#include "orvik/hex.h"
#include "orvik/log.h"
#include "orvik/memwipe.h"
#include "ringct/bulletproofs.h"
#include "ringct/bulletproofs_plus.h"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils_basic.h"
#include "zazorededa_core/destination_classification.h"

namespace multisig {
namespace signing {
namespace {
constexpr const char* log_category = "multisig";
// Two nonces per signer and input.
constexpr std::uint64_t nonce_components = 2;

template <typename A, typename B>
bool same_32(const A& a, const B& b)
{
  static_assert(sizeof(A) == 32 && sizeof(B) == 32, "32-byte values only");
  return crypto::equal_in_constant_time(&a, &b, 32);
}

bool is_null_secret(const crypto::secret_key& k)
{
  static const unsigned char zero[32] = {};
  static_assert(sizeof(k) == sizeof(zero), "32-byte keys");
  return crypto::equal_in_constant_time(&k, zero, sizeof(zero));
}

template <typename T>
std::string key_hex(const T& value)
{
  return "<" + orvik::to_hex::string(orvik::as_byte_span(value)) + ">";
}

// Keys of a vector wiped when the scope ends, also on an early refusal.
struct wipe_keys_on_exit
{
  rct::keyV& keys;
  ~wipe_keys_on_exit()
  {
    if (!keys.empty())
      memwipe(keys.data(), keys.size() * sizeof(rct::key));
  }
};

bool view_tag_required(int bulletproof_version) { return bulletproof_version > 3; }

// Descending key-image order, the first byte most significant.
void sort_sources(std::vector<zazorededa::tx_source_entry>& sources)
{
  std::sort(sources.begin(), sources.end(), [](const zazorededa::tx_source_entry& a, const zazorededa::tx_source_entry& b) {
    return std::memcmp(a.multisig_data.ki.bytes, b.multisig_data.ki.bytes, sizeof(a.multisig_data.ki.bytes)) > 0;
  });
}

void make_tx_secret_key_seed(const crypto::secret_key& entropy, const std::vector<zazorededa::tx_source_entry>& sources,
                             crypto::secret_key& seed)
{
  static const std::string tag = "multisig_tx_privkeys_seed";
  std::vector<unsigned char> buffer(32 * (2 + sources.size()));
  rct::key tag_hash;
  rct::cn_fast_hash(tag_hash, tag.data(), tag.size());
  std::memcpy(buffer.data(), tag_hash.bytes, 32);
  std::memcpy(buffer.data() + 32, &entropy, 32);
  for (std::size_t i = 0; i < sources.size(); ++i)
    std::memcpy(buffer.data() + 64 + 32 * i, sources[i].multisig_data.ki.bytes, 32);
  rct::key digest;
  rct::cn_fast_hash(digest, buffer.data(), buffer.size());
  std::memcpy(seed.data, digest.bytes, sizeof(seed.data));
  memwipe(digest.bytes, sizeof(digest.bytes));
  memwipe(buffer.data(), buffer.size());
}

void make_tx_secret_keys(const crypto::secret_key& seed, std::size_t count, std::vector<crypto::secret_key>& keys)
{
  keys.clear(); // each key wipes itself
  keys.reserve(count);
  static const std::string tag = "multisig_tx_privkeys";
  rct::keyV buffer(2);
  std::memcpy(buffer[0].bytes, &seed, 32);
  rct::cn_fast_hash(buffer[1], tag.data(), tag.size());
  for (std::size_t i = 0; i < count; ++i)
  {
    buffer[1] = rct::hash_to_scalar(buffer);
    keys.push_back(rct::rct2sk(buffer[1]));
  }
  memwipe(buffer.data(), buffer.size() * sizeof(rct::key));
}

bool set_tx_extra(const zazorededa::account_keys& keys, const std::vector<zazorededa::tx_destination_entry>& destinations,
                  const zazorededa::tx_destination_entry& change, const crypto::secret_key& tx_key,
                  const crypto::public_key& tx_public_key, const std::vector<crypto::public_key>& additional_tx_public_keys,
                  const std::vector<std::uint8_t>& extra, zazorededa::transaction& tx)
{
  hw::device& hwdev = keys.get_device();
  const boost::optional<zazorededa::account_public_address> change_addr = change.addr;
  tx.extra = extra;
  std::vector<zazorededa::tx_extra_field_variant> fields;
  bool payment_id_rules = true;
  if (!zazorededa::parse_tx_extra(tx.extra, fields))
  {
    LOG_WARNING_CAT(log_category, "Failed to parse tx extra");
    payment_id_rules = false;
  }
  if (payment_id_rules)
  {
    zazorededa::tx_extra_nonce nonce;
    bool add_dummy = true;
    if (zazorededa::find_tx_extra_field_by_type(fields, nonce))
    {
      crypto::hash8 short_id;
      crypto::hash long_id;
      if (zazorededa::get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, short_id))
      {
        // The clear id stays out of the log: it ties the payment to its recipient.
        LOG_DEBUG_CAT(log_category, "Encrypting payment id");
        const crypto::public_key view_key = zazorededa::get_destination_view_key_pub(destinations, change_addr);
        if (same_32(view_key, crypto::null_pkey))
        {
          LOG_ERROR_CAT(log_category, "Destinations have to have exactly one output to support encrypted payment ids");
          return false;
        }
        if (!hwdev.encrypt_payment_id(short_id, view_key, tx_key))
        {
          LOG_ERROR_CAT(log_category, "Failed to encrypt payment id");
          return false;
        }
        zazorededa::blobdata new_nonce;
        zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(new_nonce, short_id);
        zazorededa::remove_field_from_tx_extra<zazorededa::tx_extra_nonce>(tx.extra);
        if (!zazorededa::add_extra_nonce_to_tx_extra(tx.extra, new_nonce))
        {
          LOG_ERROR_CAT(log_category, "Failed to add encrypted payment id to tx extra");
          return false;
        }
        LOG_INFO_CAT(log_category, "Encrypted payment ID: " << key_hex(short_id));
        add_dummy = false;
      }
      else if (zazorededa::get_payment_id_from_tx_extra_nonce(nonce.nonce, long_id))
        add_dummy = false;
    }
    // Payments without an id look like those with one.
    if (add_dummy && destinations.size() <= 2)
    {
      const crypto::public_key view_key = zazorededa::get_destination_view_key_pub(destinations, change_addr);
      if (same_32(view_key, crypto::null_pkey))
        LOG_ERROR_CAT(log_category, "Failed to get key to encrypt dummy payment id with");
      else
      {
        crypto::hash8 dummy{};
        // A failed encryption would put eight clear zero bytes in the transaction, which
        // mark it; without the dummy both sides still build the same extra field.
        if (!hwdev.encrypt_payment_id(dummy, view_key, tx_key))
          LOG_ERROR_CAT(log_category, "Failed to encrypt dummy payment id");
        else
        {
          zazorededa::blobdata dummy_nonce;
          zazorededa::set_encrypted_payment_id_to_tx_extra_nonce(dummy_nonce, dummy);
          if (!zazorededa::add_extra_nonce_to_tx_extra(tx.extra, dummy_nonce))
            LOG_ERROR_CAT(log_category, "Failed to add dummy encrypted payment id to tx extra");
        }
      }
    }
  }

  zazorededa::remove_field_from_tx_extra<zazorededa::tx_extra_pub_key>(tx.extra);
  zazorededa::add_tx_pub_key_to_extra(tx, tx_public_key);
  zazorededa::remove_field_from_tx_extra<zazorededa::tx_extra_additional_pub_keys>(tx.extra);
  LOG_DEBUG_CAT(log_category, "tx pubkey: " << key_hex(tx_public_key));
  if (!additional_tx_public_keys.empty())
  {
    LOG_DEBUG_CAT(log_category, "additional tx pubkeys: ");
    for (const crypto::public_key& k : additional_tx_public_keys)
      LOG_DEBUG_CAT(log_category, key_hex(k));
    zazorededa::add_additional_tx_pub_keys_to_extra(tx.extra, additional_tx_public_keys);
  }
  return zazorededa::sort_tx_extra(tx.extra, tx.extra, false);
}

bool compute_keys_for_destinations(const zazorededa::account_keys& keys, std::uint32_t subaddr_account,
                                   const std::vector<zazorededa::tx_destination_entry>& destinations,
                                   const zazorededa::tx_destination_entry& change, const std::vector<std::uint8_t>& extra,
                                   bool use_view_tags, bool reconstruction, const crypto::secret_key& seed,
                                   crypto::secret_key& tx_key, std::vector<crypto::secret_key>& additional_tx_keys,
                                   rct::keyV& output_public_keys, rct::keyV& output_amount_secret_keys,
                                   std::vector<crypto::view_tag>& view_tags, zazorededa::transaction& tx)
{
  hw::device& hwdev = keys.get_device();
  if (change.amount != 0)
  {
    if (!(change.addr == hwdev.get_subaddress(keys, {subaddr_account, 0})))
      return false;
    bool found = false;
    for (const auto& d : destinations)
      found = found || d.addr == change.addr;
    if (!found)
      return false;
  }

  std::uint64_t standard_count = 0, subaddress_count = 0;
  zazorededa::account_public_address single_subaddress{};
  const boost::optional<zazorededa::account_public_address> change_addr = change.addr;
  zazorededa::classify_addresses(destinations, change_addr, standard_count, subaddress_count, single_subaddress);
  const bool need_additional = subaddress_count + (standard_count > 0 ? 1 : 0) >= 2;

  std::vector<crypto::secret_key> made;
  make_tx_secret_keys(seed, need_additional ? destinations.size() + 1 : 1, made);
  if (!reconstruction)
  {
    tx_key = made[0];
    additional_tx_keys.assign(made.begin() + 1, made.end());
  }
  else
  {
    if (!same_32(tx_key, made[0]) || additional_tx_keys.size() + 1 != made.size())
      return false;
    for (std::size_t i = 0; i < additional_tx_keys.size(); ++i)
      if (!same_32(additional_tx_keys[i], made[i + 1]))
        return false;
  }

  rct::key tx_pub;
  if (standard_count == 0 && subaddress_count == 1)
    hwdev.scalarmultKey(tx_pub, rct::pk2rct(single_subaddress.m_spend_public_key), rct::to_key(tx_key));
  else
    hwdev.scalarmultBase(tx_pub, rct::to_key(tx_key));
  const crypto::public_key tx_public_key = rct::rct2pk(tx_pub);

  const std::optional<zazorededa::account_public_address> change_for_device = change.addr;
  std::vector<crypto::public_key> additional_tx_public_keys;
  std::vector<rct::key> amount_keys;
  output_public_keys.clear();
  view_tags.clear();
  for (std::size_t i = 0; i < destinations.size(); ++i)
  {
    crypto::public_key out_key;
    crypto::view_tag tag{};
    if (!hwdev.generate_output_ephemeral_keys(2, keys, tx_public_key, tx_key, destinations[i], change_for_device, i,
                                              need_additional, additional_tx_keys, additional_tx_public_keys,
                                              amount_keys, out_key, use_view_tags, tag))
    {
      if (!amount_keys.empty())
        memwipe(amount_keys.data(), amount_keys.size() * sizeof(rct::key));
      return false;
    }
    output_public_keys.push_back(rct::pk2rct(out_key));
    view_tags.push_back(tag);
  }
  output_amount_secret_keys = amount_keys;
  if (!amount_keys.empty())
    memwipe(amount_keys.data(), amount_keys.size() * sizeof(rct::key));
  if (output_amount_secret_keys.size() != destinations.size())
    return false;
  if (additional_tx_keys.size() != additional_tx_public_keys.size())
  {
    LOG_ERROR_CAT(log_category, "Internal error creating additional public keys");
    return false;
  }
  return set_tx_extra(keys, destinations, change, tx_key, tx_public_key, additional_tx_public_keys, extra, tx);
}

void set_tx_inputs(const std::vector<zazorededa::tx_source_entry>& sources, zazorededa::transaction& tx)
{
  tx.vin.clear();
  for (const auto& src : sources)
  {
    zazorededa::txin_to_key in;
    in.amount = 0;
    std::vector<std::uint64_t> absolute;
    absolute.reserve(src.outputs.size());
    for (const auto& member : src.outputs)
      absolute.push_back(member.first);
    in.key_offsets = zazorededa::absolute_output_offsets_to_relative(absolute);
    in.k_image = rct::to_key_image(src.multisig_data.ki);
    tx.vin.push_back(in);
  }
}

bool onetime_addresses_are_unique(const rct::keyV& keys)
{
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (same_32(keys[i], keys[j]))
        return false;
  return true;
}

bool set_tx_outputs_with_view_tags(const rct::keyV& output_public_keys, const std::vector<crypto::view_tag>& view_tags,
                                   zazorededa::transaction& tx)
{
  if (view_tags.size() != output_public_keys.size())
  {
    LOG_ERROR_CAT(log_category, "multisig signing protocol: internal error, view tag size mismatch.");
    return false;
  }
  tx.vout.clear();
  for (std::size_t i = 0; i < output_public_keys.size(); ++i)
  {
    zazorededa::tx_out out;
    zazorededa::set_tx_out(0, rct::rct2pk(output_public_keys[i]), true, view_tags[i], out);
    tx.vout.push_back(out);
  }
  return true;
}

// The proposer's single proof, its commitments replaced by the ones rebuilt here.
template <typename Proof>
bool reconstruct_proof(const std::vector<Proof>& old, std::size_t outputs, const rct::ctkeyV& outPk,
                       std::vector<Proof>& rebuilt, bool (*verify)(const std::vector<Proof>&))
{
  if (old.size() != 1)
    return false;
  rebuilt = old;
  rct::keyV& V = rebuilt[0].V;
  V.resize(outputs);
  for (std::size_t i = 0; i < outputs; ++i)
    V[i] = rct::scalarmultKey(outPk[i].mask, rct::INV_EIGHT);
  return verify(rebuilt);
}

bool try_reconstruct_range_proofs(int bulletproof_version, const rct::rctSigPrunable& old, std::size_t outputs,
                                  const rct::ctkeyV& outPk, rct::rctSigPrunable& rebuilt)
{
  if (bulletproof_version == 3)
    return reconstruct_proof<rct::Bulletproof>(old.bulletproofs, outputs, outPk, rebuilt.bulletproofs,
                                               &rct::bulletproof_VERIFY);
  if (bulletproof_version == 4)
    return reconstruct_proof<rct::BulletproofPlus>(old.bulletproofs_plus, outputs, outPk, rebuilt.bulletproofs_plus,
                                                   &rct::bulletproof_plus_VERIFY);
  return false;
}

bool set_tx_rct_signatures(std::uint64_t fee, const std::vector<zazorededa::tx_source_entry>& sources,
                           const std::vector<zazorededa::tx_destination_entry>& destinations,
                           const rct::keyV& input_secret_keys, const rct::keyV& output_public_keys,
                           const rct::keyV& output_amount_secret_keys, const rct::RCTConfig& rct_config,
                           bool reconstruction, zazorededa::transaction& tx,
                           std::vector<CLSAG_context_t>& clsag_contexts, rct::keyV& input_signing_keys)
{
  if (rct_config.range_proof_kind != rct::range_proof_kinds::padded_bulletproof ||
      (rct_config.bulletproof_version != 3 && rct_config.bulletproof_version != 4))
    return false;
  const bool plus = rct_config.bulletproof_version == 4;
  const std::size_t inputs = sources.size(), outputs = destinations.size();

  rct::rctSig rv;
  rv.type = plus ? rct::rct_type::bulletproof_plus : rct::rct_type::clsag;
  rv.txnFee = fee;
  rv.message = rct::to_key(zazorededa::get_transaction_prefix_hash(tx));

  std::vector<std::uint64_t> amounts(outputs);
  rct::keyV output_masks(outputs);
  rv.outPk.resize(outputs);
  rv.ecdhInfo.resize(outputs);
  for (std::size_t i = 0; i < outputs; ++i)
  {
    rv.outPk[i].dest = output_public_keys[i];
    amounts[i] = destinations[i].amount;
    output_masks[i] = rct::genCommitmentMask(output_amount_secret_keys[i]);
    rv.ecdhInfo[i].amount = rct::d2h(amounts[i]);
    rct::addKeys2(rv.outPk[i].mask, output_masks[i], rv.ecdhInfo[i].amount, rct::H);
    rct::ecdhEncode(rv.ecdhInfo[i], output_amount_secret_keys[i], true);
  }

  if (!reconstruction)
  {
    rv.p.bulletproofs.clear();
    rv.p.bulletproofs_plus.clear();
    if (plus)
      rv.p.bulletproofs_plus.push_back(rct::bulletproof_plus_PROVE(amounts, output_masks));
    else
      rv.p.bulletproofs.push_back(rct::bulletproof_PROVE(amounts, output_masks));
  }
  else if (!try_reconstruct_range_proofs(rct_config.bulletproof_version, tx.rct_signatures.p, outputs, rv.outPk, rv.p))
    return false;

  rv.mixRing.resize(inputs);
  for (std::size_t i = 0; i < inputs; ++i)
    for (const auto& member : sources[i].outputs)
      rv.mixRing[i].push_back(member.second);

  rct::keyV pseudo_masks(inputs);
  wipe_keys_on_exit pseudo_masks_wipe{pseudo_masks};
  if (!reconstruction)
  {
    rv.p.pseudoOuts.resize(inputs);
    rct::key& last = pseudo_masks[inputs - 1];
    last = rct::Z;
    for (const rct::key& m : output_masks)
      sc_add(last.bytes, last.bytes, m.bytes);
    for (std::size_t i = 0; i + 1 < inputs; ++i)
    {
      pseudo_masks[i] = rct::skGen();
      sc_sub(last.bytes, last.bytes, pseudo_masks[i].bytes);
      rct::genC(rv.p.pseudoOuts[i], pseudo_masks[i], sources[i].amount);
    }
    rct::genC(rv.p.pseudoOuts[inputs - 1], last, sources[inputs - 1].amount);
  }
  else
  {
    rv.p.pseudoOuts = tx.rct_signatures.p.pseudoOuts;
    if (rv.p.pseudoOuts.size() != inputs)
      return false;
    // fee·H + outputs − pseudo outputs must be the neutral element.
    rct::key balance = rct::scalarmultH(rct::d2h(fee));
    for (const auto& out : rv.outPk)
      rct::addKeys(balance, balance, out.mask);
    for (const auto& pseudo : rv.p.pseudoOuts)
      rct::subKeys(balance, balance, pseudo);
    if (!rct::equalKeys(balance, rct::I))
      return false;
  }

  const rct::key message = rct::get_pre_mlsag_hash(rv, hw::get_device("default"));

  rv.p.CLSAGs.resize(inputs);
  if (reconstruction && tx.rct_signatures.p.CLSAGs.size() != inputs)
    return false;
  clsag_contexts.clear();
  clsag_contexts.resize(inputs);
  if (!reconstruction)
  {
    if (!input_signing_keys.empty())
      memwipe(input_signing_keys.data(), input_signing_keys.size() * sizeof(rct::key));
    input_signing_keys.assign(inputs, rct::Z);
  }

  for (std::size_t i = 0; i < inputs; ++i)
  {
    const std::size_t n = sources[i].outputs.size();
    const std::size_t l = sources[i].real_output;
    if (l >= n)
      return false;
    rct::keyV P(n), C_nonzero(n);
    for (std::size_t j = 0; j < n; ++j)
    {
      P[j] = sources[i].outputs[j].second.dest;
      C_nonzero[j] = sources[i].outputs[j].second.mask;
    }
    rct::clsag& sig = rv.p.CLSAGs[i];
    if (!reconstruction)
    {
      sig.s.resize(n);
      for (std::size_t j = 0; j < n; ++j)
        sig.s[j] = j == l ? rct::Z : rct::skGen();
    }
    else
    {
      if (tx.rct_signatures.p.CLSAGs[i].s.size() != n)
        return false;
      sig.s = tx.rct_signatures.p.CLSAGs[i].s;
    }
    sig.c1 = rct::Z;

    rct::keyV z_holder(1);
    wipe_keys_on_exit z_wipe{z_holder};
    rct::key D_full;
    if (!reconstruction)
    {
      sc_sub(z_holder[0].bytes, sources[i].mask.bytes, pseudo_masks[i].bytes);
      ge_p3 hp;
      rct::hash_to_p3(hp, P[l]);
      rct::key hp_key;
      ge_p3_tobytes(hp_key.bytes, &hp);
      D_full = rct::scalarmultKey(hp_key, z_holder[0]);
      sig.D = rct::scalarmultKey(D_full, rct::INV_EIGHT);
    }
    else
    {
      sig.D = tx.rct_signatures.p.CLSAGs[i].D;
      D_full = rct::scalarmult8(sig.D);
    }
    sig.I = sources[i].multisig_data.ki;

    if (!clsag_contexts[i].init(P, C_nonzero, rv.p.pseudoOuts[i], message, sig.I, D_full,
                                static_cast<unsigned int>(l), sig.s, nonce_components))
      return false;

    if (!reconstruction)
    {
      rct::key mu_P, mu_C;
      if (!clsag_contexts[i].get_mu(mu_P, mu_C))
        return false;
      rct::key& key = input_signing_keys[i];
      sc_mul(key.bytes, mu_P.bytes, input_secret_keys[i].bytes);
      sc_muladd(key.bytes, mu_C.bytes, z_holder[0].bytes, key.bytes);
    }
  }

  tx.rct_signatures = std::move(rv);
  return true;
}

} // namespace

tx_builder_ringct_t::tx_builder_ringct_t() : initialized(false), reconstruction(false) {}

tx_builder_ringct_t::~tx_builder_ringct_t() { wipe_signing_keys(); }

void tx_builder_ringct_t::wipe_signing_keys()
{
  if (!input_signing_keys.empty())
    memwipe(input_signing_keys.data(), input_signing_keys.size() * sizeof(rct::key));
  input_signing_keys.clear();
}

bool tx_builder_ringct_t::init(const zazorededa::account_keys& keys, const std::vector<std::uint8_t>& extra,
                               std::uint32_t subaddr_account, const std::set<std::uint32_t>& subaddr_minor_indices,
                               std::vector<zazorededa::tx_source_entry>& sources,
                               std::vector<zazorededa::tx_destination_entry>& splitted_dsts,
                               const zazorededa::tx_destination_entry& change_dts, const rct::RCTConfig& rct_config,
                               bool use_rct, bool reconstruction_mode, crypto::secret_key& tx_key,
                               std::vector<crypto::secret_key>& additional_tx_keys,
                               crypto::secret_key& multisig_tx_key_entropy, zazorededa::transaction& tx)
{
  initialized = false;
  reconstruction = reconstruction_mode;
  if (!use_rct || sources.empty())
    return false;
  if (!reconstruction)
    tx.set_null();

  unsigned __int128 inputs_money = 0, outputs_money = 0;
  for (const auto& src : sources)
    inputs_money += src.amount;
  for (const auto& dst : splitted_dsts)
    outputs_money += dst.amount;
  if (outputs_money > inputs_money || inputs_money - outputs_money > std::numeric_limits<std::uint64_t>::max())
    return false;
  const std::uint64_t fee = static_cast<std::uint64_t>(inputs_money - outputs_money);

  const bool use_view_tags = view_tag_required(rct_config.bulletproof_version);
  tx.version = 2;
  tx.unlock_time = 0;

  sort_sources(sources);

  if (!reconstruction)
    multisig_tx_key_entropy = rct::rct2sk(rct::skGen());
  if (is_null_secret(multisig_tx_key_entropy))
    return false;

  crypto::secret_key seed;
  make_tx_secret_key_seed(multisig_tx_key_entropy, sources, seed);

  hw::device& hwdev = keys.get_device();
  zazorededa::subaddress_table subaddresses;
  for (std::uint32_t minor : subaddr_minor_indices)
    subaddresses[hwdev.get_subaddress_spend_public_key(keys, {subaddr_account, minor})] = {subaddr_account, minor};

  rct::keyV input_secret_keys;
  wipe_keys_on_exit input_secret_keys_wipe{input_secret_keys};
  input_secret_keys.reserve(sources.size());
  for (const auto& src : sources)
  {
    if (src.real_output >= src.outputs.size())
      return false;
    zazorededa::keypair in_ephemeral;
    crypto::key_image unused_image;
    if (!zazorededa::generate_key_image_helper(keys, subaddresses, rct::rct2pk(src.outputs[src.real_output].second.dest),
                                               src.real_output_tx_key, src.real_output_additional_tx_keys,
                                               src.real_output_in_tx_index, in_ephemeral, unused_image, hwdev))
      return false;
    input_secret_keys.push_back(rct::to_key(in_ephemeral.sec));
  }

  if (!reconstruction)
  {
    // Fisher–Yates with rejection, 8 random bytes a draw.
    for (std::size_t i = splitted_dsts.size(); i > 1; --i)
    {
      const std::uint64_t bound = i;
      const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                  std::numeric_limits<std::uint64_t>::max() % bound;
      std::uint64_t v = 0;
      do
        crypto::generate_random_bytes_thread_safe(sizeof(v), reinterpret_cast<std::uint8_t*>(&v));
      while (v >= limit);
      std::swap(splitted_dsts[i - 1], splitted_dsts[v % bound]);
    }
  }

  rct::keyV output_public_keys, output_amount_secret_keys;
  wipe_keys_on_exit amount_keys_wipe{output_amount_secret_keys};
  std::vector<crypto::view_tag> view_tags;
  if (!compute_keys_for_destinations(keys, subaddr_account, splitted_dsts, change_dts, extra, use_view_tags,
                                     reconstruction, seed, tx_key, additional_tx_keys, output_public_keys,
                                     output_amount_secret_keys, view_tags, tx))
    return false;

  set_tx_inputs(sources, tx);

  if (!onetime_addresses_are_unique(output_public_keys))
    return false;
  if (use_view_tags)
  {
    if (!set_tx_outputs_with_view_tags(output_public_keys, view_tags, tx))
      return false;
  }
  else
  {
    tx.vout.clear();
    for (const rct::key& k : output_public_keys)
    {
      zazorededa::tx_out out;
      zazorededa::set_tx_out(0, rct::rct2pk(k), false, crypto::view_tag{}, out);
      tx.vout.push_back(out);
    }
  }

  if (!set_tx_rct_signatures(fee, sources, splitted_dsts, input_secret_keys, output_public_keys,
                             output_amount_secret_keys, rct_config, reconstruction, tx, clsag_contexts,
                             input_signing_keys))
    return false;
  tx.forget_cached_hashes();
  initialized = true;
  return true;
}

bool tx_builder_ringct_t::first_partial_sign(std::uint64_t source, const rct::keyV& total_alpha_G,
                                             const rct::keyV& total_alpha_H, const rct::keyV& alpha, rct::key& c_0,
                                             rct::key& s)
{
  if (!initialized || reconstruction || source >= clsag_contexts.size())
    return false;
  rct::keyV alpha_combined(1);
  wipe_keys_on_exit alpha_wipe{alpha_combined};
  rct::key c;
  if (!clsag_contexts[source].combine_alpha_and_compute_challenge(total_alpha_G, total_alpha_H, alpha,
                                                                  alpha_combined[0], c_0, c))
    return false;
  sc_mulsub(s.bytes, c.bytes, input_signing_keys[source].bytes, alpha_combined[0].bytes);
  return true;
}

bool tx_builder_ringct_t::next_partial_sign(const rct::keyM& total_alpha_G, const rct::keyM& total_alpha_H,
                                            const rct::keyM& alpha, const rct::key& x, rct::keyV& c_0,
                                            rct::keyV& s)
{
  const std::size_t inputs = clsag_contexts.size();
  if (!initialized || !reconstruction || total_alpha_G.size() != inputs || total_alpha_H.size() != inputs ||
      alpha.size() != inputs || c_0.size() != inputs || s.size() != inputs)
    return false;
  rct::keyV temporaries(2); // merged nonce, mu_P·x
  wipe_keys_on_exit temporaries_wipe{temporaries};
  for (std::size_t i = 0; i < inputs; ++i)
  {
    rct::key c, mu_P, mu_C;
    if (!clsag_contexts[i].combine_alpha_and_compute_challenge(total_alpha_G[i], total_alpha_H[i], alpha[i],
                                                               temporaries[0], c_0[i], c))
      return false;
    if (!clsag_contexts[i].get_mu(mu_P, mu_C))
      return false;
    sc_add(s[i].bytes, s[i].bytes, temporaries[0].bytes);
    sc_mul(temporaries[1].bytes, mu_P.bytes, x.bytes);
    sc_mulsub(s[i].bytes, c.bytes, temporaries[1].bytes, s[i].bytes);
  }
  return true;
}

bool tx_builder_ringct_t::finalize_tx(const std::vector<zazorededa::tx_source_entry>& sources, const rct::keyV& c_0,
                                      const rct::keyV& s, zazorededa::transaction& tx)
{
  auto& clsags = tx.rct_signatures.p.CLSAGs;
  if (sources.size() != clsags.size() || c_0.size() != sources.size() || s.size() != sources.size())
    return false;
  for (std::size_t i = 0; i < sources.size(); ++i)
  {
    if (sources[i].real_output >= clsags[i].s.size())
      return false;
    clsags[i].s[sources[i].real_output] = s[i];
    clsags[i].c1 = c_0[i];
  }
  tx.forget_cached_hashes();
  return true;
}

} // namespace signing
} // namespace multisig
