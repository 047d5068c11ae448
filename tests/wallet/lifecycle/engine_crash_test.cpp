// A process storing a changing wallet is killed at random moments; the keys file, the
// cache and the message store file must then open with the old or the new content,
// never torn.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "../support/engine_support.h"
#include "../support/files_support.h"
#include "../support/log_support.h"
#include "../message_store/message_store_support.h"
#include "wallet/engine/keys_unlocker.h"
#include "wallet/exchange/key_image_payload.h"
#include "zazorededa_basic/tx_extra.h"

using test_view = tools::vivero2::test_view;

namespace
{
const orvik::wipeable_string password("crash test");

int env_rounds(int fallback)
{
  const char* v = std::getenv("TAVREL_CRASH_ROUNDS");
  return v ? std::atoi(v) : fallback;
}

TEST(keys_file_crash, killed_writer_leaves_old_or_new_content)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  {
    auto w = engine_test::make_engine();
    // The shared account: a fresh one would derive a subaddress table no case here reads.
    test_view::create(*w, base, password, false, &engine_test::shared_account());
  }
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 600000);
  const int rounds = env_rounds(200);
  std::set<std::uint32_t> seen;
  std::uint32_t last = 0;
  for (int round = 0; round < rounds; ++round)
  {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      ::close(ready[0]);
      // Each store writes a larger mixin than any before it.
      auto w = engine_test::make_engine();
      w->prepare_file_names(base);
      if (!w->load_keys(w->get_keys_file(), password))
        ::_exit(2);
      w->lock_keys_file();
      (void)::write(ready[1], "1", 1);
      for (std::uint32_t i = w->m_default_mixin + 1;; ++i)
      {
        w->m_default_mixin = i;
        if (!w->store_keys(w->get_keys_file(), password, false))
          ::_exit(3);
      }
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer stopped by itself, status " << status;

    auto r = engine_test::make_engine();
    r->prepare_file_names(base);
    ASSERT_TRUE(r->load_keys(r->get_keys_file(), password)) << "round " << round;
    ASSERT_GE(r->m_default_mixin, last) << "round " << round;
    last = r->m_default_mixin;
    seen.insert(last);
  }
  EXPECT_GT(seen.size(), static_cast<std::size_t>(rounds / 2)) << "the writer should progress between kills";
}
} // namespace

namespace
{
// Runs body in a child that reports readiness and is killed at a random moment; then
// check() must hold. rounds as for the keys file.
template <typename Body, typename Check>
void kill_loop(int rounds, Body body, Check check)
{
  std::mt19937 rng(777);
  std::uniform_int_distribution<int> delay_us(0, 900000);
  for (int round = 0; round < rounds; ++round)
  {
    int ready[2];
    ASSERT_EQ(0, ::pipe(ready));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      ::close(ready[0]);
      body(ready[1]);
      ::_exit(4);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(1, ::read(ready[0], &c, 1));
    ::close(ready[0]);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child stopped by itself, status " << status;
    check(round);
    if (::testing::Test::HasFatalFailure())
      return;
  }
}

TEST(wallet_crash, killed_store_leaves_a_cache_that_opens)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  {
    auto w = engine_test::make_engine();
    test_view::create(*w, base, password, false, &engine_test::shared_account());
    w->store();
  }
  std::uint64_t last = 0;
  kill_loop(env_rounds(200) / 2,
            [&](int ready) {
              auto w = engine_test::make_engine();
              w->load(base, password);
              (void)::write(ready, "1", 1);
              for (std::uint64_t i = 1;; ++i)
              {
                test_view::attributes(*w)["n"] = std::to_string(i + last);
                w->store();
              }
            },
            [&](int round) {
              auto r = engine_test::make_engine();
              ASSERT_NO_THROW(r->load(base, password)) << "round " << round;
              const auto& a = test_view::attributes(*r);
              if (a.count("n"))
              {
                const std::uint64_t n = std::stoull(a.at("n"));
                ASSERT_GE(n, last) << "round " << round;
                last = n;
              }
            });
}

