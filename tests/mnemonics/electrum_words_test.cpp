#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mnemonics/electrum-words.h"
#include "mnemonics/english.h"
#include "mnemonics/english_legacy.h"
#include "mnemonics/japanese.h"
#include "mnemonics/language_base.h"

using orvik::wipeable_string;
namespace ew = crypto::ElectrumWords;

namespace {

std::string str_electrum_words(const wipeable_string& w) { return std::string(w.data(), w.size()); }

std::vector<std::string> split(const std::string& s)
{
  std::vector<std::string> out;
  std::string cur;
  for (char c : s + " ")
  {
    if (c == ' ')
    {
      if (!cur.empty())
        out.push_back(cur);
      cur.clear();
    }
    else
      cur += c;
  }
  return out;
}

std::string join(const std::vector<std::string>& w, std::size_t n = std::string::npos)
{
  std::string s;
  for (std::size_t i = 0; i < w.size() && i < n; ++i)
    s += (i ? " " : "") + w[i];
  return s;
}

std::string random_bytes(std::size_t n, unsigned seed)
{
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s)
    c = static_cast<char>(rng());
  return s;
}

std::string encode(const std::string& bytes, const std::string& lang)
{
  wipeable_string w;
  EXPECT_TRUE(ew::bytes_to_words(bytes.data(), bytes.size(), w, lang));
  return str_electrum_words(w);
}

bool decode(const std::string& text, std::string& out, std::size_t len, bool dup, std::string& lang)
{
  wipeable_string dst;
  const bool ok = ew::words_to_bytes(wipeable_string(text), dst, len, dup, lang);
  out = str_electrum_words(dst);
  return ok;
}

std::uint32_t zlib_crc32(const std::string& text)
{
  const std::string cmd = std::string(TAVREL_PYTHON) + " -c \"import sys,zlib; print(zlib.crc32(sys.argv[1].encode()))\" '" +
                          text + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  unsigned long v = 0;
  EXPECT_EQ(std::fscanf(p, "%lu", &v), 1);
  ::pclose(p);
  return static_cast<std::uint32_t>(v);
}

class electrum_words : public ::testing::Test
{
protected:
  // Case folding beyond ASCII needs a UTF-8 character-type locale (glibc has C.UTF-8 built in).
  static void SetUpTestSuite() { ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr); }
};

const std::vector<std::string>& english() { return Language::Singleton<Language::English>::instance()->get_words(); }

TEST_F(electrum_words, zero_key_is_the_first_word_25_times)
{
  const std::string seed = encode(std::string(32, '\0'), "English");
  EXPECT_EQ(seed, join(std::vector<std::string>(25, "abbey")));
}

TEST_F(electrum_words, group_values_and_back)
{
  const auto& w = english();
  struct group
  {
    std::uint32_t value;
    unsigned w1, w2, w3;
  };
  for (const group g : {group{1, 1, 1, 1}, group{1626, 0, 1, 1}, group{0xffffffffu, 489, 1296, 1294}})
  {
    SCOPED_TRACE(g.value);
    const std::string bytes{char(g.value), char(g.value >> 8), char(g.value >> 16), char(g.value >> 24)};
    const auto words = split(encode(bytes, "English"));
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[0], w[g.w1]);
    EXPECT_EQ(words[1], w[g.w2]);
    EXPECT_EQ(words[2], w[g.w3]);
    std::string out, lang;
    ASSERT_TRUE(decode(join(words), out, 4, false, lang));
    EXPECT_EQ(out, bytes);
    ASSERT_TRUE(decode(join(words, 3), out, 4, false, lang));
    EXPECT_EQ(out, bytes);
  }
}

TEST_F(electrum_words, group_beyond_32_bits_is_mumble)
{
  const auto& w = english();
  log_capture cap("mnemonic:INFO");
  std::string out, lang;
  EXPECT_FALSE(decode(w[0] + " " + w[0] + " " + w[1625], out, 4, false, lang));
  EXPECT_EQ(cap.count("mnemonic|ERROR|Invalid seed: mumble mumble"), 1u);
}

TEST_F(electrum_words, checksum_word_agrees_with_zlib_crc32)
{
  for (const char* lang : {"English", "German"})
    for (unsigned seed : {1u, 2u, 3u})
    {
      SCOPED_TRACE(lang);
      const auto words = split(encode(random_bytes(32, seed), lang));
      ASSERT_EQ(words.size(), 25u);
      const auto* l = lang == std::string("English")
                          ? static_cast<const Language::Base*>(Language::Singleton<Language::English>::instance())
                          : ew::get_language_list()[0];
      std::string prefixes;
      for (std::size_t i = 0; i < 24; ++i)
        prefixes += str_electrum_words(Language::first_code_points(wipeable_string(words[i]), l->get_prefix_length()));
      EXPECT_EQ(words[24], words[zlib_crc32(prefixes) % 24]);
    }
}

