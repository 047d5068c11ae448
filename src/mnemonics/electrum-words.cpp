#include "mnemonics/electrum-words.h"

#include <boost/crc.hpp>

#include <cstring>
#include <stdexcept>

#include "mnemonics/chinese_simplified.h"
#include "mnemonics/dutch.h"
#include "mnemonics/english.h"
#include "mnemonics/english_legacy.h"
#include "mnemonics/esperanto.h"
#include "mnemonics/french.h"
#include "mnemonics/german.h"
#include "mnemonics/italian.h"
#include "mnemonics/japanese.h"
#include "mnemonics/language_base.h"
#include "mnemonics/lojban.h"
#include "mnemonics/portuguese.h"
#include "mnemonics/russian.h"
#include "mnemonics/spanish.h"
#include "orvik/memwipe.h"
#include "orvik/log.h"
#include "orvik/scope_leave_handler.h"

namespace crypto {
namespace ElectrumWords {

namespace {

using orvik::wipeable_string;

wipeable_string prefix_of(const wipeable_string& w, std::uint32_t plen)
{
  return w.size() > plen ? Language::first_code_points(w, plen) : w;
}

std::uint32_t create_checksum_index(const std::vector<wipeable_string>& word_list, const Language::Base* language)
{
  wipeable_string trimmed;
  const std::uint32_t plen = language->get_prefix_length();
  const auto& index = language->get_prefix_index();
  for (const auto& w : word_list)
  {
    const wipeable_string p = Language::first_code_points(w, plen);
    const auto it = index.find(p);
    if (it == index.end())
      throw std::runtime_error("Word \"" + std::string(p.data(), p.size()) + "\" not found in trimmed word map in " +
                               language->get_english_name());
    trimmed += it->first;
  }
  boost::crc_32_type crc;
  crc.process_bytes(trimmed.data(), trimmed.size());
  return crc.checksum() % word_list.size();
}

bool checksum_test(std::vector<wipeable_string> seed, const Language::Base* language)
{
  // A lone word leaves no word for the checksum to select (and nothing to take a
  // remainder by).
  if (seed.size() < 2)
  {
    LOG_INFO_CAT("mnemonic", "Checksum is invalid");
    return false;
  }
  const wipeable_string checksum = seed.back();
  seed.pop_back();
  const std::uint32_t plen = language->get_prefix_length();
  const wipeable_string expected = prefix_of(seed[create_checksum_index(seed, language)], plen);
  const bool ok = Language::WordEqual()(expected, prefix_of(checksum, plen));
  LOG_INFO_CAT("mnemonic", "Checksum is " << (ok ? "valid" : "invalid"));
  return ok;
}

void wipe_numbers(std::vector<std::uint32_t>& v)
{
  if (!v.empty())
    memwipe(v.data(), v.size() * sizeof(v[0]));
}

bool find_seed_language(const std::vector<wipeable_string>& seed, bool has_checksum,
                        std::vector<std::uint32_t>& matched_indices, const Language::Base** language)
{
  const std::vector<const Language::Base*> languages = {
      Language::Singleton<Language::Chinese_Simplified>::instance(),
      Language::Singleton<Language::English>::instance(),
      Language::Singleton<Language::Dutch>::instance(),
      Language::Singleton<Language::French>::instance(),
      Language::Singleton<Language::Spanish>::instance(),
      Language::Singleton<Language::German>::instance(),
      Language::Singleton<Language::Italian>::instance(),
      Language::Singleton<Language::Portuguese>::instance(),
      Language::Singleton<Language::Japanese>::instance(),
      Language::Singleton<Language::Russian>::instance(),
      Language::Singleton<Language::Esperanto>::instance(),
      Language::Singleton<Language::Lojban>::instance(),
      Language::Singleton<Language::EnglishOld>::instance(),
  };
  const Language::Base* fallback = nullptr;
  matched_indices.reserve(seed.size());
  for (const Language::Base* lang : languages)
  {
    const auto& index = has_checksum ? lang->get_prefix_index() : lang->get_word_index();
    const std::uint32_t plen = lang->get_prefix_length();
    bool full = true;
    for (const auto& w : seed)
    {
      const auto it = index.find(has_checksum ? Language::first_code_points(w, plen) : w);
      if (it == index.end())
      {
        full = false;
        break;
      }
      matched_indices.push_back(it->second);
    }
    if (full)
    {
      fallback = lang;
      if (!has_checksum || checksum_test(seed, lang))
      {
        *language = lang;
        LOG_INFO_CAT("mnemonic", "Full match for language " << lang->get_english_name());
        return true;
      }
    }
    wipe_numbers(matched_indices);
    matched_indices.clear();
  }
  if (fallback)
  {
    *language = fallback;
    LOG_INFO_CAT("mnemonic", "Fallback match for language " << fallback->get_english_name());
    return true;
  }
  LOG_INFO_CAT("mnemonic", "No match found");
  wipe_numbers(matched_indices);
  return false;
}

bool decode(const wipeable_string& words, wipeable_string& dst, std::size_t len, bool duplicate,
            std::string& language_name)
{
  std::vector<wipeable_string> seed;
  words.split(seed);

  if (len % 4)
  {
    LOG_ERROR_CAT("mnemonic", "Invalid seed: not a multiple of 4");
    return false;
  }
  bool has_checksum = true;
  if (len)
  {
    const std::size_t expected = len * 3 / 4;
    if (seed.size() != expected / 2 && seed.size() != expected && seed.size() != expected + 1)
    {
      LOG_ERROR_CAT("mnemonic", "Invalid seed: unexpected number of words");
      return false;
    }
    has_checksum = seed.size() == expected + 1;
  }

  std::vector<std::uint32_t> matched_indices;
  auto wiper = orvik::misc_utils::create_scope_leave_handler([&matched_indices] { wipe_numbers(matched_indices); });
  const Language::Base* language = nullptr;
  if (!find_seed_language(seed, has_checksum, matched_indices, &language))
  {
    LOG_ERROR_CAT("mnemonic", "Invalid seed: language not found");
    return false;
  }
  language_name = language->get_native_name();

  if (has_checksum)
  {
    if (!checksum_test(seed, language))
    {
      LOG_ERROR_CAT("mnemonic", "Invalid seed: invalid checksum");
      return false;
    }
    seed.pop_back();
  }

  const std::uint32_t n = Language::NWORDS;
  for (std::size_t i = 0; i + 2 < seed.size(); i += 3)
  {
    std::uint32_t w[3] = {matched_indices[i], matched_indices[i + 1], matched_indices[i + 2]};
    std::uint32_t val = w[0] + n * (((n - w[0]) + w[1]) % n) + n * n * (((n - w[1]) + w[2]) % n);
    if (val % n != w[0])
    {
      memwipe(&val, sizeof(val));
      memwipe(w, sizeof(w));
      LOG_ERROR_CAT("mnemonic", "Invalid seed: mumble mumble");
      return false;
    }
    char bytes[4] = {static_cast<char>(val), static_cast<char>(val >> 8), static_cast<char>(val >> 16),
                     static_cast<char>(val >> 24)};
    dst.append(bytes, sizeof(bytes));
    memwipe(bytes, sizeof(bytes));
    memwipe(&val, sizeof(val));
    memwipe(w, sizeof(w));
  }

  if (len > 0 && duplicate && seed.size() == len * 3 / 8)
  {
    const wipeable_string copy = dst;
    dst += copy;
  }
  return true;
}

} // namespace

bool words_to_bytes(const orvik::wipeable_string& words, orvik::wipeable_string& dst, std::size_t len, bool duplicate,
                    std::string& language_name)
{
  // Decode apart from dst so that a seed failing in a later group leaves no secret
  // bytes behind; typed text with broken UTF-8 is a refusal, not an exception.
  orvik::wipeable_string out = dst;
  const std::size_t start = out.size();
  bool ok;
  try
  {
    ok = decode(words, out, len, duplicate, language_name);
  }
  catch (const std::runtime_error& e)
  {
    LOG_ERROR_CAT("mnemonic", "Invalid seed: " << e.what());
    ok = false;
  }
  if (!ok)
  {
    if (out.size() > start)
      memwipe(out.data() + start, out.size() - start);
    return false;
  }
  dst = std::move(out);
  return true;
}

bool words_to_bytes(const orvik::wipeable_string& words, crypto::secret_key& dst, std::string& language_name)
{
  orvik::wipeable_string s;
  if (!words_to_bytes(words, s, sizeof(dst), true, language_name))
  {
    LOG_ERROR_CAT("mnemonic", "Invalid seed: failed to convert words to bytes");
    return false;
  }
  if (s.size() != sizeof(dst))
  {
    LOG_ERROR_CAT("mnemonic", "Invalid seed: failed to convert words to bytes");
    return false;
  }
  std::memcpy(dst.data, s.data(), sizeof(dst));
  return true;
}

bool bytes_to_words(const char* src, std::size_t len, orvik::wipeable_string& words, const std::string& language_name)
{
  if (len == 0 || len % 4)
    return false;
  const Language::Base* language = nullptr;
  for (const Language::Base* l : get_language_list())
  {
    if (l->get_native_name() == language_name || l->get_english_name() == language_name)
    {
      language = l;
      break;
    }
  }
  if (!language)
    return false;

  const std::vector<std::string>& list = language->get_words();
  const std::uint32_t n = Language::NWORDS;
  std::vector<wipeable_string> kept;
  wipeable_string out;
  for (std::size_t i = 0; i < len / 4; ++i)
  {
    std::uint32_t x = static_cast<std::uint32_t>(static_cast<unsigned char>(src[4 * i])) |
        static_cast<std::uint32_t>(static_cast<unsigned char>(src[4 * i + 1])) << 8 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(src[4 * i + 2])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(src[4 * i + 3])) << 24;
    std::uint32_t w1 = x % n;
    std::uint32_t w2 = (x / n + w1) % n;
    std::uint32_t w3 = (x / n / n + w2) % n;
    for (std::uint32_t w : {w1, w2, w3})
    {
      out += list[w];
      out.push_back(' ');
      kept.emplace_back(list[w]);
    }
    memwipe(&x, sizeof(x));
    memwipe(&w1, sizeof(w1));
    memwipe(&w2, sizeof(w2));
    memwipe(&w3, sizeof(w3));
  }
  out += kept[create_checksum_index(kept, language)];
  words += out;
  return true;
}

bool bytes_to_words(const crypto::secret_key& key, orvik::wipeable_string& words, const std::string& language_name)
{
  return bytes_to_words(key.data, sizeof(key), words, language_name);
}

std::vector<const Language::Base*> get_language_list()
{
  static const std::vector<const Language::Base*> language_instances = {
      Language::Singleton<Language::German>::instance(),
      Language::Singleton<Language::English>::instance(),
      Language::Singleton<Language::Spanish>::instance(),
      Language::Singleton<Language::French>::instance(),
      Language::Singleton<Language::Italian>::instance(),
      Language::Singleton<Language::Dutch>::instance(),
      Language::Singleton<Language::Portuguese>::instance(),
      Language::Singleton<Language::Russian>::instance(),
      Language::Singleton<Language::Japanese>::instance(),
      Language::Singleton<Language::Chinese_Simplified>::instance(),
      Language::Singleton<Language::Esperanto>::instance(),
      Language::Singleton<Language::Lojban>::instance(),
  };
  return language_instances;
}

void get_language_list(std::vector<std::string>& languages, bool english)
{
  for (const Language::Base* l : get_language_list())
    languages.push_back(english ? l->get_english_name() : l->get_native_name());
}

std::string get_english_name_for(const std::string& name)
{
  for (const Language::Base* l : get_language_list())
    if (l->get_native_name() == name)
      return l->get_english_name();
  return "<language not found>";
}

bool get_is_old_style_seed(const orvik::wipeable_string& seed)
{
  std::vector<orvik::wipeable_string> words;
  seed.split(words);
  return words.size() != 25;
}

bool is_valid_language(const std::string& language)
{
  for (const Language::Base* l : get_language_list())
    if (l->get_native_name() == language || l->get_english_name() == language)
      return true;
  return false;
}

} // namespace ElectrumWords
} // namespace crypto
