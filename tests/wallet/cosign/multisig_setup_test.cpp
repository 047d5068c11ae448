// The wallet's multisig set-up: separate engines with their own files reach the group the
// Python model computes from their original keys, in the number of calls each group size
// needs; refusals and failed writes leave the wallet as it was.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "log_capture.h"
#include "multisig/multisig_kex_msg.h"
#include "multisig_setup_support.h"

using namespace multisig_setup_test;

namespace multisig_setup_test
{
std::vector<std::string> split(const std::string& text, char by)
{
  std::vector<std::string> out;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);)
    out.push_back(part);
  return out;
}


void expect_model_group(std::vector<signer>& group, std::uint32_t m)
{
  std::string args = "group " + std::to_string(m);
  for (const auto& s : group)
    args += " " + s.spend_hex + " " + s.view_hex;
  const auto lines = model(args);
  ASSERT_EQ(3 + group.size(), lines.size());
  for (std::size_t i = 0; i < group.size(); ++i)
  {
    vivero2& w = *group[i].w;
    tools::wallet_keys_unlocker unlock(w, w.keeps_keys_encrypted(), password());
    const auto& keys = w.get_account().get_keys();
    EXPECT_EQ(lines[0], hex(keys.m_view_secret_key)) << "signer " << i;
    EXPECT_EQ(lines[1], hex(keys.m_account_address.m_view_public_key)) << "signer " << i;
    EXPECT_EQ(lines[2], hex(keys.m_account_address.m_spend_public_key)) << "signer " << i;
    EXPECT_EQ(lines[2], hex(test_view::address(w).m_spend_public_key)) << "signer " << i;
    std::vector<std::string> shares;
    for (const auto& k : keys.m_multisig_keys)
      shares.push_back(hex(k));
    std::sort(shares.begin(), shares.end());
    EXPECT_EQ(split(lines[3 + i], ','), shares) << "signer " << i;
    EXPECT_EQ(group[0].w->get_account().get_public_address_str(zazorededa::TESTNET),
              w.get_account().get_public_address_str(zazorededa::TESTNET));
  }
}
} // namespace

TEST(multisig_setup, groups_reach_the_model_address_in_the_expected_calls)
{
  struct group_case
  {
    std::uint32_t m, n;
    unsigned exchange_calls;
  };
  const group_case cases[] = {{2, 2, 1}, {2, 3, 2}, {3, 3, 1}, {1, 2, 2}, {2, 4, 3}, {3, 5, 3}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n));
    auto& finished_group = finished(c.m, c.n);
    auto& group = finished_group.members;
    EXPECT_EQ(c.exchange_calls, finished_group.calls);
    expect_model_group(group, c.m);
    for (auto& s : group)
    {
      std::uint32_t threshold = 0, total = 0;
      bool is_ready = false;
      EXPECT_TRUE(s.w->multisig(&is_ready, &threshold, &total));
      EXPECT_TRUE(is_ready);
      EXPECT_EQ(c.m, threshold);
      EXPECT_EQ(c.n, total);
      // The address file holds the group's address.
      EXPECT_EQ(s.w->get_account().get_public_address_str(zazorededa::TESTNET),
                file_bytes(s.path + ".address.txt"));
    }
  }
}

TEST(multisig_setup, every_rounds_keys_file_reopens_to_the_keys_in_memory)
{
  files_test::temp_dir dir;
  // The new wallet's default: the keys stay encrypted in memory between calls.
  auto group = make_group(3, dir.path, zazorededa::TESTNET, key_mode::encrypted);
  unsigned reopened = 0;
  const auto reopen_all = [&reopened](std::vector<signer>& g) {
    for (auto& s : g)
    {
      const std::string before = keys_in_memory(*s.w);
      const auto derivations = test_view::derivations(*s.w);
      const auto rounds = test_view::rounds_passed(*s.w);
      reopen(s);
      EXPECT_EQ(before, keys_in_memory(*s.w));
      EXPECT_EQ(derivations, test_view::derivations(*s.w));
      EXPECT_EQ(rounds, test_view::rounds_passed(*s.w));
      EXPECT_EQ(vivero2::prompt_and_keep_keys_encrypted, test_view::ask_password(*s.w));
      ++reopened;
    }
  };
  EXPECT_EQ(2u, set_up(group, 2, reopen_all));
  EXPECT_EQ(6u, reopened);
  reopen_all(group);
  EXPECT_TRUE(ready(*group[0].w));
  expect_model_group(group, 2);
}

