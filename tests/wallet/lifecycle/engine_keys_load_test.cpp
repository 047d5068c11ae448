// Loading keys documents with members missing, mistyped or carrying older forms: the
// values taken, the exact log lines, and the background and multisig rules.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "crypto/chacha.h"
#include "crypto/random.h"
#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "serialization/serialization.h"
#include "wallet/files/keys_file.h"
#include "zazorededa_basic/money.h"

using test_view = tools::vivero2::test_view;

namespace
{
const orvik::wipeable_string load_password("load test");

// A real wallet's keys document in clear, with the key it was written under. Creating
// one costs password derivations, so the edits share one unless they change its engine.
struct created_wallet
{
  files_test::temp_dir dir;
  std::unique_ptr<tools::vivero2> source = engine_test::make_engine();
  crypto::chacha_key key;
  std::string plain;

  created_wallet()
  {
    test_view::create(*source, dir.path + "/w", load_password, false, &engine_test::shared_account());
    std::string bytes;
    tools::vivero2::load_from_file(source->get_keys_file(), bytes);
    tools::vivero2::keys_file_data data;
    ::serialization::parse_binary(bytes, data);
    source->generate_chacha_key_from_password(load_password, key);
    plain.assign(data.account_data.size(), '\0');
    crypto::chacha20(data.account_data.data(), data.account_data.size(), key, data.iv, &plain[0]);
  }
};

created_wallet& shared_wallet()
{
  static created_wallet w;
  return w;
}

// A keys file made from a real wallet's document after an edit.
struct document_editor
{
  enum origin_kind
  {
    shared_origin,
    own_origin // for a case that changes the wallet's engine
  };
  std::unique_ptr<created_wallet> own;
  created_wallet& origin;
  crypto::chacha_key key;
  rapidjson::Document doc;

  explicit document_editor(origin_kind kind = shared_origin)
    : own(kind == own_origin ? std::make_unique<created_wallet>() : nullptr), origin(own ? *own : shared_wallet()),
      key(origin.key)
  {
    doc.Parse(origin.plain.data(), origin.plain.size());
  }
  tools::vivero2& source() { return *origin.source; }

  void remove(const char* name) { doc.RemoveMember(name); }
  void set_int(const char* name, int v)
  {
    remove(name);
    doc.AddMember(rapidjson::Value(name, doc.GetAllocator()).Move(), rapidjson::Value(v).Move(), doc.GetAllocator());
  }
  void set_string(const char* name, const std::string& v)
  {
    remove(name);
    doc.AddMember(rapidjson::Value(name, doc.GetAllocator()).Move(),
                  rapidjson::Value(v.data(), v.size(), doc.GetAllocator()).Move(), doc.GetAllocator());
  }
  void set_double(const char* name, double v)
  {
    remove(name);
    doc.AddMember(rapidjson::Value(name, doc.GetAllocator()).Move(), rapidjson::Value(v).Move(), doc.GetAllocator());
  }

