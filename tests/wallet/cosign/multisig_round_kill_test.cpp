// A set-up round killed before each of its file steps leaves a wallet that opens; the round
// given again (or, when its files never changed, run again) answers with the message the
// uncut run sent, and the wallet goes on to the group's one address. Runs with the fsync
// fault shim preloaded (see CMake), which stops the round at the step TAVREL_KILL_AT_CALL
// names. TAVREL_ROUND_KILL_ALL=1: 2/3 and 3/3 at every round; otherwise 2/3 at round 1.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "multisig/multisig_kex_msg.h"
#include "multisig_setup_support.h"

using namespace multisig_setup_test;

namespace
{
const char* const FILE_SUFFIXES[] = {"", ".keys", ".address.txt"};

// Round, signer and keys of a message: what the others use of it. The signature nonce is
// fresh in every text, and the receivers take the keys as a set.
std::string message_content(const std::string& text)
{
  const multisig::multisig_kex_msg msg(text);
  std::vector<std::string> keys;
  for (const auto& key : msg.get_msg_pubkeys())
    keys.push_back(hex(key));
  std::sort(keys.begin(), keys.end());
  std::string out = std::to_string(msg.get_round()) + " " + hex(msg.get_signing_pubkey());
  for (const auto& key : keys)
    out += " " + key;
  return out;
}

void put_files(const std::string& from, const std::string& to)
{
  for (const char* s : FILE_SUFFIXES)
  {
    boost::filesystem::remove(to + s);
    boost::filesystem::remove(to + s + std::string(".new"));
    if (exists(from + s))
      boost::filesystem::copy_file(from + s, to + s);
  }
}

// An uncut set-up: every round's messages and the first signer's files before each call.
struct reference_run
{
  std::uint32_t m = 0;
  files_test::temp_dir dir;
  // sent[0]: the round-1 messages; sent[k]: what call k returned (call 1 is make_multisig).
  std::vector<std::vector<std::string>> sent;
  std::vector<std::string> before; // before[k]: signer 0's files before call k
  std::string address;
  std::size_t calls = 0;

  reference_run(std::uint32_t threshold, std::size_t n) : m(threshold)
  {
    auto group = make_group(n, dir.path);
    std::vector<std::string> first;
    for (auto& s : group)
      first.push_back(first_message(*s.w));
    sent.push_back(first);
    before.push_back("");
    while (!ready(*group[0].w))
    {
      const std::size_t call = sent.size();
      const std::string snapshot = dir.path + "/before" + std::to_string(call);
      put_files(group[0].path, snapshot);
      before.push_back(snapshot);
      std::vector<std::string> replies;
      for (std::size_t i = 0; i < n; ++i)
        replies.push_back(run_call(*group[i].w, call, i));
      sent.push_back(replies);
      EXPECT_LE(call, n + 1) << "the set-up does not end";
      if (call > n + 1)
        break;
    }
    calls = sent.size() - 1;
    address = group[0].w->get_account().get_public_address_str(zazorededa::TESTNET);
    for (auto& s : group)
      EXPECT_EQ(address, s.w->get_account().get_public_address_str(zazorededa::TESTNET));
  }

