// The keys file as the independent reader script sees it, and loading every form and
// faulty document back.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "crypto/chacha.h"
#include "crypto/random.h"
#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "orvik/hex.h"
#include "serialization/serialization.h"
#include "wallet/files/keys_file.h"
#include "wallet/engine/keys_unlocker.h"
#include "zazorededa_basic/money.h"
#include "test_paths.h"

using test_view = tools::vivero2::test_view;

namespace
{
// Password keys from the independent CryptoNight model (see the generator beside them).
struct password_vector
{
  std::string password;
  std::string key1, key2, memory_key;
};

std::vector<password_vector> load_vectors()
{
  std::ifstream in(test_paths::test_data() + "/wallet/password_keys.txt");
  std::vector<password_vector> out;
  std::string pw_hex;
  password_vector v;
  while (in >> pw_hex >> v.key1 >> v.key2 >> v.memory_key)
  {
    std::string pw;
    orvik::from_hex::to_string(pw, pw_hex);
    v.password = pw;
    out.push_back(v);
  }
  return out;
}

std::string hex_of(const crypto::chacha_key& k)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(k.data(), 32));
}

// A field of the reader's JSON by its dotted path, as Python prints it ("" when there is none).
// Every field of a document is read in one Python run: the cases ask for several of each.
std::string json_field(const std::string& json, const std::string& path)
{
  static std::map<std::string, std::map<std::string, std::string>> fields_by_document;
  auto found = fields_by_document.find(json);
  if (found == fields_by_document.end())
  {
    const std::string lines = files_test::run(
      std::string(TAVREL_PYTHON) + " -c " +
      files_test::quote("import json,sys\n"
                        "def walk(v, at):\n"
                        "    for k, x in v.items():\n"
                        "        if '.' in k:\n"
                        "            continue\n"
                        "        p = at + [k]\n"
                        "        t = x if isinstance(x, str) else json.dumps(x)\n"
                        "        print('.'.join(p).encode().hex(), t.encode('utf-8', 'surrogateescape').hex() or '-')\n"
                        "        if isinstance(x, dict):\n"
                        "            walk(x, p)\n"
                        "v = json.loads(sys.argv[1])\n"
                        "if isinstance(v, dict):\n"
                        "    walk(v, [])") +
      " " + files_test::quote(json));
    std::map<std::string, std::string> fields;
    std::istringstream in(lines);
    for (std::string key_hex, value_hex; in >> key_hex >> value_hex;)
    {
      std::string key, value;
      orvik::from_hex::to_string(key, key_hex);
      if (value_hex != "-")
        orvik::from_hex::to_string(value, value_hex);
      while (!value.empty() && value.back() == '\n')
        value.pop_back();
      fields[key] = value;
    }
    found = fields_by_document.emplace(json, std::move(fields)).first;
  }
  const auto field = found->second.find(path);
  return field == found->second.end() ? std::string() : field->second;
}

struct keys_file : ::testing::Test
{
  files_test::temp_dir dir;
  std::vector<password_vector> vectors = load_vectors();
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine();
  std::string base() const { return dir.path + "/w"; }
  orvik::wipeable_string password() const { return orvik::wipeable_string(vectors.at(0).password); }

  void SetUp() override
  {
    ASSERT_FALSE(vectors.empty());
    test_view::create(*w, base(), password(), false, &engine_test::shared_account());
  }

  std::string doc(const std::string& file) { return files_test::script({"keys-doc", file, vectors[0].key1}); }
  std::string secrets(const std::string& file)
  {
    return files_test::script({"keys-secrets", file, vectors[0].key1, vectors[0].memory_key});
  }
};

TEST(password_keys, equal_the_independent_vectors)
{
  const auto vectors = load_vectors();
  ASSERT_FALSE(vectors.empty());
  for (const auto& v : vectors)
  {
    auto one = engine_test::make_engine(zazorededa::MAINNET, 1);
    auto two = engine_test::make_engine(zazorededa::MAINNET, 2);
    crypto::chacha_key k1, k2;
    one->generate_chacha_key_from_password(orvik::wipeable_string(v.password), k1);
    two->generate_chacha_key_from_password(orvik::wipeable_string(v.password), k2);
    EXPECT_EQ(v.key1, hex_of(k1)) << v.password;
    EXPECT_EQ(v.key2, hex_of(k2)) << v.password;
    EXPECT_EQ(files_test::script_field({"cache-key", v.key1}, "hex"),
              hex_of(tools::derive_cache_key(k1, tools::CACHE_KEY_TAG)));
  }
}

