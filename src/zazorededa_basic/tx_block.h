// Chain records: transaction inputs and outputs, transactions and blocks, with their
// consensus binary encoding. The encoding is hashed into ids, so it must stay exact.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/crypto_types.h"
#include "ringct/rct_encoding.h"
#include "serialization/serialization.h"

namespace zazorededa {

using blobdata = std::string;
using blobdata_ref = std::string_view;

// Most ids a block may list besides its miner transaction.
constexpr std::uint64_t MAX_BLOCK_TX_HASHES = 0x10000000;

struct txout_to_script
{
  std::vector<crypto::public_key> keys;
  std::vector<std::uint8_t> script;
};
struct txout_to_scripthash { crypto::hash hash{}; };
struct txout_to_key { crypto::public_key key{}; };
struct txout_to_tagged_key
{
  crypto::public_key key{};
  crypto::view_tag view_tag{};
};
struct txout_to_stake
{
  crypto::public_key key{};
  crypto::view_tag view_tag{};
  std::uint64_t principal = 0;
  std::uint16_t term_days = 0;
};

struct txin_gen { std::uint64_t height = 0; };
struct txin_to_script
{
  crypto::hash prev{};
  std::uint64_t prevout = 0;
  std::vector<std::uint8_t> sigset;
};
struct txin_to_scripthash
{
  crypto::hash prev{};
  std::uint64_t prevout = 0;
  txout_to_script script;
  std::vector<std::uint8_t> sigset;
};
struct txin_to_key
{
  std::uint64_t amount = 0;
  std::vector<std::uint64_t> key_offsets;
  crypto::key_image k_image{};
};
struct txin_from_stake
{
  crypto::hash transaction_id{};
  std::uint64_t output_index = 0;
  crypto::signature authorization{};
};

using txin_v = std::variant<txin_gen, txin_to_script, txin_to_scripthash, txin_to_key, txin_from_stake>;
using txout_target_variant =
  std::variant<txout_to_script, txout_to_scripthash, txout_to_key, txout_to_tagged_key, txout_to_stake>;

struct tx_out
{
  std::uint64_t amount = 0;
  txout_target_variant target;
};

template <bool W> bool do_serialize(binary_archive<W>& ar, txout_to_script& v)
{
  TAVREL_FIELD(ar, v.keys);
  TAVREL_FIELD(ar, v.script);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txout_to_scripthash& v)
{
  TAVREL_FIELD(ar, v.hash);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txout_to_key& v)
{
  TAVREL_FIELD(ar, v.key);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txout_to_tagged_key& v)
{
  TAVREL_FIELD(ar, v.key);
  TAVREL_FIELD(ar, v.view_tag);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txout_to_stake& v)
{
  TAVREL_FIELD(ar, v.key);
  TAVREL_FIELD(ar, v.view_tag);
  TAVREL_VARINT_FIELD(ar, v.principal);
  TAVREL_VARINT_FIELD(ar, v.term_days);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txin_gen& v)
{
  TAVREL_VARINT_FIELD(ar, v.height);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txin_to_script& v)
{
  TAVREL_FIELD(ar, v.prev);
  TAVREL_VARINT_FIELD(ar, v.prevout);
  TAVREL_FIELD(ar, v.sigset);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txin_to_scripthash& v)
{
  TAVREL_FIELD(ar, v.prev);
  TAVREL_VARINT_FIELD(ar, v.prevout);
  TAVREL_FIELD(ar, v.script);
  TAVREL_FIELD(ar, v.sigset);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txin_to_key& v)
{
  TAVREL_VARINT_FIELD(ar, v.amount);
  TAVREL_FIELD(ar, v.key_offsets);
  TAVREL_FIELD(ar, v.k_image);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, txin_from_stake& v)
{
  TAVREL_FIELD(ar, v.transaction_id);
  TAVREL_VARINT_FIELD(ar, v.output_index);
  TAVREL_FIELD(ar, v.authorization);
  return true;
}
template <bool W> bool do_serialize(binary_archive<W>& ar, tx_out& v)
{
  TAVREL_VARINT_FIELD(ar, v.amount);
  TAVREL_FIELD(ar, v.target);
  return true;
}

// Number of version-1 ring signatures an input carries.
std::size_t get_signature_size(const txin_v& in);

struct transaction_prefix
{
  std::uint64_t version = 1;
  std::uint64_t unlock_time = 0;
  std::uint64_t staking_fee = 0;
  std::vector<txin_v> vin;
  std::vector<tx_out> vout;
  std::vector<std::uint8_t> extra;

