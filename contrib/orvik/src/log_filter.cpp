// Category specification, the per-category cache and the lock-free short-cut.
#include "orvik/log_filter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <map>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <easylogging++.h>

namespace orvik {
namespace log {

namespace {

struct category_registry
{
  std::mutex lock;
  std::vector<std::pair<std::string, level>> rules;
  std::map<std::string, int, std::less<>> cache;
  std::string text;
  std::string filename_prefix;
};

// Never destroyed: threads and static destructors may still log at exit.
category_registry& registry()
{
  static category_registry* r = new category_registry;
  return *r;
}

// Largest priority among the stored items, -1 while there is none (then nothing passes
// and a check need not take the lock); constant-initialised, so it is valid for records
// made during static initialisation.
std::atomic<int> s_lowest_priority{-1};

struct level_name
{
  const char* upper;
  const char* lower;
  level lvl;
};

const level_name k_level_names[] = {
  {"GLOBAL", "global", level_global}, {"DEBUG", "debug", level_debug},
  {"INFO", "info", level_info},       {"WARNING", "warning", level_warning},
  {"ERROR", "error", level_error},    {"FATAL", "fatal", level_fatal},
  {"VERBOSE", "verbose", level_verbose}, {"TRACE", "trace", level_trace},
};

bool starts_with(const char* text, const char* prefix, std::size_t n)
{
  return std::strncmp(text, prefix, n) == 0;
}

bool priority_allowed_locked(category_registry& r, int p, const char* category)
{
  const auto it = r.cache.find(std::string_view(category));
  if (it != r.cache.end())
    return it->second >= p;
  if (r.rules.empty())
    return false;
  for (auto rule = r.rules.rbegin(); rule != r.rules.rend(); ++rule)
  {
    if (category_matches(category, rule->first.c_str()))
    {
      const int q = priority(rule->second);
      r.cache.emplace(category, q);
      return q >= p;
    }
  }
  r.cache.emplace(category, -1);
  return false;
}

} // namespace

bool category_matches(const char* category, const char* pattern)
{
  // Greedy match that remembers only the last "*": on a mismatch the text that
  // star swallows grows by one. Earlier stars never need revisiting, so a run of
  // stars costs no more than one (a recursive matcher is exponential in them).
  const char* s = category;
  const char* p = pattern;
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*s)
  {
    if (*p == '*')
    {
      while (*p == '*')
        ++p;
      if (!*p)
        return true;
      star = p;
      resume = s;
    }
    else if (*p && (*p == '?' || *p == *s))
    {
      ++p;
      ++s;
    }
    else if (star)
    {
      p = star;
      s = ++resume;
    }
    else
      return false;
  }
  while (*p == '*')
    ++p;
  return !*p;
}

int priority(level lvl)
{
  switch (lvl)
  {
    case level_fatal: return 0;
    case level_error: return 1;
    case level_warning: return 2;
    case level_info: return 3;
    case level_debug: return 4;
    case level_verbose: return 5;
    case level_trace: return 6;
    default: return 7;
  }
}

int level_from_string_prefix(const char* text, std::size_t* name_length)
{
  for (const level_name& n : k_level_names)
  {
    const std::size_t len = std::strlen(n.upper);
    if (starts_with(text, n.upper, len) || starts_with(text, n.lower, len))
    {
      if (name_length)
        *name_length = len;
      return n.lvl;
    }
  }
  return -1;
}

void set_categories(const char* spec, bool clear)
{
  category_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (clear)
  {
    s_lowest_priority = -1;
    r.rules.clear();
    r.cache.clear();
    r.text.clear();
  }
  if (!spec)
    return;
  if (!r.text.empty())
    r.text += ",";
  r.text += spec;

  const std::size_t len = std::strlen(spec);
  r.rules.reserve(r.rules.size() + 1 + std::count(spec, spec + len, ','));

  auto store = [&](const std::string& name, level lvl) {
    r.rules.emplace_back(name, lvl);
    r.cache.clear();
    const int p = priority(lvl);
    if (p > s_lowest_priority)
      s_lowest_priority = p;
  };

  std::string name;
  int lvl = -1;
  bool reading_level = false;
  for (std::size_t i = 0; i < len;)
  {
    const char c = spec[i];
    if (c == ':')
    {
      reading_level = true;
      if (i + 1 == len)
        break;
      ++i;
    }
    else if (c == ',')
    {
      if (!name.empty() && lvl != -1)
        store(name, static_cast<level>(lvl));
      // An item that is not stored is dropped whole, so it cannot leak its
      // characters or its level into the next item.
      name.clear();
      lvl = -1;
      reading_level = false;
      ++i;
    }
    else if (!reading_level)
    {
      name += c;
      ++i;
    }
    else
    {
      std::size_t n = 0;
      lvl = level_from_string_prefix(spec + i, &n);
      i += lvl != -1 ? n : 1;
    }
  }
  if (!name.empty() && lvl != -1)
    store(name, static_cast<level>(lvl));
}

std::string get_categories()
{
  category_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.text;
}

void clear_categories()
{
  category_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.rules.clear();
  r.cache.clear();
  s_lowest_priority = -1;
}

bool priority_allowed(int p, const std::string& category)
{
  category_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return priority_allowed_locked(r, p, category.c_str());
}

bool category_allowed(level lvl, const std::string& category)
{
  return priority_allowed(priority(lvl), category);
}

bool allowed(level lvl, const char* category)
{
  const int p = priority(lvl);
  if (p > s_lowest_priority.load(std::memory_order_relaxed))
    return false;
  category_registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  return priority_allowed_locked(r, p, category ? category : "");
}

void set_filename_common_prefix(const std::string& prefix)
{
  registry().filename_prefix = prefix;
}

const std::string& get_filename_common_prefix()
{
  return registry().filename_prefix;
}

std::string stripped_filename(const char* path)
{
  const std::string& prefix = get_filename_common_prefix();
  if (!prefix.empty() && std::strncmp(path, prefix.c_str(), prefix.size()) == 0)
    path += prefix.size();
  char buff[110] = "";
  el::base::utils::File::buildStrippedFilename(path, buff, 100);
  return buff;
}

char level_letter(level lvl)
{
  switch (lvl)
  {
    case level_fatal: return 'F';
    case level_error: return 'E';
    case level_warning: return 'W';
    case level_info: return 'I';
    case level_debug: return 'D';
    case level_verbose: return 'V';
    case level_trace: return 'T';
    case level_global: return 'G';
    default: return '?';
  }
}

namespace {
bool is_control(std::uint32_t cp)
{
  return cp <= 0x08 || cp == 0x0B || cp == 0x0C || (cp >= 0x0E && cp <= 0x1F) ||
         (cp >= 0x7F && cp <= 0x9F);
}
} // namespace

void sanitize(std::string& text)
{
  std::size_t out = 0;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;)
  {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80)
    {
      text[out++] = is_control(b) ? '?' : static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t extra;
    std::uint32_t cp;
    if (b >= 0xC0 && b <= 0xDF) { extra = 1; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0F; }
    else if (b >= 0xF0 && b <= 0xF7) { extra = 3; cp = b & 0x07; }
    else throw std::runtime_error("Invalid UTF-8");
    if (n - i - 1 < extra)
      throw std::runtime_error("Invalid UTF-8");
    for (std::size_t k = 1; k <= extra; ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += extra + 1;
    // Never longer than what it replaces, so writing in place is safe.
    if (is_control(cp))
      text[out++] = '?';
    else if (cp < 0x80)
      text[out++] = static_cast<char>(cp);
    else if (cp < 0x800)
    {
      text[out++] = static_cast<char>(0xC0 | (cp >> 6));
      text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp < 0x10000)
    {
      text[out++] = static_cast<char>(0xE0 | (cp >> 12));
      text[out++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    else if (cp <= 0x10FFFF)
    {
      text[out++] = static_cast<char>(0xF0 | (cp >> 18));
      text[out++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      text[out++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text[out++] = static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
      throw std::runtime_error("Invalid code point UTF-8 transformation");
  }
  text.resize(out);
}

bool term_supports_color(const std::string& term)
{
  auto ends_with = [&](const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    return term.size() >= n && term.compare(term.size() - n, n, suffix) == 0;
  };
  return term == "xterm" || term == "screen" || term == "linux" || term == "cygwin" ||
         ends_with("-color") || ends_with("-256color");
}

namespace {
// Set by threads that name themselves; others show their id.
thread_local std::string t_thread_name;
} // namespace

void set_thread_name(const std::string& name) { t_thread_name = name; }

std::string thread_id_text()
{
  if (!t_thread_name.empty())
    return t_thread_name;
  std::ostringstream ss;
  ss << std::hex << std::setw(16) << std::setfill(' ')
     << static_cast<unsigned long long>(pthread_self());
  return ss.str();
}

} // namespace log
} // namespace orvik