TEST(multisig_setup, make_multisig_refusals_leave_the_wallet_unchanged)
{
  files_test::temp_dir dir;
  auto group = make_group(3, dir.path);
  std::vector<std::string> first;
  for (auto& s : group)
    first.push_back(first_message(*s.w));
  // A valid round-2 message, from a helper group converted alone.
  auto helper = make_group(3, "");
  std::vector<std::string> helper_first;
  for (auto& s : helper)
    helper_first.push_back(first_message(*s.w));
  const std::string round_two = helper[0].w->make_multisig(password(), others(helper_first, 0), 2);
  ASSERT_EQ(2u, multisig::multisig_kex_msg(round_two).get_round());

  struct refusal
  {
    const char* what;
    std::vector<std::string> messages;
    std::string text;
  };
  const refusal cases[] = {
    {"duplicate signer", {first[1], first[1], first[2]},
     "Duplicate signers not allowed when converting a wallet to multisig."},
    {"round-2 message", {first[1], round_two},
     "Trying to make multisig with message that has invalid multisig kex round (should be '1')."},
    {"not a message", {first[1], "MultisigxV2R1hello"}, "Multisig kex msg decoding error."},
    {"empty text", {first[1], ""}, ""},
  };
  vivero2& w = *group[0].w;
  const std::string keys_before = file_bytes(group[0].path + ".keys");
  const std::string cache_before = file_bytes(group[0].path);
  const std::string memory_before = keys_in_memory(w);
  const std::size_t chain_before = test_view::chain_size(w);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::string what = what_of([&] { w.make_multisig(password(), c.messages, 2); });
    EXPECT_NE("no exception", what);
    if (!std::string(c.text).empty())
    {
      EXPECT_EQ(c.text, what);
    }
    // No message text or its key shows in the refusal.
    for (const auto& m : first)
      EXPECT_EQ(std::string::npos, what.find(m.substr(13, 40)));
    EXPECT_FALSE(w.multisig());
    EXPECT_EQ(memory_before, keys_in_memory(w));
    EXPECT_EQ(chain_before, test_view::chain_size(w));
    EXPECT_EQ(keys_before, file_bytes(group[0].path + ".keys"));
    EXPECT_EQ(cache_before, file_bytes(group[0].path));
  }
}

