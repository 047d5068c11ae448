// Signed key images from a full wallet A to V, a view-only wallet of the same account, over
// the real test node: A scans, pays B and sweeps one output away, then writes its key
// images to a file; V, which saw only what came in, imports the file and learns what is
// spent and where it went. The file is read back, and tampered with, by the independent
// model tests/wallet/exchange_file_model.py; the spent state comes from the node's store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "command_output.h"
#include "log_capture.h"
#include "orvik/hex.h"
#include "support/refresh_support.h"
#include "spend_chain_node.h"
#include "test_paths.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/errors/wallet_errors.h"
#include "wallet/exchange/key_image_payload.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

namespace key_images_cases {

namespace
{
using namespace refresh_test;
namespace fs = std::filesystem;

const orvik::net_utils::ssl_support_t plain = orvik::net_utils::ssl_support_t::disabled;
constexpr std::size_t fake_outputs = 15;
constexpr std::uint64_t payment = 234567891;

test_chain::test_account a_account() { return test_chain::test_account::from_seed(0x6b6579696d677341ull); }
test_chain::test_account b_account() { return test_chain::test_account::from_seed(0x6b6579696d677342ull); }
test_chain::test_account third_account() { return test_chain::test_account::from_seed(0x6b6579696d677343ull); }

template <typename T> std::string hex_bytes(const T& pod) { return orvik::to_hex::string(orvik::as_byte_span(pod)); }

std::unique_ptr<tools::vivero2> wallet(const test_chain::test_account& account, bool view_only,
                                       const std::string& daemon, std::uint64_t height)
{
  std::unique_ptr<tools::vivero2> w = engine_test::make_engine(zazorededa::MAINNET);
  w->set_subaddress_lookahead(2, 10);
  zazorededa::account_keys keys = account.keys;
  if (view_only)
    keys.m_spend_secret_key = crypto::secret_key{};
  test_view::create_in_memory(*w, keys);
  if (view_only)
    tools::vivero2::test_view::watch_only(*w) = true;
  w->m_refresh_from_block_height = height;
  w->set_offline(false);
  if (!w->init(daemon, boost::none, "", 0, true, plain))
    throw std::runtime_error("init failed");
  return w;
}

// Once per process: a slow hash the suite would otherwise repeat for every model run.
std::string cipher_key_hex()
{
  static const std::string hex = [] {
    const test_chain::test_account a = a_account();
    crypto::chacha_key key;
    crypto::generate_chacha_key(&a.keys.m_view_secret_key, sizeof(crypto::secret_key), key, 1);
    return orvik::to_hex::string(orvik::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(&key), 32));
  }();
  return hex;
}

// The model's lines, keyed by their first word.
std::multimap<std::string, std::string> model(const std::string& args)
{
  std::multimap<std::string, std::string> out;
  for (const std::string& l : test_support::command_output_lines(
         "/usr/bin/python3 " + test_paths::source("tests/wallet/exchange_file_model.py") + " " + args + " 2>&1"))
  {
    const std::size_t space = l.find(' ');
    out.emplace(l.substr(0, space), space == std::string::npos ? "" : l.substr(space + 1));
  }
  return out;
}
std::string one(const std::multimap<std::string, std::string>& m, const std::string& key)
{
  EXPECT_EQ(1u, m.count(key)) << key;
  const auto it = m.find(key);
  return it == m.end() ? "" : it->second;
}

template <typename F> std::string error_of(F&& f)
{
  try
  {
    f();
  }
  catch (const std::exception& e)
  {
    return e.what();
  }
  return "none";
}

class key_images_node : public ::testing::Test
{
protected:
  static auto& transfers(tools::vivero2& w) { return test_view::transfers(w); }
  static void SetUpTestSuite()
  {
    s_dir.reset(new temp_folder);
    s_node.reset(new spend_chain::node(spend_chain::fixture_folder(), s_dir->path + "/node"));
    const std::uint64_t start = s_start = s_node->height();
    s_a = wallet(a_account(), false, s_node->address(), start);
    s_node->mine_blocks(3, spend_chain::address_of(a_account()));
    s_node->mine_blocks(62, spend_chain::address_of(third_account()));
    s_a->refresh(true);

    // A pays B (with change back) and sweeps another output whole to B.
    const auto paid = s_a->create_transactions_2({dest(b_account().address(), payment)}, fake_outputs, 1, {}, 0, {});
    if (paid.size() != 1)
      throw std::runtime_error("A planned no payment");
    s_a->commit_tx(paid[0]);
    s_payment_txid = zazorededa::get_transaction_hash(paid[0].tx);
    const auto& spent_by_payment = paid[0].selected_transfers;
    for (std::size_t i = 0; i < transfers(*s_a).size(); ++i)
      if (std::find(spent_by_payment.begin(), spent_by_payment.end(), i) == spent_by_payment.end() &&
          !transfers(*s_a)[i].m_spent)
      {
        s_swept = i;
        break;
      }
    const auto swept = s_a->create_transactions_single(transfers(*s_a)[s_swept].m_key_image, b_account().address(),
                                                       false, 1, fake_outputs, 1, {});
    if (swept.size() != 1)
      throw std::runtime_error("A planned no sweep");
    s_a->commit_tx(swept[0]);
    s_sweep_txid = zazorededa::get_transaction_hash(swept[0].tx);
    s_node->mine_blocks(1, spend_chain::address_of(third_account()));
    s_a->refresh(true);
    s_v = wallet(a_account(), true, s_node->address(), start);
    s_v->refresh(true);
  }
  static void TearDownTestSuite()
  {
    s_v.reset();
    s_a.reset();
    s_node.reset();
    s_dir.reset();
  }

