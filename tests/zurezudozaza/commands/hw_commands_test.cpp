// The hardware device commands on a real engine whose account sits on test devices: the
// refusals that leave the device alone, every outcome line of the key-image sync a
// cold-syncing device can reach in this build, and the reconnect failures, one of them
// through a compiled translation catalogue.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/i18n.h"
#include "device/device_default.hpp"
#include "engine_shell_support.h"
#include "orvik/hex.h"
#include "orvik/span.h"
#include "wallet/support/rpc_client_rig.h"
#include "zazorededa_basic/tx_extra.h"
#include "test_paths.h"

namespace {

// A software device that reports itself as a Ledger and may claim cold key-image sync
// without offering the cold interface.
struct claimed_device : hw::core::device_default
{
  bool cold_sync = false;
  bool connect_result = true;
  std::string connect_error;
  int connects = 0;

  bool has_ki_cold_sync() const override { return cold_sync; }
  device_type get_type() const override { return LEDGER; }
  bool connect() override
  {
    ++connects;
    if (!connect_error.empty())
      throw std::runtime_error(connect_error);
    return connect_result;
  }
};

// A device that hands over key images the way the cold interface says.
struct cold_device : claimed_device, hw::device_cold
{
  enum class answer
  {
    nothing,
    one_record,
    throws,
    records,
  };
  answer how = answer::nothing;
  signed_key_images records_to_give;
  // What the wallet's lookup gave for each output's transaction public key.
  std::vector<crypto::public_key> tx_keys_seen;
  int syncs = 0;
  std::size_t transfers_seen = 12345;

  cold_device() { cold_sync = true; }
  void sync_key_images(hw::cold_wallet_hooks* wallet, const std::vector<tools::transfer_details>& transfers,
                       signed_key_images& key_images) override
  {
    ++syncs;
    transfers_seen = transfers.size();
    EXPECT_TRUE(wallet && wallet->get_tx_pub_key);
    if (how == answer::throws)
      throw std::runtime_error("the device was unplugged");
    if (how == answer::one_record)
      key_images.emplace_back(crypto::key_image{}, crypto::signature{});
    if (how == answer::records)
    {
      for (const tools::transfer_details& td : transfers)
        tx_keys_seen.push_back(wallet->get_tx_pub_key(td));
      key_images = records_to_give;
    }
  }
  void sign_transaction_set(hw::cold_wallet_hooks*, const tools::unsigned_tx_set&, tools::signed_tx_set&,
                            hw::cold_sign_aux&) override
  {
    throw std::runtime_error("this device only syncs key images");
  }
  bool get_public_address_with_no_passphrase(zazorededa::account_public_address&) override { return false; }
};

struct device_rig : shell_test::engine_rig
{
  explicit device_rig(hw::device& dev)
  {
    w().init_type(hw::device::LEDGER);
    tools::vivero2::test_view::account(w()).set_device(dev);
  }
  ~device_rig() { tools::vivero2::test_view::account(w()).set_device(hw::get_device("default")); }
};

bool has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

// An owned output with a one-time key of our own, and the record a device signing with
// that key hands over: the key image, signed by a ring of that one key over itself.
struct owned_output
{
  tools::transfer_details td;
  crypto::public_key tx_pub_key;
  std::pair<crypto::key_image, crypto::signature> record;
};

owned_output make_output(std::uint64_t amount, std::uint64_t height)
{
  owned_output o;
  crypto::public_key pub;
  crypto::secret_key sec;
  crypto::generate_keys(pub, sec);
  zazorededa::tx_out out;
  out.amount = 0;
  out.target = zazorededa::txout_to_key{pub};
  o.td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(out); });
  crypto::secret_key r;
  crypto::generate_keys(o.tx_pub_key, r);
  o.td.m_tx.edit([&](zazorededa::transaction_prefix& p) { zazorededa::add_tx_pub_key_to_extra(p, o.tx_pub_key); });
  o.td.m_amount = amount;
  o.td.m_block_height = height;
  o.td.m_txid.data[0] = static_cast<char>(height);
  crypto::key_image ki;
  crypto::generate_key_image(pub, sec, ki);
  crypto::hash message;
  std::memcpy(&message, &ki, sizeof(message));
  const crypto::public_key* ring[] = {&pub};
  crypto::signature sig;
  crypto::generate_ring_signature(message, ki, ring, 1, sec, 0, &sig);
  o.record = {ki, sig};
  return o;
}

