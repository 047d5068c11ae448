#include "daemon_standin/light_wallet_book.h"

#include <fstream>
#include <sstream>

#include "crypto/crypto.h"
#include "daemon_standin/typed_tree.h"
#include "orvik/hex.h"
#include "orvik/storages/portable_storage.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

namespace daemon_standin {

namespace ps = orvik::serialization;

namespace {

// The kinds the protocol gives each reply value.
enum class kind
{
  u64,
  u32,
  text,
  flag,
  texts,
  objects
};

struct field
{
  const char* key;
  kind what;
  const std::vector<field>* element = nullptr;
};

const std::vector<field> spent_output_fields = {
  {"amount", kind::u64}, {"key_image", kind::text}, {"tx_pub_key", kind::text},
  {"out_index", kind::u64}, {"mixin", kind::u32}};

const std::vector<field> transaction_fields = {
  {"id", kind::u64},          {"hash", kind::text},    {"timestamp", kind::u64},
  {"total_received", kind::u64}, {"total_sent", kind::u64}, {"unlock_time", kind::u64},
  {"height", kind::u64},      {"spent_outputs", kind::objects, &spent_output_fields},
  {"payment_id", kind::text}, {"coinbase", kind::flag}, {"mempool", kind::flag},
  {"mixin", kind::u32}};

const std::vector<field> address_txs_fields = {
  {"total_received", kind::u64}, {"total_received_unlocked", kind::u64}, {"scanned_height", kind::u64},
  {"transactions", kind::objects, &transaction_fields}, {"blockchain_height", kind::u64},
  {"scanned_block_height", kind::u64}, {"status", kind::text}};

const std::vector<field> output_fields = {
  {"amount", kind::u64},        {"public_key", kind::text}, {"index", kind::u64},
  {"global_index", kind::u64},  {"rct", kind::text},        {"tx_hash", kind::text},
  {"tx_pub_key", kind::text},   {"tx_prefix_hash", kind::text}, {"spend_key_images", kind::texts},
  {"timestamp", kind::u64},     {"height", kind::u64}};

const std::vector<field> unspent_outs_fields = {
  {"amount", kind::u64}, {"outputs", kind::objects, &output_fields}, {"per_kb_fee", kind::u64},
  {"status", kind::text}, {"reason", kind::text}};

const std::vector<field> random_output_fields = {
  {"public_key", kind::text}, {"global_index", kind::u64}, {"rct", kind::text}};

template <typename T>
const ps::array_entry_t<T>* array_of(const ps::storage_entry& e)
{
  const ps::array_entry* a = std::get_if<ps::array_entry>(&e.base());
  return a ? std::get_if<ps::array_entry_t<T>>(&a->base()) : nullptr;
}

bool empty_array(const ps::storage_entry& e)
{
  const ps::array_entry* a = std::get_if<ps::array_entry>(&e.base());
  return a && std::visit([](const auto& v) { return v.m_values.empty(); }, a->base());
}

// Copies the listed fields of source into out with their protocol kinds.
bool typed_copy(const ps::section& source, const std::vector<field>& fields, ps::section& out, std::string& error)
{
  for (const field& f : fields)
  {
    const ps::storage_entry* e = find_entry(source, f.key);
    if (!e)
      continue;
    ps::storage_entry& target = out.m_entry_map[f.key];
    std::uint64_t n = 0;
    bool b = false;
    std::string s;
    switch (f.what)
    {
    case kind::u64:
      if (!entry_u64(*e, n))
        break;
      target = n;
      continue;
    case kind::u32:
      if (!entry_u64(*e, n) || n > 0xffffffffu)
        break;
      target = std::uint32_t(n);
      continue;
    case kind::text:
      if (!entry_text(*e, s))
        break;
      target = s;
      continue;
    case kind::flag:
      if (!entry_bool(*e, b))
        break;
      target = b;
      continue;
    case kind::texts:
      if (const auto* list = array_of<std::string>(*e))
      {
        ps::array_entry_t<std::string> copy;
        copy.m_values = list->m_values;
        target = ps::array_entry(std::move(copy));
        continue;
      }
      if (!empty_array(*e))
        break;
      target = ps::array_entry(ps::array_entry_t<std::string>{});
      continue;
    case kind::objects:
    {
      ps::array_entry_t<ps::section> copy;
      if (const auto* list = array_of<ps::section>(*e))
      {
        for (const ps::section& element : list->m_values)
        {
          copy.m_values.emplace_back();
          if (!typed_copy(element, *f.element, copy.m_values.back(), error))
            return false;
        }
      }
      else if (!empty_array(*e))
        break;
      target = ps::array_entry(std::move(copy));
      continue;
    }
    }
    error = std::string("fixture value \"") + f.key + "\" is not of its kind";
    return false;
  }
  return true;
}

bool section_at(const ps::section& s, const char* key, ps::section& out, std::string& error)
{
  const ps::storage_entry* e = find_entry(s, key);
  const ps::section* found = e ? std::get_if<ps::section>(&e->base()) : nullptr;
  if (!found)
  {
    error = std::string("fixture has no object \"") + key + "\"";
    return false;
  }
  out = *found;
  return true;
}

bool key_at(const ps::section& s, const char* key, crypto::public_key& out)
{
  const ps::storage_entry* e = find_entry(s, key);
  std::string text;
  return e && entry_text(*e, text) &&
         orvik::from_hex::to_buffer(orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&out), sizeof(out)), text);
}

