#include "zazorededa_basic/json_form.h"

#include <sstream>

#include "orvik/misc_log_ex.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace zazorededa {

namespace {

// Pretty-printing writer: objects, keys, arrays, decimal numbers and hex blobs.
class json_writer
{
public:
  explicit json_writer(std::ostream& s) : m_s(s) {}

  void begin_object()
  {
    m_s << '{';
    ++m_depth;
    m_first = true;
  }
  void tag(const char* key)
  {
    if (!m_first)
      m_s << ", ";
    line();
    m_s << '"' << key << "\": ";
    m_first = false;
  }
  void end_object()
  {
    --m_depth;
    line();
    m_s << '}';
  }
  void begin_array(std::size_t count = 0)
  {
    m_array_count = count;
    ++m_depth;
    m_s << "[ ";
  }
  void separator() { m_s << ", "; }
  void end_array()
  {
    --m_depth;
    // The count is the most recently opened array's, nested ones included.
    if (m_array_count != 0)
      line();
    m_s << ']';
  }
  void number(std::uint64_t v) { m_s << std::dec << v; }
  void blob(const void* p, std::size_t n)
  {
    static const char digits[] = "0123456789abcdef";
    const auto* b = static_cast<const unsigned char*>(p);
    m_s << '"';
    for (std::size_t i = 0; i < n; ++i)
      m_s << digits[b[i] >> 4] << digits[b[i] & 15];
    m_s << '"';
  }
  void raw(const char* t) { m_s << t; }
  bool good() const { return m_s.good(); }

private:
  void line()
  {
    m_s << '\n';
    for (std::size_t i = 0; i < m_depth; ++i)
      m_s << "  ";
  }

  std::ostream& m_s;
  std::size_t m_depth = 0;
  std::size_t m_array_count = 0;
  bool m_first = false;
};

void bytes_array(json_writer& w, const std::vector<std::uint8_t>& v)
{
  w.begin_array(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
  {
    if (i)
      w.separator();
    w.number(v[i]);
  }
  w.end_array();
}

void keys_array(json_writer& w, const std::vector<crypto::public_key>& v)
{
  w.begin_array(v.size());
  for (std::size_t i = 0; i < v.size(); ++i)
  {
    if (i)
      w.separator();
    w.blob(&v[i], 32);
  }
  w.end_array();
}

void script_object(json_writer& w, const txout_to_script& s)
{
  w.begin_object();
  w.tag("keys");
  keys_array(w, s.keys);
  w.tag("script");
  bytes_array(w, s.script);
  w.end_object();
}

void input(json_writer& w, const txin_v& in)
{
  w.begin_object();
  if (const auto* g = std::get_if<txin_gen>(&in))
  {
    w.tag("gen");
    w.begin_object();
    w.tag("height");
    w.number(g->height);
    w.end_object();
  }
  else if (const auto* s = std::get_if<txin_to_script>(&in))
  {
    w.tag("script");
    w.begin_object();
    w.tag("prev");
    w.blob(&s->prev, 32);
    w.tag("prevout");
    w.number(s->prevout);
    w.tag("sigset");
    bytes_array(w, s->sigset);
    w.end_object();
  }
  else if (const auto* sh = std::get_if<txin_to_scripthash>(&in))
  {
    w.tag("scripthash");
    w.begin_object();
    w.tag("prev");
    w.blob(&sh->prev, 32);
    w.tag("prevout");
    w.number(sh->prevout);
    w.tag("script");
    script_object(w, sh->script);
    w.tag("sigset");
    bytes_array(w, sh->sigset);
    w.end_object();
  }
  else if (const auto* k = std::get_if<txin_to_key>(&in))
  {
    w.tag("key");
    w.begin_object();
    w.tag("amount");
    w.number(k->amount);
    w.tag("key_offsets");
    w.begin_array(k->key_offsets.size());
    for (std::size_t i = 0; i < k->key_offsets.size(); ++i)
    {
      if (i)
        w.separator();
      w.number(k->key_offsets[i]);
    }
    w.end_array();
    w.tag("k_image");
    w.blob(&k->k_image, 32);
    w.end_object();
  }
  else if (const auto* st = std::get_if<txin_from_stake>(&in))
  {
    w.tag("from_stake");
    w.begin_object();
    w.tag("transaction_id");
    w.blob(&st->transaction_id, 32);
    w.tag("output_index");
    w.number(st->output_index);
    w.tag("authorization");
    w.blob(&st->authorization, 64);
    w.end_object();
  }
  w.end_object();
}

void output(json_writer& w, const tx_out& out)
{
  w.begin_object();
  w.tag("amount");
  w.number(out.amount);
  w.tag("target");
  w.begin_object();
  if (const auto* s = std::get_if<txout_to_script>(&out.target))
  {
    w.tag("script");
    script_object(w, *s);
  }
  else if (const auto* sh = std::get_if<txout_to_scripthash>(&out.target))
  {
    w.tag("scripthash");
    w.blob(&sh->hash, 32);
  }
  else if (const auto* k = std::get_if<txout_to_key>(&out.target))
  {
    w.tag("key");
    w.blob(&k->key, 32);
  }
  else if (const auto* t = std::get_if<txout_to_tagged_key>(&out.target))
  {
    w.tag("tagged_key");
    w.begin_object();
    w.tag("key");
    w.blob(&t->key, 32);
    w.tag("view_tag");
    w.blob(&t->view_tag, 1);
    w.end_object();
  }
  else if (const auto* st = std::get_if<txout_to_stake>(&out.target))
  {
    w.tag("stake");
    w.begin_object();
    w.tag("key");
    w.blob(&st->key, 32);
    w.tag("view_tag");
    w.blob(&st->view_tag, 1);
    w.tag("principal");
    w.number(st->principal);
    w.tag("term_days");
    w.number(st->term_days);
    w.end_object();
  }
  w.end_object();
  w.end_object();
}

bool signatures(json_writer& w, const transaction& tx)
{
  if (!tx.signatures.empty() && tx.signatures.size() != tx.vin.size())
    return false;
  w.begin_array();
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
        w.separator();
      first = false;
      w.raw("\"");
      for (const auto& s : tx.signatures[i])
      {
        std::ostringstream one;
        json_writer hex(one);
        hex.blob(&s, sizeof(s));
        const std::string q = one.str();
        w.raw(q.substr(1, q.size() - 2).c_str());
      }
      w.raw("\"");
    }
  }
  w.end_array();
  return true;
}

} // namespace

