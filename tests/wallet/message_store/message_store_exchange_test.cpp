// Messages between two signers' stores through the Bitmessage stand-in: what one sends
// is checked by the independent model (addresses, subject, Keccak hash, view-key
// signature, and the plaintext where it can decrypt), and the receiver refuses bad
// entries, injected through the stand-in's test calls, without losing later ones.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bitmessage_standin_process.h"
#include "log_capture.h"
#include "message_store_support.h"
#include "net/http.h"
#include "orvik/hex.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_store.h"

// Named, not anonymous: the folder compiles its suites in shared batches.
namespace mms_exchange_cases
{

namespace
{
using mms::message_direction;
using mms::message_type;

const bitmessage_test::account alice_account{"alice:alice-pw", "BM-alice"};
const bitmessage_test::account bob_account{"bob:bob-pw", "BM-bob"};

std::string hex_of(const void* data, std::size_t size)
{
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(static_cast<const std::uint8_t*>(data), size));
}

std::string hex_of(const std::string& s) { return hex_of(s.data(), s.size()); }

struct wallet
{
  mms::multisig_wallet_state state;
  std::unique_ptr<mms::message_store> store = std::make_unique<mms::message_store>(std::make_unique<net::http::client>());
  std::string view_hex;

  wallet(const std::string& dir, const std::string& name, const std::string& view_secret_hex)
    : view_hex(view_secret_hex)
  {
    state.nettype = zazorededa::MAINNET;
    state.view_secret_key = mms_test::secret_from_hex(view_secret_hex);
    crypto::secret_key spend;
    crypto::generate_keys(state.address.m_spend_public_key, spend);
    EXPECT_TRUE(crypto::secret_key_to_public_key(state.view_secret_key, state.address.m_view_public_key));
    state.mms_file = dir + "/" + name + ".mms";
  }
  std::string view_public_hex() const
  {
    return hex_of(&state.address.m_view_public_key, sizeof(state.address.m_view_public_key));
  }
};

std::string model(const std::string& question, const std::string& json)
{
  return bitmessage_test::run_output("/usr/bin/python3 " +
                                     bitmessage_test::shell_quote(test_paths::source("tests/wallet/mms_model.py")) +
                                     " " + question + " " + bitmessage_test::shell_quote(json));
}

std::vector<std::string> lines_of(const std::string& text)
{
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (!l.empty())
      out.push_back(l);
  return out;
}

struct pair_rig
{
  std::string dir = bitmessage_test::temp_dir();
  bitmessage_test::standin service{{alice_account, bob_account}};
  std::vector<std::pair<std::string, std::string>> keys = mms_test::file_key_vectors();
  wallet alice{dir, "alice", keys.at(1).first};
  wallet bob{dir, "bob", keys.at(0).first};

  pair_rig()
  {
    setup(alice, alice_account, bob, bob_account);
    setup(bob, bob_account, alice, alice_account);
  }
  ~pair_rig() { bitmessage_test::run_output("rm -rf " + bitmessage_test::shell_quote(dir)); }

  void setup(wallet& w, const bitmessage_test::account& own, const wallet& other,
             const bitmessage_test::account& other_account)
  {
    w.store->set_options(service.url(), orvik::wipeable_string(own.login));
    w.store->init(w.state, own.address.substr(3), own.address, 2, 2);
    w.store->set_signer(w.state, 1, other_account.address.substr(3), other_account.address, other.state.address);
  }

  // Alice's message to Bob, sent; returns its id in Alice's store.
  std::uint32_t send(message_type type, const std::string& content)
  {
    const std::size_t i = alice.store->add_message(alice.state, 1, type, message_direction::out, content);
    const std::uint32_t id = alice.store->get_all_messages()[i].id;
    alice.store->send_message(alice.state, id);
    return id;
  }
  void inject(const std::string& msgid, const std::string& field)
  {
    service.control("standin_inject", "[\"bob\", {\"toAddress\": \"BM-bob\", \"msgid\": \"" + msgid +
                                        "\", \"message\": \"" + field + "\"}]");
  }
  std::string tampered(int n, const std::string& how) const
  {
    const std::vector<std::string> l = lines_of(
      model("tamper", "{\"record\": \"" + service.record() + "\", \"n\": " + std::to_string(n) + ", \"how\": \"" +
                        how + "\"}"));
    EXPECT_EQ(l.size(), 1u) << how;
    return l.empty() ? std::string() : l[0];
  }
  std::vector<std::string> contents_of_bob() const
  {
    std::vector<std::string> out;
    for (const mms::message& m : bob.store->get_all_messages())
      out.push_back(m.content);
    return out;
  }
};
} // namespace

