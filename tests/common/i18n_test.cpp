#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/i18n.h"
#include "test_paths.h"

namespace fs = std::filesystem;

namespace {

const char* const k_lrelease = "/usr/bin/lrelease";

class temp_dir
{
public:
  temp_dir()
  {
    char tmpl[] = "/tmp/tavrel-i18n-XXXXXX";
    m_path = ::mkdtemp(tmpl);
  }
  ~temp_dir()
  {
    std::error_code ec;
    fs::remove_all(m_path, ec);
  }
  const fs::path& path() const { return m_path; }

private:
  fs::path m_path;
};

// Compiles the committed Qt source catalogue with Qt's own tool.
void build_qm(const fs::path& out)
{
  fs::create_directories(out.parent_path());
  const std::string cmd = std::string(k_lrelease) + " -silent " + test_paths::test_data("/common/pellar_de.ts -qm ") +
                          out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

std::string tr(const char* s, const char* context)
{
  return i18n_translate(s, context);
}

TEST(i18n, lookups_in_a_compiled_catalogue_and_language_fallback)
{
  temp_dir d;
  build_qm(d.path() / "pellar_de.qm");
  // de_at has no catalogue of its own and falls back to de.
  ASSERT_EQ(i18n_set_language(d.path().c_str(), "pellar", "de_at"), 0);
  EXPECT_EQ(tr("Confirm password: ", "zazorededa::simple_wallet"), "Passwort best\xc3\xa4tigen: ");
  // Same source text, other context.
  EXPECT_EQ(tr("yes", "zazorededa::simple_wallet"), "ja");
  EXPECT_EQ(tr("yes", "command_line"), "jawohl");
  // A context without the text, and an untranslated text, give the caller's pointer back.
  const char* src = "yes";
  EXPECT_EQ(i18n_translate(src, "tools::vivero2"), src);
  const char* untranslated = "not translated yet";
  EXPECT_EQ(i18n_translate(untranslated, "zazorededa::simple_wallet"), untranslated);
  // A character outside the basic plane arrives as a surrogate pair.
  EXPECT_EQ(tr("smile", "zazorededa::simple_wallet"), "\xf0\x9f\x98\x80");
  // No catalogue for the language nor its fallback.
  EXPECT_EQ(i18n_set_language(d.path().c_str(), "pellar", "fr_fr"), -1);
  EXPECT_EQ(i18n_set_language(d.path().c_str(), "pellar", "fr"), -1);
  EXPECT_EQ(i18n_set_language(nullptr, "pellar", "de"), -1);
  EXPECT_EQ(i18n_set_language(d.path().c_str(), nullptr, "de"), -1);
}

TEST(i18n, relative_folder_is_next_to_the_program_not_the_working_folder)
{
  temp_dir work;
  build_qm(work.path() / "translations" / "planted_de.qm");
  const fs::path next_to_program = fs::path(i18n_program_folder()) / "translations";
  ASSERT_FALSE(i18n_program_folder().empty());
  build_qm(next_to_program / "besides_de.qm");

  const fs::path cwd = fs::current_path();
  fs::current_path(work.path());
  EXPECT_EQ(i18n_set_language("translations", "planted", "de"), -1);
  EXPECT_EQ(i18n_set_language("translations", "besides", "de"), 0);
  fs::current_path(cwd);
  fs::remove(next_to_program / "besides_de.qm");
  std::error_code ec;
  fs::remove(next_to_program, ec); // only when empty
}

struct language_case
{
  const char* lang;
  const char* lc_all;
  const char* expected;
};

TEST(i18n, language_from_environment)
{
  const language_case cases[] = {
    {"de_DE.UTF-8", "fr_FR", "de_de"},
    {"", "sr_RS@latin", "sr_rs"},
    {nullptr, "sr_RS.UTF-8@latin", "sr_rs"},
    {"POSIX", nullptr, "posix"},
    {"de DE", nullptr, "en"},
    {"de/DE", nullptr, "en"},
    {"abcdefghijklmnopq", nullptr, "en"},
    {"abcdefghijklmnop", nullptr, "abcdefghijklmnop"},
    {nullptr, nullptr, "en"},
    {".UTF-8", nullptr, ""},
  };
  for (const language_case& c : cases)
  {
    if (c.lang)
      ::setenv("LANG", c.lang, 1);
    else
      ::unsetenv("LANG");
    if (c.lc_all)
      ::setenv("LC_ALL", c.lc_all, 1);
    else
      ::unsetenv("LC_ALL");
    EXPECT_EQ(i18n_get_language(), c.expected) << (c.lang ? c.lang : "(unset)");
  }
  ::unsetenv("LANG");
  ::unsetenv("LC_ALL");
}

// Hand-made catalogues for the layouts lrelease never writes.
std::string be32(std::uint32_t v)
{
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string field(char tag, const std::string& data)
{
  return std::string(1, tag) + be32(static_cast<std::uint32_t>(data.size())) + data;
}

std::string section(char tag, const std::string& data)
{
  return field(tag, data);
}

const std::string k_magic("\x3c\xb8\x64\x18\xca\xef\x9c\x95\xcd\x21\x1c\xbf\x60\xa1\xbd\xdd", 16);

// A catalogue of records (each already a field list ending with 0x01), then a trailing section.
std::string catalogue(const std::vector<std::string>& records, bool trailer = true)
{
  std::string messages, hashes;
  for (const std::string& r : records)
  {
    hashes += be32(0) + be32(static_cast<std::uint32_t>(messages.size()));
    messages += r;
  }
  std::string qm = k_magic + section(0x42, hashes) + section(0x69, messages);
  if (trailer)
    qm += section(0x88, std::string("\x01\x01", 2));
  return qm;
}

std::string record(const std::string& context, const std::string& source, const std::string& utf16)
{
  return field(0x07, context) + field(0x06, source) + field(0x03, utf16) + "\x01";
}

TEST(i18n, catalogue_edge_cases)
{
  EXPECT_EQ(i18n_load_catalogue(k_magic), -1);
  EXPECT_EQ(i18n_load_catalogue(k_magic + section(0x2f, "xxxx")), -1);
  EXPECT_EQ(i18n_load_catalogue("not a catalogue at all, no magic"), -1);
  // An empty hash table is fine and adds nothing.
  EXPECT_EQ(i18n_load_catalogue(catalogue({})), 0);

  const std::string units = std::string("\xd8\x3d\xde\x00", 4) + std::string("\xdc\x00", 2) +
                            std::string("\xe0\x00\xdc\x00", 4) + std::string("\x00", 1);
  ASSERT_EQ(i18n_load_catalogue(catalogue({record("edge", "units", units),
                                           record("edge", "empty", std::string()),
                                           record("edge", "twice", std::string("\x00\x61", 2)),
                                           record("edge", "twice", std::string("\x00\x62", 2))})),
            0);
  EXPECT_EQ(tr("units", "edge"), "\xf0\x9f\x98\x80\xed\xb0\x80\xee\x80\x80\xed\xb0\x80");
  // An empty stored translation is returned as an empty text.
  EXPECT_EQ(tr("empty", "edge"), "");
  EXPECT_EQ(tr("twice", "edge"), "b");

  // The last byte being the end tag of the last record is rejected.
  EXPECT_EQ(i18n_load_catalogue(catalogue({record("tail", "t", std::string("\x00\x74", 2))}, false)), -1);
  // Records completed before a failure stay.
  std::string bad = catalogue({record("half", "kept", std::string("\x00\x6b", 2)), field(0x06, "x")});
  EXPECT_EQ(i18n_load_catalogue(bad), -1);
  EXPECT_EQ(tr("kept", "half"), "k");
  // A section length running past the end.
  EXPECT_EQ(i18n_load_catalogue(k_magic + "\x42" + be32(1000) + "abcd"), -1);
}

} // namespace
