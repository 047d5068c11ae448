#include "test_tx_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <type_traits>

#include "device/device.hpp"
#include "ringct/rctOps.h"
#include "ringct/rctSigs.h"
#include "test_chain_builder.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_checks.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_utils.h"

namespace test_chain {

using namespace zazorededa;

namespace {

crypto::secret_key scalar_of(const void* data, std::size_t size)
{
  crypto::ec_scalar s;
  crypto::hash_to_scalar(data, size, s);
  crypto::secret_key k;
  std::memcpy(static_cast<crypto::ec_scalar*>(&k), &s, sizeof(s));
  return k;
}

crypto::public_key public_of(const crypto::secret_key& s)
{
  crypto::public_key p;
  if (!crypto::secret_key_to_public_key(s, p))
    throw std::runtime_error("test tx: no public key for a secret key");
  return p;
}

rct::key scalar_key(const crypto::ec_scalar& s)
{
  rct::key k;
  std::memcpy(k.bytes, &s, 32);
  return k;
}

// Output key, view tag and amount key of output i paid to spend_public under derivation.
void output_from(const crypto::key_derivation& derivation, const crypto::public_key& spend_public, std::size_t i,
                 crypto::public_key& key, crypto::view_tag& tag, rct::key& amount_key)
{
  if (!crypto::derive_public_key(derivation, i, spend_public, key))
    throw std::runtime_error("test tx: no output key for a destination");
  crypto::derive_view_tag(derivation, i, tag);
  crypto::ec_scalar s;
  crypto::derivation_to_scalar(derivation, i, s);
  amount_key = scalar_key(s);
}

crypto::key_derivation derivation_of(const crypto::public_key& pub, const crypto::secret_key& sec)
{
  crypto::key_derivation derivation;
  if (!crypto::generate_key_derivation(pub, sec, derivation))
    throw std::runtime_error("test tx: no derivation for a destination");
  return derivation;
}

crypto::public_key times(const crypto::secret_key& r, const crypto::public_key& point)
{
  return rct::rct2pk(rct::scalarmultKey(rct::pk2rct(point), rct::to_key(r)));
}

// Output key and view tag of output i paid to address under the transaction key.
void output_for(const account_public_address& address, const crypto::secret_key& tx_key, std::size_t i,
                crypto::public_key& key, crypto::view_tag& tag, rct::key& amount_key)
{
  crypto::key_derivation derivation;
  if (!crypto::generate_key_derivation(address.m_view_public_key, tx_key, derivation))
    throw std::runtime_error("test tx: no derivation for a destination");
  if (!crypto::derive_public_key(derivation, i, address.m_spend_public_key, key))
    throw std::runtime_error("test tx: no output key for a destination");
  crypto::derive_view_tag(derivation, i, tag);
  crypto::ec_scalar s;
  crypto::derivation_to_scalar(derivation, i, s);
  amount_key = scalar_key(s);
}

// Decimal chunks of an amount, lowest first: the only amounts a version-1 output may carry.
std::vector<std::uint64_t> digit_chunks(std::uint64_t amount)
{
  std::vector<std::uint64_t> out;
  for (std::uint64_t order = 1; amount != 0; amount /= 10)
  {
    if (amount % 10)
      out.push_back(amount % 10 * order);
    if (amount >= 10)
      order *= 10;
  }
  return out;
}

signed_transaction finish(transaction& tx, signed_transaction s)
{
  s.blob = tx_to_blob(tx);
  if (!parse_and_validate_tx_from_blob(s.blob, s.tx))
    throw std::runtime_error("test tx: a built transaction does not parse back");
  s.hash = get_transaction_hash(s.tx);
  return s;
}

} // namespace

test_account test_account::from_seed(std::uint64_t seed)
{
  test_account a;
  const std::uint64_t spend_words[2] = {0x7370656e64ull, seed};
  a.keys.m_spend_secret_key = scalar_of(spend_words, sizeof(spend_words));
  const std::uint64_t view_words[2] = {0x76696577ull, seed};
  a.keys.m_view_secret_key = scalar_of(view_words, sizeof(view_words));
  a.keys.m_account_address.m_spend_public_key = public_of(a.keys.m_spend_secret_key);
  a.keys.m_account_address.m_view_public_key = public_of(a.keys.m_view_secret_key);
  return a;
}

tx_builder::tx_builder() = default;

std::size_t tx_builder::add_account(const test_account& account)
{
  m_accounts.push_back(account);
  return m_accounts.size() - 1;
}

const std::vector<chain_output>& tx_builder::outputs_of_amount(std::uint64_t stored_amount) const
{
  static const std::vector<chain_output> none;
  const auto it = m_outputs.find(stored_amount);
  return it == m_outputs.end() ? none : it->second;
}

std::vector<std::uint64_t> tx_builder::global_indices_of(const zazorededa::transaction& tx, const crypto::hash& id) const
{
  std::vector<std::uint64_t> out;
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    const auto& list = outputs_of_amount(tx.version >= 2 ? 0 : tx.vout[i].amount);
    for (std::size_t k = 0; k < list.size(); ++k)
      if (list[k].tx_hash == id && list[k].index_in_tx == i)
        out.push_back(k);
  }
  return out;
}

