#include "construction_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "device/device.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using namespace zazorededa;

namespace construction_test {

namespace {
// Coinbases far above the chain's own spends (blocks 1000 and 1001) and decoys below
// them: no decoy is ever a taken output.
constexpr std::uint64_t first_source_height = 6000;
constexpr std::uint64_t first_decoy_index = 100;
constexpr std::uint64_t decoy_spacing = 211;
} // namespace

chain_sources& chain_sources::shared()
{
  static chain_sources sources;
  return sources;
}

chain_sources::chain_sources() : m_miner(spend_chain::miner()), m_recipient(spend_chain::recipient())
{
  const std::string from = spend_chain::fixture_folder() + "/" + spend_chain::store_subfolder + "/lmdb";
  if (!std::filesystem::is_regular_file(spend_chain::fixture_folder() + "/" + spend_chain::marker_file))
    throw std::runtime_error("the spendable chain is not complete; run its fixture step");
  store_test::copy_closed_store(from, m_dir.path + "/lmdb");
  m_store = std::make_unique<DeradizeraRADI>(true);
  m_store->open(m_dir.path + "/lmdb", STORE_OPEN_READ_ONLY);
}

tx_source_entry chain_sources::take(std::size_t members)
{
  const std::uint64_t height = first_source_height + m_next++;
  const transaction coinbase = m_store->get_block_from_height(height).miner_tx;
  std::uint64_t tx_id = 0;
  if (!m_store->tx_exists(get_transaction_hash(coinbase), tx_id))
    throw std::runtime_error("the store lacks the coinbase of height " + std::to_string(height));
  const std::vector<std::uint64_t> globals = m_store->get_tx_amount_output_indices(tx_id).at(0);
  const crypto::public_key tx_pub = get_tx_pub_key_from_extra(coinbase);
  std::size_t mine = coinbase.vout.size();
  for (std::size_t i = 0; i < coinbase.vout.size() && mine == coinbase.vout.size(); ++i)
  {
    crypto::public_key key;
    get_output_public_key(coinbase.vout[i], key);
    if (is_out_to_acc(m_miner.keys, key, tx_pub, {}, i, get_output_view_tag(coinbase.vout[i])))
      mine = i;
  }
  if (mine == coinbase.vout.size())
    throw std::runtime_error("the coinbase of height " + std::to_string(height) + " does not pay the miner");

  tx_source_entry src;
  std::vector<std::uint64_t> ring;
  for (std::uint64_t k = 0; k + 1 < members; ++k)
    ring.push_back(first_decoy_index + k * decoy_spacing);
  ring.push_back(globals.at(mine));
  std::sort(ring.begin(), ring.end());
  for (std::uint64_t index : ring)
  {
    const output_data_t d = m_store->get_output_key(0, index);
    src.outputs.push_back({index, rct::ctkey{rct::pk2rct(d.pubkey), d.commitment}});
  }
  src.real_output = std::find(ring.begin(), ring.end(), globals.at(mine)) - ring.begin();
  src.real_output_tx_key = tx_pub;
  src.real_output_in_tx_index = mine;
  src.amount = coinbase.vout[mine].amount;
  src.is_rct = true;
  src.mask = rct::identity(); // a coinbase commitment is G + aH
  return src;
}

subaddress_table chain_sources::miner_subaddresses() const
{
  subaddress_table t;
  t[m_miner.address().m_spend_public_key] = {0, 0};
  return t;
}

tx_destination_entry pay(const account_public_address& to, std::uint64_t amount, bool subaddress)
{
  tx_destination_entry d;
  d.addr = to;
  d.amount = amount;
  d.is_subaddress = subaddress;
  return d;
}

account_public_address subaddress_of(const test_chain::test_account& a, std::uint32_t minor)
{
  return hw::get_device("default").get_subaddress(a.keys, {0, minor});
}

std::vector<std::uint8_t> extra_with_short_id(std::uint8_t fill)
{
  crypto::hash8 id;
  std::memset(id.data, fill, sizeof(id.data));
  blobdata nonce;
  set_encrypted_payment_id_to_tx_extra_nonce(nonce, id);
  std::vector<std::uint8_t> extra;
  add_extra_nonce_to_tx_extra(extra, nonce);
  return extra;
}

std::vector<found_output> outputs_for(const transaction& tx, const test_chain::test_account& account,
                                      const crypto::public_key& spend_public)
{
  const crypto::public_key R = get_tx_pub_key_from_extra(tx);
  const std::vector<crypto::public_key> additional = get_additional_tx_pub_keys_from_extra(tx);
  std::vector<found_output> found;
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    crypto::public_key key;
    get_output_public_key(tx.vout[i], key);
    std::vector<crypto::public_key> candidates = {R};
    if (i < additional.size())
      candidates.push_back(additional[i]);
    for (const crypto::public_key& pub : candidates)
    {
      crypto::key_derivation derivation;
      crypto::public_key expected;
      if (!crypto::generate_key_derivation(pub, account.keys.m_view_secret_key, derivation) ||
          !crypto::derive_public_key(derivation, i, spend_public, expected) || !(expected == key))
        continue;
      crypto::ec_scalar shared;
      crypto::derivation_to_scalar(derivation, i, shared);
      rct::key amount_key;
      std::memcpy(amount_key.bytes, &shared, 32);
      rct::key mask;
      const std::uint64_t amount =
        rct::decodeRctSimple(tx.rct_signatures, amount_key, static_cast<unsigned>(i), mask, hw::get_device("default"));
      if (!(rct::commit(amount, mask) == tx.rct_signatures.outPk[i].mask))
        throw std::runtime_error("an opened amount does not match its commitment");
      found.push_back({i, amount});
      break;
    }
  }
  return found;
}

std::optional<crypto::hash8> decrypted_short_id(const transaction& tx, const test_chain::test_account& account)
{
  std::vector<tx_extra_field_variant> fields;
  tx_extra_nonce nonce;
  crypto::hash8 id;
  if (!parse_tx_extra(tx.extra, fields) || !find_tx_extra_field_by_type(fields, nonce) ||
      !get_encrypted_payment_id_from_tx_extra_nonce(nonce.nonce, id))
    return std::nullopt;
  hw::get_device("default").decrypt_payment_id(id, get_tx_pub_key_from_extra(tx), account.keys.m_view_secret_key);
  return id;
}

} // namespace construction_test