rpc_client_test::scripted_reply spent_reply(std::vector<std::int32_t> statuses)
{
  rpc_client_test::ps::array_entry a(std::in_place_type<rpc_client_test::ps::array_entry_t<std::int32_t>>);
  std::get<rpc_client_test::ps::array_entry_t<std::int32_t>>(a.base()).m_values = std::move(statuses);
  return rpc_client_test::reply({{"spent_status", rpc_client_test::ps::storage_entry(std::move(a))}});
}

TEST(hw_commands, software_wallet_refuses_both_commands)
{
  shell_test::engine_rig rig;
  for (const char* name : {"hw_key_images_sync", "hw_reconnect"})
  {
    const std::string out = rig.run(name, {});
    EXPECT_EQ("Error: command only supported by HW wallet\n", out) << name;
  }
  EXPECT_EQ(0, rig.shell.pauses);
}

TEST(hw_commands, a_device_without_cold_sync_is_not_touched)
{
  claimed_device dev;
  device_rig rig(dev);
  const std::string out = rig.run("hw_key_images_sync", {});
  EXPECT_EQ("Error: hw wallet does not support cold KI sync\n", out);
  EXPECT_EQ(0, rig.shell.pauses);
  EXPECT_EQ(0u, rig.w().device_key_image_sync_time());
}

TEST(hw_commands, key_image_sync_outcomes)
{
  const std::string confirm = "Please confirm the key image sync on the device";
  const std::string failed = "Error: Failed to import key images";
  {
    // Claims the sync but lacks the cold interface: the engine's refusal text.
    claimed_device dev;
    dev.cold_sync = true;
    device_rig rig(dev);
    const std::string out = rig.run("hw_key_images_sync", {});
    EXPECT_TRUE(has(out, confirm)) << out;
    EXPECT_TRUE(has(out, failed + ": Device does not implement cold signing interface")) << out;
    EXPECT_EQ(1, rig.shell.pauses);
  }
  struct row
  {
    cold_device::answer how;
    bool trusted;
    std::string line;
    bool sync_time_set;
  } rows[] = {
    // Nothing imported: height 0.
    {cold_device::answer::nothing, true, failed, true},
    {cold_device::answer::nothing, false, failed, true},
    {cold_device::answer::throws, true, failed + ": the device was unplugged", false},
    // More images than owned outputs.
    {cold_device::answer::one_record, true,
     failed + ": The blockchain is out of date compared to the signed key images", false},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.line);
    cold_device dev;
    dev.how = r.how;
    device_rig rig(dev);
    rig.w().set_trusted_daemon(r.trusted);
    const std::string out = rig.run("hw_key_images_sync", {});
    EXPECT_EQ(confirm + "\n" + r.line + "\n", out);
    EXPECT_EQ(1, dev.syncs);
    EXPECT_EQ(0u, dev.transfers_seen);
    EXPECT_EQ(1, rig.shell.pauses);
    EXPECT_EQ(r.sync_time_set, rig.w().device_key_image_sync_time() != 0);
    EXPECT_EQ(std::string::npos, out.find("Key images synchronized to height")) << out;
  }
}

