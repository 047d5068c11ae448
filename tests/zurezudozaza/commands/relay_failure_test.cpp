// Handing over the transactions of one spending command when the daemon takes the first
// one relayed and refuses the next: what the wallet records, what is left to hand over
// and what the user is told.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "daemon_standin/standin_server.h"
#include "engine_shell_support.h"
#include "zurezudozaza/message_writers.h"
#include "orvik/hex.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace relay_failure_test {

daemon_standin::scripted_reply send_reply(const char* status, bool double_spend)
{
  daemon_standin::scripted_reply r;
  r.status_text = std::string(status);
  r.tree.m_entry_map["double_spend"] = double_spend;
  return r;
}

std::string id_of(const zazorededa::transaction& tx)
{
  return "<" + orvik::to_hex::string(orvik::as_byte_span(zazorededa::get_transaction_hash(tx))) + ">";
}

TEST(relay_failure, what_went_before_stays_relayed_and_recorded)
{
  shell_test::engine_rig rig;
  daemon_standin::server_options options;
  options.keep_requests = true;
  daemon_standin::standin_server server({}, options);
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  // The first relay is taken; every later one is refused as a double spend.
  server.script().add_path_reply("/sendrawtransaction", send_reply("OK", false));
  server.script().add_path_reply("/sendrawtransaction", send_reply("Failed", true));
  rig.w().set_offline(false);
  ASSERT_TRUE(rig.w().init("127.0.0.1:" + std::to_string(server.port()), boost::none, "", 0, true,
                           orvik::net_utils::ssl_support_t::disabled));

  // Three transactions of one command, told apart by their unlock times.
  std::vector<tools::pending_tx> ptx(3);
  std::vector<std::string> hex, ids;
  for (std::size_t i = 0; i < ptx.size(); ++i)
  {
    ptx[i].tx.version = 1;
    ptx[i].tx.unlock_time = 100 + i;
    const std::string blob = zazorededa::tx_to_blob(ptx[i].tx);
    hex.push_back(orvik::to_hex::string(
      orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size())));
    ids.push_back(id_of(ptx[i].tx));
  }
  const std::vector<tools::pending_tx> handed = ptx;

  testing::internal::CaptureStdout();
  std::exception_ptr caught;
  const zazorededa::file_write_step step;
  try
  {
    rig.backend.commit_or_save(ptx, false);
  }
  catch (const std::exception&)
  {
    caught = std::current_exception();
  }
  if (caught)
    rig.backend.handle_transfer_exception(caught, true, step);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(caught) << out;

  // The last transaction went first and was taken; the middle one was refused and the
  // hand-over stopped there, so the first was never sent.
  EXPECT_EQ(out, "Transaction successfully submitted, transaction " + ids[2] +
                   "\nYou can check its status by using the `show_transfers` command.\n"
                   "Error: transaction " + ids[1] + " was rejected by daemon\n"
                   "Error: Reason: double spend\n");
  ASSERT_EQ(2u, ptx.size());
  EXPECT_EQ(ids[0], id_of(ptx[0].tx));
  EXPECT_EQ(ids[1], id_of(ptx[1].tx));
  std::vector<std::string> sent;
  for (const daemon_standin::recorded_request& r : server.requests())
    if (r.target == "/sendrawtransaction")
      sent.push_back(r.body);
  ASSERT_EQ(2u, sent.size());
  EXPECT_NE(std::string::npos, sent[0].find(hex[2]));
  EXPECT_NE(std::string::npos, sent[1].find(hex[1]));

  // Only the relayed one is the wallet's outgoing transfer.
  std::list<std::pair<crypto::hash, tools::unconfirmed_transfer_details>> pending;
  rig.w().get_unconfirmed_payments_out(pending, boost::none);
  ASSERT_EQ(1u, pending.size());
  EXPECT_EQ(zazorededa::get_transaction_hash(handed[2].tx), pending.front().first);
  server.stop();
}

} // namespace relay_failure_test