std::uint64_t tx_builder::next_random()
{
  const std::uint64_t words[2] = {0x72616e64ull, m_counter++};
  crypto::hash h;
  crypto::cn_fast_hash(words, sizeof(words), h);
  std::uint64_t v;
  std::memcpy(&v, h.data, sizeof(v));
  return v;
}

crypto::secret_key tx_builder::fresh_tx_key()
{
  const std::uint64_t words[2] = {0x74786b6579ull, m_counter++};
  return scalar_of(words, sizeof(words));
}

void tx_builder::scan_transaction(const transaction& tx, const crypto::hash& tx_hash, std::uint64_t height,
                                  bool coinbase)
{
  for (const auto& in : tx.vin)
    if (const auto* k = std::get_if<txin_to_key>(&in))
    {
      m_chain_images.insert(k->k_image);
      m_reserved.erase(k->k_image);
    }

  // The store's rule: version-2 coinbase outputs and every RingCT output sit at amount 0.
  const bool rct_outputs = tx.version >= 2;
  const crypto::public_key tx_pub = get_tx_pub_key_from_extra(tx);
  const std::vector<crypto::public_key> additional_pubs = get_additional_tx_pub_keys_from_extra(tx);
  for (std::size_t i = 0; i < tx.vout.size(); ++i)
  {
    const tx_out& out = tx.vout[i];
    crypto::public_key key;
    if (!get_output_public_key(out, key))
      continue; // stake outputs get no index
    chain_output entry;
    entry.key = key;
    entry.height = height;
    entry.unlock_time = tx.unlock_time;
    entry.tx_hash = tx_hash;
    entry.index_in_tx = i;
    std::uint64_t stored_amount = out.amount;
    if (rct_outputs)
    {
      stored_amount = 0;
      entry.commitment = coinbase ? rct::zeroCommit(out.amount) : tx.rct_signatures.outPk.at(i).mask;
    }
    auto& list = m_outputs[stored_amount];
    const std::uint64_t global_index = list.size();
    list.push_back(entry);

    for (std::size_t a = 0; a < m_accounts.size(); ++a)
    {
      const account_keys& keys = m_accounts[a].keys;
      // Main addresses only: under the transaction key, or under the output's own
      // additional key.
      crypto::key_derivation derivation;
      auto pays_main_address = [&](const crypto::public_key& pub) {
        crypto::public_key expected;
        return crypto::generate_key_derivation(pub, keys.m_view_secret_key, derivation) &&
               crypto::derive_public_key(derivation, i, keys.m_account_address.m_spend_public_key, expected) &&
               expected == key;
      };
      if (!pays_main_address(tx_pub) && !(i < additional_pubs.size() && pays_main_address(additional_pubs[i])))
        continue;
      owned_output o;
      o.account = a;
      o.stored_amount = stored_amount;
      o.global_index = global_index;
      o.tx_hash = tx_hash;
      o.index_in_tx = i;
      o.height = height;
      o.unlock_time = tx.unlock_time;
      o.coinbase = coinbase;
      o.key = key;
      crypto::derive_secret_key(derivation, i, keys.m_spend_secret_key, o.secret);
      crypto::generate_key_image(key, o.secret, o.key_image);
      if (rct_outputs && !coinbase)
      {
        crypto::ec_scalar s;
        crypto::derivation_to_scalar(derivation, i, s);
        o.amount = rct::decodeRctSimple(tx.rct_signatures, scalar_key(s), static_cast<unsigned>(i), o.mask,
                                        hw::get_device("default"));
      }
      else
      {
        o.amount = out.amount;
        o.mask = rct::identity();
      }
      m_owned.push_back(o);
      break;
    }
  }
}

