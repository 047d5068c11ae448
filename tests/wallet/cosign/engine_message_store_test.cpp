// The engine and its message store: the store file beside the wallet, read on open and
// written on store only while the store is active, checked by the independent script;
// the multisig state the engine hands the store; the multisig counts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <rapidjson/document.h>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "../message_store/message_store_support.h"
#include "multisig/multisig_rounds.h"
#include "../support/test_view.h"
#include "wallet/legacy/legacy_message_store.h"
#include "test_paths.h"

namespace
{
using mms::message_store_test_access;
using test_view = tools::vivero2::test_view;

const orvik::wipeable_string password("mms engine");

std::string mms_script(std::initializer_list<std::string> args)
{
  std::string cmd = std::string(TAVREL_PYTHON) + " " +
                    files_test::quote(test_paths::source_dir() + "/tests/functional/wallet/message_store_file.py");
  for (const auto& a : args)
    cmd += " " + files_test::quote(a);
  return files_test::run(cmd + " 2>&1");
}

std::string hex_of(const std::string& bytes)
{
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes)
  {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

template <typename T>
std::string hex_of_pod(const T& v)
{
  return hex_of(std::string(reinterpret_cast<const char*>(&v), sizeof(v)));
}

// A software wallet at base whose view secret key is the vector's, so the script can
// open its store file with the vector's file key.
struct wallet_fixture : ::testing::Test
{
  files_test::temp_dir dir;
  std::string base = dir.path + "/w";
  std::string view_hex;
  std::string file_key_hex;
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::TESTNET);

  void SetUp() override
  {
    const auto vectors = mms_test::file_key_vectors();
    ASSERT_FALSE(vectors.empty());
    view_hex = vectors[0].first;
    file_key_hex = vectors[0].second;
    const crypto::secret_key view = mms_test::secret_from_hex(view_hex);
    crypto::secret_key spend;
    zazorededa::account_public_address address;
    crypto::generate_keys(address.m_spend_public_key, spend);
    ASSERT_TRUE(crypto::secret_key_to_public_key(view, address.m_view_public_key));
    test_view::create_from_keys(*w, base, password, address, spend, view);
    w->store();
  }

  rapidjson::Document read_by_script(const std::string& file)
  {
    const std::string out = mms_script({"read", file, file_key_hex});
    rapidjson::Document doc;
    doc.Parse(out.c_str());
    EXPECT_FALSE(doc.HasParseError()) << out;
    return doc;
  }
};

TEST_F(wallet_fixture, an_inactive_store_writes_no_file)
{
  EXPECT_FALSE(w->get_message_store().get_active());
  w->store();
  w->store_to(dir.path + "/moved/w2", password);
  EXPECT_FALSE(boost::filesystem::exists(base + ".mms"));
  EXPECT_FALSE(boost::filesystem::exists(dir.path + "/moved/w2.mms"));
  // Filled but never initialised: still nothing.
  mms::store_contents c = mms_test::sample_contents();
  c.active = false;
  message_store_test_access::fill(w->get_message_store(), c);
  w->store();
  EXPECT_FALSE(boost::filesystem::exists(dir.path + "/moved/w2.mms"));
}

TEST_F(wallet_fixture, an_active_store_is_written_beside_the_wallet_and_read_on_open)
{
  const mms::store_contents sample = mms_test::sample_contents();
  message_store_test_access::fill(w->get_message_store(), sample);
  w->store();
  const std::string file = base + ".mms";
  ASSERT_TRUE(boost::filesystem::exists(file));
  EXPECT_FALSE(boost::filesystem::exists(file + ".new"));

  // The independent reader finds every field where the layout puts it.
  const rapidjson::Document doc = read_by_script(file);
  ASSERT_TRUE(doc.IsObject());
  EXPECT_STREQ(doc["magic"].GetString(), "4d4d53");
  EXPECT_EQ(doc["file_version"].GetInt(), 0);
  const auto& st = doc["store"];
  EXPECT_EQ(st["version"].GetInt(), 0);
  EXPECT_TRUE(st["active"].GetBool());
  EXPECT_EQ(st["num_authorized_signers"].GetUint(), 3u);
  EXPECT_EQ(st["nettype"].GetUint(), static_cast<unsigned>(zazorededa::TESTNET));
  EXPECT_EQ(st["num_required_signers"].GetUint(), 2u);
  EXPECT_EQ(st["next_message_id"].GetUint(), 301u);
  EXPECT_TRUE(st["auto_send"].GetBool());
  ASSERT_EQ(st["signers"].Size(), 3u);
  for (rapidjson::SizeType i = 0; i < 3; ++i)
  {
    const auto& s = st["signers"][i];
    const mms::authorized_signer& e = sample.signers[i];
    EXPECT_EQ(s["label"].GetString(), hex_of(e.label));
    EXPECT_EQ(s["transport_address"].GetString(), hex_of(e.transport_address));
    EXPECT_EQ(s["pellar_address_known"].GetBool(), e.pellar_address_known);
    EXPECT_EQ(s["spend_public_key"].GetString(), hex_of_pod(e.pellar_address.m_spend_public_key));
    EXPECT_EQ(s["view_public_key"].GetString(), hex_of_pod(e.pellar_address.m_view_public_key));
    EXPECT_EQ(s["me"].GetBool(), e.me);
    EXPECT_EQ(s["index"].GetUint(), e.index);
    EXPECT_EQ(s["auto_config_token"].GetString(), hex_of(e.auto_config_token));
    EXPECT_EQ(s["auto_config_public_key"].GetString(), hex_of_pod(e.auto_config_public_key));
    EXPECT_EQ(s["auto_config_secret_key"].GetString(), hex_of_pod(e.auto_config_secret_key));
    EXPECT_EQ(s["auto_config_transport_address"].GetString(), hex_of(e.auto_config_transport_address));
    EXPECT_EQ(s["auto_config_running"].GetBool(), e.auto_config_running);
  }
  ASSERT_EQ(st["messages"].Size(), 2u);
  for (rapidjson::SizeType i = 0; i < 2; ++i)
  {
    const auto& m = st["messages"][i];
    const mms::message& e = sample.messages[i];
    EXPECT_EQ(m["id"].GetUint(), e.id);
    EXPECT_EQ(m["type"].GetUint(), static_cast<unsigned>(e.type));
    EXPECT_EQ(m["direction"].GetUint(), static_cast<unsigned>(e.direction));
    EXPECT_EQ(m["content"].GetString(), hex_of(e.content));
    EXPECT_EQ(m["created"].GetUint64(), e.created);
    EXPECT_EQ(m["modified"].GetUint64(), e.modified);
    EXPECT_EQ(m["sent"].GetUint64(), e.sent);
    EXPECT_EQ(m["signer_index"].GetUint(), e.signer_index);
    EXPECT_EQ(m["hash"].GetString(), hex_of_pod(e.hash));
    EXPECT_EQ(m["state"].GetUint(), static_cast<unsigned>(e.state));
    EXPECT_EQ(m["wallet_height"].GetUint(), e.wallet_height);
    EXPECT_EQ(m["round"].GetUint(), e.round);
    EXPECT_EQ(m["signature_count"].GetUint(), e.signature_count);
    EXPECT_EQ(m["transport_id"].GetString(), hex_of(e.transport_id));
  }

  // A second engine opens the wallet and finds the same store under the same name.
  w.reset();
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(base, password);
  EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(r->get_message_store()), sample));
  EXPECT_EQ(r->get_message_store().get_file_name(), file);
}