const char* const always_written[] = {
  "key_data", "key_on_device", "watch_only", "multisig", "multisig_threshold", "always_confirm_transfers",
  "print_ring_members", "store_tx_info", "default_mixin", "default_priority", "auto_refresh", "refresh_type",
  "refresh_height", "skip_to_height", "confirm_non_default_ring_size", "ask_password", "max_reorg_depth",
  "min_output_count", "min_output_value", "default_decimal_point", "merge_destinations", "confirm_backlog",
  "confirm_backlog_threshold", "confirm_export_overwrite", "auto_low_priority", "nettype",
  "segregate_pre_fork_outputs", "key_reuse_mitigation2", "segregation_height", "ignore_fractional_outputs",
  "ignore_outputs_above", "ignore_outputs_below", "track_uses", "background_sync_type",
  "show_wallet_name_when_locked", "inactivity_lock_timeout", "setup_background_mining",
  "subaddress_lookahead_major", "subaddress_lookahead_minor", "original_keys_available", "export_format",
  "load_deprecated_formats", "encrypted_secret_keys", "device_name", "device_derivation_path",
  "persistent_rpc_client_id", "auto_mine_for_rpc_payment", "credits_target", "enable_multisig"};

std::string order_of(std::initializer_list<const char*> extra_after_key_data = {})
{
  std::string out = "[";
  bool first = true;
  auto add = [&](const char* k) {
    out += (first ? "\"" : ", \"") + std::string(k) + "\"";
    first = false;
  };
  for (const char* k : always_written)
  {
    add(k);
    if (std::string(k) == "key_data")
      for (const char* e : extra_after_key_data)
        add(e);
  }
  return out + "]";
}

TEST_F(keys_file, new_wallet_document_members_in_order_with_their_forms)
{
  const std::string d = doc(w->get_keys_file());
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(order_of(), json_field(d, "order"));
  const std::string text = json_field(d, "raw_text_hex");
  std::string raw;
  orvik::from_hex::to_string(raw, text);
  EXPECT_NE(std::string::npos, raw.find("\"auto_mine_for_rpc_payment\":-1.0,"));
  EXPECT_NE(std::string::npos, raw.find("\"ignore_outputs_above\":10000000000000000,"));
  EXPECT_NE(std::string::npos, raw.find("\"encrypted_secret_keys\":1,"));
  EXPECT_NE(std::string::npos, raw.find("\"nettype\":0,"));
  EXPECT_EQ("[\"m_account_address\", \"m_encryption_iv\", \"m_spend_secret_key\", \"m_view_secret_key\"]",
            json_field(d, "record.entries"));
  EXPECT_EQ("[\"m_creation_timestamp\", \"m_keys\"]", json_field(d, "record.root_entries"));
}

TEST_F(keys_file, conditional_members_appear_only_under_their_conditions)
{
  test_view::seed_language(*w) = "English";
  ASSERT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
  EXPECT_EQ(order_of({"seed_language"}), json_field(doc(w->get_keys_file()), "order"));
}

TEST_F(keys_file, key_data_opens_to_the_address_keys)
{
  const std::string s = secrets(w->get_keys_file());
  const auto& address = test_view::account(*w).get_keys().m_account_address;
  const std::string spend_pub = orvik::to_hex::string(orvik::as_byte_span(address.m_spend_public_key));
  const std::string view_pub = orvik::to_hex::string(orvik::as_byte_span(address.m_view_public_key));
  EXPECT_EQ(spend_pub, json_field(s, "record.spend_public"));
  EXPECT_EQ(view_pub, json_field(s, "record.view_public"));
  EXPECT_EQ(spend_pub, json_field(s, "spend_from_secret"));
  EXPECT_EQ(view_pub, json_field(s, "view_from_secret"));
}