  // The prefix's own serializer (version, unlock time, staking fee, inputs, outputs, extra);
  // bare prefixes are stored with it.
  template <bool W> bool member_do_serialize(binary_archive<W>& ar);

  void set_null()
  {
    version = 1;
    unlock_time = 0;
    staking_fee = 0;
    vin.clear();
    vout.clear();
    extra.clear();
  }
};

template <bool W> bool transaction_prefix::member_do_serialize(binary_archive<W>& ar)
{
  transaction_prefix& p = *this;
  TAVREL_VARINT_FIELD(ar, p.version);
  if (p.version == 0 || p.version > 3)
  {
    ar.mark_failed();
    return false;
  }
  TAVREL_VARINT_FIELD(ar, p.unlock_time);
  if (p.version == 3)
    TAVREL_VARINT_FIELD(ar, p.staking_fee);
  else if constexpr (!W)
    p.staking_fee = 0;
  TAVREL_FIELD(ar, p.vin);
  TAVREL_FIELD(ar, p.vout);
  TAVREL_FIELD(ar, p.extra);
  return true;
}

template <bool W> bool do_serialize(binary_archive<W>& ar, transaction_prefix& p) { return p.member_do_serialize(ar); }

class transaction : public transaction_prefix
{
public:
  std::vector<std::vector<crypto::signature>> signatures;
  rct::rctSig rct_signatures;

  mutable crypto::hash cached_hash{};
  mutable crypto::hash cached_prunable_hash{};
  mutable std::uint64_t cached_blob_size = 0;
  mutable std::atomic<bool> cached_hash_valid{false};
  mutable std::atomic<bool> cached_prunable_hash_valid{false};
  mutable std::atomic<bool> cached_blob_size_valid{false};
  bool pruned = false;
  mutable std::atomic<std::uint32_t> unprunable_size{0};
  mutable std::atomic<std::uint32_t> prefix_size{0};

  transaction() = default;
  transaction(const transaction& t) : transaction_prefix(t) { copy_from(t); }
  transaction& operator=(const transaction& t)
  {
    if (this != &t)
    {
      transaction_prefix::operator=(t);
      copy_from(t);
    }
    return *this;
  }

  void forget_cached_hashes()
  {
    cached_hash_valid = false;
    cached_prunable_hash_valid = false;
    cached_blob_size_valid = false;
  }

  void set_null()
  {
    transaction_prefix::set_null();
    signatures.clear();
    rct_signatures = rct::rctSig{};
    forget_cached_hashes();
    pruned = false;
    unprunable_size = 0;
    prefix_size = 0;
  }

  // The pruned form (prefix, and the RingCT base when there are inputs) whatever the
  // pruned flag says; records no sizes and leaves every cache alone.
  bool serialize_base(binary_archive<true>& ar) const;