TEST_F(wallet_fixture, a_store_written_by_the_script_opens_with_the_wallet)
{
  const std::string spec = dir.path + "/store.json";
  const std::string key = std::string(64, '1');
  const std::string label = hex_of("cosigner");
  std::ofstream(spec) << "{\"version\": 0, \"active\": true, \"num_authorized_signers\": 2, \"nettype\": 1,"
                         " \"num_required_signers\": 2, \"next_message_id\": 130, \"auto_send\": false,"
                         " \"signers\": [{\"label\": \"" << label << "\", \"transport_address\": \"\", \"me\": true,"
                         " \"spend_public_key\": \"" << key << "\", \"view_public_key\": \"" << key << "\","
                         " \"auto_config_public_key\": \"" << key << "\", \"auto_config_secret_key\": \"" << key << "\"},"
                         " {\"label\": \"\", \"transport_address\": \"\", \"index\": 1, \"auto_config_token\": \"\","
                         " \"spend_public_key\": \"" << key << "\", \"view_public_key\": \"" << key << "\","
                         " \"auto_config_public_key\": \"" << key << "\", \"auto_config_secret_key\": \"" << key << "\","
                         " \"auto_config_transport_address\": \"\"}],"
                         " \"messages\": [{\"id\": 129, \"type\": 5, \"direction\": 1, \"content\": \"" << hex_of("hello")
                      << "\", \"created\": 18446744073709551615, \"modified\": 4294967296, \"sent\": 1,"
                         " \"signer_index\": 1, \"hash\": \"" << key << "\", \"state\": 4, \"wallet_height\": 4294967295,"
                         " \"round\": 0, \"signature_count\": 0, \"transport_id\": \"\"}]}";
  const std::string out = mms_script({"write", base + ".mms", file_key_hex, spec});
  ASSERT_NE(out.find("\"size\""), std::string::npos) << out;

  w.reset();
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(base, password);
  const mms::message_store& s = r->get_message_store();
  ASSERT_TRUE(s.get_active());
  EXPECT_EQ(s.get_nettype(), zazorededa::TESTNET);
  EXPECT_EQ(s.get_num_authorized_signers(), 2u);
  EXPECT_EQ(s.get_next_message_id(), 130u);
  ASSERT_EQ(s.get_all_signers().size(), 2u);
  EXPECT_EQ(s.get_all_signers()[0].label, "cosigner");
  EXPECT_TRUE(s.get_all_signers()[0].me);
  EXPECT_EQ(s.get_all_signers()[1].index, 1u);
  ASSERT_EQ(s.get_all_messages().size(), 1u);
  const mms::message& m = s.get_all_messages()[0];
  EXPECT_EQ(m.type, mms::message_type::note);
  EXPECT_EQ(m.state, mms::message_state::cancelled);
  EXPECT_EQ(m.content, "hello");
  EXPECT_EQ(m.created, UINT64_MAX);
  EXPECT_EQ(m.modified, 4294967296ull);
  EXPECT_EQ(m.wallet_height, UINT32_MAX);

  // Stored again: version, active, N 2, the testnet byte, M 2.
  r->store();
  const rapidjson::Document doc = read_by_script(base + ".mms");
  ASSERT_TRUE(doc.IsObject());
  EXPECT_EQ(std::string(doc["plain"].GetString()).substr(0, 10), "0001020102");
}