std::string obj_to_json_str(const transaction& tx)
{
  std::ostringstream ss;
  json_writer w(ss);
  bool ok = tx.version >= 1 && tx.version <= 3;
  if (ok)
  {
    w.begin_object();
    w.tag("version");
    w.number(tx.version);
    w.tag("unlock_time");
    w.number(tx.unlock_time);
    if (tx.version == 3)
    {
      w.tag("staking_fee");
      w.number(tx.staking_fee);
    }
    w.tag("vin");
    w.begin_array(tx.vin.size());
    for (std::size_t i = 0; i < tx.vin.size(); ++i)
    {
      if (i)
        w.separator();
      input(w, tx.vin[i]);
    }
    w.end_array();
    w.tag("vout");
    w.begin_array(tx.vout.size());
    for (std::size_t i = 0; i < tx.vout.size(); ++i)
    {
      if (i)
        w.separator();
      output(w, tx.vout[i]);
    }
    w.end_array();
    w.tag("extra");
    bytes_array(w, tx.extra);
    if (tx.version == 1)
    {
      w.tag("signatures");
      ok = signatures(w, tx);
    }
    else if (!tx.vin.empty())
    {
      // Only RingCT type 0 is held at this layer: the base is its type alone.
      ok = tx.rct_signatures.type == 0;
      w.tag("rct_signatures");
      w.begin_object();
      w.tag("type");
      w.number(tx.rct_signatures.type);
      w.end_object();
    }
    w.end_object();
  }
  if (!ok || !w.good())
  {
    MCERROR("net.http", "obj_to_json_str failed: serialization::serialize returned false");
    return {};
  }
  return ss.str();
}

} // namespace zazorededa