  std::string write(const crypto::chacha_key& with) const
  {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    doc.Accept(writer);
    tools::vivero2::keys_file_data data;
    crypto::generate_random_bytes_thread_safe(8, reinterpret_cast<std::uint8_t*>(&data.iv));
    data.account_data.resize(buffer.GetSize());
    crypto::chacha20(buffer.GetString(), buffer.GetSize(), with, data.iv, &data.account_data[0]);
    std::string out;
    ::serialization::dump_binary(data, out);
    return out;
  }
  std::string write() const { return write(key); }
};

struct load_result
{
  bool ok = false;
  std::string log;
  std::unique_ptr<tools::vivero2> engine;
};

load_result load(const std::string& buf, zazorededa::network_type nettype = zazorededa::MAINNET)
{
  load_result r;
  r.engine = engine_test::make_engine(nettype);
  log_test::capture capture("*:WARNING,wallet.vivero2:INFO");
  r.ok = r.engine->load_keys_buf(buf, load_password);
  r.log = capture.text();
  return r;
}

struct refusal_case
{
  std::function<void(document_editor&)> edit;
  std::string line;
};

TEST(keys_load, faulty_members_stop_the_load_with_their_line)
{
  const std::vector<refusal_case> cases = {
    {[](document_editor& d) { d.remove("key_data"); }, "Field key_data not found in JSON"},
    {[](document_editor& d) { d.set_int("key_data", 1); }, "Field key_data found in JSON, but not String"},
    {[](document_editor& d) { d.set_int("inactivity_lock_timeout", -5); },
     "Field inactivity_lock_timeout found in JSON, but not Uint"},
    {[](document_editor& d) { d.set_int("auto_mine_for_rpc_payment", 0); },
     "Field auto_mine_for_rpc_payment found in JSON, but not Double"},
    {[](document_editor& d) { d.set_string("refresh_height", "x"); },
     "Field refresh_height found in JSON, but not Uint64"},
    {[](document_editor& d) { d.set_string("watch_only", "1"); }, "Field watch_only found in JSON, but not Int"},
    {[](document_editor& d) { d.set_int("device_name", 3); }, "Field device_name found in JSON, but not String"},
    {[](document_editor& d) {
       d.set_int("multisig", 1);
       d.remove("multisig_threshold");
     },
     "Field multisig_threshold not found in JSON"},
    {[](document_editor& d) { d.set_int("multisig", 1); }, "Field multisig_signers not found in JSON"},
    {[](document_editor& d) {
       d.set_int("multisig", 1);
       d.set_string("multisig_signers", std::string("\x05", 1));
     },
     "Field multisig_signers found in JSON, but failed to parse"},
    {[](document_editor& d) {
       d.set_int("original_keys_available", 1);
     },
     "Field original_address not found in JSON"},
    {[](document_editor& d) {
       d.set_int("original_keys_available", 1);
       d.set_string("original_address", "not an address");
     },
     "Failed to parse original_address from JSON"},
    {[](document_editor& d) { d.set_int("background_sync_type", 2); },
     "Field custom_background_key not found in JSON"},
    {[](document_editor& d) {
       d.set_int("background_sync_type", 2);
       d.set_string("custom_background_key", std::string(31, 'k'));
     },
     "Field custom_background_key found in JSON, but not correct length"},
  };
  for (const auto& c : cases)
  {
    document_editor d;
    c.edit(d);
    const load_result r = load(d.write());
    EXPECT_FALSE(r.ok) << c.line;
    EXPECT_NE(std::string::npos, r.log.find(c.line)) << c.line << "\n" << r.log;
  }
}

TEST(keys_load, missing_members_take_their_absent_values)
{
  document_editor e;
  for (const char* name : {"print_ring_members", "auto_mine_for_rpc_payment", "store_tx_info", "always_confirm_transfers",
                           "inactivity_lock_timeout", "ignore_outputs_above", "device_name",
                           "subaddress_lookahead_major", "max_reorg_depth", "ask_password", "refresh_type"})
    e.remove(name);
  const load_result s = load(e.write());
  ASSERT_TRUE(s.ok) << s.log;
  EXPECT_TRUE(s.engine->m_print_ring_members);
  EXPECT_EQ(std::numeric_limits<float>::max(), s.engine->m_auto_mine_for_rpc_payment_threshold);
  EXPECT_TRUE(s.engine->m_store_tx_info);
  EXPECT_TRUE(s.engine->m_always_confirm_transfers);
  EXPECT_EQ(90u, s.engine->m_inactivity_lock_timeout);
  EXPECT_EQ(10000000000000000ull, s.engine->m_ignore_outputs_above);
  EXPECT_EQ("default", s.engine->m_device_name);
  EXPECT_EQ(50u, s.engine->m_subaddress_lookahead_major);
  EXPECT_EQ(100u, s.engine->m_max_reorg_depth);
  EXPECT_EQ(tools::vivero2::prompt_and_keep_keys_encrypted, s.engine->m_ask_password);
  EXPECT_EQ(tools::vivero2::scan_coinbase_optimized, s.engine->m_refresh_type);
}

TEST(keys_load, older_names_and_values)
{
  {
    document_editor d;
    d.remove("store_tx_info");
    d.set_int("store_tx_keys", 0);
    d.remove("default_priority");
    d.set_int("default_fee_multiplier", 3);
    const load_result r = load(d.write());
    ASSERT_TRUE(r.ok) << r.log;
    EXPECT_FALSE(r.engine->m_store_tx_info);
    EXPECT_EQ(3u, r.engine->m_default_priority);
  }
  for (int bad : {7, -1})
  {
    document_editor d;
    d.set_int("refresh_type", bad);
    const load_result r = load(d.write());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(tools::vivero2::scan_coinbase_optimized, r.engine->m_refresh_type);
    EXPECT_NE(std::string::npos, r.log.find("Unknown refresh-type value (" + std::to_string(bad) + "), using default"));
  }
  {
    document_editor d;
    d.set_int("default_decimal_point", 12);
    const load_result r = load(d.write());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(8u, zazorededa::get_default_decimal_point());
    EXPECT_NE(std::string::npos, r.log.find("Migrating legacy TVRL wallet display precision from 12 to 8 decimal places"));
  }
  {
    document_editor d;
    d.set_double("auto_mine_for_rpc_payment", 0.0);
    d.set_int("multisig", 1);
    d.set_string("multisig_signers", std::string("\x00", 1));
    const load_result r = load(d.write());
    ASSERT_TRUE(r.ok) << r.log << " (a multisig wallet without derivations loads)";
    EXPECT_EQ(0.0f, r.engine->m_auto_mine_for_rpc_payment_threshold);
  }
  {
    document_editor d;
    d.set_string("custom_background_key", std::string(32, 'k'));
    const load_result r = load(d.write());
    ASSERT_TRUE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("Unexpected field custom_background_key found in JSON"));
  }
  {
    document_editor d;
    d.set_int("background_sync_type", 2);
    d.set_string("custom_background_key", std::string(32, 'k'));
    const load_result r = load(d.write());
    ASSERT_TRUE(r.ok);
    EXPECT_NE(std::string::npos, r.log.find("Loaded custom background key derived from custom password"));
    zazorededa::set_default_decimal_point(8);
  }
}

