// Creating wallets: the five creation operations, in memory and on disk, the multisig
// restore blob, a device-backed wallet through a test device with a fixed account, the
// mnemonic seed, the chain of a new wallet and the ring store the engine owns.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "crypto/crypto.h"
#include "crypto/passphrase_key.h"
#include "device/device_default.hpp"
#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "log_capture.h"
#include "mnemonics/electrum-words.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/rings/ringdb.h"
#include "zazorededa_basic/genesis_block.h"
#include "zazorededa_basic/zazorededa_config.h"
#include "zazorededa_basic/zazorededa_format_utils.h"

using test_view = tools::vivero2::test_view;
namespace fs = boost::filesystem;

namespace
{
const orvik::wipeable_string password("correct horse");

crypto::secret_key scalar_of(unsigned char seed)
{
  crypto::secret_key k;
  unsigned char bytes[32];
  for (int i = 0; i < 32; ++i)
    bytes[i] = static_cast<unsigned char>(seed * 7 + i);
  bytes[31] &= 0x0f; // below the group order
  std::memcpy(k.data, bytes, 32);
  return k;
}

crypto::public_key public_of(const crypto::secret_key& k)
{
  crypto::public_key p;
  EXPECT_TRUE(crypto::secret_key_to_public_key(k, p));
  return p;
}

std::vector<std::string> files_in(const std::string& dir)
{
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir))
    out.push_back(e.path().filename().string());
  return out;
}

// A key device that holds one fixed account and counts what the engine asks of it.
class fixed_account_device : public hw::core::device_default
{
public:
  zazorededa::account_keys keys;
  int subaddress_batches = 0;
  std::string name_set;
  zazorededa::network_type network = zazorededa::UNDEFINED;

  bool set_name(const std::string& name) override
  {
    name_set = name;
    return true;
  }
  std::string get_name() const override { return name_set; }
  device_type get_type() const override { return LEDGER; }
  void set_network_type(zazorededa::network_type n) override { network = n; }
  bool get_public_address(zazorededa::account_public_address& address) override
  {
    address = keys.m_account_address;
    return true;
  }
  bool get_secret_keys(crypto::secret_key& viewkey, crypto::secret_key& spendkey) override
  {
    viewkey = keys.m_view_secret_key;
    spendkey = keys.m_spend_secret_key;
    return true;
  }
  std::vector<crypto::public_key> get_subaddress_spend_public_keys(const zazorededa::account_keys& k,
                                                                   std::uint32_t account, std::uint32_t begin,
                                                                   std::uint32_t end) override
  {
    ++subaddress_batches;
    return hw::core::device_default::get_subaddress_spend_public_keys(k, account, begin, end);
  }
};

fixed_account_device& test_device()
{
  static fixed_account_device* device = [] {
    auto* d = new fixed_account_device();
    zazorededa::account_base account;
    account.generate(scalar_of(42), true, false);
    d->keys.m_account_address = account.get_keys().m_account_address;
    d->keys.m_view_secret_key = account.get_keys().m_view_secret_key;
    d->keys.m_spend_secret_key = account.get_keys().m_spend_secret_key;
    EXPECT_TRUE(hw::register_device("FixedTestDevice", d));
    return d;
  }();
  return *device;
}

// A multisig restore blob: threshold, total, this signer's spend key, the wallet's spend
// public key, view secret and public keys, K key shares and the N signer keys.
std::string multisig_blob(std::uint32_t threshold, std::uint32_t total, std::uint64_t shares, bool own_signer = true)
{
  std::string b(8, '\0');
  for (int i = 0; i < 4; ++i)
  {
    b[i] = static_cast<char>((threshold >> (8 * i)) & 0xff);
    b[4 + i] = static_cast<char>((total >> (8 * i)) & 0xff);
  }
  auto put = [&b](const void* p) { b.append(static_cast<const char*>(p), 32); };
  const crypto::secret_key spend = scalar_of(1), view = scalar_of(2);
  const crypto::public_key spend_public = public_of(scalar_of(3)), view_public = public_of(view);
  put(&spend);
  put(&spend_public);
  put(&view);
  put(&view_public);
  for (std::uint64_t i = 0; i < shares; ++i)
  {
    const crypto::secret_key share = scalar_of(static_cast<unsigned char>(10 + i));
    put(&share);
  }
  for (std::uint32_t i = 0; i < total; ++i)
  {
    const crypto::public_key signer =
      (i == total / 2 && own_signer) ? public_of(spend) : public_of(scalar_of(static_cast<unsigned char>(100 + i)));
    put(&signer);
  }
  return b;
}