TEST(hw_commands, key_images_of_owned_outputs_untrusted_daemon)
{
  cold_device dev;
  device_rig rig(dev);
  rig.w().set_trusted_daemon(false);
  auto& transfers = tools::vivero2::test_view::transfers(rig.w());
  std::vector<owned_output> outputs = {make_output(300000000, 40), make_output(5, 42)};
  for (const auto& o : outputs)
  {
    transfers.push_back(o.td);
    dev.records_to_give.push_back(o.record);
  }
  dev.how = cold_device::answer::records;
  const std::string out = rig.run("hw_key_images_sync", {});
  EXPECT_EQ("Please confirm the key image sync on the device\n"
            "Key images synchronized to height 42\n"
            "Running untrusted daemon, cannot determine which transaction output is spent. Use a trusted daemon "
            "with --trusted-daemon and run rescan_spent\n",
            out);
  EXPECT_EQ(2u, dev.transfers_seen);
  ASSERT_EQ(2u, dev.tx_keys_seen.size());
  for (std::size_t i = 0; i < 2; ++i)
  {
    EXPECT_EQ(outputs[i].tx_pub_key, dev.tx_keys_seen[i]);
    EXPECT_TRUE(transfers[i].m_key_image_known);
    EXPECT_TRUE(transfers[i].m_key_image == outputs[i].record.first);
  }
  EXPECT_NE(0u, rig.w().device_key_image_sync_time());
  transfers.clear();
}

TEST(hw_commands, key_images_of_owned_outputs_trusted_daemon)
{
  struct row
  {
    std::vector<std::int32_t> statuses;
    std::vector<bool> frozen;
    std::string line;
    std::size_t swept_records;
  } rows[] = {
    {{0, 0}, {false, false}, "0.00000000 spent, 30.00000005 unspent", 0},
    {{1, 0}, {false, false}, "30.00000000 spent, 0.00000005 unspent", 1},
    // any status but 0 counts as spent; only 1 has its spender looked for
    {{1, 2}, {false, false}, "30.00000005 spent, 0.00000000 unspent", 1},
    // a frozen output counts nowhere and its spender is not looked for
    {{1, 0}, {true, false}, "0.00000000 spent, 0.00000005 unspent", 0},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.line);
    daemon_standin::standin_server server({}, {});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    cold_device dev;
    device_rig rig(dev);
    rig.w().set_offline(false);
    ASSERT_TRUE(rig.w().init("127.0.0.1:" + std::to_string(server.port()), boost::none, "", 0, true,
                             orvik::net_utils::ssl_support_t::disabled));
    server.script().add_path_reply("/is_key_image_spent", spent_reply(r.statuses));
    server.script().add_path_reply("/gettransactions", rpc_client_test::reply({{"txs", rpc_client_test::sections({})}}));
    auto& transfers = tools::vivero2::test_view::transfers(rig.w());
    std::vector<owned_output> outputs = {make_output(3000000000, 40), make_output(5, 42)};
    for (std::size_t i = 0; i < outputs.size(); ++i)
    {
      outputs[i].td.m_frozen = r.frozen[i];
      transfers.push_back(outputs[i].td);
      dev.records_to_give.push_back(outputs[i].record);
    }
    dev.how = cold_device::answer::records;
    const std::string out = rig.run("hw_key_images_sync", {});
    EXPECT_EQ("Please confirm the key image sync on the device\nKey images synchronized to height 42\n" + r.line +
                "\n",
              out);
    EXPECT_EQ(r.statuses[0] != 0, transfers[0].m_spent);
    EXPECT_EQ(r.statuses[1] != 0, transfers[1].m_spent);
    // an output spent without change to us is recorded once, under the all-zero id
    EXPECT_EQ(r.swept_records, tools::vivero2::test_view::confirmed(rig.w()).count(crypto::hash{}));
    transfers.clear();
    tools::vivero2::test_view::confirmed(rig.w()).clear();

    // One request carried every key image, in record order.
    std::vector<std::string> asked;
    for (const auto& request : server.requests())
      if (request.target == "/is_key_image_spent")
        asked.push_back(request.body);
    ASSERT_EQ(1u, asked.size());
    // No spender among the wallet's transactions: the transaction request goes out empty.
    std::size_t transaction_requests = 0;
    for (const auto& request : server.requests())
      if (request.target == "/gettransactions")
        ++transaction_requests;
    EXPECT_EQ(1u, transaction_requests);
    const std::size_t first = asked[0].find(orvik::to_hex::string(orvik::as_byte_span(outputs[0].record.first)));
    const std::size_t second = asked[0].find(orvik::to_hex::string(orvik::as_byte_span(outputs[1].record.first)));
    EXPECT_NE(std::string::npos, first);
    EXPECT_NE(std::string::npos, second);
    EXPECT_LT(first, second);
  }
}