TEST(message_exchange, encryption_round_trips_only_with_the_receivers_key)
{
  crypto::public_key receiver_public, other_public;
  crypto::secret_key receiver_secret, other_secret;
  crypto::generate_keys(receiver_public, receiver_secret);
  crypto::generate_keys(other_public, other_secret);
  for (const std::string& plain : {std::string(), std::string("x"), std::string(1000, '\0') + "tail"})
  {
    std::string cipher, back, wrong;
    crypto::public_key ephemeral;
    crypto::chacha_iv iv;
    mms::message_store::encrypt(receiver_public, plain, cipher, ephemeral, iv);
    EXPECT_EQ(cipher.size(), plain.size());
    mms::message_store::decrypt(cipher, ephemeral, iv, receiver_secret, back);
    EXPECT_EQ(back, plain);
    mms::message_store::decrypt(cipher, ephemeral, iv, other_secret, wrong);
    EXPECT_EQ(wrong.size(), plain.size());
    if (!plain.empty())
    {
      EXPECT_NE(cipher, plain);
      EXPECT_NE(wrong, plain);
    }
  }
}

TEST(message_exchange, bad_entries_are_refused_and_later_notes_still_stored)
{
  pair_rig r;
  log_capture log("wallet.mms:TRACE,net.http:TRACE");

  const std::uint32_t first = r.send(message_type::note, "first");
  EXPECT_EQ(r.alice.store->get_message_by_id(first).state, mms::message_state::sent);
  EXPECT_NE(r.alice.store->get_message_by_id(first).sent, 0u);

  // Each bad entry is followed by a valid note.
  std::vector<std::string> notes = {"first"};
  const auto note = [&](const std::string& text) {
    r.send(message_type::note, text);
    notes.push_back(text);
  };
  r.inject("bad-byte", r.tampered(0, "byte"));
  note("after a changed byte");
  r.inject("bad-rehash", r.tampered(0, "rehash"));
  note("after a new hash");
  r.inject("bad-forged", r.tampered(0, "forged"));
  note("after a forged signature");
  r.inject("bad-stranger", r.tampered(0, "stranger"));
  note("after a stranger");
  r.service.control("standin_inject", "[\"bob\", {\"toAddress\": \"BM-bob\", \"msgid\": \"bad-big\", \"message_size\": " +
                                        std::to_string(mms::BITMESSAGE_MAX_MESSAGE_FIELD + 1) + "}]");
  note("after a large entry");
  r.inject("not-a-message", "aGVsbG8sIG5vdCBhIG1lc3NhZ2U=");
  note("after a non-message");
  // A config that does not name its sender.
  std::vector<mms::authorized_signer> listed(2);
  listed[0].pellar_address_known = listed[1].pellar_address_known = true;
  listed[0].pellar_address = r.bob.state.address;
  crypto::secret_key ignored;
  crypto::generate_keys(listed[1].pellar_address.m_spend_public_key, ignored);
  crypto::generate_keys(listed[1].pellar_address.m_view_public_key, ignored);
  std::string config;
  ASSERT_TRUE(mms::write_signer_config(listed, config));
  r.send(message_type::signer_config, config);
  note("after a foreign config");
  // For another wallet sharing the inbox: passed over without a word.
  r.inject("elsewhere", r.tampered(1, "elsewhere"));
  r.inject("duplicate", r.tampered(0, "same"));
  note("after a duplicate");

  std::vector<mms::message> got;
  std::vector<std::string> refusals;
  EXPECT_TRUE(r.bob.store->check_for_messages(r.bob.state, got, refusals));
  EXPECT_EQ(r.contents_of_bob(), notes);
  ASSERT_EQ(got.size(), notes.size());
  EXPECT_EQ(got.back().content, notes.back());
  EXPECT_EQ(got[0].signer_index, 1u);
  EXPECT_EQ(got[0].state, mms::message_state::waiting);
  EXPECT_NE(got[0].hash, crypto::hash{});
  EXPECT_FALSE(got[0].transport_id.empty());

  std::string all_refusals;
  for (const std::string& l : refusals)
    all_refusals += l + "\n";
  ASSERT_EQ(refusals.size(), 6u) << all_refusals;
  EXPECT_EQ(refusals[0], "Refused message bad-big: Message too large");
  EXPECT_EQ(refusals[1], "Refused message bad-byte: Message hash mismatch");
  EXPECT_EQ(refusals[2], "Refused message bad-rehash: Message signature not valid");
  EXPECT_EQ(refusals[3], "Refused message bad-forged: Message signature not valid");
  EXPECT_EQ(refusals[4].rfind("Refused message bad-stranger: No authorized signer with Pellar address ", 0), 0u);
  EXPECT_GT(refusals[4].size(), std::string("Refused message bad-stranger: No authorized signer with Pellar address ").size());
  EXPECT_EQ(refusals[5].rfind("Refused message ", 0), 0u);
  EXPECT_NE(refusals[5].find(": Signer config does not fit this wallet"), std::string::npos);
  EXPECT_EQ(log.count("Failed to deserialize message not-a-message"), 1u);
  EXPECT_EQ(log.count("Refused message "), 6u);
  // The fetch saved after each message it stored, all under the one file key.
  {
    mms::message_store reread(std::make_unique<net::http::client>());
    reread.read_from_file(r.bob.state, r.bob.state.mms_file, false);
    std::vector<std::string> stored;
    for (const mms::message& m : reread.get_all_messages())
      stored.push_back(m.content);
    EXPECT_EQ(stored, notes);
  }

  // The refused stay at the service and are refused again; nothing is stored twice.
  const std::vector<std::string> first_refusals = refusals;
  EXPECT_FALSE(r.bob.store->check_for_messages(r.bob.state, got, refusals));
  EXPECT_EQ(refusals, first_refusals);
  EXPECT_EQ(r.contents_of_bob(), notes);
  note("later");
  got.clear();
  EXPECT_TRUE(r.bob.store->check_for_messages(r.bob.state, got, refusals));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].content, "later");
  EXPECT_EQ(r.contents_of_bob(), notes);

  // A replay after processing (the service's copy is gone) is not stored again.
  r.bob.store->set_message_processed_or_sent(r.bob.store->get_all_messages()[0].id);
  r.inject("replay", r.tampered(0, "same"));
  EXPECT_FALSE(r.bob.store->check_for_messages(r.bob.state, got, refusals));
  EXPECT_EQ(r.contents_of_bob(), notes);
  // Nothing it did not store was trashed.
  std::size_t trashed = 0;
  for (const std::string& l : lines_of(r.service.check("calls")))
    trashed += l.find(" trashMessage ") != std::string::npos;
  EXPECT_EQ(trashed, 1u);

  // The store file, read by the independent reader: the notes and nothing refused.
  r.bob.store->save(r.bob.state);
  const std::string file = bitmessage_test::run_output(
    "/usr/bin/python3 " + bitmessage_test::shell_quote(test_paths::source("tests/functional/wallet/message_store_file.py")) +
    " read " + bitmessage_test::shell_quote(r.bob.state.mms_file) + " " + r.keys.at(0).second);
  std::size_t found = 0, at = 0;
  for (const std::string& n : notes)
  {
    at = file.find("\"" + hex_of(n) + "\"", at);
    found += at != std::string::npos;
    if (at == std::string::npos)
      break;
  }
  EXPECT_EQ(found, notes.size()) << file;
  EXPECT_EQ(file.find(hex_of(config)), std::string::npos);

  // Every sent message, checked by the model; the first it decrypts (one slow hash in
  // Python) is what was sent.
  const std::vector<std::string> checked = lines_of(model(
    "sent", "{\"record\": \"" + r.service.record() + "\", \"secrets\": {\"" + r.bob.view_public_hex() + "\": \"" +
              r.bob.view_hex + "\"}, \"tries\": 1}"));
  std::vector<std::string> sent = notes;
  sent.insert(sent.begin() + 7, config);
  ASSERT_EQ(checked.size(), sent.size());
  std::size_t decrypted = 0;
  for (std::size_t i = 0; i < checked.size(); ++i)
  {
    std::istringstream in(checked[i]);
    std::string n, to, from, checks, plain, source, destination;
    in >> n >> to >> from >> checks >> plain >> source >> destination;
    EXPECT_EQ(source, hex_of(&r.alice.state.address, sizeof(r.alice.state.address)));
    EXPECT_EQ(destination, hex_of(&r.bob.state.address, sizeof(r.bob.state.address)));
    EXPECT_EQ(to, "BM-bob") << checked[i];
    EXPECT_EQ(from, "BM-alice") << checked[i];
    EXPECT_EQ(checks, "ok") << checked[i];
    if (plain != "passed")
    {
      EXPECT_EQ(plain, hex_of(sent[i])) << checked[i];
      ++decrypted;
    }
  }
  EXPECT_EQ(decrypted, 1u) << "the model decrypted no message";

  // No view key in any log line.
  EXPECT_FALSE(log.has(r.alice.view_hex));
  EXPECT_FALSE(log.has(r.bob.view_hex));
}
TEST(message_exchange, a_message_sent_again_after_a_crash_is_known_as_the_same)
{
  pair_rig r;
  const std::size_t at = r.alice.store->add_message(r.alice.state, 1, message_type::note, message_direction::out, "step");
  const std::uint32_t id = r.alice.store->get_all_messages()[at].id;
  const std::string file = r.alice.state.mms_file;
  std::string before_send;
  {
    std::ifstream in(file, std::ios::binary);
    before_send.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_FALSE(before_send.empty());
  r.alice.store->send_message(r.alice.state, id);
  // The mark is in the file at once, not only with the wallet's next store.
  const auto reopened = [&] {
    auto s = std::make_unique<mms::message_store>(std::make_unique<net::http::client>());
    s->set_options(r.service.url(), orvik::wipeable_string(alice_account.login));
    s->read_from_file(r.alice.state, file, false);
    return s;
  };
  EXPECT_EQ(reopened()->get_message_by_id(id).state, mms::message_state::sent);

  // A crash between the service's taking and that mark: the file still says ready.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << before_send;
  r.alice.store = reopened();
  ASSERT_EQ(r.alice.store->get_message_by_id(id).state, mms::message_state::ready_to_send);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // a later timestamp: only the content can match
  r.alice.store->send_message(r.alice.state, id);
  // Another message of the same text is another message.
  r.send(message_type::note, "step");

  const std::vector<std::string> travelled = lines_of(model("digests", "{\"record\": \"" + r.service.record() + "\"}"));
  ASSERT_EQ(travelled.size(), 3u);
  const auto fields = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
      out.push_back(w);
    return out;
  };
  const std::vector<std::string> first = fields(travelled[0]), again = fields(travelled[1]), other = fields(travelled[2]);
  ASSERT_EQ(first.size(), 5u);
  ASSERT_EQ(again.size(), 5u);
  ASSERT_EQ(other.size(), 5u);
  EXPECT_NE(first[4], again[4]) << "the resend was made at another time";
  EXPECT_EQ(std::vector<std::string>(first.begin() + 1, first.end() - 1),
            std::vector<std::string>(again.begin() + 1, again.end() - 1));
  EXPECT_NE(first[1], other[1]);
  EXPECT_NE(first[2], other[2]);
  EXPECT_NE(first[3], other[3]);
  for (const std::string& line : lines_of(model("sent", "{\"record\": \"" + r.service.record() + "\", \"secrets\": {}}")))
    EXPECT_NE(line.find(" ok "), std::string::npos) << line;

  // Bob takes one copy of the resent message, and the other note.
  std::vector<mms::message> got;
  EXPECT_TRUE(r.bob.store->check_for_messages(r.bob.state, got));
  EXPECT_EQ(r.contents_of_bob(), (std::vector<std::string>{"step", "step"}));
  EXPECT_EQ(got.size(), 2u);
}
} // namespace mms_exchange_cases
