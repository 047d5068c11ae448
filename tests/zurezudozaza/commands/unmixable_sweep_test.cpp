// "sweep_unmixable" on a real engine holding one old, clear-amount output too small to pay
// any fee, with a scripted daemon whose histogram lists no amount at all: the refusal,
// the discard question and what each answer does to the output.
#include <gtest/gtest.h>

#include <string>

#include "daemon_standin/standin_server.h"
#include "daemon_version_reply.h"
#include "engine_shell_support.h"
#include "piped_stdin.h"
#include "wallet/support/test_view.h"

namespace unmixable_sweep_test {

namespace ps = orvik::serialization;
using access = tools::vivero2::test_view;

daemon_standin::scripted_reply ok_reply()
{
  daemon_standin::scripted_reply r;
  r.status_text = std::string("OK");
  return r;
}

struct unmixable_sweep : ::testing::Test
{
  shell_test::engine_rig rig;
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};

  void SetUp() override
  {
    std::string error;
    ASSERT_TRUE(server->start(error)) << error;
    auto& script = server->script();
    script.add_method_reply("get_version", shell_test::daemon_version_reply(0x30005, 1000));
    daemon_standin::scripted_reply info = ok_reply();
    info.tree.m_entry_map["height"] = std::uint64_t(1000);
    info.tree.m_entry_map["target_height"] = std::uint64_t(1000);
    info.tree.m_entry_map["block_weight_limit"] = std::uint64_t(600000);
    script.add_method_reply("get_info", info);
    daemon_standin::scripted_reply forks = ok_reply();
    forks.tree.m_entry_map["version"] = std::uint8_t(16);
    forks.tree.m_entry_map["enabled"] = true;
    forks.tree.m_entry_map["earliest_height"] = std::uint64_t(1);
    script.add_method_reply("hard_fork_info", forks);
    daemon_standin::scripted_reply fee = ok_reply();
    fee.tree.m_entry_map["fee"] = std::uint64_t(20000);
    fee.tree.m_entry_map["quantization_mask"] = std::uint64_t(10000);
    script.add_method_reply("get_fee_estimate", fee);
    // No amount has enough outputs on this chain: every old output is unmixable.
    daemon_standin::scripted_reply histogram = ok_reply();
    histogram.tree.m_entry_map["histogram"] = ps::array_entry(std::in_place_type<ps::array_entry_t<ps::section>>);
    script.add_method_reply("get_output_histogram", histogram);

    rig.w().set_offline(false);
    ASSERT_TRUE(rig.w().init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true,
                             orvik::net_utils::ssl_support_t::disabled));
    access::set_chain_height(rig.w(), 1000);
    auto& ts = access::transfers(rig.w());
    ts.emplace_back();
    tools::transfer_details& td = ts.back();
    td.m_amount = 1000;
    td.m_rct = false;
    td.m_block_height = 10;
    td.m_key_image_known = true;
    td.m_key_image.data[0] = 0x5a;
    crypto::public_key key{};
    key.data[0] = 0x11;
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back({1000, zazorededa::txout_to_key{key}}); });
  }
};

TEST_F(unmixable_sweep, too_small_to_pay_a_fee_offers_a_discard)
{
  const std::string refusal = "Error: Not enough money in unlocked balance\n";
  const std::string question = "Discarding 0.00001000 of unmixable outputs that cannot be spent, which can be "
                               "undone by \"rescan_spent\".  Is this okay?  (Y/Yes/N/No): ";
  struct row
  {
    const char* answer;
    bool frozen;
  } rows[] = {{"n\n", false}, {"", false}, {"yes\n", true}};
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.answer);
    rig.passwords.push_back("pw");
    bool result = false;
    std::string printed;
    {
      piped_stdin in(r.answer);
      printed = rig.run("sweep_unmixable", {"these", "words", "are", "ignored"}, &result);
    }
    EXPECT_TRUE(result);
    // Nothing follows the question, whatever the answer.
    EXPECT_EQ(printed.substr(printed.find(refusal)), refusal + question);
    EXPECT_EQ(access::transfers(rig.w())[0].m_frozen, r.frozen);
  }
  // Once discarded there is nothing left to sweep.
  rig.passwords.push_back("pw");
  EXPECT_EQ(rig.run("sweep_unmixable", {}), "Error: No unmixable outputs found\n");
}

} // namespace unmixable_sweep_test