TEST(keys_load, clear_keys_in_a_current_document_are_written_back_encrypted)
{
  document_editor d(document_editor::own_origin);
  // Put the record's keys in clear, as an old writer left them.
  tools::vivero2::test_view::account(d.source()).decrypt_keys(d.key);
  {
    zazorededa::account_base copy = tools::vivero2::test_view::account(d.source());
    copy.decrypt_viewkey(d.key);
    std::string record;
    ASSERT_TRUE(tools::store_account_record(copy, record));
    d.set_string("key_data", record);
  }
  d.remove("encrypted_secret_keys");
  const std::string file = d.origin.dir.path + "/clear.keys";
  {
    std::ofstream(file, std::ios::binary) << d.write();
  }
  auto r = engine_test::make_engine();
  r->prepare_file_names(file);
  ASSERT_TRUE(r->load_keys(file, load_password));
  const std::string doc = files_test::script({"keys-doc", file, files_test::hex(std::string(
                                                                   reinterpret_cast<const char*>(d.key.data()), 32))});
  EXPECT_NE(std::string::npos, doc.find("\"encrypted_secret_keys\": {\"int\": 1}"));
  auto again = engine_test::make_engine();
  again->prepare_file_names(file);
  EXPECT_TRUE(again->load_keys(file, load_password));
}

TEST(keys_load, background_keys_file_opens_under_the_custom_password)
{
  document_editor d(document_editor::own_origin);
  const orvik::wipeable_string custom("custom background");
  crypto::chacha_key custom_key;
  tools::get_custom_background_key(custom, custom_key, 1);
  // A background file carries a zero spend key enciphered under the custom key.
  zazorededa::account_base copy = tools::vivero2::test_view::account(d.source());
  copy.decrypt_viewkey(d.key);
  copy.decrypt_keys(d.key);
  copy.forget_spend_key();
  copy.encrypt_keys(custom_key);
  std::string record;
  ASSERT_TRUE(tools::store_account_record(copy, record));
  d.set_string("key_data", record);
  d.set_int("background_sync_type", 2);
  auto r = engine_test::make_engine();
  ASSERT_TRUE(r->load_keys_buf(d.write(custom_key), custom));
  EXPECT_TRUE(test_view::is_background_wallet(*r));
  EXPECT_TRUE(test_view::background_syncing(*r));
  ASSERT_TRUE(test_view::custom_background_key(*r));
  EXPECT_EQ(0, std::memcmp(custom_key.data(), test_view::custom_background_key(*r)->data(), 32));
}

TEST(keys_load, damaged_envelope_and_non_object_documents)
{
  document_editor d;
  std::string buf = d.write();
  buf.push_back('x');
  auto r = engine_test::make_engine();
  try
  {
    r->load_keys_buf(buf, load_password);
    FAIL();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("internal error: failed to deserialize keys buffer", e.what());
  }
  // A JSON array where the object belongs: under the password key the reader goes on to
  // the other forms and ends with the account record refusing the bytes; only when the
  // last key tried (the custom background key) gives the array is it a non-object.
  const std::string text = "[1,2,3]";
  auto envelope = [&](const crypto::chacha_key& key) {
    tools::vivero2::keys_file_data data;
    data.account_data.resize(text.size());
    crypto::chacha20(text.data(), text.size(), key, data.iv, &data.account_data[0]);
    std::string out;
    ::serialization::dump_binary(data, out);
    return out;
  };
  EXPECT_THROW(r->load_keys_buf(envelope(d.key), load_password), tools::error::invalid_password);
  crypto::chacha_key background;
  tools::get_custom_background_key(load_password, background, 1);
  try
  {
    r->load_keys_buf(envelope(background), load_password);
    FAIL();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ("invalid password", e.what());
  }
}
} // namespace
