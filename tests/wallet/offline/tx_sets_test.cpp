// Offline signing between two wallets of one account, each in a folder of its own, files
// crossing only by copying: W, watch-only, follows the real test node and plans; C holds
// the spend key and never talks to a node. What C signs is relayed by W and mined. The
// files are read back by the independent reader tx_set_files.py (only the cipher key
// comes from the program), which also recomputes C's key images from its keys.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../support/test_view.h"
#include "command_output.h"
#include "device/device_default.hpp"
#include "ledger_sim/ledger_sim.hpp"
#include "log_capture.h"
#include "orvik/hex.h"
#include "orvik/net/http_client.h"
#include "support/refresh_support.h"
#include "support/rpc_client_rig.h"
#include "spend_chain_node.h"
#include "test_paths.h"
#include "wallet/errors/wallet_errors.h"
#include "zazorededa_basic/ownership.h"
#include "zazorededa_basic/tx_extra.h"
#include "zazorededa_basic/zazorededa_basic_impl.h"
#include "zazorededa_basic/zazorededa_format_utils.h"
#include "zazorededa_core/tx_construction.h"
#include "zurezudozaza/engine_shell_support.h"
#include "zurezudozaza/piped_stdin.h"

// A namespace of its own: the suites compiled in the same unit have helpers of the same names.
namespace tx_sets_cases {

namespace
{
using namespace refresh_test;
using test_view = tools::vivero2::test_view;
namespace fs = std::filesystem;

constexpr std::size_t fake_outputs = 15;
constexpr std::uint64_t coinbases_of_c = 4;
constexpr std::uint64_t unlocking_blocks = 62;
const orvik::net_utils::ssl_support_t plain = orvik::net_utils::ssl_support_t::disabled;

test_chain::test_account c_account() { return test_chain::test_account::from_seed(0x7478736574734301ull); }
test_chain::test_account b_account() { return test_chain::test_account::from_seed(0x7478736574734202ull); }
test_chain::test_account third_account() { return test_chain::test_account::from_seed(0x7478736574735303ull); }
test_chain::test_account stranger_account() { return test_chain::test_account::from_seed(0x7478736574735804ull); }

std::unique_ptr<tools::vivero2> full_wallet(const test_chain::test_account& account)
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET);
  w->set_subaddress_lookahead(2, 10);
  test_view::create_in_memory(*w, account.keys);
  w->set_offline(true);
  return w;
}

// The account's address and view key only; follows the node from height on.
std::unique_ptr<tools::vivero2> watch_only_wallet(const test_chain::test_account& account, const std::string& daemon,
                                                  std::uint64_t height)
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET);
  w->set_subaddress_lookahead(2, 10);
  zazorededa::account_keys keys = account.keys;
  keys.m_spend_secret_key = crypto::secret_key{};
  test_view::create_in_memory(*w, keys);
  test_view::watch_only(*w) = true;
  w->m_refresh_from_block_height = height;
  if (!daemon.empty() && !w->init(daemon, boost::none, "", 0, true, plain))
    throw std::runtime_error("init failed");
  return w;
}

std::unique_ptr<tools::vivero2> receiving_wallet(const test_chain::test_account& account, const std::string& daemon,
                                                 std::uint64_t height)
{
  std::unique_ptr<tools::vivero2> w = full_wallet(account);
  w->set_offline(false);
  w->m_refresh_from_block_height = height;
  if (!w->init(daemon, boost::none, "", 0, true, plain))
    throw std::runtime_error("init failed");
  return w;
}

template <typename T> std::string hex_bytes(const T& pod) { return orvik::to_hex::string(orvik::as_byte_span(pod)); }

// Kept per account: each is a slow hash, and the suite asks for a few keys many times.
std::string cipher_key_hex(const test_chain::test_account& account)
{
  static std::map<std::string, std::string> known;
  std::string& hex = known[hex_bytes(account.keys.m_view_secret_key)];
  if (hex.empty())
  {
    crypto::chacha_key key;
    crypto::generate_chacha_key(&account.keys.m_view_secret_key, sizeof(crypto::secret_key), key, 1);
    hex = orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&key), 32));
  }
  return hex;
}

std::string read_file(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void write_file(const std::string& path, const std::string& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The reader's lines for a file of C's account, keyed by their first word.
std::multimap<std::string, std::string> reader(const std::string& command, const std::string& file,
                                               const std::string& more = "")
{
  const test_chain::test_account c = c_account();
  const std::vector<std::string> lines = test_support::command_output_lines(
    "/usr/bin/python3 " + test_paths::source("tests/functional/wallet/tx_set_files.py") + " " + command + " '" +
    file + "' " + cipher_key_hex(c) + " " + hex_bytes(c.keys.m_view_secret_key) + " " + more + " 2>&1");
  std::multimap<std::string, std::string> out;
  for (const std::string& l : lines)
  {
    const std::size_t space = l.find(' ');
    out.emplace(l.substr(0, space), space == std::string::npos ? "" : l.substr(space + 1));
  }
  return out;
}
std::string one(const std::multimap<std::string, std::string>& m, const std::string& key)
{
  EXPECT_EQ(1u, m.count(key)) << key << " in:\n" << [&m] {
    std::string all;
    for (const auto& e : m)
      all += e.first + " " + e.second + "\n";
    return all;
  }();
  const auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}
std::vector<std::string> all_of(const std::multimap<std::string, std::string>& m, const std::string& key)
{
  std::vector<std::string> out;
  for (auto range = m.equal_range(key); range.first != range.second; ++range.first)
    out.push_back(range.first->second);
  return out;
}

// Magic, file version 5, a valid signature and the body version.
void expect_header(const std::multimap<std::string, std::string>& lines, const std::string& magic,
                   const std::string& body_version)
{
  EXPECT_EQ(magic, one(lines, "magic"));
  EXPECT_EQ("5", one(lines, "file_version"));
  EXPECT_EQ("ok", one(lines, "signature"));
  EXPECT_EQ(body_version, one(lines, "body_version"));
}

zazorededa::tx_destination_entry dest(const zazorededa::account_public_address& a, std::uint64_t amount)
{
  zazorededa::tx_destination_entry d;
  d.amount = amount;
  d.addr = a;
  return d;
}

std::string address_hex(const zazorededa::account_public_address& a)
{
  return hex_bytes(a.m_spend_public_key) + hex_bytes(a.m_view_public_key);
}

class tx_sets_node : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    s_dir.reset(new temp_folder);
    fs::create_directories(w_dir());
    fs::create_directories(c_dir());
    s_node.reset(new spend_chain::node(spend_chain::fixture_folder(), s_dir->path + "/node"));
    const std::uint64_t start = s_node->height();
    s_w = watch_only_wallet(c_account(), s_node->address(), start);
    s_b = receiving_wallet(b_account(), s_node->address(), start);
    s_c = full_wallet(c_account());
    s_node->mine_blocks(coinbases_of_c, spend_chain::address_of(c_account()));
    s_node->mine_blocks(unlocking_blocks, spend_chain::address_of(third_account()));
    s_w->refresh(true);
    s_b->refresh(true);
    round_one();
  }
  static void TearDownTestSuite()
  {
    s_w.reset();
    s_b.reset();
    s_c.reset();
    s_node.reset();
    s_dir.reset();
  }

  static std::string w_dir() { return s_dir->path + "/W"; }
  static std::string c_dir() { return s_dir->path + "/C"; }
  static tools::vivero2& w() { return *s_w; }
  static tools::vivero2& c() { return *s_c; }
  static auto& transfers(tools::vivero2& x) { return test_view::transfers(x); }

  static std::vector<crypto::hash> pool() { return s_node->pool_hashes(); }
  static std::string node_hex(const crypto::hash& id)
  {
    bool in_pool = false;
    return s_node->tx_hex(id, in_pool);
  }

  // W plans one payment, writes the unsigned set, C signs the copy, W loads the signed
  // copy, relays and mines it. Everything observed on the way is kept for the cases.
  struct round
  {
    std::vector<tools::pending_tx> planned;
    std::string unsigned_file, signed_file;
    std::vector<tools::pending_tx> signed_by_c, loaded_by_w;
    std::size_t outputs_seen_by_callback = 99;
    std::size_t c_outputs_at_callback = 99;
    std::size_t w_outputs = 0;
    std::uint64_t w_balance_before = 0;
    crypto::hash txid{};
  };
  static round s_one;

  static void round_one()
  {
    round& r = s_one;
    r.w_balance_before = w().balance(0, false);
    r.w_outputs = transfers(w()).size();
    r.planned = w().create_transactions_2({dest(b_account().address(), payment)}, fake_outputs, 1, {}, 0, {});
    r.unsigned_file = w_dir() + "/unsigned_pellar_tx";
    if (r.planned.size() != 1 || !w().save_tx(r.planned, r.unsigned_file))
      throw std::runtime_error("W did not write its set");
    fs::copy_file(r.unsigned_file, c_dir() + "/unsigned_pellar_tx");
    r.signed_file = c_dir() + "/signed_pellar_tx";
    const bool signed_ok =
      c().sign_tx(c_dir() + "/unsigned_pellar_tx", r.signed_file, r.signed_by_c,
                  [&r](const tools::unsigned_tx_set& set) {
                    r.outputs_seen_by_callback = std::get<2>(set.exported_outputs).size();
                    r.c_outputs_at_callback = transfers(c()).size();
                    return true;
                  },
                  true);
    if (!signed_ok || r.signed_by_c.size() != 1)
      throw std::runtime_error("C did not sign");
    fs::copy_file(r.signed_file, w_dir() + "/signed_pellar_tx");
    if (!w().load_tx(w_dir() + "/signed_pellar_tx", r.loaded_by_w, [](const tools::signed_tx_set&) { return true; }))
      throw std::runtime_error("W did not load the signed set");
    r.txid = zazorededa::get_transaction_hash(r.loaded_by_w.at(0).tx);
  }

  // One payment to B planned by W once whatever earlier cases froze is thawed and eleven
  // more blocks have unlocked the latest change.
  static std::vector<tools::pending_tx> plan_once_unlocked(std::uint64_t amount)
  {
    for (std::size_t i = 0; i < transfers(w()).size(); ++i)
      if (w().frozen(i))
        w().thaw(i);
    s_node->mine_blocks(11, spend_chain::address_of(third_account()));
    w().refresh(true);
    return w().create_transactions_2({dest(b_account().address(), amount)}, fake_outputs, 1, {}, 0, {});
  }

  // W stored under name and a copy of both files opened (W keeps its keys file locked).
  static std::unique_ptr<tools::vivero2> reopened_copy_of_w(const std::string& name)
  {
    const std::string stored = s_dir->path + "/" + name;
    w().store_to(stored, orvik::wipeable_string("pw"), true);
    fs::copy_file(stored, stored + "_copy");
    fs::copy_file(stored + ".keys", stored + "_copy.keys");
    std::unique_ptr<tools::vivero2> reopened = engine_test::make_engine(zazorededa::MAINNET);
    reopened->load(stored + "_copy", orvik::wipeable_string("pw"));
    return reopened;
  }

  static constexpr std::uint64_t payment = 123456789;
  static std::unique_ptr<temp_folder> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::unique_ptr<tools::vivero2> s_w, s_b, s_c;
};
std::unique_ptr<temp_folder> tx_sets_node::s_dir;
std::unique_ptr<spend_chain::node> tx_sets_node::s_node;
std::unique_ptr<tools::vivero2> tx_sets_node::s_w;
std::unique_ptr<tools::vivero2> tx_sets_node::s_b;
std::unique_ptr<tools::vivero2> tx_sets_node::s_c;
tx_sets_node::round tx_sets_node::s_one;

