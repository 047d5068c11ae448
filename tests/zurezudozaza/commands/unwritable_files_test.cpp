// Every command that writes a file the user asked for, with that file unwritable while error
// lines are muted (as after a Ctrl-C that ended the shell): the failure is still on the screen.
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <utility>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/crypto.h"
#include "daemon_standin/standin_server.h"
#include "daemon_version_reply.h"
#include "engine_shell_support.h"
#include "orvik/hex.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/support/test_view.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "piped_stdin.h"
#include "zurezudozaza/message_writers.h"

namespace unwritable_files_cases {
namespace {

// The crash-safe writer writes name + ".new" first: a folder there (with a file in it) stops
// every write of name, for root too, and leaves name itself as it was.
struct blocked_file
{
  std::string folder;
  explicit blocked_file(const std::string& name) : folder(name + ".new")
  {
    std::filesystem::create_directory(folder);
    std::ofstream(folder + "/inside") << "x";
  }
  ~blocked_file() { std::filesystem::remove_all(folder); }
  blocked_file(const blocked_file&) = delete;
  blocked_file& operator=(const blocked_file&) = delete;
};

// The bytes of a file, or a mark for none.
std::string contents(const std::string& name)
{
  if (!std::filesystem::exists(name))
    return "(no file)";
  std::ifstream in(name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct row
{
  const char* command;
  std::vector<std::string> args;
  std::vector<std::string> passwords;
  // The file blocked, empty for none; and how the last line on the screen begins.
  std::string blocked;
  std::string shown;
  // What standard input holds for the command's question.
  std::string answers;
  // Run first, when set: what the daemon answers for this row.
  std::function<void()> before;
};

// Runs each row from the rig's folder with error lines muted, as after a Ctrl-C that ended
// the shell.
void run_rows(shell_test::engine_rig& rig, const std::vector<row>& rows)
{
  zazorededa::mute_error_lines(true);
  struct unmute_at_end
  {
    ~unmute_at_end() { zazorededa::mute_error_lines(false); }
  } unmute;
  for (const row& r : rows)
  {
    if (r.before)
      r.before();
    SCOPED_TRACE(std::string(r.command) + (r.args.empty() ? "" : " " + r.args.front()) + " (" + r.blocked + ")");
    rig.passwords.assign(r.passwords.begin(), r.passwords.end());
    std::string out;
    if (r.blocked.empty())
    {
      out = rig.run(r.command, r.args);
      EXPECT_EQ(r.shown, out);
      continue;
    }
    const std::string before = contents(r.blocked);
    {
      const blocked_file block(r.blocked);
      const piped_stdin input(r.answers);
      const std::filesystem::path before = std::filesystem::current_path();
      std::filesystem::current_path(rig.dir.path);
      out = rig.run(r.command, r.args);
      std::filesystem::current_path(before);
    }
    // The failure is the only error line, and the last.
    const std::size_t at = out.find(r.shown);
    EXPECT_NE(std::string::npos, at) << out;
    EXPECT_EQ(at, out.find("Error: ")) << out;
    EXPECT_EQ(out.size() - 1, out.find('\n', at)) << out;
    EXPECT_TRUE(rig.passwords.empty()) << "a password question was not reached";
    // The file is as it was, or still not there.
    EXPECT_EQ(before, contents(r.blocked));
  }
}

TEST(unwritable_files, every_written_file_says_so_while_error_lines_are_muted)
{
  shell_test::engine_rig rig;
  const std::string path = rig.path;
  const std::string file = rig.dir.path + "/asked_for";
  const std::string failed = "failed to save file ";
  // A set of no transactions to sign: the signed set is written to the working folder.
  const std::string unsigned_set = rig.dir.path + "/unsigned";
  ASSERT_TRUE(rig.w().save_tx({}, unsigned_set));
  const std::string signed_set = rig.dir.path + "/signed_pellar_tx";
  const std::vector<row> rows = {
    {"save", {}, {}, path, "Error: " + failed + "\"" + path + "\": ", "", {}},
    {"save_watch_only", {}, {"pw"}, path + "-watchonly.keys",
     "Error: Failed to save watch only wallet: " + failed + "\"" + path + "-watchonly.keys\": ", "", {}},
    {"password", {}, {"pw", "pw"}, path, "Error: Error with wallet rewrite: " + failed + "\"" + path + "\": ", "", {}},
    {"set", {"track-uses", "1"}, {"pw"}, path + ".keys", "Error: " + failed + "\"" + path + ".keys\": ", "", {}},
    {"set", {"priority", "2"}, {"pw"}, path + ".keys", "Error: could not change default priority\n", "", {}},
    {"export_transfers", {"output=" + file}, {}, file, "Error: " + failed + file + "\n", "", {}},
    {"export_key_images", {file}, {"pw"}, file, "Error: " + failed + file + "\n", "", {}},
    {"export_outputs", {"all", file}, {"pw"}, file, "Error: " + failed + file + "\n", "", {}},
    {"sign_transfer", {unsigned_set}, {"pw"}, signed_set, "Error: Failed to sign transaction\n", "y\n", {}},
    // The muting itself: an error that is no failed write is not shown.
    {"export_key_images", {}, {}, "", "", "", {}},
  };
  run_rows(rig, rows);
}

namespace ps = orvik::serialization;
using access = tools::vivero2::test_view;

daemon_standin::scripted_reply ok_reply(std::vector<std::pair<std::string, ps::storage_entry>> fields = {})
{
  daemon_standin::scripted_reply r;
  for (auto& f : fields)
    r.tree.m_entry_map[f.first] = std::move(f.second);
  r.status_text = std::string("OK");
  return r;
}

ps::storage_entry sections(std::vector<ps::section> v)
{
  ps::array_entry a(std::in_place_type<ps::array_entry_t<ps::section>>);
  std::get<ps::array_entry_t<ps::section>>(a.base()).m_values = std::move(v);
  return a;
}

std::string hex_of(const std::string& bytes)
{
  return orvik::to_hex::string(
    orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The daemon's answer to "/gettransactions" that gives tx, mined at height 10.
daemon_standin::scripted_reply transaction_reply(const zazorededa::transaction& tx)
{
  ps::section entry;
  entry.m_entry_map["tx_hash"] = ps::storage_entry(orvik::to_hex::string(orvik::as_byte_span(zazorededa::get_transaction_hash(tx))));
  entry.m_entry_map["as_hex"] = ps::storage_entry(hex_of(zazorededa::tx_to_blob(tx)));
  entry.m_entry_map["in_pool"] = ps::storage_entry(false);
  entry.m_entry_map["block_height"] = ps::storage_entry(std::uint64_t(10));
  return ok_reply({{"txs", sections({entry})}});
}

// The rig's wallet holding one old output of a clear amount, paid by a transaction of the
// chain's first blocks and spent by another (ring of one), with a scripted daemon that gives
// both transactions and the spent output's key: enough for every proof.
struct paid_rig
{
  static constexpr std::uint64_t amount = 500000000;
  shell_test::engine_rig rig;
  std::unique_ptr<daemon_standin::standin_server> server{new daemon_standin::standin_server({}, {})};
  zazorededa::transaction paying, spending;
  // Keys a row keeps readable over its command.
  std::unique_ptr<tools::wallet_keys_unlocker> held_open;

  paid_rig()
  {
    tools::vivero2& w = rig.w();
    crypto::public_key tx_public;
    crypto::secret_key tx_secret;
    crypto::generate_keys(tx_public, tx_secret);
    crypto::public_key output_key;
    crypto::key_image image;
    {
      const tools::wallet_keys_unlocker unlocked(w, true, orvik::wipeable_string("pw"));
      const zazorededa::account_keys& keys = w.get_account().get_keys();
      crypto::key_derivation derivation;
      EXPECT_TRUE(crypto::generate_key_derivation(keys.m_account_address.m_view_public_key, tx_secret, derivation));
      EXPECT_TRUE(crypto::derive_public_key(derivation, 0, keys.m_account_address.m_spend_public_key, output_key));
      zazorededa::keypair ephemeral;
      const zazorededa::subaddress_table own{{keys.m_account_address.m_spend_public_key, {0, 0}}};
      EXPECT_TRUE(zazorededa::generate_key_image_helper(keys, own, output_key, tx_public, {}, 0, ephemeral, image,
                                                        w.get_account().get_device()));
    }
    paying.version = 1;
    paying.vin.push_back(zazorededa::txin_gen{10});
    paying.vout.push_back({amount, zazorededa::txout_to_key{output_key}});
    EXPECT_TRUE(zazorededa::add_tx_pub_key_to_extra(paying, tx_public));
    spending.version = 1;
    zazorededa::txin_to_key in;
    in.amount = amount;
    in.key_offsets = {7};
    in.k_image = image;
    spending.vin.push_back(in);
    spending.vout.push_back({amount / 2, zazorededa::txout_to_key{tx_public}});
    spending.signatures.push_back({crypto::signature{}});

    auto& ts = access::transfers(w);
    ts.emplace_back();
    tools::transfer_details& td = ts.back();
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p = paying; });
    td.m_txid = zazorededa::get_transaction_hash(paying);
    td.m_block_height = 10;
    td.m_global_output_index = 7;
    td.m_amount = amount;
    td.m_key_image = image;
    td.m_key_image_known = true;
    access::key_images(w)[image] = 0;
    access::pub_keys(w)[output_key] = 0;
    access::set_chain_height(w, 1000);

    std::string error;
    EXPECT_TRUE(server->start(error)) << error;
    auto& script = server->script();
    script.add_method_reply("get_version", shell_test::daemon_version_reply(0x30005, 1000));
    script.add_method_reply("get_info", ok_reply({{"height", ps::storage_entry(std::uint64_t(1000))},
                                                  {"target_height", ps::storage_entry(std::uint64_t(1000))},
                                                  {"block_weight_limit", ps::storage_entry(std::uint64_t(600000))}}));
    script.add_method_reply("hard_fork_info", ok_reply({{"version", ps::storage_entry(std::uint8_t(16))},
                                                        {"enabled", ps::storage_entry(true)},
                                                        {"earliest_height", ps::storage_entry(std::uint64_t(1))}}));
    script.add_method_reply("get_fee_estimate", ok_reply({{"fee", ps::storage_entry(std::uint64_t(20000))},
                                                          {"quantization_mask", ps::storage_entry(std::uint64_t(10000))}}));
    // No amount has outputs enough to mix: the clear-amount output is swept without decoys.
    script.add_method_reply("get_output_histogram",
                            ok_reply({{"histogram", ps::array_entry(std::in_place_type<ps::array_entry_t<ps::section>>)}}));
    ps::section out;
    out.m_entry_map["key"] = ps::storage_entry(std::string(reinterpret_cast<const char*>(&output_key), 32));
    out.m_entry_map["mask"] = ps::storage_entry(std::string(32, '\0'));
    out.m_entry_map["unlocked"] = ps::storage_entry(true);
    out.m_entry_map["height"] = ps::storage_entry(std::uint64_t(10));
    script.set_path_reply("/get_outs.bin", ok_reply({{"outs", sections({out})}}));
    w.set_offline(false);
    EXPECT_TRUE(w.init("127.0.0.1:" + std::to_string(server->port()), boost::none, "", 0, true,
                       orvik::net_utils::ssl_support_t::disabled));
  }
  // The daemon gives tx for every "/gettransactions" from now on.
  std::function<void()> serving(const zazorededa::transaction& tx)
  {
    return [this, &tx] { server->script().set_path_reply("/gettransactions", transaction_reply(tx)); };
  }
};

TEST(unwritable_files, files_made_with_a_daemon_say_so_while_error_lines_are_muted)
{
  paid_rig paid;
  shell_test::engine_rig& rig = paid.rig;
  const std::string own_address = rig.w().get_account().get_public_address_str(rig.w().nettype());
  const std::string paying_id =
    orvik::to_hex::string(orvik::as_byte_span(zazorededa::get_transaction_hash(paid.paying)));
  const std::string spending_id =
    orvik::to_hex::string(orvik::as_byte_span(zazorededa::get_transaction_hash(paid.spending)));
  const std::string failed = "Error: failed to save signature file\n";
  const std::string folder = rig.dir.path + "/";
  const std::vector<row> rows = {
    {"get_tx_proof", {paying_id, own_address, "m"}, {"pw"}, folder + "pellar_tx_proof", failed, "",
     paid.serving(paid.paying)},
    {"get_spend_proof", {spending_id, "m"}, {"pw"}, folder + "pellar_spend_proof", failed, "",
     paid.serving(paid.spending)},
    {"get_reserve_proof", {"all", "m"}, {"pw"}, folder + "pellar_reserve_proof", failed, "", {}},
  };
  // The sweep of the output, which needs no decoys: the unsigned set of a watch-only wallet
  // (whose keys the test holds open, as the set is built with them) and the raw transaction
  // of a wallet that does not relay.
  const std::vector<row> sweeps = {
    {"sweep_unmixable", {}, {"pw"}, folder + "unsigned_pellar_tx", "Error: Failed to write transaction(s) to file\n",
     "y\n",
     [&] {
       access::watch_only(rig.w()) = true;
       paid.held_open.reset(new tools::wallet_keys_unlocker(rig.w(), true, orvik::wipeable_string("pw")));
     }},
    {"sweep_unmixable", {}, {"pw"}, folder + "raw_pellar_tx", "Error: Failed to save transaction to raw_pellar_tx, txid <",
     "y\n",
     [&] {
       paid.held_open.reset();
       access::watch_only(rig.w()) = false;
       rig.backend.set_do_not_relay(true);
     }},
  };
  run_rows(rig, rows);
  run_rows(rig, sweeps);
  paid.held_open.reset();
  // Unblocked, each proof is written: the rows failed at the file and nowhere before it.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(rig.dir.path);
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.command);
    if (r.before)
      r.before();
    rig.passwords.assign(r.passwords.begin(), r.passwords.end());
    EXPECT_EQ("signature file saved to: " + r.blocked.substr(folder.size()) + "\n", rig.run(r.command, r.args));
    EXPECT_NE("(no file)", contents(r.blocked));
  }
  std::filesystem::current_path(before);
}

// A 2/2 multisig wallet made of the rig's and another's: its sync data goes to a file the
// user names.
TEST(unwritable_files, multisig_files_say_so_while_error_lines_are_muted)
{
  shell_test::engine_rig rig;
  shell_test::engine_rig other;
  {
    const orvik::wipeable_string password("pw");
    const tools::wallet_keys_unlocker mine(rig.w(), true, password);
    const tools::wallet_keys_unlocker theirs(other.w(), true, password);
    const std::string first = rig.w().get_multisig_first_kex_msg();
    const std::string second = other.w().get_multisig_first_kex_msg();
    rig.w().make_multisig(password, {second}, 2);
    const std::string last = other.w().make_multisig(password, {first}, 2);
    rig.w().exchange_multisig_keys(password, {last});
  }
  bool ready = false;
  ASSERT_TRUE(rig.w().multisig(&ready, nullptr, nullptr));
  ASSERT_TRUE(ready);
  rig.w().m_enable_multisig = true;
  const std::string file = rig.dir.path + "/sync_data";
  run_rows(rig, {{"export_multisig_info", {file}, {"pw"}, file, "Error: failed to save file " + file + "\n", "", {}}});
}

} // namespace
} // namespace unwritable_files_cases