TEST_F(keys_file, every_write_changes_both_ivs)
{
  const std::string first = doc(w->get_keys_file());
  ASSERT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
  const std::string second = doc(w->get_keys_file());
  EXPECT_NE(json_field(first, "file_iv"), json_field(second, "file_iv"));
  EXPECT_NE(json_field(first, "record.encryption_iv"), json_field(second, "record.encryption_iv"));
  EXPECT_TRUE(w->is_keys_file_locked());
  EXPECT_EQ("locked", files_test::probe_lock(w->get_keys_file()));
  EXPECT_FALSE(boost::filesystem::exists(w->get_keys_file() + ".new"));
}

TEST_F(keys_file, watch_only_copy_holds_a_zero_spend_key)
{
  std::string name;
  w->write_watch_only_wallet(base(), password(), name);
  EXPECT_EQ(base() + "-watchonly.keys", name);
  const std::string s = secrets(name);
  EXPECT_EQ(std::string(64, '0'), json_field(s, "spend_secret"));
  EXPECT_EQ(json_field(s, "record.view_public"), json_field(s, "view_from_secret"));
  EXPECT_EQ("{\"int\": 1}", json_field(s, "members.watch_only"));
  EXPECT_EQ(std::string::npos, json_field(s, "record.entries").find("m_multisig_keys"));
  EXPECT_TRUE(w->keys_encrypted()) << "the wallet's own keys stay as they were";
  EXPECT_THROW(w->write_watch_only_wallet(base(), password(), name), tools::error::file_save_error);
}

TEST_F(keys_file, watch_only_target_that_is_a_directory_is_left_alone)
{
  boost::filesystem::create_directory(base() + "-watchonly.keys");
  std::string name;
  EXPECT_THROW(w->write_watch_only_wallet(base(), password(), name), tools::error::file_save_error);
  EXPECT_TRUE(boost::filesystem::is_directory(name));
}

TEST_F(keys_file, ascii_keys_file_is_armoured_and_still_opens)
{
  w->m_export_format = tools::vivero2::Ascii;
  ASSERT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
  std::ifstream in(w->get_keys_file());
  std::string first;
  std::getline(in, first);
  EXPECT_EQ("-----BEGIN PellarAsciiDataV1-----", first);
  EXPECT_EQ("{\"int\": 1}", json_field(doc(w->get_keys_file()), "members.export_format"));
  auto other = engine_test::make_engine();
  other->prepare_file_names(base());
  EXPECT_TRUE(other->load_keys(other->get_keys_file(), password()));
  EXPECT_EQ(tools::vivero2::Ascii, other->m_export_format);
}

TEST_F(keys_file, create_with_an_empty_name_touches_no_file)
{
  auto e = engine_test::make_engine();
  test_view::create(*e, "", password());
  EXPECT_EQ("", e->get_keys_file());
  EXPECT_FALSE(boost::filesystem::exists(".keys"));
  EXPECT_FALSE(boost::filesystem::exists(".address.txt"));
  EXPECT_TRUE(boost::filesystem::exists(base() + ".address.txt"));
  std::string address;
  ASSERT_TRUE(tools::vivero2::load_from_file(base() + ".address.txt", address));
  EXPECT_EQ(test_view::account(*w).get_public_address_str(zazorededa::MAINNET), address);
}

// ---------------------------------------------------------------- loading

TEST_F(keys_file, round_trip_keeps_settings_and_keys)
{
  w->m_default_mixin = 15;
  w->m_inactivity_lock_timeout = 3000000000u;
  w->m_auto_mine_for_rpc_payment_threshold = 0.5f;
  ASSERT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
  auto r = engine_test::make_engine();
  r->prepare_file_names(base());
  ASSERT_TRUE(r->load_keys(r->get_keys_file(), password()));
  EXPECT_EQ(15u, r->m_default_mixin);
  EXPECT_EQ(3000000000u, r->m_inactivity_lock_timeout);
  EXPECT_EQ(0.5f, r->m_auto_mine_for_rpc_payment_threshold);
  EXPECT_FALSE(r->is_deprecated());
  EXPECT_TRUE(r->keys_encrypted());
  EXPECT_EQ(test_view::account(*w).get_keys().m_account_address,
            test_view::account(*r).get_keys().m_account_address);
  EXPECT_TRUE(r->verify_password(password()));
  EXPECT_FALSE(r->verify_password(orvik::wipeable_string("nope")));
}

