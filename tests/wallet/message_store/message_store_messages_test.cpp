// Messages of the message store: ids, the fields of added messages, addressing what a
// multisig command made, lookups, state changes and deletions. Deletions at the
// transport service are read from the Bitmessage stand-in's record.
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bitmessage_standin_process.h"
#include "log_capture.h"
#include "net/http.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/message_store/message_store.h"

// Named, not anonymous: the folder compiles its suites in shared batches.
namespace mms_message_cases
{

namespace
{
using mms::message_direction;
using mms::message_state;
using mms::message_type;

const bitmessage_test::account me{"me:me-pw", "BM-me"};

struct rig
{
  std::string dir = bitmessage_test::temp_dir();
  std::unique_ptr<bitmessage_test::standin> own_service;
  const bitmessage_test::standin& service;
  mms::multisig_wallet_state state;
  std::unique_ptr<mms::message_store> store = std::make_unique<mms::message_store>(std::make_unique<net::http::client>());

  explicit rig(std::uint32_t n = 3, std::uint32_t m = 2) : rig(n, m, nullptr) {}
  // shared: a stand-in of the test's for cases that never reach the service (one start
  // instead of one per case).
  rig(std::uint32_t n, std::uint32_t m, const bitmessage_test::standin* shared)
    : own_service(shared ? nullptr : std::make_unique<bitmessage_test::standin>(std::vector<bitmessage_test::account>{me})),
      service(shared ? *shared : *own_service)
  {
    state.nettype = zazorededa::MAINNET;
    state.address.m_spend_public_key.data[0] = 9;
    state.mms_file = dir + "/w.mms";
    store->set_options(service.url(), orvik::wipeable_string(me.login));
    store->init(state, "me", me.address, n, m);
  }
  ~rig() { bitmessage_test::run_output("rm -rf " + bitmessage_test::shell_quote(dir)); }