TEST_F(wallet_fixture, a_bad_store_file_leaves_the_wallet_open)
{
  std::ofstream(base + ".mms", std::ios::binary) << std::string("\x03MMS\0\0\0\0", 8);
  log_test::capture log("wallet.vivero2:ERROR,wallet.mms:ERROR");
  w.reset();
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  ASSERT_NO_THROW(r->load(base, password));
  EXPECT_TRUE(log.has("Failed to initialize MMS, it will be unusable")) << log.text();
  EXPECT_TRUE(log.has("has bad structure <iv,encrypted_data>")) << log.text();
  EXPECT_FALSE(r->get_message_store().get_active());
  // The store is unusable but the wallet stores as before, leaving the bad file alone.
  r->store();
  EXPECT_EQ(boost::filesystem::file_size(base + ".mms"), 8u);
}

TEST_F(wallet_fixture, a_move_takes_the_store_along)
{
  const mms::store_contents sample = mms_test::sample_contents();
  message_store_test_access::fill(w->get_message_store(), sample);
  w->store();
  ASSERT_TRUE(boost::filesystem::exists(base + ".mms"));
  const std::string moved = dir.path + "/elsewhere/w2";
  w->store_to(moved, password);
  EXPECT_FALSE(boost::filesystem::exists(base + ".mms"));
  EXPECT_FALSE(boost::filesystem::exists(base));
  ASSERT_TRUE(boost::filesystem::exists(moved + ".mms"));
  const rapidjson::Document doc = read_by_script(moved + ".mms");
  ASSERT_TRUE(doc.IsObject());
  EXPECT_EQ(doc["store"]["messages"].Size(), 2u);
  w.reset();
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(moved, password);
  EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(r->get_message_store()), sample));
}