  // The whole transaction, recording prefix_size and unprunable_size; a reader skips the
  // prunable part only when the record was marked pruned before reading.
  template <bool W> bool do_serialize_object(binary_archive<W>& ar);

private:
  void copy_from(const transaction& t)
  {
    signatures = t.signatures;
    rct_signatures = t.rct_signatures;
    forget_cached_hashes();
    if (t.cached_hash_valid)
    {
      cached_hash = t.cached_hash;
      cached_hash_valid = true;
    }
    if (t.cached_prunable_hash_valid)
    {
      cached_prunable_hash = t.cached_prunable_hash;
      cached_prunable_hash_valid = true;
    }
    if (t.cached_blob_size_valid)
    {
      cached_blob_size = t.cached_blob_size;
      cached_blob_size_valid = true;
    }
    pruned = t.pruned;
    unprunable_size = t.unprunable_size.load();
    prefix_size = t.prefix_size.load();
  }
};

// Ring size minus one of the first input, or 0 when it is not a key input; an empty
// offset list gives 2^64 - 1, which the prunable part refuses.
inline std::uint64_t rct_mixin(const transaction_prefix& tx)
{
  if (tx.vin.empty())
    return 0;
  if (const auto* k = std::get_if<txin_to_key>(&tx.vin[0]))
    return static_cast<std::uint64_t>(k->key_offsets.size()) - 1;
  return 0;
}

template <bool W> bool transaction::do_serialize_object(binary_archive<W>& ar)
{
  transaction& tx = *this;
  if constexpr (!W)
    tx.forget_cached_hashes();
  // A reader skips the prunable part only when the record was marked before reading.
  const bool was_pruned = tx.pruned;
  const std::size_t start = ar.position();
  if (!do_serialize(ar, static_cast<transaction_prefix&>(tx)) || !ar.good())
    return false;
  tx.prefix_size = static_cast<std::uint32_t>(ar.position() - start);
  if (tx.version == 1)
  {
    tx.unprunable_size = tx.prefix_size.load();
    if constexpr (W)
    {
      if (!tx.signatures.empty() && tx.signatures.size() != tx.vin.size())
        return false;
      if (tx.pruned)
        return ar.good();
      for (std::size_t i = 0; i < tx.vin.size(); ++i)
      {
        const std::size_t k = get_signature_size(tx.vin[i]);
        if (tx.signatures.empty())
        {
          if (k != 0)
            return false;
          continue;
        }
        if (tx.signatures[i].size() != k)
          return false;
        for (auto& s : tx.signatures[i])
        {
          ar.serialize_blob(&s, sizeof(s));
          if (!ar.good())
            return false;
        }
      }
    }
    else
    {
      tx.signatures.resize(tx.vin.size());
      if (!tx.pruned)
      {
        for (std::size_t i = 0; i < tx.vin.size(); ++i)
        {
          const std::size_t k = get_signature_size(tx.vin[i]);
          // All of a vector's bytes must be there before it is sized.
          if (k > ar.bytes_left() / sizeof(crypto::signature))
          {
            ar.mark_failed();
            return false;
          }
          tx.signatures[i].resize(k);
          for (auto& s : tx.signatures[i])
          {
            ar.serialize_blob(&s, sizeof(s));
            if (!ar.good())
              return false;
          }
        }
      }
    }
  }
  else if (!tx.vin.empty())
  {
    rct::rctSig& rv = tx.rct_signatures;
    if (!rv.serialize_rctsig_base(ar, tx.vin.size(), tx.vout.size()) || !ar.good())
      return false;
    tx.unprunable_size = static_cast<std::uint32_t>(ar.position() - start);
    if (!was_pruned && rv.type != rct::rct_type::null)
    {
      if (!rv.p.serialize_rctsig_prunable(ar, rv.type, tx.vin.size(), tx.vout.size(), rct_mixin(tx)) || !ar.good())
        return false;
    }
  }
  else
  {
    // No RingCT base follows: the unprunable part is the prefix, never a stale size.
    tx.unprunable_size = tx.prefix_size.load();
  }
  if constexpr (!W)
    tx.pruned = false;
  return ar.good();
}

template <bool W> bool do_serialize(binary_archive<W>& ar, transaction& tx) { return tx.do_serialize_object(ar); }

inline bool transaction::serialize_base(binary_archive<true>& ar) const
{
  auto& self = const_cast<transaction&>(*this);
  if (!do_serialize(ar, static_cast<transaction_prefix&>(self)) || !ar.good())
    return false;
  if (version != 1 && !vin.empty())
    return self.rct_signatures.serialize_rctsig_base(ar, vin.size(), vout.size()) && ar.good();
  return ar.good();
}

struct block_header
{
  std::uint8_t major_version = 0;
  std::uint8_t minor_version = 0;
  std::uint64_t timestamp = 0;
  crypto::hash prev_id{};
  std::uint32_t nonce = 0;
};

template <bool W> bool do_serialize(binary_archive<W>& ar, block_header& h)
{
  TAVREL_VARINT_FIELD(ar, h.major_version);
  TAVREL_VARINT_FIELD(ar, h.minor_version);
  TAVREL_VARINT_FIELD(ar, h.timestamp);
  TAVREL_FIELD(ar, h.prev_id);
  TAVREL_UINT_FIELD(ar, h.nonce);
  return true;
}

class block : public block_header
{
public:
  transaction miner_tx;
  std::vector<crypto::hash> tx_hashes;