TEST(hw_commands, key_image_import_refusals)
{
  shell_test::engine_rig rig;
  auto& transfers = tools::vivero2::test_view::transfers(rig.w());
  owned_output a = make_output(10, 7);
  owned_output b = make_output(20, 8);
  transfers.push_back(a.td);
  std::uint64_t spent = 0, unspent = 0;
  struct row
  {
    std::pair<crypto::key_image, crypto::signature> record;
    std::string prefix;
  };
  // another output's record: its signature does not verify against this output's key
  auto small_order = a.record;
  std::memset(&small_order.first, 0, sizeof(small_order.first)); // the all-zero point has order 4
  const row rows[] = {
    {b.record, "Signature check failed 0/1, key image "},
    {small_order, "Key image out of validity domain: input 0/1, key image "},
  };
  for (const auto& r : rows)
  {
    SCOPED_TRACE(r.prefix);
    try
    {
      rig.w().import_key_images({r.record}, 0, spent, unspent, false);
      ADD_FAILURE();
    }
    catch (const std::exception& e)
    {
      EXPECT_EQ(0u, std::string(e.what()).rfind(r.prefix, 0)) << e.what();
    }
    EXPECT_FALSE(transfers[0].m_key_image_known);
  }
  // A spender among the wallet's own transactions: fetched and read before anything is
  // stored, so whatever the daemon gets wrong leaves the wallet as it was.
  owned_output change = make_output(4, 9);
  zazorededa::txin_to_key in;
  in.k_image = a.record.first;
  change.td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vin.push_back(in); });
  transfers.push_back(change.td);
  rig.w().set_offline(false);
  daemon_standin::standin_server server({}, {});
  std::string error;
  ASSERT_TRUE(server.start(error)) << error;
  ASSERT_TRUE(rig.w().init("127.0.0.1:" + std::to_string(server.port()), boost::none, "", 0, true,
                           orvik::net_utils::ssl_support_t::disabled));
  const auto entry = [](const char* hex, bool in_pool) {
    rpc_client_test::ps::section e;
    e.m_entry_map["as_hex"] = rpc_client_test::ps::storage_entry(std::string(hex));
    e.m_entry_map["in_pool"] = rpc_client_test::ps::storage_entry(in_pool);
    return e;
  };
  struct daemon_row
  {
    boost::optional<rpc_client_test::scripted_reply> spent_status;
    boost::optional<rpc_client_test::scripted_reply> transactions;
    std::string error;
  };
  const daemon_row daemon_rows[] = {
    {rpc_client_test::reply({}, "BUSY"), boost::none, "daemon is busy"},
    {spent_reply({}), boost::none,
     "daemon returned wrong response for is_key_image_spent, wrong amounts count = 0, expected 1"},
    {spent_reply({1}), rpc_client_test::reply({}, "BUSY"), "daemon is busy"},
    {spent_reply({1}), rpc_client_test::reply({}, "Failed"), "gettransactions"},
    {spent_reply({1}), rpc_client_test::reply({{"txs", rpc_client_test::sections({})}}),
     "daemon returned wrong response for gettransactions, wrong count = 0, expected 1"},
    {spent_reply({1}), rpc_client_test::reply({{"txs", rpc_client_test::sections({entry("00", true)})}}),
     "spent tx isn't supposed to be in txpool"},
    {spent_reply({1}), rpc_client_test::reply({{"txs", rpc_client_test::sections({entry("zz", false)})}}),
     "Failed to get tx from daemon"},
  };
  for (const daemon_row& r : daemon_rows)
  {
    SCOPED_TRACE(r.error);
    server.script().set_path_reply("/is_key_image_spent", r.spent_status);
    server.script().set_path_reply("/gettransactions", r.transactions);
    try
    {
      rig.w().import_key_images({a.record}, 0, spent, unspent, true);
      ADD_FAILURE();
    }
    catch (const std::exception& e)
    {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(r.error)) << e.what();
    }
    EXPECT_FALSE(transfers[0].m_key_image_known);
    EXPECT_FALSE(transfers[0].m_spent);
    EXPECT_TRUE(tools::vivero2::test_view::confirmed(rig.w()).empty());
  }
  transfers.clear();
}

