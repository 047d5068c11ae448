// The checks every console command makes before its handler, over the real command table: on
// a background-syncing wallet and on a key-device wallet each gated command prints its own
// refusal and its handler is not entered; every other command reaches its handler.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zurezudozaza/commands/command_context.h"
#include "zurezudozaza/commands/command_record.h"
#include "zurezudozaza/engine_shell_support.h"

namespace {

const std::string MULTISIG_OFF =
  "Error: Multisig is disabled.\n"
  "Error: Multisig is an experimental feature and may have bugs. Things that could go wrong include: funds sent to "
  "a multisig wallet can't be spent at all, can only be spent with the participation of a malicious group member, "
  "or can be stolen by a malicious group member.\n"
  "Error: You can enable it with:\n"
  "Error:   set enable-multisig-experimental 1\n";
const std::string ON_DEVICE = "Error: command not supported by HW wallet\n";

// What each command refuses before anything else: the background refusal's ending, a key
// device, multisig turned off. Commands not named here refuse none of them.
struct refusals
{
  const char* background = nullptr;
  bool device = false;
  bool multisig = false;
};

const std::map<std::string, refusals>& expected_refusals()
{
  static const std::map<std::string, refusals> table = [] {
    std::map<std::string, refusals> t = {
      {"address_book", {"cannot get address book"}},
      {"set_tx_note", {"cannot set tx note"}},
      {"get_tx_note", {"cannot get tx note"}},
      {"set_description", {"cannot set description"}},
      {"get_description", {"cannot get description"}},
      {"export_key_images", {"cannot export key images", true}},
      {"import_key_images", {"cannot import key images", true}},
      {"export_outputs", {"cannot export outputs", true}},
      {"import_outputs", {"cannot import outputs", true}},
      {"get_tx_key", {"cannot get tx key", true}},
      {"set_tx_key", {"cannot set tx key"}},
      {"get_tx_proof", {"cannot get tx proof"}},
      {"get_spend_proof", {"cannot get spend proof", true}},
      {"get_reserve_proof", {"cannot get reserve proof", true}},
      {"sign", {"cannot sign", true}},
      {"rescan_bc", {"cannot rescan"}},
      {"rescan_spent", {"cannot rescan spent"}},
      {"scan_tx", {"cannot scan tx"}},
      {"freeze", {"cannot freeze/thaw"}},
      {"thaw", {"cannot freeze/thaw"}},
      {"frozen", {"cannot see frozen key images"}},
      {"sweep_all", {"cannot sweep"}},
      {"sweep_account", {"cannot sweep"}},
      {"sweep_below", {"cannot sweep"}},
      {"sweep_single", {"cannot sweep"}},
      {"sweep_unmixable", {"cannot sweep"}},
      {"transfer", {"cannot transfer"}},
      {"prepare_multisig", {nullptr, false, true}},
      {"make_multisig", {nullptr, false, true}},
      {"exchange_multisig_keys", {nullptr, false, true}},
      {"export_multisig_info", {nullptr, false, true}},
      {"import_multisig_info", {nullptr, false, true}},
      {"sign_multisig", {nullptr, false, true}},
      {"submit_multisig", {nullptr, false, true}},
      {"export_raw_multisig_tx", {nullptr, true, true}},
    };
    // The mms command and its help entries share one dispatcher.
    for (const zazorededa::shell_command* record : zazorededa::shell_command_table())
      if (std::string(record->name()).rfind("mms", 0) == 0)
        t[record->name()] = {nullptr, false, true};
    return t;
  }();
  return table;
}

enum class wallet_state
{
  background_syncing,
  key_device,
  key_device_multisig_on,
};

// The refusal a command prints first in the state; empty when it has none there.
std::string refusal_in(wallet_state state, const refusals& r)
{
  switch (state)
  {
  case wallet_state::background_syncing:
    if (r.multisig)
      return MULTISIG_OFF;
    return r.background ? std::string("Error: background syncing wallet ") + r.background + "\n" : "";
  case wallet_state::key_device:
    if (r.multisig)
      return MULTISIG_OFF;
    return r.device ? ON_DEVICE : "";
  case wallet_state::key_device_multisig_on:
    return r.device ? ON_DEVICE : "";
  }
  return "";
}

int probe_entries = 0;
bool probe_handler(zazorededa::command_context&, const std::vector<std::string>&)
{
  ++probe_entries;
  return true;
}

struct gate_rig : shell_test::engine_rig
{
  explicit gate_rig(wallet_state state)
  {
    if (state == wallet_state::background_syncing)
      tools::vivero2::test_view::background_syncing(w()) = true;
    else
      w().init_type(hw::device::LEDGER);
    w().m_enable_multisig = state == wallet_state::key_device_multisig_on;
  }
  ~gate_rig()
  {
    tools::vivero2::test_view::background_syncing(w()) = false;
    w().init_type(hw::device::SOFTWARE);
  }
};

TEST(command_gates, every_record_refuses_before_its_handler)
{
  std::map<std::string, bool> named;
  for (const auto& e : expected_refusals())
    named[e.first] = false;
  std::size_t refused = 0;
  for (wallet_state state :
       {wallet_state::background_syncing, wallet_state::key_device, wallet_state::key_device_multisig_on})
  {
    gate_rig rig(state);
    for (const zazorededa::shell_command* record : zazorededa::shell_command_table())
    {
      if (!record->on_engine())
        continue;
      const auto found = expected_refusals().find(record->name());
      if (found != expected_refusals().end())
        named[record->name()] = true;
      const std::string refusal = found == expected_refusals().end() ? "" : refusal_in(state, found->second);
      SCOPED_TRACE(std::string(record->name()) + " in state " + std::to_string(int(state)));

      // The record's gates in front of a handler that counts its entries.
      const zazorededa::shell_command probe(record->name(), record->usage(), record->description(), &probe_handler,
                                            record->gates());
      probe_entries = 0;
      testing::internal::CaptureStdout();
      rig.backend.run_record(probe, {});
      EXPECT_EQ(refusal, testing::internal::GetCapturedStdout());
      EXPECT_EQ(refusal.empty() ? 1 : 0, probe_entries);
      if (refusal.empty())
        continue;

      // The real command: the refusal alone, and the result it has always had.
      bool result = false;
      EXPECT_EQ(refusal, rig.run(record->name(), {}, &result));
      EXPECT_EQ(refusal == ON_DEVICE, result);
      ++refused;
    }
  }
  for (const auto& n : named)
    EXPECT_TRUE(n.second) << n.first << " is no command";
  EXPECT_GT(refused, 0u);
}

} // namespace