// Appends the typed candidates of list to out.
bool add_candidates(const ps::section& candidates, const char* list, ps::array_entry_t<ps::section>& out,
                    std::string& error)
{
  const ps::storage_entry* e = find_entry(candidates, list);
  const auto* items = e ? array_of<ps::section>(*e) : nullptr;
  if (!items)
  {
    error = std::string("fixture has no candidate list \"") + list + "\"";
    return false;
  }
  for (const ps::section& c : items->m_values)
  {
    out.m_values.emplace_back();
    if (!typed_copy(c, random_output_fields, out.m_values.back(), error))
      return false;
  }
  return true;
}

bool same_key(const crypto::public_key& a, const crypto::public_key& b)
{
  // Without an early exit, so the time taken says nothing about the key sent.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < sizeof(a.data); ++i)
    diff |= static_cast<unsigned char>(a.data[i] ^ b.data[i]);
  return diff == 0;
}

light_wallet_book::verdict refused(int status, std::string text)
{
  light_wallet_book::verdict v;
  v.http_status = status;
  v.text = std::move(text);
  return v;
}

bool decimal(const std::string& s, std::uint64_t& out)
{
  if (s.empty() || s.size() > 20)
    return false;
  std::uint64_t v = 0;
  for (char c : s)
  {
    if (c < '0' || c > '9')
      return false;
    const std::uint64_t d = std::uint64_t(c - '0');
    if (v > (UINT64_MAX - d) / 10)
      return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

} // namespace

bool light_wallet_book::serves(const std::string& path)
{
  static const char* const paths[] = {"/login", "/import_wallet_request", "/get_address_info", "/get_address_txs",
                                      "/get_unspent_outs", "/get_random_outs", "/submit_raw_tx"};
  for (const char* p : paths)
    if (path == p)
      return true;
  return false;
}

bool light_wallet_book::load_file(const std::string& path, std::string& error)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    error = "cannot read light-wallet fixture " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return load_text(text.str(), error);
}

bool light_wallet_book::load_text(const std::string& json, std::string& error)
{
  ps::portable_storage tree;
  if (!tree.load_from_json(json))
  {
    error = "light-wallet fixture is not a JSON object";
    return false;
  }
  ps::section account, txs, unspent, candidates;
  if (!section_at(tree.root(), "account", account, error) || !section_at(tree.root(), "address_txs", txs, error) ||
      !section_at(tree.root(), "unspent_outs", unspent, error) ||
      !section_at(tree.root(), "ring_candidates", candidates, error))
    return false;
  zazorededa::account_public_address address{};
  if (!key_at(account, "spend_public", address.m_spend_public_key) ||
      !key_at(account, "view_public", address.m_view_public_key))
  {
    error = "fixture account needs \"spend_public\" and \"view_public\" as 64 hex digits";
    return false;
  }
  ps::section typed_txs, typed_unspent;
  ps::array_entry_t<ps::section> rct, plain;
  if (!typed_copy(txs, address_txs_fields, typed_txs, error) ||
      !typed_copy(unspent, unspent_outs_fields, typed_unspent, error) ||
      !add_candidates(candidates, "traps", rct, error) || !add_candidates(candidates, "rct", rct, error) ||
      !add_candidates(candidates, "plain", plain, error))
    return false;
  std::uint64_t plain_amount = 0;
  const ps::storage_entry* pa = find_entry(candidates, "plain_amount");
  if (!pa || !entry_u64(*pa, plain_amount))
  {
    error = "fixture ring candidates need \"plain_amount\"";
    return false;
  }

  std::lock_guard<std::mutex> guard(m_lock);
  m_address = address;
  m_open = {zazorededa::get_account_address_as_str(m_nettype, false, m_address)};
  m_address_txs = std::move(typed_txs);
  m_unspent_outs = std::move(typed_unspent);
  m_rct_candidates = ps::array_entry(std::move(rct));
  m_plain_candidates = ps::array_entry(std::move(plain));
  m_plain_amount = plain_amount;
  return true;
}