  // Call k of signer i with the others' messages of the round before.
  std::string run_call(vivero2& w, std::size_t call, std::size_t i) const
  {
    if (call == 1)
      return w.make_multisig(password(), others(sent[0], i), m);
    return w.exchange_multisig_keys(password(), others(sent[call - 1], i));
  }
};

struct kill_tally
{
  unsigned before = 0, after = 0;
};

// Signer 0 killed before each file step of call k, then carried to the end of the set-up.
kill_tally kill_call_at_each_step(const reference_run& ref, std::size_t call)
{
  kill_tally tally;
  const std::string trial = ref.dir.path + "/trial";
  bool finished = false;
  for (int step = 1; !finished; ++step)
  {
    SCOPED_TRACE("call " + std::to_string(call) + ", killed before file step " + std::to_string(step));
    if (step > 60)
    {
      ADD_FAILURE() << "the call never ran to its end";
      break;
    }
    put_files(ref.before[call], trial);
    const pid_t pid = ::fork();
    if (pid < 0)
    {
      ADD_FAILURE() << "fork failed";
      break;
    }
    if (pid == 0)
    {
      int code = 0;
      try
      {
        auto w = new_engine();
        w->load(trial, password());
        ::setenv("TAVREL_KILL_AT_CALL", std::to_string(step).c_str(), 1);
        ref.run_call(*w, call, 0);
        ::unsetenv("TAVREL_KILL_AT_CALL");
      }
      catch (...)
      {
        code = 3;
      }
      ::_exit(code);
    }
    int status = 0;
    EXPECT_EQ(pid, ::waitpid(pid, &status, 0));
    finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!finished && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
    {
      ADD_FAILURE() << "the round failed: status " << status;
      break;
    }

    signer s;
    s.path = trial;
    const std::string opened = what_of([&] { reopen(s); });
    if (opened != "no exception")
    {
      ADD_FAILURE() << "the wallet does not open: " << opened;
      continue;
    }
    const std::uint32_t rounds = test_view::rounds_passed(*s.w);
    const bool old_state = call == 1 ? !s.w->multisig() : rounds == call - 1;
    if (!old_state && rounds != call)
    {
      ADD_FAILURE() << "rounds passed " << rounds;
      continue;
    }
    ++(old_state ? tally.before : tally.after);
    if (!ready(*s.w))
    {
      // Run again from the old files, given again on the new ones: the same message.
      std::string reply;
      const std::string ran = what_of([&] { reply = ref.run_call(*s.w, call, 0); });
      if (ran != "no exception")
      {
        ADD_FAILURE() << "the round given again on the " << (old_state ? "old" : "new") << " files: " << ran;
        continue;
      }
      EXPECT_EQ(message_content(ref.sent[call][0]), message_content(reply)) << (old_state ? "old" : "new")
                                                                              << " files";
      EXPECT_EQ(call, test_view::rounds_passed(*s.w));
    }
    const std::string went_on = what_of([&] {
      for (std::size_t next = call + 1; next <= ref.calls; ++next)
        ref.run_call(*s.w, next, 0);
    });
    if (went_on != "no exception")
    {
      ADD_FAILURE() << "the later rounds failed: " << went_on;
      continue;
    }
    EXPECT_TRUE(ready(*s.w));
    EXPECT_EQ(ref.address, s.w->get_account().get_public_address_str(zazorededa::TESTNET));
    reopen(s);
    EXPECT_EQ(ref.address, s.w->get_account().get_public_address_str(zazorededa::TESTNET));
  }
  return tally;
}
} // namespace

TEST(multisig_round_kill, each_file_step_of_a_round_leaves_a_wallet_that_goes_on)
{
  ASSERT_NE(::dlsym(RTLD_DEFAULT, "tavrel_fsync_shim_loaded"), nullptr)
    << "the fsync fault shim is not preloaded (run through ctest)";
  const char* all_text = std::getenv("TAVREL_ROUND_KILL_ALL");
  const bool all = all_text && std::string(all_text) == "1";
  struct group_case
  {
    std::uint32_t m;
    std::size_t n;
  };
  std::vector<group_case> cases{{2, 3}};
  if (all)
    cases.push_back({3, 3});
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.m) + "/" + std::to_string(c.n));
    const reference_run ref(c.m, c.n);
    ASSERT_EQ(c.n - c.m + 2, ref.calls);
    const std::size_t last = all ? ref.calls : 1;
    for (std::size_t call = 1; call <= last; ++call)
    {
      const kill_tally tally = kill_call_at_each_step(ref, call);
      // Kills landed on both sides of the keys file's replacement.
      EXPECT_GT(tally.before, 0u) << "call " << call;
      EXPECT_GT(tally.after, 0u) << "call " << call;
    }
  }
}