// Threshold 16 of 2^32 - 1 signers in 200 bytes.
std::string huge_total_blob()
{
  std::string b = multisig_blob(1, 1, 1);
  const unsigned char header[8] = {16, 0, 0, 0, 0xff, 0xff, 0xff, 0xff};
  b.replace(0, 8, reinterpret_cast<const char*>(header), 8);
  return b;
}

crypto::hash genesis_id(zazorededa::network_type nettype)
{
  zazorededa::block b;
  const auto& config = zazorededa::get_config(nettype);
  EXPECT_TRUE(zazorededa::generate_genesis_block(b, config.GENESIS_TX, config.GENESIS_NONCE));
  return zazorededa::get_block_hash(b);
}

std::string password_key_hex(tools::vivero2& w)
{
  crypto::chacha_key key;
  w.generate_chacha_key_from_password(password, key);
  return orvik::to_hex::string(orvik::span<const std::uint8_t>(key.data(), key.size()));
}

// Offline: the estimate needs no daemon and asks none.
std::unique_ptr<tools::vivero2> offline_engine(zazorededa::network_type nettype = zazorededa::MAINNET)
{
  auto w = engine_test::make_engine(nettype);
  w->set_offline(true);
  w->set_seed_language("English");
  return w;
}
} // namespace

TEST(engine_generate, empty_name_makes_a_wallet_in_memory_only)
{
  files_test::temp_dir dir;
  char old_cwd[4096];
  ASSERT_TRUE(::getcwd(old_cwd, sizeof(old_cwd)));
  ASSERT_EQ(0, ::chdir(dir.path.c_str()));
  auto w = offline_engine(zazorededa::TESTNET);
  w->set_clock([] { return std::time_t(1789516801 + 60 * 100000); });
  w->generate("", password);
  ASSERT_EQ(0, ::chdir(old_cwd));
  EXPECT_TRUE(files_in(dir.path).empty());
  EXPECT_EQ(1u, w->blockchain().size());
  EXPECT_TRUE(w->blockchain().genesis() == genesis_id(zazorededa::TESTNET));
  EXPECT_EQ(50u * 200u, test_view::subaddresses(*w).size());
  EXPECT_EQ("Primary account", w->get_subaddress_label({0, 0}));
  // Not recovered: the refresh height comes from the estimate (offline: a month back).
  EXPECT_EQ(100001u - 26600u - 43200u, w->m_refresh_from_block_height);
  EXPECT_TRUE(w->keys_encrypted()); // asks for its password to decrypt them
  tools::wallet_keys_unlocker scope(*w, true, password);
  EXPECT_TRUE(w->is_deterministic());
}

TEST(engine_generate, existing_files_are_refused_by_name)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  {
    std::ofstream(base + ".keys") << "x";
    auto w = offline_engine();
    try
    {
      w->generate(base, password);
      ADD_FAILURE() << "no exception";
    }
    catch (const tools::error::file_exists& e)
    {
      EXPECT_EQ(base + ".keys", e.file());
    }
  }
  std::ofstream(base) << "y";
  auto w = offline_engine();
  try
  {
    w->generate(base, password);
    ADD_FAILURE() << "no exception";
  }
  catch (const tools::error::file_exists& e)
  {
    EXPECT_EQ(base, e.file());
  }
}

