#include "common/i18n.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>

#include "orvik/file_io_utils.h"

namespace {

std::map<std::string, std::string>& i18n_entries()
{
  static std::map<std::string, std::string>* entries = new std::map<std::string, std::string>;
  return *entries;
}

const unsigned char qm_magic[16] = {0x3c, 0xb8, 0x64, 0x18, 0xca, 0xef, 0x9c, 0x95,
                                    0xcd, 0x21, 0x1c, 0xbf, 0x60, 0xa1, 0xbd, 0xdd};

std::uint32_t be32(const unsigned char* p)
{
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

void put_utf8(std::string& out, std::uint32_t cp)
{
  if (cp <= 0x7f)
    out += static_cast<char>(cp);
  else if (cp <= 0x7ff)
  {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
  else if (cp <= 0xffff)
  {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
  else
  {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

std::string utf16be_to_utf8(const unsigned char* p, std::size_t n)
{
  std::string out;
  std::size_t i = 0;
  while (n - i >= 2)
  {
    const std::uint32_t u = (std::uint32_t(p[i]) << 8) | p[i + 1];
    i += 2;
    if (u >= 0xd800 && u <= 0xdbff && n - i >= 2)
    {
      const std::uint32_t lo = (std::uint32_t(p[i]) << 8) | p[i + 1];
      if (lo >= 0xdc00 && lo <= 0xdfff)
      {
        i += 2;
        put_utf8(out, 0x10000 + (u - 0xd800) * 0x400 + (lo - 0xdc00));
        continue;
      }
    }
    put_utf8(out, u);
  }
  return out;
}

int load_file(const std::string& name)
{
  std::string data;
  if (!orvik::file_io_utils::load_file_to_string(name, data, 1000000000))
    return -1;
  return i18n_load_catalogue(data);
}

bool exists(const std::string& name)
{
  return ::access(name.c_str(), F_OK) == 0;
}

} // namespace

std::string i18n_get_language()
{
  const char* e = std::getenv("LANG");
  if (!e || !*e)
    e = std::getenv("LC_ALL");
  if (!e || !*e)
    e = "en";
  std::string language = e;
  language = language.substr(0, language.find("."));
  language = language.substr(0, language.find("@"));
  for (char c : language)
    if (!std::strchr("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-.@", c))
      return "en";
  for (char& c : language)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  if (language.size() > 16)
    return "en";
  return language;
}

std::string i18n_program_folder()
{
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

int i18n_load_catalogue(const std::string& data)
{
  const std::size_t S = data.size();
  const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
  if (S < 16 || std::memcmp(d, qm_magic, 16) != 0 || S <= 20)
    return -1;

  const unsigned char* hashes = nullptr;
  std::size_t n_hashes = 0;
  const unsigned char* messages = nullptr;
  bool have_hashes = false, have_messages = false;
  std::size_t p = 16;
  while (p + 5 <= S)
  {
    const unsigned char tag = d[p];
    const std::size_t n = be32(d + p + 1);
    if (n >= S || p + 5 + n > S)
      return -1;
    if (tag == 0x42)
    {
      hashes = d + p + 5;
      n_hashes = n / 8;
      have_hashes = true;
    }
    else if (tag == 0x69)
    {
      messages = d + p + 5;
      have_messages = true;
    }
    p += 5 + n;
    if (p >= S)
      break;
    if (p + 5 > S)
      return -1;
  }
  if (!have_hashes || !have_messages)
    return -1;

  auto& entries = i18n_entries();
  const std::size_t message_base = static_cast<std::size_t>(messages - d);
  for (std::size_t e = 0; e < n_hashes; ++e)
  {
    std::size_t q = message_base + be32(hashes + e * 8 + 4);
    std::string context, source, translation;
    for (;;)
    {
      if (q + 5 > S)
        return -1;
      const unsigned char tag = d[q];
      if (tag == 0x01)
      {
        std::string key = context;
        key += '\0';
        key += source;
        entries[key] = translation;
        break;
      }
      const std::size_t m = be32(d + q + 1);
      if (m >= S || q + 5 + m > S)
        return -1;
      const unsigned char* f = d + q + 5;
      if (tag == 0x03)
        translation = utf16be_to_utf8(f, m);
      else if (tag == 0x06)
        source.assign(reinterpret_cast<const char*>(f), m);
      else if (tag == 0x07)
        context.assign(reinterpret_cast<const char*>(f), m);
      q += 5 + m;
    }
  }
  return 0;
}

int i18n_set_language(const char* directory, const char* base, std::string language)
{
  if (!directory || !base)
    return -1;
  if (language.empty())
    language = i18n_get_language();
  std::string dir = directory;
  // A catalogue planted in the working folder must not change what prompts mean.
  if (dir.empty() || dir[0] != '/')
  {
    const std::string folder = i18n_program_folder();
    if (folder.empty())
      return -1;
    dir = dir.empty() ? folder : folder + "/" + dir;
  }
  std::string name = dir + "/" + base + "_" + language + ".qm";
  if (exists(name))
    return load_file(name);
  const std::size_t underscore = language.find('_');
  if (underscore == std::string::npos)
    return -1;
  name = dir + "/" + base + "_" + language.substr(0, underscore) + ".qm";
  if (!exists(name))
    return -1;
  return load_file(name);
}

const char* i18n_translate(const char* s, const std::string& context)
{
  if (!s)
    return s;
  std::string key = context;
  key += '\0';
  key += s;
  const auto& entries = i18n_entries();
  const auto it = entries.find(key);
  if (it == entries.end())
    return s;
  return it->second.c_str();
}