void tx_builder::process_block(const built_block& b)
{
  if (b.height != m_height)
    throw std::runtime_error("test tx: blocks must be processed in order");
  scan_transaction(b.blk.miner_tx, get_transaction_hash(b.blk.miner_tx), b.height, true);
  for (const auto& t : b.txs)
    scan_transaction(t.first, get_transaction_hash(t.first), b.height, false);
  ++m_height;
}

void tx_builder::rebuild(const std::vector<built_block>& chain)
{
  m_outputs.clear();
  m_owned.clear();
  m_chain_images.clear();
  m_height = 0;
  for (const auto& b : chain)
    process_block(b);
}

std::vector<const owned_output*> tx_builder::unspent(std::size_t account) const
{
  std::vector<const owned_output*> out;
  for (const auto& o : m_owned)
    if (o.account == account && !m_chain_images.count(o.key_image) && !m_reserved.count(o.key_image))
      out.push_back(&o);
  return out;
}

std::vector<const owned_output*> tx_builder::spendable(std::size_t account, std::uint64_t height, kind k,
                                                       std::uint64_t min_age) const
{
  std::vector<const owned_output*> out;
  for (const owned_output* o : unspent(account))
  {
    if (k == kind::ringct && o->stored_amount != 0)
      continue;
    if (k == kind::clear && o->stored_amount == 0)
      continue;
    if (o->unlock_time <= height && o->height + min_age <= height)
      out.push_back(o);
  }
  return out;
}

transaction tx_builder::make_coinbase(std::uint64_t height, const account_public_address& miner,
                                      std::uint64_t already_generated, std::uint64_t fee, std::uint8_t major_version,
                                      const crypto::hash& key_seed, std::size_t max_outs) const
{
  const crypto::secret_key key = scalar_of(key_seed.data, sizeof(key_seed.data));
  transaction tx;
  if (!construct_miner_tx(height, 300000, already_generated, 1000, fee, miner, tx, blobdata(), max_outs,
                          major_version, &key))
    throw std::runtime_error("test tx: the coinbase could not be built at height " + std::to_string(height));
  return tx;
}

tx_builder::ring_choice tx_builder::choose_ring(const owned_output& real, const spend_options& opts,
                                                std::uint64_t spend_height)
{
  const auto& list = outputs_of_amount(real.stored_amount);
  std::vector<std::uint64_t> usable;
  for (std::uint64_t i = 0; i < list.size(); ++i)
    if (i != real.global_index && list[i].unlock_time <= spend_height && list[i].height + opts.min_member_age <= spend_height)
      usable.push_back(i);
  if (opts.ring_size == 0 || usable.size() + 1 < opts.ring_size)
    throw std::runtime_error("test tx: the chain holds " + std::to_string(usable.size()) +
                             " usable ring members of amount " + std::to_string(real.stored_amount) + ", need " +
                             std::to_string(opts.ring_size - 1));
  // A partial shuffle driven by the counter keeps chains reproducible.
  for (std::size_t i = 0; i + 1 < opts.ring_size; ++i)
    std::swap(usable[i], usable[i + next_random() % (usable.size() - i)]);
  ring_choice c;
  c.absolute.assign(usable.begin(), usable.begin() + (opts.ring_size - 1));
  c.absolute.push_back(real.global_index);
  std::sort(c.absolute.begin(), c.absolute.end());
  c.real_position = std::find(c.absolute.begin(), c.absolute.end(), real.global_index) - c.absolute.begin();
  return c;
}

