#include "zazorededa_basic/json_form.h"

#include <sstream>

#include "orvik/log.h"
#include "serialization/json_archive.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

namespace {

using json_writer = json_archive<true>;

static_assert(sizeof(rct::key) == 32, "keys are written as 32-byte blobs");
static_assert(sizeof(rct::boroSig) == 4128, "asig is written as one blob");
static_assert(sizeof(rct::key64) == 2048, "Ci is written as one blob");

template <typename T>
void key_blob(json_writer& ar, const T& k)
{
  static_assert(sizeof(T) == 32, "32-byte value");
  ar.serialize_blob(&k, sizeof(k));
}

// Elements of a vector, with the separator between them; the stream must stay good
// before and after each element. The array is opened with `count` (0: none given).
template <typename V, typename F>
bool write_array(json_writer& ar, const V& v, std::size_t count, F element)
{
  ar.begin_array(count);
  for (std::size_t i = 0; i < v.size(); ++i)
  {
    if (!ar.good())
      return false;
    if (i)
      ar.delimit_array();
    if (!element(v[i]) || !ar.good())
      return false;
  }
  ar.end_array();
  return true;
}

// A container: its own size is the array's count.
template <typename V, typename F>
bool write_container(json_writer& ar, const V& v, F element)
{
  return write_array(ar, v, v.size(), element);
}

// A list whose length follows from the transaction: no count, and any other length fails.
template <typename V, typename F>
bool write_fixed(json_writer& ar, const V& v, std::uint64_t expected, F element)
{
  if (v.size() != expected)
    return false;
  return write_array(ar, v, 0, element);
}

bool bytes_array(json_writer& ar, const std::vector<std::uint8_t>& v)
{
  return write_container(ar, v, [&](std::uint8_t b) {
    ar.serialize_int(b);
    return true;
  });
}

template <typename K>
bool keys_container(json_writer& ar, const std::vector<K>& v)
{
  return write_container(ar, v, [&](const K& k) {
    key_blob(ar, k);
    return true;
  });
}

bool keys_fixed(json_writer& ar, const rct::keyV& v, std::uint64_t expected)
{
  return write_fixed(ar, v, expected, [&](const rct::key& k) {
    key_blob(ar, k);
    return true;
  });
}

bool script_object(json_writer& ar, const txout_to_script& s)
{
  ar.begin_object();
  ar.tag("keys");
  if (!keys_container(ar, s.keys))
    return false;
  ar.tag("script");
  if (!bytes_array(ar, s.script))
    return false;
  ar.end_object();
  return true;
}

bool input(json_writer& ar, const txin_v& in)
{
  ar.begin_object();
  if (const auto* g = std::get_if<txin_gen>(&in))
  {
    ar.tag("gen");
    ar.begin_object();
    ar.tag("height");
    ar.serialize_varint(g->height);
    ar.end_object();
  }
  else if (const auto* s = std::get_if<txin_to_script>(&in))
  {
    ar.tag("script");
    ar.begin_object();
    ar.tag("prev");
    key_blob(ar, s->prev);
    ar.tag("prevout");
    ar.serialize_varint(s->prevout);
    ar.tag("sigset");
    if (!bytes_array(ar, s->sigset))
      return false;
    ar.end_object();
  }
  else if (const auto* sh = std::get_if<txin_to_scripthash>(&in))
  {
    ar.tag("scripthash");
    ar.begin_object();
    ar.tag("prev");
    key_blob(ar, sh->prev);
    ar.tag("prevout");
    ar.serialize_varint(sh->prevout);
    ar.tag("script");
    if (!script_object(ar, sh->script))
      return false;
    ar.tag("sigset");
    if (!bytes_array(ar, sh->sigset))
      return false;
    ar.end_object();
  }
  else if (const auto* k = std::get_if<txin_to_key>(&in))
  {
    ar.tag("key");
    ar.begin_object();
    ar.tag("amount");
    ar.serialize_varint(k->amount);
    ar.tag("key_offsets");
    if (!write_container(ar, k->key_offsets, [&](std::uint64_t o) {
          ar.serialize_varint(o);
          return true;
        }))
      return false;
    ar.tag("k_image");
    key_blob(ar, k->k_image);
    ar.end_object();
  }
  else if (const auto* st = std::get_if<txin_from_stake>(&in))
  {
    ar.tag("from_stake");
    ar.begin_object();
    ar.tag("transaction_id");
    key_blob(ar, st->transaction_id);
    ar.tag("output_index");
    ar.serialize_varint(st->output_index);
    ar.tag("authorization");
    ar.serialize_blob(&st->authorization, sizeof(st->authorization));
    ar.end_object();
  }
  ar.end_object();
  return true;
}

bool output(json_writer& ar, const tx_out& out)
{
  ar.begin_object();
  ar.tag("amount");
  ar.serialize_varint(out.amount);
  ar.tag("target");
  ar.begin_object();
  if (const auto* s = std::get_if<txout_to_script>(&out.target))
  {
    ar.tag("script");
    if (!script_object(ar, *s))
      return false;
  }
  else if (const auto* sh = std::get_if<txout_to_scripthash>(&out.target))
  {
    ar.tag("scripthash");
    key_blob(ar, sh->hash);
  }
  else if (const auto* k = std::get_if<txout_to_key>(&out.target))
  {
    ar.tag("key");
    key_blob(ar, k->key);
  }
  else if (const auto* t = std::get_if<txout_to_tagged_key>(&out.target))
  {
    ar.tag("tagged_key");
    ar.begin_object();
    ar.tag("key");
    key_blob(ar, t->key);
    ar.tag("view_tag");
    ar.serialize_blob(&t->view_tag, sizeof(t->view_tag));
    ar.end_object();
  }
  else if (const auto* st = std::get_if<txout_to_stake>(&out.target))
  {
    ar.tag("stake");
    ar.begin_object();
    ar.tag("key");
    key_blob(ar, st->key);
    ar.tag("view_tag");
    ar.serialize_blob(&st->view_tag, sizeof(st->view_tag));
    ar.tag("principal");
    ar.serialize_varint(st->principal);
    ar.tag("term_days");
    ar.serialize_varint(st->term_days);
    ar.end_object();
  }
  ar.end_object();
  ar.end_object();
  return true;
}

// Version-1 ring signatures: one string per input that has any, the (c, r) pairs of its
// ring as hex without separators.
bool signatures(json_writer& ar, const transaction& tx)
{
  if (!tx.signatures.empty() && tx.signatures.size() != tx.vin.size())
    return false;
  ar.begin_array();
  if (!tx.pruned)
  {
    bool first = true;
    for (std::size_t i = 0; i < tx.vin.size(); ++i)
    {
      const std::size_t expected = get_signature_size(tx.vin[i]);
      if (tx.signatures.empty())
      {
        if (expected != 0)
          return false;
        continue;
      }
      if (tx.signatures[i].size() != expected)
        return false;
      if (expected == 0)
        continue;
      if (!first)
        ar.delimit_array();
      first = false;
      ar.begin_string();
      for (const auto& s : tx.signatures[i])
        ar.serialize_blob(&s, sizeof(s), "");
      ar.end_string();
      if (!ar.good())
        return false;
    }
  }
  ar.end_array();
  return true;
}

// Fields of the RingCT base, inside an object the caller opened.
bool rct_base(json_writer& ar, const rct::rctSigBase& rv, std::uint64_t inputs, std::uint64_t outputs)
{
  ar.tag("type");
  ar.serialize_int(rv.type);
  if (rv.type == rct::rct_type::null)
    return ar.good();
  if (rv.type > rct::rct_type::bulletproof_plus)
    return false;
  ar.tag("txnFee");
  ar.serialize_varint(rv.txnFee);
  if (rv.type == rct::rct_type::simple)
  {
    ar.tag("pseudoOuts");
    if (!keys_fixed(ar, rv.pseudoOuts, inputs))
      return false;
  }
  // Types from bulletproof2 on keep only the first 8 bytes of the amount, and no mask.
  const bool compact = rv.type >= rct::rct_type::bulletproof2;
  ar.tag("ecdhInfo");
  if (!write_fixed(ar, rv.ecdhInfo, outputs, [&](const rct::ecdhTuple& e) {
        ar.begin_object();
        if (compact)
        {
          ar.tag("amount");
          ar.serialize_blob(e.amount.bytes, 8);
        }
        else
        {
          ar.tag("mask");
          key_blob(ar, e.mask);
          ar.tag("amount");
          key_blob(ar, e.amount);
        }
        ar.end_object();
        return true;
      }))
    return false;
  ar.tag("outPk");
  if (!write_fixed(ar, rv.outPk, outputs, [&](const rct::ctkey& k) {
        key_blob(ar, k.mask);
        return true;
      }))
    return false;
  return ar.good();
}

bool bulletproof(json_writer& ar, const rct::Bulletproof& p)
{
  ar.begin_object();
  ar.tag("A");
  key_blob(ar, p.A);
  ar.tag("S");
  key_blob(ar, p.S);
  ar.tag("T1");
  key_blob(ar, p.T1);
  ar.tag("T2");
  key_blob(ar, p.T2);
  ar.tag("taux");
  key_blob(ar, p.taux);
  ar.tag("mu");
  key_blob(ar, p.mu);
  ar.tag("L");
  if (!keys_container(ar, p.L))
    return false;
  ar.tag("R");
  if (!keys_container(ar, p.R))
    return false;
  ar.tag("a");
  key_blob(ar, p.a);
  ar.tag("b");
  key_blob(ar, p.b);
  ar.tag("t");
  key_blob(ar, p.t);
  if (!rct::proof_shape_ok(p))
    return false;
  ar.end_object();
  return true;
}

bool bulletproof_plus(json_writer& ar, const rct::BulletproofPlus& p)
{
  ar.begin_object();
  ar.tag("A");
  key_blob(ar, p.A);
  ar.tag("A1");
  key_blob(ar, p.A1);
  ar.tag("B");
  key_blob(ar, p.B);
  ar.tag("r1");
  key_blob(ar, p.r1);
  ar.tag("s1");
  key_blob(ar, p.s1);
  ar.tag("d1");
  key_blob(ar, p.d1);
  ar.tag("L");
  if (!keys_container(ar, p.L))
    return false;
  ar.tag("R");
  if (!keys_container(ar, p.R))
    return false;
  if (!rct::proof_shape_ok(p))
    return false;
  ar.end_object();
  return true;
}

// "nbp", then the proofs under `key`; no more proofs than outputs, and together they
// must cover every output.
template <typename P, typename One, typename Capacity>
bool range_proofs(json_writer& ar, const char* key, const std::vector<P>& proofs, std::uint64_t outputs,
                  One one, Capacity capacity)
{
  const std::uint64_t nbp = proofs.size();
  if (nbp > outputs)
    return false;
  ar.tag("nbp");
  ar.serialize_varint(nbp);
  ar.tag(key);
  if (!write_array(ar, proofs, 0, [&](const P& p) { return one(ar, p); }))
    return false;
  return capacity(proofs) >= outputs;
}

// Fields of the RingCT prunable part, inside an object the caller opened.
bool rct_prunable(json_writer& ar, const rct::rctSigPrunable& p, std::uint8_t type, std::uint64_t inputs,
                  std::uint64_t outputs, std::uint64_t mixin)
{
  if (inputs >= rct::RCT_COUNT_LIMIT || outputs >= rct::RCT_COUNT_LIMIT || mixin >= rct::RCT_COUNT_LIMIT)
    return false;
  if (type == rct::rct_type::null)
    return ar.good();
  if (type > rct::rct_type::bulletproof_plus)
    return false;

  if (rct::is_rct_bulletproof_plus(type))
  {
    if (!range_proofs(ar, "bpp", p.bulletproofs_plus, outputs, bulletproof_plus,
                      [](const std::vector<rct::BulletproofPlus>& v) { return rct::n_bulletproof_plus_max_amounts(v); }))
      return false;
  }
  else if (rct::is_rct_bulletproof(type))
  {
    if (!range_proofs(ar, "bp", p.bulletproofs, outputs, bulletproof,
                      [](const std::vector<rct::Bulletproof>& v) { return rct::n_bulletproof_max_amounts(v); }))
      return false;
  }
  else if (rct::is_rct_borromean(type))
  {
    ar.tag("rangeSigs");
    if (!write_fixed(ar, p.rangeSigs, outputs, [&](const rct::rangeSig& r) {
          ar.begin_object();
          ar.tag("asig");
          ar.serialize_blob(&r.asig, sizeof(r.asig));
          ar.tag("Ci");
          ar.serialize_blob(r.Ci, sizeof(r.Ci));
          ar.end_object();
          return true;
        }))
      return false;
  }
  else
    return false;

  if (rct::is_rct_clsag(type))
  {
    ar.tag("CLSAGs");
    if (!write_fixed(ar, p.CLSAGs, inputs, [&](const rct::clsag& c) {
          ar.begin_object();
          ar.tag("s");
          if (!keys_fixed(ar, c.s, mixin + 1))
            return false;
          ar.tag("c1");
          key_blob(ar, c.c1);
          ar.tag("D");
          key_blob(ar, c.D);
          ar.end_object();
          return true;
        }))
      return false;
  }
  else
  {
    // Full signatures have one MLSAG over all inputs; the others one per input.
    const bool full = type == rct::rct_type::full;
    const std::uint64_t signatures = full ? 1 : inputs;
    const std::uint64_t row_size = full ? inputs + 1 : 2;
    ar.tag("MGs");
    if (!write_fixed(ar, p.MGs, signatures, [&](const rct::mgSig& mg) {
          ar.begin_object();
          ar.tag("ss");
          if (!write_fixed(ar, mg.ss, mixin + 1, [&](const rct::keyV& row) { return keys_fixed(ar, row, row_size); }))
            return false;
          ar.tag("cc");
          key_blob(ar, mg.cc);
          ar.end_object();
          return true;
        }))
      return false;
  }

  if (type >= rct::rct_type::bulletproof)
  {
    ar.tag("pseudoOuts");
    if (!keys_fixed(ar, p.pseudoOuts, inputs))
      return false;
  }
  return ar.good();
}

bool rct_signatures(json_writer& ar, const transaction& tx)
{
  const rct::rctSig& rv = tx.rct_signatures;
  const std::uint64_t inputs = tx.vin.size();
  const std::uint64_t outputs = tx.vout.size();
  ar.tag("rct_signatures");
  ar.begin_object();
  if (!rct_base(ar, rv, inputs, outputs))
    return false;
  ar.end_object();
  if (tx.pruned || rv.type == rct::rct_type::null)
    return ar.good();
  ar.tag("rctsig_prunable");
  ar.begin_object();
  if (!rct_prunable(ar, rv.p, rv.type, inputs, outputs, rct_mixin(tx)))
    return false;
  ar.end_object();
  return ar.good();
}

bool transaction_fields(json_writer& ar, const transaction& tx)
{
  if (tx.version < 1 || tx.version > 3)
    return false;
  ar.tag("version");
  ar.serialize_varint(tx.version);
  ar.tag("unlock_time");
  ar.serialize_varint(tx.unlock_time);
  if (tx.version == 3)
  {
    ar.tag("staking_fee");
    ar.serialize_varint(tx.staking_fee);
  }
  ar.tag("vin");
  if (!write_container(ar, tx.vin, [&](const txin_v& in) { return input(ar, in); }))
    return false;
  ar.tag("vout");
  if (!write_container(ar, tx.vout, [&](const tx_out& out) { return output(ar, out); }))
    return false;
  ar.tag("extra");
  if (!bytes_array(ar, tx.extra))
    return false;
  if (tx.version == 1)
  {
    ar.tag("signatures");
    return signatures(ar, tx);
  }
  // A RingCT transaction without inputs carries no RingCT data in its binary form either:
  // the key is left out rather than written without a value, so the text stays valid JSON.
  if (tx.vin.empty())
    return ar.good();
  return rct_signatures(ar, tx);
}

} // namespace

std::string obj_to_json_str(const transaction& tx)
{
  std::ostringstream ss;
  json_writer ar(ss, true);
  ar.begin_object();
  const bool ok = transaction_fields(ar, tx);
  ar.end_object();
  if (!ok || !ar.good())
  {
    LOG_ERROR_CAT("net.http", "obj_to_json_str failed: serialization::serialize returned false");
    return {};
  }
  return ss.str();
}

} // namespace zazorededa