TEST_F(tx_sets_node, the_unsigned_set_as_the_reader_sees_it)
{
  const round& r = s_one;
  const auto u = reader("unsigned", r.unsigned_file);
  expect_header(u, "Pellar unsigned tx set", "2");
  EXPECT_EQ("1", one(u, "records"));
  const std::string record = one(u, "record");
  const tools::pending_tx& p = r.planned[0];
  const std::size_t inputs = p.construction_data.sources.size();
  std::string rings;
  for (std::size_t i = 0; i < inputs; ++i)
    rings += (i ? " 16" : "16");
  EXPECT_NE(std::string::npos, record.find("inputs " + std::to_string(inputs) + " rings " + rings + " ascending 1"))
    << record;
  EXPECT_NE(std::string::npos, record.find("unlock 0"));
  // Split destinations: the payment and the change back to W's address.
  const std::vector<std::string> split = all_of(u, "split");
  EXPECT_NE(split.end(), std::find(split.begin(), split.end(),
                                   "0 " + std::to_string(payment) + " " + address_hex(b_account().address())));
  EXPECT_NE(split.end(), std::find(split.begin(), split.end(),
                                   "0 " + std::to_string(p.change_dts.amount) + " " +
                                     address_hex(c_account().address())));
  EXPECT_EQ("0 " + std::to_string(p.change_dts.amount) + " " + address_hex(c_account().address()), one(u, "change"));
  EXPECT_EQ("0 " + std::to_string(payment) + " " + address_hex(b_account().address()), one(u, "dest"));
  // W knew no key image: every output it had, from the first.
  EXPECT_EQ("0 " + std::to_string(r.w_outputs) + " " + std::to_string(r.w_outputs), one(u, "outputs"));
  EXPECT_EQ(coinbases_of_c, r.w_outputs);
  EXPECT_EQ(r.w_outputs, all_of(u, "output").size());
}

TEST_F(tx_sets_node, the_signed_set_holds_the_signers_key_images)
{
  const round& r = s_one;
  EXPECT_EQ(r.w_outputs, r.outputs_seen_by_callback);
  EXPECT_EQ(0u, r.c_outputs_at_callback) << "the callback comes before the import";
  ASSERT_EQ(r.w_outputs, transfers(c()).size());

  // C's key images, recomputed from its keys by the reader.
  const auto images = reader("key-images", r.unsigned_file, hex_bytes(c_account().keys.m_spend_secret_key));
  const std::vector<std::string> by_reader = all_of(images, "key_image");
  ASSERT_EQ(r.w_outputs, by_reader.size());
  for (std::size_t i = 0; i < by_reader.size(); ++i)
    EXPECT_EQ(std::to_string(i) + " " + hex_bytes(transfers(c())[i].m_key_image), by_reader[i]);

  const auto s = reader("signed", r.signed_file);
  expect_header(s, "Pellar signed tx set", "0");
  EXPECT_EQ("1", one(s, "txs"));
  const std::string tx = one(s, "tx");
  EXPECT_EQ(0u, tx.find("0 " + hex_of(r.txid) + " tx_key 01" + std::string(62, '0') + " additional 0 fee " +
                        std::to_string(r.planned[0].fee) + " hex "))
    << tx;
  EXPECT_EQ(by_reader, all_of(s, "key_image"));
  EXPECT_EQ(1u, std::stoul(one(s, "new_outputs")));

  // The caller's list has the real key; C kept it under the id.
  const tools::pending_tx& mine = r.signed_by_c[0];
  EXPECT_NE(std::string("01") + std::string(62, '0'), hex_bytes(mine.tx_key));
  ASSERT_EQ(1u, test_view::tx_keys(c()).count(r.txid));
  EXPECT_EQ(hex_bytes(mine.tx_key), hex_bytes(test_view::tx_keys(c()).at(r.txid)));

  // The raw file: the transaction's hex, under the signed file's name with "_raw".
  EXPECT_EQ(tx.substr(tx.find(" hex ") + 5), read_file(r.signed_file + "_raw"));
  EXPECT_FALSE(fs::exists(r.signed_file + "_raw_0"));
  for (const std::string& f : {r.signed_file, r.signed_file + "_raw"})
    EXPECT_EQ(0600u, static_cast<unsigned>(fs::status(f).permissions() & fs::perms::mask)) << f;
}

TEST_F(tx_sets_node, the_relayed_set_is_mined_and_the_change_is_seen_spent_later)
{
  round& r = s_one;
  // W learnt C's key images and the key image of its change.
  for (std::size_t i = 0; i < r.w_outputs; ++i)
  {
    EXPECT_TRUE(transfers(w())[i].m_key_image_known);
    EXPECT_EQ(hex_bytes(transfers(c())[i].m_key_image), hex_bytes(transfers(w())[i].m_key_image));
  }
  ASSERT_EQ(1u, test_view::cold_key_images(w()).size());
  const auto cold = *test_view::cold_key_images(w()).begin();

  w().commit_tx(r.loaded_by_w);
  const auto in = pool();
  ASSERT_NE(in.end(), std::find(in.begin(), in.end(), r.txid));
  EXPECT_EQ(read_file(r.signed_file + "_raw"), node_hex(r.txid));
  s_node->mine_blocks(11, spend_chain::address_of(third_account()));
  w().refresh(true);
  s_b->refresh(true);
  const std::uint64_t fee = r.loaded_by_w[0].fee;
  EXPECT_EQ(r.w_balance_before - payment - fee, w().balance(0, false));
  EXPECT_EQ(payment, s_b->balance(0, false));
  for (std::uint64_t i : r.planned[0].selected_transfers)
    EXPECT_TRUE(transfers(w())[i].m_spent) << i;

  // The change arrived with the key image from the set: the one C computed for its key.
  ASSERT_EQ(r.w_outputs + 1, transfers(w()).size());
  const tools::transfer_details& change = transfers(w()).back();
  EXPECT_EQ(hex_bytes(cold.first), hex_bytes(change.get_public_key()));
  EXPECT_EQ(hex_bytes(cold.second), hex_bytes(change.m_key_image));
  EXPECT_EQ(hex_bytes(cold.first) + " " + hex_bytes(cold.second), one(reader("signed", r.signed_file), "new_output"));
  EXPECT_TRUE(change.m_key_image_known);
  EXPECT_EQ(r.planned[0].change_dts.amount, change.m_amount);

  // Second round: only the change may pay. W's set now starts at the change, whose key
  // image the reader recomputes as C's set had it.
  for (std::size_t i = 0; i + 1 < transfers(w()).size(); ++i)
    if (!transfers(w())[i].m_spent)
      w().freeze(i);
  const std::vector<tools::pending_tx> second =
    w().create_transactions_2({dest(b_account().address(), payment)}, fake_outputs, 1, {}, 0, {});
  ASSERT_EQ(1u, second.size());
  ASSERT_EQ(std::vector<std::uint64_t>{r.w_outputs}, second[0].selected_transfers);
  const std::string unsigned2 = w_dir() + "/unsigned_pellar_tx_2";
  ASSERT_TRUE(w().save_tx(second, unsigned2));
  const auto u2 = reader("unsigned", unsigned2);
  EXPECT_EQ(std::to_string(r.w_outputs) + " " + std::to_string(r.w_outputs + 1) + " 1", one(u2, "outputs"));
  const auto images = reader("key-images", unsigned2, hex_bytes(c_account().keys.m_spend_secret_key));
  EXPECT_EQ(std::to_string(r.w_outputs) + " " + hex_bytes(cold.second), one(images, "key_image"));

  fs::copy_file(unsigned2, c_dir() + "/unsigned_pellar_tx_2");
  std::vector<tools::pending_tx> by_c, by_w;
  ASSERT_TRUE(c().sign_tx(c_dir() + "/unsigned_pellar_tx_2", c_dir() + "/signed_pellar_tx_2", by_c));
  EXPECT_EQ(hex_bytes(cold.second), hex_bytes(transfers(c()).back().m_key_image));
  fs::copy_file(c_dir() + "/signed_pellar_tx_2", w_dir() + "/signed_pellar_tx_2");
  ASSERT_TRUE(w().load_tx(w_dir() + "/signed_pellar_tx_2", by_w));
  w().commit_tx(by_w);
  const std::uint64_t before = w().balance(0, false);
  s_node->mine_blocks(1, spend_chain::address_of(third_account()));
  w().refresh(true);
  // The change is spent as the chain shows it, and the new change arrived.
  EXPECT_TRUE(transfers(w())[r.w_outputs].m_spent);
  EXPECT_EQ(before, w().balance(0, false));
  EXPECT_EQ(r.w_outputs + 2, transfers(w()).size());
}
} // namespace