  static zazorededa::tx_destination_entry dest(const zazorededa::account_public_address& a, std::uint64_t amount)
  {
    zazorededa::tx_destination_entry d;
    d.amount = amount;
    d.addr = a;
    return d;
  }
  static std::string store() { return s_node->data_dir() + "/fake/lmdb"; }
  static std::string file(const std::string& name) { return s_dir->path + "/" + name; }

  // What A exports, written to name.
  static void export_from_a(const std::string& name, bool all)
  {
    tools::wallet_keys_unlocker scope(*s_a, true, orvik::wipeable_string("pw"));
    ASSERT_TRUE(s_a->export_key_images(file(name), all));
  }
  static std::string view_secret_hex() { return hex_bytes(a_account().keys.m_view_secret_key); }
  static std::multimap<std::string, std::string> reseal(const std::string& from, const std::string& to,
                                                        const std::string& edits)
  {
    return model("reseal '" + file(from) + "' " + cipher_key_hex() + " " + view_secret_hex() + " '" + file(to) +
                 "' " + edits);
  }

  static std::unique_ptr<temp_folder> s_dir;
  static std::unique_ptr<spend_chain::node> s_node;
  static std::unique_ptr<tools::vivero2> s_a, s_v;
  static crypto::hash s_payment_txid, s_sweep_txid;
  static std::size_t s_swept;
  static std::uint64_t s_start;
};
std::unique_ptr<temp_folder> key_images_node::s_dir;
std::unique_ptr<spend_chain::node> key_images_node::s_node;
std::unique_ptr<tools::vivero2> key_images_node::s_a;
std::unique_ptr<tools::vivero2> key_images_node::s_v;
crypto::hash key_images_node::s_payment_txid{};
crypto::hash key_images_node::s_sweep_txid{};
std::size_t key_images_node::s_swept = 0;
std::uint64_t key_images_node::s_start = 0;

TEST_F(key_images_node, the_view_only_wallet_learns_what_is_spent_and_where_it_went)
{
  tools::vivero2& a = *s_a;
  tools::vivero2& v = *s_v;
  ASSERT_EQ(transfers(a).size(), transfers(v).size());
  for (std::size_t i = 0; i < transfers(a).size(); ++i)
  {
    ASSERT_EQ(transfers(a)[i].m_txid, transfers(v)[i].m_txid) << i;
    ASSERT_FALSE(transfers(v)[i].m_key_image_known) << i;
  }
  // V took the payment's change for an incoming payment.
  std::size_t change_records = 0;
  for (const auto& p : test_view::payments(v))
    change_records += p.second.m_tx_hash == s_payment_txid;
  ASSERT_EQ(1u, change_records);

  export_from_a("all_images", true);
  std::string keys;
  for (const auto& td : transfers(a))
    keys += " " + hex_bytes(td.get_public_key());
  const auto layout = model("read '" + file("all_images") + "' " + cipher_key_hex() + " " + view_secret_hex() + keys);
  EXPECT_EQ("ok", one(layout, "magic"));
  EXPECT_EQ("3", one(layout, "version"));
  EXPECT_EQ("ok", one(layout, "envelope"));
  EXPECT_EQ(std::to_string(68 + 96 * transfers(a).size()), one(layout, "payload_size"));
  EXPECT_EQ("0", one(layout, "offset"));
  EXPECT_EQ(hex_bytes(a_account().address().m_spend_public_key), one(layout, "spend"));
  EXPECT_EQ(hex_bytes(a_account().address().m_view_public_key), one(layout, "view"));
  EXPECT_EQ(std::to_string(transfers(a).size()), one(layout, "records"));
  std::string images;
  std::size_t r = 0;
  for (auto it = layout.equal_range("record"); it.first != it.second; ++it.first, ++r)
  {
    const tools::transfer_details& td = transfers(a)[r];
    EXPECT_EQ(std::to_string(r) + " " + hex_bytes(td.m_key_image) + " subgroup ok signature ok", it.first->second);
    images += " " + hex_bytes(td.m_key_image);
  }
  EXPECT_EQ(transfers(a).size(), r);

  // What the node's store says is spent, with the amounts A scanned.
  const auto states = model("spent '" + store() + "'" + images);
  std::uint64_t expected_spent = 0, expected_unspent = 0;
  std::vector<bool> spent_in_store;
  for (const tools::transfer_details& td : transfers(a))
  {
    const bool in_store = states.count("spent") && [&] {
      for (auto it = states.equal_range("spent"); it.first != it.second; ++it.first)
        if (it.first->second == hex_bytes(td.m_key_image))
          return true;
      return false;
    }();
    spent_in_store.push_back(in_store);
    (in_store ? expected_spent : expected_unspent) += td.m_amount;
  }
  ASSERT_LT(0u, expected_spent);
  ASSERT_LT(0u, expected_unspent);

  std::uint64_t spent = 0, unspent = 0;
  const std::uint64_t height = v.import_key_images(file("all_images"), spent, unspent);
  EXPECT_EQ(expected_spent, spent);
  EXPECT_EQ(expected_unspent, unspent);
  EXPECT_EQ(transfers(v).back().m_block_height, height);
  for (std::size_t i = 0; i < transfers(v).size(); ++i)
  {
    EXPECT_EQ(spent_in_store[i], transfers(v)[i].m_spent) << i;
    EXPECT_EQ(transfers(a)[i].m_key_image, transfers(v)[i].m_key_image) << i;
    EXPECT_TRUE(transfers(v)[i].m_key_image_known);
  }
  EXPECT_EQ(a.balance(0, false), v.balance(0, false));

  // The payment is V's outgoing transfer with A's figures; its change left the payments.
  const auto& a_confirmed = test_view::confirmed(a);
  const auto& v_confirmed = test_view::confirmed(v);
  ASSERT_EQ(1u, v_confirmed.count(s_payment_txid));
  const auto& mine = a_confirmed.at(s_payment_txid);
  const auto& seen = v_confirmed.at(s_payment_txid);
  EXPECT_EQ(mine.m_amount_in, seen.m_amount_in);
  EXPECT_EQ(mine.m_amount_out, seen.m_amount_out);
  EXPECT_EQ(mine.m_change, seen.m_change);
  EXPECT_LT(0u, seen.m_change);
  EXPECT_EQ(mine.m_block_height, seen.m_block_height);
  for (const auto& p : test_view::payments(v))
    EXPECT_NE(s_payment_txid, p.second.m_tx_hash);
  // The sweep paid nothing back: one record under the zero id, of the swept amount.
  EXPECT_EQ(0u, v_confirmed.count(s_sweep_txid));
  ASSERT_EQ(1u, v_confirmed.count(crypto::hash{}));
  EXPECT_EQ(transfers(a)[s_swept].m_amount, v_confirmed.at(crypto::hash{}).m_amount_in);
  EXPECT_EQ(std::numeric_limits<std::uint64_t>::max(), v_confirmed.at(crypto::hash{}).m_change);
  // It sits where the spend was found, under the swept output's address, so the history
  // of that account lists it.
  const tools::confirmed_transfer_details& unknown = v_confirmed.at(crypto::hash{});
  EXPECT_EQ(v.get_blockchain_current_height() - 1, unknown.m_block_height);
  EXPECT_LT(transfers(a)[s_swept].m_block_height, unknown.m_block_height);
  EXPECT_EQ(transfers(a)[s_swept].m_subaddr_index.major, unknown.m_subaddr_account);
  EXPECT_EQ(std::set<std::uint32_t>{transfers(a)[s_swept].m_subaddr_index.minor}, unknown.m_subaddr_indices);
  std::list<std::pair<crypto::hash, tools::confirmed_transfer_details>> listed;
  v.get_payments_out(listed, 0, std::numeric_limits<std::uint64_t>::max(),
                     transfers(a)[s_swept].m_subaddr_index.major);
  std::size_t listed_unknown = 0;
  for (const auto& entry : listed)
    listed_unknown += entry.first == crypto::hash{};
  EXPECT_EQ(1u, listed_unknown);

  // The same file again: nothing moves, the unknown spend is not counted twice.
  const auto confirmed_before = v_confirmed.size();
  EXPECT_EQ(height, v.import_key_images(file("all_images"), spent, unspent));
  EXPECT_EQ(expected_spent, spent);
  EXPECT_EQ(expected_unspent, unspent);
  EXPECT_EQ(confirmed_before, v_confirmed.size());
  EXPECT_EQ(transfers(a)[s_swept].m_amount, v_confirmed.at(crypto::hash{}).m_amount_in);

  // Armoured when the export format says so, and read back the same.
  s_a->m_export_format = tools::vivero2::Ascii;
  export_from_a("armoured", true);
  s_a->m_export_format = tools::vivero2::Binary;
  std::string armoured;
  ASSERT_TRUE(tools::vivero2::load_from_file(file("armoured"), armoured));
  std::ifstream raw(file("armoured"), std::ios::binary);
  std::string first_line;
  std::getline(raw, first_line);
  EXPECT_EQ("-----BEGIN PellarAsciiDataV1-----", first_line);
  const auto armoured_layout =
    model("read '" + file("armoured") + "' " + cipher_key_hex() + " " + view_secret_hex() + keys);
  EXPECT_EQ("ok", one(armoured_layout, "envelope"));
  EXPECT_EQ(std::to_string(transfers(a).size()), one(armoured_layout, "records"));
  EXPECT_EQ(height, v.import_key_images(file("armoured"), spent, unspent));
  EXPECT_EQ(expected_spent, spent);
  EXPECT_EQ(expected_unspent, unspent);

  // Nothing requested since: offset = the number of outputs, no record, accepted.
  export_from_a("incremental", false);
  const auto none = model("read '" + file("incremental") + "' " + cipher_key_hex() + " " + view_secret_hex());
  EXPECT_EQ(std::to_string(transfers(a).size()), one(none, "offset"));
  EXPECT_EQ("0", one(none, "records"));
  EXPECT_EQ(height, v.import_key_images(file("incremental"), spent, unspent));
  EXPECT_EQ(expected_spent, spent);
  EXPECT_EQ(expected_unspent, unspent);

  // An unchecked list may not replace a complete key image: refused whole.
  std::vector<crypto::key_image> list;
  for (const auto& td : transfers(v))
    list.push_back(td.m_key_image);
  std::swap(list[0], list[1]);
  const auto images_before = test_view::key_images(v);
  {
    log_capture log("wallet.vivero2:WARNING");
    EXPECT_FALSE(v.import_key_images(list, 0));
    EXPECT_TRUE(log.has("|WARNING|WARNING: imported key image differs from previously known key image at position 0: "
                        "key images not imported\n"))
      << log.text();
  }
  EXPECT_EQ(images_before, test_view::key_images(v));
  EXPECT_EQ(transfers(a)[0].m_key_image, transfers(v)[0].m_key_image);
}

TEST_F(key_images_node, bad_files_are_refused_and_change_nothing)
{
  export_from_a("good", true);
  // A second view-only wallet that knows no key image yet.
  std::unique_ptr<tools::vivero2> fresh = wallet(a_account(), true, s_node->address(), s_start);
  fresh->refresh(true);
  tools::vivero2& w = *fresh;
  const std::size_t n = transfers(w).size();
  ASSERT_EQ(transfers(*s_a).size(), n);
  // All-zero bytes: a point of order 4.
  const std::string order_four(64, '0');
  struct row
  {
    std::string edits;
    std::string error;
  };
  const std::vector<row> rows = {
    {"append=00", "Bad data size from file " + file("bad")},
    {"cut=1", "Bad data size from file " + file("bad")},
    {"drop=0 cut=1", "Bad data size from file " + file("bad")},
    {"version=02", "Bad key image export file magic in " + file("bad")},
    {"version=04", "Bad key image export file magic in " + file("bad")},
    {"drop=0 offset=" + std::to_string(n + 1), "Offset larger than known outputs"},
    {"offset=1", "The blockchain is out of date compared to the signed key images"},
    {"sig=1", "Signature check failed 1/" + std::to_string(n) + ", key image " +
                hex_bytes(transfers(*s_a)[1].m_key_image) + ", signature "},
    {"ki=0:" + order_four, "Key image out of validity domain: input 0/" + std::to_string(n) + ", key image " +
                             order_four},
  };
  for (const row& r : rows)
  {
    SCOPED_TRACE(r.edits);
    ASSERT_EQ(file("bad"), one(reseal("good", "bad", r.edits), "sealed"));
    std::uint64_t spent = 0, unspent = 0;
    const std::string error = error_of([&] { w.import_key_images(file("bad"), spent, unspent); });
    EXPECT_EQ(0u, error.rfind(r.error, 0)) << error;
    for (const auto& td : transfers(w))
      EXPECT_FALSE(td.m_key_image_known);
    EXPECT_TRUE(test_view::key_images(w).empty());
  }
  EXPECT_EQ("failed to read file " + file("missing"),
            error_of([&] {
              std::uint64_t s = 0, u = 0;
              w.import_key_images(file("missing"), s, u);
            }));
  // The signature failure is its own class.
  ASSERT_EQ(file("bad"), one(reseal("good", "bad", "sig=0"), "sealed"));
  const auto signature_failure = [&] {
    std::uint64_t s = 0, u = 0;
    w.import_key_images(file("bad"), s, u);
  };
  EXPECT_THROW(signature_failure(), tools::error::signature_check_failed);

  // Offset = the number of outputs: accepted, totals of everything below it.
  ASSERT_EQ(file("bad"), one(reseal("good", "bad", "drop=0 offset=" + std::to_string(n)), "sealed"));
  std::uint64_t spent = 7, unspent = 7;
  EXPECT_EQ(transfers(w).back().m_block_height, w.import_key_images(file("bad"), spent, unspent));
  EXPECT_EQ(0u, spent);
  EXPECT_EQ(w.balance(0, false), unspent);

  // A partial key image gives way to the complete one in the index.
  tools::transfer_details& td = transfers(w)[0];
  crypto::key_image partial{};
  partial.data[0] = 9;
  td.m_key_image = partial;
  td.m_key_image_known = true;
  td.m_key_image_partial = true;
  test_view::key_images(w)[partial] = 0;
  EXPECT_TRUE(w.import_key_images(std::vector<crypto::key_image>{transfers(*s_a)[0].m_key_image}, 0));
  EXPECT_EQ(0u, test_view::key_images(w).count(partial));
  EXPECT_EQ(0u, test_view::key_images(w).at(transfers(*s_a)[0].m_key_image));
  EXPECT_FALSE(td.m_key_image_partial);
}
} // namespace
} // namespace key_images_cases

TEST(key_image_payload, the_offset_must_fit_its_32_bits)
{
  tools::key_image_payload p;
  p.offset = 0xffffffffull;
  std::string bytes;
  ASSERT_TRUE(tools::write_key_image_payload(p, bytes));
  EXPECT_EQ(std::string("\xff\xff\xff\xff", 4), bytes.substr(0, 4));
  p.offset = 0x100000000ull;
  EXPECT_FALSE(tools::write_key_image_payload(p, bytes));
}
