// A process storing a changing wallet is killed at random moments; the keys file must
// then open with the old or the new content, never torn.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>
#include <string>

#include "engine_support.h"
#include "files_support.h"

using tools::vivero2_test_access;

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
    vivero2_test_access::create(*w, base, password);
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