TEST(engine_generate, recovered_wallet_keeps_its_height_and_key)
{
  files_test::temp_dir dir;
  auto w = offline_engine();
  const crypto::secret_key key = scalar_of(9);
  const crypto::secret_key returned = w->generate(dir.path + "/r", password, key, true);
  EXPECT_TRUE(returned == key);
  EXPECT_EQ(0u, w->m_refresh_from_block_height);
  EXPECT_TRUE(w->get_account().get_keys().m_account_address.m_spend_public_key == public_of(key));
  EXPECT_TRUE(fs::exists(dir.path + "/r"));
  EXPECT_TRUE(fs::exists(dir.path + "/r.keys"));
  EXPECT_FALSE(fs::exists(dir.path + "/r.address.txt")); // mainnet: only when asked

  // A height set before creation stays.
  auto h = offline_engine();
  h->m_refresh_from_block_height = 1234;
  h->generate("", password);
  EXPECT_EQ(1234u, h->m_refresh_from_block_height);
}

TEST(engine_generate, every_kind_writes_files_the_independent_reader_opens)
{
  files_test::temp_dir dir;
  zazorededa::account_base source;
  source.generate(scalar_of(5), true, false);
  const auto address = source.get_keys().m_account_address;

  struct kind
  {
    const char* name;
    std::function<void(tools::vivero2&, const std::string&)> make;
    bool watch_only, address_file;
  } kinds[] = {
    {"seed", [](tools::vivero2& w, const std::string& p) { w.generate(p, password, scalar_of(6), true); }, false,
     true},
    {"view key",
     [&](tools::vivero2& w, const std::string& p) { w.generate(p, password, address, source.get_keys().m_view_secret_key); },
     true, true},
    {"both keys",
     [&](tools::vivero2& w, const std::string& p) {
       w.generate(p, password, address, source.get_keys().m_spend_secret_key, source.get_keys().m_view_secret_key);
     },
     false, false},
    {"multisig", [](tools::vivero2& w, const std::string& p) { w.generate(p, password, multisig_blob(2, 3, 2)); }, false,
     true},
  };
  for (const auto& k : kinds)
  {
    SCOPED_TRACE(k.name);
    const std::string path = dir.path + "/" + std::string(k.name == std::string("view key") ? "view" : k.name);
    auto w = offline_engine(zazorededa::TESTNET);
    k.make(*w, path);
    EXPECT_EQ(k.watch_only, w->watch_only());
    EXPECT_TRUE(fs::exists(path));
    // Off mainnet every kind but the keys one writes its address file unasked.
    EXPECT_EQ(k.address_file, fs::exists(path + ".address.txt"));
    const std::string doc = files_test::script({"keys-doc", path + ".keys", password_key_hex(*w)});
    EXPECT_NE(std::string::npos, doc.find("\"key_on_device\": {\"int\": 0}")) << doc;
    EXPECT_NE(std::string::npos, doc.find("\"watch_only\": {\"int\": " + std::string(k.watch_only ? "1" : "0")))
      << doc;
    hw::device::device_type type = hw::device::LEDGER;
    EXPECT_TRUE(tools::vivero2::query_device(type, path + ".keys", password));
    EXPECT_EQ(hw::device::SOFTWARE, type);
    EXPECT_FALSE(tools::vivero2::query_device(type, path + ".keys", orvik::wipeable_string("wrong")));

    // It opens again as the same wallet once the first engine let go of it.
    const auto address_made = w->get_account().get_keys().m_account_address;
    w.reset();
    auto again = engine_test::make_engine(zazorededa::TESTNET);
    again->load(path, password);
    EXPECT_TRUE(again->get_account().get_keys().m_account_address == address_made);
    EXPECT_EQ(k.watch_only, again->watch_only());
  }
}

