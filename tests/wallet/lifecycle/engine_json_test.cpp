// Wallets made from a JSON description: every refusal and failure with its text and
// nothing on disk, the four ways of making a wallet with their files read back by the
// independent script, and the view key of a spend-key wallet against its address.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "crypto/passphrase_key.h"
#include "../support/engine_support.h"
#include "factory_support.h"
#include "../support/log_support.h"
#include <boost/crc.hpp>

#include "mnemonics/electrum-words.h"
#include "mnemonics/english_legacy.h"
#include "orvik/hex.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

using namespace factory_test;
namespace fs = boost::filesystem;

namespace
{
crypto::secret_key seeded_scalar(unsigned char seed)
{
  crypto::secret_key k;
  unsigned char bytes[32];
  for (int i = 0; i < 32; ++i)
    bytes[i] = static_cast<unsigned char>(seed * 11 + i);
  bytes[31] &= 0x0f; // below the group order
  std::memcpy(k.data, bytes, 32);
  return k;
}

std::string hex_of(const void* p, std::size_t n = 32)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n));
}

std::string words_of(const crypto::secret_key& k, const char* language = "English")
{
  orvik::wipeable_string w;
  EXPECT_TRUE(crypto::ElectrumWords::bytes_to_words(k, w, language));
  return std::string(w.data(), w.size());
}

// The key's 24 words in the old English list and their checksum word (CRC-32 of the
// words' 4-letter prefixes picks it); the encoder refuses that list, so it is done here.
std::string old_english_words_of(const crypto::secret_key& k)
{
  const auto& list = Language::Singleton<Language::EnglishOld>::instance()->get_words();
  const std::uint32_t n = static_cast<std::uint32_t>(list.size());
  std::vector<std::string> words;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(k.data);
  for (int i = 0; i < 8; ++i)
  {
    const std::uint32_t x = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | std::uint32_t(b[4 * i + 3]) << 24;
    const std::uint32_t w1 = x % n, w2 = (x / n + w1) % n, w3 = (x / n / n + w2) % n;
    for (std::uint32_t w : {w1, w2, w3})
      words.push_back(list[w]);
  }
  std::string prefixes;
  for (const auto& w : words)
    prefixes += w.substr(0, 4);
  boost::crc_32_type crc;
  crc.process_bytes(prefixes.data(), prefixes.size());
  words.push_back(words[crc.checksum() % words.size()]);
  std::string out;
  for (const auto& w : words)
    out += (out.empty() ? "" : " ") + w;
  return out;
}

// A deterministic account on mainnet: keys and address as the engine derives them.
struct fixture_account
{
  crypto::secret_key spend, view;
  zazorededa::account_public_address address;
  std::string address_text;
  explicit fixture_account(unsigned char seed)
  {
    zazorededa::account_base a;
    a.generate(seeded_scalar(seed), true, false);
    spend = a.get_keys().m_spend_secret_key;
    view = a.get_keys().m_view_secret_key;
    address = a.get_keys().m_account_address;
    address_text = zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, address);
  }
};

std::string py(const std::string& code)
{
  return files_test::run(std::string(TAVREL_PYTHON) + " -c " + files_test::quote(code));
}

// The view public key a spend secret gives, computed outside our code: Keccak-256 of the
// spend secret reduced mod l, times the base point.
std::string independent_view_public(const crypto::secret_key& spend)
{
  return py("import nacl.bindings\nfrom Cryptodome.Hash import keccak\n"
            "s=bytes.fromhex('" + hex_of(&spend) + "')\n"
            "l=2**252+27742317777372353535851937790883648493\n"
            "v=int.from_bytes(keccak.new(digest_bits=256,data=s).digest(),'little')%l\n"
            "print(nacl.bindings.crypto_scalarmult_ed25519_base_noclamp(v.to_bytes(32,'little')).hex())");
}

struct json_home
{
  scratch_home home;
  std::string wallet_dir;
  json_home() : wallet_dir(home.dir.path + "/wallets") { fs::create_directory(wallet_dir); }
  std::string description(const std::string& text) const { return home.file("description.json", text); }
  std::size_t files_made() const
  {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(wallet_dir), fs::directory_iterator()));
  }
};