  std::string file() const
  {
    std::ifstream in(state.mms_file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The trashMessage calls the service saw, their ids in order.
  std::vector<std::string> trashed() const
  {
    std::vector<std::string> out;
    std::istringstream in(service.check("calls"));
    for (std::string l; std::getline(in, l);)
      if (l.find(" trashMessage ") != std::string::npos)
        out.push_back(l);
    return out;
  }
};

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

std::vector<std::uint32_t> ids_of(const mms::message_store& s)
{
  std::vector<std::uint32_t> out;
  for (const mms::message& m : s.get_all_messages())
    out.push_back(m.id);
  return out;
}
} // namespace

TEST(message_store_messages, ids_grow_restart_with_init_and_continue_after_deletion)
{
  rig r;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(r.store->add_message(r.state, 1, message_type::note, message_direction::out, "n"),
              static_cast<std::size_t>(i));
  EXPECT_EQ(ids_of(*r.store), (std::vector<std::uint32_t>{1, 2, 3}));
  r.store->delete_message(2);
  EXPECT_EQ(ids_of(*r.store), (std::vector<std::uint32_t>{1, 3}));
  r.store->delete_all_messages();
  EXPECT_TRUE(r.store->get_all_messages().empty());
  r.store->add_message(r.state, 1, message_type::note, message_direction::out, "n");
  EXPECT_EQ(ids_of(*r.store), (std::vector<std::uint32_t>{4}));
  r.store->init(r.state, "me", me.address, 3, 2);
  r.store->add_message(r.state, 1, message_type::note, message_direction::out, "n");
  EXPECT_EQ(ids_of(*r.store), (std::vector<std::uint32_t>{1}));
}

struct added_case
{
  message_type type;
  message_direction direction;
  message_state state;
  std::uint32_t round;
};

TEST(message_store_messages, an_added_message_has_its_fields_and_is_saved)
{
  rig r;
  r.state.num_transfer_details = 17;
  r.state.multisig_rounds_passed = 2;
  const std::vector<added_case> cases = {
    {message_type::key_set, message_direction::out, message_state::ready_to_send, 0},
    {message_type::additional_key_set, message_direction::out, message_state::ready_to_send, 2},
    {message_type::additional_key_set, message_direction::in, message_state::waiting, 2},
    {message_type::multisig_sync_data, message_direction::in, message_state::waiting, 0},
    {message_type::partially_signed_tx, message_direction::in, message_state::waiting, 0},
    {message_type::note, message_direction::out, message_state::ready_to_send, 0},
  };
  log_capture log("wallet.mms:INFO");
  const std::uint64_t before = static_cast<std::uint64_t>(std::time(nullptr));
  for (const added_case& c : cases)
  {
    SCOPED_TRACE(mms::message_store::message_type_to_string(c.type));
    const std::string file_before = r.file();
    const std::size_t pos = r.store->add_message(r.state, 2, c.type, c.direction, std::string("\0body", 5));
    const mms::message& m = r.store->get_all_messages().at(pos);
    EXPECT_EQ(m.type, c.type);
    EXPECT_EQ(m.direction, c.direction);
    EXPECT_EQ(m.state, c.state);
    EXPECT_EQ(m.round, c.round);
    EXPECT_EQ(m.content, std::string("\0body", 5));
    EXPECT_EQ(m.signer_index, 2u);
    EXPECT_EQ(m.wallet_height, 17u);
    EXPECT_GE(m.created, before);
    EXPECT_EQ(m.modified, m.created);
    EXPECT_EQ(m.sent, 0u);
    EXPECT_EQ(m.hash, crypto::hash{});
    EXPECT_EQ(m.signature_count, 0u);
    EXPECT_TRUE(m.transport_id.empty());
    EXPECT_NE(r.file(), file_before);
  }
  EXPECT_TRUE(log.has("Added out message 1 for signer 2 of type key set"));
  EXPECT_TRUE(log.has("Added in message 3 for signer 2 of type additional key set"));
  auto again = std::make_unique<mms::message_store>(nullptr);
  again->read_from_file(r.state, r.state.mms_file, false);
  EXPECT_EQ(ids_of(*again), ids_of(*r.store));
}

struct created_case
{
  std::uint32_t n;
  std::uint32_t m;
  message_type type;
  std::vector<std::uint32_t> receivers;
  message_type stored_type;
  message_direction direction;
  std::string error;
};

TEST(message_store_messages, data_a_command_made_is_addressed_by_type)
{
  const std::vector<created_case> cases = {
    {3, 2, message_type::key_set, {1, 2}, message_type::key_set, message_direction::out, ""},
    {4, 2, message_type::additional_key_set, {1, 2, 3}, message_type::additional_key_set, message_direction::out, ""},
    {2, 2, message_type::multisig_sync_data, {1}, message_type::multisig_sync_data, message_direction::out, ""},
    {3, 2, message_type::partially_signed_tx, {0}, message_type::partially_signed_tx, message_direction::in, ""},
    {3, 1, message_type::partially_signed_tx, {0}, message_type::fully_signed_tx, message_direction::in, ""},
    {3, 2, message_type::fully_signed_tx, {0}, message_type::fully_signed_tx, message_direction::in, ""},
    {3, 2, message_type::note, {}, message_type::note, message_direction::out, "Illegal message type 5"},
    {3, 2, message_type::signer_config, {}, message_type::note, message_direction::out, "Illegal message type 6"},
    {3, 2, message_type::auto_config_data, {}, message_type::note, message_direction::out, "Illegal message type 7"},
    {3, 2, static_cast<message_type>(42), {}, message_type::note, message_direction::out, "Illegal message type 42"},
  };
  const bitmessage_test::standin service({me});
  for (const created_case& c : cases)
  {
    SCOPED_TRACE(std::to_string(static_cast<std::uint32_t>(c.type)) + " in " + std::to_string(c.m) + "/" +
                 std::to_string(c.n));
    rig r(c.n, c.m, &service);
    EXPECT_EQ(what_of([&] { r.store->process_wallet_created_data(r.state, c.type, "data"); }),
              c.error.empty() ? "none" : c.error);
    const auto& messages = r.store->get_all_messages();
    ASSERT_EQ(messages.size(), c.receivers.size());
    for (std::size_t i = 0; i < messages.size(); ++i)
    {
      EXPECT_EQ(messages[i].signer_index, c.receivers[i]);
      EXPECT_EQ(messages[i].type, c.stored_type);
      EXPECT_EQ(messages[i].direction, c.direction);
      EXPECT_EQ(messages[i].state,
                c.direction == message_direction::in ? message_state::waiting : message_state::ready_to_send);
      EXPECT_EQ(messages[i].content, "data");
    }
  }
}

TEST(message_store_messages, lookups_by_id)
{
  rig r;
  r.store->add_message(r.state, 1, message_type::note, message_direction::out, "a");
  r.store->add_message(r.state, 2, message_type::key_set, message_direction::in, "b");
  std::size_t index = 99;
  EXPECT_TRUE(r.store->get_message_index_by_id(2, index));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(r.store->get_message_index_by_id(1), 0u);
  mms::message m;
  EXPECT_TRUE(r.store->get_message_by_id(2, m));
  EXPECT_EQ(m.content, "b");
  EXPECT_EQ(r.store->get_message_by_id(1).content, "a");
  r.store->get_message_ref_by_id(1).content = "changed";
  EXPECT_EQ(r.store->get_all_messages()[0].content, "changed");

  log_capture log("wallet.mms:WARNING");
  index = 99;
  EXPECT_FALSE(r.store->get_message_index_by_id(7, index));
  EXPECT_EQ(index, 99u);
  EXPECT_FALSE(r.store->get_message_by_id(7, m));
  EXPECT_EQ(log.count("No message found with an id of 7"), 2u);
  for (const auto& call : std::vector<std::function<void()>>{
         [&] { r.store->get_message_index_by_id(7); }, [&] { r.store->get_message_by_id(7); },
         [&] { r.store->get_message_ref_by_id(7); }, [&] { r.store->set_message_processed_or_sent(7); },
         [&] { r.store->delete_message(7); }, [&] { r.store->delete_transport_message(7); }})
    EXPECT_EQ(what_of(call), "Invalid message id 7");
  EXPECT_EQ(r.store->get_all_messages().size(), 2u);
}

TEST(message_store_messages, state_changes_trash_consumed_copies_and_do_not_save)
{
  rig r;
  r.store->add_message(r.state, 1, message_type::key_set, message_direction::in, "in");     // 1: waiting
  r.store->add_message(r.state, 1, message_type::key_set, message_direction::out, "out");   // 2: ready to send
  r.store->add_message(r.state, 2, message_type::key_set, message_direction::in, "in2");    // 3: waiting, no id
  r.store->add_message(r.state, 2, message_type::note, message_direction::in, "sent");      // 4: sent below
  r.store->get_message_ref_by_id(1).transport_id = "bm-id-1";
  r.store->get_message_ref_by_id(2).transport_id = "bm-id-2";
  r.store->get_message_ref_by_id(4).state = message_state::sent;
  r.store->get_message_ref_by_id(4).transport_id = "bm-id-4";
  for (std::uint32_t id = 1; id <= 4; ++id)
    r.store->get_message_ref_by_id(id).modified = 5;
  const std::string file_before = r.file();

  mms::processing_data data;
  data.message_ids = {1, 2, 3, 4};
  r.store->set_messages_processed(data);
  const std::vector<message_state> expected = {message_state::processed, message_state::sent,
                                               message_state::processed, message_state::sent};
  for (std::uint32_t id = 1; id <= 4; ++id)
  {
    SCOPED_TRACE(id);
    EXPECT_EQ(r.store->get_message_by_id(id).state, expected[id - 1]);
    EXPECT_GT(r.store->get_message_by_id(id).modified, 5u);
  }
  // Only the consumed message with a transport copy is trashed.
  const std::vector<std::string> trashed = r.trashed();
  ASSERT_EQ(trashed.size(), 1u);
  EXPECT_EQ(trashed[0], "call=me trashMessage / application/xml; charset=utf-8");
  EXPECT_EQ(r.file(), file_before);
}

TEST(message_store_messages, deletion_trashes_the_transport_copy_and_keeps_the_order)
{
  rig r;
  for (int i = 0; i < 4; ++i)
    r.store->add_message(r.state, 1, message_type::note, message_direction::in, "m" + std::to_string(i));
  r.store->get_message_ref_by_id(2).transport_id = "bm-2";
  r.store->get_message_ref_by_id(4).transport_id = "bm-4";
  const std::string file_before = r.file();
  r.store->delete_message(1);
  r.store->delete_message(2);
  EXPECT_EQ(ids_of(*r.store), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(r.trashed().size(), 1u);
  r.store->delete_all_messages();
  EXPECT_EQ(r.trashed().size(), 2u);
  EXPECT_TRUE(r.store->get_all_messages().empty());
  EXPECT_EQ(r.file(), file_before);

  // A service that fails lets the deletion fail before the message goes.
  r.store->add_message(r.state, 1, message_type::note, message_direction::in, "x");
  r.store->get_message_ref_by_id(5).transport_id = "bm-5";
  r.service.script("trashMessage", "status", "500");
  EXPECT_EQ(what_of([&] { r.store->delete_message(5); }), "PyBitmessage returned HTTP status 500");
  EXPECT_EQ(ids_of(*r.store), (std::vector<std::uint32_t>{5}));
}

TEST(message_store_messages, type_and_hash_queries)
{
  rig r;
  EXPECT_FALSE(r.store->any_message_of_type(message_type::key_set, message_direction::in));
  r.store->add_message(r.state, 1, message_type::key_set, message_direction::in, "a");
  r.store->get_message_ref_by_id(1).state = message_state::cancelled;
  crypto::hash h{};
  h.data[3] = 7;
  r.store->get_message_ref_by_id(1).hash = h;
  EXPECT_TRUE(r.store->any_message_of_type(message_type::key_set, message_direction::in));
  EXPECT_FALSE(r.store->any_message_of_type(message_type::key_set, message_direction::out));
  EXPECT_FALSE(r.store->any_message_of_type(message_type::note, message_direction::in));
  EXPECT_TRUE(r.store->any_message_with_hash(h));
  h.data[3] = 8;
  EXPECT_FALSE(r.store->any_message_with_hash(h));
}

struct id_vector_case
{
  std::vector<std::uint32_t> ids;
  std::uint32_t count;
  bool complete;
};

TEST(message_store_messages, per_signer_id_vectors)
{
  rig r;
  const std::vector<id_vector_case> cases = {
    {{}, 0, false},       {{5}, 0, true},          {{0}, 0, true},          {{0, 3}, 1, true},
    {{0, 0}, 0, false},   {{9, 3, 0}, 1, false},   {{0, 3, 4}, 2, true},    {{1, 0, 4, 6}, 2, false},
  };
  for (const id_vector_case& c : cases)
  {
    SCOPED_TRACE(c.ids.size());
    EXPECT_EQ(r.store->get_other_signers_id_count(c.ids), c.count);
    EXPECT_EQ(r.store->message_ids_complete(c.ids), c.complete);
  }
}
} // namespace mms_message_cases