signed_transaction tx_builder::build_rct(const std::vector<const owned_output*>& inputs,
                                         const std::vector<destination>& dests, std::uint64_t fee,
                                         const spend_options& opts)
{
  if (inputs.empty())
    throw std::runtime_error("test tx: no inputs");
  const std::uint64_t spend_height = opts.spend_height ? opts.spend_height : m_height;

  // Inputs in descending key-image order, as the node expects.
  std::vector<owned_output> ins;
  for (const owned_output* o : inputs)
  {
    if (o->stored_amount != 0)
      throw std::runtime_error("test tx: a RingCT input must be a RingCT output");
    ins.push_back(*o);
  }
  std::sort(ins.begin(), ins.end(), [](const owned_output& a, const owned_output& b) {
    return std::memcmp(&a.key_image, &b.key_image, 32) > 0;
  });

  std::uint64_t total_in = 0, total_out = fee;
  for (const auto& o : ins)
    total_in += o.amount;
  for (const auto& d : dests)
    total_out += d.amount;
  if (total_out > total_in)
    throw std::runtime_error("test tx: outputs and fee exceed the inputs");
  std::vector<destination> outs = dests;
  const bool has_change = total_in > total_out || opts.created_amount != 0;
  if (has_change)
    outs.push_back({m_accounts.at(ins.front().account).address(), total_in - total_out + opts.created_amount});

  // Key rules for subaddresses: one subaddress alone gets R = r·D; a subaddress among
  // other destinations gets one additional key per output.
  std::size_t subaddress_dests = 0, standard_dests = 0;
  for (const auto& d : dests)
    (d.is_subaddress ? subaddress_dests : standard_dests) += 1;
  const bool single_subaddress = subaddress_dests == 1 && standard_dests == 0;
  const bool additional_keys = subaddress_dests > 0 && !single_subaddress;

  signed_transaction s;
  s.fee = fee;
  s.tx_key = fresh_tx_key();
  transaction tx;
  tx.version = 2;
  tx.unlock_time = opts.unlock_time;
  crypto::public_key tx_pub = public_of(s.tx_key);
  if (single_subaddress)
    for (const auto& d : dests)
      if (d.is_subaddress)
        tx_pub = times(s.tx_key, d.address.m_spend_public_key);
  add_tx_pub_key_to_extra(tx, tx_pub);
  std::vector<crypto::public_key> additional_pubs;
  if (additional_keys)
  {
    for (const auto& d : outs)
    {
      const crypto::secret_key r = fresh_tx_key();
      s.additional_tx_keys.push_back(r);
      additional_pubs.push_back(d.is_subaddress ? times(r, d.address.m_spend_public_key) : public_of(r));
    }
    add_additional_tx_pub_keys_to_extra(tx.extra, additional_pubs);
  }
  // Derivation of output i: the change of a single-subaddress transaction is found with
  // the change account's own view key against R.
  auto derivation_for = [&](std::size_t i) {
    const destination& d = outs[i];
    if (additional_keys)
      return derivation_of(d.address.m_view_public_key, s.additional_tx_keys[i]);
    if (single_subaddress && has_change && i + 1 == outs.size())
      return derivation_of(tx_pub, m_accounts.at(ins.front().account).keys.m_view_secret_key);
    return derivation_of(d.address.m_view_public_key, s.tx_key);
  };

  rct::ctkeyV in_secrets;
  rct::ctkeyM rings;
  std::vector<unsigned int> real_positions;
  std::vector<rct::qvx_amount> in_amounts;
  for (const auto& o : ins)
  {
    const ring_choice ring = choose_ring(o, opts, spend_height);
    txin_to_key in;
    in.amount = 0;
    std::uint64_t previous = 0;
    rct::ctkeyV members;
    for (std::uint64_t index : ring.absolute)
    {
      in.key_offsets.push_back(index - previous);
      previous = index;
      const chain_output& m = m_outputs[0][index];
      members.push_back({rct::pk2rct(m.key), m.commitment});
    }
    in.k_image = o.key_image;
    tx.vin.push_back(in);
    in_secrets.push_back({rct::to_key(o.secret), o.mask});
    rings.push_back(members);
    real_positions.push_back(static_cast<unsigned>(ring.real_position));
    in_amounts.push_back(o.amount);
    s.ring_indices.push_back(ring.absolute);
  }

  rct::keyV dest_keys, amount_keys;
  std::vector<rct::qvx_amount> out_amounts;
  const bool tagged = opts.hf_version >= 15;
  for (std::size_t i = 0; i < outs.size(); ++i)
  {
    crypto::public_key key;
    crypto::view_tag tag;
    rct::key amount_key;
    output_from(derivation_for(i), outs[i].address.m_spend_public_key, i, key, tag, amount_key);
    tx_out out;
    set_tx_out(0, key, tagged, tag, out);
    tx.vout.push_back(out);
    dest_keys.push_back(rct::pk2rct(key));
    amount_keys.push_back(amount_key);
    out_amounts.push_back(outs[i].amount);
  }

  const crypto::hash prefix = get_transaction_prefix_hash(tx);
  rct::ctkeyV out_secrets;
  tx.rct_signatures =
    rct::genRctSimple(rct::to_key(prefix), in_secrets, dest_keys, in_amounts, out_amounts, fee, rings, amount_keys,
                      real_positions, out_secrets, {rct::range_proof_kinds::padded_bulletproof, 4}, hw::get_device("default"));
  s.rings = rings;
  s.spent = ins;
  for (const auto& o : ins)
    m_reserved.insert(o.key_image);
  return finish(tx, std::move(s));
}