  mutable crypto::hash cached_hash{};
  mutable std::atomic<bool> cached_hash_valid{false};

  block() = default;
  block(const block& b) : block_header(b), miner_tx(b.miner_tx), tx_hashes(b.tx_hashes) { copy_cache(b); }
  block& operator=(const block& b)
  {
    if (this != &b)
    {
      block_header::operator=(b);
      miner_tx = b.miner_tx;
      tx_hashes = b.tx_hashes;
      copy_cache(b);
    }
    return *this;
  }
  void forget_cached_hashes() { cached_hash_valid = false; }

private:
  void copy_cache(const block& b)
  {
    cached_hash_valid = false;
    if (b.cached_hash_valid)
    {
      cached_hash = b.cached_hash;
      cached_hash_valid = true;
    }
  }
};

template <bool W> bool do_serialize(binary_archive<W>& ar, block& b)
{
  if constexpr (!W)
    b.forget_cached_hashes();
  if (!do_serialize(ar, static_cast<block_header&>(b)))
    return false;
  TAVREL_FIELD(ar, b.miner_tx);
  if constexpr (W)
  {
    if (b.tx_hashes.size() > MAX_BLOCK_TX_HASHES)
    {
      ar.mark_failed();
      return false;
    }
  }
  TAVREL_FIELD(ar, b.tx_hashes);
  if (b.tx_hashes.size() > MAX_BLOCK_TX_HASHES)
  {
    ar.mark_failed();
    return false;
  }
  return true;
}

} // namespace zazorededa

namespace serialization {
template <> struct variant_tag_of<zazorededa::txin_gen> { static constexpr std::uint8_t value = 0xff; };
template <> struct variant_tag_of<zazorededa::txin_to_script> { static constexpr std::uint8_t value = 0x00; };
template <> struct variant_tag_of<zazorededa::txin_to_scripthash> { static constexpr std::uint8_t value = 0x01; };
template <> struct variant_tag_of<zazorededa::txin_to_key> { static constexpr std::uint8_t value = 0x02; };
template <> struct variant_tag_of<zazorededa::txin_from_stake> { static constexpr std::uint8_t value = 0x03; };
template <> struct variant_tag_of<zazorededa::txout_to_script> { static constexpr std::uint8_t value = 0x00; };
template <> struct variant_tag_of<zazorededa::txout_to_scripthash> { static constexpr std::uint8_t value = 0x01; };
template <> struct variant_tag_of<zazorededa::txout_to_key> { static constexpr std::uint8_t value = 0x02; };
template <> struct variant_tag_of<zazorededa::txout_to_tagged_key> { static constexpr std::uint8_t value = 0x03; };
template <> struct variant_tag_of<zazorededa::txout_to_stake> { static constexpr std::uint8_t value = 0x04; };

// Input and output lists reserve at least four entries, at most four per remaining byte-sized slot.
template <> struct reserve_rule<zazorededa::txin_v> { static constexpr std::uint64_t factor = 4, minimum = 4; };
template <> struct reserve_rule<zazorededa::tx_out> { static constexpr std::uint64_t factor = 4, minimum = 4; };
} // namespace serialization
