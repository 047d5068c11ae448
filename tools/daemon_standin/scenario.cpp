#include "daemon_standin/scenario.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "daemon_standin/typed_tree.h"
#include "orvik/storages/portable_storage.h"

namespace daemon_standin {

namespace ps = orvik::serialization;

scenario::scenario(const scenario& other)
{
  std::lock_guard<std::mutex> guard(other.m_lock);
  m_paths = other.m_paths;
  m_methods = other.m_methods;
  m_credits = other.m_credits;
  m_chain = other.m_chain;
  m_light_wallet = other.m_light_wallet;
}

scenario& scenario::operator=(const scenario& other)
{
  if (this != &other)
  {
    std::scoped_lock guard(m_lock, other.m_lock);
    m_paths = other.m_paths;
    m_methods = other.m_methods;
    m_credits = other.m_credits;
    m_chain = other.m_chain;
    m_light_wallet = other.m_light_wallet;
  }
  return *this;
}

bool read_scripted_reply(const ps::section& described, scripted_reply& out, std::string& error)
{
  out = scripted_reply{};
  std::uint64_t n = 0;
  if (const ps::storage_entry* e = find_entry(described, "http_status"))
  {
    if (!entry_u64(*e, n) || n < 100 || n > 999)
    {
      error = "\"http_status\" must be a code from 100 to 999";
      return false;
    }
    out.http_status = int(n);
  }
  if (const ps::storage_entry* e = find_entry(described, "reason"))
    if (!entry_text(*e, out.reason) || out.reason.find_first_of("\r\n") != std::string::npos)
    {
      error = "\"reason\" must be one line of text";
      return false;
    }
  if (const ps::storage_entry* e = find_entry(described, "content_type"))
    if (!entry_text(*e, out.content_type) || out.content_type.find_first_of("\r\n") != std::string::npos)
    {
      error = "\"content_type\" must be one line of text";
      return false;
    }
  if (const ps::storage_entry* e = find_entry(described, "delay_ms"))
  {
    if (!entry_u64(*e, n) || n > 3600 * 1000)
    {
      error = "\"delay_ms\" must be a number of milliseconds up to an hour";
      return false;
    }
    out.delay = std::chrono::milliseconds(n);
  }
  if (const ps::storage_entry* e = find_entry(described, "truncate"))
  {
    if (!entry_u64(*e, n))
    {
      error = "\"truncate\" must be a byte count";
      return false;
    }
    out.truncate_at = std::size_t(n);
  }
  if (const ps::storage_entry* e = find_entry(described, "close"))
    if (!entry_bool(*e, out.close_without_reply))
    {
      error = "\"close\" must be true or false";
      return false;
    }
  if (const ps::storage_entry* e = find_entry(described, "chunked"))
    if (!entry_bool(*e, out.chunked))
    {
      error = "\"chunked\" must be true or false";
      return false;
    }
  if (const ps::storage_entry* e = find_entry(described, "charge"))
  {
    if (!entry_u64(*e, n))
    {
      error = "\"charge\" must be a number of credits";
      return false;
    }
    out.charge = n;
  }
  if (const ps::storage_entry* e = find_entry(described, "status"))
  {
    std::string s;
    if (!entry_text(*e, s))
    {
      error = "\"status\" must be text";
      return false;
    }
    out.status_text = s;
  }
  if (const ps::storage_entry* e = find_entry(described, "fields"))
  {
    const ps::array_entry* list = std::get_if<ps::array_entry>(&e->base());
    if (!list)
    {
      error = "\"fields\" must be a list of typed entries";
      return false;
    }
    if (!read_typed_entries(*list, out.tree, error))
      return false;
  }
  const ps::storage_entry* raw_hex = find_entry(described, "raw_hex");
  const ps::storage_entry* raw_text = find_entry(described, "raw_text");
  if (raw_hex && raw_text)
  {
    error = "a reply has \"raw_hex\" or \"raw_text\", not both";
    return false;
  }
  std::string text;
  if (raw_hex)
  {
    std::string bytes;
    if (!entry_text(*raw_hex, text) || !hex_to_bytes(text, bytes))
    {
      error = "\"raw_hex\" must be hex text";
      return false;
    }
    out.raw_body = std::move(bytes);
  }
  if (raw_text)
  {
    if (!entry_text(*raw_text, text))
    {
      error = "\"raw_text\" must be text";
      return false;
    }
    out.raw_body = std::move(text);
  }
  if (const ps::storage_entry* e = find_entry(described, "error"))
  {
    const ps::section* s = std::get_if<ps::section>(&e->base());
    if (!s)
    {
      error = "\"error\" must be an object";
      return false;
    }
    out.has_error = true;
    if (const ps::storage_entry* c = find_entry(*s, "code"))
      if (!entry_i64(*c, out.error_code))
      {
        error = "\"error\" \"code\" must be an integer";
        return false;
      }
    if (const ps::storage_entry* m = find_entry(*s, "message"))
      if (!entry_text(*m, out.error_message))
      {
        error = "\"error\" \"message\" must be text";
        return false;
      }
  }
  return true;
}

namespace {

bool read_hash(const ps::section& described, const char* key, crypto::hash& out, std::string& error)
{
  const ps::storage_entry* e = find_entry(described, key);
  if (!e)
    return true;
  std::string text, bytes;
  if (!entry_text(*e, text) || !hex_to_bytes(text, bytes) || bytes.size() != sizeof(out.data))
  {
    error = std::string("\"") + key + "\" must be 64 hex digits";
    return false;
  }
  std::copy(bytes.begin(), bytes.end(), out.data);
  return true;
}

bool read_credit_settings(const ps::section& described, credit_settings& out, std::string& error)
{
  struct number { const char* key; std::uint64_t* target; };
  const number numbers[] = {{"diff", &out.diff}, {"credits_per_hash", &out.credits_per_hash},
                            {"height", &out.height}, {"seed_height", &out.seed_height},
                            {"balance", &out.initial_balance}};
  for (const number& n : numbers)
    if (const ps::storage_entry* e = find_entry(described, n.key))
      if (!entry_u64(*e, *n.target))
      {
        error = std::string("credits \"") + n.key + "\" must be an unsigned number";
        return false;
      }
  std::uint64_t v = 0;
  if (const ps::storage_entry* e = find_entry(described, "credits_paid"))
  {
    if (!entry_u64(*e, v))
    {
      error = "credits \"credits_paid\" must be an unsigned number";
      return false;
    }
    out.credits_paid = v;
  }
  if (const ps::storage_entry* e = find_entry(described, "cookie"))
  {
    if (!entry_u64(*e, v) || v > 0xffffffffu)
    {
      error = "credits \"cookie\" must be a 32-bit number";
      return false;
    }
    out.cookie = std::uint32_t(v);
  }
  if (!read_hash(described, "seed_hash", out.seed_hash, error) || !read_hash(described, "next_seed_hash", out.next_seed_hash, error))
    return false;
  std::string text;
  if (const ps::storage_entry* e = find_entry(described, "hashing_blob"))
    if (!entry_text(*e, text) || !hex_to_bytes(text, out.hashing_blob))
    {
      error = "credits \"hashing_blob\" must be hex text";
      return false;
    }
  if (!credit_bank::usable_blob(out.hashing_blob, error))
    return false;
  if (const ps::storage_entry* e = find_entry(described, "top_hash"))
    if (!entry_text(*e, out.top_hash))
    {
      error = "credits \"top_hash\" must be text";
      return false;
    }
  if (const ps::storage_entry* e = find_entry(described, "costs"))
  {
    const ps::section* costs = std::get_if<ps::section>(&e->base());
    if (!costs)
    {
      error = "credits \"costs\" must map routes to numbers";
      return false;
    }
    for (const auto& c : costs->m_entry_map)
      if (!entry_u64(c.second, out.costs[c.first]))
      {
        error = "cost of " + c.first + " must be an unsigned number";
        return false;
      }
  }
  return true;
}

} // namespace

namespace
{
bool read_block_timeline(const ps::section& described, block_timeline& out, std::string& error)
{
  const std::pair<const char*, std::uint64_t*> numbers[] = {{"height", &out.height},
                                                            {"first_timestamp", &out.first_timestamp},
                                                            {"seconds_per_block", &out.seconds_per_block}};
  for (const auto& n : numbers)
    if (const ps::storage_entry* e = find_entry(described, n.first))
      if (!entry_u64(*e, *n.second))
      {
        error = std::string("chain \"") + n.first + "\" must be an unsigned number";
        return false;
      }
  const ps::storage_entry* listed = find_entry(described, "timestamps");
  if (!listed)
    return true;
  const ps::array_entry* list = std::get_if<ps::array_entry>(&listed->base());
  const ps::array_entry_t<ps::section>* rows = list ? std::get_if<ps::array_entry_t<ps::section>>(&list->base()) : nullptr;
  if (!rows)
  {
    error = "chain \"timestamps\" must be a list of {\"height\", \"timestamp\"}";
    return false;
  }
  for (const ps::section& row : rows->m_values)
  {
    std::uint64_t h = 0, t = 0;
    const ps::storage_entry* he = find_entry(row, "height");
    const ps::storage_entry* te = find_entry(row, "timestamp");
    if (!he || !te || !entry_u64(*he, h) || !entry_u64(*te, t))
    {
      error = "chain \"timestamps\" must be a list of {\"height\", \"timestamp\"}";
      return false;
    }
    out.listed[h] = t;
  }
  return true;
}
} // namespace

void scenario::set_chain(block_timeline chain)
{
  std::lock_guard<std::mutex> lock(m_lock);
  m_chain = std::move(chain);
}

boost::optional<block_timeline> scenario::chain() const
{
  std::lock_guard<std::mutex> lock(m_lock);
  return m_chain;
}

bool scenario::load_text(const std::string& json, std::string& error)
{
  ps::portable_storage tree;
  if (!tree.load_from_json(json))
  {
    error = "scenario is not a JSON object";
    return false;
  }
  if (const ps::storage_entry* c = find_entry(tree.root(), "credits"))
  {
    const ps::section* described = std::get_if<ps::section>(&c->base());
    credit_settings settings;
    if (!described)
    {
      error = "\"credits\" must be an object";
      return false;
    }
    if (!read_credit_settings(*described, settings, error))
      return false;
    set_credits(std::move(settings));
  }
  if (const ps::storage_entry* c = find_entry(tree.root(), "chain"))
  {
    const ps::section* described = std::get_if<ps::section>(&c->base());
    block_timeline chain;
    if (!described)
    {
      error = "\"chain\" must be an object";
      return false;
    }
    if (!read_block_timeline(*described, chain, error))
      return false;
    set_chain(std::move(chain));
  }
  if (const ps::storage_entry* lw = find_entry(tree.root(), "light_wallet"))
  {
    const ps::section* described = std::get_if<ps::section>(&lw->base());
    std::string name;
    const ps::storage_entry* f = described ? find_entry(*described, "fixture") : nullptr;
    if (!f || !entry_text(*f, name) || name.empty())
    {
      error = "\"light_wallet\" needs a \"fixture\" file";
      return false;
    }
    if (name[0] != '/' && !m_directory.empty())
      name = m_directory + "/" + name;
    auto book = std::make_shared<light_wallet_book>();
    if (!book->load_file(name, error))
      return false;
    bool open = true;
    if (const ps::storage_entry* o = find_entry(*described, "account_open"))
      if (!entry_bool(*o, open))
      {
        error = "\"account_open\" must be true or false";
        return false;
      }
    book->set_account_open(open);
    set_light_wallet(std::move(book));
  }
  const ps::storage_entry* routes = find_entry(tree.root(), "routes");
  if (!routes)
    return true;
  const ps::array_entry* list = std::get_if<ps::array_entry>(&routes->base());
  const ps::array_entry_t<ps::section>* sections =
    list ? std::get_if<ps::array_entry_t<ps::section>>(&list->base()) : nullptr;
  if (!sections)
  {
    if (list && std::visit([](const auto& a) { return a.m_values.empty(); }, list->base()))
      return true;
    error = "\"routes\" must be a list of objects";
    return false;
  }
  queues paths, methods;
  for (const ps::section& route : sections->m_values)
  {
    std::string name;
    const ps::storage_entry* path = find_entry(route, "path");
    const ps::storage_entry* method = find_entry(route, "method");
    if ((path != nullptr) == (method != nullptr) || !entry_text(path ? *path : *method, name) || name.empty())
    {
      error = "a route has either a \"path\" or a \"method\"";
      return false;
    }
    auto& queue = (path ? paths : methods)[name];
    const ps::storage_entry* replies = find_entry(route, "replies");
    const ps::array_entry* rl = replies ? std::get_if<ps::array_entry>(&replies->base()) : nullptr;
    const ps::array_entry_t<ps::section>* rs = rl ? std::get_if<ps::array_entry_t<ps::section>>(&rl->base()) : nullptr;
    if (!rs)
    {
      error = "route " + name + " needs a list of \"replies\"";
      return false;
    }
    for (const ps::section& r : rs->m_values)
    {
      scripted_reply reply;
      if (!read_scripted_reply(r, reply, error))
      {
        error = "route " + name + ": " + error;
        return false;
      }
      queue.push_back(std::move(reply));
    }
  }
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& q : paths)
    for (auto& r : q.second)
      m_paths[q.first].push_back(std::move(r));
  for (auto& q : methods)
    for (auto& r : q.second)
      m_methods[q.first].push_back(std::move(r));
  return true;
}