TEST_F(keys_file, wrong_password_fails_and_changes_nothing)
{
  std::string before;
  ASSERT_TRUE(tools::vivero2::load_from_file(w->get_keys_file(), before));
  auto r = engine_test::make_engine();
  r->prepare_file_names(base());
  EXPECT_THROW(r->load_keys(r->get_keys_file(), orvik::wipeable_string("not it")), tools::error::invalid_password);
  std::string after;
  ASSERT_TRUE(tools::vivero2::load_from_file(w->get_keys_file(), after));
  EXPECT_EQ(before, after);
  crypto::secret_key spend;
  spend.data[0] = 1;
  EXPECT_FALSE(tools::vivero2::verify_password(w->get_keys_file(), orvik::wipeable_string("not it"), false,
                                               hw::get_device("default"), 1, spend));
  EXPECT_EQ(crypto::secret_key{}, spend);
}

TEST_F(keys_file, testnet_file_on_mainnet)
{
  auto t = engine_test::make_engine(zazorededa::TESTNET);
  test_view::create(*t, dir.path + "/t", password(), false, &engine_test::shared_account());
  auto m = engine_test::make_engine(zazorededa::MAINNET);
  m->prepare_file_names(dir.path + "/t");
  try
  {
    m->load_keys(m->get_keys_file(), password());
    FAIL();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("Testnet wallet cannot be opened as mainnet wallet", e.what());
  }
}

TEST_F(keys_file, old_form_file_opens_as_deprecated_and_is_rewritten)
{
  const std::string file = dir.path + "/old.keys";
  const std::string made = files_test::script({"write-old-form", file, vectors[0].key1});
  auto r = engine_test::make_engine();
  r->prepare_file_names(file);
  ASSERT_TRUE(r->load_keys(file, password()));
  EXPECT_TRUE(r->is_deprecated());
  EXPECT_FALSE(r->m_always_confirm_transfers);
  const auto& keys = test_view::account(*r).get_keys();
  EXPECT_EQ(json_field(made, "spend_public"), orvik::to_hex::string(orvik::as_byte_span(keys.m_account_address.m_spend_public_key)));

  const std::string s = files_test::script({"keys-secrets", file, vectors[0].key1, vectors[0].memory_key});
  EXPECT_EQ("{\"int\": 1}", json_field(s, "members.encrypted_secret_keys"));
  EXPECT_EQ(json_field(made, "spend_secret"), json_field(s, "spend_secret"));
  EXPECT_EQ(json_field(made, "view_secret"), json_field(s, "view_secret"));

  auto again = engine_test::make_engine();
  again->prepare_file_names(file);
  ASSERT_TRUE(again->load_keys(file, password()));
  EXPECT_FALSE(again->is_deprecated());
  EXPECT_EQ(keys.m_account_address, test_view::account(*again).get_keys().m_account_address);
  {
    tools::wallet_keys_unlocker unlock(*again, true, password());
    crypto::public_key pub;
    crypto::secret_key_to_public_key(test_view::account(*again).get_keys().m_spend_secret_key, pub);
    EXPECT_EQ(keys.m_account_address.m_spend_public_key, pub);
  }
}
} // namespace