TEST_F(wallet_fixture, the_state_handed_to_the_store)
{
  mms::multisig_wallet_state st = w->get_multisig_wallet_state();
  EXPECT_EQ(st.nettype, zazorededa::TESTNET);
  EXPECT_EQ(hex_of_pod(st.view_secret_key), view_hex);
  EXPECT_EQ(st.address.m_spend_public_key, w->get_account().get_keys().m_account_address.m_spend_public_key);
  EXPECT_EQ(st.address.m_view_public_key, w->get_account().get_keys().m_account_address.m_view_public_key);
  EXPECT_FALSE(st.multisig);
  EXPECT_FALSE(st.multisig_is_ready);
  EXPECT_FALSE(st.has_multisig_partial_key_images);
  EXPECT_EQ(st.num_transfer_details, 0u);
  EXPECT_EQ(st.mms_file, base + ".mms");

  // The flag is the engine's own partial-image query, which only a multisig wallet answers
  // with true (spent outputs count there too: the multisig state suite shows it).
  auto& transfers = test_view::transfers(*w);
  transfers.resize(3);
  transfers[1].m_key_image_partial = true;
  transfers[1].m_spent = true;
  transfers[2].m_key_image_partial = true;
  st = w->get_multisig_wallet_state();
  EXPECT_EQ(st.num_transfer_details, 3u);
  EXPECT_FALSE(st.has_multisig_partial_key_images);
  EXPECT_EQ(st.has_multisig_partial_key_images, w->has_multisig_partial_key_images());
  transfers.clear();

  // A multisig wallet hands over its keys from before the conversion, and without them
  // the store cannot be used.
  test_view::multisig(*w) = true;
  test_view::multisig_threshold(*w) = 2;
  test_view::signers(*w).assign(3, crypto::public_key{});
  test_view::rounds_passed(*w) = 2;
  try
  {
    (void)w->get_multisig_wallet_state();
    FAIL() << "no original keys";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_STREQ(e.what(), "MMS use not possible because own original Pellar address not available");
  }
  test_view::original_keys_available(*w) = true;
  const crypto::secret_key original_view = mms_test::random_bytes<crypto::secret_key>();
  tools::vivero2::test_view::original_view_key(*w) = original_view;
  tools::vivero2::test_view::original_address(*w).m_spend_public_key = mms_test::random_bytes<crypto::public_key>();
  st = w->get_multisig_wallet_state();
  EXPECT_TRUE(st.multisig);
  EXPECT_FALSE(st.multisig_is_ready);
  EXPECT_EQ(st.multisig_rounds_passed, 2u);
  EXPECT_TRUE(st.view_secret_key == original_view);
  EXPECT_EQ(st.address.m_spend_public_key, tools::vivero2::test_view::original_address(*w).m_spend_public_key);
  test_view::rounds_passed(*w) = 3;
  EXPECT_TRUE(w->get_multisig_wallet_state().multisig_is_ready);
}