TEST(multisig_setup, exchange_refusals_and_empty_lists)
{
  files_test::temp_dir dir;
  boost::filesystem::create_directory(dir.path + "/o");
  boost::filesystem::create_directory(dir.path + "/two");
  auto ordinary = make_group(1, dir.path + "/o");
  EXPECT_EQ("The wallet is not multisig",
            what_of([&] { ordinary[0].w->exchange_multisig_keys(password(), {"x"}); }));

  // 2/3: the empty list is refused before the main rounds are done.
  auto g3 = make_group(3, dir.path);
  std::vector<std::string> first;
  for (auto& s : g3)
    first.push_back(first_message(*s.w));
  std::vector<std::string> next;
  for (std::size_t i = 0; i < 3; ++i)
    next.push_back(g3[i].w->make_multisig(password(), others(first, i), 2));
  EXPECT_EQ("Exchange multisig keys: there are no kex messages but the main kex rounds are not done.",
            what_of([&] { g3[0].w->exchange_multisig_keys(password(), {}); }));
  // A failed round (messages of two rounds) leaves the wallet and its files as they were.
  const std::string keys_before = file_bytes(g3[0].path + ".keys");
  const std::string memory_before = keys_in_memory(*g3[0].w);
  EXPECT_NE("no exception", what_of([&] { g3[0].w->exchange_multisig_keys(password(), {next[1], first[2]}); }));
  // The round done given again answers with its message again (the same keys, signed
  // afresh), and changes nothing either.
  const multisig::multisig_kex_msg repeated(g3[0].w->exchange_multisig_keys(password(), {first[1], first[2]}));
  const multisig::multisig_kex_msg sent(next[0]);
  EXPECT_EQ(2u, repeated.get_round());
  EXPECT_EQ(sent.get_signing_pubkey(), repeated.get_signing_pubkey());
  auto sorted_keys = [](const multisig::multisig_kex_msg& m) {
    std::vector<std::string> keys;
    for (const auto& k : m.get_msg_pubkeys())
      keys.push_back(hex(k));
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  EXPECT_EQ(sorted_keys(sent), sorted_keys(repeated));
  EXPECT_EQ(1u, test_view::rounds_passed(*g3[0].w));
  EXPECT_EQ(memory_before, keys_in_memory(*g3[0].w));
  EXPECT_EQ(keys_before, file_bytes(g3[0].path + ".keys"));

  // 2/2: after the main rounds it gives the verification message and writes nothing.
  auto g2 = make_group(2, dir.path + "/two");
  const std::string a = first_message(*g2[0].w), b = first_message(*g2[1].w);
  const std::string va = g2[0].w->make_multisig(password(), {b}, 2);
  const std::string vb = g2[1].w->make_multisig(password(), {a}, 2);
  EXPECT_EQ(2u, multisig::multisig_kex_msg(va).get_round());
  const std::string keys2 = file_bytes(g2[0].path + ".keys");
  const std::string again = g2[0].w->exchange_multisig_keys(password(), {});
  EXPECT_EQ(2u, multisig::multisig_kex_msg(again).get_round());
  EXPECT_EQ(multisig::multisig_kex_msg(va).get_msg_pubkeys(), multisig::multisig_kex_msg(again).get_msg_pubkeys());
  EXPECT_EQ(keys2, file_bytes(g2[0].path + ".keys"));
  EXPECT_FALSE(ready(*g2[0].w));
  g2[0].w->exchange_multisig_keys(password(), {vb});
  EXPECT_TRUE(ready(*g2[0].w));
}

TEST(multisig_setup, a_wallet_without_files_sets_up_in_memory)
{
  files_test::temp_dir dir;
  auto group = make_group(3, "");
  EXPECT_EQ(2u, set_up(group, 2));
  expect_model_group(group, 2);
  EXPECT_TRUE(boost::filesystem::is_empty(dir.path));
}

TEST(multisig_setup, address_file_is_rewritten_only_when_present)
{
  files_test::temp_dir dir;
  auto group = make_group(2, dir.path);
  ASSERT_TRUE(exists(group[1].path + ".address.txt"));
  boost::filesystem::remove(group[1].path + ".address.txt");
  EXPECT_EQ(1u, set_up(group, 2));
  EXPECT_EQ(group[0].w->get_account().get_public_address_str(zazorededa::TESTNET),
            file_bytes(group[0].path + ".address.txt"));
  EXPECT_FALSE(exists(group[1].path + ".address.txt"));
}

// A write that fails (the new keys file or the new cache cannot be made) puts the wallet
// back: same keys and chain state in memory, the old wallet on disk.
TEST(multisig_setup, failed_file_write_puts_the_wallet_back)
{
  for (const char* blocked : {".keys.new", ".new"})
  {
    SCOPED_TRACE(blocked);
    files_test::temp_dir dir;
    auto group = make_group(3, dir.path);
    std::vector<std::string> first;
    for (auto& s : group)
      first.push_back(first_message(*s.w));
    vivero2& w = *group[0].w;
    const std::string address_before = w.get_account().get_public_address_str(zazorededa::TESTNET);
    const std::string memory_before = keys_in_memory(w);
    const std::size_t chain_before = test_view::chain_size(w);
    const std::string blocker = group[0].path + blocked;
    boost::filesystem::create_directory(blocker);
    boost::filesystem::create_directory(blocker + "/in-the-way");
    EXPECT_NE("no exception", what_of([&] { w.make_multisig(password(), others(first, 0), 2); }));
    EXPECT_FALSE(w.multisig());
    EXPECT_EQ(memory_before, keys_in_memory(w));
    EXPECT_EQ(chain_before, test_view::chain_size(w));
    EXPECT_EQ(1u, w.get_num_subaddress_accounts());
    EXPECT_EQ(address_before, w.get_account().get_public_address_str(zazorededa::TESTNET));
    boost::filesystem::remove_all(blocker);
    reopen(group[0]);
    EXPECT_FALSE(group[0].w->multisig());
    EXPECT_EQ(memory_before, keys_in_memory(*group[0].w));
    EXPECT_EQ(address_before, file_bytes(group[0].path + ".address.txt"));

    // The same for a later round.
    std::vector<std::string> next;
    for (std::size_t i = 0; i < 3; ++i)
      next.push_back(group[i].w->make_multisig(password(), others(first, i), 2));
    vivero2& v = *group[0].w;
    const std::string mid_memory = keys_in_memory(v);
    const auto mid_derivations = test_view::derivations(v);
    boost::filesystem::create_directory(blocker);
    boost::filesystem::create_directory(blocker + "/in-the-way");
    if (std::string(blocked) == ".new")
    {
      // Only the last round writes the cache: take the wallet to it first.
      boost::filesystem::remove_all(blocker);
      std::vector<std::string> third;
      for (std::size_t i = 0; i < 3; ++i)
        third.push_back(group[i].w->exchange_multisig_keys(password(), others(next, i)));
      next = third;
      boost::filesystem::create_directory(blocker);
      boost::filesystem::create_directory(blocker + "/in-the-way");
    }
    const std::string keys_mid = file_bytes(group[0].path + ".keys");
    const std::string memory_mid = keys_in_memory(v);
    const auto rounds_mid = test_view::rounds_passed(v);
    EXPECT_NE("no exception", what_of([&] { v.exchange_multisig_keys(password(), others(next, 0)); }));
    EXPECT_EQ(rounds_mid, test_view::rounds_passed(v));
    EXPECT_EQ(memory_mid, keys_in_memory(v));
    EXPECT_FALSE(ready(v));
    boost::filesystem::remove_all(blocker);
    reopen(group[0]);
    EXPECT_EQ(memory_mid, keys_in_memory(*group[0].w));
    EXPECT_EQ(rounds_mid, test_view::rounds_passed(*group[0].w));
    // And the round then goes through.
    group[0].w->exchange_multisig_keys(password(), others(next, 0));
    (void)keys_mid;
    (void)mid_memory;
    (void)mid_derivations;
  }
}

// At trace level no log line holds a key-exchange text or the key a round-1 text carries.
TEST(multisig_setup, no_log_line_holds_a_kex_text)
{
  log_capture capture("*:TRACE");
  files_test::temp_dir dir;
  auto group = make_group(3, dir.path);
  std::vector<std::string> first;
  for (auto& s : group)
    first.push_back(first_message(*s.w));
  std::vector<std::string> next;
  for (std::size_t i = 0; i < 3; ++i)
    next.push_back(group[i].w->make_multisig(password(), others(first, i), 2));
  what_of([&] { group[0].w->make_multisig(password(), {first[1], first[1]}, 2); });
  what_of([&] { group[0].w->exchange_multisig_keys(password(), {first[1] + "x"}); });
  for (std::size_t i = 0; i < 3; ++i)
    group[i].w->exchange_multisig_keys(password(), others(next, i));
  const std::string log = capture.text();
  EXPECT_FALSE(log.empty());
  for (const auto& text : first)
  {
    const multisig::multisig_kex_msg parsed(text);
    EXPECT_EQ(std::string::npos, log.find(text.substr(13, 24)));
    EXPECT_EQ(std::string::npos, log.find(hex(parsed.get_msg_privkey())));
  }
  for (const auto& text : next)
    EXPECT_EQ(std::string::npos, log.find(text.substr(13, 24)));
}

// kill -9 while a round writes its files leaves the old or the new wallet, and the set-up
// goes on from either.
TEST(multisig_setup_crash, killed_round_leaves_old_or_new_keys)
{
  files_test::temp_dir dir;
  auto group = make_group(3, dir.path);
  std::vector<std::string> first;
  for (auto& s : group)
    first.push_back(first_message(*s.w));
  std::vector<std::string> second;
  for (std::size_t i = 0; i < 3; ++i)
    second.push_back(group[i].w->make_multisig(password(), others(first, i), 2));
  std::vector<std::string> third(3);
  for (std::size_t i = 1; i < 3; ++i)
    third[i] = group[i].w->exchange_multisig_keys(password(), others(second, i));
  const std::string base = group[0].path;
  group[0].w.reset();
  const std::string old_keys = file_bytes(base + ".keys"), old_cache = file_bytes(base);

  std::mt19937 rng(46);
  std::uniform_int_distribution<int> delay_us(0, 400000);
  unsigned seen_old = 0, seen_new = 0;
  const char* rounds_text = std::getenv("TAVREL_CRASH_ROUNDS");
  const int kills = rounds_text ? std::atoi(rounds_text) : 8;
  ASSERT_GT(kills, 0);
  for (int round = 0; round < kills; ++round)
  {
    int pipe_ends[2];
    ASSERT_EQ(0, ::pipe(pipe_ends));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
      ::close(pipe_ends[0]);
      bool told = false;
      try
      {
        for (;;)
        {
          // From the old files (each put in place whole) on every pass.
          for (const auto& file : {std::make_pair(base + ".keys", &old_keys), std::make_pair(base, &old_cache)})
          {
            {
              std::ofstream out(file.first + ".back", std::ios::binary | std::ios::trunc);
              out.write(file.second->data(), static_cast<std::streamsize>(file.second->size()));
            }
            ::rename((file.first + ".back").c_str(), file.first.c_str());
          }
          auto w = new_engine();
          w->load(base, password());
          if (!told)
            told = ::write(pipe_ends[1], "1", 1) == 1;
          w->exchange_multisig_keys(password(), {second[1], second[2]});
        }
      }
      catch (...)
      {
      }
      ::_exit(3);
    }
    ::close(pipe_ends[1]);
    char c;
    ASSERT_EQ(1, ::read(pipe_ends[0], &c, 1));
    ::close(pipe_ends[0]);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    // Go on from a copy of what was left.
    const std::string copy = dir.path + "/copy" + std::to_string(round);
    boost::filesystem::copy_file(base + ".keys", copy + ".keys");
    boost::filesystem::copy_file(base, copy);
    signer s;
    s.path = copy;
    const std::string opened = what_of([&] { reopen(s); });
    ASSERT_EQ("no exception", opened) << "round " << round;
    const auto rounds = test_view::rounds_passed(*s.w);
    ASSERT_TRUE(rounds == 1 || rounds == 2) << rounds;
    if (rounds == 1)
    {
      ++seen_old;
      s.w->exchange_multisig_keys(password(), {second[1], second[2]});
    }
    else
      ++seen_new;
    s.w->exchange_multisig_keys(password(), {third[1], third[2]});
    EXPECT_TRUE(ready(*s.w));
  }
  EXPECT_EQ(static_cast<unsigned>(kills), seen_old + seen_new);
}