namespace
{
// What a failed read may not change: C's outputs and W's key images and cold table.
struct wallets_state
{
  std::size_t c_outputs = 0;
  std::vector<std::string> w_images;
  std::size_t w_cold = 0;
  bool operator==(const wallets_state& o) const
  {
    return c_outputs == o.c_outputs && w_images == o.w_images && w_cold == o.w_cold;
  }
};

TEST_F(tx_sets_node, bad_files_are_refused_with_their_reason_and_change_nothing)
{
  const std::string good_unsigned = read_file(s_one.unsigned_file);
  const std::string good_signed = read_file(s_one.signed_file);
  const std::size_t umagic = 22, smagic = 20;
  const std::string folder = s_dir->path + "/bad";
  fs::create_directories(folder);

  auto state = [] {
    wallets_state s;
    s.c_outputs = transfers(c()).size();
    for (const auto& td : transfers(w()))
      s.w_images.push_back(hex_bytes(td.m_key_image) + (td.m_key_image_known ? "+" : "-"));
    s.w_cold = test_view::cold_key_images(w()).size();
    return s;
  };
  auto flipped = [](std::string s, std::size_t at) {
    s[at] = static_cast<char>(s[at] ^ 0x10);
    return s;
  };
  auto versioned = [](std::string s, std::size_t magic, char v) {
    s[magic] = v;
    return s;
  };
  // A wallet of another account writes both kinds of set.
  auto stranger = full_wallet(stranger_account());
  const std::string stranger_unsigned = stranger->dump_tx_to_str({});
  tools::unsigned_tx_set nothing;
  std::vector<tools::pending_tx> none;
  tools::signed_tx_set stranger_set;
  const std::string stranger_signed = stranger->sign_tx_dump_to_str(nothing, none, stranger_set);
  ASSERT_FALSE(stranger_unsigned.empty());
  ASSERT_FALSE(stranger_signed.empty());

  // The reader re-seals a body with a byte appended, or with its version raised.
  auto resealed = [&](const std::string& file, const std::string& name, const std::string& append,
                      const std::string& first) {
    const std::string out = folder + "/" + name;
    const auto lines = reader("reseal", file, "'" + out + "' " + append + (first.empty() ? "" : " " + first));
    EXPECT_EQ(1u, lines.count("resealed")) << name;
    return read_file(out);
  };

  const std::string auth = "Failed to authenticate ciphertext";
  struct bad_case
  {
    std::string name;
    std::string unsigned_text, unsigned_line;
    std::string signed_text, signed_line;
  };
  const std::vector<bad_case> cases = {
    {"wrong magic", flipped(good_unsigned, 3), "Bad magic from unsigned tx", flipped(good_signed, 3),
     "Bad magic from signed transaction"},
    {"short of the magic", good_unsigned.substr(0, 10), "Bad magic from unsigned tx", good_signed.substr(0, 10),
     "Bad magic from signed transaction"},
    {"IV bit", flipped(good_unsigned, umagic + 1 + 2), "Failed to decrypt unsigned tx: " + auth,
     flipped(good_signed, smagic + 1 + 2), "Failed to decrypt signed transaction: " + auth},
    {"ciphertext bit", flipped(good_unsigned, good_unsigned.size() / 2), "Failed to decrypt unsigned tx: " + auth,
     flipped(good_signed, good_signed.size() / 2), "Failed to decrypt signed transaction: " + auth},
    {"signature bit", flipped(good_unsigned, good_unsigned.size() - 3), "Failed to decrypt unsigned tx: " + auth,
     flipped(good_signed, good_signed.size() - 3), "Failed to decrypt signed transaction: " + auth},
    {"another account", stranger_unsigned, "Failed to decrypt unsigned tx: " + auth, stranger_signed,
     "Failed to decrypt signed transaction: " + auth},
    {"version 3", versioned(good_unsigned, umagic, 3), "Not loading deprecated format",
     versioned(good_signed, smagic, 3), "Not loading deprecated format"},
    {"version 4", versioned(good_unsigned, umagic, 4), "Not loading deprecated format",
     versioned(good_signed, smagic, 4), "Not loading deprecated format"},
    {"version 6", versioned(good_unsigned, umagic, 6), "Unsupported version in unsigned tx",
     versioned(good_signed, smagic, 6), "Unsupported version in signed transaction"},
    {"the magic alone", good_unsigned.substr(0, umagic), "Unsupported version in unsigned tx",
     good_signed.substr(0, smagic), "Unsupported version in signed transaction"},
    {"a byte added to the body", resealed(s_one.unsigned_file, "u_long", "00", ""),
     "Failed to parse data from unsigned tx", resealed(s_one.signed_file, "s_long", "00", ""),
     "Failed to deserialize signed transaction"},
    {"an unknown body version", resealed(s_one.unsigned_file, "u_v3", "", "03"),
     "Failed to parse data from unsigned tx", resealed(s_one.signed_file, "s_v1", "", "01"),
     "Failed to deserialize signed transaction"},
  };
  ASSERT_FALSE(w().m_load_deprecated_formats);
  ASSERT_FALSE(c().m_load_deprecated_formats);
  const wallets_state before = state();
  log_capture log("wallet.vivero2:INFO");
  for (const bad_case& k : cases)
  {
    SCOPED_TRACE(k.name);
    const std::string u = folder + "/unsigned", s = folder + "/signed", out = folder + "/out";
    write_file(u, k.unsigned_text);
    write_file(s, k.signed_text);
    log.clear();
    std::vector<tools::pending_tx> ptx;
    bool callback = false;
    EXPECT_FALSE(c().sign_tx(u, out, ptx, [&](const tools::unsigned_tx_set&) { return callback = true; }));
    EXPECT_TRUE(log.has("|WARNING|" + k.unsigned_line + "\n")) << log.text();
    EXPECT_FALSE(callback);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(ptx.empty());
    log.clear();
    EXPECT_FALSE(w().load_tx(s, ptx, [&](const tools::signed_tx_set&) { return callback = true; }));
    EXPECT_TRUE(log.has("|WARNING|" + k.signed_line + "\n")) << log.text();
    EXPECT_FALSE(callback);
    EXPECT_TRUE(ptx.empty());
    EXPECT_TRUE(state() == before);
  }

  // A missing file and a sparse one past the limit.
  const std::string missing = folder + "/missing";
  const std::string sparse = folder + "/sparse";
  {
    std::ofstream f(sparse, std::ios::binary);
    f.seekp(1000000001);
    f.put('x');
  }
  std::vector<tools::pending_tx> ptx;
  log.clear();
  EXPECT_FALSE(c().sign_tx(missing, folder + "/out", ptx));
  EXPECT_TRUE(log.has("|WARNING|File " + missing + " does not exist: ")) << log.text();
  EXPECT_FALSE(w().load_tx(missing, ptx));
  EXPECT_EQ(2u, log.count("File " + missing + " does not exist: "));
  log.clear();
  EXPECT_FALSE(c().sign_tx(sparse, folder + "/out", ptx));
  EXPECT_TRUE(log.has("|WARNING|Failed to load from " + sparse + "\n")) << log.text();
  EXPECT_FALSE(w().load_tx(sparse, ptx));
  EXPECT_EQ(2u, log.count("Failed to load from " + sparse));
  EXPECT_FALSE(fs::exists(folder + "/out"));
  EXPECT_TRUE(state() == before);
  fs::remove(sparse);

  // Refused by the callback: nothing imported, nothing written.
  log.clear();
  EXPECT_FALSE(c().sign_tx(s_one.unsigned_file, folder + "/out", ptx, [](const tools::unsigned_tx_set&) { return false; }));
  EXPECT_FALSE(w().load_tx(s_one.signed_file, ptx, [](const tools::signed_tx_set&) { return false; }));
  EXPECT_EQ(2u, log.count("|INFO|Transactions rejected by callback"));
  EXPECT_FALSE(fs::exists(folder + "/out"));
  EXPECT_TRUE(state() == before);
}

TEST_F(tx_sets_node, logs_name_sizes_never_bodies)
{
  log_capture log("wallet.vivero2:TRACE");
  const std::string file = s_dir->path + "/logged_unsigned";
  ASSERT_TRUE(w().save_tx(s_one.planned, file));
  const std::string text = log.text();
  EXPECT_NE(std::string::npos, text.find("|Saving unsigned tx data: ")) << text;
  // No input mask in any form.
  const std::string mask = hex_bytes(s_one.planned[0].construction_data.sources[0].mask);
  EXPECT_EQ(std::string::npos, text.find(mask));
  const std::string raw_mask(reinterpret_cast<const char*>(&s_one.planned[0].construction_data.sources[0].mask), 32);
  EXPECT_EQ(std::string::npos, text.find(raw_mask));
  EXPECT_EQ(std::string::npos, text.find("Decrypted payment ID: "));
}

TEST_F(tx_sets_node, the_writers_edge_cases)
{
  // The same transactions saved twice: two texts (fresh IVs) of one set.
  const std::string first = w().dump_tx_to_str(s_one.planned);
  const std::string second = w().dump_tx_to_str(s_one.planned);
  EXPECT_NE(first, second);
  tools::unsigned_tx_set a, b;
  ASSERT_TRUE(c().parse_unsigned_tx_from_str(first, a));
  ASSERT_TRUE(c().parse_unsigned_tx_from_str(second, b));
  std::string body_a, body_b;
  ASSERT_TRUE(tools::write_exchange_payload(a, body_a));
  ASSERT_TRUE(tools::write_exchange_payload(b, body_b));
  EXPECT_EQ(body_a, body_b);

  // The payment id is put back in the clear for the signer, which needs the first
  // destination's key; without destinations the extra goes as it was, after a warning.
  ASSERT_EQ(1u, a.construction_list.size());
  EXPECT_NE(s_one.planned[0].construction_data.extra, a.construction_list[0].extra);
  std::vector<tools::pending_tx> without = s_one.planned;
  without[0].user_dests.clear();
  log_capture log("wallet.vivero2:WARNING");
  tools::unsigned_tx_set c_set;
  ASSERT_TRUE(c().parse_unsigned_tx_from_str(w().dump_tx_to_str(without), c_set));
  EXPECT_TRUE(log.has("|WARNING|Encrypted payment id found, but no destinations public key, cannot decrypt\n"));
  EXPECT_EQ(s_one.planned[0].construction_data.extra, c_set.construction_list[0].extra);
}

// Runs f with the wallet's export format set to ascii.
template <typename F> bool in_ascii(tools::vivero2& x, F&& f)
{
  x.m_export_format = tools::vivero2::Ascii;
  const bool ok = f();
  x.m_export_format = tools::vivero2::Binary;
  return ok;
}

// The reader's lines of an armoured set, which must carry a valid signature.
std::multimap<std::string, std::string> armoured_set(const std::string& kind, const std::string& file)
{
  EXPECT_EQ(0u, read_file(file).find("-----BEGIN PellarAsciiDataV1-----\n")) << file;
  auto lines = reader(kind, file);
  EXPECT_EQ("ok", one(lines, "signature")) << file;
  return lines;
}

// Under the ascii export format both sets and the raw file are armoured, and read back.
TEST_F(tx_sets_node, armoured_sets_read_back)
{
  const std::string folder = s_dir->path + "/ascii";
  fs::create_directories(folder);
  ASSERT_TRUE(in_ascii(w(), [&] { return w().save_tx(s_one.planned, folder + "/unsigned"); }));
  EXPECT_EQ("1", one(armoured_set("unsigned", folder + "/unsigned"), "records"));

  // C has learnt every output W now carries from its earlier sets.
  std::vector<tools::pending_tx> ptx;
  ASSERT_TRUE(in_ascii(c(), [&] { return c().sign_tx(folder + "/unsigned", folder + "/signed", ptx, {}, true); }));
  const auto s = armoured_set("signed", folder + "/signed");
  EXPECT_EQ("1", one(s, "txs"));
  std::string raw;
  ASSERT_TRUE(tools::vivero2::load_from_file(folder + "/signed_raw", raw));
  const std::string tx = one(s, "tx");
  EXPECT_EQ(tx.substr(tx.find(" hex ") + 5), raw);

  auto reading = watch_only_wallet(c_account(), "", 0);
  transfers(*reading) = transfers(w());
  std::vector<tools::pending_tx> loaded;
  ASSERT_TRUE(reading->load_tx(folder + "/signed", loaded));
  ASSERT_EQ(1u, loaded.size());
  EXPECT_EQ(zazorededa::get_transaction_hash(ptx[0].tx), zazorededa::get_transaction_hash(loaded[0].tx));
}

TEST_F(tx_sets_node, the_signers_edge_cases)
{
  tools::unsigned_tx_set loaded;
  ASSERT_TRUE(c().load_unsigned_tx(s_one.unsigned_file, loaded));
  const std::size_t outputs = std::get<1>(loaded.exported_outputs);

  // An empty set still imports its outputs and covers every one.
  {
    auto signer = full_wallet(c_account());
    tools::unsigned_tx_set empty = loaded;
    empty.construction_list.clear();
    std::vector<tools::pending_tx> ptx;
    tools::signed_tx_set signed_set;
    ASSERT_TRUE(signer->sign_tx(empty, ptx, signed_set));
    EXPECT_TRUE(ptx.empty());
    EXPECT_TRUE(signed_set.pending_txs.empty());
    EXPECT_EQ(outputs, transfers(*signer).size());
    EXPECT_EQ(outputs, signed_set.all_key_images.size());
  }
  // A record without inputs, and one with an unlock time: nothing appended for it.
  struct refused
  {
    const char* name;
    std::function<void(tools::tx_construction_data&)> change;
    std::string text;
  };
  for (const refused& k : {refused{"no sources", [](tools::tx_construction_data& d) { d.sources.clear(); },
                                   "Empty sources"},
                           refused{"unlock time", [](tools::tx_construction_data& d) { d.unlock_time = 5; },
                                   "transaction cannot have non-zero unlock time"}})
  {
    SCOPED_TRACE(k.name);
    auto signer = full_wallet(c_account());
    tools::unsigned_tx_set set = loaded;
    k.change(set.construction_list[0]);
    std::vector<tools::pending_tx> ptx;
    tools::signed_tx_set signed_set;
    try
    {
      signer->sign_tx(set, ptx, signed_set);
      ADD_FAILURE() << "signed";
    }
    catch (const std::exception& e)
    {
      EXPECT_EQ(k.text, std::string(e.what()));
    }
    EXPECT_TRUE(ptx.empty());
    EXPECT_TRUE(signed_set.pending_txs.empty());
  }
  // Without stored transaction details no key is kept; the real key is in the result only.
  {
    auto signer = full_wallet(c_account());
    signer->m_store_tx_info = false;
    tools::unsigned_tx_set set = loaded;
    std::vector<tools::pending_tx> ptx;
    tools::signed_tx_set signed_set;
    ASSERT_TRUE(signer->sign_tx(set, ptx, signed_set));
    EXPECT_TRUE(test_view::tx_keys(*signer).empty());
    ASSERT_EQ(1u, ptx.size());
    EXPECT_EQ("01" + std::string(62, '0'), hex_bytes(signed_set.pending_txs[0].tx_key));
    EXPECT_TRUE(signed_set.pending_txs[0].additional_tx_keys.empty());
    EXPECT_NE("01" + std::string(62, '0'), hex_bytes(ptx[0].tx_key));
  }
  // Three transactions: raw files _raw_0 to _raw_2.
  {
    auto signer = full_wallet(c_account());
    tools::unsigned_tx_set set = loaded;
    set.construction_list = {loaded.construction_list[0], loaded.construction_list[0], loaded.construction_list[0]};
    std::vector<tools::pending_tx> ptx;
    const std::string name = s_dir->path + "/three_signed";
    ASSERT_TRUE(signer->sign_tx(set, name, ptx, true));
    ASSERT_EQ(3u, ptx.size());
    for (int i = 0; i < 3; ++i)
    {
      const std::string blob = zazorededa::tx_to_blob(ptx[i].tx);
      EXPECT_EQ(orvik::to_hex::string(orvik::span<const std::uint8_t>(
                  reinterpret_cast<const std::uint8_t*>(blob.data()), blob.size())),
                read_file(name + "_raw_" + std::to_string(i)));
    }
    EXPECT_FALSE(fs::exists(name + "_raw"));
    EXPECT_FALSE(fs::exists(name + "_raw_3"));
  }
  // A signed file that cannot be written, and a raw file that cannot: the signed file
  // written before it stays.
  {
    auto signer = full_wallet(c_account());
    tools::unsigned_tx_set set = loaded;
    std::vector<tools::pending_tx> ptx;
    const std::string nowhere = s_dir->path + "/no such folder/signed";
    log_capture log("wallet.vivero2:WARNING");
    EXPECT_FALSE(signer->sign_tx(set, nowhere, ptx, false));
    EXPECT_TRUE(log.has("|WARNING|Failed to save file to " + nowhere + "\n")) << log.text();
    const std::string name = s_dir->path + "/raw_blocked";
    fs::create_directories(name + "_raw");
    set = loaded;
    ptx.clear();
    log.clear();
    EXPECT_FALSE(signer->sign_tx(set, name, ptx, true));
    EXPECT_TRUE(log.has("|WARNING|Failed to save file to " + name + "_raw\n")) << log.text();
    EXPECT_TRUE(fs::is_regular_file(name));
  }
  // A wallet that refreshed from a node refuses.
  {
    auto signer = full_wallet(c_account());
    test_view::hot(*signer) = true;
    tools::unsigned_tx_set set = loaded;
    std::vector<tools::pending_tx> ptx;
    tools::signed_tx_set signed_set;
    try
    {
      signer->sign_tx(set, ptx, signed_set);
      ADD_FAILURE() << "signed";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_EQ("Hot wallets cannot import outputs", std::string(e.what()));
    }
    EXPECT_TRUE(transfers(*signer).empty());
  }
}

// One bad record in an import leaves the signer's outputs as they were, not half replaced.
TEST_F(tx_sets_node, a_failing_output_import_changes_nothing)
{
  tools::unsigned_tx_set loaded;
  ASSERT_TRUE(c().load_unsigned_tx(s_one.unsigned_file, loaded));
  auto signer = full_wallet(c_account());
  tools::exported_outputs_t first = loaded.exported_outputs;
  std::get<2>(first).resize(2);
  ASSERT_EQ(2u, signer->import_outputs(first));
  const std::string image0 = hex_bytes(transfers(*signer)[0].m_key_image);

  struct bad_record
  {
    const char* name;
    std::function<void(tools::exported_transfer_details&)> change;
    std::string text;
  };
  for (const bad_record& k :
       {bad_record{"another output key",
                   [](tools::exported_transfer_details& e) { e.m_pubkey = stranger_account().address().m_view_public_key; },
                   "Failed to generate key image"},
        bad_record{"index too high", [](tools::exported_transfer_details& e) { e.m_internal_output_index = 65536; },
                   "internal output index seems outrageously high, rejecting"}})
  {
    SCOPED_TRACE(k.name);
    tools::exported_outputs_t all = loaded.exported_outputs;
    // Records 0 to 2 pass (0 and 1 re-imported, 2 new); record 3 fails.
    std::get<2>(all)[0].m_flags &= ~tools::exported_transfer_details::flag_key_image_known;
    k.change(std::get<2>(all)[3]);
    try
    {
      signer->import_outputs(all);
      ADD_FAILURE() << "imported";
    }
    catch (const tools::error::wallet_internal_error& e)
    {
      EXPECT_EQ(k.text, std::string(e.what()));
    }
    ASSERT_EQ(2u, transfers(*signer).size());
    EXPECT_EQ(image0, hex_bytes(transfers(*signer)[0].m_key_image));
    EXPECT_TRUE(transfers(*signer)[0].m_key_image_known);
  }
  EXPECT_EQ(std::get<1>(loaded.exported_outputs), signer->import_outputs(loaded.exported_outputs));
}

// ---- the output export file between W and a signer that never met the node

namespace outputs_file
{
const std::string model_script() { return test_paths::source("tests/wallet/outputs_file_model.py"); }

// The model's lines for a file of C's account, keyed by their first word.
std::multimap<std::string, std::string> model(const std::string& command, const std::string& file,
                                              const std::string& more = "")
{
  const test_chain::test_account c = c_account();
  const std::vector<std::string> lines = test_support::command_output_lines(
    "/usr/bin/python3 " + model_script() + " " + command + " '" + file + "' " + cipher_key_hex(c) + " " +
    hex_bytes(c.keys.m_view_secret_key) + " " + more + " 2>&1");
  std::multimap<std::string, std::string> out;
  for (const std::string& l : lines)
  {
    const std::size_t space = l.find(' ');
    out.emplace(l.substr(0, space), space == std::string::npos ? "" : l.substr(space + 1));
  }
  return out;
}

// The decrypted payload of a file, by the model.
std::string payload_of(const std::string& file)
{
  const std::string out = file + ".payload";
  model("payload", file, "'" + out + "'");
  return read_file(out);
}

// A payload sealed by the model under C's view key (or another account's keys) with the
// version byte given.
std::string sealed(const std::string& folder, const std::string& payload, int version = 4,
                   const test_chain::test_account& under = c_account())
{
  const std::string in = folder + "/to_seal", out = folder + "/sealed";
  write_file(in, payload);
  test_support::command_output_lines("/usr/bin/python3 " + model_script() + " seal '" + in + "' " +
                                     cipher_key_hex(under) + " " + hex_bytes(under.keys.m_view_secret_key) + " '" +
                                     out + "' " + std::to_string(version) + " 2>&1");
  return read_file(out);
}

std::string keys_of(const test_chain::test_account& a)
{
  const zazorededa::account_public_address addr = a.address();
  return std::string(reinterpret_cast<const char*>(&addr.m_spend_public_key), 32) +
         std::string(reinterpret_cast<const char*>(&addr.m_view_public_key), 32);
}

std::string payload_for(const tools::exported_outputs_t& outputs, const test_chain::test_account& a = c_account())
{
  std::string body;
  EXPECT_TRUE(tools::write_exchange_payload(outputs, body));
  return keys_of(a) + body;
}

// A record of an output to C's main address at the index, with a fresh transaction key.
tools::exported_transfer_details output_at(std::uint64_t index, std::uint64_t amount)
{
  const zazorededa::account_keys& keys = c_account().keys;
  crypto::public_key tx_pub;
  crypto::secret_key tx_sec;
  crypto::generate_keys(tx_pub, tx_sec);
  crypto::key_derivation d;
  EXPECT_TRUE(crypto::generate_key_derivation(keys.m_account_address.m_view_public_key, tx_sec, d));
  tools::exported_transfer_details e;
  EXPECT_TRUE(crypto::derive_public_key(d, static_cast<std::size_t>(index), keys.m_account_address.m_spend_public_key,
                                        e.m_pubkey));
  e.m_tx_pubkey = tx_pub;
  e.m_internal_output_index = index;
  e.m_global_output_index = 7;
  e.m_amount = amount;
  e.m_flags = tools::exported_transfer_details::flag_rct;
  return e;
}

template <typename F> std::string error_of(F&& f)
{
  try
  {
    f();
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    return e.what();
  }
  return "";
}

std::vector<std::string> split_words(const std::string& s)
{
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w)
    out.push_back(w);
  return out;
}
} // namespace outputs_file