TEST_F(wallet_fixture, a_store_that_cannot_be_written_fails_the_store_after_the_cache)
{
  message_store_test_access::fill(w->get_message_store(), mms_test::sample_contents());
  test_view::multisig(*w) = true;
  test_view::multisig_threshold(*w) = 2;
  test_view::signers(*w).assign(2, crypto::public_key{});
  test_view::attributes(*w)["marker"] = "after";
  EXPECT_THROW(w->store(), tools::error::wallet_internal_error);
  EXPECT_FALSE(boost::filesystem::exists(base + ".mms"));
  // The cache was written first and holds the change.
  test_view::multisig(*w) = false;
  test_view::signers(*w).clear();
  w.reset();
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(base, password);
  EXPECT_EQ(test_view::attributes(*r)["marker"], "after");
}

struct multisig_query_case
{
  bool multisig;
  std::uint32_t threshold;
  std::uint32_t signers;
  std::uint32_t rounds_passed;
  bool ready;
};

TEST(engine_multisig, the_multisig_query)
{
  const multisig_query_case cases[] = {
    {false, 0, 0, 0, false}, {true, 2, 2, 2, true},  {true, 2, 2, 1, false}, {true, 2, 3, 3, true},
    {true, 2, 3, 2, false},  {true, 1, 1, 2, true},  {true, 3, 5, 4, true},  {true, 3, 2, 1, false},
    {true, 0, 2, 4, false},
  };
  auto w = engine_test::make_engine();
  for (const multisig_query_case& c : cases)
  {
    test_view::multisig(*w) = c.multisig;
    test_view::multisig_threshold(*w) = c.threshold;
    test_view::signers(*w).assign(c.signers, crypto::public_key{});
    test_view::rounds_passed(*w) = c.rounds_passed;
    bool ready = !c.ready;
    std::uint32_t m = 99, n = 99;
    EXPECT_EQ(w->multisig(&ready, &m, &n), c.multisig);
    if (c.multisig)
    {
      EXPECT_EQ(ready, c.ready) << c.threshold << "/" << c.signers << " after " << c.rounds_passed;
      EXPECT_EQ(m, c.threshold);
      EXPECT_EQ(n, c.signers);
    }
    else
    {
      EXPECT_EQ(m, 99u);
      EXPECT_EQ(n, 99u);
    }
    EXPECT_EQ(w->multisig(nullptr, nullptr, nullptr), c.multisig);
  }
}

TEST(engine_multisig, setup_rounds)
{
  const std::uint32_t cases[][3] = {{1, 1, 2}, {2, 2, 2}, {3, 2, 3}, {5, 3, 4}, {16, 16, 2}, {17, 1, 18}, {20, 16, 6}};
  for (const auto& c : cases)
    EXPECT_EQ(multisig::multisig_setup_rounds_required(c[0], c[1]), c[2]) << c[0] << " signers, threshold " << c[1];
}

std::uint64_t binomial(std::uint64_t n, std::uint64_t k)
{
  // Pascal's rule, independent of the engine's product form.
  std::vector<std::uint64_t> row(k + 1, 0);
  row[0] = 1;
  for (std::uint64_t i = 1; i <= n; ++i)
    for (std::uint64_t j = std::min(i, k); j > 0; --j)
      row[j] += row[j - 1];
  return row[k];
}

TEST(engine_multisig, keys_per_signer_after_setup)
{
  // The blob sizes of generation follow: 8 + 32 * (4 + K + N).
  const std::uint32_t sized[][3] = {{1, 1, 200}, {2, 2, 232}, {2, 3, 296}, {3, 5, 488}, {16, 16, 680}};
  for (const auto& c : sized)
    EXPECT_EQ(8 + 32 * (4 + tools::vivero2::test_view::key_shares(c[0], c[1]) + c[1]), c[2]);
  for (std::uint32_t n = 1; n <= 40; ++n)
    for (std::uint32_t m = 1; m <= std::min<std::uint32_t>(n, 16); ++m)
      EXPECT_EQ(tools::vivero2::test_view::key_shares(m, n), binomial(n - 1, m - 1)) << m << "-of-" << n;
  // C(2^32 - 2, 15) is far beyond 64 bits; the largest that fits is reported exactly.
  EXPECT_EQ(tools::vivero2::test_view::key_shares(2, 0xffffffffu), 0xfffffffeu);
  EXPECT_THROW(tools::vivero2::test_view::key_shares(16, 0xffffffffu), tools::error::wallet_internal_error);
}