void light_wallet_book::set_account_open(bool open)
{
  std::lock_guard<std::mutex> guard(m_lock);
  const std::string text = zazorededa::get_account_address_as_str(m_nettype, false, m_address);
  if (open)
    m_open.insert(text);
  else
    m_open.erase(text);
}

std::string light_wallet_book::account_address() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return zazorededa::get_account_address_as_str(m_nettype, false, m_address);
}

std::vector<std::string> light_wallet_book::submitted() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_submitted;
}

light_wallet_book::verdict light_wallet_book::check_account(const ps::section& request, bool may_open,
                                                            bool& opened_now)
{
  opened_now = false;
  std::string address_text, key_text;
  const ps::storage_entry* a = find_entry(request, "address");
  const ps::storage_entry* k = find_entry(request, "view_key");
  if (!a || !k || !entry_text(*a, address_text) || !entry_text(*k, key_text))
    return refused(400, "address and view_key are required");
  zazorededa::address_parse_info info{};
  if (!zazorededa::get_account_address_from_str(info, m_nettype, address_text) || info.is_subaddress ||
      info.has_payment_id)
    return refused(400, "not a standard address of this network");
  crypto::secret_key view_secret;
  crypto::public_key view_public;
  if (key_text.size() != 64 ||
      !orvik::from_hex::to_buffer(
        orvik::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&view_secret), sizeof(view_secret)), key_text))
    return refused(400, "view_key must be 64 hex digits");
  if (!crypto::secret_key_to_public_key(view_secret, view_public) ||
      !same_key(view_public, info.address.m_view_public_key))
    return refused(403, "view key does not belong to the address");
  if (!m_open.count(address_text))
  {
    if (!may_open)
      return refused(403, "no account for this address");
    m_open.insert(address_text);
    opened_now = true;
  }
  return verdict{};
}

