// Signers, the signer config and auto-configuration of the message store. Checksums,
// token check bytes, token keys and payload bytes come from the independent model
// (tests/wallet/mms_model.py); channel calls are read from the Bitmessage stand-in's record.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmessage_standin_process.h"
#include "log_capture.h"
#include "message_store_support.h"
#include "net/http.h"
#include "orvik/hex.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_store.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"

// Named, not anonymous: the folder compiles its suites in shared batches.
namespace mms_signer_cases
{

namespace
{
using bitmessage_test::shell_quote;

std::vector<std::string> model(const std::string& question, const std::string& json)
{
  const std::string out = bitmessage_test::run_output("/usr/bin/python3 " +
                                                      shell_quote(test_paths::source("tests/wallet/mms_model.py")) +
                                                      " " + question + " " + shell_quote(json));
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

zazorededa::account_public_address address_of(char spend, char view)
{
  zazorededa::account_public_address a{};
  for (std::size_t i = 0; i < 32; ++i)
  {
    a.m_spend_public_key.data[i] = static_cast<char>(spend + i);
    a.m_view_public_key.data[i] = static_cast<char>(view + 3 * i);
  }
  return a;
}

struct wallet
{
  std::string dir = bitmessage_test::temp_dir();
  mms::multisig_wallet_state state;
  explicit wallet(char seed = 10)
  {
    state.address = address_of(seed, static_cast<char>(seed + 1));
    state.nettype = zazorededa::MAINNET;
    state.mms_file = dir + "/w.mms";
  }
  ~wallet() { bitmessage_test::run_output("rm -rf " + shell_quote(dir)); }
};

std::unique_ptr<mms::message_store> offline_store()
{
  return std::make_unique<mms::message_store>(std::make_unique<net::http::client>());
}

std::string what_of(const std::function<void()>& call)
{
  try
  {
    call();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "none";
}

std::string hex(const std::string& bytes)
{
  return orvik::to_hex::string(orvik::strspan<std::uint8_t>(bytes));
}

std::string signer_json(const mms::message_store& store)
{
  std::string out = "{\"n\":" + std::to_string(store.get_num_authorized_signers()) +
                    ",\"m\":" + std::to_string(store.get_num_required_signers()) + ",\"signers\":[";
  bool first = true;
  for (const mms::authorized_signer& s : store.get_all_signers())
  {
    out += std::string(first ? "" : ",") + "{\"transport\":\"" + s.transport_address + "\"";
    if (s.pellar_address_known)
      out += ",\"spend\":\"" + orvik::to_hex::bytes_of(s.pellar_address.m_spend_public_key) + "\",\"view\":\"" +
             orvik::to_hex::bytes_of(s.pellar_address.m_view_public_key) + "\"";
    out += "}";
    first = false;
  }
  return out + "]}";
}

std::string signer_bytes(const mms::message_store& store)
{
  std::string out;
  EXPECT_TRUE(mms::write_signer_config(store.get_all_signers(), out));
  return out;
}
} // namespace

TEST(message_store_signers, init_makes_n_signers_with_this_wallet_first_and_saves)
{
  wallet w;
  auto store = offline_store();
  store->init(w.state, "alice", "BM-alice", 3, 2);
  EXPECT_TRUE(store->get_active());
  EXPECT_EQ(store->get_num_authorized_signers(), 3u);
  EXPECT_EQ(store->get_num_required_signers(), 2u);
  ASSERT_EQ(store->get_all_signers().size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i)
  {
    const mms::authorized_signer& s = store->get_signer(i);
    EXPECT_EQ(s.index, i);
    EXPECT_EQ(s.me, i == 0);
    EXPECT_EQ(s.pellar_address_known, i == 0);
  }
  EXPECT_EQ(store->get_signer(0).label, "alice");
  EXPECT_EQ(store->get_signer(0).transport_address, "BM-alice");
  EXPECT_EQ(store->get_signer(0).pellar_address.m_view_public_key, w.state.address.m_view_public_key);
  EXPECT_EQ(store->get_file_name(), w.state.mms_file);
  EXPECT_EQ(store->get_nettype(), zazorededa::MAINNET);
  struct stat st{};
  ASSERT_EQ(::stat(w.state.mms_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Read back by a second store: what init saved is the store.
  auto again = offline_store();
  again->read_from_file(w.state, w.state.mms_file, false);
  EXPECT_EQ(signer_bytes(*again), signer_bytes(*store));

  store->add_message(w.state, 1, mms::message_type::note, mms::message_direction::out, "x");
  store->init(w.state, "alice", "BM-alice", 2, 1);
  EXPECT_TRUE(store->get_all_messages().empty());
  EXPECT_EQ(store->get_next_message_id(), 1u);
  EXPECT_EQ(store->get_all_signers().size(), 2u);
}

TEST(message_store_signers, set_and_get_signer_check_the_index_and_sanitize)
{
  wallet w;
  auto store = offline_store();
  store->init(w.state, "alice", "BM-alice", 3, 2);
  EXPECT_EQ(what_of([&] { store->set_signer(w.state, 3, std::string("x"), boost::none, boost::none); }),
            "Invalid signer index 3");
  EXPECT_EQ(what_of([&] { store->get_signer(7); }), "Invalid signer index 7");
  store->set_signer(w.state, 1, std::string("b<o>b\t") + std::string(60, 'z'), std::string(250, 'T'), boost::none);
  EXPECT_EQ(store->get_signer(1).label, "b?o?b?" + std::string(44, 'z'));
  EXPECT_EQ(store->get_signer(1).transport_address, std::string(200, 'T'));
  EXPECT_FALSE(store->get_signer(1).pellar_address_known);
  store->set_signer(w.state, 1, boost::none, boost::none, address_of(50, 60));
  EXPECT_TRUE(store->get_signer(1).pellar_address_known);
  EXPECT_EQ(store->get_signer(1).label, "b?o?b?" + std::string(44, 'z'));

  std::uint32_t index = 99;
  EXPECT_TRUE(store->get_signer_index_by_label("alice", index));
  EXPECT_EQ(index, 0u);
  EXPECT_TRUE(store->get_signer_index_by_pellar_address(address_of(50, 60), index));
  EXPECT_EQ(index, 1u);
  log_capture log("wallet.mms:WARNING");
  index = 99;
  EXPECT_FALSE(store->get_signer_index_by_label("carol", index));
  EXPECT_FALSE(store->get_signer_index_by_pellar_address(address_of(70, 80), index));
  EXPECT_EQ(index, 99u);
  EXPECT_TRUE(log.has("No authorized signer with label carol"));
  EXPECT_TRUE(log.has("No authorized signer with Pellar address " +
                      zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, address_of(70, 80))));
  EXPECT_EQ(store->account_address_to_string(address_of(70, 80)),
            zazorededa::get_account_address_as_str(zazorededa::MAINNET, false, address_of(70, 80)));
}

TEST(message_store_signers, completeness)
{
  wallet w;
  auto store = offline_store();
  EXPECT_TRUE(store->signer_config_complete());
  EXPECT_TRUE(store->signer_labels_complete());
  store->init(w.state, "alice", "BM-alice", 2, 2);
  EXPECT_FALSE(store->signer_config_complete());
  EXPECT_FALSE(store->signer_labels_complete());
  store->set_signer(w.state, 1, std::string("bob"), boost::none, boost::none);
  EXPECT_TRUE(store->signer_labels_complete());
  EXPECT_FALSE(store->signer_config_complete());
  store->set_signer(w.state, 1, boost::none, std::string("BM-bob"), boost::none);
  EXPECT_FALSE(store->signer_config_complete());
  store->set_signer(w.state, 1, boost::none, boost::none, address_of(1, 2));
  EXPECT_TRUE(store->signer_config_complete());
}

struct sanitize_case
{
  std::string text;
  std::size_t limit;
  std::string expected;
};

TEST(message_store_signers, sanitized_text)
{
  const std::string illegal = "(Illegal UTF-8 string)";
  const std::vector<sanitize_case> cases = {
    {"a\tb<c>d", 50, "a?b?c?d"},
    {std::string(49, 'x') + "\xc3\xa9", 50, illegal},
    {std::string(48, 'x') + "\xc3\xa9", 50, std::string(48, 'x') + "\xc3\xa9"},
    {std::string(60, 'q'), 50, std::string(50, 'q')},
    {"", 50, ""},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", 50, "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {std::string("nul\0x", 5), 50, "nul?x"},
    {"del\x7f", 50, "del?"},
    {"c1\xc2\x80 c1\xc2\x9f ok\xc2\xa0", 50, "c1? c1? ok\xc2\xa0"},
    {"\x80", 50, illegal},
    {"\xf8\x80\x80\x80\x80", 50, illegal},
    {"\xf4\x90\x80\x80", 50, illegal},
    {"\xe2\x82", 50, illegal},
    // Continuation bytes are taken as they are and the code point written anew.
    {"\xc1\x81", 50, "A"},
    {"\xc0\x80", 50, "?"},
    {"abc", 2, "ab"},
  };
  for (const sanitize_case& c : cases)
  {
    SCOPED_TRACE(hex(c.text));
    EXPECT_EQ(mms::message_store::get_sanitized_text(c.text, c.limit), c.expected);
  }
}

struct display_case
{
  std::string label;
  std::string transport;
  std::uint32_t width;
  std::string expected;
};

TEST(message_store_signers, signer_display_text)
{
  const std::vector<display_case> cases = {
    {"alice", "BM-abc", 40, "alice: BM-abc"},
    {"alice", "BM-abc", 12, "alice"},
    {"alice", "BM-abc", 16, "alice: BM-abc"},
    {"abcdefghijklmnopqrst", "", 10, "abcdefgh.."},
    {"alice", "", 40, "alice"},
    {"alice", "BM-012345", 16, "alice: BM-012345"},
    {"alice", "BM-0123456", 16, "alice: BM-0123.."},
    {"alice", "BM-0123456789", 17, "alice: BM-01234.."},
  };
  for (const display_case& c : cases)
  {
    SCOPED_TRACE(c.label + " " + c.transport + " " + std::to_string(c.width));
    mms::authorized_signer s;
    s.label = c.label;
    s.transport_address = c.transport;
    EXPECT_EQ(mms::message_store::signer_to_string(s, c.width), c.expected);
  }
}

TEST(message_store_signers, config_checksum_follows_the_model_and_ignores_order_and_labels)
{
  wallet w;
  auto empty = offline_store();
  EXPECT_EQ(empty->get_config_checksum(), model("checksum", "{\"n\":0,\"m\":0,\"signers\":[]}").at(0));

  auto a = offline_store();
  a->init(w.state, "alice", "BM-alice", 3, 2);
  a->set_signer(w.state, 1, std::string("bob"), std::string("BM-bob"), address_of(40, 41));
  a->set_signer(w.state, 2, std::string("carol"), std::string("BM-carol"), boost::none);
  const std::string sum = a->get_config_checksum();
  EXPECT_EQ(sum.size(), 8u);
  EXPECT_EQ(sum, model("checksum", signer_json(*a)).at(0));

  auto b = offline_store();
  b->init(w.state, "other label", "BM-alice", 3, 2);
  b->set_signer(w.state, 2, std::string("robert"), std::string("BM-bob"), address_of(40, 41));
  b->set_signer(w.state, 1, std::string("c"), std::string("BM-carol"), boost::none);
  EXPECT_EQ(b->get_config_checksum(), sum);
  b->set_signer(w.state, 1, boost::none, std::string("BM-carol2"), boost::none);
  EXPECT_NE(b->get_config_checksum(), sum);
  EXPECT_EQ(b->get_config_checksum(), model("checksum", signer_json(*b)).at(0));
}

namespace
{
// A 3-signer config: alice (the wallet), bob, carol, every address known.
std::string three_signer_config(const wallet& w, zazorededa::account_public_address bob_address,
                                zazorededa::account_public_address carol_address)
{
  auto store = offline_store();
  mms::multisig_wallet_state scratch = w.state;
  scratch.mms_file.clear();
  store->init(scratch, "Alice", "BM-alice", 3, 2);
  store->set_signer(scratch, 1, std::string("Bob"), std::string("BM-bob"), bob_address);
  store->set_signer(scratch, 2, std::string("Carol"), std::string("BM-carol"), carol_address);
  std::string config;
  store->get_signer_config(config);
  return config;
}
} // namespace

TEST(message_store_signers, a_signer_config_fills_a_new_wallet_in_order)
{
  wallet w;
  const std::string config = three_signer_config(w, address_of(40, 41), address_of(50, 51));
  auto store = offline_store();
  store->init(w.state, "me", "BM-me", 3, 2);
  store->process_signer_config(w.state, config);
  EXPECT_EQ(store->get_signer(0).label, "Alice");
  EXPECT_EQ(store->get_signer(0).transport_address, "BM-me"); // own transport address stays
  EXPECT_EQ(store->get_signer(1).label, "Bob");
  EXPECT_EQ(store->get_signer(1).transport_address, "BM-bob");
  EXPECT_EQ(store->get_signer(1).pellar_address.m_spend_public_key, address_of(40, 41).m_spend_public_key);
  EXPECT_EQ(store->get_signer(2).label, "Carol");
  EXPECT_TRUE(store->signer_config_complete());

  // Applied again with the signers in another order, every signer keeps its place.
  auto other = offline_store();
  mms::multisig_wallet_state scratch = w.state;
  scratch.mms_file.clear();
  other->init(scratch, "Alice", "BM-alice", 3, 2);
  other->set_signer(scratch, 1, std::string("Carol2"), std::string("BM-carol"), address_of(50, 51));
  other->set_signer(scratch, 2, std::string("Bob2"), std::string("BM-bob"), address_of(40, 41));
  std::string swapped;
  other->get_signer_config(swapped);
  store->process_signer_config(w.state, swapped);
  EXPECT_EQ(store->get_signer(1).label, "Bob2");
  EXPECT_EQ(store->get_signer(2).label, "Carol2");

  // With one signer known at position 2, the unknown one goes to position 1.
  auto partial = offline_store();
  partial->init(w.state, "me", "BM-me", 3, 2);
  partial->set_signer(w.state, 2, std::string("c"), std::string("BM-c"), address_of(50, 51));
  partial->process_signer_config(w.state, config);
  EXPECT_EQ(partial->get_signer(1).label, "Bob");
  EXPECT_EQ(partial->get_signer(2).label, "Carol");
  // ...and the same when the known one is at position 1.
  auto partial1 = offline_store();
  partial1->init(w.state, "me", "BM-me", 3, 2);
  partial1->set_signer(w.state, 1, std::string("c"), std::string("BM-c"), address_of(50, 51));
  partial1->process_signer_config(w.state, config);
  EXPECT_EQ(partial1->get_signer(1).label, "Carol");
  EXPECT_EQ(partial1->get_signer(2).label, "Bob");
}

struct bad_config_case
{
  const char* name;
  std::string config;
  std::string expected;
};

TEST(message_store_signers, a_config_that_does_not_fit_changes_nothing)
{
  wallet w;
  const auto bob = address_of(40, 41);
  const auto carol = address_of(50, 51);
  auto two = offline_store();
  mms::multisig_wallet_state scratch = w.state;
  scratch.mms_file.clear();
  two->init(scratch, "Alice", "BM-alice", 2, 2);
  two->set_signer(scratch, 1, std::string("Bob"), std::string("BM-bob"), bob);
  std::string two_config;
  two->get_signer_config(two_config);

  auto maker = [&](std::vector<std::pair<bool, zazorededa::account_public_address>> addresses) {
    std::vector<mms::authorized_signer> signers(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i)
    {
      signers[i].label = "s" + std::to_string(i);
      signers[i].transport_address = "BM-s" + std::to_string(i);
      signers[i].pellar_address_known = addresses[i].first;
      signers[i].pellar_address = addresses[i].second;
      signers[i].index = static_cast<std::uint32_t>(i);
    }
    std::string out;
    EXPECT_TRUE(mms::write_signer_config(signers, out));
    return out;
  };
  const std::string good = three_signer_config(w, bob, carol);
  const std::string fit = "Signer config does not fit this wallet";
  const std::vector<bad_config_case> cases = {
    {"two signers", two_config, "Wrong number of signers in config: 2"},
    {"one byte more", good + "x", "Invalid structure of signer config"},
    {"one byte less", good.substr(0, good.size() - 1), "Invalid structure of signer config"},
    {"empty", "", "Invalid structure of signer config"},
    {"count beyond the bytes", std::string("\xff\xff\xff\x0f", 4), "Invalid structure of signer config"},
    {"an address missing", maker({{true, w.state.address}, {true, bob}, {false, carol}}), fit},
    {"an address twice", maker({{true, w.state.address}, {true, bob}, {true, bob}}), fit},
    {"without this wallet", maker({{true, address_of(90, 91)}, {true, bob}, {true, carol}}), fit},
    {"without a known signer", maker({{true, w.state.address}, {true, address_of(90, 91)}, {true, carol}}), fit},
  };
  // One saved store for all cases: each save costs a slow hash, and every case checks that
  // it left the signers and the file as they were, so each starts from the same store.
  auto store = offline_store();
  store->init(w.state, "me", "BM-me", 3, 2);
  store->set_signer(w.state, 1, std::string("b"), std::string("BM-b"), bob);
  const std::string first = signer_bytes(*store);
  for (const bad_config_case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string before = signer_bytes(*store);
    EXPECT_EQ(before, first);
    std::ifstream in0(w.state.mms_file, std::ios::binary);
    const std::string file_before((std::istreambuf_iterator<char>(in0)), std::istreambuf_iterator<char>());
    EXPECT_EQ(what_of([&] { store->process_signer_config(w.state, c.config); }), c.expected);
    EXPECT_EQ(signer_bytes(*store), before);
    std::ifstream in1(w.state.mms_file, std::ios::binary);
    const std::string file_after((std::istreambuf_iterator<char>(in1)), std::istreambuf_iterator<char>());
    EXPECT_EQ(file_after, file_before);
  }
}

TEST(message_store_signers, tokens_pass_their_own_check_and_the_model)
{
  wallet w;
  auto store = offline_store();
  std::vector<std::string> tokens;
  for (int i = 0; i < 40; ++i)
    tokens.push_back(store->create_auto_config_token());
  std::string json = "{\"tokens\":[";
  for (std::size_t i = 0; i < tokens.size(); ++i)
    json += (i ? ",\"" : "\"") + tokens[i] + "\"";
  const std::vector<std::string> ok = model("token_ok", json + "]}");
  ASSERT_EQ(ok.size(), tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i)
  {
    const std::string& t = tokens[i];
    SCOPED_TRACE(t);
    EXPECT_EQ(ok[i], "1");
    std::string adjusted;
    EXPECT_TRUE(store->check_auto_config_token(t, adjusted));
    EXPECT_EQ(adjusted, t);
    std::string upper = t;
    for (char& c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    adjusted.clear();
    EXPECT_TRUE(store->check_auto_config_token(upper, adjusted));
    EXPECT_EQ(adjusted, t);
    adjusted.clear();
    EXPECT_TRUE(store->check_auto_config_token(t.substr(3), adjusted));
    EXPECT_EQ(adjusted, t);
    // A last-two-digit change is always refused.
    for (std::size_t pos : {11u, 12u})
    {
      std::string changed = t;
      changed[pos] = changed[pos] == '0' ? '1' : '0';
      adjusted = "kept";
      EXPECT_FALSE(store->check_auto_config_token(changed, adjusted));
      EXPECT_EQ(adjusted, "kept");
    }
  }
  // A first-eight-digit change passes exactly when the model's check byte still matches.
  std::vector<std::string> changed;
  for (const std::string& t : tokens)
    for (std::size_t pos = 3; pos < 11; ++pos)
    {
      std::string c = t;
      c[pos] = c[pos] == 'f' ? 'e' : 'f';
      changed.push_back(c);
    }
  json = "{\"tokens\":[";
  for (std::size_t i = 0; i < changed.size(); ++i)
    json += (i ? ",\"" : "\"") + changed[i] + "\"";
  const std::vector<std::string> changed_ok = model("token_ok", json + "]}");
  ASSERT_EQ(changed_ok.size(), changed.size());
  for (std::size_t i = 0; i < changed.size(); ++i)
  {
    std::string adjusted;
    EXPECT_EQ(store->check_auto_config_token(changed[i], adjusted), changed_ok[i] == "1") << changed[i];
  }
}

TEST(message_store_signers, misread_letters_and_bad_shapes_of_a_token)
{
  auto store = offline_store();
  // A token whose digits hold 0 and 1, found by search, typed with O, I and L.
  std::string token;
  for (int i = 0; i < 5000 && token.empty(); ++i)
  {
    const std::string t = store->create_auto_config_token();
    if (t.find('0', 3) != std::string::npos && t.find('1', 3) != std::string::npos)
      token = t;
  }
  ASSERT_FALSE(token.empty());
  std::string typed = token;
  bool one_as_i = true;
  for (std::size_t i = 3; i < typed.size(); ++i)
  {
    if (typed[i] == '0')
      typed[i] = 'O';
    else if (typed[i] == '1')
    {
      typed[i] = one_as_i ? 'I' : 'l';
      one_as_i = !one_as_i;
    }
  }
  std::string adjusted;
  EXPECT_TRUE(store->check_auto_config_token("MmS" + typed.substr(3), adjusted));
  EXPECT_EQ(adjusted, token);
  for (const std::string& bad : {token.substr(0, 12), token + "0", "abc" + token.substr(3), "mmt" + token.substr(3),
                                 std::string("mmsxyzxyzxyzx"), std::string(""), token.substr(3, 9)})
  {
    adjusted = "kept";
    EXPECT_FALSE(store->check_auto_config_token(bad, adjusted)) << bad;
    EXPECT_EQ(adjusted, "kept");
  }
}

TEST(message_store_signers, auto_config_derives_keys_and_channels_and_gives_them_back)
{
  const bitmessage_test::account manager{"manager:m-pw", "BM-manager"};
  bitmessage_test::standin s({manager});
  wallet w;
  auto store = offline_store();
  store->set_options(s.url(), orvik::wipeable_string(manager.login));
  store->init(w.state, "alice", "BM-manager", 3, 2);
  store->stop_auto_config();
  EXPECT_EQ(s.check("calls"), "\n");

  store->start_auto_config(w.state);
  std::vector<std::string> chans;
  for (std::uint32_t i = 0; i < 3; ++i)
  {
    const mms::authorized_signer& signer = store->get_signer(i);
    EXPECT_TRUE(signer.auto_config_running);
    if (i == 0)
    {
      EXPECT_TRUE(signer.auto_config_token.empty());
      continue;
    }
    SCOPED_TRACE(signer.auto_config_token);
    const std::vector<std::string> keys = model("token_keys", "{\"token\":\"" + signer.auto_config_token + "\"}");
    EXPECT_EQ(orvik::to_hex::bytes_of(signer.auto_config_secret_key), keys.at(0));
    EXPECT_EQ(orvik::to_hex::bytes_of(signer.auto_config_public_key), keys.at(1));
    const std::vector<std::string> chan = [&] {
      std::vector<std::string> l;
      std::istringstream in(s.check("chan", signer.auto_config_token));
      for (std::string x; std::getline(in, x);)
        l.push_back(x);
      return l;
    }();
    EXPECT_EQ(chan.back(), "passphrase=" + keys.at(2));
    EXPECT_EQ(std::count(chan.begin(), chan.end(), "getDeterministicAddress=1 4 1"), 1);
    EXPECT_FALSE(signer.auto_config_transport_address.empty());
    chans.push_back(signer.auto_config_transport_address);
  }
  EXPECT_NE(chans[0], chans[1]);

  // The config sent to the others carries none of the tokens or their keys.
  std::string config;
  store->get_signer_config(config);
  std::vector<mms::authorized_signer> sent;
  ASSERT_TRUE(mms::parse_signer_config(config, sent));
  ASSERT_EQ(sent.size(), 3u);
  for (const mms::authorized_signer& x : sent)
  {
    EXPECT_TRUE(x.auto_config_token.empty());
    EXPECT_TRUE(x.auto_config_transport_address.empty());
    EXPECT_EQ(orvik::to_hex::bytes_of(x.auto_config_secret_key), std::string(64, '0'));
    EXPECT_EQ(orvik::to_hex::bytes_of(x.auto_config_public_key), std::string(64, '0'));
    EXPECT_TRUE(x.auto_config_running);
  }
  // Same layout: the only difference from the full list is in those fields.
  std::string full;
  ASSERT_TRUE(mms::write_signer_config(store->get_all_signers(), full));
  EXPECT_EQ(full.size(), config.size() + 2 * 13 + chans[0].size() + chans[1].size());

  store->stop_auto_config();
  std::istringstream calls(s.check("calls"));
  std::vector<std::string> leaves;
  for (std::string l; std::getline(calls, l);)
    if (l.find(" leaveChan ") != std::string::npos)
      leaves.push_back(l);
  EXPECT_EQ(leaves.size(), 2u);
  for (const mms::authorized_signer& x : store->get_all_signers())
  {
    EXPECT_FALSE(x.auto_config_running);
    EXPECT_TRUE(x.auto_config_token.empty());
    EXPECT_TRUE(x.auto_config_transport_address.empty());
    EXPECT_EQ(orvik::to_hex::bytes_of(x.auto_config_secret_key), std::string(64, '0'));
  }
}

TEST(message_store_signers, auto_config_data_goes_out_and_comes_in)
{
  const bitmessage_test::account joiner{"joiner:j-pw", "BM-joiner"};
  bitmessage_test::standin s({joiner});
  wallet w(30);
  auto store = offline_store();
  store->set_options(s.url(), orvik::wipeable_string(joiner.login));
  store->init(w.state, "bob", "BM-joiner", 3, 2);
  std::string token;
  ASSERT_TRUE(store->check_auto_config_token(store->create_auto_config_token(), token));
  const std::size_t position = store->add_auto_config_data_message(w.state, token);
  const mms::message& m = store->get_all_messages().at(position);
  EXPECT_EQ(m.type, mms::message_type::auto_config_data);
  EXPECT_EQ(m.direction, mms::message_direction::out);
  EXPECT_EQ(m.signer_index, 0u);
  EXPECT_EQ(m.state, mms::message_state::ready_to_send);
  EXPECT_EQ(hex(m.content),
            model("auto_config_data", "{\"label\":\"bob\",\"transport\":\"BM-joiner\",\"spend\":\"" +
                                        orvik::to_hex::bytes_of(w.state.address.m_spend_public_key) + "\",\"view\":\"" +
                                        orvik::to_hex::bytes_of(w.state.address.m_view_public_key) + "\"}")
              .at(0));
  EXPECT_EQ(store->get_signer(0).auto_config_token, token);
  EXPECT_TRUE(store->get_signer(0).auto_config_running);
  EXPECT_FALSE(store->get_signer(0).auto_config_transport_address.empty());

  // The manager's side: a received payload fills the signer it arrived for.
  wallet mw(60);
  auto manager = offline_store();
  manager->init(mw.state, "alice", "BM-manager", 3, 2);
  manager->set_signer(mw.state, 1, std::string("Bob"), boost::none, boost::none);
  manager->add_message(mw.state, 1, mms::message_type::auto_config_data, mms::message_direction::in, m.content);
  EXPECT_EQ(what_of([&] { manager->process_auto_config_data_message(99); }), "Invalid message id 99");
  manager->process_auto_config_data_message(1);
  const mms::authorized_signer& filled = manager->get_signer(1);
  EXPECT_EQ(filled.label, "Bob");
  EXPECT_EQ(filled.transport_address, "BM-joiner");
  EXPECT_TRUE(filled.pellar_address_known);
  EXPECT_EQ(filled.pellar_address.m_view_public_key, w.state.address.m_view_public_key);
  EXPECT_FALSE(filled.auto_config_running);
  EXPECT_EQ(manager->get_message_by_id(1).state, mms::message_state::waiting);

  // Bad payloads change nothing; a long address is cut like one typed here.
  mms::auto_config_data long_data;
  long_data.label = "x";
  long_data.transport_address = std::string(300, 'L') + "<";
  long_data.pellar_address = address_of(5, 6);
  std::string long_payload;
  ASSERT_TRUE(mms::write_auto_config_data(long_data, long_payload));
  manager->add_message(mw.state, 2, mms::message_type::auto_config_data, mms::message_direction::in, m.content + "x");
  manager->add_message(mw.state, 2, mms::message_type::auto_config_data, mms::message_direction::in, "");
  manager->add_message(mw.state, 2, mms::message_type::auto_config_data, mms::message_direction::in, long_payload);
  const std::string before = signer_bytes(*manager);
  EXPECT_EQ(what_of([&] { manager->process_auto_config_data_message(2); }), "Invalid structure of auto config data");
  EXPECT_EQ(what_of([&] { manager->process_auto_config_data_message(3); }), "Invalid structure of auto config data");
  EXPECT_EQ(signer_bytes(*manager), before);
  manager->process_auto_config_data_message(4);
  EXPECT_EQ(manager->get_signer(2).transport_address, std::string(200, 'L'));
}
} // namespace mms_signer_cases