// W exports every output; a signer that never met the node imports them at the same
// positions and computes the key images that the node's blobs show for W's spends.
TEST_F(tx_sets_node, a_fresh_signer_imports_the_exported_outputs_at_their_positions)
{
  using namespace outputs_file;
  const std::string folder = s_dir->path + "/outputs_all";
  fs::create_directories(folder);
  const std::string file = folder + "/outputs";
  const std::string text = w().export_outputs_to_str(true, 0, 0xffffffff);
  write_file(file, text);
  const std::size_t n = transfers(w()).size();
  ASSERT_GE(n, 6u);

  const auto opened = model("open", file);
  EXPECT_EQ("ok", one(opened, "magic"));
  EXPECT_EQ("4", one(opened, "version"));
  EXPECT_EQ("ok", one(opened, "signature"));
  EXPECT_EQ(hex_bytes(c_account().address().m_spend_public_key), one(opened, "spend"));
  EXPECT_EQ(hex_bytes(c_account().address().m_view_public_key), one(opened, "view"));
  EXPECT_EQ("0", one(opened, "offset"));
  EXPECT_EQ(std::to_string(n), one(opened, "total"));
  const std::vector<std::string> records = all_of(opened, "record");
  ASSERT_EQ(n, records.size());
  for (std::size_t i = 0; i < n; ++i)
  {
    const tools::transfer_details& td = transfers(w())[i];
    const std::vector<std::string> f = split_words(records[i]);
    ASSERT_EQ(10u, f.size()) << records[i];
    EXPECT_EQ(std::to_string(i), f[0]);
    EXPECT_EQ(hex_bytes(td.get_public_key()), f[1]);
    EXPECT_EQ(std::to_string(td.m_internal_output_index), f[2]);
    EXPECT_EQ(std::to_string(td.m_global_output_index), f[3]);
    EXPECT_EQ(std::to_string(td.m_amount), f[6]);
    const int flags = std::stoi(f[5]);
    EXPECT_EQ(td.m_spent, (flags & 1) != 0) << i;
    EXPECT_EQ(td.m_rct, (flags & 4) != 0) << i;
    EXPECT_EQ(td.m_key_image_known, (flags & 8) != 0) << i;
  }
  // Magic, version, IV, the payload enciphered, signature.
  const std::string payload = payload_of(file);
  EXPECT_EQ(21u + 8u + payload.size() + 64u, text.size());

  auto signer = full_wallet(c_account());
  EXPECT_EQ(n, signer->import_outputs_from_str(text));
  const auto images = model("key-images", file, hex_bytes(c_account().keys.m_spend_secret_key));
  const std::vector<std::string> by_model = all_of(images, "key_image");
  ASSERT_EQ(n, by_model.size());
  ASSERT_EQ(n, transfers(*signer).size());
  for (std::size_t i = 0; i < n; ++i)
  {
    const tools::transfer_details& td = transfers(*signer)[i];
    EXPECT_EQ(std::to_string(i) + " " + hex_bytes(td.m_key_image), by_model[i]);
    EXPECT_EQ(hex_bytes(transfers(w())[i].m_key_image), hex_bytes(td.m_key_image)) << i;
    EXPECT_EQ(hex_bytes(transfers(w())[i].get_public_key()), hex_bytes(td.get_public_key())) << i;
    EXPECT_TRUE(td.m_key_image_known);
    EXPECT_TRUE(td.m_key_image_request);
    EXPECT_EQ(transfers(w())[i].m_spent, td.m_spent);
    EXPECT_EQ(0u, td.m_block_height);
  }

  // Every output W saw spent is spent by one of W's transactions as the node has them.
  std::set<std::string> spent_on_chain;
  for (const auto& entry : test_view::confirmed(w()))
  {
    bool in_pool = true;
    const std::string hex = s_node->tx_hex(entry.first, in_pool);
    EXPECT_FALSE(in_pool);
    std::string blob;
    ASSERT_TRUE(orvik::from_hex::to_string(blob, hex));
    zazorededa::transaction tx;
    ASSERT_TRUE(zazorededa::parse_and_validate_tx_from_blob(blob, tx));
    for (const zazorededa::txin_v& in : tx.vin)
      spent_on_chain.insert(hex_bytes(std::get<zazorededa::txin_to_key>(in).k_image));
  }
  std::size_t spent = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (transfers(w())[i].m_spent)
    {
      ++spent;
      EXPECT_EQ(1u, spent_on_chain.count(hex_bytes(transfers(*signer)[i].m_key_image))) << i;
    }
  EXPECT_GE(spent, 2u);
  EXPECT_EQ(spent, spent_on_chain.size());

  // Again: known outputs keep their key images, their flags follow the records.
  const std::string image0 = hex_bytes(transfers(*signer)[0].m_key_image);
  transfers(*signer)[0].m_block_height = 5;
  EXPECT_EQ(n, signer->import_outputs_from_str(w().export_outputs_to_str(true, 0, 0xffffffff)));
  EXPECT_EQ(image0, hex_bytes(transfers(*signer)[0].m_key_image));
  EXPECT_EQ(0u, transfers(*signer)[0].m_block_height);

  // An export whose total is below the signer's count cuts its list to that total.
  tools::exported_outputs_t fewer = w().export_outputs(true, 0, 2);
  std::get<1>(fewer) = 3;
  EXPECT_EQ(3u, signer->import_outputs_from_str(sealed(folder, payload_for(fewer))));
  EXPECT_EQ(3u, transfers(*signer).size());
  // The indices forget the dropped outputs: each entry names a kept output by its own key.
  EXPECT_EQ(3u, test_view::key_images(*signer).size());
  EXPECT_EQ(3u, test_view::pub_keys(*signer).size());
  for (const auto& e : test_view::key_images(*signer))
  {
    ASSERT_LT(e.second, 3u);
    EXPECT_EQ(hex_bytes(e.first), hex_bytes(transfers(*signer)[e.second].m_key_image));
  }
  for (const auto& e : test_view::pub_keys(*signer))
  {
    ASSERT_LT(e.second, 3u);
    EXPECT_EQ(hex_bytes(e.first), hex_bytes(transfers(*signer)[e.second].get_public_key()));
  }
  // An output rebuilt from another record leaves no entry for its old keys.
  const std::string old_image = hex_bytes(transfers(*signer)[2].m_key_image);
  tools::exported_outputs_t other = w().export_outputs(true, 3, 1);
  std::get<0>(other) = 2;
  std::get<1>(other) = 3;
  EXPECT_EQ(3u, signer->import_outputs_from_str(sealed(folder, payload_for(other))));
  EXPECT_EQ(hex_bytes(transfers(w())[3].m_key_image), hex_bytes(transfers(*signer)[2].m_key_image));
  EXPECT_EQ(3u, test_view::key_images(*signer).size());
  for (const auto& e : test_view::key_images(*signer))
    EXPECT_NE(old_image, hex_bytes(e.first));
}