TEST(wallet_crash, killed_password_change_leaves_a_wallet_one_password_opens)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  const orvik::wipeable_string first("first pass"), second("second pass");
  {
    auto w = engine_test::make_engine();
    test_view::create(*w, base, first, false, &engine_test::shared_account());
    test_view::attributes(*w)["kept"] = "yes";
    w->store();
  }
  kill_loop(env_rounds(200) / 2,
            [&](int ready) {
              auto w = engine_test::make_engine();
              bool on_first = true;
              try
              {
                w->load(base, first);
              }
              catch (const tools::error::invalid_password&)
              {
                w = engine_test::make_engine();
                w->load(base, second);
                on_first = false;
              }
              (void)::write(ready, "1", 1);
              for (;;)
              {
                w->change_password(base, on_first ? first : second, on_first ? second : first);
                on_first = !on_first;
              }
            },
            [&](int round) {
              auto r = engine_test::make_engine();
              bool opened = false;
              try
              {
                r->load(base, first);
                opened = true;
              }
              catch (const tools::error::invalid_password&)
              {
              }
              if (!opened)
              {
                r = engine_test::make_engine();
                ASSERT_NO_THROW(r->load(base, second)) << "round " << round;
              }
              ASSERT_EQ("yes", test_view::attributes(*r)["kept"]) << "round " << round;
            });
}

TEST(wallet_crash, killed_move_leaves_a_wallet_at_one_of_the_places)
{
  files_test::temp_dir dir;
  const std::string a = dir.path + "/a", b = dir.path + "/b";
  {
    auto w = engine_test::make_engine();
    test_view::create(*w, a, password, false, &engine_test::shared_account());
    test_view::attributes(*w)["kept"] = "yes";
    w->store();
  }
  kill_loop(env_rounds(200) / 4,
            [&](int ready) {
              auto w = engine_test::make_engine();
              const bool at_a = boost::filesystem::exists(a + ".keys") && boost::filesystem::exists(a);
              w->load(at_a ? a : b, password);
              (void)::write(ready, "1", 1);
              for (bool to_b = at_a;; to_b = !to_b)
                w->store_to(to_b ? b : a, password);
            },
            [&](int round) {
              // The old place keeps whole files until the new place has them all.
              bool opened = false;
              for (const std::string& place : {a, b})
              {
                if (opened || !boost::filesystem::exists(place + ".keys") || !boost::filesystem::exists(place))
                  continue;
                auto r = engine_test::make_engine();
                try
                {
                  r->load(place, password);
                  opened = test_view::attributes(*r)["kept"] == "yes";
                }
                catch (const std::exception&)
                {
                }
              }
              ASSERT_TRUE(opened) << "round " << round;
              // Leave one complete place for the next round.
              for (const std::string& place : {a, b})
              {
                boost::system::error_code ignored;
                if (!(boost::filesystem::exists(place + ".keys") && boost::filesystem::exists(place)))
                {
                  boost::filesystem::remove(place + ".keys", ignored);
                  boost::filesystem::remove(place, ignored);
                  boost::filesystem::remove(place + ".address.txt", ignored);
                }
              }
            });
}
} // namespace

namespace
{
// Stores that also write the background files, with background syncing started and
// stopped on the way: the main wallet and the background wallet must both open after
// every kill, and the background record never goes back to an older store.
TEST(wallet_crash, killed_background_stores_leave_both_wallets_that_open)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  const orvik::wipeable_string background_password("crash background");
  {
    auto w = engine_test::make_engine();
    test_view::create(*w, base, password, false, &engine_test::shared_account());
    test_view::attributes(*w)["kept"] = "yes";
    w->store();
    w->setup_background_sync(tools::vivero2::BackgroundSyncCustomPassword, password, background_password);
  }
  std::uint64_t last = 0;
  kill_loop(env_rounds(200) / 2,
            [&](int ready) {
              auto w = engine_test::make_engine();
              w->load(base, password);
              (void)::write(ready, "1", 1);
              for (std::uint64_t i = 1;; ++i)
              {
                // The background record copies this height when it is reset by a store.
                w->m_refresh_from_block_height = last + i;
                w->store();
                if (i % 4 == 0)
                {
                  w->start_background_sync();
                  w->store();
                  w->stop_background_sync(password);
                  w->m_refresh_from_block_height = last + i;
                }
              }
            },
            [&](int round) {
              std::uint64_t marker = 0;
              {
                auto b = engine_test::make_engine();
                ASSERT_NO_THROW(b->load(base + ".background", background_password)) << "round " << round;
                ASSERT_TRUE(b->is_background_wallet());
                marker = b->background_sync_state().refresh_from_block_height;
              }
              if (marker != 0)
              {
                ASSERT_GE(marker, last) << "round " << round;
                last = marker;
              }
              auto r = engine_test::make_engine();
              ASSERT_NO_THROW(r->load(base, password)) << "round " << round;
              ASSERT_EQ("yes", test_view::attributes(*r)["kept"]) << "round " << round;
              ASSERT_EQ(tools::vivero2::BackgroundSyncCustomPassword, r->background_sync_type());
            });
  EXPECT_GT(last, 0u) << "the writer should have stored between kills";
}
} // namespace