TEST_F(electrum_words, every_offered_language_round_trips)
{
  std::vector<std::string> names;
  ew::get_language_list(names, true);
  ASSERT_EQ(names.size(), 12u);
  unsigned seed = 10;
  for (const auto& name : names)
  {
    SCOPED_TRACE(name);
    const std::string key = random_bytes(32, seed++);
    crypto::secret_key sk;
    std::memcpy(sk.data, key.data(), 32);
    wipeable_string text;
    ASSERT_TRUE(ew::bytes_to_words(sk, text, name));
    const auto words = split(str_electrum_words(text));
    ASSERT_EQ(words.size(), 25u);
    crypto::secret_key back;
    std::string detected;
    ASSERT_TRUE(ew::words_to_bytes(text, back, detected));
    EXPECT_EQ(std::memcmp(back.data, key.data(), 32), 0);
    EXPECT_EQ(ew::get_english_name_for(detected), name);
    // 24 words without the checksum word decode too.
    std::string out, lang;
    ASSERT_TRUE(decode(join(words, 24), out, 32, true, lang));
    EXPECT_EQ(out, key);
  }
}

TEST_F(electrum_words, typed_forms_of_a_25_word_seed)
{
  const std::string key = random_bytes(32, 77);
  const auto words = split(encode(key, "English"));
  std::vector<std::string> upper, cut, longer;
  for (const auto& w : words)
  {
    std::string u = w;
    for (auto& c : u)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    upper.push_back(u);
    cut.push_back(w.substr(0, 3));
    longer.push_back(w.substr(0, 3) + "qqzx");
  }
  for (const auto& form : {upper, cut, longer})
  {
    std::string out, lang;
    ASSERT_TRUE(decode(join(form), out, 32, true, lang)) << join(form);
    EXPECT_EQ(out, key);
    EXPECT_EQ(lang, "English");
  }
  // Without the checksum word, whole words are needed (any case).
  std::string out, lang;
  EXPECT_FALSE(decode(join(cut, 24), out, 32, true, lang));
  EXPECT_TRUE(decode(join(upper, 24), out, 32, true, lang));
  EXPECT_EQ(out, key);
}

TEST_F(electrum_words, twelve_words_repeat_their_bytes)
{
  const std::string half = random_bytes(16, 5);
  const auto words = split(encode(half, "English"));
  ASSERT_EQ(words.size(), 13u);
  crypto::secret_key k;
  std::string lang;
  ASSERT_TRUE(ew::words_to_bytes(wipeable_string(join(words, 12)), k, lang));
  EXPECT_EQ(std::string(k.data, 32), half + half);
  std::string out;
  ASSERT_TRUE(decode(join(words, 12), out, 32, false, lang));
  EXPECT_EQ(out, half);
}

