#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "command_output.h"
#include "log_capture.h"
#include "mnemonics/chinese_simplified.h"
#include "mnemonics/dutch.h"
#include "mnemonics/english.h"
#include "mnemonics/english_legacy.h"
#include "mnemonics/esperanto.h"
#include "mnemonics/french.h"
#include "mnemonics/german.h"
#include "mnemonics/italian.h"
#include "mnemonics/japanese.h"
#include "mnemonics/lojban.h"
#include "mnemonics/portuguese.h"
#include "mnemonics/russian.h"
#include "mnemonics/spanish.h"
#include "test_paths.h"

using orvik::wipeable_string;

namespace {

std::vector<std::uint32_t> code_points(const std::string& s)
{
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < s.size();)
  {
    const unsigned char c = s[i];
    std::size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    std::uint32_t cp = n == 1 ? c : c & (0xff >> (n + 1));
    for (std::size_t k = 1; k < n; ++k)
      cp = (cp << 6) | (s[i + k] & 0x3f);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string str(const wipeable_string& w) { return std::string(w.data(), w.size()); }

std::string prefix(const std::string& w, std::uint32_t plen)
{
  return w.size() <= plen ? w : str(Language::first_code_points(wipeable_string(w), plen));
}

struct list_case
{
  const Language::Base* list;
  const char* native;
  const char* english;
  std::uint32_t prefix_length;
  const char* first;
  const char* last;
};

class word_lists : public ::testing::Test
{
protected:
  // Case folding beyond ASCII needs a UTF-8 character-type locale (glibc has C.UTF-8 built in).
  static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

template <typename T>
const Language::Base* inst()
{
  return Language::Singleton<T>::instance();
}

TEST_F(word_lists, names_sizes_first_and_last_words)
{
  using namespace Language;
  const list_case cases[] = {
      {inst<German>(), "Deutsch", "German", 4, "Abakus", "Zyklop"},
      {inst<English>(), "English", "English", 3, "abbey", "zoom"},
      {inst<Spanish>(), "Español", "Spanish", 4, "ábaco", "rito"},
      {inst<French>(), "Français", "French", 4, "abandon", "zoom"},
      {inst<Italian>(), "Italiano", "Italian", 4, "abbinare", "zucchero"},
      {inst<Dutch>(), "Nederlands", "Dutch", 4, "aalglad", "zworen"},
      {inst<Portuguese>(), "Português", "Portuguese", 4, "abaular", "zumbi"},
      {inst<Russian>(), "русский язык", "Russian", 4, "абажур", "ящик"},
      {inst<Japanese>(), "日本語", "Japanese", 3, "あいこくしん", "ひしょ"},
      {inst<Chinese_Simplified>(), "简体中文 (中国)", "Chinese (simplified)", 1, "的", "貌"},
      {inst<Esperanto>(), "Esperanto", "Esperanto", 4, "abako", "zumilo"},
      {inst<Lojban>(), "Lojban", "Lojban", 4, "backi", "snaxa'a"},
      {inst<EnglishOld>(), "EnglishOld", "English (old)", 4, "like", "weary"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.english);
    const auto& words = c.list->get_words();
    ASSERT_EQ(words.size(), 1626u);
    EXPECT_EQ(c.list->get_native_name(), c.native);
    EXPECT_EQ(c.list->get_english_name(), c.english);
    EXPECT_EQ(c.list->get_prefix_length(), c.prefix_length);
    EXPECT_EQ(words.front(), c.first);
    EXPECT_EQ(words.back(), c.last);
    EXPECT_EQ(c.list->get_word_index().size(), 1626u) << "two words equal ignoring case";
    for (std::uint32_t i = 0; i < words.size(); ++i)
    {
      const auto it = c.list->get_word_index().find(wipeable_string(words[i]));
      ASSERT_NE(it, c.list->get_word_index().end());
      EXPECT_EQ(it->second, i);
    }
    const bool old = c.list == inst<EnglishOld>();
    if (!old)
    {
      EXPECT_EQ(c.list->get_prefix_index().size(), 1626u) << "prefixes not unique";
      for (std::uint32_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(c.list->get_prefix_index().at(wipeable_string(prefix(words[i], c.prefix_length))), i);
    }
    std::size_t upper = 0;
    for (const auto& w : words)
      upper += str(Language::lowercase_utf8(wipeable_string(w))) != w;
    EXPECT_EQ(upper, c.list == inst<German>() ? 1453u : 0u);
    if (c.list != inst<Spanish>() && !old)
    {
      for (const auto& w : words)
        EXPECT_GE(w.size(), c.prefix_length) << w;
    }
  }
}

TEST_F(word_lists, scripts_of_the_lists)
{
  for (const auto& w : inst<Language::Chinese_Simplified>()->get_words())
  {
    EXPECT_EQ(w.size(), 3u);
    EXPECT_EQ(code_points(w).size(), 1u);
  }
  for (const auto& w : inst<Language::Japanese>()->get_words())
  {
    const auto cps = code_points(w);
    EXPECT_GE(cps.size(), 3u) << w;
    for (auto cp : cps)
      EXPECT_TRUE(cp >= 0x3041 && cp <= 0x309f) << w;
  }
  for (const auto& w : inst<Language::Russian>()->get_words())
    for (auto cp : code_points(w))
      EXPECT_TRUE(cp >= 0x400 && cp <= 0x4ff) << w;
  std::size_t apostrophes = 0;
  for (const auto& w : inst<Language::Lojban>()->get_words())
    apostrophes += w.find('\'') != std::string::npos;
  EXPECT_GT(apostrophes, 0u);
}

TEST_F(word_lists, spanish_short_words)
{
  const auto* es = inst<Language::Spanish>();
  std::size_t short_words = 0;
  for (const auto& w : es->get_words())
    short_words += w.size() < 4;
  EXPECT_EQ(short_words, 31u);
  for (const char* w : {"asa", "ave", "año", "día", "dúo", "oír", "río"})
    EXPECT_EQ(es->get_word_index().count(wipeable_string(w)), 1u) << w;
  // "año" is four bytes: its own prefix, not cut.
  EXPECT_EQ(es->get_prefix_index().count(wipeable_string("año")), 1u);
}

TEST_F(word_lists, older_english_list)
{
  const auto* old = inst<Language::EnglishOld>();
  const auto& words = old->get_words();
  std::size_t short_words = 0, repeats = 0;
  std::string first_repeat, first_repeat_of;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < words.size(); ++i)
  {
    const std::string& w = words[i];
    short_words += w.size() < 4;
    const std::string p = prefix(w, 4);
    for (std::size_t j = 0; j < seen.size(); ++j)
      if (seen[j] == p)
      {
        if (!repeats)
        {
          first_repeat = w;
          first_repeat_of = words[j];
        }
        ++repeats;
        break;
      }
    seen.push_back(p);
  }
  EXPECT_EQ(short_words, 108u);
  EXPECT_EQ(repeats, 292u);
  EXPECT_EQ(first_repeat, "thing");
  EXPECT_EQ(first_repeat_of, "think");
  for (const char* w : {"out", "eye"})
    EXPECT_EQ(old->get_word_index().count(wipeable_string(w)), 1u);
  EXPECT_FALSE(std::is_sorted(words.begin(), words.end()));
  // A repeated prefix leads to the last word that has it.
  for (std::size_t i = 0; i < words.size(); ++i)
  {
    std::size_t last = i;
    for (std::size_t j = i + 1; j < words.size(); ++j)
      if (seen[j] == seen[i])
        last = j;
    EXPECT_EQ(old->get_prefix_index().at(wipeable_string(seen[i])), last);
  }
}

TEST_F(word_lists, build_logs_short_words_and_repeated_prefixes)
{
  log_capture cap("default:INFO");
  {
    Language::Spanish es;
    Language::EnglishOld old;
  }
  EXPECT_EQ(cap.count("default|INFO|Español word '"), 31u);
  EXPECT_EQ(cap.count("is shorter than its prefix length, 4"), 31u + 108u);
  EXPECT_EQ(cap.count("default|WARNING|Duplicate prefix in EnglishOld word list: "), 292u);
  EXPECT_GE(cap.count("Duplicate prefix in EnglishOld word list: thin"), 1u);
}

TEST_F(word_lists, case_insensitive_lookups_and_prefixes)
{
  const auto* en = inst<Language::English>();
  for (const char* typed : {"abbey", "ABBEY", "Abbey", "aBbEy"})
    EXPECT_EQ(en->get_word_index().at(wipeable_string(typed)), 0u) << typed;
  EXPECT_EQ(en->get_prefix_index().at(wipeable_string("ABB")), 0u);
  EXPECT_EQ(inst<Language::German>()->get_word_index().at(wipeable_string("abakus")), 0u);
  EXPECT_EQ(str(inst<Language::German>()->get_prefix_index().find(wipeable_string("abak"))->first), "Abak");
  EXPECT_EQ(inst<Language::Russian>()->get_prefix_index().at(wipeable_string("абаж")), 0u);
  EXPECT_EQ(std::string("абаж").size(), 8u);
  const auto& zh = inst<Language::Chinese_Simplified>()->get_words();
  for (std::uint32_t i = 0; i < zh.size(); i += 97)
    EXPECT_EQ(inst<Language::Chinese_Simplified>()->get_prefix_index().at(wipeable_string(zh[i])), i);
}

TEST_F(word_lists, malformed_utf8_lookups_throw)
{
  const auto& index = inst<Language::English>()->get_word_index();
  for (const char* bad : {"\x80" "abc", "ab\xc3", "ab\xe6\x97", "\xf8\x80\x80\x80\x80"})
  {
    try
    {
      index.find(wipeable_string(bad));
      ADD_FAILURE() << "no throw";
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ(e.what(), "Invalid UTF-8");
    }
  }
  // A 4-byte form above U+10FFFF decodes, then cannot be written back.
  EXPECT_THROW(Language::lowercase_utf8(wipeable_string("\xf7\xbf\xbf\xbf")), std::runtime_error);
}

TEST_F(word_lists, first_code_points_and_hash)
{
  EXPECT_EQ(str(Language::first_code_points(wipeable_string("Français"), 4)), "Fran");
  EXPECT_EQ(str(Language::first_code_points(wipeable_string("Français"), 5)), "Franç");
  EXPECT_EQ(str(Language::first_code_points(wipeable_string("日本語"), 4)), "日本語");
  EXPECT_EQ(str(Language::first_code_points(wipeable_string("abc"), 0)), "");
  EXPECT_EQ(str(Language::first_code_points(wipeable_string(""), 3)), "");
  // Published FNV-1a 64-bit values of "a" and "foobar"; the hash sees the lower case.
  EXPECT_EQ(Language::WordHash()(wipeable_string("A")), std::size_t(0xaf63dc4c8601ec8cull));
  EXPECT_EQ(Language::WordHash()(wipeable_string("FooBar")), std::size_t(0x85944171f73967e8ull));
  EXPECT_TRUE(Language::WordEqual()(wipeable_string("ÄPFEL"), wipeable_string("äpfel")));
}

struct test_list : Language::Base
{
  test_list() : Base("Test", "Test", std::vector<std::string>(2000, "x"), 4) {}
  using Base::m_words;
  using Base::set_packed_words;
};

TEST_F(word_lists, packed_words_read_like_an_array)
{
  std::vector<std::string> storage;
  std::string packed;
  for (int i = 0; i < 1626; ++i)
  {
    storage.push_back("w" + std::to_string(i) + (i % 3 ? "\xc3\xa4" : ""));
    packed += storage.back();
    packed += '\0';
  }
  std::vector<const char*> ptrs;
  for (const auto& s : storage)
    ptrs.push_back(s.c_str());
  test_list from_array;
  from_array.set_words(ptrs.data());
  test_list from_packed;
  from_packed.set_packed_words(packed.c_str(), packed.size() + 1);
  EXPECT_EQ(from_packed.get_words(), from_array.get_words());

  test_list short_list;
  EXPECT_THROW(short_list.set_packed_words(packed.c_str(), packed.size() / 2), std::runtime_error);
  static constexpr char three[] = "a\0" "bc\0" "\0";
  static_assert(Language::packed_word_count(three) == 3, "an empty word counts");
}

TEST_F(word_lists, set_words_and_populate_refusals)
{
  std::vector<std::string> storage;
  for (int i = 0; i < 1626; ++i)
    storage.push_back("word" + std::to_string(10000 + i));
  std::vector<const char*> ptrs;
  for (const auto& s : storage)
    ptrs.push_back(s.c_str());

  test_list t;
  EXPECT_THROW(t.populate_maps(), std::runtime_error);
  t.set_words(ptrs.data());
  EXPECT_EQ(t.get_words().size(), 1626u);

  auto message = [](test_list& l, std::uint32_t flags) {
    try
    {
      l.populate_maps(flags);
    }
    catch (const std::runtime_error& e)
    {
      return std::string(e.what());
    }
    return std::string();
  };
  test_list wrong;
  wrong.m_words.resize(1625);
  EXPECT_EQ(message(wrong, 0), "Wrong word list length for Test");

  // Distinct prefixes: letters instead of digits.
  for (int i = 0; i < 1626; ++i)
    storage[i] = std::string(1, char('a' + i % 26)) + char('a' + i / 26 % 26) + char('a' + i / 676) + "xyz";
  for (int i = 0; i < 1626; ++i)
    ptrs[i] = storage[i].c_str();
  test_list ok;
  ok.set_words(ptrs.data());
  EXPECT_EQ(message(ok, 0), "");

  test_list dup;
  dup.set_words(ptrs.data());
  dup.m_words[5] = "AAAB";
  dup.m_words[0] = "aaab";
  EXPECT_EQ(message(dup, 0), "Duplicate prefix in Test word list: AAAB");
  test_list dup2;
  dup2.set_words(ptrs.data());
  dup2.m_words[5] = "AAAB";
  dup2.m_words[0] = "aaab";
  EXPECT_EQ(message(dup2, Language::accept_duplicate_prefixes), "");
  EXPECT_EQ(dup2.get_prefix_index().at(wipeable_string("aaab")), 5u);
  EXPECT_EQ(str(dup2.get_prefix_index().find(wipeable_string("aaab"))->first), "aaab");

  test_list shortw;
  shortw.set_words(ptrs.data());
  shortw.m_words[7] = "ab";
  EXPECT_EQ(message(shortw, 0), "Too short word in Test word list: ab");
}

std::string utf8(const std::vector<std::uint32_t>& cps)
{
  std::string out;
  for (std::uint32_t cp : cps)
  {
    if (cp < 0x80)
      out += char(cp);
    else if (cp < 0x800)
      out += {char(0xc0 | cp >> 6), char(0x80 | (cp & 0x3f))};
    else if (cp < 0x10000)
      out += {char(0xe0 | cp >> 12), char(0x80 | (cp >> 6 & 0x3f)), char(0x80 | (cp & 0x3f))};
    else
      out += {char(0xf0 | cp >> 18), char(0x80 | (cp >> 12 & 0x3f)), char(0x80 | (cp >> 6 & 0x3f)),
              char(0x80 | (cp & 0x3f))};
  }
  return out;
}

// How words are compared with the unfit-word lists: whole words, lower case, katakana as
// hiragana (the Japanese list is written in hiragana, the package mostly in katakana).
std::string fold(const std::string& word)
{
  auto cps = code_points(str(Language::lowercase_utf8(wipeable_string(word))));
  for (auto& cp : cps)
    if (cp >= 0x30a1 && cp <= 0x30f6)
      cp -= 0x60;
  return utf8(cps);
}

// The filter the lists were made with: the pinned naughty-words release, read through the
// package itself, plus our own list. A later release may add words that committed lists can no
// longer leave out, so another version fails here instead of passing or failing by chance.
std::map<std::string, std::set<std::string>> unfit_words(const std::vector<std::string>& codes)
{
  const char* modules = std::getenv("TAVREL_NODE_MODULES");
  if (!modules || !*modules)
    throw std::runtime_error("TAVREL_NODE_MODULES is not set (run through ctest)");
  std::string cmd = std::string("TAVREL_NODE_MODULES='") + modules + "' node '" +
                    test_paths::source("/tests/mnemonics/unfit_words_dump.js") + "'";
  for (const auto& c : codes)
    if (c != "jbo")
      cmd += " '" + c + "'";
  std::map<std::string, std::set<std::string>> out;
  std::string version;
  for (const auto& line : test_support::command_output_lines(cmd))
  {
    const auto tab = line.find('\t');
    if (tab == std::string::npos)
      throw std::runtime_error("unreadable line from the package: " + line);
    if (line.compare(0, tab, "version") == 0)
      version = line.substr(tab + 1);
    else
      out[line.substr(0, tab)].insert(fold(line.substr(tab + 1)));
  }
  if (version != "1.2.0")
    throw std::runtime_error("naughty-words 1.2.0 not found under " + std::string(modules) + " (got '" + version +
                             "'; scripts/npm-deps installs it)");
  std::ifstream own(test_paths::source("/src/mnemonics/tools/unfit_words.txt"));
  if (!own)
    throw std::runtime_error("src/mnemonics/tools/unfit_words.txt missing");
  for (std::string line; std::getline(own, line);)
  {
    line = line.substr(0, line.find('#'));
    std::istringstream fields(line);
    std::string code, word, rest;
    if (!(fields >> code))
      continue;
    if (!(fields >> word) || fields >> rest)
      throw std::runtime_error("unfit_words.txt: not one language and one word: " + line);
    if (std::find(codes.begin(), codes.end(), code) == codes.end())
      throw std::runtime_error("unfit_words.txt: unknown language " + code);
    out[code].insert(fold(word));
  }
  return out;
}

TEST_F(word_lists, no_list_holds_an_unfit_word)
{
  using namespace Language;
  const std::vector<std::pair<const Base*, std::vector<std::string>>> lists = {
      {inst<German>(), {"de"}},
      {inst<English>(), {"en"}},
      {inst<Spanish>(), {"es"}},
      {inst<French>(), {"fr", "fr-CA-u-sd-caqc"}},
      {inst<Italian>(), {"it"}},
      {inst<Dutch>(), {"nl"}},
      {inst<Portuguese>(), {"pt"}},
      {inst<Russian>(), {"ru"}},
      {inst<Japanese>(), {"ja"}},
      {inst<Chinese_Simplified>(), {"zh"}},
      {inst<Esperanto>(), {"eo"}},
      {inst<Lojban>(), {"jbo"}},
      {inst<EnglishOld>(), {"en"}},
  };
  std::vector<std::string> codes;
  for (const auto& l : lists)
    for (const auto& c : l.second)
      if (std::find(codes.begin(), codes.end(), c) == codes.end())
        codes.push_back(c);
  const auto unfit = unfit_words(codes);
  for (const auto& c : codes)
    EXPECT_FALSE(unfit.count(c) == 0 || unfit.at(c).empty()) << "no unfit words for " << c;

  // Words the lists held before they were made again (from the package and from our own list):
  // the check sees them.
  for (const char* w : {"rape", "anus", "cunt", "fags", "dyke", "piss"})
    EXPECT_EQ(unfit.at("en").count(w), 1u) << w;
  EXPECT_EQ(unfit.at("de").count(fold("Arsch")), 1u);
  EXPECT_EQ(fold("ペニス"), "ぺにす");
  EXPECT_EQ(unfit.at("ja").count("ぺにす"), 1u);

  for (const auto& l : lists)
  {
    SCOPED_TRACE(l.first->get_english_name());
    for (const auto& w : l.first->get_words())
      for (const auto& c : l.second)
        EXPECT_EQ(unfit.at(c).count(fold(w)), 0u) << w << " (" << c << ")";
  }
}

} // namespace