namespace
{
TEST_F(keys_file, lock_never_drops_while_the_file_is_replaced)
{
  // Another process tries to take the lock all the while; it must never hold it on the
  // file that is under the name (a lock won on a replaced, unlinked file guards nothing).
  const std::string code = "import fcntl, sys, time, errno\n"
                           "end = time.time() + float(sys.argv[2])\n"
                           "got = 0\n"
                           "tries = 0\n"
                           "while time.time() < end:\n"
                           "    try:\n"
                           "        f = open(sys.argv[1], 'r+')\n"
                           "    except OSError:\n"
                           "        continue\n"
                           "    tries += 1\n"
                           "    try:\n"
                           "        fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                           "        import os\n"
                           "        try:\n"
                           "            live = os.fstat(f.fileno()).st_ino == os.stat(sys.argv[1]).st_ino\n"
                           "        except OSError:\n"
                           "            live = False\n"
                           "        got += 1 if live else 0\n"
                           "    except OSError:\n"
                           "        pass\n"
                           "    f.close()\n"
                           "print(got, tries)\n";
  FILE* p = ::popen((std::string(TAVREL_PYTHON) + " -c " + files_test::quote(code) + " " +
                     files_test::quote(w->get_keys_file()) + " 4")
                      .c_str(),
                    "r");
  ASSERT_NE(nullptr, p);
  for (int i = 0; i < 12; ++i)
    ASSERT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
  char buf[128] = {0};
  std::fgets(buf, sizeof(buf), p);
  ::pclose(p);
  unsigned got = 1, tries = 0;
  std::sscanf(buf, "%u %u", &got, &tries);
  EXPECT_EQ(0u, got) << buf;
  EXPECT_GT(tries, 10u);
}

// A ".new" another process holds locked is a leftover like any other: it is removed and
// the keys go to a fresh file, which the engine locks, not through the one held.
TEST_F(keys_file, a_held_leftover_new_file_is_replaced_not_written_through)
{
  const std::string held = w->get_keys_file() + ".new";
  const std::string held_alias = base() + ".held";
  {
    files_test::lock_holder other(held);
    boost::filesystem::create_hard_link(held, held_alias);
    EXPECT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
    EXPECT_EQ(0u, boost::filesystem::file_size(held_alias)) << "nothing was written through the held file";
    EXPECT_EQ("locked", files_test::probe_lock(w->get_keys_file()));
  }
  EXPECT_FALSE(boost::filesystem::exists(held));
  EXPECT_TRUE(w->is_keys_file_locked());
  std::string after;
  ASSERT_TRUE(tools::vivero2::load_from_file(w->get_keys_file(), after));
  EXPECT_FALSE(after.empty());
  EXPECT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
}

TEST_F(keys_file, a_write_inside_an_unlock_scope_stores_the_right_spend_key)
{
  {
    tools::wallet_keys_unlocker unlock(*w, true, password());
    ASSERT_FALSE(w->keys_encrypted());
    ASSERT_TRUE(w->store_keys(w->get_keys_file(), password(), false));
  }
  const std::string s = secrets(w->get_keys_file());
  EXPECT_EQ(json_field(s, "record.spend_public"), json_field(s, "spend_from_secret"));
  auto r = engine_test::make_engine();
  r->prepare_file_names(base());
  EXPECT_TRUE(r->load_keys(r->get_keys_file(), password()));
}

TEST_F(keys_file, keys_file_write_refuses_another_password)
{
  EXPECT_THROW(w->store_keys(w->get_keys_file(), orvik::wipeable_string("other"), false),
               tools::error::invalid_password);
}
} // namespace

namespace
{
TEST(keys_file_log, level_4_never_holds_the_password_or_a_secret_key)
{
  files_test::temp_dir dir;
  const std::string secret_password = "Very-Secret-Pass-7781";
  std::string spend_hex, view_hex;
  std::string text;
  {
    log_test::capture capture("4");
    mlog_set_log_level(4);
    auto w = engine_test::make_engine();
    test_view::create(*w, dir.path + "/w", orvik::wipeable_string(secret_password));
    {
      tools::wallet_keys_unlocker unlock(*w, true, orvik::wipeable_string(secret_password));
      const auto& keys = test_view::account(*w).get_keys();
      spend_hex = orvik::to_hex::string(orvik::as_byte_span(keys.m_spend_secret_key));
      view_hex = orvik::to_hex::string(orvik::as_byte_span(keys.m_view_secret_key));
      ASSERT_TRUE(w->store_keys(w->get_keys_file(), orvik::wipeable_string(secret_password), false));
    }
    std::string name;
    w->write_watch_only_wallet(dir.path + "/w", orvik::wipeable_string(secret_password), name);
    auto r = engine_test::make_engine();
    r->prepare_file_names(dir.path + "/w");
    ASSERT_TRUE(r->load_keys(r->get_keys_file(), orvik::wipeable_string(secret_password)));
    EXPECT_TRUE(r->verify_password(orvik::wipeable_string(secret_password)));
    EXPECT_THROW(r->load_keys(r->get_keys_file(), orvik::wipeable_string(secret_password + "x")),
                 tools::error::invalid_password);
    text = capture.text();
  }
  mlog_set_log_level(0);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(std::string::npos, text.find(secret_password));
  EXPECT_EQ(std::string::npos, text.find(spend_hex));
  EXPECT_EQ(std::string::npos, text.find(view_hex));
  const std::string raw_spend = [&] {
    std::string raw;
    orvik::from_hex::to_string(raw, spend_hex);
    return raw;
  }();
  EXPECT_EQ(std::string::npos, text.find(raw_spend));
}
} // namespace