bool scenario::load_file(const std::string& path, std::string& error)
{
  std::ifstream in(path, std::ios::binary);
  if (!in)
  {
    error = "cannot read scenario " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  const std::size_t slash = path.rfind('/');
  m_directory = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
  const bool ok = load_text(text.str(), error);
  m_directory.clear();
  return ok;
}

void scenario::add_path_reply(const std::string& path, scripted_reply reply)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_paths[path].push_back(std::move(reply));
}

void scenario::add_method_reply(const std::string& method, scripted_reply reply)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_methods[method].push_back(std::move(reply));
}

boost::optional<scripted_reply> scenario::take(queues& q, const std::string& name)
{
  const auto it = q.find(name);
  if (it == q.end() || it->second.empty())
    return boost::none;
  if (it->second.size() == 1)
    return it->second.front();
  scripted_reply r = std::move(it->second.front());
  it->second.pop_front();
  return r;
}

boost::optional<scripted_reply> scenario::next_for_path(const std::string& path)
{
  std::lock_guard<std::mutex> guard(m_lock);
  return take(m_paths, path);
}

bool scenario::has_method(const std::string& method) const
{
  std::lock_guard<std::mutex> guard(m_lock);
  const auto it = m_methods.find(method);
  return it != m_methods.end() && !it->second.empty();
}

void scenario::set_path_reply(const std::string& path, boost::optional<scripted_reply> reply)
{
  std::lock_guard<std::mutex> guard(m_lock);
  auto& queue = m_paths[path];
  queue.clear();
  if (reply)
    queue.push_back(std::move(*reply));
}

void scenario::set_light_wallet(std::shared_ptr<light_wallet_book> book)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_light_wallet = std::move(book);
}

std::shared_ptr<light_wallet_book> scenario::light_wallet() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_light_wallet;
}

void scenario::set_credits(credit_settings settings)
{
  std::lock_guard<std::mutex> guard(m_lock);
  m_credits = std::move(settings);
}

boost::optional<credit_settings> scenario::credits() const
{
  std::lock_guard<std::mutex> guard(m_lock);
  return m_credits;
}

boost::optional<scripted_reply> scenario::next_for_method(const std::string& method)
{
  std::lock_guard<std::mutex> guard(m_lock);
  return take(m_methods, method);
}

} // namespace daemon_standin