TEST(engine_multisig, keys_per_signer_refuses_bad_arguments)
{
  const std::uint32_t bad[][2] = {{0, 0}, {0, 5}, {3, 2}, {17, 17}, {17, 20}, {1, 0}};
  for (const auto& c : bad)
  {
    log_test::capture log("wallet.vivero2:ERROR");
    try
    {
      (void)tools::vivero2::test_view::key_shares(c[0], c[1]);
      FAIL() << c[0] << "-of-" << c[1];
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_STREQ(e.what(), "Invalid arguments to num_priv_multisig_keys_post_setup");
    }
    EXPECT_TRUE(log.has("threshold < 1 || total < threshold || threshold > 16. THROW EXCEPTION: "
                        "error::wallet_internal_error"))
      << log.text();
  }
}

TEST(engine_multisig, message_store_file_names)
{
  const char* const cases[][2] = {
    {"w", "w.mms"}, {"w.keys", "w.keys.mms"}, {"w.bin", "w.bin.mms"}, {"dir.keys/w", "dir.keys/w.mms"}};
  auto w = engine_test::make_engine();
  for (const auto& c : cases)
  {
    w->prepare_file_names(c[0]);
    EXPECT_EQ(w->get_multisig_wallet_state().mms_file, c[1]);
  }
}
} // namespace

// ---------------------------------------------------------------- older store files