TEST(engine_generate, multisig_blobs)
{
  struct row
  {
    const char* name;
    std::string blob;
    bool accepted;
    const char* condition;
    std::size_t size;
  } rows[] = {
    {"31 bytes", std::string(31, '\1'), false, "multisig_data.size() < 32", 31},
    {"threshold 0, length wrong", multisig_blob(0, 3, 0), false, "threshold < 1", 0},
    {"total below threshold", multisig_blob(3, 2, 1), false, "total < threshold", 0},
    {"17-of-17", multisig_blob(17, 17, 1), false, "threshold > 16", 0},
    {"one share short", multisig_blob(2, 3, 1), false,
     "multisig_data.size() != 8 + 32 * (4 + n_multisig_keys + total)", 0},
    // A share count of (2^32 - 2 choose 15) overflows any length formula.
    {"huge total", huge_total_blob(), false,
     "multisig_data.size() != 8 + 32 * (4 + n_multisig_keys + total)", 0},
    {"foreign signer", multisig_blob(2, 3, 2, false), false,
     "std::find(multisig_signers.begin(), multisig_signers.end(), local_signer) == multisig_signers.end()", 296},
    {"1-of-1", multisig_blob(1, 1, 1), true, nullptr, 200},
    {"2-of-2", multisig_blob(2, 2, 1), true, nullptr, 232},
    {"2-of-3", multisig_blob(2, 3, 2), true, nullptr, 296},
    {"3-of-5", multisig_blob(3, 5, 6), true, nullptr, 488},
    {"16-of-16", multisig_blob(16, 16, 1), true, nullptr, 680},
  };
  for (auto& c : rows)
  {
    SCOPED_TRACE(c.name);
    if (c.size)
    {
      EXPECT_EQ(c.size, c.blob.size());
    }
    auto w = offline_engine();
    log_capture logs("wallet.vivero2:ERROR");
    const orvik::wipeable_string data(c.blob.data(), c.blob.size());
    if (!c.accepted)
    {
      EXPECT_THROW(w->generate("", password, data), tools::error::invalid_multisig_seed);
      EXPECT_TRUE(logs.has(std::string(c.condition) + ". THROW EXCEPTION: error::invalid_multisig_seed")) << logs.text();
      continue;
    }
    w->generate("", password, data);
    std::uint32_t threshold = 0, total = 0;
    std::memcpy(&threshold, c.blob.data(), 4);
    std::memcpy(&total, c.blob.data() + 4, 4);
    EXPECT_TRUE(w->multisig());
    EXPECT_EQ(threshold, w->multisig_threshold());
    ASSERT_EQ(total, w->get_multisig_signers().size());
    for (std::uint32_t i = 0; i < total; ++i)
      EXPECT_EQ(0, std::memcmp(&w->get_multisig_signers()[i], c.blob.data() + c.blob.size() - 32 * (total - i), 32));
    EXPECT_EQ(total - threshold + 2, test_view::rounds_passed(*w));
    tools::wallet_keys_unlocker scope(*w, true, password);
    EXPECT_FALSE(w->is_deterministic());
    EXPECT_TRUE(w->get_account().get_keys().m_spend_secret_key == scalar_of(1));
    EXPECT_TRUE(w->get_account().get_keys().m_view_secret_key == scalar_of(2));
  }
}