signed_transaction tx_builder::build_v1(const std::vector<const owned_output*>& inputs,
                                        const std::vector<destination>& dests, std::uint64_t fee,
                                        const spend_options& opts)
{
  if (inputs.empty())
    throw std::runtime_error("test tx: no inputs");
  const std::uint64_t spend_height = opts.spend_height ? opts.spend_height : m_height;

  std::vector<owned_output> ins;
  for (const owned_output* o : inputs)
  {
    if (o->stored_amount == 0)
      throw std::runtime_error("test tx: a version-1 input must be an output of a clear amount");
    ins.push_back(*o);
  }
  std::sort(ins.begin(), ins.end(), [](const owned_output& a, const owned_output& b) {
    return std::memcmp(&a.key_image, &b.key_image, 32) > 0;
  });

  std::uint64_t total_in = 0, total_out = fee;
  for (const auto& o : ins)
    total_in += o.amount;
  for (const auto& d : dests)
    total_out += d.amount;
  if (total_out > total_in)
    throw std::runtime_error("test tx: outputs and fee exceed the inputs");
  std::vector<destination> outs = dests;
  if (total_in > total_out)
    outs.push_back({m_accounts.at(ins.front().account).address(), total_in - total_out});

  signed_transaction s;
  s.fee = fee;
  s.tx_key = fresh_tx_key();
  transaction tx;
  tx.version = 1;
  tx.unlock_time = opts.unlock_time;
  add_tx_pub_key_to_extra(tx, public_of(s.tx_key));

  std::vector<ring_choice> choices;
  for (const auto& o : ins)
  {
    ring_choice ring = choose_ring(o, opts, spend_height);
    txin_to_key in;
    in.amount = o.stored_amount;
    std::uint64_t previous = 0;
    rct::ctkeyV members;
    for (std::uint64_t index : ring.absolute)
    {
      in.key_offsets.push_back(index - previous);
      previous = index;
      members.push_back({rct::pk2rct(m_outputs[o.stored_amount][index].key), rct::key{}});
    }
    in.k_image = o.key_image;
    tx.vin.push_back(in);
    s.rings.push_back(members);
    s.ring_indices.push_back(ring.absolute);
    choices.push_back(std::move(ring));
  }

  std::size_t index = 0;
  for (const auto& d : outs)
    for (std::uint64_t chunk : digit_chunks(d.amount))
    {
      crypto::public_key key;
      crypto::view_tag tag;
      rct::key amount_key;
      output_for(d.address, s.tx_key, index++, key, tag, amount_key);
      tx_out out;
      set_tx_out(chunk, key, false, tag, out);
      tx.vout.push_back(out);
    }

  const crypto::hash prefix = get_transaction_prefix_hash(tx);
  for (std::size_t i = 0; i < ins.size(); ++i)
  {
    std::vector<crypto::public_key> keys;
    for (std::uint64_t a : choices[i].absolute)
      keys.push_back(m_outputs[ins[i].stored_amount][a].key);
    std::vector<const crypto::public_key*> pointers;
    for (const auto& k : keys)
      pointers.push_back(&k);
    std::vector<crypto::signature> sigs(keys.size());
    crypto::generate_ring_signature(prefix, ins[i].key_image, pointers.data(), pointers.size(), ins[i].secret,
                                    choices[i].real_position, sigs.data());
    tx.signatures.push_back(sigs);
  }
  s.spent = ins;
  for (const auto& o : ins)
    m_reserved.insert(o.key_image);
  return finish(tx, std::move(s));
}