TEST_F(tx_sets_node, the_output_exports_edge_cases)
{
  using namespace outputs_file;
  auto v = watch_only_wallet(c_account(), "", 0);
  transfers(*v) = transfers(w());
  const std::size_t n = transfers(*v).size();
  for (bool all : {true, false})
    EXPECT_EQ("Nothing requested", error_of([&] { v->export_outputs(all, 0, 0); })) << all;
  EXPECT_EQ("Nothing requested", error_of([&] { v->export_outputs_to_str(true, 0, 0); }));
  EXPECT_EQ("Incremental mode is incompatible with non-zero start", error_of([&] { v->export_outputs(false, 1, 5); }));

  auto keys_of_records = [](const tools::exported_outputs_t& e) {
    std::vector<std::string> out;
    for (const tools::exported_transfer_details& r : std::get<2>(e))
      out.push_back(hex_bytes(r.m_pubkey));
    return out;
  };
  auto keys_of_transfers = [&](std::size_t from, std::size_t to) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < to; ++i)
      out.push_back(hex_bytes(transfers(*v)[i].get_public_key()));
    return out;
  };
  for (tools::transfer_details& td : transfers(*v))
  {
    td.m_key_image_known = true;
    td.m_key_image_request = false;
  }
  // Every key image known and none requested: nothing to send.
  tools::exported_outputs_t e = v->export_outputs(false, 0, 0xffffffff);
  EXPECT_EQ(n, std::get<0>(e));
  EXPECT_EQ(n, std::get<1>(e));
  EXPECT_TRUE(std::get<2>(e).empty());
  // An export without records imports nothing, even into a hot wallet.
  {
    auto hot = full_wallet(c_account());
    test_view::hot(*hot) = true;
    EXPECT_EQ(0u, hot->import_outputs_from_str(v->export_outputs_to_str(false, 0, 0xffffffff)));
    EXPECT_TRUE(transfers(*hot).empty());
  }
  // From the first requested one on.
  transfers(*v)[2].m_key_image_request = true;
  e = v->export_outputs(false, 0, 0xffffffff);
  EXPECT_EQ(2u, std::get<0>(e));
  EXPECT_EQ(keys_of_transfers(2, n), keys_of_records(e));
  transfers(*v)[1].m_key_image_known = false;
  EXPECT_EQ(1u, std::get<0>(v->export_outputs(false, 0, 0xffffffff)));
  // all, start 2, count 3.
  e = v->export_outputs(true, 2, 3);
  EXPECT_EQ(2u, std::get<0>(e));
  EXPECT_EQ(n, std::get<1>(e));
  EXPECT_EQ(keys_of_transfers(2, 5), keys_of_records(e));
  // A start at or past the end.
  for (std::uint32_t start : {static_cast<std::uint32_t>(n), 100u})
  {
    e = v->export_outputs(true, start, 0xffffffff);
    EXPECT_EQ(start, std::get<0>(e));
    EXPECT_EQ(n, std::get<1>(e));
    EXPECT_TRUE(std::get<2>(e).empty());
  }
}