TEST_F(electrum_words, refusals_and_their_lines)
{
  const auto jp = split(encode(random_bytes(32, 9), "Japanese"));
  const auto en = split(encode(random_bytes(32, 9), "English"));
  const auto& jpw = Language::Singleton<Language::Japanese>::instance()->get_words();
  std::vector<std::string> wrong_checksum = jp;
  wrong_checksum[24] = jpw[0] == jp[24] ? jpw[1] : jpw[0];
  // Make sure the replacement really is a different prefix from the right one.
  if (wrong_checksum[24].substr(0, 9) == jp[24].substr(0, 9))
    wrong_checksum[24] = jpw[2];
  std::string ideographic;
  for (const auto& w : jp)
    ideographic += (ideographic.empty() ? "" : "\xe3\x80\x80") + w;
  std::vector<std::string> mixed = jp;
  mixed[3] = en[3];

  struct refusal
  {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const refusal cases[] = {
      {"wrong checksum word", join(wrong_checksum),
       {"INFO|Fallback match for language Japanese", "ERROR|Invalid seed: invalid checksum",
        "ERROR|Invalid seed: failed to convert words to bytes"}},
      {"two lists", join(mixed), {"ERROR|Invalid seed: language not found", "INFO|No match found"}},
      {"13 words", join(en, 13), {"ERROR|Invalid seed: unexpected number of words"}},
      {"26 words", join(en) + " " + en[0], {"ERROR|Invalid seed: unexpected number of words"}},
      {"ideographic space", ideographic,
       {"ERROR|Invalid seed: unexpected number of words"}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    log_capture cap("mnemonic:INFO");
    crypto::secret_key k;
    std::string lang;
    EXPECT_FALSE(ew::words_to_bytes(wipeable_string(c.text), k, lang));
    for (const auto& l : c.lines)
      EXPECT_EQ(cap.count("mnemonic|" + l), 1u) << l;
  }
  std::string out, lang;
  log_capture cap("mnemonic:INFO");
  EXPECT_FALSE(decode(join(en), out, 30, true, lang));
  EXPECT_EQ(cap.count("Invalid seed: not a multiple of 4"), 1u);
}

TEST_F(electrum_words, unsized_decode_of_a_lone_word_is_refused)
{
  // Without an expected length the last word is the checksum word; a lone word has
  // nothing left for it to select.
  for (const char* text : {"abbey", "", "   "})
  {
    std::string out, lang;
    EXPECT_FALSE(decode(text, out, 0, false, lang)) << text;
    EXPECT_TRUE(out.empty());
  }
  const auto words = split(encode(random_bytes(8, 2), "English"));
  std::string out, lang;
  ASSERT_TRUE(decode(join(words), out, 0, false, lang));
  EXPECT_EQ(out, random_bytes(8, 2));
}

TEST_F(electrum_words, white_space_between_words)
{
  const std::string key = random_bytes(32, 21);
  const auto words = split(encode(key, "English"));
  std::string messy = "  \t";
  for (const auto& w : words)
    messy += w + " \n\t  ";
  std::string out, lang;
  ASSERT_TRUE(decode(messy, out, 32, true, lang));
  EXPECT_EQ(out, key);
}

TEST_F(electrum_words, words_of_both_english_lists_read_as_english)
{
  const auto* old = Language::Singleton<Language::EnglishOld>::instance();
  std::string common;
  for (const auto& w : english())
    if (old->get_word_index().count(wipeable_string(w)))
    {
      common = w;
      break;
    }
  ASSERT_FALSE(common.empty());
  const std::string seed = join(std::vector<std::string>(24, common));
  std::string out, lang;
  ASSERT_TRUE(decode(seed, out, 32, true, lang));
  EXPECT_EQ(lang, "English");
  EXPECT_TRUE(ew::get_is_old_style_seed(wipeable_string(seed)));
  EXPECT_FALSE(ew::get_is_old_style_seed(wipeable_string(join(std::vector<std::string>(25, common)))));
}

TEST_F(electrum_words, failure_leaves_the_output_as_it_was)
{
  const auto& w = english();
  // Seven good groups, then one that stands for no 32-bit value.
  auto words = split(encode(random_bytes(28, 3), "English"));
  words.pop_back();
  words.insert(words.end(), {w[0], w[0], w[1625]});
  ASSERT_EQ(words.size(), 24u);
  wipeable_string dst("XY");
  std::string lang;
  EXPECT_FALSE(ew::words_to_bytes(wipeable_string(join(words)), dst, 32, true, lang));
  EXPECT_EQ(str_electrum_words(dst), "XY");
  EXPECT_EQ(lang, "English");
}

TEST_F(electrum_words, malformed_utf8_is_a_refusal)
{
  auto words = split(encode(random_bytes(32, 4), "English"));
  words[4] = "ab\xc3";
  log_capture cap("mnemonic:ERROR");
  wipeable_string dst;
  std::string lang;
  bool ok = true;
  EXPECT_NO_THROW(ok = ew::words_to_bytes(wipeable_string(join(words)), dst, 32, true, lang));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(dst.empty());
  EXPECT_EQ(cap.count("mnemonic|ERROR|Invalid seed: Invalid UTF-8"), 1u);
  crypto::secret_key k;
  EXPECT_NO_THROW(ok = ew::words_to_bytes(wipeable_string("\x80 abbey"), k, lang));
  EXPECT_FALSE(ok);
}

TEST_F(electrum_words, language_names)
{
  const std::string bytes = random_bytes(32, 1);
  EXPECT_EQ(encode(bytes, "German"), encode(bytes, "Deutsch"));
  wipeable_string w("keep");
  for (const char* bad : {"english", "EnglishOld", "English (old)"})
  {
    EXPECT_FALSE(ew::bytes_to_words(bytes.data(), 32, w, bad)) << bad;
    EXPECT_EQ(str_electrum_words(w), "keep");
  }
  EXPECT_FALSE(ew::bytes_to_words(bytes.data(), 30, w, "English"));
  EXPECT_FALSE(ew::bytes_to_words(bytes.data(), 0, w, "English"));
  EXPECT_EQ(split(encode(bytes.substr(0, 16), "English")).size(), 13u);
  EXPECT_EQ(ew::get_english_name_for("Deutsch"), "German");
  EXPECT_EQ(ew::get_english_name_for("German"), "<language not found>");
  EXPECT_TRUE(ew::is_valid_language("German"));
  EXPECT_TRUE(ew::is_valid_language("Deutsch"));
  EXPECT_FALSE(ew::is_valid_language("English (old)"));
  EXPECT_FALSE(ew::is_valid_language("EnglishOld"));
  EXPECT_EQ(ew::old_language_name, "EnglishOld");

  std::vector<std::string> native{"x"};
  ew::get_language_list(native, false);
  const std::vector<std::string> expect{"x", "Deutsch", "English", "Español", "Français", "Italiano", "Nederlands",
                                        "Português", "русский язык", "日本語", "简体中文 (中国)", "Esperanto", "Lojban"};
  EXPECT_EQ(native, expect);
}

} // namespace