namespace {

constexpr char state_magic[] = "tavrel test builder state 1\n";

// Plain values only: every field written is a fixed-size byte array or an integer.
struct state_writer
{
  std::ofstream out;
  template <typename T> void put(const T& v)
  {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    out.write(reinterpret_cast<const char*>(&v), sizeof(v));
  }
  void count(std::size_t n) { put(static_cast<std::uint64_t>(n)); }
};

struct state_reader
{
  std::ifstream in;
  std::uint64_t left = 0;
  template <typename T> T get()
  {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");
    T v;
    if (left < sizeof(v) || !in.read(reinterpret_cast<char*>(&v), sizeof(v)))
      throw std::runtime_error("test tx: the builder state ends early");
    left -= sizeof(v);
    return v;
  }
  // A count of items of at least item_size bytes each, never more than the bytes left.
  std::size_t count(std::size_t item_size)
  {
    const std::uint64_t n = get<std::uint64_t>();
    if (n > left / item_size)
      throw std::runtime_error("test tx: the builder state is damaged");
    return static_cast<std::size_t>(n);
  }
};

} // namespace

void tx_builder::save_state(const std::string& path) const
{
  const std::string scratch = path + ".new";
  {
    state_writer w;
    w.out.open(scratch, std::ios::binary | std::ios::trunc);
    w.out.write(state_magic, sizeof(state_magic) - 1);
    w.put(static_cast<std::uint64_t>(m_height));
    w.count(m_accounts.size());
    for (const test_account& a : m_accounts)
      w.put(a.keys.m_account_address);
    w.count(m_outputs.size());
    for (const auto& [amount, list] : m_outputs)
    {
      w.put(amount);
      w.count(list.size());
      for (const chain_output& o : list)
      {
        w.put(o.key);
        w.put(o.commitment);
        w.put(o.height);
        w.put(o.unlock_time);
        w.put(o.tx_hash);
        w.put(static_cast<std::uint64_t>(o.index_in_tx));
      }
    }
    w.count(m_owned.size());
    for (const owned_output& o : m_owned)
    {
      w.put(static_cast<std::uint64_t>(o.account));
      w.put(o.amount);
      w.put(o.stored_amount);
      w.put(o.global_index);
      w.put(o.tx_hash);
      w.put(static_cast<std::uint64_t>(o.index_in_tx));
      w.put(o.height);
      w.put(o.unlock_time);
      w.put(static_cast<std::uint8_t>(o.coinbase));
      w.put(o.key);
      w.put(static_cast<const crypto::ec_scalar&>(o.secret));
      w.put(o.mask);
      w.put(o.key_image);
    }
    w.count(m_chain_images.size());
    for (const crypto::key_image& ki : m_chain_images)
      w.put(ki);
    w.out.flush();
    if (!w.out)
      throw std::runtime_error("test tx: cannot write " + scratch);
  }
  if (std::rename(scratch.c_str(), path.c_str()) != 0)
    throw std::runtime_error("test tx: cannot rename " + scratch);
}