TEST(engine_generate, device_backed_wallet_through_a_fixed_account_device)
{
  fixed_account_device& device = test_device();
  files_test::temp_dir dir;
  const std::string path = dir.path + "/dev";
  auto w = offline_engine(zazorededa::STAGENET);
  const int batches_before = device.subaddress_batches;
  w->restore(path, password, "FixedTestDevice:extra");
  EXPECT_EQ("FixedTestDevice:extra", device.name_set);
  EXPECT_EQ(zazorededa::STAGENET, device.network);
  EXPECT_EQ(hw::device::LEDGER, w->get_device_type());
  EXPECT_EQ("FixedTestDevice:extra", w->m_device_name);
  EXPECT_TRUE(w->get_account().get_keys().m_account_address == device.keys.m_account_address);
  EXPECT_EQ(5u, w->m_subaddress_lookahead_major);
  EXPECT_EQ(20u, w->m_subaddress_lookahead_minor);
  EXPECT_EQ(100u, test_view::subaddresses(*w).size());
  EXPECT_GT(device.subaddress_batches, batches_before); // derived on the device
  EXPECT_TRUE(fs::exists(path + ".address.txt"));

  const std::string doc = files_test::script({"keys-doc", path + ".keys", password_key_hex(*w)});
  EXPECT_NE(std::string::npos, doc.find("\"key_on_device\": {\"int\": 1}")) << doc;
  hw::device::device_type type = hw::device::SOFTWARE;
  EXPECT_TRUE(tools::vivero2::query_device(type, path + ".keys", password));
  EXPECT_EQ(hw::device::LEDGER, type);

  EXPECT_TRUE(w->reconnect_device());
  w->device_show_address(0, 1, boost::none);

  // A lookahead other than exactly 50 by 200 is kept.
  auto custom = offline_engine(zazorededa::STAGENET);
  custom->set_subaddress_lookahead(3, 4);
  custom->restore("", password, "FixedTestDevice");
  EXPECT_EQ(3u, custom->m_subaddress_lookahead_major);
  EXPECT_EQ(12u, test_view::subaddresses(*custom).size());

  auto unknown = offline_engine();
  EXPECT_THROW(unknown->restore("", password, "NoSuchDevice"), std::runtime_error);
}

TEST(engine_generate, seed_round_trips_with_and_without_passphrase)
{
  auto w = offline_engine();
  const crypto::secret_key recovery = w->generate("", password);
  // The seed needs the secret keys in clear.
  tools::wallet_keys_unlocker scope(*w, true, password);
  orvik::wipeable_string words;
  {
    ASSERT_TRUE(w->get_seed(words));
    crypto::secret_key back;
    std::string language;
    ASSERT_TRUE(crypto::ElectrumWords::words_to_bytes(words, back, language));
    EXPECT_EQ("English", language);
    auto again = offline_engine();
    again->generate("", password, back, true);
    EXPECT_TRUE(again->get_account().get_keys().m_account_address == w->get_account().get_keys().m_account_address);
    EXPECT_TRUE(back == recovery || back == w->get_account().get_keys().m_spend_secret_key);
  }
  {
    const orvik::wipeable_string passphrase("salt and pepper");
    orvik::wipeable_string offset_words;
    ASSERT_TRUE(w->get_seed(offset_words, passphrase));
    EXPECT_FALSE(offset_words == words);
    crypto::secret_key back;
    std::string language;
    ASSERT_TRUE(crypto::ElectrumWords::words_to_bytes(offset_words, back, language));
    const crypto::secret_key plain = zazorededa::decrypt_key(back, passphrase);
    auto again = offline_engine();
    again->generate("", password, plain, true);
    EXPECT_TRUE(again->get_account().get_keys().m_account_address == w->get_account().get_keys().m_account_address);
  }

  // A view-only wallet and one without a language answer with a line.
  auto view = offline_engine();
  view->generate("", password, w->get_account().get_keys().m_account_address,
                 w->get_account().get_keys().m_view_secret_key);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(view->get_seed(words));
  EXPECT_EQ("This is not a deterministic wallet\n", testing::internal::GetCapturedStdout());
  auto unnamed = offline_engine();
  unnamed->set_seed_language("");
  unnamed->generate("", password);
  tools::wallet_keys_unlocker unnamed_scope(*unnamed, true, password);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(unnamed->get_seed(words));
  EXPECT_EQ("seed_language not set\n", testing::internal::GetCapturedStdout());

  // Two random keys make a wallet with no seed.
  auto two = offline_engine();
  two->generate("", password, crypto::secret_key(), false, true);
  tools::wallet_keys_unlocker two_scope(*two, true, password);
  EXPECT_FALSE(two->is_deterministic());
}