TEST_F(tx_sets_node, bad_output_export_texts_are_refused_with_their_texts)
{
  using namespace outputs_file;
  const std::string folder = s_dir->path + "/outputs_bad";
  fs::create_directories(folder);
  const std::string good = w().export_outputs_to_str(true, 0, 0xffffffff);
  write_file(folder + "/good", good);
  const std::string payload = payload_of(folder + "/good");
  ASSERT_GT(payload.size(), 64u);
  std::string other_keys = payload;
  other_keys.replace(0, 64, keys_of(stranger_account()));
  std::string flipped = good;
  flipped[21 + 8 + 3] ^= 0x10;

  struct bad_text
  {
    const char* name;
    std::string text;
    std::string error; // empty: nothing imported, no error
  };
  const std::vector<bad_text> rows = {
    {"wrong magic", "Q" + good.substr(1), "Bad magic from outputs"},
    {"version 3", good.substr(0, 20) + '\003' + good.substr(21), "Bad magic from outputs"},
    {"version 5", sealed(folder, payload, 5), "Bad magic from outputs"},
    {"the magic alone", good.substr(0, 20), "Bad magic from outputs"},
    {"magic and version alone", good.substr(0, 21),
     "Failed to decrypt outputs: Unexpected ciphertext size"},
    {"a flipped byte", flipped, "Failed to decrypt outputs: Failed to authenticate ciphertext"},
    {"another account's envelope", sealed(folder, payload, 4, stranger_account()),
     "Failed to decrypt outputs: Failed to authenticate ciphertext"},
    {"63 payload bytes", sealed(folder, payload.substr(0, 63)), "Bad data size for outputs"},
    {"another account's keys", sealed(folder, other_keys), "Outputs from are for a different account"},
    {"the keys alone", sealed(folder, payload.substr(0, 64)), ""},
    {"one payload byte more", sealed(folder, payload + '\0'), ""},
    {"one payload byte less", sealed(folder, payload.substr(0, payload.size() - 1)), ""},
  };
  auto signer = full_wallet(c_account());
  for (const bad_text& r : rows)
  {
    SCOPED_TRACE(r.name);
    std::size_t imported = 99;
    EXPECT_EQ(r.error, error_of([&] { imported = signer->import_outputs_from_str(r.text); }));
    if (r.error.empty())
    {
      EXPECT_EQ(0u, imported);
    }
    EXPECT_TRUE(transfers(*signer).empty());
  }
  // The good text itself, resealed by the model, imports.
  EXPECT_EQ(transfers(w()).size(), signer->import_outputs_from_str(sealed(folder, payload)));

  auto hot = full_wallet(c_account());
  test_view::hot(*hot) = true;
  EXPECT_EQ("Failed to import outputs: Hot wallets cannot import outputs",
            error_of([&] { hot->import_outputs_from_str(good); }));
  EXPECT_TRUE(transfers(*hot).empty());
}

// Index 65535 is the highest accepted; the prefixes an import rebuilds hold at most one
// such record's outputs plus 16 per record, checked before anything changes.
TEST_F(tx_sets_node, output_indices_and_the_placeholder_bound)
{
  using namespace outputs_file;
  const std::string folder = s_dir->path + "/outputs_index";
  fs::create_directories(folder);
  auto text_of = [&](std::vector<tools::exported_transfer_details> records) {
    const std::uint64_t count = records.size();
    return sealed(folder, payload_for(tools::exported_outputs_t{0, count, std::move(records)}));
  };
  {
    auto signer = full_wallet(c_account());
    const std::string text = text_of({output_at(65535, 11)});
    write_file(folder + "/highest", text);
    EXPECT_EQ(1u, signer->import_outputs_from_str(text));
    ASSERT_EQ(1u, transfers(*signer).size());
    EXPECT_EQ(65536u, transfers(*signer)[0].m_tx.output_count());
    EXPECT_EQ("0 " + hex_bytes(transfers(*signer)[0].m_key_image),
              one(model("key-images", folder + "/highest", hex_bytes(c_account().keys.m_spend_secret_key)),
                  "key_image"));
  }
  {
    auto signer = full_wallet(c_account());
    EXPECT_EQ("Failed to import outputs: internal output index seems outrageously high, rejecting",
              error_of([&] { signer->import_outputs_from_str(text_of({output_at(65536, 11)})); }));
    EXPECT_TRUE(transfers(*signer).empty());
  }
  const std::string too_many = "Failed to import outputs: Imported outputs would need too many placeholder "
                               "outputs, rejecting";
  struct bound_case
  {
    std::vector<std::uint64_t> indices;
    bool accepted;
  };
  for (const bound_case& k : {bound_case{{65535, 31}, true}, bound_case{{65535, 32}, false},
                              bound_case{{65535, 65535}, false}, bound_case{{3, 65535, 0}, true}})
  {
    SCOPED_TRACE(testing::PrintToString(k.indices));
    auto signer = full_wallet(c_account());
    // Two outputs the signer already holds, which a refused import must leave alone.
    ASSERT_EQ(2u, signer->import_outputs_from_str(text_of({output_at(1, 5), output_at(2, 6)})));
    const std::string image1 = hex_bytes(transfers(*signer)[1].m_key_image);
    std::vector<tools::exported_transfer_details> records;
    for (std::uint64_t index : k.indices)
      records.push_back(output_at(index, 9));
    const std::string text = text_of(records);
    if (k.accepted)
    {
      EXPECT_EQ(k.indices.size(), signer->import_outputs_from_str(text));
      continue;
    }
    EXPECT_EQ(too_many, error_of([&] { signer->import_outputs_from_str(text); }));
    ASSERT_EQ(2u, transfers(*signer).size());
    EXPECT_EQ(image1, hex_bytes(transfers(*signer)[1].m_key_image));
    EXPECT_EQ(3u, transfers(*signer)[1].m_tx.output_count());
  }
}