void tx_builder::load_state(const std::string& path)
{
  state_reader r;
  r.in.open(path, std::ios::binary | std::ios::ate);
  if (!r.in)
    throw std::runtime_error("test tx: no builder state at " + path);
  r.left = static_cast<std::uint64_t>(r.in.tellg());
  r.in.seekg(0);
  char magic[sizeof(state_magic) - 1];
  for (char& c : magic)
    c = r.get<char>();
  if (std::memcmp(magic, state_magic, sizeof(magic)) != 0)
    throw std::runtime_error("test tx: " + path + " is not a builder state");
  const std::uint64_t height = r.get<std::uint64_t>();
  const std::size_t accounts = r.count(sizeof(account_public_address));
  if (accounts != m_accounts.size())
    throw std::runtime_error("test tx: the builder state was written for other accounts");
  for (const test_account& a : m_accounts)
    if (r.get<account_public_address>() != a.keys.m_account_address)
      throw std::runtime_error("test tx: the builder state was written for other accounts");

  std::map<std::uint64_t, std::vector<chain_output>> outputs;
  for (std::size_t n = r.count(16); n; --n)
  {
    const std::uint64_t amount = r.get<std::uint64_t>();
    std::vector<chain_output>& list = outputs[amount];
    for (std::size_t k = r.count(120); k; --k)
    {
      chain_output o;
      o.key = r.get<crypto::public_key>();
      o.commitment = r.get<rct::key>();
      o.height = r.get<std::uint64_t>();
      o.unlock_time = r.get<std::uint64_t>();
      o.tx_hash = r.get<crypto::hash>();
      o.index_in_tx = static_cast<std::size_t>(r.get<std::uint64_t>());
      list.push_back(o);
    }
  }
  std::vector<owned_output> owned;
  for (std::size_t n = r.count(217); n; --n)
  {
    owned_output o;
    o.account = static_cast<std::size_t>(r.get<std::uint64_t>());
    if (o.account >= m_accounts.size())
      throw std::runtime_error("test tx: the builder state is damaged");
    o.amount = r.get<std::uint64_t>();
    o.stored_amount = r.get<std::uint64_t>();
    o.global_index = r.get<std::uint64_t>();
    o.tx_hash = r.get<crypto::hash>();
    o.index_in_tx = static_cast<std::size_t>(r.get<std::uint64_t>());
    o.height = r.get<std::uint64_t>();
    o.unlock_time = r.get<std::uint64_t>();
    o.coinbase = r.get<std::uint8_t>() != 0;
    o.key = r.get<crypto::public_key>();
    const crypto::ec_scalar secret = r.get<crypto::ec_scalar>();
    std::memcpy(static_cast<crypto::ec_scalar*>(&o.secret), &secret, sizeof(secret));
    o.mask = r.get<rct::key>();
    o.key_image = r.get<crypto::key_image>();
    owned.push_back(o);
  }
  std::set<crypto::key_image> images;
  for (std::size_t n = r.count(32); n; --n)
    images.insert(r.get<crypto::key_image>());
  if (r.left != 0)
    throw std::runtime_error("test tx: the builder state has bytes after its end");

  m_height = height;
  m_outputs = std::move(outputs);
  m_owned = std::move(owned);
  m_chain_images = std::move(images);
  m_reserved.clear();
  m_counter = 0;
}

} // namespace test_chain