TEST(hw_commands, engine_import_checks)
{
  shell_test::engine_rig rig;
  std::uint64_t spent = 7, unspent = 9;
  EXPECT_EQ(0u, rig.w().import_key_images({}, 0, spent, unspent, false));
  EXPECT_EQ(0u, spent);
  EXPECT_EQ(0u, unspent);
  try
  {
    rig.w().import_key_images({}, 1, spent, unspent, false);
    ADD_FAILURE();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_EQ(std::string("Offset larger than known outputs"), e.what());
  }
  // The software device has no cold sync: a plain runtime error, not a wallet error.
  try
  {
    rig.w().cold_key_image_sync(spent, unspent);
    ADD_FAILURE();
  }
  catch (const tools::error::wallet_internal_error&)
  {
    ADD_FAILURE();
  }
  catch (const std::runtime_error& e)
  {
    EXPECT_EQ(std::string("Device does not support cold ki sync protocol"), e.what());
  }
}

TEST(hw_commands, reconnect_failures)
{
  // The registry owns what it holds.
  auto* owned = new claimed_device;
  ASSERT_TRUE(hw::register_device("ReconnectTest", owned));
  claimed_device& dev = *owned;
  device_rig rig(dev);
  rig.w().m_device_name = "ReconnectTest";

  EXPECT_EQ("", rig.run("hw_reconnect", {}));
  dev.connect_result = false;
  EXPECT_EQ("Error: Failed to reconnect device\n", rig.run("hw_reconnect", {}));
  dev.connect_error = "Device is locked by its owner";
  EXPECT_EQ("Error: Failed to reconnect device: Device is locked by its owner\n", rig.run("hw_reconnect", {}));
  EXPECT_EQ(3, rig.shell.pauses);
  EXPECT_EQ(3, dev.connects);

  // Both pieces pass through the catalogue; these two texts are used by this test alone.
  const std::filesystem::path dir = rig.dir.path + "/translations";
  std::filesystem::create_directories(dir);
  const std::string cmd = "/usr/bin/lrelease -silent " + test_paths::test_data("/zurezudozaza/hw_commands_de.ts -qm ") +
                          (dir / "hw_commands_de.qm").string();
  ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
  ASSERT_EQ(0, i18n_set_language(dir.c_str(), "hw_commands", "de"));
  EXPECT_EQ("Error: Ger\xc3\xa4t nicht wieder verbunden: Das Ger\xc3\xa4t ist gesperrt\n", rig.run("hw_reconnect", {}));
}

} // namespace

namespace {
// Keys on a device: no key shown, no spend proof, no signature; the device refusal comes
// before the word count.
TEST(hw_commands, proof_commands_refused_on_a_device)
{
  claimed_device dev;
  device_rig rig(dev);
  const std::string txid(64, 'a');
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
    {"get_tx_key", {txid}}, {"get_tx_key", {}}, {"get_spend_proof", {}}, {"get_spend_proof", {txid}},
    {"sign", {}},           {"sign", {"f"}},           {"get_reserve_proof", {}}, {"get_reserve_proof", {"all"}},
  };
  for (const auto& r : rows)
  {
    bool result = false;
    EXPECT_EQ("Error: command not supported by HW wallet\n", rig.run(r.first, r.second, &result)) << r.first;
    EXPECT_TRUE(result);
  }
  EXPECT_EQ(0, rig.shell.pauses);
  EXPECT_EQ(0, dev.connects);
}
} // namespace