namespace
{
// A large store rewritten again and again: its writes take long enough that many kills
// land inside one, and the file must then read with the old or the new content.
TEST(message_store_crash, killed_writer_leaves_old_or_new_store)
{
  files_test::temp_dir dir;
  const std::string file = dir.path + "/w.mms";
  const crypto::secret_key view = mms_test::random_bytes<crypto::secret_key>();
  const mms::multisig_wallet_state state = mms_test::state_for(view);
  mms::store_contents contents = mms_test::sample_contents();
  contents.messages[1].content.assign(8 << 20, 'p');
  {
    mms::message_store s(nullptr);
    mms::message_store_test_access::fill(s, contents);
    s.write_to_file(state, file);
  }
  std::uint32_t last = 0;
  std::set<std::uint32_t> seen;
  const int rounds = env_rounds(200) / 2;
  kill_loop(rounds,
            [&](int ready) {
              mms::message_store s(nullptr);
              s.read_from_file(state, file, false);
              mms::store_contents c = mms::message_store_test_access::contents(s);
              (void)::write(ready, "1", 1);
              for (std::uint32_t i = c.next_message_id + 1;; ++i)
              {
                c.next_message_id = i;
                c.messages[1].content[i % c.messages[1].content.size()] = static_cast<char>(i);
                mms::message_store_test_access::fill(s, c);
                s.write_to_file(state, file);
              }
            },
            [&](int round) {
              mms::message_store r(nullptr);
              ASSERT_NO_THROW(r.read_from_file(state, file, false)) << "round " << round;
              ASSERT_TRUE(r.get_active()) << "round " << round;
              ASSERT_GE(r.get_next_message_id(), last) << "round " << round;
              ASSERT_EQ(r.get_all_messages().at(1).content.size(), std::size_t(8) << 20) << "round " << round;
              last = r.get_next_message_id();
              seen.insert(last);
            });
  EXPECT_GT(seen.size(), static_cast<std::size_t>(rounds / 4)) << "the writer should progress between kills";
}

// The engine's own store loop with an active message store: after every kill the wallet
// opens with its store.
TEST(message_store_crash, killed_wallet_store_leaves_a_store_that_opens)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  // Testnet wallets: the network of the sample store.
  {
    auto w = engine_test::make_engine(zazorededa::TESTNET);
    test_view::create(*w, base, password);
    mms::message_store_test_access::fill(w->get_message_store(), mms_test::sample_contents());
    w->store();
  }
  std::uint32_t last = 0;
  kill_loop(env_rounds(200) / 8,
            [&](int ready) {
              auto w = engine_test::make_engine(zazorededa::TESTNET);
              w->load(base, password);
              mms::store_contents c = mms::message_store_test_access::contents(w->get_message_store());
              (void)::write(ready, "1", 1);
              for (std::uint32_t i = c.next_message_id + 1;; ++i)
              {
                c.next_message_id = i;
                mms::message_store_test_access::fill(w->get_message_store(), c);
                w->store();
              }
            },
            [&](int round) {
              auto r = engine_test::make_engine(zazorededa::TESTNET);
              log_test::capture log("wallet.vivero2:ERROR");
              ASSERT_NO_THROW(r->load(base, password)) << "round " << round;
              ASSERT_FALSE(log.has("Failed to initialize MMS")) << "round " << round;
              ASSERT_TRUE(r->get_message_store().get_active()) << "round " << round;
              ASSERT_GE(r->get_message_store().get_next_message_id(), last) << "round " << round;
              last = r->get_message_store().get_next_message_id();
            });
}
// The writer of transaction sets and raw transaction files, killed while it replaces one:
// the file is whole, old or new, and owner-only.
TEST(set_files_crash, killed_writer_leaves_old_or_new_file)
{
  files_test::temp_dir dir;
  const std::string file = dir.path + "/signed_pellar_tx";
  const std::size_t body_size = std::size_t(4) << 20;
  auto content = [&](std::uint32_t i) {
    std::string s = std::to_string(i) + "\n";
    s.append(body_size, static_cast<char>('a' + i % 26));
    return s;
  };
  {
    auto w = engine_test::make_engine();
    ASSERT_TRUE(w->save_to_file(file, content(0)));
  }
  std::uint32_t last = 0;
  std::set<std::uint32_t> seen;
  const int rounds = env_rounds(200) / 4;
  kill_loop(rounds,
            [&](int ready) {
              auto w = engine_test::make_engine();
              std::string text;
              if (!tools::vivero2::load_from_file(file, text))
                ::_exit(2);
              (void)::write(ready, "1", 1);
              for (std::uint32_t i = static_cast<std::uint32_t>(std::stoul(text)) + 1;; ++i)
                if (!w->save_to_file(file, content(i)))
                  ::_exit(3);
            },
            [&](int round) {
              std::string text;
              ASSERT_TRUE(tools::vivero2::load_from_file(file, text)) << "round " << round;
              const std::uint32_t i = static_cast<std::uint32_t>(std::stoul(text));
              ASSERT_EQ(content(i), text) << "round " << round;
              ASSERT_GE(i, last) << "round " << round;
              struct stat st;
              ASSERT_EQ(0, ::stat(file.c_str(), &st));
              ASSERT_EQ(0600u, st.st_mode & 0777u) << "round " << round;
              last = i;
              seen.insert(i);
            });
  // A few rounds may all land before the first replacement.
  if (rounds >= 20)
  {
    EXPECT_GT(seen.size(), std::size_t(1)) << "the writer should progress between kills";
  }
}