const std::vector<std::string> offline_args = {"--offline", "--daemon-ssl=disabled"};

std::pair<std::unique_ptr<tools::vivero2>, tools::password_container> make(const std::string& file)
{
  return tools::vivero2::make_from_json(parse(offline_args), false, file, {});
}

std::string keys_doc(tools::vivero2& w, const std::string& path, const std::string& password)
{
  crypto::chacha_key key;
  w.generate_chacha_key_from_password(orvik::wipeable_string(password), key);
  return files_test::script({"keys-doc", path + ".keys", hex_of(key.data(), key.size())});
}

// One value of the script's JSON output, picked by a Python expression over d.
std::string json_get(const std::string& doc, const std::string& expr)
{
  return files_test::run(std::string(TAVREL_PYTHON) + " -c " +
                         files_test::quote("import json,sys\nd=json.loads(sys.argv[1])\nprint(" + expr + ")") + " " +
                         files_test::quote(doc));
}
} // namespace

TEST(engine_json, refusals_and_failures_make_nothing)
{
  json_home h;
  const fixture_account a(1), b(2);
  const std::string name = "\"filename\": \"" + h.wallet_dir + "/w\"";
  const std::string view = hex_of(&a.view), spend = hex_of(&a.spend);
  const std::string seed = words_of(a.spend);
  const std::string seed24 = seed.substr(0, seed.rfind(' '));
  zazorededa::account_public_address a_view_b_spend = a.address;
  a_view_b_spend.m_spend_public_key = b.address.m_spend_public_key;
  const std::string a_view_b_spend_text =
    zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, a_view_b_spend);
  struct row
  {
    const char* name;
    std::string json;
    std::string thrown;  // what() of the exception, or "" for a refusal
    std::string logged;  // the refusal's line ("" when thrown)
  } rows[] = {
    {"version too new", "{\"version\": 2, " + name + ", \"viewkey\": \"" + view + "\"}",
     "Version 2 too new, we can only grok up to 1", ""},
    {"version 1.0", "{\"version\": 1.0, " + name + "}", "", "Field version found in JSON, but not Uint"},
    {"version negative", "{\"version\": -1, " + name + "}", "", "Field version found in JSON, but not Uint"},
    {"version above 32 bits", "{\"version\": 4294967296, " + name + "}", "", "Field version found in JSON, but not Uint"},
    {"version as text", "{\"version\": \"1\", " + name + "}", "", "Field version found in JSON, but not Uint"},
    {"no version", "{" + name + "}", "", "Field version not found in JSON"},
    {"no filename", "{\"version\": 1}", "", "Field filename not found in JSON"},
    {"filename number", "{\"version\": 1, \"filename\": 5}", "", "Field filename found in JSON, but not String"},
    {"scan height text", "{\"version\": 1, " + name + ", \"scan_from_height\": \"5\"}", "",
     "Field scan_from_height found in JSON, but not Uint64"},
    {"scan height negative", "{\"version\": 1, " + name + ", \"scan_from_height\": -5}", "",
     "Field scan_from_height found in JSON, but not Uint64"},
    {"password number", "{\"version\": 1, " + name + ", \"password\": 5}", "",
     "Field password found in JSON, but not String"},
    {"viewkey 63 digits", "{\"version\": 1, " + name + ", \"viewkey\": \"" + view.substr(1) + "\"}",
     "failed to parse view key secret key", ""},
    {"viewkey 66 digits", "{\"version\": 1, " + name + ", \"viewkey\": \"" + view + "00\"}",
     "failed to parse view key secret key", ""},
    {"viewkey not hex", "{\"version\": 1, " + name + ", \"viewkey\": \"" + view.substr(1) + "g\"}",
     "failed to parse view key secret key", ""},
    {"viewkey zero", "{\"version\": 1, " + name + ", \"viewkey\": \"" + std::string(64, '0') + "\"}",
     "view secret key may not be all zeroes", ""},
    {"viewkey not reduced", "{\"version\": 1, " + name + ", \"viewkey\": \"" + std::string(64, 'f') + "\"}",
     "failed to verify view key secret key", ""},
    {"viewkey array", "{\"version\": 1, " + name + ", \"viewkey\": []}", "",
     "Field viewkey found in JSON, but not String"},
    {"spendkey short", "{\"version\": 1, " + name + ", \"spendkey\": \"00\"}", "failed to parse spend key secret key",
     ""},
    {"spendkey zero", "{\"version\": 1, " + name + ", \"spendkey\": \"" + std::string(64, '0') + "\"}",
     "spend secret key may not be all zeroes", ""},
    {"spendkey not reduced", "{\"version\": 1, " + name + ", \"spendkey\": \"" + std::string(64, 'F') + "\"}",
     "failed to verify spend key secret key", ""},
    {"seed garbage", "{\"version\": 1, " + name + ", \"seed\": \"not a seed at all\"}",
     "Electrum-style word list failed verification", ""},
    {"seed passphrase number", "{\"version\": 1, " + name + ", \"seed\": \"" + seed + "\", \"seed_passphrase\": 1}",
     "", "Field seed_passphrase found in JSON, but not String"},
    {"address number", "{\"version\": 1, " + name + ", \"spendkey\": \"" + spend + "\", \"address\": 1}", "",
     "Field address found in JSON, but not String"},
    {"address file true", "{\"version\": 1, " + name + ", \"spendkey\": \"" + spend + "\", \"create_address_file\": true}",
     "", "Field create_address_file found in JSON, but not Int"},
    {"address file fraction",
     "{\"version\": 1, " + name + ", \"spendkey\": \"" + spend + "\", \"create_address_file\": 1.5}", "",
     "Field create_address_file found in JSON, but not Int"},
    {"seed and key", "{\"version\": 1, " + name + ", \"seed\": \"" + seed + "\", \"viewkey\": \"" + view + "\"}",
     "Both Electrum-style word list and private key(s) specified", ""},
    {"nothing to make from", "{\"version\": 0, " + name + "}",
     "At least one of either an Electrum-style word list, private view key, or private spend key must be specified",
     ""},
    {"bad address", "{\"version\": 1, " + name + ", \"spendkey\": \"" + spend + "\", \"address\": \"4abc\"}",
     "invalid address", ""},
    {"view key of another address",
     "{\"version\": 1, " + name + ", \"viewkey\": \"" + view + "\", \"address\": \"" + b.address_text + "\"}",
     "view key does not match standard address", ""},
    {"spend key of another address",
     "{\"version\": 1, " + name + ", \"spendkey\": \"" + spend + "\", \"viewkey\": \"" + view + "\", \"address\": \"" +
       a_view_b_spend_text + "\"}",
     "spend key does not match standard address", ""},
    {"24-word seed", "{\"version\": 1, " + name + ", \"seed\": \"" + seed24 + "\"}",
     "Cannot generate deprecated wallets from JSON", ""},
    {"old English seed", "{\"version\": 1, " + name + ", \"seed\": \"" + old_english_words_of(a.spend) + "\"}",
     "Cannot generate deprecated wallets from JSON", ""},
    {"root is an array", "[{\"version\": 1}]", "Failed to parse JSON", ""},
    {"root is a number", "1", "Failed to parse JSON", ""},
    {"syntax error", "{\"version\": 1,", "Failed to parse JSON", ""},
    {"two roots", "{} {}", "Failed to parse JSON", ""},
    {"view only without address", "{\"version\": 1, " + name + ", \"viewkey\": \"" + view + "\"}",
     "failed to generate new wallet: Address must be specified in order to create watch-only wallet", ""},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    log_test::capture log("wallet.vivero2:ERROR");
    const std::string file = h.description(r.json);
    if (r.thrown.empty())
    {
      auto made = make(file);
      EXPECT_FALSE(made.first);
      EXPECT_TRUE(made.second.password().empty());
      EXPECT_TRUE(log.has("wallet.vivero2|ERROR|" + r.logged)) << log.text();
    }
    else
    {
      try
      {
        make(file);
        ADD_FAILURE() << "accepted";
      }
      catch (const tools::error::wallet_internal_error& e)
      {
        EXPECT_EQ(r.thrown, e.what());
      }
    }
    EXPECT_EQ(0u, h.files_made());
  }

  // The spend-only description whose address carries another view key: the wallet made
  // would not have the address described.
  {
    zazorededa::account_public_address mixed = a.address;
    mixed.m_view_public_key = b.address.m_view_public_key;
    const std::string text = zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, mixed);
    const std::string file = h.description("{\"version\": 1, " + name + ", \"spendkey\": \"" + spend +
                                           "\", \"address\": \"" + text + "\"}");
    try
    {
      make(file);
      ADD_FAILURE() << "accepted";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_STREQ("view key does not match standard address", e.what());
    }
    EXPECT_EQ(0u, h.files_made());
  }

  const std::string missing = h.home.dir.path + "/none.json";
  try
  {
    make(missing);
    ADD_FAILURE() << "accepted";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_EQ("Failed to load file " + missing, e.what());
  }
}