TEST(engine_generate, genesis_of_each_network_and_its_check)
{
  const crypto::hash main_id = genesis_id(zazorededa::MAINNET);
  EXPECT_FALSE(main_id == genesis_id(zazorededa::TESTNET)); // the nonces differ
  EXPECT_FALSE(genesis_id(zazorededa::TESTNET) == genesis_id(zazorededa::STAGENET));

  auto w = offline_engine();
  w->generate("", password);
  EXPECT_TRUE(w->blockchain().genesis() == main_id);
  EXPECT_NO_THROW(w->check_genesis(main_id));
  log_capture logs("wallet.vivero2:ERROR");
  try
  {
    w->check_genesis(genesis_id(zazorededa::TESTNET));
    ADD_FAILURE() << "no exception";
  }
  catch (const tools::error::wallet_internal_error& e)
  {
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Genesis block mismatch"));
  }
  EXPECT_TRUE(logs.has("genesis_hash != m_blockchain.genesis(). THROW EXCEPTION: error::wallet_internal_error"));

  zazorededa::block bad;
  log_capture parse_logs("serialization:ERROR");
  EXPECT_FALSE(zazorededa::generate_genesis_block(bad, "zz", 1));
  EXPECT_TRUE(parse_logs.has("failed to parse coinbase tx from hard coded blob"));
}

TEST(engine_generate, ring_store_opens_per_chain_and_keeps_rings_across_opens)
{
  files_test::temp_dir dir;
  const std::string rings = dir.path + "/rings";
  const std::string wallet = dir.path + "/w";
  crypto::key_image image;
  std::memset(&image, 0x21, sizeof(image));
  {
    auto w = offline_engine();
    EXPECT_TRUE(w->set_ring_database(""));
    EXPECT_EQ(nullptr, w->ring_store());
    ASSERT_TRUE(w->set_ring_database(rings));
    ASSERT_NE(nullptr, w->ring_store());
    EXPECT_EQ(rings, w->get_ring_database());
    {
      // The key is derived once, while the new keys are still in clear.
      log_capture logs("wallet.vivero2:INFO");
      w->generate(wallet, password);
      w->get_ringdb_key();
      const std::string text = logs.text();
      const auto first = text.find("caching ringdb key");
      EXPECT_NE(std::string::npos, first) << text;
      EXPECT_EQ(std::string::npos, text.find("caching ringdb key", first + 1));
    }
    ASSERT_TRUE(w->ring_store()->set_ring(w->get_ringdb_key(), image, {7, 3, 20}, false));
  }
  const std::string stat = files_test::run("mdb_stat -a " + files_test::quote(rings));
  const std::string hex = orvik::to_hex::string(orvik::as_byte_span(genesis_id(zazorededa::MAINNET)));
  EXPECT_NE(std::string::npos, stat.find("rings-" + hex)) << stat;
  EXPECT_NE(std::string::npos, stat.find("blackballs2-" + hex)) << stat;

  // Opened again under its password, the wallet finds its ring under the same key.
  auto again = engine_test::make_engine();
  ASSERT_TRUE(again->set_ring_database(rings));
  again->load(wallet, password);
  std::vector<std::uint64_t> ring;
  ASSERT_TRUE(again->ring_store()->get_ring(again->get_ringdb_key(), image, ring));
  EXPECT_EQ((std::vector<std::uint64_t>{3, 7, 20}), ring);

  // A directory that cannot be made leaves no store and no path.
  std::ofstream(dir.path + "/plain") << "file";
  log_capture logs("wallet.vivero2:ERROR");
  EXPECT_FALSE(again->set_ring_database(dir.path + "/plain/sub"));
  EXPECT_EQ(nullptr, again->ring_store());
  EXPECT_TRUE(again->get_ring_database().empty());
  EXPECT_TRUE(logs.has("Failed to initialize ringdb: ")) << logs.text();
}