namespace
{
std::string fixture(const std::string& name)
{
  std::ifstream in(test_paths::test_data("wallet/mms/") + name, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <typename T>
T filled(int b)
{
  T t;
  std::memset(static_cast<void*>(&t), b, sizeof(t));
  return t;
}

// What the fixture generator put into both older stores.
mms::store_contents older_sample(bool with_auto_config)
{
  mms::store_contents c;
  c.active = true;
  c.num_authorized_signers = 2;
  c.nettype = zazorededa::TESTNET;
  c.num_required_signers = 2;
  for (std::uint32_t i = 0; i < 2; ++i)
  {
    mms::authorized_signer s;
    s.label = i == 0 ? "me" : "cosigner";
    s.transport_address = "BM-older-" + std::to_string(i);
    s.pellar_address_known = true;
    s.pellar_address.m_spend_public_key = filled<crypto::public_key>(0x10 + i);
    s.pellar_address.m_view_public_key = filled<crypto::public_key>(0x20 + i);
    s.me = i == 0;
    s.index = i;
    if (with_auto_config)
    {
      s.auto_config_token = i == 1 ? "mmstoken" : "";
      s.auto_config_public_key = filled<crypto::public_key>(0x30 + i);
      s.auto_config_secret_key = filled<crypto::secret_key>(0x40 + i);
      s.auto_config_transport_address = i == 1 ? "BM-chan" : "";
      s.auto_config_running = i == 1;
    }
    c.signers.push_back(s);
  }
  mms::message m;
  m.id = 1;
  m.type = mms::message_type::key_set;
  m.direction = mms::message_direction::out;
  m.content = "older key set";
  m.created = 0x123456789aULL;
  m.modified = 0xfedcba9876543210ULL;
  m.sent = 1700000000;
  m.signer_index = 1;
  m.hash = filled<crypto::hash>(0x55);
  m.state = mms::message_state::sent;
  m.wallet_height = 300;
  c.messages.push_back(m);
  m.id = 2;
  m.type = mms::message_type::additional_key_set;
  m.direction = mms::message_direction::in;
  m.content = std::string(200, 'k');
  m.round = 3;
  m.state = mms::message_state::waiting;
  m.transport_id = "bm-id-2";
  c.messages.push_back(m);
  c.next_message_id = 3;
  c.auto_send = true;
  return c;
}

struct older_fixture : ::testing::Test
{
  files_test::temp_dir dir;
  std::string file = dir.path + "/w.mms";
  mms::multisig_wallet_state state;
  void SetUp() override
  {
    const auto vectors = mms_test::file_key_vectors();
    ASSERT_FALSE(vectors.empty());
    state = mms_test::state_for(mms_test::secret_from_hex(vectors[0].first));
  }
  void put(const std::string& bytes) { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; }
};

TEST_F(older_fixture, older_files_read_only_when_allowed)
{
  for (int version : {1, 0})
  {
    SCOPED_TRACE(version);
    put(fixture("store_signer_v" + std::to_string(version) + ".file.bin"));
    mms::message_store refused(nullptr);
    {
      log_test::capture log("wallet.mms:ERROR");
      EXPECT_THROW(refused.read_from_file(state, file, false), tools::error::file_read_error);
      EXPECT_TRUE(log.has("has bad structure <iv,encrypted_data>")) << log.text();
    }
    EXPECT_FALSE(refused.get_active());
    mms::message_store s(nullptr);
    s.read_from_file(state, file, true);
    EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(s), older_sample(version == 1)));
    EXPECT_EQ(s.get_file_name(), file);
  }
}

TEST_F(older_fixture, an_older_store_inside_a_current_envelope)
{
  // The deciphered data alone is in the older form: the store tries it only when allowed.
  const std::string payload = fixture("store_signer_v1.payload.bin");
  crypto::chacha_key key;
  crypto::generate_chacha_key(&state.view_secret_key, sizeof(crypto::secret_key), key, 1);
  mms::file_data f;
  f.magic_string = "MMS";
  f.encrypted_data.resize(payload.size());
  crypto::chacha20(payload.data(), payload.size(), key, f.iv, &f.encrypted_data[0]);
  std::string bytes;
  ASSERT_TRUE(mms::write_file_data(f, bytes));
  put(bytes);
  mms::message_store refused(nullptr);
  {
    log_test::capture log("wallet.mms:ERROR");
    EXPECT_THROW(refused.read_from_file(state, file, false), tools::error::file_read_error);
    EXPECT_TRUE(log.has("MMS file " + file + " has bad structure")) << log.text();
    EXPECT_FALSE(log.has("<iv,encrypted_data>")) << log.text();
  }
  mms::message_store s(nullptr);
  s.read_from_file(state, file, true);
  EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(s), older_sample(true)));
}

TEST_F(older_fixture, an_older_store_whose_counts_do_not_hold_together_is_refused)
{
  // The older form's authorized count, one count byte and then 02, is the byte at 0x20
  // of the payload; flipped to 03 the archive still reads, as 2/3 with two signers.
  const std::size_t authorized_at = 0x20;
  std::string payload = fixture("store_signer_v1.payload.bin");
  ASSERT_GT(payload.size(), authorized_at);
  payload[authorized_at] = static_cast<char>(payload[authorized_at] ^ 0x01);
  mms::store_contents read;
  tools::legacy::read_message_store_contents(payload, read);
  ASSERT_EQ(read.num_authorized_signers, 3u);
  ASSERT_EQ(read.signers.size(), 2u);

  // The same bit flipped in the whole older file's ciphertext.
  std::string whole = fixture("store_signer_v1.file.bin");
  mms::file_data envelope;
  tools::legacy::read_message_store_envelope(whole, envelope);
  const std::size_t cipher_at = whole.rfind(envelope.encrypted_data);
  ASSERT_NE(cipher_at, std::string::npos);
  whole[cipher_at + authorized_at] = static_cast<char>(whole[cipher_at + authorized_at] ^ 0x01);
  put(whole);
  log_test::capture log("wallet.mms:ERROR");
  mms::message_store s(nullptr);
  EXPECT_THROW(s.read_from_file(state, file, true), tools::error::file_read_error);
  EXPECT_TRUE(log.has("MMS file " + file + " has bad structure: ")) << log.text();
  EXPECT_FALSE(s.get_active());
  EXPECT_EQ(s.get_unreadable_reason(), "its content does not decrypt to a message store under this wallet's key");
}