TEST(engine_json, the_four_ways_of_making_a_wallet)
{
  json_home h;
  const fixture_account a(3);
  const std::string spend = hex_of(&a.spend), view = hex_of(&a.view);
  const std::string spend_public = hex_of(&a.address.m_spend_public_key);
  const std::string view_public = independent_view_public(a.spend);
  ASSERT_EQ(hex_of(&a.address.m_view_public_key), view_public);
  const std::string passphrased_seed = words_of(zazorededa::encrypt_key(a.spend, orvik::wipeable_string("pp")));

  struct row
  {
    const char* name;
    std::string members;
    bool watch_only;
    bool address_file;
    std::string language;
  } rows[] = {
    {"seed", "\"seed\": \"" + words_of(a.spend) + "\", \"scan_from_height\": 1234", false, false, "English"},
    {"seed with passphrase", "\"seed\": \"" + passphrased_seed + "\", \"seed_passphrase\": \"pp\"", false, false,
     "English"},
    {"seed in Japanese", "\"seed\": \"" + words_of(a.spend, "Japanese") + "\"", false, false, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"},
    {"both keys", "\"spendkey\": \"" + spend + "\", \"viewkey\": \"" + view + "\", \"address\": \"" + a.address_text +
                    "\", \"create_address_file\": 2",
     false, true, ""},
    {"view key and address", "\"viewkey\": \"" + view + "\", \"address\": \"" + a.address_text + "\"", true, false, ""},
    {"spend key alone", "\"spendkey\": \"" + spend + "\", \"create_address_file\": 0", false, false, ""},
    {"spend key and its address", "\"spendkey\": \"" + spend + "\", \"address\": \"" + a.address_text + "\"", false,
     false, ""},
  };
  int n = 0;
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.name);
    const std::string path = h.wallet_dir + "/w" + std::to_string(n++);
    const std::string file = h.description("{\"version\": 1, \"filename\": \"" + path + "\", \"password\": \"pw " +
                                           std::to_string(n) + "\", " + r.members + "}");
    auto made = make(file);
    ASSERT_TRUE(made.first);
    tools::vivero2& w = *made.first;
    const std::string password = "pw " + std::to_string(n);
    EXPECT_EQ(password, std::string(made.second.password().data(), made.second.password().size()));
    EXPECT_EQ(r.watch_only, w.watch_only());
    EXPECT_EQ(r.language, w.get_seed_language());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(r.address_file, fs::exists(path + ".address.txt"));

    const std::string doc = keys_doc(w, path, password);
    EXPECT_EQ(spend_public, json_get(doc, "d['record']['spend_public']")) << doc;
    EXPECT_EQ(view_public, json_get(doc, "d['record']['view_public']"));
    EXPECT_EQ(r.watch_only ? "1" : "0", json_get(doc, "d['members']['watch_only']['int']"));
    const bool explicit_height = std::string(r.name) == "seed";
    EXPECT_EQ(explicit_height ? "1234" : "0", json_get(doc, "d['members']['refresh_height']['int']"));
    EXPECT_EQ(explicit_height, w.refresh_height_given_by_user());
  }
}
