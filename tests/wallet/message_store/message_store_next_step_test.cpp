// The choice of the next multisig step: one table row per rule outcome, each with the
// stored messages, the wallet's state and the exact step list or wait text expected.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "message_store_support.h"
#include "net/http.h"
#include "wallet/message_store/message_store.h"

namespace mms_next_step_cases
{
namespace
{
using mms::message_direction;
using mms::message_processing;
using mms::message_state;
using mms::message_type;

const auto in = message_direction::in;
const auto out = message_direction::out;
const auto waiting = message_state::waiting;
const auto sent = message_state::sent;
const auto processed = message_state::processed;

struct stored
{
  std::uint32_t id;
  message_type type;
  message_direction direction;
  message_state state;
  std::uint32_t signer;
  std::uint32_t height = 0;
  std::uint32_t round = 0;
};

struct expected_step
{
  message_processing processing;
  std::vector<std::uint32_t> ids;
  std::uint32_t receiver = 0;
};

enum wallet_kind
{
  plain,
  exchanging,
  ready,
  ready_partial
};

struct next_case
{
  const char* name;
  std::vector<stored> messages;
  wallet_kind wallet = plain;
  bool force_sync = false;
  std::vector<expected_step> steps;
  const char* wait = "";
  bool complete_config = true;
  std::uint32_t rounds_passed = 0;
};

const char* const key_set_wait =
  "Wallet can't go multisig because key sets from other signers are missing or not complete.";
const char* const sync_wait = "Syncing not done because multisig sync data from other signers are missing or not complete.";
const char* const sync_hint =
  "\nUse \"mms next sync\" if you want to sync with just 1 out of 2 authorized signers and transact just with them";
const char* const nothing_ready = "There are waiting messages, but nothing is ready to process under normal circumstances";

mms::store_contents group(const next_case& c)
{
  mms::store_contents s;
  s.active = true;
  s.num_authorized_signers = 3;
  s.num_required_signers = 2;
  s.nettype = zazorededa::TESTNET;
  for (std::uint32_t i = 0; i < 3; ++i)
  {
    mms::authorized_signer a;
    a.label = "s" + std::to_string(i);
    a.transport_address = "BM-" + std::to_string(i);
    a.pellar_address_known = c.complete_config || i != 2;
    a.pellar_address.m_spend_public_key.data[0] = static_cast<unsigned char>(i + 1);
    a.me = i == 0;
    a.index = i;
    s.signers.push_back(a);
  }
  for (const stored& m : c.messages)
  {
    mms::message r;
    r.id = m.id;
    r.type = m.type;
    r.direction = m.direction;
    r.state = m.state;
    r.signer_index = m.signer;
    r.wallet_height = m.height;
    r.round = m.round;
    r.content = "content " + std::to_string(m.id);
    s.messages.push_back(r);
    s.next_message_id = m.id + 1;
  }
  return s;
}

mms::multisig_wallet_state wallet(const next_case& c)
{
  mms::multisig_wallet_state st;
  st.nettype = zazorededa::TESTNET;
  st.multisig = c.wallet != plain;
  st.multisig_is_ready = c.wallet == ready || c.wallet == ready_partial;
  st.has_multisig_partial_key_images = c.wallet == ready_partial;
  st.multisig_rounds_passed = c.rounds_passed;
  st.num_transfer_details = 5;
  return st;
}

class next_step : public ::testing::TestWithParam<next_case>
{
};

TEST_P(next_step, decides_as_the_table_says)
{
  const next_case& c = GetParam();
  mms::message_store store(std::make_unique<net::http::client>());
  mms::message_store_test_access::fill(store, group(c));
  std::vector<mms::processing_data> steps{mms::processing_data{}};
  std::string wait = "stale";
  const bool possible = store.get_processable_messages(wallet(c), c.force_sync, steps, wait);
  EXPECT_EQ(possible, !c.steps.empty());
  EXPECT_EQ(wait, c.wait);
  ASSERT_EQ(steps.size(), c.steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i)
  {
    EXPECT_EQ(steps[i].processing, c.steps[i].processing) << "step " << i;
    EXPECT_EQ(steps[i].message_ids, c.steps[i].ids) << "step " << i;
    EXPECT_EQ(steps[i].receiving_signer_index, c.steps[i].receiver) << "step " << i;
  }
  // Asking changes nothing.
  EXPECT_TRUE(mms_test::same_contents(mms::message_store_test_access::contents(store), group(c)));
}

const auto ks = message_type::key_set;
const auto aks = message_type::additional_key_set;
const auto sync = message_type::multisig_sync_data;
const auto pst = message_type::partially_signed_tx;
const auto fst = message_type::fully_signed_tx;
const auto note = message_type::note;
const auto sc = message_type::signer_config;
const auto acd = message_type::auto_config_data;

const next_case cases[] = {
  {"fresh_store_prepares", {}, plain, false, {{message_processing::prepare_multisig, {}}}},
  {"own_key_set_sent_one_other_missing",
   {{1, ks, out, sent, 1}, {2, ks, out, sent, 2}, {3, ks, in, waiting, 1}},
   plain, false, {}, key_set_wait},
  {"both_key_sets_make_multisig",
   {{1, ks, out, sent, 1}, {2, ks, out, sent, 2}, {3, ks, in, waiting, 2}, {4, ks, in, waiting, 1}},
   plain, false, {{message_processing::make_multisig, {4, 3}}}},
  {"older_duplicate_key_set_wins",
   {{1, ks, out, sent, 1}, {2, ks, out, sent, 2}, {3, ks, in, waiting, 1}, {4, ks, in, waiting, 1},
    {5, ks, in, waiting, 2}},
   plain, false, {{message_processing::make_multisig, {3, 5}}}},
  {"no_own_key_set_prepares_whatever_waits",
   {{1, ks, in, waiting, 1}, {2, ks, in, waiting, 2}},
   plain, false, {{message_processing::prepare_multisig, {}}}},
  {"half_auto_config_blocks_signer_config",
   {{1, sc, in, waiting, 0}, {2, acd, in, waiting, 2}},
   plain, false, {}, "Auto-config cannot proceed because auto config data from other signers is not complete"},
  {"full_auto_config_in_signer_order",
   {{1, acd, in, waiting, 2}, {2, acd, in, waiting, 1}, {3, acd, in, processed, 1}},
   plain, false, {{message_processing::process_auto_config_data, {2, 1}}}},
  {"signer_config_first_whatever_waits",
   {{1, ks, in, waiting, 1}, {2, sc, in, processed, 0}, {3, sc, in, waiting, 0}, {4, sc, in, waiting, 0}},
   ready, false, {{message_processing::process_signer_config, {3}}}, "", false},
  {"incomplete_config_waits", {}, plain, false, {}, "The signer config is not complete.", false},
  {"key_exchange_round_matches",
   {{1, aks, in, waiting, 1, 0, 0}, {2, aks, in, waiting, 1, 0, 1}, {3, aks, in, waiting, 2, 0, 1}},
   exchanging, false, {{message_processing::exchange_multisig_keys, {2, 3}}}, "", true, 1},
  {"key_exchange_round_missing",
   {{1, aks, in, waiting, 1, 0, 1}, {2, aks, in, waiting, 2, 0, 0}},
   exchanging, false, {},
   "Wallet can't start another key exchange round because key sets from other signers are missing or not complete.",
   true, 1},
  {"partial_images_own_sync_first",
   {{1, sync, in, waiting, 1, 5}, {2, sync, in, waiting, 2, 5}},
   ready_partial, false, {{message_processing::create_sync_data, {}}}},
  {"sync_one_of_two_hint",
   {{1, sync, out, sent, 1, 5}, {2, sync, out, sent, 2, 5}, {3, sync, in, waiting, 2, 5}},
   ready_partial, false, {}, nullptr},
  {"sync_one_of_two_forced",
   {{1, sync, out, sent, 1, 5}, {2, sync, out, sent, 2, 5}, {3, sync, in, waiting, 2, 5}},
   ready_partial, true, {{message_processing::process_sync_data, {3}}}},
  {"sync_all_present",
   {{1, sync, out, sent, 1, 5}, {2, sync, in, waiting, 2, 5}, {3, sync, in, waiting, 1, 5}},
   ready_partial, false, {{message_processing::process_sync_data, {3, 2}}}},
  {"sync_other_height_ignored",
   {{1, sync, out, sent, 1, 5}, {2, sync, in, waiting, 2, 4}, {3, sync, in, waiting, 1, 4}},
   ready_partial, false, {}, sync_wait},
  {"sync_other_height_forced",
   {{1, sync, out, sent, 1, 4}, {2, sync, in, waiting, 2, 4}, {3, sync, in, waiting, 1, 4}},
   ready, true, {{message_processing::process_sync_data, {3, 2}}}},
  {"own_sync_at_other_height_not_sent",
   {{1, sync, out, sent, 1, 4}, {2, sync, in, waiting, 2, 5}},
   ready_partial, false, {{message_processing::create_sync_data, {}}}},
  {"fully_signed_submit_or_pass_on",
   {{1, note, in, waiting, 1}, {2, fst, in, waiting, 0}},
   ready, false,
   {{message_processing::submit_tx, {2}}, {message_processing::send_tx, {2}, 1}, {message_processing::send_tx, {2}, 2}}},
  {"received_partial_is_signed",
   {{1, pst, in, processed, 0}, {2, pst, in, waiting, 2}},
   ready, false, {{message_processing::sign_tx, {2}}}},
  {"own_partial_goes_to_each",
   {{1, pst, in, waiting, 0}},
   ready, false, {{message_processing::send_tx, {1}, 1}, {message_processing::send_tx, {1}, 2}}},
  {"waiting_sync_and_note_hints",
   {{1, note, in, waiting, 1}, {2, sync, in, waiting, 2, 5}, {3, ks, in, waiting, 1}},
   ready, false, {}, nullptr},
  {"waiting_other_type_only", {{1, ks, in, waiting, 1}}, ready, false, {}, nothing_ready},
  {"nothing_waits",
   {{1, note, in, processed, 1}, {2, pst, out, sent, 1}},
   ready, false, {}, "There are no messages waiting to be processed."},
};

std::vector<next_case> with_composed_texts()
{
  static const std::string sync_with_hint = std::string(sync_wait) + sync_hint;
  static const std::string both_hints = std::string(nothing_ready) +
                                        "\nUse \"mms next sync\" if you want to force processing of the waiting sync data" +
                                        "\nUse \"mms note\" to display the waiting notes";
  std::vector<next_case> out(std::begin(cases), std::end(cases));
  for (next_case& c : out)
  {
    if (c.wait)
      continue;
    c.wait = std::string(c.name) == "sync_one_of_two_hint" ? sync_with_hint.c_str() : both_hints.c_str();
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(rules, next_step, ::testing::ValuesIn(with_composed_texts()),
                         [](const ::testing::TestParamInfo<next_case>& info) { return std::string(info.param.name); });
} // namespace
} // namespace mms_next_step_cases