TEST_F(older_fixture, damaged_older_files_are_refused)
{
  const std::string whole = fixture("store_signer_v1.file.bin");
  const std::string payload = fixture("store_signer_v1.payload.bin");
  // Every cut is seen: the ciphertext's string length covers its own bytes.
  for (std::size_t n = 0; n < whole.size(); ++n)
  {
    mms::file_data f;
    EXPECT_ANY_THROW(tools::legacy::read_message_store_envelope(whole.substr(0, n), f)) << n;
  }
  for (std::size_t n = 0; n < payload.size(); ++n)
  {
    mms::store_contents c;
    EXPECT_ANY_THROW(tools::legacy::read_message_store_contents(payload.substr(0, n), c)) << n;
  }
  // Under another view key the older payload deciphers to noise and is refused with the
  // archive reader's words.
  put(whole);
  const mms::multisig_wallet_state other = mms_test::state_for(mms_test::random_bytes<crypto::secret_key>());
  log_test::capture log("wallet.mms:ERROR");
  mms::message_store s(nullptr);
  EXPECT_THROW(s.read_from_file(other, file, true), tools::error::file_read_error);
  EXPECT_TRUE(log.has("MMS file " + file + " has bad structure: ")) << log.text();
  EXPECT_FALSE(s.get_active());
}

TEST_F(wallet_fixture, the_wallet_setting_lets_an_older_store_open)
{
  std::ofstream(base + ".mms", std::ios::binary) << fixture("store_signer_v0.file.bin");
  {
    auto r = engine_test::make_engine(zazorededa::TESTNET);
    w.reset();
    r->load(base, password);
    EXPECT_FALSE(r->get_message_store().get_active());
    r->m_load_deprecated_formats = true;
    r->rewrite(base, password);
  }
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(base, password);
  ASSERT_TRUE(r->get_message_store().get_active());
  EXPECT_TRUE(mms_test::same_contents(message_store_test_access::contents(r->get_message_store()), older_sample(false)));
  // The next store writes the current form, which the script reads.
  r->store();
  const rapidjson::Document doc = read_by_script(base + ".mms");
  ASSERT_TRUE(doc.IsObject());
  EXPECT_EQ(doc["store"]["messages"].Size(), 2u);
  EXPECT_EQ(doc["store"]["signers"][1]["auto_config_token"].GetString(), std::string());
}
} // namespace

namespace
{
TEST_F(wallet_fixture, a_new_store_file_is_owner_only)
{
  const mode_t old = ::umask(077);
  message_store_test_access::fill(w->get_message_store(), mms_test::sample_contents());
  w->store();
  ::umask(old);
  struct stat st;
  ASSERT_EQ(0, ::stat((base + ".mms").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(wallet_fixture, a_full_log_holds_no_store_secret)
{
  const mms::store_contents sample = mms_test::sample_contents();
  message_store_test_access::fill(w->get_message_store(), sample);
  log_test::capture capture("*:TRACE");
  w->store();
  w.reset();
  auto r = engine_test::make_engine(zazorededa::TESTNET);
  r->load(base, password);
  ASSERT_TRUE(r->get_message_store().get_active());
  const std::string text = capture.text();
  ASSERT_NE(std::string::npos, text.find("Loaded wallet keys file")) << "the log was captured";
  std::vector<std::string> secrets = {view_hex, file_key_hex, "mms engine"};
  for (const mms::authorized_signer& s : sample.signers)
    secrets.push_back(hex_of_pod(s.auto_config_secret_key));
  for (const std::string& secret : secrets)
    EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
}
} // namespace