light_wallet_book::verdict light_wallet_book::answer(const std::string& path, const std::string& body)
{
  ps::portable_storage request;
  if (!request.load_from_json(body))
    return refused(400, "request is not a JSON object");
  const ps::section& in = request.root();

  std::lock_guard<std::mutex> guard(m_lock);
  verdict v;
  auto& out = v.tree.m_entry_map;
  // Only the fixture's account has anything to show; others see an empty one.
  std::string named;
  if (const ps::storage_entry* a = find_entry(in, "address"))
    entry_text(*a, named);
  const bool own = named == zazorededa::get_account_address_as_str(m_nettype, false, m_address);

  if (path == "/get_random_outs")
  {
    const ps::storage_entry* amounts = find_entry(in, "amounts");
    const ps::storage_entry* count = find_entry(in, "count");
    const auto* list = amounts ? array_of<std::string>(*amounts) : nullptr;
    std::uint64_t n = 0;
    if ((!list && !(amounts && empty_array(*amounts))) || !count || !entry_u64(*count, n))
      return refused(400, "amounts and count are required");
    ps::array_entry_t<ps::section> found;
    if (list)
      for (const std::string& amount_text : list->m_values)
      {
        std::uint64_t amount = 0;
        if (!decimal(amount_text, amount))
          return refused(400, "amounts are decimal texts");
        const ps::array_entry* from = amount == 0               ? &m_rct_candidates
                                      : amount == m_plain_amount ? &m_plain_candidates
                                                                 : nullptr;
        if (!from)
          continue;
        const auto& all = std::get<ps::array_entry_t<ps::section>>(from->base()).m_values;
        ps::array_entry_t<ps::section> outputs;
        for (std::size_t i = 0; i < all.size() && i < n; ++i)
          outputs.m_values.push_back(all[i]);
        ps::section element;
        element.m_entry_map["amount"] = amount;
        element.m_entry_map["outputs"] = ps::array_entry(std::move(outputs));
        found.m_values.push_back(std::move(element));
      }
    if (found.m_values.empty())
      out["Error"] = std::string("no outputs for the amounts asked");
    out["amount_outs"] = ps::array_entry(std::move(found));
    return v;
  }

  bool opened_now = false;
  bool create = false;
  if (path == "/login")
    if (const ps::storage_entry* c = find_entry(in, "create_account"))
      entry_bool(*c, create);
  verdict checked = check_account(in, path == "/login" && create, opened_now);
  if (checked.http_status != 200)
    return checked;

  if (path == "/login")
  {
    out["status"] = std::string("success");
    out["reason"] = std::string(opened_now ? "account opened" : "");
    out["new_address"] = opened_now;
  }
  else if (path == "/import_wallet_request")
  {
    out["payment_id"] = std::string();
    out["import_fee"] = std::uint64_t(0);
    out["new_request"] = false;
    out["request_fulfilled"] = true;
    out["payment_address"] = std::string();
    out["status"] = std::string("success");
  }
  else if (path == "/get_address_txs")
  {
    if (own)
      v.tree = m_address_txs;
    else
    {
      out["status"] = std::string("success");
      out["transactions"] = ps::array_entry(ps::array_entry_t<ps::section>{});
    }
  }
  else if (path == "/get_unspent_outs")
  {
    if (own)
      v.tree = m_unspent_outs;
    else
    {
      out["status"] = std::string("success");
      out["outputs"] = ps::array_entry(ps::array_entry_t<ps::section>{});
    }
    // Without "use_dust" the outputs under "dust_threshold" stay out.
    bool use_dust = true;
    std::string threshold_text;
    std::uint64_t threshold = 0;
    if (const ps::storage_entry* u = find_entry(in, "use_dust"))
      entry_bool(*u, use_dust);
    if (const ps::storage_entry* t = find_entry(in, "dust_threshold"))
      if (entry_text(*t, threshold_text) && !decimal(threshold_text, threshold))
        return refused(400, "dust_threshold is a decimal text");
    ps::array_entry* listed = out.count("outputs") ? std::get_if<ps::array_entry>(&out["outputs"].base()) : nullptr;
    auto* typed = listed ? std::get_if<ps::array_entry_t<ps::section>>(&listed->base()) : nullptr;
    if (!use_dust && typed)
    {
      auto& outputs = typed->m_values;
      std::vector<ps::section> kept;
      for (ps::section& o : outputs)
      {
        std::uint64_t amount = 0;
        const ps::storage_entry* e = find_entry(o, "amount");
        if (e && entry_u64(*e, amount) && amount >= threshold)
          kept.push_back(std::move(o));
      }
      outputs = std::move(kept);
    }
  }
  else if (path == "/get_address_info")
  {
    // The server cannot tell which candidate spend is real: it lists them all,
    // and counts them all as sent.
    std::uint64_t sent = 0;
    ps::array_entry_t<ps::section> spent;
    if (own)
    {
      const ps::storage_entry* listed = find_entry(m_unspent_outs, "outputs");
      static const ps::array_entry_t<ps::section> none;
      const auto* found = listed ? array_of<ps::section>(*listed) : nullptr;
      const auto& outputs = found ? *found : none;
      for (const ps::section& o : outputs.m_values)
      {
        std::uint64_t amount = 0, index = 0;
        std::string tx_key;
        const ps::storage_entry* a = find_entry(o, "amount");
        const ps::storage_entry* i = find_entry(o, "index");
        const ps::storage_entry* k = find_entry(o, "tx_pub_key");
        const ps::storage_entry* images = find_entry(o, "spend_key_images");
        const auto* list = images ? array_of<std::string>(*images) : nullptr;
        if (!a || !i || !k || !list || !entry_u64(*a, amount) || !entry_u64(*i, index) || !entry_text(*k, tx_key))
          continue;
        for (const std::string& image : list->m_values)
        {
          ps::section s;
          s.m_entry_map["amount"] = amount;
          s.m_entry_map["key_image"] = image;
          s.m_entry_map["tx_pub_key"] = tx_key;
          s.m_entry_map["out_index"] = index;
          s.m_entry_map["mixin"] = std::uint32_t(10);
          spent.m_values.push_back(std::move(s));
          sent += amount;
        }
      }
    }
    const auto height = [&](const char* key) {
      std::uint64_t h = 0;
      const ps::storage_entry* e = find_entry(m_address_txs, key);
      if (e)
        entry_u64(*e, h);
      return h;
    };
    std::uint64_t received = 0;
    if (own)
      received = height("total_received");
    out["locked_funds"] = std::uint64_t(0);
    out["total_received"] = received;
    out["total_sent"] = sent;
    out["scanned_height"] = height("scanned_height");
    out["scanned_block_height"] = height("scanned_block_height");
    out["start_height"] = std::uint64_t(0);
    out["transaction_height"] = height("blockchain_height");
    out["blockchain_height"] = height("blockchain_height");
    out["spent_outputs"] = ps::array_entry(std::move(spent));
  }
  else if (path == "/submit_raw_tx")
  {
    std::string hex, bytes;
    const ps::storage_entry* t = find_entry(in, "tx");
    if (t && entry_text(*t, hex) && !hex.empty() && orvik::from_hex::to_string(bytes, hex))
    {
      m_submitted.push_back(bytes);
      out["status"] = std::string("success");
      out["error"] = std::string();
    }
    else
    {
      out["status"] = std::string("error");
      out["error"] = std::string("tx must be hex text");
    }
  }
  return v;
}

} // namespace daemon_standin