TEST_F(tx_sets_node, the_readers_edge_cases)
{
  // More key images than the reading wallet has outputs: refused after the callback,
  // nothing changed.
  {
    auto fresh = watch_only_wallet(c_account(), "", 0);
    bool asked = false;
    std::vector<tools::pending_tx> ptx;
    EXPECT_FALSE(fresh->load_tx(s_one.signed_file, ptx, [&](const tools::signed_tx_set&) { return asked = true; }));
    EXPECT_TRUE(asked);
    EXPECT_TRUE(ptx.empty());
    EXPECT_TRUE(transfers(*fresh).empty());
    EXPECT_TRUE(test_view::cold_key_images(*fresh).empty());
  }
  // Reading the same set twice keeps the cold table as it was after the first time, even
  // where an entry has changed since.
  {
    auto& cold = test_view::cold_key_images(w());
    ASSERT_FALSE(cold.empty());
    const auto kept = cold;
    std::vector<tools::pending_tx> ptx;
    ASSERT_TRUE(w().load_tx(s_one.signed_file, ptx));
    EXPECT_TRUE(kept == cold);
    auto changed = kept;
    changed.begin()->second = crypto::key_image{};
    changed.begin()->second.data[0] = 7;
    cold = changed;
    ASSERT_TRUE(w().load_tx(s_one.signed_file, ptx));
    EXPECT_TRUE(changed == cold);
    cold = kept;
  }
  // The set form takes the images of the outputs the set's transactions spend, or all.
  {
    auto reading = watch_only_wallet(c_account(), "", 0);
    for (std::size_t i = 0; i < s_one.w_outputs; ++i)
    {
      tools::transfer_details td = transfers(w())[i];
      td.m_key_image_known = false;
      transfers(*reading).push_back(td);
    }
    tools::signed_tx_set set;
    for (std::size_t i = 0; i < s_one.w_outputs; ++i)
      set.all_key_images.push_back(transfers(c())[i].m_key_image);
    set.pending_txs.resize(1);
    set.pending_txs[0].selected_transfers = {1, 3};
    ASSERT_TRUE(reading->import_key_images(set, 0, true));
    for (std::size_t i = 0; i < s_one.w_outputs; ++i)
      EXPECT_EQ(i == 1 || i == 3, transfers(*reading)[i].m_key_image_known) << i;
    EXPECT_EQ(hex_bytes(transfers(c())[3].m_key_image), hex_bytes(transfers(*reading)[3].m_key_image));
    EXPECT_FALSE(reading->import_key_images(set, 1, false));
    EXPECT_FALSE(transfers(*reading)[0].m_key_image_known);
    ASSERT_TRUE(reading->import_key_images(set, 0, false));
    for (std::size_t i = 0; i < s_one.w_outputs; ++i)
      EXPECT_TRUE(transfers(*reading)[i].m_key_image_known) << i;
  }
  // An output whose key image the signer does not know travels as the all-zero image,
  // and the reader leaves that output's image unknown.
  {
    auto signer = full_wallet(c_account());
    tools::transfer_details unknown;
    unknown.m_key_image.data[0] = 9;  // stored, never computed
    unknown.m_key_image_known = false;
    transfers(*signer).push_back(unknown);
    tools::unsigned_tx_set nothing;
    std::vector<tools::pending_tx> ptx;
    tools::signed_tx_set signed_set;
    log_capture log("wallet.vivero2:WARNING");
    const std::string text = signer->sign_tx_dump_to_str(nothing, ptx, signed_set);
    EXPECT_TRUE(log.has("WARNING: key image not known in signing wallet at index 0"));
    ASSERT_EQ(1u, signed_set.all_key_images.size());
    EXPECT_EQ(std::string(64, '0'), hex_bytes(signed_set.all_key_images[0]));

    auto reading = watch_only_wallet(c_account(), "", 0);
    tools::transfer_details mine = transfers(w())[0];
    mine.m_key_image_known = false;
    mine.m_key_image = crypto::key_image{};
    transfers(*reading).push_back(mine);
    ASSERT_TRUE(reading->parse_tx_from_str(text, ptx, {}));
    EXPECT_FALSE(transfers(*reading)[0].m_key_image_known);
  }
}
} // namespace

namespace
{
// A device that says it signs whole sets but has no such interface.
struct claims_cold_signing : hw::core::device_default
{
  bool has_tx_cold_sign() const override { return true; }
};

// A device that signs whole sets itself, with the account's software keys (none of the
// program's devices offers this). It keeps what it was handed for the checks.
struct cold_signing_standin : hw::core::device_default, hw::device_cold
{
  zazorededa::account_keys keys;
  zazorededa::subaddress_table subaddresses;
  std::uint64_t outputs_offset = 99, outputs_total = 99;
  std::size_t outputs_given = 99, current_form_outputs = 99;
  std::vector<std::string> hook_answers, expected_hook_answers;
  std::vector<zazorededa::address_parse_info> recipients;
  std::optional<int> range_proof_version;
  std::optional<std::uint32_t> unused_value;
  std::optional<std::uint8_t> hard_fork;
  std::size_t aux_given = 99;
  std::vector<crypto::hash> signed_ids;
  // Whether the signed set carries the key image of every output handed over, as a device
  // that signs for real does.
  bool with_key_images = false;

  bool has_tx_cold_sign() const override { return true; }
  void sync_key_images(hw::cold_wallet_hooks*, const std::vector<tools::transfer_details>&,
                       signed_key_images&) override
  {
    throw std::runtime_error("not used here");
  }
  bool get_public_address_with_no_passphrase(zazorededa::account_public_address&) override { return false; }