// Outputs of the wallet's main address, each in a transaction of its own: enough for the
// key-image export to compute and sign an image per output.
void own_outputs(tools::vivero2& w, std::size_t count)
{
  const zazorededa::account_keys& keys = w.get_account().get_keys();
  auto& transfers = test_view::transfers(w);
  for (std::size_t i = 0; i < count; ++i)
  {
    zazorededa::keypair r;
    crypto::generate_keys(r.pub, r.sec);
    crypto::key_derivation derivation;
    crypto::public_key output_key;
    if (!crypto::generate_key_derivation(keys.m_account_address.m_view_public_key, r.sec, derivation) ||
        !crypto::derive_public_key(derivation, 0, keys.m_account_address.m_spend_public_key, output_key))
      ::_exit(5);
    tools::transfer_details td;
    zazorededa::tx_out out;
    out.target = zazorededa::txout_to_key{output_key};
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { p.vout.push_back(out); });
    td.m_tx.edit([&](zazorededa::transaction_prefix& p) { zazorededa::add_tx_pub_key_to_extra(p, r.pub); });
    td.m_amount = 1000 + i;
    td.m_block_height = 10 + i;
    transfers.push_back(td);
  }
}

TEST(wallet_crash, killed_key_image_export_leaves_a_whole_file)
{
  files_test::temp_dir dir;
  const std::string base = dir.path + "/w";
  const std::string file = dir.path + "/key_images";
  {
    auto w = engine_test::make_engine();
    test_view::create(*w, base, password, false, &engine_test::shared_account());
    w->store();
  }
  const auto opened = [&] {
    auto w = engine_test::make_engine();
    w->load(base, password);
    return w;
  };
  const std::string magic = std::string("Pellar key image export") + '\x03';
  const int rounds = env_rounds(200) / 2;
  std::set<std::size_t> seen;
  kill_loop(rounds,
            [&](int ready) {
              auto w = opened();
              own_outputs(*w, 48);
              auto& transfers = test_view::transfers(*w);
              // Each export has one record more than the one before, then it starts over.
              const std::vector<tools::transfer_details> all = transfers;
              transfers.resize(1);
              tools::wallet_keys_unlocker scope(*w, true, password);
              if (!w->export_key_images(file, true))
                ::_exit(3);
              (void)::write(ready, "1", 1);
              for (std::size_t i = 1;; ++i)
              {
                transfers.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(1 + i % all.size()));
                if (!w->export_key_images(file, true))
                  ::_exit(3);
              }
            },
            [&](int round) {
              auto w = opened();
              std::string data;
              ASSERT_TRUE(tools::vivero2::load_from_file(file, data)) << "round " << round;
              ASSERT_EQ(magic, data.substr(0, magic.size())) << "round " << round;
              std::string payload;
              ASSERT_NO_THROW(payload = w->decrypt_with_view_secret_key(data.substr(magic.size()))) << "round " << round;
              tools::key_image_payload read;
              ASSERT_EQ(tools::key_image_payload_read::ok, tools::read_key_image_payload(payload, read))
                << "round " << round;
              ASSERT_GE(read.records.size(), 1u);
              struct stat st;
              ASSERT_EQ(0, ::stat(file.c_str(), &st));
              ASSERT_EQ(0600u, st.st_mode & 0777u) << "round " << round;
              seen.insert(read.records.size());
            });
  if (rounds >= 20)
  {
    EXPECT_GT(seen.size(), std::size_t(1)) << "the writer should progress between kills";
  }
}
} // namespace