  void sign_transaction_set(hw::cold_wallet_hooks* hooks, const tools::unsigned_tx_set& set,
                            tools::signed_tx_set& signed_set, hw::cold_sign_aux& aux) override
  {
    outputs_offset = std::get<0>(set.legacy_outputs);
    outputs_total = std::get<1>(set.legacy_outputs);
    outputs_given = std::get<2>(set.legacy_outputs).size();
    current_form_outputs = std::get<2>(set.exported_outputs).size();
    for (const tools::transfer_details& td : std::get<2>(set.legacy_outputs))
    {
      hook_answers.push_back(hex_bytes(hooks->get_tx_pub_key(td)));
      expected_hook_answers.push_back(hex_bytes(zazorededa::get_tx_pub_key_from_extra(td.m_tx)));
    }
    recipients = aux.recipients;
    range_proof_version = aux.range_proof_version;
    unused_value = aux.reserved_for_device;
    hard_fork = aux.hard_fork;
    aux_given = aux.device_aux.size();
    if (with_key_images)
      for (const tools::transfer_details& td : std::get<2>(set.legacy_outputs))
      {
        zazorededa::keypair ephemeral;
        crypto::key_image ki{};
        if (!zazorededa::generate_key_image_helper(keys, subaddresses, td.get_public_key(), hooks->get_tx_pub_key(td),
                                                   zazorededa::get_additional_tx_pub_keys_from_extra(td.m_tx),
                                                   td.m_internal_output_index, ephemeral, ki,
                                                   hw::get_device("default")))
          throw std::runtime_error("the stand-in has no key image");
        signed_set.all_key_images.push_back(ki);
      }
    for (const tools::tx_construction_data& sd : set.construction_list)
    {
      tools::pending_tx p;
      std::vector<zazorededa::tx_source_entry> sources = sd.sources;
      std::vector<zazorededa::tx_destination_entry> dsts = sd.splitted_dsts;
      crypto::secret_key tx_key;
      std::vector<crypto::secret_key> additional;
      if (!zazorededa::construct_tx_and_get_tx_key(keys, subaddresses, sources, dsts, sd.change_dts.addr, sd.extra,
                                                   p.tx, tx_key, additional, sd.use_rct, sd.rct_config,
                                                   sd.tagged_outputs))
        throw std::runtime_error("the stand-in could not sign");
      p.construction_data = sd;
      p.selected_transfers = sd.selected_transfers;
      p.user_dests = sd.destinations;
      p.change_dts = sd.change_dts;
      const crypto::hash id = zazorededa::get_transaction_hash(p.tx);
      signed_ids.push_back(id);
      aux.device_aux.push_back("signed by the stand-in " + hex_bytes(id));
      signed_set.pending_txs.push_back(p);
    }
  }
};

TEST_F(tx_sets_node, cold_signing_needs_a_device_that_offers_it)
{
  tools::signed_tx_set untouched;
  std::vector<std::string> aux{"kept"};
  // The software device: refused before anything is built.
  try
  {
    w().cold_sign_tx(s_one.planned, untouched, {}, aux);
    FAIL();
  }
  catch (const std::invalid_argument& e)
  {
    EXPECT_STREQ("Device does not support cold sign protocol", e.what());
  }
  EXPECT_TRUE(untouched.pending_txs.empty());
  EXPECT_EQ(std::vector<std::string>{"kept"}, aux);

  // The Ledger: refused without a single command reaching the device (building a record
  // would have asked it to encrypt the payment id).
  {
    ledger_sim::simulator sim(c_account().keys.m_spend_secret_key, c_account().keys.m_view_secret_key);
    sim.attach();
    std::unique_ptr<tools::vivero2> on_ledger = engine_test::make_engine(zazorededa::MAINNET, 1, true);
    on_ledger->restore("", orvik::wipeable_string("device"), "Ledger", false);
    const std::string commands = s_dir->path + "/ledger_commands.log";
    sim.set_command_log(commands);
    try
    {
      on_ledger->cold_sign_tx(s_one.planned, untouched, {}, aux);
      FAIL();
    }
    catch (const std::invalid_argument& e)
    {
      EXPECT_STREQ("Device does not support cold sign protocol", e.what());
    }
    EXPECT_EQ("", read_file(commands));
    // The log is written at all: a command after it shows up.
    zazorededa::account_public_address address;
    test_view::account(*on_ledger).get_device().get_public_address(address);
    EXPECT_NE("", read_file(commands));
    // Let go of the simulator's handle before the simulator goes.
    test_view::account(*on_ledger).get_device().release();
    on_ledger.reset();
  }

  // A device that claims the protocol without the interface.
  {
    claims_cold_signing claimer;
    test_view::account(w()).set_device(claimer);
    log_capture log("wallet.vivero2:ERROR");
    try
    {
      w().cold_sign_tx(s_one.planned, untouched, {}, aux);
      ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ("Device does not implement cold signing interface", e.what());
    }
    test_view::account(w()).set_device(hw::get_device("default"));
    EXPECT_TRUE(log.has("wallet.vivero2|ERROR|Device does not implement cold signing interface")) << log.text();
  }
  EXPECT_TRUE(untouched.pending_txs.empty());
  EXPECT_EQ(std::vector<std::string>{"kept"}, aux);
}

TEST_F(tx_sets_node, a_cold_signing_device_signs_what_the_node_accepts)
{
  const std::vector<tools::pending_tx> planned = plan_once_unlocked(payment);
  ASSERT_EQ(1u, planned.size());

  cold_signing_standin standin;
  standin.keys = c_account().keys;
  standin.subaddresses = zazorededa::subaddress_table(w().subaddress_table().begin(), w().subaddress_table().end());
  zazorededa::address_parse_info to_b{b_account().address(), false, false, {}};
  tools::signed_tx_set signed_set;
  std::vector<std::string> aux;
  test_view::account(w()).set_device(standin);
  try
  {
    w().cold_sign_tx(planned, signed_set, {to_b}, aux);
  }
  catch (const std::exception& e)
  {
    ADD_FAILURE() << e.what();
  }
  test_view::account(w()).set_device(hw::get_device("default"));

  const std::size_t owned = transfers(w()).size();
  EXPECT_EQ(0u, standin.outputs_offset);
  EXPECT_EQ(owned, standin.outputs_total);
  EXPECT_EQ(owned, standin.outputs_given);
  EXPECT_EQ(0u, standin.current_form_outputs);
  EXPECT_EQ(standin.expected_hook_answers, standin.hook_answers);
  ASSERT_EQ(1u, standin.recipients.size());
  EXPECT_EQ(address_hex(b_account().address()), address_hex(standin.recipients[0].address));
  EXPECT_EQ(std::optional<int>(4), standin.range_proof_version);
  EXPECT_FALSE(standin.unused_value.has_value());
  EXPECT_EQ(std::optional<std::uint8_t>(16), standin.hard_fork);
  EXPECT_EQ(0u, standin.aux_given);
  ASSERT_EQ(1u, signed_set.pending_txs.size());
  ASSERT_EQ(1u, aux.size());
  ASSERT_EQ(1u, standin.signed_ids.size());
  const crypto::hash id = standin.signed_ids[0];
  EXPECT_EQ("signed by the stand-in " + hex_bytes(id), aux[0]);

  // A count that does not match stores nothing.
  {
    log_capture log("wallet.vivero2:ERROR");
    try
    {
      w().cold_tx_aux_import(signed_set.pending_txs, {aux[0], "one too many"});
      ADD_FAILURE();
    }
    catch (const std::runtime_error& e)
    {
      EXPECT_STREQ("TX aux has invalid size", e.what());
    }
    EXPECT_TRUE(log.has("wallet.vivero2|ERROR|TX aux has invalid size")) << log.text();
    EXPECT_EQ("", w().get_tx_device_aux(id));
    w().cold_tx_aux_import({}, {});
  }
  // A second import replaces the string; it stays by id across a reopen.
  w().cold_tx_aux_import(signed_set.pending_txs, {"first"});
  w().cold_tx_aux_import(signed_set.pending_txs, aux);
  EXPECT_EQ(aux[0], w().get_tx_device_aux(id));
  EXPECT_EQ(aux[0], reopened_copy_of_w("cold_w")->get_tx_device_aux(id));

  // What the device signed is accepted by the node.
  std::vector<tools::pending_tx> to_relay = signed_set.pending_txs;
  to_relay[0].fee = planned[0].fee;
  w().commit_tx(to_relay);
  const auto in = pool();
  EXPECT_NE(in.end(), std::find(in.begin(), in.end(), id));
}

// The fork rules as a daemon stand-in tells them (no chain reaches the older forks): the
// range proof the device is asked for, and the current fork.
TEST(cold_signing_fork_rules, the_range_proof_version_follows_the_forks_in_force)
{
  using rpc_client_test::reply;
  struct row
  {
    std::uint64_t earliest_15, earliest_13, earliest_10;
    std::uint8_t current;
    int range_proof_version;
  };
  const row rows[] = {
    {100000, 100000, 1, 10, 2},
    {100000, 100000, 100000, 9, 1},
    {100000, 1, 1, 13, 3},
    // A fork counts from ten blocks past its first height.
    {4990, 1, 1, 14, 4},
    {4991, 1, 1, 14, 3},
  };
  for (const row& r : rows)
  {
    daemon_standin::standin_server server({}, {});
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    server.script().add_method_reply("get_info", reply({{"height", std::uint64_t(5000)}}));
    for (const std::uint64_t earliest : {r.earliest_15, r.earliest_13, r.earliest_10, r.earliest_10})
      server.script().add_method_reply("hard_fork_info", reply({{"earliest_height", earliest}, {"version", r.current}}));

    std::unique_ptr<tools::vivero2> w = full_wallet(stranger_account());
    ASSERT_TRUE(w->init("127.0.0.1:" + std::to_string(server.port()), boost::none, "", 0, true, plain));
    w->set_offline(false);
    cold_signing_standin standin;
    test_view::account(*w).set_device(standin);
    tools::signed_tx_set signed_set;
    std::vector<std::string> aux;
    try
    {
      w->cold_sign_tx({}, signed_set, {}, aux);
    }
    catch (const std::exception& e)
    {
      ADD_FAILURE() << e.what();
    }
    test_view::account(*w).set_device(hw::get_device("default"));
    EXPECT_EQ(std::optional<int>(r.range_proof_version), standin.range_proof_version) << int(r.current);
    EXPECT_EQ(std::optional<std::uint8_t>(r.current), standin.hard_fork) << int(r.current);
    EXPECT_EQ(0u, standin.outputs_given);
  }
}

TEST_F(tx_sets_node, the_shells_cold_signing_routine_imports_the_selected_key_images)
{
  const std::vector<tools::pending_tx> planned = plan_once_unlocked(payment / 3);
  ASSERT_EQ(1u, planned.size());

  // A copy of W behind the shell's backend, its key images forgotten, its device the stand-in.
  std::unique_ptr<tools::vivero2> copy = reopened_copy_of_w("shell_w");
  ASSERT_TRUE(copy->init(s_node->address(), boost::none, "", 0, true, plain));
  copy->set_offline(false);
  for (tools::transfer_details& td : transfers(*copy))
  {
    td.m_key_image_known = false;
    td.m_key_image = crypto::key_image{};
  }
  cold_signing_standin standin;
  standin.keys = c_account().keys;
  standin.subaddresses = zazorededa::subaddress_table(w().subaddress_table().begin(), w().subaddress_table().end());
  standin.with_key_images = true;
  shell_test::counting_shell shell;
  zazorededa::wallet_backend backend;
  backend.adopt(std::move(copy), s_dir->path + "/shell_w_copy", &shell);
  tools::vivero2& cw = *backend.engine();
  test_view::account(cw).set_device(standin);
  const zazorededa::address_parse_info to_b{b_account().address(), false, false, {}};
  // The routine with its printed lines; whatever it throws fails the case after the
  // capture has ended.
  const auto routine = [&](tools::signed_tx_set& set, std::function<bool(const tools::signed_tx_set&)> check,
                           std::string& out) {
    bool r = false;
    std::string error;
    testing::internal::CaptureStdout();
    try
    {
      r = backend.cold_sign_tx(planned, set, {to_b}, check);
    }
    catch (const std::exception& e)
    {
      error = e.what();
    }
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("", error);
    return r;
  };
  const auto known_images = [&cw] {
    std::size_t n = 0;
    for (const tools::transfer_details& td : transfers(cw))
      n += td.m_key_image_known ? 1 : 0;
    return n;
  };

  // A refusing check: logged, nothing imported, no device string kept.
  {
    log_capture log("wallet.zurezudozaza:ERROR");
    tools::signed_tx_set refused;
    std::string out;
    EXPECT_FALSE(routine(refused, [](const tools::signed_tx_set&) { return false; }, out));
    EXPECT_NE(std::string::npos, out.find("Please confirm the transaction on the device")) << out;
    EXPECT_TRUE(log.has("wallet.zurezudozaza|ERROR|Transactions rejected by callback")) << log.text();
    EXPECT_EQ(0u, known_images());
    ASSERT_EQ(1u, standin.signed_ids.size());
    EXPECT_EQ("", cw.get_tx_device_aux(standin.signed_ids[0]));
  }

  // Accepted: the device strings are kept and the key images of the spent outputs, only
  // those, are imported; they are the signer's own.
  tools::signed_tx_set signed_set;
  std::size_t seen = 99;
  std::string out;
  EXPECT_TRUE(routine(signed_set,
                      [&seen](const tools::signed_tx_set& set) {
                        seen = set.pending_txs.size();
                        return true;
                      },
                      out));
  EXPECT_NE(std::string::npos, out.find("Please confirm the transaction on the device")) << out;
  EXPECT_EQ(1u, seen);
  ASSERT_EQ(2u, standin.signed_ids.size());
  const crypto::hash id = standin.signed_ids[1];
  EXPECT_EQ("signed by the stand-in " + hex_bytes(id), cw.get_tx_device_aux(id));
  const std::vector<std::uint64_t>& selected = planned[0].selected_transfers;
  ASSERT_FALSE(selected.empty());
  EXPECT_EQ(selected.size(), known_images());
  const zazorededa::subaddress_table subaddresses = standin.subaddresses;
  for (const std::uint64_t i : selected)
  {
    const tools::transfer_details& td = transfers(cw)[i];
    EXPECT_TRUE(td.m_key_image_known) << i;
    zazorededa::keypair ephemeral;
    crypto::key_image expected{};
    ASSERT_TRUE(zazorededa::generate_key_image_helper(
      c_account().keys, subaddresses, td.get_public_key(), zazorededa::get_tx_pub_key_from_extra(td.m_tx),
      zazorededa::get_additional_tx_pub_keys_from_extra(td.m_tx), td.m_internal_output_index, ephemeral, expected,
      hw::get_device("default")));
    EXPECT_EQ(hex_bytes(expected), hex_bytes(td.m_key_image)) << i;
  }

  // The transfer command on such a device: the two questions, signed there, relayed, and
  // the node takes it.
  {
    cw.m_ask_password = tools::vivero2::prompt_never;
    std::string printed;
    {
      piped_stdin answers("y\ny\n");
      testing::internal::CaptureStdout();
      backend.run_command("transfer", {spend_chain::address_of(b_account()), "0.0001"});
      printed = testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(std::string::npos, printed.find("Please confirm the transaction on the device")) << printed;
    EXPECT_NE(std::string::npos, printed.find("Loaded 1 transactions, for ")) << printed;
    ASSERT_EQ(3u, standin.signed_ids.size()) << printed;
    const crypto::hash relayed = standin.signed_ids[2];
    std::ostringstream shown;
    shown << relayed;
    EXPECT_NE(std::string::npos, printed.find("Transaction successfully submitted, transaction " + shown.str()))
      << printed;
    const auto in = pool();
    EXPECT_NE(in.end(), std::find(in.begin(), in.end(), relayed));
  }
  test_view::account(cw).set_device(hw::get_device("default"));

  // submit_transfer holds the idle pause while it loads the set (here declined).
  {
    const fs::path folder = s_dir->path + "/submit_here";
    fs::create_directories(folder);
    fs::copy_file(s_one.signed_file, folder / "signed_pellar_tx");
    const fs::path was = fs::current_path();
    fs::current_path(folder);
    const int pauses = shell.pauses;
    std::string printed;
    {
      piped_stdin answer("n\n");
      testing::internal::CaptureStdout();
      backend.run_command("submit_transfer", {});
      printed = testing::internal::GetCapturedStdout();
    }
    fs::current_path(was);
    EXPECT_EQ(pauses + 1, shell.pauses);
    EXPECT_NE(std::string::npos, printed.find("key images to import. Is this okay?")) << printed;
    EXPECT_NE(std::string::npos, printed.find("Error: transaction cancelled.")) << printed;
    EXPECT_EQ(std::string::npos, printed.find("Failed to load transaction from file")) << printed;
  }
}
} // namespace

} // namespace tx_sets_cases
